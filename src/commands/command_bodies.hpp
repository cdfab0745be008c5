#pragma once
// The body of each of the 32 commands, by name.

#include <string_view>

#include "commands/dispatcher.hpp"

namespace pelvarok::commands {

// The body of the named command; empty for a name that is no command.
[[nodiscard]] CommandBody command_body(std::string_view name);

}  // namespace pelvarok::commands
