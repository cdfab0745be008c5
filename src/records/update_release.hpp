#pragma once
// A newer release found by an update check, kept whole until it is installed:
// everything the download and the installation need, and the settings it was
// found with. It waits in AppState's pending_update slot.

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace pelvarok {

struct FoundUpdate {
  std::string version;                  // normalised: no leading "v"
  std::optional<std::string> notes;     // the manifest's text as received
  std::optional<std::string> pub_date;  // the display form, e.g. "2025-03-07 9:05:00.0 +00:00:00"
  nlohmann::json manifest;              // the manifest as received
  std::string download_url;             // the package address for this platform
  std::string signature;                // base64 of the package's minisign signature file
  std::string current_version;          // the version that found it
  std::string public_key;               // the update public key it is checked against
  std::chrono::milliseconds timeout{30000};
};

}  // namespace pelvarok
