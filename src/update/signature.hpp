#pragma once
// Checks an update package against its minisign signature before anything of
// it reaches the disk. Both signature forms are accepted: "Ed" (Ed25519 over
// the package bytes) and "ED" (Ed25519 over the BLAKE2b-512 digest of the
// package). The trusted comment is covered by the global signature and is
// checked as well, so an edited comment is refused like an edited package.

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace pelvarok::updater {

// Messages the verifier gives; they reach the cashier after
// "Yangilanish o'rnatilmadi: ".
inline constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
inline constexpr std::string_view kVerificationFailed = "The signature verification failed";
inline constexpr std::string_view kUnexpectedAlgorithm = "Unexpected signature algorithm";
inline constexpr std::string_view kUnexpectedKeyId =
    "The signature was created with a different key than the one provided";
inline constexpr std::string_view kUnsupportedAlgorithm =
    "This signature algorithm is not supported by this implementation";

// Strict standard base64 (RFC 4648 section 4, with "=" padding). White space is
// not skipped. The error is the decoder's own text.
Expected<std::string, std::string> decode_base64(std::string_view text);
std::string encode_base64(std::string_view bytes);

// The update public key as the program carries it: base64 of a minisign public
// key file (an untrusted-comment line and the key line).
struct MinisignPublicKey {
  unsigned char key_id[8];
  unsigned char key[32];
};
Expected<MinisignPublicKey, std::string> parse_update_public_key(std::string_view configured_text);

// signature_text is base64 of a minisign signature file, as the release
// manifest carries it. Success means the package may be installed.
Expected<void, std::string> verify_update_signature(std::string_view package, std::string_view signature_text,
                                                    std::string_view public_key_text);

}  // namespace pelvarok::updater
