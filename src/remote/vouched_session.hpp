#pragma once
// Which session token the till uses: the one the offline store vouches for
// (offline/session_print_row.hpp), on the current pairing, with the
// cashier's profile. At start, before any secret is read, the secret store
// is told which token that is, and what the store vouches for nothing of is
// owed for removal: the session token when no session is vouched for, every
// device secret when the till is unpaired; a token of another value is
// removed once the keyring shows it. From then on every session token
// written with success is written down as vouched for.

#include "base/result.hpp"
#include "state/app_state.hpp"

namespace pelvarok {

// Error: the store's.
Result<void> vouch_for_stored_session(AppState& state);

}  // namespace pelvarok
