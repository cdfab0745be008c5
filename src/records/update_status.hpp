#pragma once
// The update state shown to the page (types only; the transitions live with
// the updater).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelvarok {

enum class UpdatePhase { kIdle, kChecking, kSyncing, kDownloading, kInstalling, kRestarting, kFailed };
[[nodiscard]] std::string_view to_text(UpdatePhase phase);
[[nodiscard]] std::optional<UpdatePhase> update_phase_from_text(std::string_view text);

// The newer release found by the last successful check.
struct AvailableUpdate {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<std::string> download_page;
  bool operator==(const AvailableUpdate&) const = default;
};

struct UpdateStatus {
  bool enabled = false;
  std::string current_version;
  std::optional<AvailableUpdate> available;
  bool required_by_server = false;
  std::optional<std::int64_t> checked_at_ms;
  UpdatePhase phase = UpdatePhase::kIdle;
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;
  std::optional<std::string> error;
  bool operator==(const UpdateStatus&) const = default;
};

}  // namespace pelvarok
