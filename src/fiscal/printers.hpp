#pragma once
// The receipt printer chosen among the print queues: the first-time guess
// and the printer settings kept in the offline store under the app_cache key
// "printer.settings". (The queues themselves, with their state and whether
// they look like receipt printers, come from the PrinterBackend.)
//
// Every function that takes the connection expects the caller to hold the
// store mutex. None of them calls the print system: a list of printers that
// the guess needs is taken by the caller before the mutex, so a slow print
// system never holds up a sale.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "offline/sqlite.hpp"
#include "records/fiscal.hpp"

namespace pelvarok {

inline constexpr std::string_view kPrinterSettingsKey = "printer.settings";

// The receipt-like printer to preselect, the default printer first; none when no printer is receipt-like.
[[nodiscard]] std::optional<std::string> guess_receipt_printer(const std::vector<PrinterInfo>& printers);

// The settings used while nothing usable is stored, built around the guess.
[[nodiscard]] PrinterSettings default_printer_settings(const std::optional<std::string>& guessed);

// The stored settings; none when no row exists or the stored text does not read as settings.
Result<std::optional<PrinterSettings>> read_printer_settings(sqlite::Connection& conn);

// The stored settings exactly as stored; otherwise the defaults around the
// guess from printers, which are saved only when a printer was guessed, so
// that the guess runs again at the next load.
Result<PrinterSettings> load_printer_settings(sqlite::Connection& conn, const std::vector<PrinterInfo>& printers);

// Validates (width 58 or 80) and stores the settings; the printer is not
// compared with the system's queues.
Result<void> save_printer_settings(sqlite::Connection& conn, const PrinterSettings& settings);

// The compact stored form: {"printer":...,"width_mm":...,"cut":...,"open_drawer":...,"auto_print":...}.
[[nodiscard]] std::string encode_printer_settings(const PrinterSettings& settings);

}  // namespace pelvarok
