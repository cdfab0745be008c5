#pragma once
// Signing the cashier out once the current grant is no longer active. It
// takes the store mutex itself (the caller must not hold it), reads the
// session token under it, and deletes the token only after letting it go.

#include <cstdint>

#include "app_state.hpp"
#include "result.hpp"
#include "secret_store.hpp"

namespace pelvarok {

// true: the session token was deleted. false: no key, no (valid) current
// grant, an active grant, or no session token. Errors: the mark's read and
// the secret store's failures.
Result<bool> sign_out_if_grant_inactive(StoreLock& store, SecretStore& secrets, const GrantKeySlot& grant_key,
                                        std::int64_t now);

}  // namespace pelvarok
