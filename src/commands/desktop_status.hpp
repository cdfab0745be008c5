#pragma once
// desktop_status: everything the page shows about this computer in one
// answer, after the sign-out of a cashier whose offline grant has lapsed.

#include <cstdint>
#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "records/command_results.hpp"

namespace pelvarok::commands {

inline constexpr std::string_view kDesktopAppVersion = "0.2.2";

// The status as one consistent reading under the store lock; every store,
// pairing, cache or secret-store failure fails the whole reading, while a
// grant that cannot be loaded only fills grant_error.
Result<DesktopStatus> read_desktop_status(AppState& state);

Result<std::string> desktop_status_body(AppState& state, const NoArgs& args, CommandEnv& env);

}  // namespace pelvarok::commands
