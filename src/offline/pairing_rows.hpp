#pragma once
// The pairing of this computer with one cash register: the device_context
// row and the grant-signing key pinned for it. Every function expects its
// caller to hold the store lock; none starts a transaction.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "offline/sqlite.hpp"
#include "records/wire.hpp"

namespace pelvarok {

Result<std::optional<DeviceContext>> load_device_context(sqlite::Connection& conn);
// Fails (storage_error) when a pairing row exists already.
Result<void> insert_device_context(sqlite::Connection& conn, const DeviceContext& device);
// A store without a pairing row is left as it is.
Result<void> delete_device_context(sqlite::Connection& conn);
Result<std::optional<std::string>> load_pinned_grant_key(sqlite::Connection& conn);
// Pins only when no key is pinned yet; otherwise, or without a pairing row, changes nothing.
Result<void> pin_grant_key(sqlite::Connection& conn, std::string_view key_text);

}  // namespace pelvarok
