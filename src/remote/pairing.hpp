#pragma once
// The pairing of this computer with one cash register (the device_context
// row), the grant-signing key pinned for it, the small app_cache of
// non-secret values, the one form of a shop address, and the store lock as
// the server, grant and fiscal code take it. Every function that takes a
// connection expects its caller to hold the store lock; none starts a
// transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "offline/sqlite.hpp"
#include "records/wire.hpp"
#include "state/app_state.hpp"

namespace pelvarok {

// Both ends without Unicode white space (the White_Space property).
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

[[nodiscard]] OfflineError err_invalid_base_url();

// The shop address as the system stores and calls it: trimmed, trailing "/"
// removed, "https://" (or "http://" for localhost and 127.0.0.1 only: the
// address receives passwords, device secrets and tokens), then a host and
// optional port of ASCII letters, digits, "-", "." and ":" (1 to 253 bytes,
// not starting with "-", "." or ":"). The letter case typed is kept.
Result<std::string> normalize_base_url(std::string_view text);

[[nodiscard]] StoreGuard lock_store(StoreLock& lock);

Result<std::optional<DeviceContext>> load_device_context(sqlite::Connection& conn);
// Fails (storage_error) when a pairing row exists already.
Result<void> insert_device_context(sqlite::Connection& conn, const DeviceContext& device);
Result<std::optional<std::string>> load_pinned_grant_key(sqlite::Connection& conn);
// Pins only when no key is pinned yet; otherwise, or without a pairing row, changes nothing.
Result<void> pin_grant_key(sqlite::Connection& conn, std::string_view key_text);

Result<std::optional<std::string>> read_cache_value(sqlite::Connection& conn, std::string_view key);
// The signed-in user's profile under "me", as compact JSON, replacing an earlier one.
Result<void> cache_profile(sqlite::Connection& conn, const nlohmann::json& profile);

}  // namespace pelvarok
