#pragma once
// What the commands, the server client, the updater and the sync thread
// share: the clock, the store and the grant key.
// The grant key is copied and its lock released before the store mutex is
// taken; no command holds both.

#include <cstdint>

#include "base/result.hpp"
#include "state/app_state.hpp"

namespace pelvarok {

// Wall-clock Unix milliseconds; 0 before 1970, saturating at the largest
// signed 64-bit value. Never fails.
[[nodiscard]] std::int64_t now_ms();

// The store connection under its mutex, held until the guard ends.
[[nodiscard]] StoreGuard lock_state_store(AppState& state);

[[nodiscard]] OfflineError err_not_paired();

// A copy of the pinned grant key, taken under the read lock; not_paired
// "Offline ruxsat hali olinmagan. Internetga ulanib kiring" when none is held.
Result<GrantKey> read_grant_key(AppState& state);

}  // namespace pelvarok
