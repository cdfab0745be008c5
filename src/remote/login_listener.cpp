/*
 * Takes a browser login from a freshly bound loopback port to the one-time code. open binds the
 * port, then await_browser_callback alternates next_request and answer on the caller's thread
 * until a matching callback, the time limit or a cancel ends the wait. A descriptor belongs to
 * connections_ until next_request hands it out in a ListenerRequest; from then on answer is what
 * closes it, so a request taken must be answered exactly once. Nothing locks connections_, so a
 * listener is for one thread at a time; just the cancel flag is atomic and may be set from
 * another.
 */
#include "remote/login_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "remote/login_values.hpp"

namespace pelvarok {
namespace {

constexpr std::chrono::milliseconds kPollStep{250};
// Checked after each read is appended, so a buffer can pass this by up to one read of 4096 bytes
// before it is cut off.
constexpr std::size_t kMaxRequestHead = 16 * 1024;
constexpr std::size_t kMaxConnections = 16;
// A connection that has not sent a whole request head by then is dropped, so
// idle connections cannot pile up.
constexpr std::chrono::seconds kConnectionIdleLimit{10};

// The sockets are non-blocking, so a full send buffer shows up as EAGAIN and is waited out with
// poll. The two seconds bound how long a browser that stops reading can hold up the login thread;
// what is left unsent then is dropped.
void send_all(int fd, std::string_view bytes) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!bytes.empty() && std::chrono::steady_clock::now() < give_up) {
    // Without MSG_NOSIGNAL a browser that has already closed its end would raise SIGPIPE, which by
    // default ends the process.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else {
      return;
    }
  }
}

LoginResponse not_found() { return LoginResponse{404, {}, {}}; }

std::string_view status_text(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    default: return "Unknown";
  }
}

}  // namespace

// The five minutes are fixed in this text, while the real limit is the argument of
// await_browser_callback: change the two together.
OfflineError err_login_timeout() {
  return make_error("login_timeout", "Brauzerda kirish 5 daqiqada tugatilmadi. Qaytadan urinib ko'ring");
}
OfflineError err_login_cancelled() { return make_error("login_cancelled", "Kirish bekor qilindi"); }
OfflineError err_login_denied() { return make_error("login_denied", "Brauzerda kirish bekor qilindi"); }

// Title and text go into the markup as they are, with no escaping, so pass HTML-ready text; the
// callers in this file pass literals.
LoginResponse render_login_page(std::string_view title, std::string_view text) {
  std::string body = "<!doctype html><html lang=\"uz\"><head><meta charset=\"utf-8\"><title>";
  body += title;
  body +=
      "</title><meta name=\"viewport\" content=\"width=device-width\"></head>"
      "<body style=\"font-family:system-ui,sans-serif;display:grid;place-items:center;min-height:90vh;margin:0;"
      "background:#f6f7f9\"><main style=\"text-align:center;padding:2rem\"><h1 style=\"font-size:1.4rem\">";
  body += title;
  body += "</h1><p>";
  body += text;
  body += "</p></main></body></html>";
  return LoginResponse{200,
                       {{"Content-Type", "text/html; charset=utf-8"},
                        {"Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'"},
                        {"Cache-Control", "no-store"},
                        {"Referrer-Policy", "no-referrer"}},
                       std::move(body)};
}

Result<LoginListener> LoginListener::open() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(err_login_port_not_opened(system_error_text(errno)));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Port 0 lets the system pick a free one; getsockname below reads back which it was.
  addr.sin_port = 0;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    // Kept before close, which may overwrite errno.
    const int err = errno;
    ::close(fd);
    return fail(err_login_port_not_opened(system_error_text(err)));
  }
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len) != 0 || bound.ss_family != AF_INET) {
    ::close(fd);
    return fail(err_login_port_unknown());
  }
  const auto port = ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  return LoginListener(fd, port);
}

// The source is left with fd_ -1 and no connections, so its destructor closes nothing that the new
// object now owns.
LoginListener::LoginListener(LoginListener&& other) noexcept
    : fd_(other.fd_), port_(other.port_), connections_(std::move(other.connections_)) {
  other.fd_ = -1;
  other.connections_.clear();
}

LoginListener::~LoginListener() {
  for (auto& c : connections_) ::close(c.fd);
  if (fd_ >= 0) ::close(fd_);
}

// Erasing shifts every later index down by one, so loops that call this walk from the back.
void LoginListener::close_connection(std::size_t index) {
  ::close(connections_[index].fd);
  connections_.erase(connections_.begin() + static_cast<long>(index));
}

std::optional<ListenerRequest> LoginListener::next_request(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    // A complete head already buffered is taken first.
    for (std::size_t i = 0; i < connections_.size(); ++i) {
      auto& c = connections_[i];
      const auto end = c.buffer.find("\r\n\r\n");
      // Keep waiting while the head is unfinished and within the limit. Past the limit it falls
      // through with an empty target, so the connection is still handed out and answered.
      if (end == std::string::npos && c.buffer.size() <= kMaxRequestHead) continue;
      const auto line_end = c.buffer.find("\r\n");
      std::string target;
      if (end != std::string::npos) {
        std::string_view line(c.buffer.data(), line_end);
        const auto first = line.find(' ');
        const auto last = line.rfind(' ');
        // The target lies between the first and last space: in "GET /callback?code=a HTTP/1.1"
        // these are at 3 and 20, giving 16 characters from index 4. With a single space both are
        // equal and the target stays empty.
        if (first != std::string_view::npos && last > first) target = std::string(line.substr(first + 1, last - first - 1));
      }
      // Built before the erase, since c refers into connections_. The erase does not close the
      // descriptor: it now belongs to the caller.
      ListenerRequest request{c.fd, std::move(target)};
      connections_.erase(connections_.begin() + static_cast<long>(i));
      return request;  // a head too long or malformed has an empty target: answered 404
    }
    const auto now = std::chrono::steady_clock::now();
    for (std::size_t i = connections_.size(); i-- > 0;) {
      // Age counts from accept, not from the last byte, so a connection that trickles data is
      // dropped too.
      if (now - connections_[i].opened > kConnectionIdleLimit) close_connection(i);
    }
    // Checked after the buffers, so a head that is already complete is returned even when wait is
    // zero.
    if (now >= deadline) return std::nullopt;

    std::vector<pollfd> fds;
    fds.push_back({fd_, POLLIN, 0});
    for (auto& c : connections_) fds.push_back({c.fd, POLLIN, 0});
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    // The cast rounds down, so 0.4 ms left would become 0 and the loop would spin; at least 1 ms
    // is waited.
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long>(left, 1)));
    if (ready <= 0) continue;
    // Read before accepting, so the indices of fds match connections_.
    for (std::size_t i = fds.size() - 1; i >= 1; --i) {
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char buf[4096];
      const ssize_t n = ::recv(connections_[i - 1].fd, buf, sizeof buf, 0);
      if (n > 0) {
        connections_[i - 1].buffer.append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        close_connection(i - 1);
      }
    }
    if (fds[0].revents & POLLIN) {
      // Takes the whole backlog; the listening socket is non-blocking, so accept4 fails instead of
      // waiting once the queue is empty.
      while (true) {
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (c < 0) break;
        // New connections are appended and erasing keeps the order, so index 0 is the oldest: a
        // seventeenth connection pushes it out.
        if (connections_.size() >= kMaxConnections) close_connection(0);
        connections_.push_back({c, {}, std::chrono::steady_clock::now()});
      }
    }
  }
}

void LoginListener::answer(const ListenerRequest& request, const LoginResponse& response) {
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + std::string(status_text(response.status)) +
                     "\r\n";
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  head += "Content-Length: " + std::to_string(response.body.size()) + "\r\nConnection: close\r\n\r\n";
  send_all(request.connection, head + response.body);
  ::shutdown(request.connection, SHUT_WR);
  ::close(request.connection);
}

Result<std::string> await_browser_callback(LoginListener& listener, std::string_view expected_state,
                                           const std::atomic<bool>& cancel, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    const auto now = std::chrono::steady_clock::now();
    // Looked at before cancel, so when both hold the result is login_timeout.
    if (now >= deadline) return fail(err_login_timeout());
    if (cancel.load()) return fail(err_login_cancelled());
    // The extra millisecond makes up for rounding down: 0.4 ms left waits 1 ms, 100 ms waits up to
    // 101, and anything longer than the step waits 250.
    const auto wait = std::min<std::chrono::milliseconds>(
        kPollStep, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) + std::chrono::milliseconds(1));
    auto request = listener.next_request(wait);
    if (!request) continue;
    const auto question = request->target.find('?');
    const std::string_view target = request->target;
    const auto path = target.substr(0, question);
    const auto pairs = parse_query_pairs(question == std::string_view::npos ? std::string_view() : target.substr(question + 1));
    const auto state = pairs.find("state");
    // The state ties the callback to this login. A request with another path or state gets a 404
    // and does not end the wait, so a browser's side requests do no harm.
    if (path == "/callback" && !pairs.empty() && state != pairs.end() && state->second == expected_state) {
      auto code = find_code_param(pairs);
      // A right state with the code missing, empty or over 128 bytes ends the login as denied;
      // there is no second try within this wait.
      if (code && !code->empty() && code->size() <= kMaxLoginCodeBytes) {
        listener.answer(*request, render_login_page("Kirish tasdiqlandi",
                                                    "Pelvarok Zaviv ilovasiga qayting. Bu oynani yopishingiz mumkin."));
        return *code;
      }
      listener.answer(*request,
                      render_login_page("Kirish bekor qilindi", "Zaviv ilovasiga qaytib, qaytadan urinib ko'ring."));
      return fail(err_login_denied());
    }
    listener.answer(*request, not_found());
  }
}

}  // namespace pelvarok
