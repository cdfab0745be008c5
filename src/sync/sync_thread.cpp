/*
 * Runs sync passes and publishes their outcomes, both for the background loop and for callers that
 * need a pass on their own thread. SyncDeps supplies the pass, the clock, the event sinks and the
 * update check, so the loop only decides order and timing. A mutex in AppState keeps passes from
 * overlapping, and the loop ends when the wake channel disconnects.
 */
#include "sync/sync_thread.hpp"

#include <pthread.h>

#include "json/wire_json.hpp"
#include "json/writer.hpp"
#include "state/session_end.hpp"
#include "state/state_access.hpp"
#include "sync/sync_pass.hpp"
#include "update/check.hpp"

namespace pelvarok {

std::function<void(const SyncOutcome&)> sync_events_to(
    std::function<void(std::string_view event, std::string payload_json)> emit) {
  return [emit = std::move(emit)](const SyncOutcome& outcome) {
    if (emit) emit("desktop://sync", json::to_json_text(outcome));
  };
}

SyncDeps make_sync_deps(std::function<void(std::string_view event, std::string payload_json)> emit) {
  SyncDeps deps;
  deps.run_pass = [emit](AppState& state, std::int64_t now) {
    // The inner callback may hold references because run_sync_pass calls it only before returning.
    return run_sync_pass(state.store, *state.secrets, state.grant_key, state.server_reach, now, nullptr, [&state, &emit] {
      forget_session_page_data(state);
      if (emit) emit(kSessionEndedEvent, "null");
    });
  };
  deps.emit_sync = sync_events_to(emit);
  deps.emit_update = update_events_to(emit);
  deps.check_for_update = [emit_update = deps.emit_update](AppState& state) {
    auto context = update_context_for(state, emit_update);
    (void)check_for_update(context);
  };
  deps.now_ms = [] { return now_ms(); };
  return deps;
}

bool update_check_due(const UpdateStatus& status, std::int64_t now_ms) {
  if (!status.enabled) return false;
  switch (status.phase) {
    case UpdatePhase::kChecking:
    case UpdatePhase::kSyncing:
    case UpdatePhase::kDownloading:
    case UpdatePhase::kInstalling: return false;
    case UpdatePhase::kIdle:
    case UpdatePhase::kRestarting:
    case UpdatePhase::kFailed: break;
  }
  // The short interval applies only while a demanded update has not been found. With a check at
  // 1,000,000 ms, the next is then due at 1,060,000 instead of 2,800,000.
  const std::int64_t interval = status.required_by_server && !status.available ? kRequiredUpdateCheckIntervalMs
                                                                               : kUpdateCheckIntervalMs;
  if (!status.checked_at_ms) return true;
  const std::int64_t last = *status.checked_at_ms;
  if (now_ms < last) return true;  // the clock went back
  return now_ms - last >= interval;
}

SyncOutcome run_sync_and_publish(AppState& state, const SyncDeps& deps) {
  SyncOutcome outcome;
  {
    std::lock_guard one_at_a_time(state.sync_pass_mutex);
    // The clock is read under the mutex, so a run that waited for another pass starts with the
    // current time.
    outcome = deps.run_pass(state, deps.now_ms());
  }
  {
    std::lock_guard lock(state.last_sync_mutex);
    state.last_sync = outcome;
  }
  if (deps.emit_sync) deps.emit_sync(outcome);
  // A renewed grant without a demand clears the flag; an outcome with neither leaves it as it was.
  if (outcome.update_required || outcome.grant_renewed) {
    set_update_required_by_server(UpdateCell::of(state), deps.emit_update, outcome.update_required);
  }
  return outcome;
}

void run_sync_blocking(AppState& state, const SyncDeps& deps) { (void)run_sync_and_publish(state, deps); }

void run_sync_thread(std::shared_ptr<AppState> state, WakeReceiver receiver, SyncDeps deps) {
  while (true) {
    (void)run_sync_and_publish(*state, deps);
    // Taken after the pass, so a demand the pass just heard already shortens the interval.
    const auto status = snapshot_update_status(UpdateCell::of(*state));
    if (update_check_due(status, deps.now_ms()) && deps.check_for_update) deps.check_for_update(*state);
    // A wake sent during the pass or the check is still queued, so this returns at once.
    if (receiver.wait_for(deps.wait) == WakeReceiver::Wait::kDisconnected) break;
    // Every wake that queued up meanwhile asks for the same one pass.
    receiver.drain();
  }
}

std::thread start_sync_thread(std::shared_ptr<AppState> state, WakeReceiver receiver, SyncDeps deps) {
  // The lambda is mutable so that the move-only receiver can be moved on into the loop.
  return std::thread([state = std::move(state), receiver = std::move(receiver), deps = std::move(deps)]() mutable {
    pthread_setname_np(pthread_self(), kSyncThreadName);
    run_sync_thread(std::move(state), std::move(receiver), std::move(deps));
  });
}

}  // namespace pelvarok
