#include "support/keyring_peek.hpp"

#include "keyring/libsecret_store.hpp"

namespace pelvarok {

Result<std::optional<std::string>> secret_get(std::string_view service, std::string_view account) {
  return LibsecretStore(std::string(service)).get(account);
}

Result<void> secret_set(std::string_view service, std::string_view account, std::string_view value) {
  return LibsecretStore(std::string(service)).set(account, value);
}

}  // namespace pelvarok
