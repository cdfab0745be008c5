#pragma once
// base64url without padding (RFC 4648, section 5), as grant-signing keys and
// grant tokens carry their bytes. Decoding is strict: only A-Z a-z 0-9 - _,
// no "=", no white space, and the unused low bits of the last character zero,
// so every byte string has exactly one accepted text.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelvarok {

[[nodiscard]] std::optional<std::vector<std::uint8_t>> decode_base64url(std::string_view text);
[[nodiscard]] std::string encode_base64url(std::span<const std::uint8_t> bytes);

}  // namespace pelvarok
