#pragma once
// The asynchronous commands that talk to the shop's server for the page:
// sync_now, pairing, the two sign-ins, sign-out, unpairing and the request
// proxy. Each is a short adaptor around its server operation; the sign-ins
// wake the sync thread after a success only.

#include <string>

#include "commands/dispatcher.hpp"

namespace pelvarok::commands {

Result<std::string> sync_now_body(AppState& state, const NoArgs& args, CommandEnv& env);
Result<std::string> device_pair_body(AppState& state, const DevicePairArgs& args, CommandEnv& env);
Result<std::string> device_sign_in_body(AppState& state, const DeviceSignInArgs& args, CommandEnv& env);
Result<std::string> device_browser_login_body(AppState& state, const DeviceBrowserLoginArgs& args, CommandEnv& env);
Result<std::string> device_sign_out_body(AppState& state, const NoArgs& args, CommandEnv& env);
Result<std::string> device_unpair_body(AppState& state, const NoArgs& args, CommandEnv& env);
Result<TailedResult> api_fetch_body(AppState& state, const ApiFetchArgs& args, CommandEnv& env);

}  // namespace pelvarok::commands
