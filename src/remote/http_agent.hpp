#pragma once
// The one HTTP client of the core for the shop's server, on libcurl. Its
// settings are fixed here: HTTP/1.1, 5 s to connect, 30 s for a whole
// exchange, no redirects, no proxy (whatever the environment says), gzip,
// TLS 1.2 or newer checked against the compiled-in roots only, bodies up to
// 10 MiB, and a small pool of kept-alive connections shared by all threads.
// A request with a CR, LF or NUL in a header (the token included) is not sent.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace pelvarok {

inline constexpr std::size_t kMaxReplyBytes = 10 * 1024 * 1024;
// The read error of a reply body longer than kMaxReplyBytes.
inline constexpr std::string_view kReplyTooBigText = "response too big for into_string";
inline constexpr std::string_view kDesktopVersion = PELVAROK_VERSION;
inline constexpr std::string_view kUserAgent = "PelvarokZaviv/" PELVAROK_VERSION;

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request as a caller describes it; every text is borrowed for the call.
struct OutgoingRequest {
  std::string_view base_url;  // scheme and host, optionally ":port", no trailing "/"
  std::string_view method;
  std::string_view path;  // starts with "/", may carry a query
  std::optional<std::string_view> token;
  std::optional<std::string_view> body;
  std::span<const std::pair<std::string, std::string>> headers;
};

// A reply whose head and body both arrived.
struct AgentReply {
  std::uint16_t status = 0;
  std::string content_type;  // media type without parameters; "text/plain" when none was named
  std::string body;          // invalid UTF-8 replaced by U+FFFD
  std::optional<std::int64_t> total_count;  // X-Total-Count when it is a non-negative integer
};

// Nothing usable came back: the kind's fixed text ("Connection Failed", ...).
struct TransportFailure {
  std::string kind;
  // How often the request went out in this attempt: curl itself sends a
  // request again when a kept-alive connection turns out to be dead.
  int sends = 1;
  // The request went out and its whole deadline passed with no reply.
  bool deadline_spent = false;
};

// The reply's head arrived but its body could not be read whole.
struct ReadFailure {
  std::uint16_t status = 0;
  std::string text;
};

// Nothing was sent: the request itself could not go out as it was described
// (a header that would break into lines of its own).
struct RefusedRequest {
  std::string text;
};

using AttemptOutcome = std::variant<AgentReply, TransportFailure, ReadFailure, RefusedRequest>;

struct AgentOptions {
  // One more trusted root (PEM), for tests with their own certificate
  // authority. Nothing in the environment can add one.
  std::string extra_root_pem;
  std::chrono::milliseconds connect_timeout{5000};
  std::chrono::milliseconds deadline{30000};
};

class HttpAgent {
 public:
  explicit HttpAgent(AgentOptions options = {});
  ~HttpAgent();
  HttpAgent(const HttpAgent&) = delete;
  HttpAgent& operator=(const HttpAgent&) = delete;

  // One attempt, no repeat. Safe to call from several threads at once.
  AttemptOutcome send_once(const OutgoingRequest& request);

 private:
  void* take_handle(const std::string& host);
  void give_back(const std::string& host, void* handle);

  AgentOptions options_;
  std::string roots_pem_;
  std::mutex pool_mutex;  // guards idle_
  std::vector<std::pair<std::string, void*>> idle_;
};

// The process-wide agent, built on first use.
HttpAgent& build_http_agent();

AttemptOutcome send_request_once(HttpAgent& agent, const OutgoingRequest& request);

// A request may be sent a second time after a transport failure when its
// method is one that cannot change anything twice, or when it carries an
// idempotency key the server uses to recognise the repeat.
[[nodiscard]] bool may_repeat(std::string_view method, std::span<const std::pair<std::string, std::string>> headers);

// "application/json; charset=utf-8" -> "application/json"; absent -> "text/plain".
// Bytes that are not UTF-8 become U+FFFD, one per byte.
[[nodiscard]] std::string media_type_of(std::optional<std::string_view> header_value);

}  // namespace pelvarok
