#pragma once
// The installation of the release found by the last check: one sync run so
// waiting sales reach the server, the download with progress, the signature
// check, the replacement of the AppImage and the restart.

#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "update/check.hpp"

namespace pelvarok {

inline constexpr std::string_view kInstallFailedPrefix = "Yangilanish o'rnatilmadi: ";

[[nodiscard]] OfflineError err_no_update();
[[nodiscard]] OfflineError err_update_failed(std::string_view message);

struct InstallHooks {
  // One sync run (run_sync_blocking), waited for; its outcome is not used.
  std::function<void()> run_sync;
  // Verifies and installs the downloaded package; the updater's by default.
  std::function<Expected<void, std::string>(const FoundUpdate&, std::string_view package)> install =
      updater::install_package;
  // Replaces the process with the installed program; returns only when that
  // failed, with the failure text.
  std::function<std::string()> restart;
};

// The restart of a real run: into the AppImage this process came from.
std::string restart_into_running_appimage();

// no_update when no release waits (or an installation already runs);
// update_failed with the message the update state also shows when the
// download, the installation or the restart fails. On success the process
// has been replaced and this does not return, except through a restart hook
// that returns an empty text (tests).
Result<void> install_update(UpdateContext& context, const InstallHooks& hooks);

}  // namespace pelvarok
