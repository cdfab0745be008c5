#pragma once
// Signing the cashier out once the current grant is no longer active. It
// takes the store mutex itself (the caller must not hold it) and never waits
// on the keyring: the window's main thread runs it for every status.

#include <cstdint>
#include <functional>

#include "base/result.hpp"
#include "keyring/secret_store.hpp"
#include "state/app_state.hpp"

namespace pelvarok {

// true: a session token known to be stored is removed (the removal is
// written down in the store and owed to the keyring, and no later call, nor
// a later start, finds the token). false: no key, no
// (valid) current grant, an active grant, or no session token known; a token
// whose presence nobody knows yet is removed all the same. Errors: the
// mark's read.
// `ended` runs once the session is over (its removal owed), before this
// returns, with no lock held: what else leaves with the session goes there.
Result<bool> sign_out_if_grant_inactive(StoreLock& store, SecretStore& secrets, const GrantKeySlot& grant_key,
                                        std::int64_t now, const std::function<void()>& ended = {});

}  // namespace pelvarok
