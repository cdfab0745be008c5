#pragma once
// Decoding of an Ed25519 public key into its curve point (RFC 8032, 5.1.3).
// libsodium offers no decoder that accepts every point of the curve (it
// refuses points of small order and points outside the prime-order subgroup),
// yet a key is refused only when its bytes name no point at all; the
// signature check itself is left to libsodium's strict verification.

#include <array>
#include <cstdint>
#include <optional>

namespace pelvarok {

struct EdwardsPoint {
  std::array<std::uint8_t, 32> x{};  // canonical little-endian field elements
  std::array<std::uint8_t, 32> y{};
  bool operator==(const EdwardsPoint&) const = default;
};

// None when y is not below p, when no x solves the curve equation, or when
// x is 0 and the sign bit is set.
[[nodiscard]] std::optional<EdwardsPoint> decode_edwards_point(const std::array<std::uint8_t, 32>& encoded);

}  // namespace pelvarok
