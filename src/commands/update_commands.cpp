#include "commands/update_commands.hpp"

#include <utility>

#include "commands/body_support.hpp"
#include "commands/command_services.hpp"
#include "json/update_json.hpp"
#include "update/state.hpp"

namespace pelvarok::commands {

Result<std::string> update_status_body(AppState& state, const NoArgs&, CommandEnv&) {
  return json::to_json_text(snapshot_update_status(UpdateCell::of(state)));
}

Result<std::string> update_open_download_page_body(AppState& state, const NoArgs&, CommandEnv& env) {
  return answer_null(open_download_page(UpdateCell::of(state), services_for(env).open_page));
}

Result<std::string> update_check_body(AppState& state, const NoArgs&, CommandEnv& env) {
  const CommandServices services = services_for(env);
  UpdateContext context = services.update_context(state, update_events_to(services.emit));
  return json::to_json_text(check_for_update(context));
}

Result<std::string> update_install_body(AppState& state, const NoArgs&, CommandEnv& env) {
  const CommandServices services = services_for(env);
  UpdateContext context = services.update_context(state, update_events_to(services.emit));
  const SyncDeps deps = sync_deps_for(services);
  InstallHooks hooks = services.install;
  // The waiting sales go to the server first, on this task's own worker
  // (waiting on another pool for the pass would hold this worker idle
  // meanwhile); whatever the pass answers, the installation goes on.
  hooks.run_sync = [&state, &deps] { run_sync_blocking(state, deps); };
  return answer_null(install_update(context, hooks));
}

}  // namespace pelvarok::commands
