#pragma once
// The program's start: the web-view workarounds in the environment, the
// configuration built on its own thread, the window with the command
// dispatcher, and the one-time setup step that prepares the data directory,
// the store and the application state before the page loads.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "offline/sqlite.hpp"

namespace pelvarok {

namespace shell {
class WebviewApp;
}

inline constexpr std::string_view kWebkitDefaultsVar = "PELVAROK_WEBKIT_DEFAULTS";
inline constexpr std::string_view kDmabufVar = "WEBKIT_DISABLE_DMABUF_RENDERER";
inline constexpr std::string_view kStoreFileName = "pelvarok-offline.db";
inline constexpr std::size_t kConfigThreadStack = 8u * 1024u * 1024u;

// What the two environment variables ask for. Only the exact value "1" of
// PELVAROK_WEBKIT_DEFAULTS keeps WebKit's defaults.
struct WebviewWorkarounds {
  bool set_dmabuf_off = false;  // set WEBKIT_DISABLE_DMABUF_RENDERER=1
  bool tweak_cache = false;     // document-viewer cache model, no page cache
};
[[nodiscard]] WebviewWorkarounds decide_webview_workarounds(const char* webkit_defaults, const char* dmabuf);
// Reads and adjusts the process environment; before any window exists.
WebviewWorkarounds apply_webview_workarounds();

// The user's data directory by the XDG rules: XDG_DATA_HOME when set, not
// empty and absolute; else home + "/.local/share" (HOME, else the password
// database); nothing when no home is known.
[[nodiscard]] std::optional<std::string> user_data_dir(const char* xdg_data_home, const char* home,
                                                       const char* passwd_home);
[[nodiscard]] std::optional<std::string> user_data_dir_from_environment();
// The XDG base directories must be absolute; a relative or empty one is
// removed from the environment before GTK and WebKit read it, so that they
// follow the same rule as the data directory (otherwise the web view's data
// would land relative to the working directory).
void sanitize_xdg_environment();

// user data directory + "/uz.pelvarok.zaviv".
[[nodiscard]] std::optional<std::string> app_data_dir();

// Creates dir and its missing parents, each new one 0700 from the start (no
// moment in which the till's data lies open to other users); an existing
// directory is fine. The error text of the system, or nothing.
[[nodiscard]] std::optional<std::string> create_private_dir(const std::string& dir);

// Runs the store's integrity check; its result is only recorded as events.
void run_startup_integrity_check(sqlite::Connection& store, std::int64_t now);

// The setup step; a failure's display text, or nothing.
std::optional<std::string> setup_app(shell::WebviewApp& app);

// What the cashier reads when the setup step failed: the failure's message
// (its code left out) and the data folder, whose files stay as they were.
[[nodiscard]] std::string setup_failure_notice(std::string_view failure, const std::optional<std::string>& data_dir);

// Turns core dumps off for this process and every process it starts (the web
// view's processes inherit the limit): the till's memory holds the cashier's
// password, the device secret and the session token in the clear. Both the
// soft and the hard limit go to 0, so nothing started later can raise them.
// Answers whether the limit was set.
bool disable_core_dumps();

// The program: never returns normally (the process ends with the event
// loop's exit code). args: the command line after the program name.
[[noreturn]] void run_app(int argc, char** argv);

}  // namespace pelvarok
