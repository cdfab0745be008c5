#pragma once
// The offline grant in the store, the clock verdict on it and the clock
// high-water mark.
//
// The grant is kept as the token the server sent and verified again at every
// use, so editing the stored row's columns changes nothing. Time only moves
// forward: every decision uses the later of the clock and the high-water
// mark, and a clock more than five minutes behind the mark is a rollback.
// Every function here runs under the store mutex, taken by its caller.

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.hpp"
#include "offline/grant_key.hpp"
#include "offline/sqlite.hpp"
#include "records/offline.hpp"

namespace pelvarok {

// How far the clock may lag the high-water mark before it counts as turned back.
inline constexpr std::int64_t kClockRollbackToleranceMs = 300'000;

// Verifies the token and makes its grant current. Runs inside the caller's
// transaction (which rolls back on an error). A grant_id stored before only
// becomes current again: its stored token, limits and used quotas stay.
// *first_stored, when given, tells whether the grant_id was new to the store.
Result<OfflineGrant> store_grant(sqlite::Connection& conn, std::string_view token, const GrantKey& key,
                                 std::int64_t now, bool* first_stored = nullptr);

// No grant is current any more; the grants stay stored.
Result<void> retire_current_grant(sqlite::Connection& conn);

// The current grant verified afresh, none when no grant is current.
Result<std::optional<OfflineGrant>> load_current_grant(sqlite::Connection& conn, const GrantKey& key);

Result<std::int64_t> read_clock_high_water(sqlite::Connection& conn);
// Raises the mark to time; never lowers it.
Result<void> raise_clock_high_water(sqlite::Connection& conn, std::int64_t time);
// Sets the mark to time, lower than it was too: only for a clock the caller
// has vouched for against the server's signed time (a grant's renewal).
Result<void> set_clock_high_water(sqlite::Connection& conn, std::int64_t time);

[[nodiscard]] GrantState grant_state(std::int64_t offline_until_ms, std::int64_t high_water_ms, std::int64_t now);

// grant_state is active, the mark read here; an unreadable mark counts as 0.
[[nodiscard]] bool grant_is_active(std::int64_t now, sqlite::Connection& conn, std::int64_t offline_until_ms);

}  // namespace pelvarok
