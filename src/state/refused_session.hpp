#pragma once
// Ending, at the till, a session the shop has ended: its 401 "unauthorized"
// to any request that carried the token, whichever met it first (a sync
// pass, a read of the page's own, any forwarded request). All of them end it
// here, so that the till has one way of learning it and nothing of the
// session is left to another path.

#include <string_view>

#include "base/result.hpp"
#include "keyring/secret_store.hpp"
#include "state/app_state.hpp"

namespace pelvarok {

// The payload of "desktop://session-ended" (state/session_end.hpp) when the
// session ended because the shop refused it and no sync outcome tells the
// page so: the page goes to the sign-in page, saying why.
inline constexpr std::string_view kSessionRefusedPayload = R"({"reason":"session"})";

// The shop refused `token`: its removal is written down in the store and
// owed to the keyring, so that no later request or start sends it again,
// and the store vouches for the session no more when it is that token's.
// Only that token goes: a cashier who signed in since the request went out
// keeps the new session. Answers whether the session that ended is the
// till's current one (or one the store never vouched for, its write not yet
// written down); an error of the store's notes leaves the removal owed all
// the same.
Result<bool> end_refused_session(StoreLock& store, SecretStore& secrets, std::string_view token);

}  // namespace pelvarok
