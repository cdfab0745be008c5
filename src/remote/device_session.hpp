#pragma once
// Pairing this computer with a cash register, signing a cashier in and out,
// and removing the pairing. Each is a short, strictly ordered walk over three
// stores: the shop's server, the offline store (pairing row, profile cache)
// and the secret store (device secret, session token). The store lock is
// never held across a server request or a call to the keyring. Unpairing
// removes the pairing from the store first, under one hold of the lock with
// its count of unsynced sales, and the secrets after: a keyring that fails
// then leaves an unpaired till whose secrets are removed by the next try.

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app_state.hpp"
#include "records/wire.hpp"
#include "result.hpp"
#include "secret_store.hpp"

namespace pelvarok {

[[nodiscard]] OfflineError err_already_paired();
[[nodiscard]] OfflineError err_device_not_paired();
[[nodiscard]] OfflineError err_pending_sales(std::int64_t count);

Result<DeviceContext> pair_device(StoreLock& store, SecretStore& secrets, std::string_view base_url,
                                  std::string_view code, std::string_view name, std::int64_t paired_at_ms);
// Takes the pairing time when it starts, before the server is asked.
Result<DeviceContext> handle_device_pair(AppState& state, std::string_view base_url, std::string_view code,
                                         std::string_view name);

// Answers the signed-in cashier's profile.
Result<nlohmann::json> sign_in(StoreLock& store, SecretStore& secrets, std::string_view email,
                               std::string_view password);

Result<void> sign_out(StoreLock& store, SecretStore& secrets);

// keychain_error comes only after the pairing has left the store.
Result<void> unpair_device(StoreLock& store, SecretStore& secrets);
// Unpairs, then forgets the grant-signing key held in memory (also when only
// the keyring failed).
Result<void> handle_device_unpair(AppState& state);

}  // namespace pelvarok
