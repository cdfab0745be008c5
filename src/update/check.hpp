#pragma once
// The update check: asks the release manifest of the shop (or the built-in
// one) whether a newer release exists, keeps a found one for installation
// and records the outcome in the update state.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "update/state.hpp"
#include "update/updater.hpp"

namespace pelvarok {

// What the update code needs of the application. AppState provides the cell,
// the slot and the base URL; the shell provides the event sink.
struct UpdateContext {
  UpdateCell cell;
  PendingUpdateSlot pending;
  UpdateEventSink emit;
  // The paired shop's base_url, else the stored "last_base_url", else none.
  // Read under the store lock by the caller's function; failures read as none.
  std::function<std::optional<std::string>()> read_base_url;
  updater::UpdaterConfig updater;  // key, version, transfer limits, extra root
  std::string fallback_manifest_url;
  std::function<std::int64_t()> now_ms;
};

// The context of a real run: the base URL read under the store lock (the
// pairing's base_url, else "last_base_url"), the compiled-in key, the built-in
// manifest address and the wall clock.
UpdateContext update_context_for(AppState& state, UpdateEventSink emit);

// Never fails: every failure ends in set_update_check_failed and is carried in
// the returned status's error. With updates disabled it returns the status
// unchanged, emits nothing and fetches nothing.
UpdateStatus check_for_update(UpdateContext& context);

}  // namespace pelvarok
