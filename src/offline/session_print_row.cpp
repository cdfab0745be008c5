/*
 * Packs a token print, a device id and, once known, a cashier print into the text value of one
 * app_cache row, and unpacks it by fixed character positions. A sign-in writes the short form
 * first; tying then reads the row back, compares prints and rewrites it in the long form.
 */
#include "offline/session_print_row.hpp"

#include "offline/db.hpp"

namespace pelvarok {
namespace {

// Length of both prints in characters. The separators are looked for by position, so a print of
// another length would not read back as written.
constexpr std::size_t kSessionPrintSize = 32;

// "<print> <device id>" before the cashier is known (and in rows an earlier
// version wrote); "<print>/<cashier print> <device id>" after.
Result<void> write_row(sqlite::Connection& conn, const std::string& value, std::int64_t now) {
  auto r = sqlite::execute_params(conn,
                                  "INSERT INTO app_cache (key, value, updated_at_ms) VALUES ('session_print', ?1, ?2) "
                                  "ON CONFLICT (key) DO UPDATE SET value = excluded.value, "
                                  "updated_at_ms = excluded.updated_at_ms",
                                  {sqlite::Value{value}, sqlite::Value{now}});
  if (!r) return fail(map_guard_error(r.error()));
  return {};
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
  // A row in neither known form reads as none, so it answers false and stays untouched.
  if (!*row || (*row)->print != print) return false;
  // The device id is carried over from the stored row, since the caller passes none; a cashier
  // print already there is replaced.
  if (auto r = write_row(conn, std::string(print) + "/" + std::string(cashier_print) + " " + (*row)->device_id, now);
      !r) {
    return fail(std::move(r).error());
  }
  return true;
}

Result<std::optional<SessionPrint>> read_session_print(sqlite::Connection& conn) {
  auto stmt = conn.prepare("SELECT value FROM app_cache WHERE key = 'session_print'");
  if (!stmt) return fail(map_guard_error(stmt.error()));
  auto row = stmt->step();
  if (!row) return fail(map_guard_error(row.error()));
  if (!*row) return std::optional<SessionPrint>();
  auto value = stmt->get_text(0);
  if (!value) return fail(map_guard_error(value.error()));
  const std::string& text = *value;
  // Short form: print at 0 to 31, space at 32, device id from 33. At least 34 characters are
  // needed, so an empty device id does not pass.
  if (text.size() > kSessionPrintSize + 1 && text[kSessionPrintSize] == ' ') {
    return std::optional<SessionPrint>(SessionPrint{text.substr(0, kSessionPrintSize), text.substr(kSessionPrintSize + 1), {}});
  }
  // Long form: '/' at 32, cashier print at 33 to 64, space at 65, device id from 2 * 32 + 2 = 66.
  const std::size_t device_at = 2 * kSessionPrintSize + 2;
  if (text.size() > device_at && text[kSessionPrintSize] == '/' && text[device_at - 1] == ' ') {
    return std::optional<SessionPrint>(SessionPrint{text.substr(0, kSessionPrintSize), text.substr(device_at),
                                                    text.substr(kSessionPrintSize + 1, kSessionPrintSize)});
  }
  return std::optional<SessionPrint>();
}

Result<void> clear_session_print(sqlite::Connection& conn) {
  auto r = conn.exec("DELETE FROM app_cache WHERE key = 'session_print'");
  if (!r) return fail(map_guard_error(r.error()));
  return {};
}

}  // namespace pelvarok
