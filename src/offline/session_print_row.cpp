#include "offline/session_print_row.hpp"

#include "offline/app_cache.hpp"

namespace pelvarok {
namespace {

constexpr std::string_view kSessionPrintKey = "session_print";
constexpr std::size_t kSessionPrintSize = 32;

// "<print> <device id>" before the cashier is known (and in rows an earlier
// version wrote); "<print>/<cashier print> <device id>" after.
Result<void> write_row(sqlite::Connection& conn, const std::string& value, std::int64_t now) {
  return write_cache_value(conn, kSessionPrintKey, value, now);
}

}  // namespace

Result<void> write_session_print(sqlite::Connection& conn, std::string_view print, std::string_view device_id,
                                 std::int64_t now) {
  return write_row(conn, std::string(print) + " " + std::string(device_id), now);
}

Result<bool> tie_session_to_cashier(sqlite::Connection& conn, std::string_view print, std::string_view cashier_print,
                                    std::int64_t now) {
  auto row = read_session_print(conn);
  if (!row) return fail(std::move(row).error());
  if (!*row || (*row)->print != print) return false;
  if (auto r = write_row(conn, std::string(print) + "/" + std::string(cashier_print) + " " + (*row)->device_id, now);
      !r) {
    return fail(std::move(r).error());
  }
  return true;
}

Result<std::optional<SessionPrint>> read_session_print(sqlite::Connection& conn) {
  auto value = read_cache_value(conn, kSessionPrintKey);
  if (!value) return fail(std::move(value).error());
  if (!*value) return std::optional<SessionPrint>();
  const std::string& text = **value;
  if (text.size() > kSessionPrintSize + 1 && text[kSessionPrintSize] == ' ') {
    return std::optional<SessionPrint>(SessionPrint{text.substr(0, kSessionPrintSize), text.substr(kSessionPrintSize + 1), {}});
  }
  const std::size_t device_at = 2 * kSessionPrintSize + 2;
  if (text.size() > device_at && text[kSessionPrintSize] == '/' && text[device_at - 1] == ' ') {
    return std::optional<SessionPrint>(SessionPrint{text.substr(0, kSessionPrintSize), text.substr(device_at),
                                                    text.substr(kSessionPrintSize + 1, kSessionPrintSize)});
  }
  return std::optional<SessionPrint>();
}

Result<void> clear_session_print(sqlite::Connection& conn) { return remove_cache_value(conn, kSessionPrintKey); }

Result<void> forget_signed_in_cashier(sqlite::Connection& conn) {
  if (auto r = remove_cache_value(conn, kProfileCacheKey); !r) return r;
  return clear_session_print(conn);
}

}  // namespace pelvarok
