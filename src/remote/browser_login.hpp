#pragma once
// Login through the desktop's browser: the shop's page "/desktop/connect" is
// opened with a one-time state and a PKCE challenge (S256); the browser comes
// back to a loopback listener on 127.0.0.1 with a one-time code, which is
// exchanged with the verifier for a session token, the profile and, on a
// first connection, the cash register's identity and device secret. Here the
// connect flow; the listener is in login_listener.hpp, the state, PKCE and
// query texts in login_values.hpp, the browser's launch in browser_launch.hpp.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "records/wire.hpp"
#include "remote/browser_launch.hpp"
#include "state/app_state.hpp"

namespace pelvarok {

inline constexpr std::chrono::seconds kBrowserLoginLimit{300};
inline constexpr std::string_view kDefaultDeviceName = "Zaviv kompyuteri";

[[nodiscard]] OfflineError err_login_no_base_url();
[[nodiscard]] OfflineError err_login_not_paired();
[[nodiscard]] OfflineError err_device_mismatch();
[[nodiscard]] OfflineError err_login_busy();

// COMPUTERNAME, else HOSTNAME, else /etc/hostname; trimmed, at most 60
// characters; "Zaviv kompyuteri" when that leaves nothing.
std::string read_device_name();
std::string device_name_from(const char* computer_name, const char* host_name,
                             const std::optional<std::string>& hostname_file);

// POSTs the exchange body to "/api/v1/device/connect/token" under base_url
// and reads the ConnectResult.
using ConnectExchange = std::function<Result<ConnectResult>(std::string_view base_url, const std::string& body)>;
Result<ConnectResult> exchange_connect_code(std::string_view base_url, const std::string& body);

Result<void> store_last_base_url(sqlite::Connection& conn, std::string_view url, std::int64_t now_ms);

// The connect URL of the shop's page.
std::string build_connect_url(std::string_view base_url, std::uint16_t port, std::string_view state,
                              std::string_view challenge, const std::optional<std::string>& paired_device_id,
                              std::string_view device_name);

struct BrowserLoginDeps {
  BrowserOpener opener = open_in_browser;
  ConnectExchange exchange = exchange_connect_code;
  std::chrono::milliseconds limit = kBrowserLoginLimit;
  std::function<std::int64_t()> now_ms;
};

Result<nlohmann::json> connect_via_browser(StoreLock& store, SecretStore& secrets,
                                           const std::optional<std::string>& base_url, const std::string& device_name,
                                           const std::atomic<bool>& cancel, const BrowserLoginDeps& deps);

// The command's body. Only one login runs at a time: a second one is refused
// with login_busy while the first waits. After a success the window "main" is
// raised (through on_success) and the sync thread woken.
Result<nlohmann::json> run_browser_login(AppState& state, const std::optional<std::string>& base_url,
                                         const BrowserLoginDeps& deps, const std::function<void()>& on_success = {});

}  // namespace pelvarok
