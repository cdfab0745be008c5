#pragma once
// A grant token is "<payload>.<signature>", both base64url; the payload is
// JSON signed by the shop server's Ed25519 key. Verification is pure and is
// repeated at every use of a stored grant.

#include <string_view>

#include "base/result.hpp"
#include "offline/grant_key.hpp"
#include "records/offline.hpp"

namespace pelvarok {

[[nodiscard]] OfflineError err_grant_invalid();

// The grant, or grant_invalid "Offline ruxsat imzosi yaroqsiz. Internetga
// ulanib yangilang" for every kind of failure alike.
Result<OfflineGrant> verify_grant_token(std::string_view token, const GrantKey& key);

}  // namespace pelvarok
