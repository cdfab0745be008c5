// The one place where every enumeration that crosses a boundary meets its text.

#include "base/error.hpp"
#include "records/command_results.hpp"
#include "records/fiscal.hpp"
#include "records/offline.hpp"
#include "records/update_status.hpp"

namespace pelvarok {

// The switch has no default, so a compiler can warn when an enumerator is added without a text.
// The call after it is reached only by a value that equals none of the listed enumerators.
std::string_view to_text(GrantState state) {
  switch (state) {
    case GrantState::kActive: return "active";
    case GrantState::kExpired: return "expired";
    case GrantState::kClockRollback: return "clock_rollback";
  }
  fatal("GrantState out of range");
}

// Compares against to_text instead of repeating the literals, so both directions share one
// spelling. The list here must still grow with the enumeration: an enumerator left out would be
// written but never read back. The match is exact, so "Active" gives nullopt.
std::optional<GrantState> grant_state_from_text(std::string_view text) {
  for (auto s : {GrantState::kActive, GrantState::kExpired, GrantState::kClockRollback}) {
    if (to_text(s) == text) return s;
  }
  return std::nullopt;
}

std::string_view to_text(SaleStatus status) {
  switch (status) {
    case SaleStatus::kPending: return "pending";
    case SaleStatus::kSending: return "sending";
    case SaleStatus::kSynced: return "synced";
    case SaleStatus::kConflict: return "conflict";
  }
  fatal("SaleStatus out of range");
}

std::optional<SaleStatus> sale_status_from_text(std::string_view text) {
  for (auto s : {SaleStatus::kPending, SaleStatus::kSending, SaleStatus::kSynced, SaleStatus::kConflict}) {
    if (to_text(s) == text) return s;
  }
  return std::nullopt;
}

// Staying in the same state is allowed, so repeating a change does no harm. Otherwise a sale must
// pass through kSending before it can be synced: pending, sending, conflict, synced is a valid
// path, while pending straight to synced is refused.
bool sale_status_change_allowed(SaleStatus from, SaleStatus to) {
  if (from == to) return true;
  switch (from) {
    case SaleStatus::kPending: return to == SaleStatus::kSending;
    // Sending is the one state with several ways out, including back to pending, from where the
    // sale can be sent again.
    case SaleStatus::kSending:
      return to == SaleStatus::kPending || to == SaleStatus::kSynced || to == SaleStatus::kConflict;
    // A conflict can only end as synced; it cannot return to pending or sending.
    case SaleStatus::kConflict: return to == SaleStatus::kSynced;
    case SaleStatus::kSynced: return false;
  }
  fatal("SaleStatus out of range");
}

std::string_view to_text(UpdatePhase phase) {
  switch (phase) {
    case UpdatePhase::kIdle: return "idle";
    case UpdatePhase::kChecking: return "checking";
    case UpdatePhase::kSyncing: return "syncing";
    case UpdatePhase::kDownloading: return "downloading";
    case UpdatePhase::kInstalling: return "installing";
    case UpdatePhase::kRestarting: return "restarting";
    case UpdatePhase::kFailed: return "failed";
  }
  fatal("UpdatePhase out of range");
}

std::optional<UpdatePhase> update_phase_from_text(std::string_view text) {
  for (auto p : {UpdatePhase::kIdle, UpdatePhase::kChecking, UpdatePhase::kSyncing, UpdatePhase::kDownloading,
                 UpdatePhase::kInstalling, UpdatePhase::kRestarting, UpdatePhase::kFailed}) {
    if (to_text(p) == text) return p;
  }
  return std::nullopt;
}

std::string_view to_text(Operation operation) {
  switch (operation) {
    case Operation::kSale: return "sale";
    case Operation::kRefund: return "refund";
  }
  fatal("Operation out of range");
}

// The literals are repeated here, so a changed text must be changed in to_text above as well.
std::optional<Operation> operation_from_text(std::string_view text) {
  if (text == "sale") return Operation::kSale;
  if (text == "refund") return Operation::kRefund;
  return std::nullopt;
}

std::string_view to_text(OfdLevel level) {
  switch (level) {
    case OfdLevel::kNone: return "none";
    case OfdLevel::kWarning: return "warning";
    case OfdLevel::kCritical: return "critical";
  }
  fatal("OfdLevel out of range");
}

std::optional<OfdLevel> ofd_level_from_text(std::string_view text) {
  for (auto l : {OfdLevel::kNone, OfdLevel::kWarning, OfdLevel::kCritical}) {
    if (to_text(l) == text) return l;
  }
  return std::nullopt;
}

std::string_view to_text(PrinterState state) {
  switch (state) {
    case PrinterState::kIdle: return "idle";
    case PrinterState::kPrinting: return "printing";
    case PrinterState::kPaused: return "paused";
    case PrinterState::kUnknown: return "unknown";
  }
  fatal("PrinterState out of range");
}

// The text "unknown" is a real state and gives kUnknown, while a text that matches no state gives
// nullopt; callers can tell the two apart.
std::optional<PrinterState> printer_state_from_text(std::string_view text) {
  for (auto s : {PrinterState::kIdle, PrinterState::kPrinting, PrinterState::kPaused, PrinterState::kUnknown}) {
    if (to_text(s) == text) return s;
  }
  return std::nullopt;
}

}  // namespace pelvarok
