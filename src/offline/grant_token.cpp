#include "offline/grant_token.hpp"

#include <sodium.h>

#include "offline/grant_base64url.hpp"
#include "json/offline_json.hpp"

namespace pelvarok {
namespace {

// The payload's own rules, in the order they are checked.
bool grant_rules_hold(const OfflineGrant& g) {
  if (g.v != 1) return false;
  if (g.issued_at_ms >= g.offline_until_ms) return false;
  if (g.max_sales < 0 || g.max_total_amount < 0) return false;
  if (g.grant_id.empty() || g.tenant_id.empty() || g.catalog_version.empty()) return false;
  for (const auto& q : g.quota) {
    if (q.qty < 0) return false;
  }
  return true;
}

}  // namespace

OfflineError err_grant_invalid() {
  return make_error("grant_invalid", "Offline ruxsat imzosi yaroqsiz. Internetga ulanib yangilang");
}

Result<OfflineGrant> verify_grant_token(std::string_view token, const GrantKey& key) {
  const auto dot = token.find('.');
  if (dot == std::string_view::npos) return fail(err_grant_invalid());
  const auto payload = decode_base64url(token.substr(0, dot));
  if (!payload) return fail(err_grant_invalid());
  // A second "." falls outside the url-safe alphabet and fails here.
  const auto signature = decode_base64url(token.substr(dot + 1));
  if (!signature || signature->size() != crypto_sign_BYTES) return fail(err_grant_invalid());
  // libsodium's verification is the strict one: S below L, R and the key not
  // of small order, and [S]B - [k]A encoded equal to R byte for byte.
  if (crypto_sign_verify_detached(signature->data(), payload->data(), payload->size(), key.bytes.data()) != 0) {
    return fail(err_grant_invalid());
  }
  const std::string_view text(reinterpret_cast<const char*>(payload->data()), payload->size());
  // The reader's own message is dropped: every failure looks the same.
  auto grant = parse_offline_grant(text);
  if (!grant.ok() || !grant_rules_hold(*grant)) return fail(err_grant_invalid());
  return std::move(*grant);
}

}  // namespace pelvarok
