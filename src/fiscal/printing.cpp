/*
 * Takes a receipt from the stored settings to a print queue. The commands first get their settings
 * from load_settings_unlocked, which takes the store mutex itself, so a caller must not already
 * hold it. Printing then confirms that the chosen queue is listed, renders the document for the
 * paper width and submits the bytes; the first failing step ends the job and its error is
 * returned.
 */
#include "fiscal/printing.hpp"

#include <algorithm>
#include <string>

#include "fiscal/printer_backend.hpp"
#include "fiscal/printers.hpp"
#include "state/app_state.hpp"

namespace pelvarok {

// The limit of 59 puts 58 on the narrow side and 80 on the wide one.
unsigned columns_for_width(std::uint8_t width_mm) { return width_mm < 59 ? 32 : 48; }

RenderOptions render_options_for(const PrinterSettings& settings, bool cash_sale) {
  return RenderOptions{columns_for_width(settings.width_mm), settings.cut, cash_sale && settings.open_drawer};
}

Document make_test_document(std::uint8_t width_mm) {
  Document doc;
  // The sample letters exercise fold_printer_char, and the pair lines show the right margin:
  // "Patir non 2 x 4 000" takes 19 characters and "8 000" takes 5, leaving 8 spaces between them
  // on 32 columns and 24 on 48.
  doc.lines = {
      CenterLine{"Pelvarok Zaviv", true, true},
      CenterLine{"Sinov cheki / Тестовый чек", false, false},
      DividerLine{},
      TextLine{"O\u02BBzbekcha: o\u02BB g\u02BB sh ch \u2014 Ўзбекча: ў қ ғ ҳ", false},
      PairLine{"Patir non 2 x 4 000", "8 000", false},
      PairLine{"Jami", "8 000 so'm", true},
      DividerLine{},
      TextLine{"Qog'oz: " + std::to_string(width_mm) + " mm, versiya 0.2.2", false},
      QrLine{std::string(kServiceHomePage)},
  };
  return doc;
}

OfflineError err_no_printer() {
  return make_error("no_printer", "Chek printeri tanlanmagan. Printer sozlamalarida tanlang");
}

OfflineError err_printer_not_connected(std::string_view printer) {
  return make_error("printer_missing",
                    "\u00AB" + std::string(printer) + "\u00BB printeri topilmadi. Ulanganini tekshiring");
}

Result<void> print_document_bytes(PrinterBackend& backend, const PrinterSettings& settings, const Document& document,
                                  bool cash_sale) {
  if (!settings.printer) return fail(err_no_printer());
  const std::string& printer = *settings.printer;
  // The queues are listed afresh for the job, since a stored name may belong to a printer that has
  // since been removed.
  const auto printers = backend.list_system_printers();
  const bool present = std::any_of(printers.begin(), printers.end(),
                                   [&](const PrinterInfo& info) { return info.system_name == printer; });
  if (!present) return fail(err_printer_not_connected(printer));
  const std::string bytes = render_receipt(document, render_options_for(settings, cash_sale));
  // The span only views bytes, which stays alive until the submit call returns.
  return backend.submit_print_job(
      printer, kPrintJobTitle,
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Result<PrinterSettings> load_settings_unlocked(AppState& state, const std::vector<PrinterInfo>* listed) {
  {
    // The inner block ends the lock's life before the printers are listed; without it the second
    // lock below would be taken while this one is still held.
    auto store = state.store.lock();
    auto stored = read_printer_settings(store.conn());
    if (!stored) return fail(std::move(stored).error());
    if (*stored) return std::move(**stored);
  }
  // Nothing usable is stored: list the printers with the mutex released.
  std::vector<PrinterInfo> printers = listed != nullptr ? *listed : state.printer_backend->list_system_printers();
  auto store = state.store.lock();
  // Reads again: settings saved while the mutex was free win over the guess.
  return load_printer_settings(store.conn(), printers);
}

Result<PrintersResult> list_printers(AppState& state) {
  PrintersResult result;
  result.printers = state.printer_backend->list_system_printers();
  // Hands over the list just taken, so the guess and the result shown to the page rest on the same
  // queues.
  auto settings = load_settings_unlocked(state, &result.printers);
  if (!settings) return fail(std::move(settings).error());
  result.settings = std::move(*settings);
  return result;
}

Result<void> print_receipt(AppState& state, const Document& doc, bool cash_sale) {
  auto settings = load_settings_unlocked(state);
  if (!settings) return fail(std::move(settings).error());
  return print_document_bytes(*state.printer_backend, *settings, doc, cash_sale);
}

Result<void> print_test_page(AppState& state) {
  auto settings = load_settings_unlocked(state);
  if (!settings) return fail(std::move(settings).error());
  // The test receipt is never a cash sale: it never opens the drawer.
  return print_document_bytes(*state.printer_backend, *settings, make_test_document(settings->width_mm), false);
}

}  // namespace pelvarok
