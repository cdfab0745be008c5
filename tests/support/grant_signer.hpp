#pragma once
// Signs offline grants the way the shop server does: an Ed25519 key pair,
// the grant written as a JSON object, the token "<base64url payload>.<base64url
// signature>" with the signature over the payload bytes. Deterministic for a
// given seed byte, so stored tokens in tests are reproducible.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "offline/grant_key.hpp"
#include "records/offline.hpp"

namespace pelvarok::testing {

class GrantSigner {
 public:
  explicit GrantSigner(std::uint8_t seed_byte = 1);

  // The public key as the server names it in a GrantBundle (43 characters).
  [[nodiscard]] const std::string& public_key_text() const { return public_text_; }
  [[nodiscard]] GrantKey key() const;  // parsed from public_key_text()

  [[nodiscard]] std::array<std::uint8_t, 64> sign(std::string_view message) const;
  // A token whose payload is exactly these bytes, correctly signed.
  [[nodiscard]] std::string token_for_payload(std::string_view payload) const;
  [[nodiscard]] std::string token_for(const OfflineGrant& grant) const;

 private:
  std::array<std::uint8_t, 32> public_{};
  std::array<std::uint8_t, 64> secret_{};
  std::string public_text_;
};

// The grant as the server writes it: a compact JSON object, keys in
// declaration order, quota as a list of {"variant_id", "qty"} objects.
std::string grant_payload_json(const OfflineGrant& grant);

// A grant that verifies: version 1, every id filled, issued at issued_at_ms and
// valid for 12 hours, 100 sales up to 100,000,000 tiyin, catalog "cat-1",
// quota lines for "v-1" (5000) and "v-2" (0).
OfflineGrant sample_grant(std::string grant_id = "grant-1", std::int64_t issued_at_ms = 1'700'000'000'000);

}  // namespace pelvarok::testing
