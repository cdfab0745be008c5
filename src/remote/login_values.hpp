#pragma once
// The browser login's values and texts: the one-time state, the PKCE
// verifier's challenge (S256) and the query texts of its addresses.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace pelvarok {

[[nodiscard]] OfflineError err_random(std::string_view source_text);

// n bytes of the system's secure random source as unpadded base64url.
Result<std::string> random_login_state(std::size_t byte_count);
// Unpadded base64url of SHA-256 over the verifier's text.
std::string pkce_challenge(std::string_view verifier);
std::string base64url_unpadded(std::string_view bytes);

std::map<std::string, std::string> parse_query_pairs(std::string_view query);
std::optional<std::string> find_code_param(const std::map<std::string, std::string>& pairs);
std::string decode_query_component(std::string_view bytes);
std::string encode_query_value(std::string_view text);

}  // namespace pelvarok
