#include "keyring/secret_store.hpp"

namespace pelvarok {

std::string device_secret_account(std::string_view device_id) {
  return std::string(kDeviceSecretPrefix) + std::string(device_id);
}

OfflineError err_keychain(std::string_view client_text) {
  return make_error("keychain_error",
                    std::string("Kompyuterning parollar omboriga kirib bo'lmadi: ") + std::string(client_text));
}

}  // namespace pelvarok
