/*
 * Each call builds a temporary LibsecretStore, so no store object is shared between calls.
 */
#include "support/keyring_peek.hpp"

#include "keyring/libsecret_store.hpp"

namespace pelvarok {

Result<std::optional<std::string>> secret_get(std::string_view account) { return LibsecretStore().get(account); }

Result<void> secret_set(std::string_view account, std::string_view value) {
  return LibsecretStore().set(account, value);
}

}  // namespace pelvarok
