#include "fiscal/printer_backend.hpp"

#include <cups/cups.h>

#include <cstring>

#include "fiscal/printers.hpp"

namespace pelvarok {
namespace {

struct DestList {
  cups_dest_t* dests = nullptr;
  int count = 0;
  DestList() { count = cupsGetDests(&dests); }
  ~DestList() { cupsFreeDests(count, dests); }
  DestList(const DestList&) = delete;
  DestList& operator=(const DestList&) = delete;
};

Result<void> print_failed_now() { return fail(err_print_failed(cupsLastErrorString())); }

}  // namespace

PrinterState printer_state_from_options(const char* state, const char* reasons) {
  if (reasons && std::strstr(reasons, "offline-report")) return PrinterState::kUnknown;
  if (!state || !*state) return PrinterState::kUnknown;
  unsigned long long n = 0;
  for (const char* p = state; *p; ++p) {
    if (*p < '0' || *p > '9' || n > 1'000'000) return PrinterState::kUnknown;
    n = n * 10 + static_cast<unsigned>(*p - '0');
  }
  switch (n) {
    case 3: return PrinterState::kIdle;
    case 4: return PrinterState::kPrinting;
    case 5: return PrinterState::kPaused;
    default: return PrinterState::kUnknown;
  }
}

OfflineError err_printer_missing(std::string_view printer) {
  return make_error("printer_missing", "\xc2\xab" + std::string(printer) + "\xc2\xbb printeri topilmadi");
}

OfflineError err_print_failed(std::string_view cups_text) {
  return make_error("print_failed", "Chop etilmadi: " + std::string(cups_text));
}

std::vector<PrinterInfo> CupsPrinterBackend::list_system_printers() {
  DestList list;
  std::vector<PrinterInfo> out;
  out.reserve(static_cast<std::size_t>(list.count > 0 ? list.count : 0));
  for (int i = 0; i < list.count; ++i) out.push_back(to_printer_info(list.dests[i]));
  return out;
}

Result<void> CupsPrinterBackend::submit_print_job(std::string_view printer, std::string_view title,
                                                  std::span<const std::uint8_t> bytes) {
  std::string queue;
  {
    DestList list;
    for (int i = 0; i < list.count; ++i) {
      if (list.dests[i].name && std::string_view(list.dests[i].name) == printer) {
        queue = list.dests[i].name;
        break;
      }
    }
  }
  if (queue.empty()) return fail(err_printer_missing(printer));

  // One option, raw = true: CUPS hands the bytes to the printer unfiltered.
  cups_option_t* options = nullptr;
  int num_options = cupsAddOption("raw", "true", 0, &options);
  const std::string job_title(title);
  const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, queue.c_str(), job_title.c_str(), num_options, options);
  cupsFreeOptions(num_options, options);
  if (job <= 0) return print_failed_now();
  if (cupsStartDocument(CUPS_HTTP_DEFAULT, queue.c_str(), job, job_title.c_str(), CUPS_FORMAT_RAW, 1) !=
      HTTP_STATUS_CONTINUE) {
    cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.c_str(), job, 0);
    return print_failed_now();
  }
  if (!bytes.empty() &&
      cupsWriteRequestData(CUPS_HTTP_DEFAULT, reinterpret_cast<const char*>(bytes.data()), bytes.size()) !=
          HTTP_STATUS_CONTINUE) {
    cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.c_str());
    cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.c_str(), job, 0);
    return print_failed_now();
  }
  if (cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.c_str()) != IPP_STATUS_OK) return print_failed_now();
  return {};
}

}  // namespace pelvarok
