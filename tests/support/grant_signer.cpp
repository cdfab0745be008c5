/*
 * Builds signed offline-grant tokens from a key pair derived from one seed byte. A grant is first
 * written as JSON, the signature is taken over those bytes, and both parts are base64url-encoded
 * around a dot. The public key is kept as text too, and the parsed key is made from that text.
 */
#include "support/grant_signer.hpp"

#include <sodium.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "offline/grant_base64url.hpp"

namespace pelvarok::testing {

GrantSigner::GrantSigner(std::uint8_t seed_byte) {
  if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
  std::array<std::uint8_t, crypto_sign_SEEDBYTES> seed{};
  // All the seed's bytes are the same value, so equal seed bytes give equal key pairs and, as
  // Ed25519 is deterministic, equal signatures.
  seed.fill(seed_byte);
  crypto_sign_seed_keypair(public_.data(), secret_.data(), seed.data());
  public_text_ = encode_base64url(public_);
}

GrantKey GrantSigner::key() const {
  // Going through the text form puts the encoding and the parser to use as well, instead of
  // copying the raw bytes.
  auto k = parse_grant_public_key(public_text_);
  if (!k) throw std::runtime_error("a signer's own key does not parse");
  return *k;
}

std::array<std::uint8_t, 64> GrantSigner::sign(std::string_view message) const {
  std::array<std::uint8_t, 64> sig{};
  crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const std::uint8_t*>(message.data()), message.size(),
                       secret_.data());
  return sig;
}

std::string GrantSigner::token_for_payload(std::string_view payload) const {
  // The signature covers the raw payload, not its base64url text, so a payload that is no valid
  // grant can still carry a correct signature.
  const auto sig = sign(payload);
  return encode_base64url({reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()}) + "." +
         encode_base64url(sig);
}

std::string GrantSigner::token_for(const OfflineGrant& grant) const {
  return token_for_payload(grant_payload_json(grant));
}

std::string grant_payload_json(const OfflineGrant& g) {
  // ordered_json keeps keys as inserted; plain nlohmann::json would sort them and change the
  // signed bytes.
  nlohmann::ordered_json quota = nlohmann::ordered_json::array();
  for (const auto& q : g.quota) quota.push_back({{"variant_id", q.variant_id}, {"qty", q.qty}});
  nlohmann::ordered_json j = {{"v", g.v},
                              {"grant_id", g.grant_id},
                              {"tenant_id", g.tenant_id},
                              {"device_id", g.device_id},
                              {"branch_id", g.branch_id},
                              {"register_id", g.register_id},
                              {"user_id", g.user_id},
                              {"shift_id", g.shift_id},
                              {"issued_at_ms", g.issued_at_ms},
                              {"offline_until_ms", g.offline_until_ms},
                              {"max_sales", g.max_sales},
                              {"max_total_amount", g.max_total_amount},
                              {"catalog_version", g.catalog_version},
                              {"quota", quota}};
  return j.dump();
}

OfflineGrant sample_grant(std::string grant_id, std::int64_t issued_at_ms) {
  OfflineGrant g;
  g.v = 1;
  g.grant_id = std::move(grant_id);
  g.tenant_id = "tenant-1";
  g.device_id = "device-1";
  g.branch_id = "branch-1";
  g.register_id = "register-1";
  g.user_id = "user-1";
  g.shift_id = "shift-1";
  g.issued_at_ms = issued_at_ms;
  // 12 hours are 43,200,000 ms, so a grant issued at 1,700,000,000,000 runs until
  // 1,700,043,200,000.
  g.offline_until_ms = issued_at_ms + 12 * 3600 * 1000;
  g.max_sales = 100;
  g.max_total_amount = 100'000'000;
  g.catalog_version = "cat-1";
  g.quota = {{"v-1", 5000}, {"v-2", 0}};
  return g;
}

}  // namespace pelvarok::testing
