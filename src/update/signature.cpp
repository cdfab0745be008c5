/*
 * Verifies a downloaded package against a minisign signature and the configured public key, with
 * libsodium for the Ed25519 and BLAKE2b work. Key and signature both arrive as base64 around a
 * small text file whose lines hold base64 again, so each goes through decode_base64, a UTF-8 test,
 * split_lines and decode_exact. verify_update_signature succeeds only after the package signature
 * and a second one over the trusted comment both hold. Failures come back as text, except a failed
 * libsodium start, which goes to fatal.
 */
#include "update/signature.hpp"

#include <sodium.h>

#include <array>
#include <cstring>
#include <vector>

#include "base/text.hpp"
#include "base/unicode_text.hpp"

namespace pelvarok::updater {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
// The final space belongs to the prefix: the signed comment text begins right after it.
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

int symbol_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// sodium_init returns 1 when it has already run, so this may be called before each verification;
// only a negative result is an error.
void ensure_sodium() {
  if (sodium_init() < 0) fatal("libsodium could not be initialised");
}

// The pieces are views into text, which must outlive them. Empty lines at the end are dropped, but
// inner ones stay and count towards the line totals the callers demand.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // A final newline leaves one empty piece behind; it is not a line.
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Decodes one base64 line of a minisign file; its own length is fixed.
bool decode_exact(std::string_view line, std::size_t size, std::string& out) {
  auto decoded = decode_base64(line);
  if (!decoded || decoded->size() != size) return false;
  out = std::move(*decoded);
  return true;
}

}  // namespace

// Strict decoding: the length is a multiple of four, whitespace is refused and padding stands only
// at the end. "QUI=" has the values 16, 20 and 8 and gives the two bytes "AB"; empty text gives an
// empty result.
Expected<std::string, std::string> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) {
    return fail(std::string("Invalid input length ") + std::to_string(text.size()));
  }
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last_group = i + 4 == text.size();
    int values[4];
    int padding = 0;
    for (int j = 0; j < 4; ++j) {
      const auto c = static_cast<unsigned char>(text[i + j]);
      if (c == '=') {
        // Padding may stand only in the last two places of the last group.
        if (!last_group || j < 2) return fail(std::string("Invalid padding at offset ") + std::to_string(i + j));
        values[j] = 0;
        ++padding;
        continue;
      }
      if (padding > 0) return fail(std::string("Invalid padding at offset ") + std::to_string(i + j));
      values[j] = symbol_value(c);
      if (values[j] < 0) {
        return fail("Invalid symbol " + std::to_string(c) + ", offset " + std::to_string(i + j) + ".");
      }
    }
    const unsigned bits = (unsigned(values[0]) << 18) | (unsigned(values[1]) << 12) | (unsigned(values[2]) << 6) |
                          unsigned(values[3]);
    // Unused bits of the last symbol must be zero, so one text has one meaning.
    if ((padding == 1 && (values[2] & 0x3) != 0) || (padding == 2 && (values[1] & 0xF) != 0)) {
      // "QUJ=" ends here: J is 9, its low two bits are 01, and without this test it would decode
      // to "AB" just like "QUI=".
      return fail("Invalid last symbol " + std::to_string(static_cast<unsigned char>(text[i + 3 - padding])) +
                  ", offset " + std::to_string(i + 3 - padding) + ".");
    }
    out.push_back(static_cast<char>((bits >> 16) & 0xFF));
    if (padding < 2) out.push_back(static_cast<char>((bits >> 8) & 0xFF));
    if (padding < 1) out.push_back(static_cast<char>(bits & 0xFF));
  }
  return out;
}

// Each started group of three bytes gives four characters, with = for the bytes it lacks: "A"
// becomes "QQ==".
std::string encode_base64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    unsigned n = unsigned(static_cast<unsigned char>(bytes[i])) << 16;
    if (i + 1 < bytes.size()) n |= unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) n |= unsigned(static_cast<unsigned char>(bytes[i + 2]));
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=');
    out.push_back(i + 2 < bytes.size() ? kAlphabet[n & 63] : '=');
  }
  return out;
}

Expected<MinisignPublicKey, std::string> parse_update_public_key(std::string_view configured_text) {
  auto file = decode_base64(trim_unicode(configured_text));
  if (!file) return fail(std::move(file.error()));
  if (!is_valid_utf8(*file)) return fail(std::string(kInvalidEncoding));
  auto lines = split_lines(*file);
  std::string_view key_line;
  // The comment line may be absent, but a file of two lines must begin with it.
  if (lines.size() == 2 && lines[0].substr(0, kUntrustedPrefix.size()) == kUntrustedPrefix) {
    key_line = lines[1];
  } else if (lines.size() == 1) {
    key_line = lines[0];
  } else {
    return fail(std::string(kInvalidEncoding));
  }
  std::string raw;
  // The 42 bytes are the algorithm (2), the key id (8) and the Ed25519 key (32), which the offsets
  // 2 and 10 below follow.
  if (!decode_exact(key_line, 42, raw)) return fail(std::string(kInvalidEncoding));
  if (raw.compare(0, 2, "Ed") != 0) return fail(std::string(kUnsupportedAlgorithm));
  MinisignPublicKey key{};
  std::memcpy(key.key_id, raw.data() + 2, 8);
  std::memcpy(key.key, raw.data() + 10, 32);
  return key;
}

Expected<void, std::string> verify_update_signature(std::string_view package, std::string_view signature_text,
                                                    std::string_view public_key_text) {
  ensure_sodium();
  auto key = parse_update_public_key(public_key_text);
  if (!key) return fail(std::move(key.error()));

  // Not trimmed, unlike the key text, so a trailing newline makes the decoding fail.
  auto file = decode_base64(signature_text);
  if (!file) return fail(std::move(file.error()));
  if (!is_valid_utf8(*file)) {
    return fail("The signature " + std::string(signature_text) +
                " could not be decoded, please check if it is a valid base64 string. The signature must be the "
                "contents of the `.sig` file generated by the packaging tool.");
  }
  auto lines = split_lines(*file);
  if (lines.size() != 4 || lines[0].substr(0, kUntrustedPrefix.size()) != kUntrustedPrefix ||
      lines[2].substr(0, kTrustedPrefix.size()) != kTrustedPrefix) {
    return fail(std::string(kInvalidEncoding));
  }
  std::string signature;  // algorithm (2) + key id (8) + Ed25519 signature (64)
  std::string global;     // Ed25519 over the signature and the trusted comment
  if (!decode_exact(lines[1], 74, signature) || !decode_exact(lines[3], 64, global)) {
    return fail(std::string(kInvalidEncoding));
  }
  const bool prehashed = signature.compare(0, 2, "ED") == 0;
  if (!prehashed && signature.compare(0, 2, "Ed") != 0) return fail(std::string(kUnexpectedAlgorithm));
  // The key id tells a signature by another key apart from a damaged package, which fails later
  // with kVerificationFailed.
  if (std::memcmp(signature.data() + 2, key->key_id, 8) != 0) return fail(std::string(kUnexpectedKeyId));

  const auto* sig = reinterpret_cast<const unsigned char*>(signature.data() + 10);
  int verdict;
  // "ED" signs the 64-byte BLAKE2b digest of the package, "Ed" the package bytes themselves; the
  // digest size must stay 64 to match the signer.
  if (prehashed) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(package.data()),
                       package.size(), nullptr, 0);
    verdict = crypto_sign_verify_detached(sig, digest.data(), digest.size(), key->key);
  } else {
    verdict = crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(package.data()),
                                          package.size(), key->key);
  }
  if (verdict != 0) return fail(std::string(kVerificationFailed));

  // The second signature covers the 64 bytes after algorithm and key id, followed by the trusted
  // comment without its prefix. A changed comment therefore fails even when the package is intact.
  std::string covered(signature.data() + 10, 64);
  covered.append(lines[2].substr(kTrustedPrefix.size()));
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global.data()),
                                  reinterpret_cast<const unsigned char*>(covered.data()), covered.size(),
                                  key->key) != 0) {
    return fail(std::string(kVerificationFailed));
  }
  return {};
}

}  // namespace pelvarok::updater
