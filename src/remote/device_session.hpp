#pragma once
// Pairing this computer with a cash register, signing a cashier in and out,
// and removing the pairing. Each is a short, strictly ordered walk over three
// stores: the shop's server, the offline store (pairing row, profile cache)
// and the secret store (device secret, session token). The store lock is
// never held across a server request or a call to the keyring. A removal
// from the keyring that a command answered for (a sign-out's, an
// unpairing's, a failed write's) is written down in the store, with the state
// change it belongs to, before the command answers, and owed to the keyring
// without waiting for it: the answer holds whatever the keyring does, and
// after a crash too.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "keyring/secret_store.hpp"
#include "records/wire.hpp"
#include "state/app_state.hpp"

namespace pelvarok {

[[nodiscard]] OfflineError err_already_paired();
[[nodiscard]] OfflineError err_device_not_paired();
[[nodiscard]] OfflineError err_pending_sales(std::int64_t count);

Result<DeviceContext> pair_device(StoreLock& store, SecretStore& secrets, std::string_view base_url,
                                  std::string_view code, std::string_view name, std::int64_t paired_at_ms);
// Takes the pairing time when it starts, before the server is asked.
Result<DeviceContext> handle_device_pair(AppState& state, std::string_view base_url, std::string_view code,
                                         std::string_view name);

// A sign-in over a session ends that one at the shop as a sign-out does.
// The token it replaces is read before the new one is written (none: nobody
// signed in, or the shop gave the same token again) ...
[[nodiscard]] std::optional<std::string> session_to_replace(SecretStore& secrets, std::string_view new_token);
// ... and sent to the shop's logout once the new session is written down (or
// its write failed, which takes the old one from the till too), so that no
// request of the till still carrying it can meet the 401 and end the new
// session. Whatever the shop answers is ignored; the token is wiped.
void end_replaced_session(std::string_view base_url, std::optional<std::string>& replaced);

// Answers the signed-in cashier's profile.
Result<nlohmann::json> sign_in(StoreLock& store, SecretStore& secrets, std::string_view email,
                               std::string_view password);

// Answers no keychain_error: the server is told only when the keyring gives
// the token, and the token's removal is owed.
Result<void> sign_out(StoreLock& store, SecretStore& secrets);
// Signs out; the session's page data leaves with it (state/session_end.hpp).
Result<void> handle_sign_out(AppState& state);

// Answers no keychain_error: the secrets' removals are owed.
Result<void> unpair_device(StoreLock& store, SecretStore& secrets);
// Unpairs, then forgets the grant-signing key held in memory and the
// session's page data.
Result<void> handle_device_unpair(AppState& state);

}  // namespace pelvarok
