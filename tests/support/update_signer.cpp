/*
 * Writes minisign's text formats from an Ed25519 key pair made once in the constructor. The public
 * key and the signatures carry the same key id, by which a verifier pairs them. A signature file
 * holds two signatures: one over the package or its hash, and one over that signature and the
 * trusted comment.
 */
#include "support/update_signer.hpp"

#include <sodium.h>

#include <array>
#include <cstdio>
#include <stdexcept>

namespace pelvarok::testing {

UpdateSigner::UpdateSigner() {
  // sodium_init returns 1 when the library is already set up, so only a negative result is a
  // failure.
  if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
  crypto_sign_keypair(public_, secret_);
  randombytes_buf(key_id_, sizeof key_id_);
}

std::string UpdateSigner::base64(std::string_view bytes) {
  // The length counts a terminating NUL: 3 bytes need 5 characters here and are cut to 4 below.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string UpdateSigner::public_key_text() const {
  std::string raw = "Ed";
  raw.append(reinterpret_cast<const char*>(key_id_), 8);
  raw.append(reinterpret_cast<const char*>(public_), 32);
  char id[17];
  // The id is printed last byte first, as a little-endian number: bytes 01 to 08 read
  // 0807060504030201. Each NUL is overwritten by the next pair, and the last one fills id[16].
  for (int i = 0; i < 8; ++i) std::snprintf(id + 2 * i, 3, "%02X", key_id_[7 - i]);
  return base64("untrusted comment: minisign public key " + std::string(id) + "\n" + base64(raw) + "\n");
}

std::string UpdateSigner::signature_file(std::string_view package, bool prehashed,
                                         std::string_view trusted_comment) const {
  std::array<unsigned char, 64> sig{};
  // The prehashed form signs the 64-byte BLAKE2b digest instead of the package, and the "ED" or
  // "Ed" tag below tells a verifier which was signed.
  if (prehashed) {
    std::array<unsigned char, 64> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(package.data()),
                       package.size(), nullptr, 0);
    crypto_sign_detached(sig.data(), nullptr, digest.data(), digest.size(), secret_);
  } else {
    crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(package.data()), package.size(),
                         secret_);
  }
  std::string line = prehashed ? "ED" : "Ed";
  line.append(reinterpret_cast<const char*>(key_id_), 8);
  line.append(reinterpret_cast<const char*>(sig.data()), 64);
  // Covers the raw 64 signature bytes and the comment without its "trusted comment: " label, so a
  // changed comment no longer verifies.
  std::string covered(reinterpret_cast<const char*>(sig.data()), 64);
  covered.append(trusted_comment);
  std::array<unsigned char, 64> global{};
  crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(covered.data()), covered.size(),
                       secret_);
  return "untrusted comment: signature from minisign secret key\n" + base64(line) + "\ntrusted comment: " +
         std::string(trusted_comment) + "\n" +
         base64(std::string(reinterpret_cast<const char*>(global.data()), 64)) + "\n";
}

}  // namespace pelvarok::testing
