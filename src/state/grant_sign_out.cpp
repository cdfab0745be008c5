#include "state/grant_sign_out.hpp"

#include "offline/grant_clock.hpp"
#include "offline/grant_store.hpp"
#include "offline/owed_removal_rows.hpp"
#include "offline/session_print_row.hpp"

namespace pelvarok {

Result<bool> sign_out_if_grant_inactive(StoreLock& store, SecretStore& secrets, const GrantKeySlot& grant_key,
                                        std::int64_t now, const std::function<void()>& ended) {
  // The key is copied and its lock released before the store mutex is taken.
  const auto key = grant_key.copy();
  if (!key) return false;
  // The window's main thread comes here too: the keyring is not asked.
  const std::optional<bool> known = secrets.known_presence(kSessionTokenAccount);
  if (known == false) return false;
  Result<void> noted;
  {
    StoreGuard guard = store.lock();
    auto grant = load_current_grant(guard.conn(), *key);
    if (!grant || !grant->has_value()) return false;
    auto mark = read_clock_high_water(guard.conn());
    if (!mark) return fail(mark.error());
    if (grant_state((*grant)->offline_until_ms, *mark, now) == GrantState::kActive) return false;
    // Written down before it is owed, so that no later start renews the
    // grant with the old token.
    noted = note_owed_removal(guard.conn(), SecretRemoval::of(kSessionTokenAccount), wall_clock_ms());
    // No later start vouches for the token, whatever becomes of the note.
    if (noted) noted = clear_session_print(guard.conn());
  }
  // Owed, not waited for: nothing finds the token from now on.
  secrets.remove_later(kSessionTokenAccount);
  if (ended) ended();
  if (!noted) return fail(std::move(noted).error());
  return known == true;
}

}  // namespace pelvarok
