/*
 * Reads, upserts and deletes single text values by key, and turns a SQLite failure into an
 * OfflineError through map_guard_error. A key without a row is a successful read holding an empty
 * optional, so callers can tell it from a failed one. cache_profile serialises first, then writes
 * through write_cache_value.
 */
#include "offline/app_cache.hpp"

#include "offline/db.hpp"
#include "offline/grant_clock.hpp"

namespace pelvarok {

using sqlite::Value;

Result<std::optional<std::string>> read_cache_value(sqlite::Connection& conn, std::string_view key) {
  auto stmt = conn.prepare("SELECT value FROM app_cache WHERE key = ?1");
  if (!stmt) return fail(map_guard_error(stmt.error()));
  if (auto b = stmt->bind(1, key); !b) return fail(map_guard_error(b.error()));
  auto row = stmt->step();
  if (!row) return fail(map_guard_error(row.error()));
  if (!*row) return std::optional<std::string>();
  auto value = stmt->get_text(0);
  if (!value) return fail(map_guard_error(value.error()));
  return std::optional<std::string>(std::move(*value));
}

Result<void> write_cache_value(sqlite::Connection& conn, std::string_view key, std::string_view value,
                               std::int64_t now) {
  // One upsert instead of a delete and an insert; ON CONFLICT (key) needs a unique key in
  // app_cache to work at all.
  auto r = sqlite::execute_params(conn,
                                  "INSERT INTO app_cache (key, value, updated_at_ms) VALUES (?1, ?2, ?3) "
                                  "ON CONFLICT (key) DO UPDATE SET value = excluded.value, "
                                  "updated_at_ms = excluded.updated_at_ms",
                                  {Value(std::string(key)), Value(std::string(value)), Value(now)});
  if (!r) return fail(map_guard_error(r.error()));
  return {};
}

Result<void> remove_cache_value(sqlite::Connection& conn, std::string_view key) {
  auto r = sqlite::execute_params(conn, "DELETE FROM app_cache WHERE key = ?1", {Value(std::string(key))});
  if (!r) return fail(map_guard_error(r.error()));
  return {};
}

Result<void> cache_profile(sqlite::Connection& conn, const nlohmann::json& profile) {
  std::string text;
  try {
    // dump throws on a string that is not valid UTF-8. Caught here, before the write, it leaves an
    // earlier profile in place.
    text = profile.dump();
  } catch (const nlohmann::json::exception& e) {
    return fail(error_from_json_failure(e.what()));
  }
  return write_cache_value(conn, kProfileCacheKey, text, wall_clock_ms());
}

}  // namespace pelvarok
