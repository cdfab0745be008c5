/*
 * Makes and reads the texts a browser login puts into addresses. Random bytes and SHA-256 digests
 * both leave through base64url_unpadded, whose alphabet needs no escaping in a query. In the other
 * direction parse_query_pairs splits a query and decodes names and values, and find_code_param
 * picks the code from the result. The functions share no state.
 */
#include "remote/login_values.hpp"

#include <sys/random.h>

#include <sodium.h>

#include <cerrno>
#include <cstring>

#include "base/text.hpp"

namespace pelvarok {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

OfflineError err_random(std::string_view source_text) {
  return make_error("random_error", "Tasodifiy son olinmadi: " + std::string(source_text));
}

std::string base64url_unpadded(std::string_view bytes) {
  // The length libsodium gives includes the closing NUL: 32 bytes need 44, of which 43 are text.
  // The resize below cuts the NUL off again.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(std::strlen(out.c_str()));
  return out;
}

Result<std::string> random_login_state(std::size_t byte_count) {
  std::string bytes(byte_count, '\0');
  std::size_t filled = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so it is repeated
  // from where it stopped until the buffer is full.
  while (filled < byte_count) {
    const ssize_t n = ::getrandom(bytes.data() + filled, byte_count - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(err_random(system_error_text(errno)));
    }
    filled += static_cast<std::size_t>(n);
  }
  auto text = base64url_unpadded(bytes);
  // Wipes the raw bytes only; the returned text carries the same secret and is the caller's to
  // look after.
  sodium_memzero(bytes.data(), bytes.size());
  return text;
}

std::string pkce_challenge(std::string_view verifier) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
  return base64url_unpadded(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

// A piece without "=" is dropped and the last of equal names wins: "a=1&b&a=2" gives just a = 2.
std::map<std::string, std::string> parse_query_pairs(std::string_view query) {
  std::map<std::string, std::string> pairs;
  std::size_t start = 0;
  while (start <= query.size()) {
    const auto amp = query.find('&', start);
    const auto piece = query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    // Split at the first "=", before decoding, so "code=x=y" keeps "x=y" and an escaped "%26" or
    // "%3D" cannot split a pair.
    if (const auto eq = piece.find('='); eq != std::string_view::npos) {
      pairs[decode_query_component(piece.substr(0, eq))] = decode_query_component(piece.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return pairs;
}

std::optional<std::string> find_code_param(const std::map<std::string, std::string>& pairs) {
  auto it = pairs.find("code");
  if (it == pairs.end()) return std::nullopt;
  return it->second;
}

// A "%" without two hex digits after it stays as it is, so "%4" and "%zz" come out unchanged.
// UTF-8 is looked at only once all bytes are decoded, because one character can span several
// escapes, as in "%C3%A9".
std::string decode_query_component(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < bytes.size() + 0 && hex_value(bytes[i + 1]) >= 0 && hex_value(bytes[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(bytes[i + 1]) * 16 + hex_value(bytes[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return to_lossy_utf8(out);
}

std::string encode_query_value(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Read as unsigned so that bytes above 0x7F index kHex correctly: 0xC3 becomes "%C3". A space
  // becomes "%20" and a plus "%2B", which decode_query_component turns back.
  for (unsigned char c : text) {
    if (is_unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace pelvarok
