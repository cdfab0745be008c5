#pragma once
// At start, before any secret is used: the removals an earlier run owed the
// keyring (written down in the offline store) are owed again, so the secret
// store carries them out before any other call and no read finds their items
// until the keyring has confirmed them. From then on every removal the
// keyring confirms leaves the store. A keyring that cannot confirm them
// leaves the till signed out, or unpaired, for as long as it cannot.

#include "base/result.hpp"
#include "state/app_state.hpp"

namespace pelvarok {

// Error: the store's, reading the removals owed.
Result<void> resume_owed_removals(AppState& state);

}  // namespace pelvarok
