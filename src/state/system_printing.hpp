#pragma once
// System printing as AppState holds it: the print queues of the system and
// one raw job at a time. A backend keeps no state, so it is shared by all
// threads without a lock. The printing side gives the real one (CUPS).

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "records/fiscal.hpp"

namespace pelvarok {

class PrinterBackend {
 public:
  virtual ~PrinterBackend() = default;
  // Every destination in the order the system reports it; empty when it answers nothing.
  virtual std::vector<PrinterInfo> list_system_printers() = 0;
  // One job of exactly these bytes, passed to the printer unfiltered.
  virtual Result<void> submit_print_job(std::string_view printer, std::string_view title,
                                        std::span<const std::uint8_t> bytes) = 0;
};

}  // namespace pelvarok
