#pragma once
// The one door through which every call of the page reaches the core: the
// table of the 32 commands, the exact name matching, the state lookup, the
// argument reading and the hand-over of asynchronous commands to the task
// runtime. Every call that is handled is answered exactly once, here or by
// its task.

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app_state.hpp"
#include "records/command_args.hpp"
#include "result.hpp"
#include "shell/responder.hpp"
#include "shell/state_registry.hpp"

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

// A body returns the result as JSON text, or the error for the page.
using CommandBody = std::function<Result<std::string>(AppState& state, const CommandArgs& args, CommandEnv& env)>;

struct CommandSpec {
  std::string_view name;
  CommandMode mode;
  CommandBody body;             // empty: not built yet, answers not_implemented
};

// The command with exactly this name (case-sensitive, no trimming), or null.
[[nodiscard]] const CommandSpec* find_command(std::string_view name);
[[nodiscard]] std::size_t command_count();

// Handles one call: false when the name is no command (the channel then
// answers "Command {name} not found"), true when it was answered here or
// moved into a task that answers it.
bool dispatch_command(shell::CommandCall& call, CommandEnv env);

// The rejection of a command whose body does not exist yet.
[[nodiscard]] OfflineError err_not_implemented();

}  // namespace pelvarok::commands
