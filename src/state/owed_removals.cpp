#include "state/owed_removals.hpp"

#include "offline/owed_removal_rows.hpp"

namespace pelvarok {

Result<void> resume_owed_removals(AppState& state) {
  // Runs on the secret store's worker, which takes no lock of AppState
  // otherwise; nobody calls the secret store with the store mutex held.
  state.secrets->on_removal_confirmed([&store = state.store](const SecretRemoval& removal) {
    StoreGuard guard = store.lock();
    // Failing, the row is owed again at the next start: one removal more.
    (void)clear_owed_removal(guard.conn(), removal);
  });
  auto owed = [&] {
    StoreGuard guard = state.store.lock();
    return load_owed_removals(guard.conn());
  }();
  if (!owed) return fail(std::move(owed).error());
  for (const SecretRemoval& removal : *owed) state.secrets->remove_later(removal);
  return {};
}

}  // namespace pelvarok
