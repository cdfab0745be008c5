/*
 * Keeps this computer's pairing and the grant key pinned for it together in one device_context
 * row, always id 1. Because the key is a column of that row, deleting the pairing drops the pin
 * with it. SQLite errors pass through map_guard_error on their way out, while a missing row is an
 * empty optional and no error.
 */
#include "offline/pairing_rows.hpp"

#include "offline/db.hpp"

namespace pelvarok {
namespace {

using sqlite::Value;

// T is spelled out at each call, as the argument gives nothing to deduce it from.
template <class T>
Result<T> store_error(const sqlite::DbError& e) {
  return fail(map_guard_error(e));
}

}  // namespace

Result<std::optional<DeviceContext>> load_device_context(sqlite::Connection& conn) {
  auto stmt = conn.prepare(
      "SELECT base_url, device_id, tenant_id, tenant_slug, tenant_name, branch_id, register_id, register_name, "
      "paired_at_ms FROM device_context WHERE id = 1");
  if (!stmt) return store_error<std::optional<DeviceContext>>(stmt.error());
  auto row = stmt->step();
  if (!row) return store_error<std::optional<DeviceContext>>(row.error());
  if (!*row) return std::optional<DeviceContext>();
  DeviceContext d;
  // Same order as the first eight columns of the SELECT: the loop index is both column and target,
  // so change the two together.
  std::string* texts[] = {&d.base_url,    &d.device_id, &d.tenant_id,   &d.tenant_slug,
                          &d.tenant_name, &d.branch_id, &d.register_id, &d.register_name};
  for (int i = 0; i < 8; ++i) {
    auto t = stmt->get_text(i);
    if (!t) return store_error<std::optional<DeviceContext>>(t.error());
    *texts[i] = std::move(*t);
  }
  auto at = stmt->get_i64(8);
  if (!at) return store_error<std::optional<DeviceContext>>(at.error());
  d.paired_at_ms = *at;
  return std::optional<DeviceContext>(std::move(d));
}

// The insert leaves grant_public_key out; pin_grant_key fills it later.
Result<void> insert_device_context(sqlite::Connection& conn, const DeviceContext& d) {
  auto r = sqlite::execute_params(
      conn,
      "INSERT INTO device_context (id, base_url, device_id, tenant_id, tenant_slug, tenant_name, branch_id, "
      "register_id, register_name, paired_at_ms) VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
      {Value(d.base_url), Value(d.device_id), Value(d.tenant_id), Value(d.tenant_slug), Value(d.tenant_name),
       Value(d.branch_id), Value(d.register_id), Value(d.register_name), Value(d.paired_at_ms)});
  if (!r) return fail(map_guard_error(r.error()));
  return {};
}

Result<void> delete_device_context(sqlite::Connection& conn) {
  auto r = conn.exec("DELETE FROM device_context WHERE id = 1");
  if (!r) return fail(map_guard_error(r.error()));
  return {};
}

Result<std::optional<std::string>> load_pinned_grant_key(sqlite::Connection& conn) {
  auto stmt = conn.prepare("SELECT grant_public_key FROM device_context WHERE id = 1");
  if (!stmt) return store_error<std::optional<std::string>>(stmt.error());
  auto row = stmt->step();
  if (!row) return store_error<std::optional<std::string>>(row.error());
  // No pairing row and a row without a key give the same empty answer.
  if (!*row) return std::optional<std::string>();
  auto key = stmt->get_opt_text(0);
  if (!key) return store_error<std::optional<std::string>>(key.error());
  return std::move(*key);
}

Result<void> pin_grant_key(sqlite::Connection& conn, std::string_view key_text) {
  // The IS NULL test makes check and write one statement. Success does not mean key_text was
  // pinned: an update that matches no row succeeds too.
  auto r = sqlite::execute_params(
      conn, "UPDATE device_context SET grant_public_key = ?1 WHERE id = 1 AND grant_public_key IS NULL",
      {Value(std::string(key_text))});
  if (!r) return fail(map_guard_error(r.error()));
  return {};
}

}  // namespace pelvarok
