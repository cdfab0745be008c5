#include "commands/dispatcher.hpp"

#include <cstdint>
#include <memory>
#include <vector>

#include "commands/command_bodies.hpp"
#include "json/command_args.hpp"
#include "json/results_json.hpp"
#include "shell/task_runtime.hpp"

namespace pelvarok::commands {
namespace {

CommandSpec sync(std::string_view name) { return {name, CommandMode::kSync, command_body(name)}; }
CommandSpec async(std::string_view name) { return {name, CommandMode::kAsync, command_body(name)}; }
CommandSpec async_in_order(std::string_view name) { return {name, CommandMode::kAsyncInOrder, command_body(name)}; }

// The 32 commands with their arguments in reading order.
const std::vector<CommandSpec>& command_table() {
  static const std::vector<CommandSpec> table = {
      sync("desktop_status"),
      sync("journal_counts"),
      sync("journal_list"),
      sync("journal_record_sale"),
      sync("catalog_snapshot_current"),
      sync("catalog_snapshot_replace"),
      sync("offline_catalog"),
      sync("cached_me"),
      sync("device_browser_login_cancel"),
      sync("update_status"),
      sync("update_open_download_page"),
      sync("printer_settings_save"),
      sync("fiscal_settings_get"),
      sync("fiscal_settings_save"),
      sync("fiscal_receipt"),
      sync("fiscal_list"),
      async_in_order("sync_now"),
      async("device_pair"),
      async("device_sign_in"),
      async("device_browser_login"),
      async("device_sign_out"),
      async("device_unpair"),
      async("api_fetch"),
      async("update_check"),
      async("update_install"),
      async("printers_list"),
      async("print_document"),
      async("print_test"),
      async("fiscal_status"),
      async("fiscal_register"),
      async("fiscal_retry"),
      async("fiscal_z"),
  };
  return table;
}

// Names grouped by length, so a lookup is one length test and at most six
// comparisons of that width.
constexpr std::size_t kMinName = 8;
constexpr std::size_t kMaxName = 27;

struct ByLength {
  std::array<std::vector<const CommandSpec*>, kMaxName + 1> slots;
  ByLength() {
    for (const auto& entry : command_table()) slots[entry.name.size()].push_back(&entry);
  }
};

// Runs one handled call to its answer (the same for both modes).
void run_command(const CommandSpec& entry, shell::CommandCall& call, CommandEnv& env) {
  auto state = env.states != nullptr ? env.states->try_get<ManagedState>() : nullptr;
  if (!state) {
    call.responder.reject_text("state not managed for field `state` on command `" + std::string(entry.name) +
                               "`. You must call `.manage()` before using this command");
    return;
  }
  auto args = decode_args(entry.name, call.args);
  if (!args) fatal("dispatcher: a command of the table has no argument reader");
  if (!args->ok()) {
    call.responder.reject_text(args->error().text);
    return;
  }
  if (!entry.body) {
    call.responder.reject(error_to_json_text(err_not_implemented()));
    return;
  }
  auto result = entry.body(*state, args->value(), env);
  if (result) {
    call.responder.resolve(*result);
  } else {
    call.responder.reject(error_to_json_text(result.error()));
  }
}

}  // namespace

OfflineError err_not_implemented() { return make_error("not_implemented", "Bu amal hali qo'shilmagan"); }

const CommandSpec* find_command(std::string_view name) {
  if (name.size() < kMinName || name.size() > kMaxName) return nullptr;
  static const ByLength index;
  for (const CommandSpec* entry : index.slots[name.size()]) {
    if (entry->name == name) return entry;
  }
  return nullptr;
}

std::size_t command_count() { return command_table().size(); }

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
