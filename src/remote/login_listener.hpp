#pragma once
// The loopback listener of the browser login: the browser comes back to
// 127.0.0.1 with the one-time code, and is answered a page of its own.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace pelvarok {

inline constexpr std::size_t kMaxLoginCodeBytes = 128;

[[nodiscard]] OfflineError err_login_timeout();
[[nodiscard]] OfflineError err_login_cancelled();
[[nodiscard]] OfflineError err_login_denied();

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

}  // namespace pelvarok
