/*
 * Keeps the keyring removals still to be done as app_cache rows whose key carries the whole
 * request; the value is a fixed word. note_owed_removal and clear_owed_removal build that key
 * through row_key, and load_owed_removals parses it back, so the key format and the parser must
 * change together.
 */
#include "offline/owed_removal_rows.hpp"

#include <string>
#include <string_view>

#include "offline/db.hpp"

namespace pelvarok {
namespace {

constexpr std::string_view kPrefix = "owed_removal:";
constexpr std::string_view kAccountPrefix = "owed_removal:account:";
constexpr std::string_view kEveryDeviceSecret = "owed_removal:every_device_secret";
constexpr std::string_view kPrintPrefix = "owed_removal:print:";
constexpr std::size_t kPrintSize = 32;

// The device-wide removal wins over the other fields, and a print wins over a bare account.
std::string row_key(const SecretRemoval& removal) {
  if (removal.every_device_secret) return std::string(kEveryDeviceSecret);
  if (!removal.print.empty()) return std::string(kPrintPrefix) + removal.print + ":" + removal.account;
  return std::string(kAccountPrefix) + removal.account;
}

}  // namespace

// Noting the same removal again keeps one row and renews its time, which moves it later in the
// load order.
Result<void> note_owed_removal(sqlite::Connection& conn, const SecretRemoval& removal, std::int64_t now) {
  auto r = sqlite::execute_params(conn,
                                  "INSERT INTO app_cache (key, value, updated_at_ms) VALUES (?1, 'owed', ?2) "
                                  "ON CONFLICT (key) DO UPDATE SET updated_at_ms = excluded.updated_at_ms",
                                  {sqlite::Value{row_key(removal)}, sqlite::Value{now}});
  if (!r) return fail(map_guard_error(r.error()));
  return {};
}

Result<std::vector<SecretRemoval>> load_owed_removals(sqlite::Connection& conn) {
  // Comparing by substr keeps the underscore literal; in a LIKE pattern it would match any
  // character.
  auto stmt = conn.prepare(
      "SELECT key FROM app_cache WHERE substr(key, 1, ?1) = ?2 ORDER BY updated_at_ms, key");
  if (!stmt) return fail(map_guard_error(stmt.error()));
  if (auto b = stmt->bind_each(static_cast<std::int64_t>(kPrefix.size()), std::string(kPrefix)); !b) {
    return fail(map_guard_error(b.error()));
  }
  std::vector<SecretRemoval> owed;
  while (true) {
    auto row = stmt->step();
    if (!row) return fail(map_guard_error(row.error()));
    if (!*row) break;
    auto key = stmt->get_text(0);
    if (!key) return fail(map_guard_error(key.error()));
    const std::string_view k = *key;
    if (k == kEveryDeviceSecret) {
      owed.push_back(SecretRemoval::device_secrets());
    } else if (k.starts_with(kAccountPrefix) && k.size() > kAccountPrefix.size()) {
      owed.push_back(SecretRemoval::of(k.substr(kAccountPrefix.size())));
    } else if (k.starts_with(kPrintPrefix) && k.size() > kPrintPrefix.size() + kPrintSize + 1 &&
               k[kPrintPrefix.size() + kPrintSize] == ':') {
      // The print has a fixed width, so the account may itself contain colons: the prefix takes
      // bytes 0 to 18, the print 19 to 50, the colon 51, and the account starts at 52.
      owed.push_back(SecretRemoval::of_value(k.substr(kPrintPrefix.size() + kPrintSize + 1),
                                             k.substr(kPrintPrefix.size(), kPrintSize)));
    }
  }
  return owed;
}

Result<void> clear_owed_removal(sqlite::Connection& conn, const SecretRemoval& removal) {
  auto r = sqlite::execute_params(conn, "DELETE FROM app_cache WHERE key = ?1", {sqlite::Value{row_key(removal)}});
  if (!r) return fail(map_guard_error(r.error()));
  return {};
}

}  // namespace pelvarok
