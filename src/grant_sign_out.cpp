#include "grant_sign_out.hpp"

#include "offline/grant_store.hpp"

namespace pelvarok {

Result<bool> sign_out_if_grant_inactive(StoreLock& store, SecretStore& secrets, const GrantKeySlot& grant_key,
                                        std::int64_t now) {
  // The key is copied and its lock released before the store mutex is taken.
  const auto key = grant_key.copy();
  if (!key) return false;
  {
    StoreGuard guard = store.lock();
    auto grant = load_current_grant(guard.conn(), *key);
    if (!grant || !grant->has_value()) return false;
    auto mark = read_clock_high_water(guard.conn());
    if (!mark) return fail(mark.error());
    if (grant_state((*grant)->offline_until_ms, *mark, now) == GrantState::kActive) return false;
  }
  // The window's main thread comes here too: the token's removal is owed to
  // the keyring, not waited for, and nothing finds the token from now on.
  const std::optional<bool> known = secrets.known_presence(kSessionTokenAccount);
  if (known == false) return false;
  secrets.remove_later(kSessionTokenAccount);
  return known == true;
}

}  // namespace pelvarok
