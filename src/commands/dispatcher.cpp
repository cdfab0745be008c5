#include "commands/dispatcher.hpp"

#include <memory>

#include "shell/task_runtime.hpp"

namespace pelvarok::commands {
namespace {

// Runs one handled call to its answer (the same for both modes).
void run_command(const CommandSpec& entry, shell::CommandCall& call, CommandEnv& env) {
  auto state = env.states != nullptr ? env.states->try_get<ManagedState>() : nullptr;
  if (!state) {
    call.responder.reject_text("state not managed for field `state` on command `" + std::string(entry.name) +
                               "`. You must call `.manage()` before using this command");
    return;
  }
  entry.run(entry, *state, call, env);
}

}  // namespace

bool dispatch_command(shell::CommandCall& call, CommandEnv env) {
  const CommandSpec* entry = find_command(call.name);
  if (entry == nullptr) return false;
  if (entry->mode == CommandMode::kSync) {
    run_command(*entry, call, env);
    return true;
  }
  // Only the hand-over happens on the main thread; the task reads the state
  // and the arguments and answers.
  auto moved = std::make_shared<shell::CommandCall>(std::move(call));
  auto task = [entry, moved, env]() mutable { run_command(*entry, *moved, env); };
  if (entry->mode == CommandMode::kAsyncInOrder) {
    shell::TaskRuntime::shared().spawn_in_order(std::move(task));
  } else {
    shell::TaskRuntime::shared().spawn(std::move(task));
  }
  return true;
}

}  // namespace pelvarok::commands
