#pragma once
// What the command bodies reach outside the state: the page's events, the
// sync pass, the browser, the window and the updater. The real program uses
// the defaults built around its window; a harness registers its own
// CommandServices in the state registry to point the bodies at fakes or to
// watch the events.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "remote/browser_login.hpp"
#include "state/app_state.hpp"
#include "sync/sync_thread.hpp"
#include "update/check.hpp"
#include "update/install.hpp"

namespace pelvarok::commands {

using EventEmitter = std::function<void(std::string_view event, std::string payload_json)>;

struct CommandServices {
  // Events to the page; sent before the call's answer.
  EventEmitter emit;
  // Opener, code exchange and time limit of the browser login.
  BrowserLoginDeps browser_login;
  // Brings the window "main" back from the minimised state and focuses it; may be empty.
  std::function<void()> raise_window;
  // Opens a web address in the desktop's browser (the download page).
  BrowserOpener open_page;
  // The update machinery's view of the state, with the event sink given.
  std::function<UpdateContext(AppState& state, UpdateEventSink emit)> update_context;
  // Install and restart of update_install; its sync run is always the commands' own.
  InstallHooks install;
};

// The registered services when a harness put some in the registry, else the
// real program's around env.app (no events without a window).
[[nodiscard]] CommandServices services_for(const CommandEnv& env);

// The defaults, with the given event emitter.
[[nodiscard]] CommandServices default_services(EventEmitter emit);

// The sync deps of a command's pass: the real pass, the services' events.
[[nodiscard]] SyncDeps sync_deps_for(const CommandServices& services);

}  // namespace pelvarok::commands
