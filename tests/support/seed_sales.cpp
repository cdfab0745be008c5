/*
 * Writes sales into the journal by plain SQL and moves them on to a wanted status. seed_sale()
 * adds the snapshot row, the sale and the counter in that order; seed_sales() repeats it inside
 * one transaction; move_sale_to() then works on rows that exist. The two query functions read a
 * single value back for a test's checks. Failures anywhere go through must() or fatal().
 */
#include "support/seed_sales.hpp"

#include <cstdio>
#include <cstdlib>

#include "base/error.hpp"

namespace pelvarok::testing {
namespace {

// Arguments are evaluated before the call, so callers read error() only behind a check of ok(),
// never on a result that succeeded.
void must(bool ok, const std::string& what, const std::string& why) {
  if (!ok) fatal("test seed failed: " + what + ": " + why);
}

// Four digits are a minimum: 7 gives sale-0007 and 12345 gives sale-12345.
std::string seq_id(int n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "sale-%04d", n);
  return buf;
}

}  // namespace

// The id is pasted in without escaping, so it must hold no quotes or backslashes. The amounts of
// 1500000 agree with the total and paid amount that seed_sale() stores beside this text.
std::string sale_request_json(const std::string& client_sale_id, std::int64_t device_seq) {
  return R"({"client_sale_id":")" + client_sale_id + R"(","device_seq":)" + std::to_string(device_seq) +
         R"(,"device_id":"dev-1","grant_id":"grant-1","shift_id":"shift-1","snapshot_id":"snap-1",)"
         R"("catalog_version":"cv-1","sold_at_ms":1700000000000,"total_amount":1500000,)"
         R"("lines":[{"variant_id":"var-1","qty":1000,"unit_price_amount":1500000}],)"
         R"("payments":[{"method":"cash","amount":1500000,"tendered_amount":null,"change_amount":null}]})";
}

void seed_sale(sqlite::Connection& conn, const std::string& client_sale_id, std::int64_t device_seq,
               std::int64_t sold_at_ms) {
  // All seeded sales share this one snapshot row, so a repeated insert is ignored. It is not
  // marked current and so does not pose as the store's catalog.
  auto snap = conn.exec(
      "INSERT OR IGNORE INTO catalog_snapshots (snapshot_id, tenant_id, branch_id, catalog_version, "
      "fetched_at_ms, is_current) VALUES ('snap-1', 'tenant-1', 'branch-1', 'cv-1', 1, 0)");
  must(snap.ok(), "snapshot", snap.ok() ? "" : snap.error().description);
  auto r = sqlite::execute_params(
      conn,
      "INSERT INTO offline_sales (client_sale_id, device_seq, tenant_id, device_id, branch_id, register_id, "
      "user_id, shift_id, grant_id, snapshot_id, sold_at_ms, total_amount, paid_amount, payload_hash, "
      "request_json, status, attempts, created_at_ms, updated_at_ms) VALUES (?1, ?2, 'tenant-1', 'dev-1', "
      "'branch-1', 'reg-1', 'user-1', 'shift-1', 'grant-1', 'snap-1', ?3, 1500000, 1500000, 'hash', ?4, "
      "'pending', 0, ?3, ?3)",
      {sqlite::Value{client_sale_id}, sqlite::Value{device_seq}, sqlite::Value{sold_at_ms},
       sqlite::Value{sale_request_json(client_sale_id, device_seq)}});
  must(r.ok(), "sale " + client_sale_id, r.ok() ? "" : r.error().description);
  // The counter only ever rises: seeding device_seq 5 and then 3 leaves it at 5, so it never falls
  // behind a number already in the journal.
  auto counter = sqlite::execute_params(
      conn,
      "INSERT INTO device_counters (name, value) VALUES ('sale_seq', ?1) "
      "ON CONFLICT (name) DO UPDATE SET value = max(value, excluded.value)",
      {sqlite::Value{device_seq}});
  must(counter.ok(), "counter", counter.ok() ? "" : counter.error().description);
}

void seed_sales(sqlite::Connection& conn, int count, std::int64_t first_seq) {
  // One transaction makes the batch a single commit and takes the write lock at the start.
  auto tx = sqlite::Transaction::begin(conn, sqlite::Transaction::Kind::Immediate);
  must(tx.ok(), "begin", tx.ok() ? "" : tx.error().description);
  // Id and device_seq carry the same number: first_seq 5 with count 3 gives sale-0005 to sale-0007
  // with 5 to 7.
  for (int i = 0; i < count; ++i) seed_sale(conn, seq_id(static_cast<int>(first_seq) + i), first_seq + i);
  auto c = tx->commit();
  must(c.ok(), "commit", c.ok() ? "" : c.error().description);
}

// Expects a sale that is still pending, as seed_sale() leaves it.
void move_sale_to(sqlite::Connection& conn, const std::string& client_sale_id, const std::string& status) {
  auto step = [&](const std::string& sql) {
    auto r = sqlite::execute_params(conn, sql, {sqlite::Value{client_sale_id}});
    // Exactly one row must change, so a mistyped sale id stops the run instead of passing
    // unnoticed.
    must(r.ok() && *r == 1, "move " + client_sale_id + " to " + status, r.ok() ? "no row" : r.error().description);
  };
  if (status == "pending") return;
  // Both final statuses are reached through "sending", so a sale moved to "synced" or "conflict"
  // also has one attempt counted.
  step("UPDATE offline_sales SET status = 'sending', attempts = attempts + 1 WHERE client_sale_id = ?1");
  if (status == "sending") return;
  if (status == "synced") {
    // The server's side is made up from the sale itself: sale-0001 with device_seq 1 becomes
    // order-sale-0001, number 1.
    step("UPDATE offline_sales SET status = 'synced', server_order_id = 'order-' || client_sale_id, "
         "server_order_number = device_seq, synced_at_ms = 1 WHERE client_sale_id = ?1");
  } else if (status == "conflict") {
    step("UPDATE offline_sales SET status = 'conflict', conflict_code = 'stock', conflict_message = 'm' "
         "WHERE client_sale_id = ?1");
  } else {
    fatal("move_sale_to: unknown status " + status);
  }
}

std::int64_t query_i64(sqlite::Connection& conn, const std::string& sql) {
  auto s = conn.prepare(sql);
  must(s.ok(), sql, s.ok() ? "" : s.error().description);
  auto row = s->step();
  must(row.ok() && *row, sql, "no row");
  auto v = s->get_i64(0);
  must(v.ok(), sql, v.ok() ? "" : v.error().description);
  return *v;
}

std::string query_text(sqlite::Connection& conn, const std::string& sql) {
  auto s = conn.prepare(sql);
  must(s.ok(), sql, s.ok() ? "" : s.error().description);
  auto row = s->step();
  must(row.ok() && *row, sql, "no row");
  // Read as optional so that a NULL in an existing row gives "<null>", while a query without rows
  // stops the run above.
  auto v = s->get_opt_text(0);
  must(v.ok(), sql, v.ok() ? "" : v.error().description);
  return v->value_or("<null>");
}

}  // namespace pelvarok::testing
