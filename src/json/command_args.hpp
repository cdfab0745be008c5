#pragma once
// Reads the arguments of each of the 32 commands from the page's payload
// before the command's body runs. A failure is a plain text for the page:
// "invalid args `key` for command `name`: message".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/command_args.hpp"
#include "result.hpp"

namespace pelvarok {

struct ArgsRejection {
  std::string text;
  bool operator==(const ArgsRejection&) const = default;
};

using ArgsResult = Expected<CommandArgs, ArgsRejection>;

// The 32 command names in the order of the command table.
[[nodiscard]] const std::vector<std::string_view>& command_names();

// The arguments of `command` read from `payload` in the command's argument
// order, stopping at the first that fails. None when the command is unknown.
[[nodiscard]] std::optional<ArgsResult> decode_args(std::string_view command, const nlohmann::json& payload);

// The rejection of a call that carried raw bytes instead of a JSON payload;
// none for a command that takes no argument (it never looks at its payload).
[[nodiscard]] std::optional<ArgsRejection> bytes_payload_rejection(std::string_view command);

}  // namespace pelvarok
