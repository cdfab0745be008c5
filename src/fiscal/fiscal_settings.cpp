/*
 * Keeps the fiscal module's address on this machine and moves the one settings row between the
 * database and a FiscalSettings value. A save first cleans the address, then checks the cleaned
 * form, writes that same form and finally returns what a fresh load reads back. Nothing is cached
 * here, so the row with id 1 is the only state.
 */
#include "fiscal/fiscal_settings.hpp"

#include "fiscal/fiscal_text.hpp"
#include "offline/db.hpp"

namespace pelvarok {
namespace {

// The five-character cap is tested before the loop, so value never exceeds 99999 and cannot
// overflow. Port 0 is refused by the final range test, while leading zeros pass: "00080" gives 80.
bool is_port(std::string_view text) {
  if (text.empty() || text.size() > 5) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= 65535;
}

}  // namespace

std::string clean_fiscal_address(std::string_view address) {
  std::string_view trimmed = fiscal_text::trim_unicode(address);
  while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  return std::string(trimmed);
}

bool is_local_fiscal_address(std::string_view cleaned) {
  constexpr std::string_view kScheme = "http://";
  if (!cleaned.starts_with(kScheme)) return false;
  std::string_view authority = cleaned.substr(kScheme.size());
  // The whole rest is the authority: any of these would add a user, a path,
  // a query or a fragment that the module's address must not have.
  if (authority.find_first_of("/?#@\\ ") != std::string_view::npos) return false;
  std::string_view host;
  std::string_view port;
  // An IPv6 host holds colons itself, so it is split at the bracket. For "[::1]:3449" the bracket
  // closes at index 4, host is the first 5 characters and port starts at index 6.
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos || close + 1 >= authority.size() || authority[close + 1] != ':') return false;
    host = authority.substr(0, close + 1);
    port = authority.substr(close + 2);
  } else {
    // Splitting at the first colon leaves a second one in port, where is_port refuses it.
    auto colon = authority.find(':');
    if (colon == std::string_view::npos) return false;
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  return (host == "127.0.0.1" || host == "localhost" || host == "[::1]") && is_port(port);
}

Result<FiscalSettings> load_fiscal_settings(sqlite::Connection& conn) {
  auto stmt = conn.prepare("SELECT enabled, base_url, factory_id, terminal_id FROM fiscal_settings WHERE id = 1");
  if (!stmt) return fail(map_guard_error(stmt.error()));
  auto row = stmt->step();
  if (!row) return fail(map_guard_error(row.error()));
  // A missing row is an error rather than a set of defaults, so the row must exist before either
  // function here can succeed.
  if (!*row) return fail(map_guard_error({0, "Query returned no rows"}));
  auto enabled = stmt->get_i64(0);
  auto base_url = stmt->get_text(1);
  auto factory_id = stmt->get_opt_text(2);
  auto terminal_id = stmt->get_opt_text(3);
  if (!enabled) return fail(map_guard_error(enabled.error()));
  if (!base_url) return fail(map_guard_error(base_url.error()));
  if (!factory_id) return fail(map_guard_error(factory_id.error()));
  if (!terminal_id) return fail(map_guard_error(terminal_id.error()));
  return FiscalSettings{*enabled == 1, std::move(base_url).value(), std::move(factory_id).value(),
                        std::move(terminal_id).value()};
}

Result<FiscalSettings> save_fiscal_settings(sqlite::Connection& conn, const FiscalSettings& settings,
                                            std::int64_t now_ms) {
  const std::string address = clean_fiscal_address(settings.base_url);
  if (!is_local_fiscal_address(address)) return fail(make_error("fiscal_invalid", kFiscalAddressNotLocal));
  // A drive is demanded only when registration is switched on; a switched-off till may be saved
  // without one, though its address must still be local.
  if (settings.enabled && (!settings.factory_id || settings.factory_id->empty())) {
    return fail(make_error("fiscal_invalid", kFiscalDriveFirst));
  }
  auto optional_text = [](const std::optional<std::string>& v) -> sqlite::Value {
    if (v) return *v;
    return std::monostate{};
  };
  // This updates and never inserts: with no row to change, the load below is what reports the
  // failure.
  auto changed = sqlite::execute_params(
      conn,
      "UPDATE fiscal_settings SET enabled = ?1, base_url = ?2, factory_id = ?3, terminal_id = ?4, "
      "updated_at_ms = ?5 WHERE id = 1",
      {std::int64_t{settings.enabled ? 1 : 0}, address, optional_text(settings.factory_id),
       optional_text(settings.terminal_id), now_ms});
  if (!changed) return fail(map_guard_error(changed.error()));
  return load_fiscal_settings(conn);
}

}  // namespace pelvarok
