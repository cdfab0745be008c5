#pragma once
// Makes minisign keys and signatures for update packages in tests, with
// libsodium, so a test can also make the broken forms it needs.

#include <string>
#include <string_view>

namespace pelvarok::testing {

class UpdateSigner {
 public:
  UpdateSigner();  // a fresh key pair with a random key id

  // base64 of the public key file, as the program is configured with it.
  [[nodiscard]] std::string public_key_text() const;
  // The signature file's text (four lines).
  [[nodiscard]] std::string signature_file(std::string_view package, bool prehashed = true,
                                           std::string_view trusted_comment = "timestamp:1700000000\tfile:pkg") const;
  // base64 of the signature file, as a release manifest carries it.
  [[nodiscard]] std::string signature_text(std::string_view package, bool prehashed = true) const {
    return base64(signature_file(package, prehashed));
  }

  static std::string base64(std::string_view bytes);

 private:
  unsigned char key_id_[8];
  unsigned char public_[32];
  unsigned char secret_[64];
};

}  // namespace pelvarok::testing
