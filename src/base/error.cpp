/*
 * Builds the error values the program reports, each a stable code paired with a message, and turns
 * them into text. The err_ functions fix code and wording in one place and go through make_error,
 * which copies its views, so an error outlives the text it was made from. Several failures share a
 * code such as storage_error, so the code alone does not tell them apart. Faults that cannot be
 * returned as a value end the process through fatal.
 */
#include "base/error.hpp"

#include <cstdio>
#include <cstring>
#include <cstdlib>

namespace pelvarok {

std::string OfflineError::display() const { return code + ": " + message; }

// Quotes inside code or message are copied as they are. With amounts 500 and 450 the details part
// reads Some(AmountMismatch { expected_amount: 500, actual_amount: 450 }).
std::string OfflineError::diagnostic() const {
  std::string out = "OfflineError { code: \"" + code + "\", message: \"" + message + "\", details: ";
  if (details) {
    out += "Some(AmountMismatch { expected_amount: " + std::to_string(details->expected_amount) +
           ", actual_amount: " + std::to_string(details->actual_amount) + " })";
  } else {
    out += "None";
  }
  return out + " }";
}

OfflineError make_error(std::string_view code, std::string_view message) {
  return OfflineError{std::string(code), std::string(message), std::nullopt};
}

OfflineError make_error(std::string_view code, std::string_view message, AmountMismatch details) {
  return OfflineError{std::string(code), std::string(message), details};
}

OfflineError error_from_json_failure(std::string_view writer_message, std::optional<std::size_t> line,
                                     std::optional<std::size_t> column) {
  std::string text(writer_message);
  if (line && column) {
    text += " at line " + std::to_string(*line) + " column " + std::to_string(*column);
  }
  return make_error("storage_error", text);
}

OfflineError err_fiscal_receipt_not_found() { return make_error("not_found", "Fiskal chek topilmadi"); }
OfflineError err_fiscal_module_not_chosen() { return make_error("fiscal_invalid", "Fiskal modul tanlanmagan"); }
// Takes the error number as an argument, so a caller must save errno before another call
// overwrites it.
std::string system_error_text(int err) {
  return std::strerror(err) + std::string(" (os error ") + std::to_string(err) + ")";
}

OfflineError err_login_port_not_opened(std::string_view system_error) {
  return make_error("login_listener", std::string("Kirish uchun lokal port ochilmadi: ") + std::string(system_error));
}
OfflineError err_login_port_unknown() { return make_error("login_listener", "Lokal port aniqlanmadi"); }
OfflineError err_no_device_secret() { return make_error("bad_response", "Server qurilma kalitini qaytarmadi"); }
OfflineError err_sale_missing() { return make_error("storage_error", "Savdo topilmadi"); }
OfflineError err_no_grant() {
  return make_error("no_grant", "Offline savdo ruxsati yo'q. Internetga ulanib smenani yangilang");
}
OfflineError err_no_snapshot() { return make_error("no_snapshot", "Katalog yuklanmagan. Internetga ulaning"); }
OfflineError err_unknown_variant() { return make_error("unknown_variant", "Mahsulot offline katalogda topilmadi"); }
OfflineError err_sale_total_too_large() { return make_error("invalid_items", "Savdo summasi juda katta"); }
OfflineError err_sale_not_saved() { return make_error("storage_error", "Savdo saqlanmadi"); }

void fatal(std::string_view message) {
  // A string_view need not end in a null byte, so the precision bounds the read.
  std::fprintf(stderr, "pelvarok-desktop: internal fault: %.*s\n", static_cast<int>(message.size()),
               message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace pelvarok
