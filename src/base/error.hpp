#pragma once
// The one error type of the core. A failure the caller can expect travels up
// as an OfflineError value; a broken invariant ends the process with fatal().

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelvarok {

// The two amounts behind `total_changed` and `payment_total_mismatch`.
struct AmountMismatch {
  std::int64_t expected_amount = 0;
  std::int64_t actual_amount = 0;
  bool operator==(const AmountMismatch&) const = default;
};

struct OfflineError {
  std::string code;     // fixed snake_case text, or a server's own code passed on unchanged
  std::string message;  // the Uzbek sentence the cashier sees
  std::optional<AmountMismatch> details;

  bool operator==(const OfflineError&) const = default;

  // "code: message", as the start-up prints a fatal error.
  [[nodiscard]] std::string display() const;
  // OfflineError { code: "...", message: "...", details: ... }; for logs and test output only.
  [[nodiscard]] std::string diagnostic() const;
};

[[nodiscard]] OfflineError make_error(std::string_view code, std::string_view message);
[[nodiscard]] OfflineError make_error(std::string_view code, std::string_view message,
                                      AmountMismatch details);

// Shared constructors: the texts the cashier sees for failures several modules raise.
[[nodiscard]] OfflineError error_from_json_failure(std::string_view writer_message,
                                                   std::optional<std::size_t> line = std::nullopt,
                                                   std::optional<std::size_t> column = std::nullopt);
[[nodiscard]] OfflineError err_fiscal_receipt_not_found();
[[nodiscard]] OfflineError err_fiscal_module_not_chosen();
// The system's text for an errno value, with its number.
[[nodiscard]] std::string system_error_text(int err);
[[nodiscard]] OfflineError err_login_port_not_opened(std::string_view system_error);
[[nodiscard]] OfflineError err_login_port_unknown();
[[nodiscard]] OfflineError err_no_device_secret();
[[nodiscard]] OfflineError err_sale_missing();
[[nodiscard]] OfflineError err_no_grant();
[[nodiscard]] OfflineError err_no_snapshot();
[[nodiscard]] OfflineError err_unknown_variant();
[[nodiscard]] OfflineError err_sale_total_too_large();
[[nodiscard]] OfflineError err_sale_not_saved();

// An internal fault: the message goes to standard error and the process aborts.
// Nothing catches it, so no lock can ever be observed half-updated.
[[noreturn]] void fatal(std::string_view message);

}  // namespace pelvarok
