/*
 * Picks a receipt printer while nothing usable is stored, and keeps the printer settings as one
 * JSON text in the offline store's cache. Loading tries the stored text first, then builds
 * defaults around a guess; saving checks the paper width, encodes the settings and writes them
 * with the current wall clock time. A failed read of the store is passed on as an error and does
 * not lead to a guess.
 */
#include "fiscal/printers.hpp"

#include "json/fiscal_json.hpp"
#include "json/writer.hpp"
#include "offline/app_cache.hpp"
#include "offline/db.hpp"
#include "offline/grant_clock.hpp"

namespace pelvarok {

std::optional<std::string> guess_receipt_printer(const std::vector<PrinterInfo>& printers) {
  const PrinterInfo* first = nullptr;
  for (const auto& printer : printers) {
    if (!printer.receipt_like) continue;
    // A receipt-like default wins wherever it stands in the list; otherwise the first receipt-like
    // queue in list order is taken.
    if (printer.is_default) return printer.system_name;
    if (first == nullptr) first = &printer;
  }
  if (first == nullptr) return std::nullopt;
  return first->system_name;
}

PrinterSettings default_printer_settings(const std::optional<std::string>& guessed) {
  PrinterSettings settings;
  settings.printer = guessed;
  // A queue named "POS-58" gives 58 and one named "kassa" gives 80, as does having no guess. Both
  // values pass the check in save_printer_settings.
  settings.width_mm = guessed && guessed->find("58") != std::string::npos ? 58 : 80;
  settings.cut = true;
  settings.open_drawer = false;
  settings.auto_print = true;
  return settings;
}

Result<std::optional<PrinterSettings>> read_printer_settings(sqlite::Connection& conn) {
  auto text = read_cache_value(conn, kPrinterSettingsKey);
  if (!text) return fail(std::move(text).error());
  if (!*text) return std::optional<PrinterSettings>();
  // A stored text that does not read as settings counts as none: the guess
  // runs again and replaces it once a receipt printer is found.
  auto parsed = parse_printer_settings(**text);
  if (!parsed) return std::optional<PrinterSettings>();
  return std::optional<PrinterSettings>(std::move(*parsed));
}

Result<PrinterSettings> load_printer_settings(sqlite::Connection& conn, const std::vector<PrinterInfo>& printers) {
  auto stored = read_printer_settings(conn);
  if (!stored) return fail(std::move(stored).error());
  if (*stored) return **stored;
  PrinterSettings settings = default_printer_settings(guess_receipt_printer(printers));
  if (settings.printer) {
    if (auto saved = save_printer_settings(conn, settings); !saved) return fail(std::move(saved).error());
  }
  return settings;
}

std::string encode_printer_settings(const PrinterSettings& settings) {
  std::string out;
  json::JsonWriter writer(out);
  write_value(writer, settings);
  return out;
}

Result<void> save_printer_settings(sqlite::Connection& conn, const PrinterSettings& settings) {
  // Checked before the write, so a refused width leaves the stored row as it was.
  if (settings.width_mm != 58 && settings.width_mm != 80) {
    return fail(make_error("invalid_printer_settings", "Qog'oz kengligi 58 yoki 80 mm bo'lishi kerak"));
  }
  return write_cache_value(conn, kPrinterSettingsKey, encode_printer_settings(settings), wall_clock_ms());
}

}  // namespace pelvarok
