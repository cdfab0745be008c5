#pragma once
// The application configuration compiled into the program: identity, the one
// window, the page's content security policy, the built-in functions the page
// may call, the updater's settings, the icon and the web files. Built once at
// start-up and only read afterwards.

#include <array>
#include <string>
#include <string_view>

#include "shell/web_assets.hpp"

namespace pelvarok::shell {

inline constexpr std::string_view kProductName = "Pelvarok Zaviv";
inline constexpr std::string_view kAppIdentifier = "uz.pelvarok.zaviv";
inline constexpr std::string_view kAppVersion = PELVAROK_VERSION;
inline constexpr std::string_view kPackageName = "pelvarok-desktop";
inline constexpr std::string_view kPackageDescription = "Pelvarok kompyuter kassasi (offline-capable POS shell)";

// The page's own origin; the custom URI scheme answers it from the file table.
inline constexpr std::string_view kScheme = "zaviv";
inline constexpr std::string_view kOrigin = "zaviv://localhost";

// No script-src of its own: the file server adds one with 'self' and the
// hashes of the script files. connect-src is 'self' only: our command channel
// is a script message handler, not a URL, so the page can reach the network
// only through the core's api_fetch.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; connect-src 'self'; img-src 'self' data: blob:; "
    "style-src 'self' 'unsafe-inline'; font-src 'self' data:";

// The built-in functions of our framework that the page may call. The page
// only listens to events and stops listening; everything else is refused.
inline constexpr std::array<std::string_view, 2> kGrantedBuiltins = {"plugin:event|listen",
                                                                     "plugin:event|unlisten"};

struct WindowConfig {
  std::string label = "main";
  std::string title{kProductName};
  std::string url = std::string(kOrigin) + "/";  // the compiled-in index.html
  int width = 1280;
  int height = 800;
  int min_width = 1024;
  int min_height = 640;
  bool resizable = true;
};

// The window's size at creation and the least size it may be made.
struct WindowSize {
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

// The configured sizes, each cut to the screen's work area (area_width by
// area_height, the screen less its panels) where larger: a window larger than
// the screen hides the cart and its pay button where no window manager fits it
// to the screen. A work area that is not known (0 or less) cuts nothing.
WindowSize fit_to_work_area(const WindowConfig& config, int area_width, int area_height);

struct UpdaterSettings {
  std::string public_key;          // the compiled-in update public key (base64 text)
  bool allow_plain_http = true;    // endpoints over http are not refused
  std::string windows_install_mode = "passive";
};

struct AppContext {
  std::string product_name{kProductName};
  std::string identifier{kAppIdentifier};
  std::string version{kAppVersion};
  WindowConfig window;
  std::string content_security_policy{kContentSecurityPolicy};
  UpdaterSettings updater;
  const WindowIcon* icon = nullptr;
  const AssetTable* assets = nullptr;
};

// The update packages' signature public key. Empty until the vendor's key is
// compiled in; with an empty key the program runs without an updater.
extern const std::string_view kUpdatePublicKey;
// The compiled-in update public key (base64 of a minisign public key file);
// empty when the build was made without one.
std::string_view update_public_key();

// Reads only compiled-in values and cannot fail.
AppContext build_app_context();

}  // namespace pelvarok::shell
