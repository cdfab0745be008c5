#include "fiscal/printers.hpp"

#include <nlohmann/json.hpp>

#include "offline/db.hpp"
#include "offline/grant_clock.hpp"
#include "remote/pairing.hpp"

namespace pelvarok {
namespace {

// Reads the stored text; none when it is not a settings object. The stored
// form is ours, so any other shape means it was damaged and is guessed anew.
std::optional<PrinterSettings> parse_stored_settings(std::string_view text) {
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  PrinterSettings settings;
  if (auto it = json.find("printer"); it != json.end() && !it->is_null()) {
    if (!it->is_string()) return std::nullopt;
    settings.printer = it->get<std::string>();
  }
  auto width = json.find("width_mm");
  if (width == json.end() || !width->is_number_unsigned() || width->get<std::uint64_t>() > 255) {
    return std::nullopt;
  }
  settings.width_mm = static_cast<std::uint8_t>(width->get<std::uint64_t>());
  for (auto [key, field] : {std::pair{"cut", &settings.cut}, std::pair{"open_drawer", &settings.open_drawer},
                            std::pair{"auto_print", &settings.auto_print}}) {
    auto it = json.find(key);
    if (it == json.end() || !it->is_boolean()) return std::nullopt;
    *field = it->get<bool>();
  }
  return settings;
}

}  // namespace

std::optional<std::string> guess_receipt_printer(const std::vector<PrinterInfo>& printers) {
  const PrinterInfo* first = nullptr;
  for (const auto& printer : printers) {
    if (!printer.receipt_like) continue;
    if (printer.is_default) return printer.system_name;
    if (first == nullptr) first = &printer;
  }
  if (first == nullptr) return std::nullopt;
  return first->system_name;
}

PrinterSettings default_printer_settings(const std::optional<std::string>& guessed) {
  PrinterSettings settings;
  settings.printer = guessed;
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
  return parse_stored_settings(**text);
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

Result<std::string> encode_printer_settings(const PrinterSettings& settings) {
  nlohmann::ordered_json json;
  json["printer"] = settings.printer ? nlohmann::ordered_json(*settings.printer) : nlohmann::ordered_json(nullptr);
  json["width_mm"] = settings.width_mm;
  json["cut"] = settings.cut;
  json["open_drawer"] = settings.open_drawer;
  json["auto_print"] = settings.auto_print;
  try {
    return json.dump();
  } catch (const nlohmann::json::exception& e) {
    return fail(make_error("storage_error", e.what()));
  }
}

Result<void> save_printer_settings(sqlite::Connection& conn, const PrinterSettings& settings) {
  if (settings.width_mm != 58 && settings.width_mm != 80) {
    return fail(make_error("invalid_printer_settings", "Qog'oz kengligi 58 yoki 80 mm bo'lishi kerak"));
  }
  auto text = encode_printer_settings(settings);
  if (!text) return fail(std::move(text).error());
  auto written = sqlite::execute_params(
      conn,
      "INSERT INTO app_cache (key, value, updated_at_ms) VALUES (?1, ?2, ?3)\n"
      "         ON CONFLICT (key) DO UPDATE SET value = excluded.value, updated_at_ms = excluded.updated_at_ms",
      {std::string(kPrinterSettingsKey), std::move(*text), wall_clock_ms()});
  if (!written) return fail(map_guard_error(written.error()));
  return {};
}

}  // namespace pelvarok
