/*
 * Runs the update status through its life: a check ends in idle with or without a release, an
 * installation goes from syncing through downloading and installing to restarting or failed. The
 * set_ functions hand a small change to transition(), which applies it, announces a copy and
 * returns that same copy. Results of a check are filtered by whether an installation is running;
 * steps of the installation itself are applied unconditionally. DownloadProgress adds up bytes in
 * the same status and goes through the same path only when there is enough to announce.
 */
#include "update/state.hpp"

#include "json/update_json.hpp"
#include "json/writer.hpp"
#include "update/manifest.hpp"
#include "update/updater.hpp"

namespace pelvarok {
namespace {

// Steps 1 to 6 of every transition: change under the lock, copy, unlock, emit.
template <class Change>
UpdateStatus transition(UpdateCell cell, const UpdateEventSink& emit, Change&& change) {
  UpdateStatus copy;
  {
    // The mutex is not recursive as std::mutex, so neither the change nor anything it calls may
    // lock the cell again.
    std::lock_guard lock(cell.mutex);
    // The flag is worked out before the change runs, so it describes the phase the caller found,
    // not the one it is about to set.
    change(cell.status, installation_under_way(cell.status.phase));
    copy = clone_update_status(cell.status);
  }
  // Calling an empty std::function throws std::bad_function_call, so a caller without a page may
  // pass an empty sink.
  if (emit) emit(copy);
  return copy;
}

}  // namespace

// Restarting and failed count as over, so after a failed installation the next check may set the
// phase again. The switch has no default, which lets the compiler warn when a new phase is not
// placed here.
bool installation_under_way(UpdatePhase phase) {
  switch (phase) {
    case UpdatePhase::kSyncing:
    case UpdatePhase::kDownloading:
    case UpdatePhase::kInstalling: return true;
    case UpdatePhase::kIdle:
    case UpdatePhase::kChecking:
    case UpdatePhase::kRestarting:
    case UpdatePhase::kFailed: return false;
  }
  return false;
}

UpdateStatus clone_update_status(const UpdateStatus& status) { return status; }

UpdateStatus snapshot_update_status(UpdateCell cell) {
  std::lock_guard lock(cell.mutex);
  return clone_update_status(cell.status);
}

// While an installation runs, a check does not move the phase: the
// installation owns it until it restarts or fails.
UpdateStatus set_update_checking(UpdateCell cell, const UpdateEventSink& emit) {
  // An error from an earlier attempt stays visible while the check runs; the result of the check
  // clears or replaces it.
  return transition(cell, emit, [](UpdateStatus& s, bool installing) {
    if (!installing) s.phase = UpdatePhase::kChecking;
  });
}

// During an installation the release and the check time are still updated; only phase and error
// are held back.
UpdateStatus set_update_available(UpdateCell cell, const UpdateEventSink& emit, AvailableUpdate available,
                                  std::int64_t now_ms) {
  return transition(cell, emit, [&](UpdateStatus& s, bool installing) {
    s.available = std::move(available);
    s.checked_at_ms = now_ms;
    if (!installing) {
      s.phase = UpdatePhase::kIdle;
      s.error.reset();
    }
  });
}

UpdateStatus set_update_none(UpdateCell cell, const UpdateEventSink& emit, std::int64_t now_ms) {
  return transition(cell, emit, [&](UpdateStatus& s, bool installing) {
    s.available.reset();
    s.checked_at_ms = now_ms;
    if (!installing) {
      s.phase = UpdatePhase::kIdle;
      s.error.reset();
    }
  });
}

// The release found earlier is kept, since a failed check says nothing about it. During an
// installation the message is dropped and only the check time moves.
UpdateStatus set_update_check_failed(UpdateCell cell, const UpdateEventSink& emit, std::string message,
                                     std::int64_t now_ms) {
  return transition(cell, emit, [&](UpdateStatus& s, bool installing) {
    s.checked_at_ms = now_ms;
    if (!installing) {
      s.error = std::move(message);
      s.phase = UpdatePhase::kIdle;
    }
  });
}

// Starts an attempt with clean counters: DownloadProgress adds to downloaded, so bytes left from
// an earlier attempt would otherwise be counted in.
UpdateStatus set_update_syncing(UpdateCell cell, const UpdateEventSink& emit) {
  return transition(cell, emit, [](UpdateStatus& s, bool) {
    s.phase = UpdatePhase::kSyncing;
    s.error.reset();
    s.downloaded = 0;
    s.total.reset();
  });
}

UpdateStatus set_update_downloading(UpdateCell cell, const UpdateEventSink& emit) {
  return transition(cell, emit, [](UpdateStatus& s, bool) { s.phase = UpdatePhase::kDownloading; });
}

UpdateStatus set_update_installing(UpdateCell cell, const UpdateEventSink& emit) {
  return transition(cell, emit, [](UpdateStatus& s, bool) { s.phase = UpdatePhase::kInstalling; });
}

UpdateStatus set_update_restarting(UpdateCell cell, const UpdateEventSink& emit) {
  return transition(cell, emit, [](UpdateStatus& s, bool) { s.phase = UpdatePhase::kRestarting; });
}

UpdateStatus set_update_failed(UpdateCell cell, const UpdateEventSink& emit, std::string message) {
  return transition(cell, emit, [&](UpdateStatus& s, bool) {
    s.phase = UpdatePhase::kFailed;
    s.error = std::move(message);
  });
}

UpdateStatus publish_update_progress(UpdateCell cell, const UpdateEventSink& emit) {
  // The empty change makes transition() announce the status as it stands.
  return transition(cell, emit, [](UpdateStatus&, bool) {});
}

UpdateStatus set_update_required_by_server(UpdateCell cell, const UpdateEventSink& emit, bool required) {
  return transition(cell, emit, [required](UpdateStatus& s, bool) { s.required_by_server = required; });
}

// Use one object per download, from one thread at a time: mark_ and total_announced_ are not
// guarded by the mutex.
void DownloadProgress::on_chunk(std::size_t length, std::optional<std::uint64_t> total) {
  std::uint64_t downloaded;
  {
    std::lock_guard lock(cell_.mutex);
    cell_.status.downloaded += length;
    cell_.status.total = total;
    downloaded = cell_.status.downloaded;
  }
  // With pieces of 100,000 bytes the first announcement comes at 300,000, which becomes the mark,
  // and the next at 600,000. The subtraction is unsigned, so downloaded must not fall below mark_.
  const bool step = downloaded - mark_ >= kStep;
  const bool complete = total && downloaded >= *total && !total_announced_;
  if (step || complete) {
    if (complete) total_announced_ = true;
    mark_ = downloaded;
    // This locks the mutex again, so it has to stay outside the block above or the thread would
    // deadlock.
    publish_update_progress(cell_, emit_);
  }
}

AvailableUpdate available_from(const FoundUpdate& found) {
  return AvailableUpdate{found.version, found.notes, found.pub_date, extract_download_page(found.manifest)};
}

OfflineError err_no_download_page() { return make_error("no_download_page", "Yuklab olish sahifasi ma'lum emas"); }

Result<void> open_download_page(UpdateCell cell, const std::function<Result<void>(const std::string& url)>& opener) {
  // Working on a snapshot keeps the mutex free while the opener runs. The address passed on lives
  // in this local copy, so it is valid only until the opener returns.
  const auto status = snapshot_update_status(cell);
  if (!status.available || !status.available->download_page) return fail(err_no_download_page());
  return opener(*status.available->download_page);
}

UpdateEventSink update_events_to(std::function<void(std::string_view event, std::string payload_json)> emit) {
  // The status is turned into JSON on the thread that made the transition, after the mutex is
  // released.
  return [emit = std::move(emit)](const UpdateStatus& status) {
    if (emit) emit("desktop://update", json::to_json_text(status));
  };
}

}  // namespace pelvarok
