/*
 * Turns key text into a GrantKey in two steps, bytes and then curve point, and reports failure of
 * either with one error.
 */
#include "offline/grant_key.hpp"

#include <algorithm>

#include "offline/grant_base64url.hpp"

namespace pelvarok {

OfflineError err_grant_key_invalid() { return make_error("grant_key_invalid", "Server kaliti yaroqsiz"); }

Result<GrantKey> parse_grant_public_key(std::string_view text) {
  auto raw = decode_base64url(text);
  // The length check must precede the copy: key.bytes holds exactly 32.
  if (!raw || raw->size() != 32) return fail(err_grant_key_invalid());
  GrantKey key;
  std::copy(raw->begin(), raw->end(), key.bytes.begin());
  auto point = decode_edwards_point(key.bytes);
  if (!point) return fail(err_grant_key_invalid());
  key.point = *point;
  return key;
}

}  // namespace pelvarok
