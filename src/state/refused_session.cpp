/*
 * Ends one refused token's session, first in a store transaction and then, with the store mutex
 * released, in the secret store.
 */
#include "state/refused_session.hpp"

#include "offline/db.hpp"
#include "offline/grant_clock.hpp"
#include "offline/owed_removal_rows.hpp"
#include "offline/session_print_row.hpp"

namespace pelvarok {

Result<bool> end_refused_session(StoreLock& store, SecretStore& secrets, std::string_view token) {
  const SecretRemoval removal = SecretRemoval::of_value(kSessionTokenAccount, secret_print(token));
  // A failed step returns only from this lambda, so the removal below is still owed to the
  // keyring.
  Result<bool> ended = [&]() -> Result<bool> {
    StoreGuard guard = store.lock();
    auto tx = sqlite::Transaction::begin(guard.conn(), sqlite::Transaction::Kind::Immediate);
    if (!tx) return fail(map_guard_error(tx.error()));
    auto session = read_session_print(guard.conn());
    if (!session) return fail(std::move(session).error());
    // If the row holds print B and the refused token's is A, this is false and B's row stays; no
    // row at all counts as current.
    const bool current = !*session || (*session)->print == removal.print;
    if (*session && current) {
      if (auto r = clear_session_print(guard.conn()); !r) return fail(std::move(r).error());
    }
    if (auto r = note_owed_removal(guard.conn(), removal, wall_clock_ms()); !r) return fail(std::move(r).error());
    if (auto r = tx->commit(); !r) return fail(map_guard_error(r.error()));
    return current;
  }();
  // Owed, not waited for, whatever the store did: nothing reads the token from now on.
  secrets.remove_later(removal);
  return ended;
}

}  // namespace pelvarok
