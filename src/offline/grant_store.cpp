/*
 * Keeps signed grants in the store, with one marked current, beside a high-water mark of the
 * clock. store_grant verifies a token, moves the current flag to its grant and raises the mark to
 * the issue time; load_current_grant reads the token back and verifies it again under the caller's
 * key. grant_state decides from plain numbers, without the database, whether a grant still holds,
 * and relies on that mark to notice a clock that was turned back.
 */
#include "offline/grant_store.hpp"

#include <algorithm>
#include <limits>

#include "offline/db.hpp"
#include "offline/grant_token.hpp"

namespace pelvarok {
namespace {

using sqlite::Value;

OfflineError store_error(const sqlite::DbError& e) { return map_guard_error(e); }

}  // namespace

// Having no current grant is not an error; the update then touches no row.
Result<void> retire_current_grant(sqlite::Connection& conn) {
  if (auto r = conn.exec("UPDATE offline_grants SET is_current = 0 WHERE is_current = 1"); !r) {
    return fail(store_error(r.error()));
  }
  return {};
}

// Verification comes first, so a refused token changes nothing. No transaction is opened here: if
// a later step fails, earlier writes are undone only when the caller holds a transaction and rolls
// it back.
Result<OfflineGrant> store_grant(sqlite::Connection& conn, std::string_view token, const GrantKey& key,
                                 std::int64_t now, bool* first_stored) {
  auto verified = verify_grant_token(token, key);
  if (!verified) return fail(verified.error());
  const OfflineGrant& g = *verified;

  auto known_stmt = conn.prepare("SELECT 1 FROM offline_grants WHERE grant_id = ?1");
  if (!known_stmt) return fail(store_error(known_stmt.error()));
  if (auto b = known_stmt->bind(1, std::string_view(g.grant_id)); !b) return fail(store_error(b.error()));
  auto known = known_stmt->step();
  if (!known) return fail(store_error(known.error()));
  // Ends the read before the table is written; the answer stays in known.
  known_stmt->reset();

  // The old flag is cleared before the new one is set, so two grants are never current at once.
  if (auto r = retire_current_grant(conn); !r) return fail(std::move(r).error());
  // A grant stored before only gets its flag back: its token, quota rows and installed_at_ms stay
  // as first written, and now goes unused.
  if (*known) {
    auto r = sqlite::execute_params(conn, "UPDATE offline_grants SET is_current = 1 WHERE grant_id = ?1",
                                    {Value(g.grant_id)});
    if (!r) return fail(store_error(r.error()));
  } else {
    auto r = sqlite::execute_params(
        conn,
        "INSERT INTO offline_grants (grant_id, token, tenant_id, device_id, branch_id, register_id, user_id, "
        "shift_id, issued_at_ms, offline_until_ms, max_sales, max_total_amount, catalog_version, installed_at_ms, "
        "is_current) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, 1)",
        {Value(g.grant_id), Value(std::string(token)), Value(g.tenant_id), Value(g.device_id), Value(g.branch_id),
         Value(g.register_id), Value(g.user_id), Value(g.shift_id), Value(g.issued_at_ms),
         Value(g.offline_until_ms), Value(g.max_sales), Value(g.max_total_amount), Value(g.catalog_version),
         Value(now)});
    if (!r) return fail(store_error(r.error()));
    auto quota = conn.prepare("INSERT INTO offline_quota (grant_id, variant_id, allowed_qty) VALUES (?1, ?2, ?3)");
    if (!quota) return fail(store_error(quota.error()));
    for (const auto& line : g.quota) {
      const Value values[] = {Value(g.grant_id), Value(line.variant_id), Value(line.qty)};
      if (auto b = quota->bind_all(values); !b) return fail(store_error(b.error()));
      if (auto run = quota->run(); !run) return fail(store_error(run.error()));
      // SQLite refuses new bindings on a statement that has run until it is reset.
      quota->reset();
    }
  }
  // The issue time counts as time already reached, for a known grant as well: a mark of 400 and an
  // issue time of 1000 give 1000.
  if (auto r = raise_clock_high_water(conn, g.issued_at_ms); !r) return fail(r.error());
  if (first_stored) *first_stored = !*known;
  // g refers into verified, so the move has to come last.
  return std::move(*verified);
}

Result<std::optional<OfflineGrant>> load_current_grant(sqlite::Connection& conn, const GrantKey& key) {
  auto stmt = conn.prepare("SELECT token FROM offline_grants WHERE is_current = 1");
  if (!stmt) return fail(store_error(stmt.error()));
  auto row = stmt->step();
  if (!row) return fail(store_error(row.error()));
  // No current grant is a success with an empty value, unlike a stored token that fails
  // verification.
  if (!*row) return std::optional<OfflineGrant>();
  auto token = stmt->get_text(0);
  if (!token) return fail(store_error(token.error()));
  // The result comes from the signed token alone; the row's other columns are not consulted.
  auto grant = verify_grant_token(*token, key);
  if (!grant) return fail(grant.error());
  return std::optional<OfflineGrant>(std::move(*grant));
}

Result<std::int64_t> read_clock_high_water(sqlite::Connection& conn) {
  auto stmt = conn.prepare("SELECT high_water_ms FROM clock_state WHERE id = 1");
  if (!stmt) return fail(store_error(stmt.error()));
  auto row = stmt->step();
  if (!row) return fail(store_error(row.error()));
  if (!*row) return fail(store_error({0, "Query returned no rows"}));
  auto mark = stmt->get_i64(0);
  if (!mark) return fail(store_error(mark.error()));
  return *mark;
}

Result<void> raise_clock_high_water(sqlite::Connection& conn, std::int64_t time) {
  // Taking the maximum inside the statement means an earlier time leaves the mark unchanged.
  auto r = sqlite::execute_params(conn, "UPDATE clock_state SET high_water_ms = max(high_water_ms, ?1) WHERE id = 1",
                                  {Value(time)});
  if (!r) return fail(store_error(r.error()));
  return {};
}

// Unlike raise_clock_high_water, this can also move the mark backwards.
Result<void> set_clock_high_water(sqlite::Connection& conn, std::int64_t time) {
  auto r = sqlite::execute_params(conn, "UPDATE clock_state SET high_water_ms = ?1 WHERE id = 1", {Value(time)});
  if (!r) return fail(store_error(r.error()));
  return {};
}

GrantState grant_state(std::int64_t offline_until_ms, std::int64_t high_water_ms, std::int64_t now) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // Saturates instead of overflowing when now is near the 64-bit limit.
  const std::int64_t limit = now > kMax - kClockRollbackToleranceMs ? kMax : now + kClockRollbackToleranceMs;
  // A turned-back clock is named as such even when the grant has also run out.
  if (limit < high_water_ms) return GrantState::kClockRollback;
  // The later of clock and mark counts, so a clock lagging within the tolerance does not prolong a
  // grant: with now 990, mark 1000 and limit 1000 it has expired, the limit itself being already
  // too late.
  if (std::max(now, high_water_ms) >= offline_until_ms) return GrantState::kExpired;
  return GrantState::kActive;
}

bool grant_is_active(std::int64_t now, sqlite::Connection& conn, std::int64_t offline_until_ms) {
  auto mark = read_clock_high_water(conn);
  return grant_state(offline_until_ms, mark ? *mark : 0, now) == GrantState::kActive;
}

}  // namespace pelvarok
