#include "fiscal/printers.hpp"

#include "fiscal/printer_backend.hpp"

#include <cups/cups.h>
#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <nlohmann/json.hpp>

#include "offline/db.hpp"
#include "text.hpp"

namespace pelvarok {
namespace {

constexpr std::array<std::string_view, 16> kReceiptMarkers = {
    "pos", "receipt", "thermal", "xp-", "xprinter", "tm-",  "rongta", "rp80",
    "rp58", "hprt",   "sunmi",   "80mm", "58mm",    "chek", "чек",    "esc/pos"};

std::string_view trim(std::string_view text) {
  const char* spaces = " \t\n\r\f\v";
  auto first = text.find_first_not_of(spaces);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(spaces);
  return text.substr(first, last - first + 1);
}

// Unicode lower-casing (Cyrillic capitals included) through the C.UTF-8
// locale's tables, which do not depend on the process's own locale.
std::string to_lower_utf8(std::string_view text) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  std::string valid = to_lossy_utf8(text);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size();) {
    auto c = static_cast<unsigned char>(valid[i]);
    std::size_t n = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    char32_t cp = n == 0 ? c : n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k <= n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
    i += n + 1;
    if (cp < 0x80) {
      cp = (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    } else if (utf8 != static_cast<locale_t>(nullptr)) {
      cp = static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), utf8));
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::int64_t wall_clock_ms() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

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

PrinterInfo to_printer_info(const cups_dest_s& dest) {
  auto option = [&](const char* key) {
    return cupsGetOption(key, dest.num_options, dest.options);
  };
  PrinterInfo info;
  info.system_name = dest.name != nullptr ? dest.name : "";
  const char* description = option("printer-info");
  info.name = std::string(trim(description != nullptr ? description : ""));
  const char* driver = option("printer-make-and-model");
  info.driver = driver != nullptr ? driver : "";
  info.is_default = dest.is_default != 0;
  info.state = printer_state_from_options(option("printer-state"), option("printer-state-reasons"));
  info.receipt_like = is_receipt_printer(info.name, info.driver);
  return info;
}

bool is_receipt_printer(std::string_view name, std::string_view driver) {
  std::string joined(name);
  joined.push_back(' ');
  joined.append(driver);
  const std::string lowered = to_lower_utf8(joined);
  return std::any_of(kReceiptMarkers.begin(), kReceiptMarkers.end(),
                     [&](std::string_view marker) { return lowered.find(marker) != std::string::npos; });
}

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
  auto statement = conn.prepare("SELECT value FROM app_cache WHERE key = ?1");
  if (!statement) return fail(map_guard_error(statement.error()));
  if (auto bound = statement->bind(1, kPrinterSettingsKey); !bound) return fail(map_guard_error(bound.error()));
  auto row = statement->step();
  if (!row) return fail(map_guard_error(row.error()));
  if (!*row) return std::optional<PrinterSettings>();
  auto text = statement->get_text(0);
  if (!text) return fail(map_guard_error(text.error()));
  return parse_stored_settings(*text);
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
