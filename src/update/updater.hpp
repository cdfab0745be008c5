#pragma once
// The updater component: fetches the release manifest, downloads the package
// with progress and checks its signature in memory; installing it over the
// running AppImage and restarting into it are the shell's (app_image.hpp),
// re-exported here for the updater's callers. Failures are the component's own texts; the
// callers put them in front of the cashier unchanged or after a prefix.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "records/update_release.hpp"
#include "shell/app_image.hpp"

namespace pelvarok::updater {

// The running version and the package kind of this build.
inline constexpr std::string_view kRunningVersion = PELVAROK_VERSION;
inline constexpr std::string_view kPackageKind = "appimage";
inline constexpr std::string_view kUserAgent = "pelvarok-desktop/" PELVAROK_VERSION;
// The processor this build runs on, as the manifest's platform keys name it.
std::string_view target_architecture();

struct TransferLimits {
  // The manifest request, from connecting to its last byte.
  std::chrono::milliseconds manifest_timeout{30000};
  // The package download has no overall limit, so a large package on a slow
  // line can finish; instead connecting is bounded, a transfer that moves
  // less than low_speed_bytes per second for low_speed_window fails, and the
  // package may not exceed max_package_bytes.
  std::chrono::milliseconds connect_timeout{30000};
  long low_speed_bytes = 1024;
  std::chrono::seconds low_speed_window{30};
  std::uint64_t max_package_bytes = 512ull * 1024 * 1024;
  std::uint64_t max_manifest_bytes = 1024 * 1024;
};

struct UpdaterConfig {
  std::string public_key;
  std::string current_version{kRunningVersion};
  std::vector<std::string> platform_keys;  // defaults to this build's keys when empty
  TransferLimits limits;
  // PEM certificates trusted in addition to the system's roots (tests hand
  // their own root here).
  std::optional<std::string> extra_root_pem;
};

// Called for every piece of the package body: its length and the size the
// reply announced (none without a readable Content-Length).
using ChunkHandler = std::function<void(std::size_t length, std::optional<std::uint64_t> total)>;

class Updater {
 public:
  explicit Updater(UpdaterConfig config);

  // One GET of the manifest: a newer release for this platform, none, or the
  // failure text.
  Expected<std::optional<FoundUpdate>, std::string> check(std::string_view manifest_url) const;

  // The package bytes, held in memory; nothing reaches the disk here.
  Expected<std::string, std::string> download(const FoundUpdate& update, const ChunkHandler& on_chunk) const;

  [[nodiscard]] const UpdaterConfig& config() const { return config_; }

 private:
  UpdaterConfig config_;
};

// Verifies the package against the update's signature and the configured
// key, then replaces the AppImage named by the APPIMAGE environment value:
// a temporary file beside it, written and synced, mode 0755, renamed over
// it. Without an AppImage the install fails and changes nothing.
Expected<void, std::string> install_package(const FoundUpdate& update, std::string_view package);

// "Not Found" for 404; "<unknown status code>" for a number without a phrase.
std::string_view reason_phrase(long status);

}  // namespace pelvarok::updater
