/*
 * Wraps AppState's store lock and grant key, turning a missing key into the not_paired error.
 */
#include "state/state_access.hpp"

#include "offline/grant_clock.hpp"

namespace pelvarok {

std::int64_t now_ms() { return wall_clock_ms(); }

StoreGuard lock_state_store(AppState& state) { return state.store.lock(); }

OfflineError err_not_paired() {
  return make_error("not_paired", "Offline ruxsat hali olinmagan. Internetga ulanib kiring");
}

Result<GrantKey> read_grant_key(AppState& state) {
  auto key = state.grant_key.copy();
  if (!key) return fail(err_not_paired());
  // Moves out of the local copy; the slot keeps its key.
  return std::move(*key);
}

}  // namespace pelvarok
