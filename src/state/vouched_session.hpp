#pragma once
// Which session token the till uses: the one the offline store vouches for
// (offline/session_print_row.hpp), on the current pairing, with the profile
// of the cashier it was signed in as. At start, before any secret is read,
// the secret store is told which token that is, and what the store vouches
// for nothing of is owed for removal: the session token when no session is
// vouched for, every device secret when the till is unpaired; a token of
// another value is removed once the keyring shows it. From then on every
// session token written with success is written down as vouched for, and
// tied to its cashier when the profile is kept.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "state/app_state.hpp"

namespace pelvarok {

// Whether a session is vouched for (the till starts signed in). Error: the store's.
Result<bool> vouch_for_stored_session(AppState& state);

// The print of the cashier a profile names: its user's id, or the whole
// profile when it names none.
[[nodiscard]] std::string cashier_print(const nlohmann::json& me);

// Keeps the signed-in cashier's profile ("me") and ties the session of this
// token to that cashier, in one transaction. Error: the store's.
Result<void> keep_signed_in_profile(StoreLock& store, std::string_view token, const nlohmann::json& me);

}  // namespace pelvarok
