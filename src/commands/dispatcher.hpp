#pragma once
// The one door through which every call of the page reaches the core: the
// table of the 32 commands, the exact name matching, the state lookup, the
// argument reading and the hand-over of asynchronous commands to the task
// runtime. Every call that is handled is answered exactly once, here or by
// its task.

#include <array>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "offline/sqlite.hpp"
#include "result.hpp"
#include "shell/responder.hpp"
#include "shell/state_registry.hpp"

namespace pelvarok::shell {
class WebviewApp;
}

namespace pelvarok::commands {

// SEAM(state): the application state the commands look up. Replaced by
// AppState (src/app_state.hpp) once it is in main; until then setup registers
// this placeholder so the page's calls find a state.
struct PendingAppState {
  std::mutex store_mutex;  // guards store
  sqlite::Connection store;
};
using ManagedState = PendingAppState;

enum class CommandMode { kSync, kAsync };

enum class ArgKind { kText, kOptionalText, kFlag, kOptionalInteger, kHeaderList, kRecord };

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
  std::string_view record = {};  // the record's name, for kRecord
};

// Everything a body may reach besides its arguments.
struct CommandEnv {
  shell::StateRegistry* states = nullptr;
  shell::WebviewApp* app = nullptr;  // null in tests without a window
};

// A body returns the result as JSON text, or the error for the page.
using CommandBody = std::function<Result<std::string>(ManagedState& state, const nlohmann::json& args,
                                                      CommandEnv& env)>;

struct CommandSpec {
  std::string_view name;
  CommandMode mode;
  std::array<ArgSpec, 4> args;  // in reading order; unused slots have an empty key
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

// SEAM(records): the error object of a failed command; replaced by the
// records engineer's error_to_json once it is in main.
[[nodiscard]] std::string error_object_json(const OfflineError& error);

// Reads one argument by its kind; the message of the first failure, or
// nothing. SEAM(records): checks the kinds only; records are read in full by
// the record readers when their bodies land.
[[nodiscard]] std::optional<std::string> check_argument(std::string_view command, const ArgSpec& spec,
                                                        const nlohmann::json& payload);

}  // namespace pelvarok::commands
