#pragma once
// Result records that only the command layer answers with.

#include <cstdint>
#include <optional>
#include <string>

#include "records/offline.hpp"
#include "records/update_status.hpp"
#include "records/wire.hpp"

namespace pelvarok {

// The answer of `desktop_status`.
struct DesktopStatus {
  std::string app_version;
  std::uint32_t schema_version = 0;
  bool paired = false;
  std::optional<GrantSummary> grant;
  std::optional<std::string> grant_error;
  JournalCounts journal;
  std::optional<DeviceContext> device;
  bool signed_in = false;
  SyncStatus sync;
  bool online = false;
  std::optional<std::string> last_base_url;
  UpdateStatus update;
  // The page's kept state: the names (", " between them) its damaged file, or
  // what stood at its names that was not its own, was set aside under at this
  // start (what it kept before may be lost), and why a write did not
  // keep its value (the file read-only, full or failing), while that holds.
  std::optional<std::string> page_state_set_aside;
  std::optional<std::string> page_state_error;
  bool operator==(const DesktopStatus&) const = default;
};

}  // namespace pelvarok
