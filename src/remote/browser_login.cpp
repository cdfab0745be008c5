#include "remote/browser_login.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/file_mask.hpp"
#include "base/one_at_a_time.hpp"
#include "base/text.hpp"
#include "base/unicode_text.hpp"
#include "keyring/secret_store.hpp"
#include "offline/db.hpp"
#include "remote/failed_secret_write.hpp"
#include "remote/pairing.hpp"
#include "remote/server_request.hpp"
#include "remote/vouched_session.hpp"
#include "state/state_access.hpp"
#include "state/wake.hpp"

extern char** environ;

namespace pelvarok {
namespace {

constexpr std::chrono::milliseconds kPollStep{250};
constexpr std::size_t kMaxRequestHead = 16 * 1024;
constexpr std::size_t kMaxConnections = 16;
// A connection that has not sent a whole request head by then is dropped, so
// idle connections cannot pile up.
constexpr std::chrono::seconds kConnectionIdleLimit{10};

std::string system_text(int err) { return std::strerror(err) + std::string(" (os error ") + std::to_string(err) + ")"; }


void send_all(int fd, std::string_view bytes) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!bytes.empty() && std::chrono::steady_clock::now() < give_up) {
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

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Only one login may wait at a time; the second is refused.
std::atomic<bool> g_login_running{false};

}  // namespace

OfflineError err_login_no_base_url() { return make_error("invalid_base_url", "Do'kon manzilini kiriting"); }
OfflineError err_login_not_paired() {
  return make_error("not_paired", "Kompyuter kassaga ulanmagan. Boshqaruv panelidan ulash kodini oling");
}
OfflineError err_random(std::string_view source_text) {
  return make_error("random_error", "Tasodifiy son olinmadi: " + std::string(source_text));
}
OfflineError err_browser_open(std::string_view opener_text) {
  return make_error("browser_open", "Brauzer ochilmadi: " + std::string(opener_text));
}
OfflineError err_login_timeout() {
  return make_error("login_timeout", "Brauzerda kirish 5 daqiqada tugatilmadi. Qaytadan urinib ko'ring");
}
OfflineError err_login_cancelled() { return make_error("login_cancelled", "Kirish bekor qilindi"); }
OfflineError err_login_denied() { return make_error("login_denied", "Brauzerda kirish bekor qilindi"); }
OfflineError err_device_mismatch() { return make_error("device_mismatch", "Server boshqa qurilma qaytardi"); }
OfflineError err_login_busy() {
  return make_error("login_busy", "Brauzerda kirish allaqachon boshlangan. Uni tugating yoki bekor qiling");
}

// --- page -----------------------------------------------------------------------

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

// --- listener ---------------------------------------------------------------------

Result<LoginListener> LoginListener::open() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(err_login_port_not_opened(system_text(errno)));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = 0;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(err_login_port_not_opened(system_text(err)));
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

LoginListener::LoginListener(LoginListener&& other) noexcept
    : fd_(other.fd_), port_(other.port_), connections_(std::move(other.connections_)) {
  other.fd_ = -1;
  other.connections_.clear();
}

LoginListener::~LoginListener() {
  for (auto& c : connections_) ::close(c.fd);
  if (fd_ >= 0) ::close(fd_);
}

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
      if (end == std::string::npos && c.buffer.size() <= kMaxRequestHead) continue;
      const auto line_end = c.buffer.find("\r\n");
      std::string target;
      if (end != std::string::npos) {
        std::string_view line(c.buffer.data(), line_end);
        const auto first = line.find(' ');
        const auto last = line.rfind(' ');
        if (first != std::string_view::npos && last > first) target = std::string(line.substr(first + 1, last - first - 1));
      }
      ListenerRequest request{c.fd, std::move(target)};
      connections_.erase(connections_.begin() + static_cast<long>(i));
      return request;  // a head too long or malformed has an empty target: answered 404
    }
    const auto now = std::chrono::steady_clock::now();
    for (std::size_t i = connections_.size(); i-- > 0;) {
      if (now - connections_[i].opened > kConnectionIdleLimit) close_connection(i);
    }
    if (now >= deadline) return std::nullopt;

    std::vector<pollfd> fds;
    fds.push_back({fd_, POLLIN, 0});
    for (auto& c : connections_) fds.push_back({c.fd, POLLIN, 0});
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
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
      while (true) {
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (c < 0) break;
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
    if (now >= deadline) return fail(err_login_timeout());
    if (cancel.load()) return fail(err_login_cancelled());
    const auto wait = std::min<std::chrono::milliseconds>(
        kPollStep, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) + std::chrono::milliseconds(1));
    auto request = listener.next_request(wait);
    if (!request) continue;
    const auto question = request->target.find('?');
    const std::string_view target = request->target;
    const auto path = target.substr(0, question);
    const auto pairs = parse_query_pairs(question == std::string_view::npos ? std::string_view() : target.substr(question + 1));
    const auto state = pairs.find("state");
    if (path == "/callback" && !pairs.empty() && state != pairs.end() && state->second == expected_state) {
      auto code = find_code_param(pairs);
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

// --- values and texts ----------------------------------------------------------

std::string base64url_unpadded(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(std::strlen(out.c_str()));
  return out;
}

Result<std::string> random_login_state(std::size_t byte_count) {
  std::string bytes(byte_count, '\0');
  std::size_t filled = 0;
  while (filled < byte_count) {
    const ssize_t n = ::getrandom(bytes.data() + filled, byte_count - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(err_random(system_text(errno)));
    }
    filled += static_cast<std::size_t>(n);
  }
  auto text = base64url_unpadded(bytes);
  sodium_memzero(bytes.data(), bytes.size());
  return text;
}

std::string pkce_challenge(std::string_view verifier) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
  return base64url_unpadded(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::map<std::string, std::string> parse_query_pairs(std::string_view query) {
  std::map<std::string, std::string> pairs;
  std::size_t start = 0;
  while (start <= query.size()) {
    const auto amp = query.find('&', start);
    const auto piece = query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    if (const auto eq = piece.find('='); eq != std::string_view::npos) {
      pairs[decode_query_component(piece.substr(0, eq))] = decode_query_component(piece.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return pairs;
}

std::optional<std::string> find_code_param(const std::map<std::string, std::string>& pairs) {
  auto it = pairs.find("code");
  if (it == pairs.end()) return std::nullopt;
  return it->second;
}

std::string decode_query_component(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < bytes.size() + 0 && hex_value(bytes[i + 1]) >= 0 && hex_value(bytes[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(bytes[i + 1]) * 16 + hex_value(bytes[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return to_lossy_utf8(out);
}

std::string encode_query_value(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (is_unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string device_name_from(const char* computer_name, const char* host_name,
                             const std::optional<std::string>& hostname_file) {
  std::optional<std::string> source;
  if (computer_name && is_valid_utf8(computer_name)) {
    source = computer_name;
  } else if (host_name && is_valid_utf8(host_name)) {
    source = host_name;
  } else if (hostname_file && is_valid_utf8(*hostname_file)) {
    source = *hostname_file;
  }
  if (!source) return std::string(kDefaultDeviceName);
  const auto name = first_chars(trim_unicode(*source), 60);
  return name.empty() ? std::string(kDefaultDeviceName) : std::string(name);
}

std::string read_device_name() {
  std::optional<std::string> file;
  if (std::ifstream in("/etc/hostname", std::ios::binary); in) {
    std::ostringstream ss;
    ss << in.rdbuf();
    file = ss.str();
  }
  return device_name_from(std::getenv("COMPUTERNAME"), std::getenv("HOSTNAME"), file);
}

// --- opener, exchange, store --------------------------------------------------------

Result<void> open_in_browser(const std::string& url) {
  // The browser gets the file-mode mask the till was started with, not the
  // till's own private one; the address is an argument, never shell text.
  char mask[8];
  std::snprintf(mask, sizeof mask, "%04o", static_cast<unsigned>(user_file_mask()));
  std::string program = "/bin/sh";
  std::string dash_c = "-c";
  std::string script = std::string("umask ") + mask + " && exec xdg-open \"$1\"";
  std::string name = "xdg-open";
  std::string argument = url;
  char* argv[] = {program.data(), dash_c.data(), script.data(), name.data(), argument.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return fail(err_browser_open("xdg-open: " + system_text(rc)));
  // xdg-open usually hands the address over and ends at once; a quick
  // failure is reported, a long-running one is left to finish on its own.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < give_up) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
      return fail(err_browser_open("xdg-open exited with status " +
                                   std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1)));
    }
    if (done < 0 && errno != EINTR) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::thread([pid] {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }).detach();
  return {};
}

Result<ConnectResult> exchange_connect_code(std::string_view base_url, const std::string& body) {
  // No idempotency key: a code is good for one exchange, so it is never repeated.
  auto reply = send_server_request(base_url, "POST", "/api/v1/device/connect/token", std::nullopt, body, {});
  if (!reply) return fail(std::move(reply.error()));
  return decode_server_reply<ConnectResult>(std::move(*reply));
}

Result<void> store_last_base_url(sqlite::Connection& conn, std::string_view url, std::int64_t now) {
  auto done = sqlite::execute_params(conn,
                                     "INSERT INTO app_cache (key, value, updated_at_ms) VALUES ('last_base_url', ?1, ?2) "
                                     "ON CONFLICT (key) DO UPDATE SET value = excluded.value, "
                                     "updated_at_ms = excluded.updated_at_ms",
                                     {std::string(url), now});
  if (!done) return fail(map_guard_error(done.error()));
  return {};
}

std::string build_connect_url(std::string_view base_url, std::uint16_t port, std::string_view state,
                              std::string_view challenge, const std::optional<std::string>& paired_device_id,
                              std::string_view device_name) {
  std::string url(base_url);
  url += "/desktop/connect?port=" + std::to_string(port) + "&state=" + std::string(state) + "&challenge=" +
         std::string(challenge);
  if (paired_device_id) {
    url += "&device_id=" + *paired_device_id;
  } else {
    url += "&name=" + encode_query_value(device_name);
  }
  return url;
}

Result<nlohmann::json> connect_via_browser(StoreLock& store, SecretStore& secrets,
                                           const std::optional<std::string>& base_url, const std::string& device_name,
                                           const std::atomic<bool>& cancel, const BrowserLoginDeps& deps) {
  std::optional<DeviceContext> paired;
  {
    auto guard = lock_store(store);
    auto loaded = load_device_context(guard.conn());
    if (!loaded) return fail(std::move(loaded.error()));
    paired = std::move(*loaded);
  }
  std::string base;
  std::optional<std::string> device_secret;
  if (paired) {
    base = paired->base_url;
    auto secret = secrets.get(device_secret_account(paired->device_id));
    if (!secret) return fail(std::move(secret.error()));
    if (!*secret) return fail(err_login_not_paired());
    device_secret = std::move(**secret);
  } else {
    if (!base_url) return fail(err_login_no_base_url());
    auto normalized = normalize_base_url(*base_url);
    if (!normalized) return fail(std::move(normalized.error()));
    base = std::move(*normalized);
    // A first connection pairs the till: as a pairing by code, it leaves no
    // secret of an earlier pairing or session behind, whatever the store
    // still knows of them (a lost store knows nothing).
    if (auto r = secrets.remove(kSessionTokenAccount); !r) return fail(std::move(r).error());
    if (auto r = secrets.remove_device_secrets(); !r) return fail(std::move(r).error());
  }

  auto verifier = random_login_state(32);
  if (!verifier) return fail(std::move(verifier.error()));
  const auto challenge = pkce_challenge(*verifier);
  auto state = random_login_state(16);
  if (!state) return fail(std::move(state.error()));

  std::string code;
  {
    auto listener = LoginListener::open();
    if (!listener) return fail(std::move(listener.error()));
    const auto url = build_connect_url(base, listener->port(), *state, challenge,
                                       paired ? std::optional<std::string>(paired->device_id) : std::nullopt,
                                       device_name);
    if (auto opened = deps.opener(url); !opened) return fail(std::move(opened.error()));
    auto got = await_browser_callback(*listener, *state, cancel, deps.limit);
    if (!got) return fail(std::move(got.error()));
    code = std::move(*got);
  }  // the listener closes before the exchange

  nlohmann::json body = nlohmann::json::object();
  body["code"] = code;
  body["code_verifier"] = *verifier;
  if (paired) {
    body["device_id"] = paired->device_id;
    body["device_secret"] = *device_secret;
    wipe_secret(*device_secret);
  }
  std::string request = body.dump();
  if (paired) wipe_secret(body["device_secret"].get_ref<std::string&>());
  auto reply = deps.exchange(base, request);
  wipe_secret(request);
  if (!reply) return fail(std::move(reply.error()));

  if (!paired) {
    if (!reply->device_secret) return fail(err_no_device_secret());
    const auto account = device_secret_account(reply->device.device_id);
    auto stored = secrets.set(account, *reply->device_secret);
    wipe_secret(*reply->device_secret);
    if (!stored) {
      owe_failed_write(store, secrets, account);
      return fail(std::move(stored.error()));
    }
    DeviceContext device{base,
                         reply->device.device_id,
                         reply->device.tenant_id,
                         reply->device.tenant_slug,
                         reply->device.tenant_name,
                         reply->device.branch_id,
                         reply->device.register_id,
                         reply->device.register_name,
                         deps.now_ms ? deps.now_ms() : now_ms()};
    auto inserted = [&] {
      auto guard = lock_store(store);
      return insert_device_context(guard.conn(), device);
    }();
    if (!inserted) {
      owe_failed_write(store, secrets, account);  // after the store is let go
      return fail(std::move(inserted.error()));
    }
  } else if (reply->device.device_id != paired->device_id) {
    return fail(err_device_mismatch());
  }

  if (auto stored = secrets.set(kSessionTokenAccount, reply->token); !stored) {
    owe_failed_write(store, secrets, kSessionTokenAccount);
    return fail(std::move(stored.error()));
  }
  if (auto kept = keep_signed_in_profile(store, reply->token, reply->me); !kept) return fail(std::move(kept.error()));
  return reply->me;
}

Result<nlohmann::json> run_browser_login(AppState& state, const std::optional<std::string>& base_url,
                                         const BrowserLoginDeps& deps, const std::function<void()>& on_success) {
  OneAtATime gate(g_login_running);
  if (!gate.entered()) return fail(err_login_busy());
  state.login_cancel.store(false);
  if (base_url) {
    if (auto normalized = normalize_base_url(*base_url); normalized) {
      auto guard = lock_store(state.store);
      auto stored = store_last_base_url(guard.conn(), *normalized, deps.now_ms ? deps.now_ms() : now_ms());
      if (!stored) return fail(std::move(stored.error()));
    }
  }
  const auto name = read_device_name();
  auto me = connect_via_browser(state.store, *state.secrets, base_url, name, state.login_cancel, deps);
  if (!me) return fail(std::move(me.error()));
  if (on_success) on_success();
  wake_sync(state);
  return me;
}

}  // namespace pelvarok
