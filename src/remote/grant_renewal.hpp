#pragma once
// Renewing the offline grant: the server's signed grant and the catalog it
// was issued against arrive together and are installed together, in one
// transaction. The server's grant-signing key is pinned on first use and
// insisted on ever after.

#include <cstdint>
#include <string_view>

#include "base/result.hpp"
#include "records/offline.hpp"
#include "records/wire.hpp"
#include "remote/http_agent.hpp"
#include "state/app_state.hpp"

namespace pelvarok {

inline constexpr std::string_view kOfflineGrantPath = "/api/v1/device/offline-grant";

[[nodiscard]] OfflineError err_grant_key_changed();
[[nodiscard]] OfflineError err_grant_mismatch();
// The grant with its catalog is longer than a reply may be (the shop's catalog
// of about 41,000 items or more): the server answered, but no grant can come.
[[nodiscard]] OfflineError err_grant_too_large();

// One snapshot item per variant of every product, in catalog order.
[[nodiscard]] CatalogSnapshotInput snapshot_from_catalog(const GrantBundle& bundle, std::string_view tenant_id);

// The caller holds neither the store lock nor the grant-key lock.
Result<void> renew_grant(StoreLock& store, GrantKeySlot& grant_key, const DeviceContext& device,
                         std::string_view session_token, std::int64_t now);
// The same through an agent of the caller's (the first goes through the process's own).
Result<void> renew_grant(HttpAgent& agent, StoreLock& store, GrantKeySlot& grant_key, const DeviceContext& device,
                         std::string_view session_token, std::int64_t now);

}  // namespace pelvarok
