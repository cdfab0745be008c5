#include "offline/session_print_row.hpp"

#include "offline/db.hpp"

namespace pelvarok {

Result<void> write_session_print(sqlite::Connection& conn, std::string_view print, std::string_view device_id,
                                 std::int64_t now) {
  auto r = sqlite::execute_params(conn,
                                  "INSERT INTO app_cache (key, value, updated_at_ms) VALUES ('session_print', ?1, ?2) "
                                  "ON CONFLICT (key) DO UPDATE SET value = excluded.value, "
                                  "updated_at_ms = excluded.updated_at_ms",
                                  {sqlite::Value{std::string(print) + " " + std::string(device_id)}, sqlite::Value{now}});
  if (!r) return fail(map_guard_error(r.error()));
  return {};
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
  const auto space = text.find(' ');
  if (space != 32 || space + 1 >= text.size()) return std::optional<SessionPrint>();
  return std::optional<SessionPrint>(SessionPrint{text.substr(0, space), text.substr(space + 1)});
}

Result<void> clear_session_print(sqlite::Connection& conn) {
  auto r = conn.exec("DELETE FROM app_cache WHERE key = 'session_print'");
  if (!r) return fail(map_guard_error(r.error()));
  return {};
}

}  // namespace pelvarok
