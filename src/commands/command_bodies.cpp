/*
 * Maps a command's name to the function that carries it out, through a constant table built at
 * compile time. The lookup walks the table from the top and hands back the function without
 * calling it, so the caller supplies the state, arguments and environment. No state is kept
 * between calls.
 */
#include "commands/command_bodies.hpp"

#include <array>
#include <utility>

#include "commands/desktop_status.hpp"
#include "commands/device_commands.hpp"
#include "commands/fiscal_commands.hpp"
#include "commands/store_commands.hpp"
#include "commands/update_commands.hpp"

namespace pelvarok::commands {
namespace {

using BodyFn = Result<std::string> (*)(AppState&, const CommandArgs&, CommandEnv&);

// The size is written by hand and must equal the number of rows. Too small does not compile; too
// large leaves trailing pairs with an empty name and a null function, which an empty name would
// then match.
constexpr std::array<std::pair<std::string_view, BodyFn>, 32> kBodies = {{
    {"desktop_status", desktop_status_body},
    {"journal_counts", journal_counts_body},
    {"journal_list", journal_list_body},
    {"journal_record_sale", journal_record_sale_body},
    {"catalog_snapshot_current", catalog_snapshot_current_body},
    {"catalog_snapshot_replace", catalog_snapshot_replace_body},
    {"offline_catalog", offline_catalog_body},
    {"cached_me", cached_me_body},
    {"device_browser_login_cancel", device_browser_login_cancel_body},
    {"update_status", update_status_body},
    {"update_open_download_page", update_open_download_page_body},
    {"printer_settings_save", printer_settings_save_body},
    {"fiscal_settings_get", fiscal_settings_get_body},
    {"fiscal_settings_save", fiscal_settings_save_body},
    {"fiscal_receipt", fiscal_receipt_body},
    {"fiscal_list", fiscal_list_body},
    {"sync_now", sync_now_body},
    {"device_pair", device_pair_body},
    {"device_sign_in", device_sign_in_body},
    {"device_browser_login", device_browser_login_body},
    {"device_sign_out", device_sign_out_body},
    {"device_unpair", device_unpair_body},
    {"api_fetch", api_fetch_body},
    {"update_check", update_check_body},
    {"update_install", update_install_body},
    {"printers_list", printers_list_body},
    {"print_document", print_document_body},
    {"print_test", print_test_body},
    {"fiscal_status", fiscal_status_body},
    {"fiscal_register", fiscal_register_body},
    {"fiscal_retry", fiscal_retry_body},
    {"fiscal_z", fiscal_z_body},
}};

}  // namespace

CommandBody command_body(std::string_view name) {
  // The first match wins, so a repeated name would hide the later row.
  for (const auto& [command, body] : kBodies) {
    if (command == name) return body;
  }
  return {};
}

}  // namespace pelvarok::commands
