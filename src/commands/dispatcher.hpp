#pragma once
// The one door through which every call of the page reaches the core: the
// table of the 34 commands, the exact name matching, the state lookup, the
// argument reading and the hand-over of asynchronous commands to the task
// runtime. Every call that is handled is answered exactly once, here or by
// its task.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "json/command_args.hpp"
#include "records/command_args.hpp"
#include "shell/responder.hpp"
#include "shell/state_registry.hpp"
#include "state/app_state.hpp"

namespace pelvarok::shell {
class WebviewApp;
}

namespace pelvarok::commands {

using ManagedState = AppState;

// kAsyncInOrder: asynchronous, on the runtime's one lane, so that calls that
// would only wait for one another (sync passes run one at a time) hold no
// worker while they wait and are answered in the order they came.
enum class CommandMode { kSync, kAsync, kAsyncInOrder };

// Everything a body may reach besides its arguments.
struct CommandEnv {
  shell::StateRegistry* states = nullptr;
  shell::WebviewApp* app = nullptr;  // null in tests without a window
};

// A body takes its command's argument record and returns the result as JSON
// text, or the error for the page.
template <class Args>
using CommandBody = Result<std::string> (*)(AppState& state, const Args& args, CommandEnv& env);

// A result with one long text field sent after the envelope instead of inside
// it (shell::resolve_envelope_with_tail): head_json holds the field as "".
struct TailedResult {
  std::string head_json;
  std::string_view field;
  std::string tail;
};
template <class Args>
using TailedCommandBody = Result<TailedResult> (*)(AppState& state, const Args& args, CommandEnv& env);

using ArgsResult = Expected<CommandArgs, ArgsRejection>;

// One row of the command table. The functions are made from the row's
// argument record and body (see command_table.cpp), so a row without a
// reader or with a body of another record does not compile.
struct CommandSpec {
  std::string_view name;
  CommandMode mode;
  // Reads the arguments from the call, runs the body and answers the call.
  void (*run)(const CommandSpec& self, AppState& state, shell::CommandCall& call, CommandEnv& env);
  ArgsResult (*decode)(std::string_view name, const nlohmann::json& payload);
  std::optional<ArgsRejection> (*bytes_rejection)(std::string_view name);
};

// The command with exactly this name (case-sensitive, no trimming), or null.
[[nodiscard]] const CommandSpec* find_command(std::string_view name);
[[nodiscard]] std::size_t command_count();
// The 34 command names in the order of the command table.
[[nodiscard]] const std::vector<std::string_view>& command_names();

// The arguments of `command` read from `payload` in the command's argument
// order, stopping at the first that fails. None when the command is unknown.
[[nodiscard]] std::optional<ArgsResult> decode_args(std::string_view command, const nlohmann::json& payload);

// The rejection of a call that carried raw bytes instead of a JSON payload;
// none for a command that takes no argument or is unknown.
[[nodiscard]] std::optional<ArgsRejection> bytes_payload_rejection(std::string_view command);

// Handles one call: false when the name is no command (the channel then
// answers "Command {name} not found"), true when it was answered here or
// moved into a task that answers it.
bool dispatch_command(shell::CommandCall& call, CommandEnv env);

}  // namespace pelvarok::commands
