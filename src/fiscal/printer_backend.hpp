#pragma once
// System printing through CUPS. The backend keeps no state; every call asks
// CUPS afresh, so it is shared by all threads without a lock.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "records/fiscal.hpp"
#include "state/system_printing.hpp"

namespace pelvarok {

class CupsPrinterBackend final : public PrinterBackend {
 public:
  std::vector<PrinterInfo> list_system_printers() override;
  // The destination is found by its queue name only, never by its
  // description, so a job can never reach a queue that merely describes
  // itself with another queue's name.
  Result<void> submit_print_job(std::string_view printer, std::string_view title,
                                std::span<const std::uint8_t> bytes) override;
};

// The state shown for a queue: "unknown" when printer-state-reasons holds
// "offline-report"; else printer-state 3, 4, 5 as idle, printing, paused.
[[nodiscard]] PrinterState printer_state_from_options(const char* state, const char* reasons);

[[nodiscard]] OfflineError err_printer_missing(std::string_view printer);
[[nodiscard]] OfflineError err_print_failed(std::string_view cups_text);

}  // namespace pelvarok
