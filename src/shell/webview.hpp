#pragma once
// Our web-view platform layer: one window with one web view showing the
// compiled-in page under its own origin, the command channel, events to the
// page and a queue to the main thread. The GTK/WebKit backend lives in
// webview_gtk.cpp; nothing else includes those headers.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app_config.hpp"
#include "shell/channel.hpp"
#include "shell/state_registry.hpp"

namespace pelvarok::shell {

class WebviewApp;

// Runs once on the main thread after the window exists and before the page
// loads; a failure text ends the start (written to standard error, shown in
// a dialog when a notice is given, then abort).
using SetupStep = std::function<std::optional<std::string>(WebviewApp& app)>;
// The dialog's text for a failed setup, made from the failure text.
using SetupFailureNotice = std::function<std::string(const std::string& failure)>;

struct WebviewOptions {
  AppContext context;
  Channel::Handler handler;   // every command of the page
  SetupStep setup;            // may be empty
  SetupFailureNotice setup_failure_notice;  // empty: no dialog
  // The private folder where the web view keeps its data (webview_data.hpp);
  // empty: WebKit's default, for harnesses.
  std::string data_dir;
  bool automation = false;    // allow WebKitWebDriver to drive the window
  bool show_window = true;
};

class WebviewApp {
 public:
  explicit WebviewApp(WebviewOptions options);
  ~WebviewApp();
  WebviewApp(const WebviewApp&) = delete;
  WebviewApp& operator=(const WebviewApp&) = delete;

  // Creates the window, runs the setup step, loads the page and runs the event
  // loop on the calling thread (the main thread) until the window closes.
  // Returns the loop's exit code.
  int run();
  // The same without the loop: window, setup, page load. For harnesses that
  // drive the loop themselves with pump_until.
  void start();
  // Main thread: runs the event loop until done() holds or the time is up;
  // true when done() held.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

  // Any thread. Work handed to the main thread runs in the order posted; the
  // answers of commands travel the same queue, so an event a command emits
  // before answering reaches the page first.
  void post(std::function<void()> work);
  // Any thread. The payload is JSON text; it reaches the page's listeners as
  // data (a function argument), never as script text.
  void emit(std::string_view event, std::string payload_json);
  // Main thread. Runs body as the body of an async function in the page and
  // hands over its result as JSON text, or the exception's text.
  void evaluate(std::string body, std::function<void(bool ok, std::string result)> done);
  // Main thread: the web view's cache model to document viewer, page cache off.
  void tweak_webview_cache();
  // Any thread: brings the window back from the minimised state and gives it
  // the input focus (on the main thread); nothing when there is no window.
  void present_main_window();
  // Any thread: ends the event loop with this exit code.
  void quit(int exit_code = 0);

  [[nodiscard]] StateRegistry& states() { return states_; }
  [[nodiscard]] const AppContext& context() const;
  [[nodiscard]] std::string current_uri() const;  // main thread

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  StateRegistry states_;
};

// Opens an http(s) address in the desktop's default browser, and a tel:,
// mailto: or geo: link in the desktop's handler for it (xdg-open with an
// argument vector, no shell). Other schemes are refused (false).
bool open_in_system_browser(std::string_view url);

}  // namespace pelvarok::shell
