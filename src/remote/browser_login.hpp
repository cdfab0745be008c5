#pragma once
// Login through the desktop's browser: the shop's page "/desktop/connect" is
// opened with a one-time state and a PKCE challenge (S256); the browser comes
// back to a loopback listener on 127.0.0.1 with a one-time code, which is
// exchanged with the verifier for a session token, the profile and, on a
// first connection, the cash register's identity and device secret.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "records/wire.hpp"
#include "state/app_state.hpp"

namespace pelvarok {

inline constexpr std::chrono::seconds kBrowserLoginLimit{300};
inline constexpr std::string_view kDefaultDeviceName = "Zaviv kompyuteri";
inline constexpr std::size_t kMaxLoginCodeBytes = 128;

[[nodiscard]] OfflineError err_login_no_base_url();
[[nodiscard]] OfflineError err_login_not_paired();
[[nodiscard]] OfflineError err_random(std::string_view source_text);
[[nodiscard]] OfflineError err_browser_open(std::string_view opener_text);
[[nodiscard]] OfflineError err_login_timeout();
[[nodiscard]] OfflineError err_login_cancelled();
[[nodiscard]] OfflineError err_login_denied();
[[nodiscard]] OfflineError err_device_mismatch();
[[nodiscard]] OfflineError err_login_busy();

// --- the loopback listener ---------------------------------------------------

// The answer to one request of the browser.
struct LoginResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Status 200, text/html with a content security policy that allows nothing
// but inline styles, and the page (no script, no outside resource).
LoginResponse render_login_page(std::string_view title, std::string_view text);

struct ListenerRequest {
  int connection = -1;
  std::string target;  // path and query as sent
};

// A minimal HTTP/1.1 server on 127.0.0.1 with a port the system chose. It is
// driven by the waiting thread: next_request polls the listening socket and
// the open connections, so nothing runs between waits and a cancel is seen
// at the next poll. Every request taken is answered once and its connection
// closed. Closed when it goes out of scope.
class LoginListener {
 public:
  static Result<LoginListener> open();
  LoginListener(LoginListener&& other) noexcept;
  LoginListener& operator=(LoginListener&&) = delete;
  LoginListener(const LoginListener&) = delete;
  ~LoginListener();

  [[nodiscard]] std::uint16_t port() const { return port_; }
  // One complete request head, waiting at most `wait`; none when nothing came.
  std::optional<ListenerRequest> next_request(std::chrono::milliseconds wait);
  // Sends the response (a failure to send is ignored) and closes the connection.
  void answer(const ListenerRequest& request, const LoginResponse& response);

 private:
  struct Connection {
    int fd;
    std::string buffer;
    std::chrono::steady_clock::time_point opened;
  };
  LoginListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  void close_connection(std::size_t index);

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::vector<Connection> connections_;
};

// Waits for the browser's callback with the right state: the code, or
// login_timeout / login_cancelled / login_denied. Other requests are answered
// 404 and the wait goes on. Cancel and time limit are looked at every 250 ms.
Result<std::string> await_browser_callback(LoginListener& listener, std::string_view expected_state,
                                           const std::atomic<bool>& cancel, std::chrono::milliseconds limit);

// --- values and texts ----------------------------------------------------------

// n bytes of the system's secure random source as unpadded base64url.
Result<std::string> random_login_state(std::size_t byte_count);
// Unpadded base64url of SHA-256 over the verifier's text.
std::string pkce_challenge(std::string_view verifier);
std::string base64url_unpadded(std::string_view bytes);

std::map<std::string, std::string> parse_query_pairs(std::string_view query);
std::optional<std::string> find_code_param(const std::map<std::string, std::string>& pairs);
std::string decode_query_component(std::string_view bytes);
std::string encode_query_value(std::string_view text);

// COMPUTERNAME, else HOSTNAME, else /etc/hostname; trimmed, at most 60
// characters; "Zaviv kompyuteri" when that leaves nothing.
std::string read_device_name();
std::string device_name_from(const char* computer_name, const char* host_name,
                             const std::optional<std::string>& hostname_file);

// --- the opener and the login ------------------------------------------------

// Opens a web address in the desktop's browser.
using BrowserOpener = std::function<Result<void>(const std::string& url)>;
// Hands the URL to xdg-open as one argument (no shell ever sees it).
Result<void> open_in_browser(const std::string& url);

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
