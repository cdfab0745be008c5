#pragma once
// The update commands: the state as it stands, the check, the installation
// (with a sync run first so waiting sales reach the server) and the found
// release's download page.

#include <string>

#include "commands/dispatcher.hpp"
#include "remote/browser_login.hpp"

namespace pelvarok::commands {

// no_download_page "Yuklab olish sahifasi ma'lum emas".
[[nodiscard]] OfflineError err_no_download_page();

// Opens the found release's download page; the update state is not changed.
Result<void> open_download_page(AppState& state, const BrowserOpener& opener);

Result<std::string> update_status_body(AppState& state, const CommandArgs& args, CommandEnv& env);
Result<std::string> update_open_download_page_body(AppState& state, const CommandArgs& args, CommandEnv& env);
Result<std::string> update_check_body(AppState& state, const CommandArgs& args, CommandEnv& env);
Result<std::string> update_install_body(AppState& state, const CommandArgs& args, CommandEnv& env);

}  // namespace pelvarok::commands
