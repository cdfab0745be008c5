#pragma once
// The update commands: the state as it stands, the check, the installation
// (with a sync run first so waiting sales reach the server) and the found
// release's download page.

#include <string>

#include "commands/dispatcher.hpp"

namespace pelvarok::commands {

Result<std::string> update_status_body(AppState& state, const NoArgs& args, CommandEnv& env);
Result<std::string> update_open_download_page_body(AppState& state, const NoArgs& args, CommandEnv& env);
Result<std::string> update_check_body(AppState& state, const NoArgs& args, CommandEnv& env);
Result<std::string> update_install_body(AppState& state, const NoArgs& args, CommandEnv& env);

}  // namespace pelvarok::commands
