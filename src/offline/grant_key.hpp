#pragma once
// The grant-signing public key: parsed once from its 43-character base64url
// text into the key bytes and the curve point they encode. AppState holds
// this decoded form; verifications receive copies of it.

#include <array>
#include <cstdint>
#include <string_view>

#include "base/result.hpp"
#include "offline/grant_point.hpp"

namespace pelvarok {

struct GrantKey {
  std::array<std::uint8_t, 32> bytes{};  // the RFC 8032 encoding, as the server sent it
  EdwardsPoint point;
  bool operator==(const GrantKey&) const = default;
};

[[nodiscard]] OfflineError err_grant_key_invalid();

// grant_key_invalid "Server kaliti yaroqsiz" unless the text is strict
// base64url of exactly 32 bytes that name a curve point. A key of small
// order parses; every signature checked against it then fails.
Result<GrantKey> parse_grant_public_key(std::string_view text);

}  // namespace pelvarok
