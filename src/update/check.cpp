/*
 * Carries one update check from the stored shop address to a recorded outcome: the address picks
 * the manifest URL, the updater fetches and judges it, and the update cell ends as failed, none or
 * available. A found release goes into the pending slot before the cell announces it, so an
 * installation started by that announcement can take it. The cell and the slot have a mutex each,
 * locked here one after the other and not nested.
 */
#include "update/check.hpp"

#include "offline/app_cache.hpp"
#include "offline/pairing_rows.hpp"
#include "remote/pairing.hpp"
#include "shell/app_config.hpp"
#include "state/state_access.hpp"
#include "update/manifest.hpp"

namespace pelvarok {

UpdateContext update_context_for(AppState& state, UpdateEventSink emit) {
  updater::UpdaterConfig config;
  config.public_key = std::string(shell::update_public_key());
  // The address lambda keeps a reference to state, so the AppState must outlive the context.
  return UpdateContext{UpdateCell::of(state),
                       PendingUpdateSlot::of(state),
                       std::move(emit),
                       [&state]() -> std::optional<std::string> {
                         // Errors of either read leave no address; they are not reported.
                         auto guard = lock_store(state.store);
                         // The outer test is for a failed read, the inner one for a missing
                         // device; both go on to the cached address.
                         if (auto device = load_device_context(guard.conn()); device && *device) {
                           return (*device)->base_url;
                         }
                         if (auto cached = read_cache_value(guard.conn(), kLastBaseUrlCacheKey); cached && *cached) {
                           return **cached;
                         }
                         return std::nullopt;
                       },
                       std::move(config),
                       std::string(kBuiltInManifestUrl),
                       [] { return now_ms(); }};
}

UpdateStatus check_for_update(UpdateContext& context) {
  auto snapshot = snapshot_update_status(context.cell);
  if (!snapshot.enabled) return snapshot;
  set_update_checking(context.cell, context.emit);

  const auto base = context.read_base_url ? context.read_base_url() : std::nullopt;
  std::optional<std::string_view> base_view;
  if (base) base_view = *base;
  // A shop address with another scheme than https yields no URL here and does not fall back to the
  // built-in one; the check then fails with kNoManifestAddress.
  const auto url = update_manifest_url(base_view, context.fallback_manifest_url, /*https_only=*/true);

  Expected<std::optional<FoundUpdate>, std::string> outcome = fail(std::string(kNoManifestAddress));
  if (url) {
    if (auto parsed = check_absolute_url(*url); !parsed) {
      outcome = fail(std::move(parsed.error()));
    } else {
      outcome = updater::Updater(context.updater).check(*url);
    }
  }
  const std::int64_t now = context.now_ms();
  if (!outcome) return set_update_check_failed(context.cell, context.emit, std::move(outcome.error()), now);
  if (!outcome->has_value()) return set_update_none(context.cell, context.emit, now);

  FoundUpdate found = std::move(**outcome);
  // Must precede the move into the slot below, which empties found.
  AvailableUpdate available = available_from(found);
  // While an installation runs it holds the only copy of its release; a
  // check then does not refill the slot, so a failed installation gets its
  // own release back and a second installation cannot start.
  bool installing;
  {
    std::lock_guard lock(context.cell.mutex);
    installing = installation_under_way(context.cell.status.phase);
  }
  if (!installing) {
    std::lock_guard lock(context.pending.mutex);
    context.pending.update = std::move(found);
  }
  return set_update_available(context.cell, context.emit, std::move(available), now);
}

}  // namespace pelvarok
