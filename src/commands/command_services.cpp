/*
 * Builds the set of outside services a command body works with, preferring a registered set over
 * one made around the window.
 */
#include "commands/command_services.hpp"

#include <memory>
#include <utility>

#include "shell/state_registry.hpp"
#include "shell/webview.hpp"
#include "state/state_access.hpp"

namespace pelvarok::commands {

CommandServices default_services(EventEmitter emit) {
  CommandServices services;
  services.emit = std::move(emit);
  services.browser_login.now_ms = [] { return now_ms(); };
  services.open_page = open_in_browser;
  services.update_context = [](AppState& state, UpdateEventSink sink) {
    return update_context_for(state, std::move(sink));
  };
  return services;
}

// Returns a copy, so changes a body makes to it do not reach the registered set.
CommandServices services_for(const CommandEnv& env) {
  if (env.states != nullptr) {
    if (auto registered = env.states->try_get<CommandServices>()) return *registered;
  }
  shell::WebviewApp* app = env.app;
  EventEmitter emit;
  if (app != nullptr) {
    // Captures the bare pointer: the window object must outlive every copy of this emitter.
    // Without a window, emit stays empty.
    emit = [app](std::string_view event, std::string payload) { app->emit(event, std::move(payload)); };
  }
  CommandServices services = default_services(std::move(emit));
  if (app != nullptr) services.raise_window = [app] { app->present_main_window(); };
  return services;
}

SyncDeps sync_deps_for(const CommandServices& services) {
  return make_sync_deps(services.emit);
}

}  // namespace pelvarok::commands
