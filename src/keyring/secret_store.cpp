/*
 * Holds what does not depend on the keyring in use: account names, prints, the error text and the
 * listener for writes.
 */
#include "keyring/secret_store.hpp"

#include <sodium.h>

#include <array>

namespace pelvarok {

std::string device_secret_account(std::string_view device_id) {
  return std::string(kDeviceSecretPrefix) + std::string(device_id);
}

std::string secret_print(std::string_view value) {
  std::array<unsigned char, 16> digest{};
  // No key goes in, so a value gives the same print in every run and a stored print can be
  // compared later.
  crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(value.data()),
                     value.size(), nullptr, 0);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

void SecretStore::on_vouched_write(std::function<void(std::string_view, const std::string&)> written) {
  std::lock_guard lock(written_mutex_);
  written_ = std::move(written);
}

void SecretStore::tell_vouched_write(std::string_view account, const std::string& print) {
  // Held through the call, so the listener must not call on_vouched_write itself, which takes the
  // same mutex.
  std::lock_guard lock(written_mutex_);
  if (written_) written_(account, print);
}

OfflineError err_keychain(std::string_view client_text) {
  return make_error("keychain_error",
                    std::string("Kompyuterning parollar omboriga kirib bo'lmadi: ") + std::string(client_text));
}

}  // namespace pelvarok
