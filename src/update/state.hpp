#pragma once
// The update state shared by the page, the update check, the installation
// and the sync thread, and its transitions. Every transition changes the
// status under its mutex, takes a copy, releases the mutex and only then
// hands the copy to the page ("desktop://update"), so no lock is held while
// the page is told.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "records/update_release.hpp"
#include "records/update_status.hpp"
#include "state/app_state.hpp"

namespace pelvarok {

// AppState's `update` field with its mutex.
struct UpdateCell {
  std::mutex& mutex;  // guards status
  UpdateStatus& status;
  static UpdateCell of(AppState& state) { return UpdateCell{state.update_mutex, state.update}; }
};

// AppState's `pending_update` field: the release found by the last check,
// waiting for installation. Never locked while UpdateCell's mutex is held.
struct PendingUpdateSlot {
  std::mutex& mutex;  // guards update
  std::optional<FoundUpdate>& update;
  static PendingUpdateSlot of(AppState& state) {
    return PendingUpdateSlot{state.pending_update_mutex, state.pending_update};
  }
};

// An installation owns the phase from "syncing" until "installing" ends; a
// check that runs meanwhile leaves the phase (and the slot) alone.
[[nodiscard]] bool installation_under_way(UpdatePhase phase);

// Hands a copy of the status to the page as "desktop://update". A failure to
// deliver is the sink's own business; transitions never wait for the page.
using UpdateEventSink = std::function<void(const UpdateStatus&)>;

UpdateStatus clone_update_status(const UpdateStatus& status);
UpdateStatus snapshot_update_status(UpdateCell cell);

UpdateStatus set_update_checking(UpdateCell cell, const UpdateEventSink& emit);
UpdateStatus set_update_available(UpdateCell cell, const UpdateEventSink& emit, AvailableUpdate available,
                                  std::int64_t now_ms);
UpdateStatus set_update_none(UpdateCell cell, const UpdateEventSink& emit, std::int64_t now_ms);
UpdateStatus set_update_check_failed(UpdateCell cell, const UpdateEventSink& emit, std::string message,
                                     std::int64_t now_ms);
UpdateStatus set_update_syncing(UpdateCell cell, const UpdateEventSink& emit);
UpdateStatus set_update_downloading(UpdateCell cell, const UpdateEventSink& emit);
UpdateStatus set_update_installing(UpdateCell cell, const UpdateEventSink& emit);
UpdateStatus set_update_restarting(UpdateCell cell, const UpdateEventSink& emit);
UpdateStatus set_update_failed(UpdateCell cell, const UpdateEventSink& emit, std::string message);
UpdateStatus publish_update_progress(UpdateCell cell, const UpdateEventSink& emit);

// Sets required_by_server after a sync pass that renewed the grant or heard
// the server demand an update, and announces the state.
UpdateStatus set_update_required_by_server(UpdateCell cell, const UpdateEventSink& emit, bool required);

// Counts the received pieces of a package and announces progress every
// 262,144 bytes and once when a known total is reached.
class DownloadProgress {
 public:
  static constexpr std::uint64_t kStep = 262'144;
  DownloadProgress(UpdateCell cell, const UpdateEventSink& emit) : cell_(cell), emit_(emit) {}
  void on_chunk(std::size_t length, std::optional<std::uint64_t> total);

 private:
  UpdateCell cell_;
  const UpdateEventSink& emit_;
  std::uint64_t mark_ = 0;
  bool total_announced_ = false;
};

// The found release as the page is shown it.
AvailableUpdate available_from(const FoundUpdate& found);

[[nodiscard]] OfflineError err_no_download_page();

// The body of `update_open_download_page`: opens the found release's download
// page with the opener (the desktop's browser); no_download_page without one.
// The opener's own failure (browser_open) is passed on.
Result<void> open_download_page(UpdateCell cell, const std::function<Result<void>(const std::string& url)>& opener);

// An event sink that writes the status as JSON and hands it to the shell's
// emit function under the name "desktop://update".
UpdateEventSink update_events_to(std::function<void(std::string_view event, std::string payload_json)> emit);

}  // namespace pelvarok
