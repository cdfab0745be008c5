/*
 * Takes the pending release out of the shared slot and drives it through sync, download,
 * installation and restart, publishing a status before each stage. A failure after the release was
 * taken puts it back and publishes the failed status, so a retry needs no new check. The install
 * gate and the slot's mutex together let one caller hold the release.
 */
#include "update/install.hpp"

#include <atomic>

#include "base/one_at_a_time.hpp"

namespace pelvarok {

OfflineError err_no_update() { return make_error("no_update", "Yangilanish topilmadi. Avval tekshiring"); }

OfflineError err_update_failed(std::string_view message) { return make_error("update_failed", message); }

std::string restart_into_running_appimage() {
  auto target = updater::running_appimage();
  if (!target) return "the program does not run from an AppImage, so it cannot restart into the update";
  return updater::restart_into(*target);
}

namespace {

// Only one installation runs at a time in the process; the first holds the
// gate until it fails (a successful one ends in the restart).
std::atomic<bool> g_install_running{false};

}  // namespace

Result<void> install_update(UpdateContext& context, const InstallHooks& hooks) {
  OneAtATime gate(g_install_running);
  if (!gate.entered()) return fail(err_no_update());
  std::optional<FoundUpdate> pending;
  {
    std::lock_guard lock(context.pending.mutex);
    // The swap takes the release and empties the slot in one locked step; an empty slot leaves
    // pending empty too.
    pending.swap(context.pending.update);
  }
  if (!pending) return fail(err_no_update());
  const FoundUpdate& taken = *pending;

  set_update_syncing(context.cell, context.emit);
  if (hooks.run_sync) hooks.run_sync();
  set_update_downloading(context.cell, context.emit);

  // Moves the release out of pending, so taken must not be read afterwards; every call is
  // therefore a return.
  auto give_back = [&](const std::string& text) -> Result<void> {
    const std::string message = std::string(kInstallFailedPrefix) + text;
    {
      std::lock_guard lock(context.pending.mutex);
      context.pending.update = std::move(*pending);
    }
    set_update_failed(context.cell, context.emit, message);
    return fail(err_update_failed(message));
  };

  DownloadProgress progress(context.cell, context.emit);
  auto package = updater::Updater(context.updater).download(
      taken, [&](std::size_t length, std::optional<std::uint64_t> total) { progress.on_chunk(length, total); });
  if (!package) return give_back(package.error());

  set_update_installing(context.cell, context.emit);
  if (auto installed = hooks.install(taken, *package); !installed) return give_back(installed.error());

  set_update_restarting(context.cell, context.emit);
  const std::string restart_failure = hooks.restart ? hooks.restart() : restart_into_running_appimage();
  // An empty text counts as success, and the slot then stays empty.
  if (restart_failure.empty()) return {};
  return give_back(restart_failure);
}

}  // namespace pelvarok
