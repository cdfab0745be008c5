#pragma once
// The background thread "pelvarok-sync": a sync pass at once, then again after
// every wake-up or after 30 seconds without one, with the update check run in
// between whenever one is due. Every sync run, whoever starts it, goes through
// run_sync_and_publish, which keeps the outcome in AppState and tells the page.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "records/wire.hpp"
#include "state/app_state.hpp"
#include "state/wake.hpp"
#include "update/state.hpp"

namespace pelvarok {

inline constexpr const char* kSyncThreadName = "pelvarok-sync";
inline constexpr std::chrono::seconds kSyncWait{30};
inline constexpr std::int64_t kUpdateCheckIntervalMs = 1'800'000;
inline constexpr std::int64_t kRequiredUpdateCheckIntervalMs = 60'000;

// What the sync machinery needs from the rest of the program.
struct SyncDeps {
  // One sync pass (run_sync_pass with the state's store, secrets, grant key and server reach).
  std::function<SyncOutcome(AppState& state, std::int64_t now_ms)> run_pass;
  // "desktop://sync" with the outcome; a failed emission is the sink's business.
  std::function<void(const SyncOutcome&)> emit_sync;
  // "desktop://update" with a copy of the update status.
  UpdateEventSink emit_update;
  // The update check, run to completion on the calling thread; its status is dropped.
  std::function<void(AppState& state)> check_for_update;
  std::function<std::int64_t()> now_ms;
  std::chrono::milliseconds wait = kSyncWait;
};

// The deps of the real program: run_sync_pass over the state's store,
// secrets, grant key and server reach (a session it ends takes its page data
// with it, and the page is told), events through the shell's emit function, the update
// check against the shop's or the built-in manifest, the wall clock.
SyncDeps make_sync_deps(std::function<void(std::string_view event, std::string payload_json)> emit);

// An event sink for "desktop://sync" over the shell's emit function.
std::function<void(const SyncOutcome&)> sync_events_to(
    std::function<void(std::string_view event, std::string payload_json)> emit);

// Whether the sync thread starts an update check now.
[[nodiscard]] bool update_check_due(const UpdateStatus& status, std::int64_t now_ms);

// One sync run with publication: last_sync replaced, "desktop://sync" sent,
// and when the pass renewed the grant or heard the server demand an update,
// required_by_server set to that demand and "desktop://update" sent.
SyncOutcome run_sync_and_publish(AppState& state, const SyncDeps& deps);

// One sync run whose outcome nobody reads (update_install runs it before it downloads).
void run_sync_blocking(AppState& state, const SyncDeps& deps);

// The loop of the thread; returns when the wake channel has no sender left.
void run_sync_thread(std::shared_ptr<AppState> state, WakeReceiver receiver, SyncDeps deps);

// Starts the thread under its name; the caller detaches it.
std::thread start_sync_thread(std::shared_ptr<AppState> state, WakeReceiver receiver, SyncDeps deps);

}  // namespace pelvarok
