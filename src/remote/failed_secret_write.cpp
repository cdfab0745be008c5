/*
 * Notes one account's removal in the offline store, then passes the same removal to the secret
 * store.
 */
#include "remote/failed_secret_write.hpp"

#include "offline/grant_clock.hpp"
#include "offline/owed_removal_rows.hpp"

namespace pelvarok {

void owe_failed_write(StoreLock& store, SecretStore& secrets, std::string_view account) {
  const SecretRemoval removal = SecretRemoval::of(account);
  {
    // Scoped so the lock is released before remove_later runs.
    StoreGuard guard = store.lock();
    (void)note_owed_removal(guard.conn(), removal, wall_clock_ms());
  }
  secrets.remove_later(removal);
}

}  // namespace pelvarok
