/*
 * Lists the system's CUPS queues and sends raw bytes to one of them. Listing turns each
 * destination's options into a PrinterInfo, including a guess whether it is a receipt printer.
 * Printing looks the queue up afresh by its system name, then creates a job, starts its one
 * document, writes the bytes and finishes, in that order.
 */
#include "fiscal/printer_backend.hpp"

#include <cups/cups.h>
#include <glib.h>

#include <array>
#include <cstring>

#include "remote/pairing.hpp"

namespace pelvarok {
namespace {

std::string option(const cups_dest_t& dest, const char* name) {
  const char* v = cupsGetOption(name, dest.num_options, dest.options);
  return v ? std::string(v) : std::string();
}

// The receipt-printer guess on a queue's description and make-and-model:
// full Unicode lower-casing, then any of the markers anywhere.
bool looks_like_receipt_printer(const std::string& name, const std::string& driver) {
  // The space keeps a marker from forming across the end of the name and the start of the driver
  // text.
  const std::string joined = name + " " + driver;
  gchar* lower = g_utf8_strdown(joined.c_str(), static_cast<gssize>(joined.size()));
  const std::string text = lower ? lower : joined;
  g_free(lower);
  // The text is already lower-cased, so a marker containing a capital letter would never match.
  static constexpr std::array<const char*, 16> kMarkers = {
      "pos",   "receipt", "thermal", "xp-",   "xprinter", "tm-",  "rongta",         "rp80",
      "rp58",  "hprt",    "sunmi",   "80mm",  "58mm",     "chek", "\xd1\x87\xd0\xb5\xd0\xba", "esc/pos"};
  for (const char* m : kMarkers) {
    if (text.find(m) != std::string::npos) return true;
  }
  return false;
}

PrinterInfo to_info(const cups_dest_t& dest) {
  PrinterInfo info;
  // This is the name that submit_print_job matches against; the display name comes from the
  // queue's description and may differ.
  info.system_name = dest.name ? dest.name : "";
  info.name = std::string(trim_white_space(option(dest, "printer-info")));
  info.driver = option(dest, "printer-make-and-model");
  info.is_default = dest.is_default != 0;
  info.state = printer_state_from_options(cupsGetOption("printer-state", dest.num_options, dest.options),
                                          cupsGetOption("printer-state-reasons", dest.num_options, dest.options));
  info.receipt_like = looks_like_receipt_printer(info.name, info.driver);
  return info;
}

// Ties the list from CUPS to a scope, so each exit path frees it with the count it came with.
// Copying is disabled because two owners would free the same list twice.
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
  // Checked before the state number, so a queue that says 3 while its printer is reported offline
  // gives unknown, not idle.
  if (reasons && std::strstr(reasons, "offline-report")) return PrinterState::kUnknown;
  if (!state || !*state) return PrinterState::kUnknown;
  unsigned long long n = 0;
  for (const char* p = state; *p; ++p) {
    // The bound is tested before each multiplication, so a long run of digits ends as unknown
    // instead of overflowing n.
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
  for (int i = 0; i < list.count; ++i) out.push_back(to_info(list.dests[i]));
  return out;
}

Result<void> CupsPrinterBackend::submit_print_job(std::string_view printer, std::string_view title,
                                                  std::span<const std::uint8_t> bytes) {
  std::string queue;
  {
    // The queue name is copied out because the list, and the names in it, are freed at the end of
    // this block.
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
  // The final 1 marks this as the job's last document. If the start is refused, the job already
  // exists and is cancelled so that it does not linger in the queue.
  if (cupsStartDocument(CUPS_HTTP_DEFAULT, queue.c_str(), job, job_title.c_str(), CUPS_FORMAT_RAW, 1) !=
      HTTP_STATUS_CONTINUE) {
    cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.c_str(), job, 0);
    return print_failed_now();
  }
  if (!bytes.empty() &&
      cupsWriteRequestData(CUPS_HTTP_DEFAULT, reinterpret_cast<const char*>(bytes.data()), bytes.size()) !=
          HTTP_STATUS_CONTINUE) {
    // The open document request is ended before the cancel goes out, since both use the same
    // default connection.
    cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.c_str());
    cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.c_str(), job, 0);
    return print_failed_now();
  }
  if (cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.c_str()) != IPP_STATUS_OK) return print_failed_now();
  // Success means that CUPS took the whole document, not that paper has come out.
  return {};
}

}  // namespace pelvarok
