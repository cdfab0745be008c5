#include "remote/http_agent.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "base/error.hpp"
#include "base/text.hpp"
#include "remote/ca_roots.hpp"

namespace pelvarok {
namespace {

constexpr std::size_t kMaxIdle = 8;
constexpr std::size_t kMaxIdlePerHost = 4;

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::string_view trim(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// What one attempt collects while curl runs.
struct Exchange {
  bool head_done = false;  // the final (non-1xx) reply head has fully arrived
  bool saw_status = false;
  std::uint16_t status = 0;
  std::optional<std::string> content_type;
  std::optional<std::string> total_count;
  std::optional<std::string> content_length;
  bool encoded = false;  // a Content-Encoding: the length on the wire is not the body's
  std::string body;
  bool too_big = false;
  bool dropped = false;  // a gateway failure whose body we do not read
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new reply head (after a 1xx, the real one): forget what came before.
    ex->saw_status = true;
    ex->content_type.reset();
    ex->total_count.reset();
    ex->content_length.reset();
    ex->encoded = false;
    auto sp = line.find(' ');
    unsigned code = 0;
    if (sp != std::string_view::npos) {
      auto digits = line.substr(sp + 1, 3);
      std::from_chars(digits.data(), digits.data() + digits.size(), code);
    }
    ex->status = static_cast<std::uint16_t>(code);
    return n;
  }
  if (trim(line).empty()) {
    if (ex->status >= 200) ex->head_done = true;
    return n;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  auto name = line.substr(0, colon);
  auto value = trim(line.substr(colon + 1));
  if (iequals(name, "content-type") && !ex->content_type) ex->content_type = std::string(value);
  if (iequals(name, "x-total-count") && !ex->total_count) ex->total_count = std::string(value);
  if (iequals(name, "content-length") && !ex->content_length) ex->content_length = std::string(value);
  if (iequals(name, "content-encoding") && !iequals(value, "identity")) ex->encoded = true;
  return n;
}

// The body's length as the reply's head announced it, when the body comes as
// it is on the wire (no Content-Encoding).
std::optional<std::uint64_t> announced_length(const Exchange& ex) {
  if (ex.encoded || !ex.content_length) return std::nullopt;
  std::uint64_t length = 0;
  const std::string& text = *ex.content_length;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return length;
}

// A plain body announced longer than a reply may be is refused at its first
// bytes, not after ten mebibytes have been read for nothing.
bool announced_too_big(const Exchange& ex) {
  const auto length = announced_length(ex);
  return length && *length > kMaxReplyBytes;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  if (ex->status == 502 || ex->status == 504) {
    ex->dropped = true;
    return 0;  // stop reading; the reply becomes a network error unread
  }
  // Counted after gzip decoding: a small compressed body can still be huge.
  if (ex->body.size() + n > kMaxReplyBytes || (ex->body.empty() && announced_too_big(*ex))) {
    ex->too_big = true;
    return 0;
  }
  // A catalog runs to megabytes: room made once for the announced length
  // spares the copies of a string doubling its way there.
  if (ex->body.empty()) {
    if (const auto length = announced_length(*ex)) ex->body.reserve(static_cast<std::size_t>(*length));
  }
  ex->body.append(data, n);
  return n;
}

// Counts the request heads curl writes; nothing else of the trace is looked at
// (it carries the token, so it is never printed either).
int on_trace(CURL*, curl_infotype type, char*, std::size_t, void* user) {
  if (type == CURLINFO_HEADER_OUT) ++*static_cast<int*>(user);
  return 0;
}

std::optional<std::int64_t> non_negative_integer(std::optional<std::string_view> text) {
  if (!text || text->empty()) return std::nullopt;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
  if (ec != std::errc() || end != text->data() + text->size() || v < 0 || (*text)[0] == '-' || (*text)[0] == '+') {
    return std::nullopt;
  }
  return v;
}

// Only http and https, and something curl can read as a URL.
std::optional<TransportFailure> check_url(const std::string& url) {
  CURLU* u = curl_url();
  if (!u) return TransportFailure{"Network Error"};
  std::optional<TransportFailure> out;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) != CURLUE_OK) {
    out = TransportFailure{"Bad URL"};
  } else {
    char* scheme = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || !scheme) {
      out = TransportFailure{"Bad URL"};
    } else if (std::strcmp(scheme, "http") != 0 && std::strcmp(scheme, "https") != 0) {
      out = TransportFailure{"Unknown Scheme"};
    }
    curl_free(scheme);
  }
  curl_url_cleanup(u);
  return out;
}

std::string transport_kind(CURLcode rc, const Exchange& ex, std::string_view error_text) {
  switch (rc) {
    case CURLE_URL_MALFORMAT:
      return "Bad URL";
    case CURLE_COULDNT_RESOLVE_HOST:
      return "Dns Failed";
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return "Connection Failed";
    case CURLE_OPERATION_TIMEDOUT:
      // curl words a time-out while connecting differently from one during the exchange.
      return error_text.starts_with("Connection timed out") ? "Connection Failed" : "Network Error";
    case CURLE_UNSUPPORTED_PROTOCOL:  // a reply that is not HTTP at all
    case CURLE_WEIRD_SERVER_REPLY:
      return ex.saw_status && ex.status >= 100 ? "Bad Header" : "Bad Status";
    default:
      return "Network Error";
  }
}

// A CR or LF would end the header line and start one of the sender's
// choosing; curl would cut the line at a NUL.
bool breaks_header_line(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The request's header lines, or why they cannot go out. Names only, never a
// value: the token is one.
std::optional<RefusedRequest> refuse_header_lines(const OutgoingRequest& request) {
  auto refused = [](std::string_view where) {
    return RefusedRequest{std::string(where) + " sarlavhasida CR, LF yoki NUL belgisi bor"};
  };
  if (request.token && breaks_header_line(*request.token)) return refused("Authorization");
  for (const auto& [name, value] : request.headers) {
    if (breaks_header_line(name)) return refused("Qo'shimcha");
    if (breaks_header_line(value)) return refused(name);
  }
  return std::nullopt;
}

void set_or_die(CURLcode rc, const char* what) {
  if (rc != CURLE_OK) fatal(std::string("HTTP agent: cannot set ") + what + ": " + curl_easy_strerror(rc));
}

}  // namespace

HttpAgent::HttpAgent(AgentOptions options) : options_(std::move(options)) {
  static std::once_flag global_init;
  std::call_once(global_init, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) fatal("HTTP agent: curl_global_init failed");
  });
  for (auto pem : builtin_root_certificates()) {
    roots_pem_.append(pem);
    roots_pem_ += '\n';
  }
  roots_pem_ += options_.extra_root_pem;
}

HttpAgent::~HttpAgent() {
  for (auto& [host, handle] : idle_) curl_easy_cleanup(static_cast<CURL*>(handle));
}

void* HttpAgent::take_handle(const std::string& host) {
  {
    std::lock_guard lock(pool_mutex);
    for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
      if (it->first == host) {
        void* handle = it->second;
        idle_.erase(std::next(it).base());
        return handle;
      }
    }
  }
  CURL* fresh = curl_easy_init();
  if (!fresh) fatal("HTTP agent: curl_easy_init failed");
  return fresh;
}

void HttpAgent::give_back(const std::string& host, void* handle) {
  {
    std::lock_guard lock(pool_mutex);
    auto same_host = std::count_if(idle_.begin(), idle_.end(), [&](const auto& e) { return e.first == host; });
    if (idle_.size() < kMaxIdle && static_cast<std::size_t>(same_host) < kMaxIdlePerHost) {
      idle_.emplace_back(host, handle);
      return;
    }
  }
  curl_easy_cleanup(static_cast<CURL*>(handle));
}

AttemptOutcome HttpAgent::send_once(const OutgoingRequest& request) {
  const std::string url = std::string(request.base_url) + std::string(request.path);
  if (auto bad = check_url(url)) return *bad;
  if (auto refused = refuse_header_lines(request)) return *refused;

  const std::string host(request.base_url);
  CURL* curl = static_cast<CURL*>(take_handle(host));
  // Options go back to defaults; the kept-alive connection stays with the handle.
  curl_easy_reset(curl);

  Exchange ex;
  char error_text[CURL_ERROR_SIZE] = {0};
  curl_slist* headers = nullptr;
  auto add_header = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(headers, line.c_str());
    if (!next) fatal("HTTP agent: out of memory for headers");
    headers = next;
  };

  add_header("X-Pelvarok-Desktop-Version: " + std::string(kDesktopVersion));
  if (request.token) add_header("Authorization: Bearer " + std::string(*request.token));
  bool has_accept_encoding = false;
  for (const auto& [name, value] : request.headers) {
    if (iequals(name, "accept-encoding")) has_accept_encoding = true;
    // "Name;" is curl's way of sending a header with an empty value.
    add_header(value.empty() ? name + ";" : name + ": " + value);
  }
  if (request.body) add_header("Content-Type: application/json");
  if (!has_accept_encoding) add_header("accept-encoding: gzip");
  add_header("Expect:");  // never wait for a 100 Continue before sending the body

  set_or_die(curl_easy_setopt(curl, CURLOPT_URL, url.c_str()), "URL");
  set_or_die(curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L), "PATH_AS_IS");
  set_or_die(curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https"), "PROTOCOLS");
  set_or_die(curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1), "HTTP_VERSION");
  set_or_die(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L), "NOSIGNAL");
  set_or_die(curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L), "TCP_NODELAY");
  set_or_die(curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L), "FOLLOWLOCATION");
  set_or_die(curl_easy_setopt(curl, CURLOPT_MAXCONNECTS, 1L), "MAXCONNECTS");
  set_or_die(curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                              static_cast<long>(options_.connect_timeout.count())), "CONNECTTIMEOUT");
  set_or_die(curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.deadline.count())), "TIMEOUT");
  // No proxy at all: an empty proxy turns off the environment's http_proxy
  // and friends, and "*" exempts every host for good measure.
  set_or_die(curl_easy_setopt(curl, CURLOPT_PROXY, ""), "PROXY");
  set_or_die(curl_easy_setopt(curl, CURLOPT_NOPROXY, "*"), "NOPROXY");
  set_or_die(curl_easy_setopt(curl, CURLOPT_USERAGENT, std::string(kUserAgent).c_str()), "USERAGENT");
  // Decoding on; the header itself is ours (above) so its text is fixed.
  set_or_die(curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip"), "ACCEPT_ENCODING");
  set_or_die(curl_easy_setopt(curl, CURLOPT_SSLVERSION,
                                static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_DEFAULT)),
             "SSLVERSION");
  set_or_die(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L), "SSL_VERIFYPEER");
  set_or_die(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L), "SSL_VERIFYHOST");
  // Only the compiled-in roots: no CA file, no CA directory, so neither the
  // system store nor SSL_CERT_FILE / SSL_CERT_DIR can widen the trust.
  set_or_die(curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr), "CAINFO");
  set_or_die(curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr), "CAPATH");
  curl_blob roots{roots_pem_.data(), roots_pem_.size(), CURL_BLOB_NOCOPY};
  set_or_die(curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &roots), "CAINFO_BLOB");
  set_or_die(curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text), "ERRORBUFFER");
  set_or_die(curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header), "HEADERFUNCTION");
  set_or_die(curl_easy_setopt(curl, CURLOPT_HEADERDATA, &ex), "HEADERDATA");
  set_or_die(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body), "WRITEFUNCTION");
  set_or_die(curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ex), "WRITEDATA");
  set_or_die(curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers), "HTTPHEADER");
  int sends = 0;
  set_or_die(curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, on_trace), "DEBUGFUNCTION");
  set_or_die(curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &sends), "DEBUGDATA");
  set_or_die(curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L), "VERBOSE");
  // curl quietly re-sends a request whose kept-alive connection died before
  // any answer. The server may still have acted on it, so a request that
  // must not go out twice always gets a connection of its own.
  if (!may_repeat(request.method, request.headers)) {
    set_or_die(curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L), "FRESH_CONNECT");
  }

  const std::string method(request.method);
  if (request.body) {
    // A pointer that is never null, so an empty body is still a body.
    static const char kEmpty[] = "";
    const char* data = request.body->empty() ? kEmpty : request.body->data();
    set_or_die(curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                                static_cast<curl_off_t>(request.body->size())), "POSTFIELDSIZE");
    set_or_die(curl_easy_setopt(curl, CURLOPT_POSTFIELDS, data), "POSTFIELDS");
    set_or_die(curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str()), "CUSTOMREQUEST");
  } else if (method == "HEAD") {
    set_or_die(curl_easy_setopt(curl, CURLOPT_NOBODY, 1L), "NOBODY");
  } else if (method != "GET") {
    // No body: no Content-Length and no Content-Type, whatever the method.
    set_or_die(curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str()), "CUSTOMREQUEST");
  }

  const CURLcode rc = curl_easy_perform(curl);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  // The handle outlives this frame in the pool; nothing may point into it.
  curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, nullptr);
  curl_easy_setopt(curl, CURLOPT_DEBUGDATA, nullptr);
  curl_slist_free_all(headers);
  give_back(host, curl);

  auto reply = [&] {
    std::string body = is_valid_utf8(ex.body) ? std::move(ex.body) : to_lossy_utf8(ex.body);
    return AgentReply{ex.status, media_type_of(ex.content_type), std::move(body), non_negative_integer(ex.total_count)};
  };
  if (ex.dropped) return AgentReply{ex.status, media_type_of(ex.content_type), "", std::nullopt};
  if (rc == CURLE_OK) return reply();
  if (ex.too_big) return ReadFailure{ex.status, std::string(kReplyTooBigText)};
  if (ex.head_done) {
    std::string text = error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(rc));
    return ReadFailure{ex.status, text};
  }
  const bool spent = rc == CURLE_OPERATION_TIMEDOUT && !std::string_view(error_text).starts_with("Connection timed out");
  return TransportFailure{transport_kind(rc, ex, error_text), std::max(sends, 1), spent};
}

HttpAgent& build_http_agent() {
  static HttpAgent agent;
  return agent;
}

AttemptOutcome send_request_once(HttpAgent& agent, const OutgoingRequest& request) { return agent.send_once(request); }

bool may_repeat(std::string_view method, std::span<const std::pair<std::string, std::string>> headers) {
  for (std::string_view safe : {"GET", "HEAD", "PUT", "DELETE", "OPTIONS"}) {
    if (method == safe) return true;
  }
  return std::any_of(headers.begin(), headers.end(),
                     [](const auto& h) { return iequals(h.first, "idempotency-key"); });
}

std::string media_type_of(std::optional<std::string_view> header_value) {
  if (!header_value) return "text/plain";
  auto value = trim(*header_value);
  value = value.substr(0, value.find(';'));
  // The page is handed this text as it is handed the body: as UTF-8.
  return is_valid_utf8(value) ? std::string(value) : to_lossy_utf8(value);
}

}  // namespace pelvarok
