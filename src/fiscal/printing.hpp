#pragma once
// The road from a receipt to paper: the settings are loaded (and, the first
// time, guessed) under the store mutex, which is released before anything is
// rendered or sent; the document is rendered for the paper width and goes to
// the chosen queue as one raw CUPS job titled "Pelvarok chek".
//
// The print system is never called with the store mutex held: when settings
// must be guessed, the printers are listed first and the mutex taken after,
// so a slow or hanging print system never holds up a sale.

#include <cstdint>
#include <string_view>

#include "base/result.hpp"
#include "fiscal/receipt_render.hpp"
#include "records/fiscal.hpp"
#include "records/receipt_document.hpp"

namespace pelvarok {

struct AppState;
class PrinterBackend;

inline constexpr std::string_view kPrintJobTitle = "Pelvarok chek";
// Printed as the test receipt's QR code: the service's public home page.
inline constexpr std::string_view kServiceHomePage = "https://pelvarok.uz";

// 32 columns on 58 mm paper, 48 on 80 mm.
[[nodiscard]] unsigned columns_for_width(std::uint8_t width_mm);

// The drawer opens only for a cash sale on a till whose settings allow it.
[[nodiscard]] RenderOptions render_options_for(const PrinterSettings& settings, bool cash_sale);

// The fixed receipt that shows the cashier the paper width, the code page and a QR code.
[[nodiscard]] Document make_test_document(std::uint8_t width_mm);

[[nodiscard]] OfflineError err_no_printer();
// The chosen queue is not among the system's printers (checked before rendering).
[[nodiscard]] OfflineError err_printer_not_connected(std::string_view printer);

// Checks that the chosen queue exists, renders for its paper and submits one raw job.
Result<void> print_document_bytes(PrinterBackend& backend, const PrinterSettings& settings, const Document& document,
                                  bool cash_sale);

// The stored settings, or the guessed defaults (saved when a printer was
// guessed). The printers are listed with the store mutex released; pass a
// list already taken to spare a second listing.
Result<PrinterSettings> load_settings_unlocked(AppState& state, const std::vector<PrinterInfo>* listed = nullptr);

// Command bodies: printers_list, print_document, print_test.
Result<PrintersResult> list_printers(AppState& state);
Result<void> print_receipt(AppState& state, const Document& doc, bool cash_sale);
Result<void> print_test_page(AppState& state);

}  // namespace pelvarok
