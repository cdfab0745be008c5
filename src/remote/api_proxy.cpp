#include "remote/api_proxy.hpp"

#include "json/writer.hpp"
#include "offline/pairing_rows.hpp"
#include "remote/device_session.hpp"
#include "remote/pairing.hpp"
#include "remote/server_request.hpp"
#include "state/refused_session.hpp"
#include "state/vouched_session.hpp"

namespace pelvarok {
namespace {

constexpr std::string_view kApiPrefix = "/api/v1/";
constexpr std::size_t kMaxHeaderValue = 200;
// The window hands the page a reply's body after the answer's envelope, byte
// for byte, unless it holds a NUL: that body goes inside the envelope as a
// JSON string, where a control byte takes six bytes (9 MiB of them would make
// a 54 MiB answer, and several times that in the window's memory). What the
// channel carries is bounded at twice the reply's cap; a body taken whole
// never comes near it, save one with a NUL and many control bytes, or many
// bytes that were not UTF-8 (each is now a three-byte U+FFFD).
constexpr std::size_t kMaxBodyOnChannel = 2 * kMaxReplyBytes;

std::size_t channel_size_of_body(std::string_view body) {
  return body.find('\0') == std::string_view::npos ? body.size() : json::json_string_size(body);
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool icontains(std::string_view text, std::string_view needle) {
  for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
    if (iequals(text.substr(i, needle.size()), needle)) return true;
  }
  return false;
}

// Decodes the code point at text[i]; false for bytes that are not UTF-8.
bool next_code_point(std::string_view text, std::size_t& i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > text.size()) return false;
  cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b >> 6) != 0x2) return false;
    cp = (cp << 6) | (b & 0x3F);
  }
  i += len;
  return true;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool is_forbidden_in_path(char32_t c) {
  return c <= 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The page's own read may be the first to meet the shop's word that the
// session is over: the till ends it then, as a sync pass meeting it would,
// instead of the page alone going to the sign-in page while the core keeps
// the session and its data.
void end_session_if_refused(StoreLock& store, SecretStore& secrets, const ServerReply& reply, std::string_view token,
                            const std::function<void()>& session_ended) {
  if (reply.status != 401 || error_from_reply(reply).code != "unauthorized") return;
  // The page's reads that went out together meet the same 401: the first ends
  // the session, the rest find its token no longer the till's.
  if (!secrets.still_counts(kSessionTokenAccount, token)) return;
  auto ended = end_refused_session(store, secrets, token);
  // Unless a later session is known to hold on, this one is over.
  if ((!ended || *ended) && session_ended) session_ended();
}

}  // namespace

OfflineError err_invalid_method() { return make_error("invalid_method", "Ruxsat etilmagan so'rov turi"); }
OfflineError err_reply_too_large() {
  return make_error("response_too_large",
                    "Server javobi juda katta (10 MiB dan oshdi): do'kon katalogi bitta javobga sig'maydi");
}

OfflineError err_not_owners_session() {
  return make_error("not_owners_session",
                    "Bu xarid faqat uni tasdiqlagan kassirning sessiyasida yuboriladi: hozir u tizimga kirmagan");
}

bool is_owners_session(const RequestOwner& owner, const std::optional<SessionPrint>& session,
                       std::string_view device_id, const std::optional<std::string>& token) {
  if (!session || !token || !session->cashier_print || owner.shop != device_id || session->device_id != device_id) {
    return false;
  }
  return session->print == secret_print(*token) &&
         *session->cashier_print == cashier_print(nlohmann::json{{"user", {{"id", owner.user}}}});
}

OfflineError err_invalid_path() { return make_error("invalid_path", "Faqat Pelvarok API manzillari"); }

bool is_allowed_api_method(std::string_view method) {
  for (std::string_view allowed : {"GET", "PUT", "POST", "PATCH", "DELETE"}) {
    if (method == allowed) return true;
  }
  return false;
}

bool is_allowed_api_path(std::string_view path) {
  if (path.size() < 8 || path.size() > 2048 || !path.starts_with(kApiPrefix)) return false;
  for (std::size_t i = 0; i < path.size();) {
    char32_t cp = 0;
    if (!next_code_point(path, i, cp) || is_forbidden_in_path(cp)) return false;
  }
  // The query may hold any search text; only the path part could climb out.
  const std::string_view part = path.substr(0, path.find('?'));
  if (part.find("..") != std::string_view::npos || part.find("//") != std::string_view::npos ||
      part.find('\\') != std::string_view::npos) {
    return false;
  }
  for (std::string_view encoded : {"%2e", "%2f", "%5c"}) {
    if (icontains(part, encoded)) return false;
  }
  return true;
}

PageHeaders filter_page_headers(const PageHeaders& headers) {
  PageHeaders kept;
  for (const auto& [name, value] : headers) {
    if (!iequals(name, "accept") && !iequals(name, "idempotency-key")) continue;
    if (value.size() > kMaxHeaderValue) continue;
    bool clean = true;
    for (std::size_t i = 0; i < value.size() && clean;) {
      char32_t cp = 0;
      clean = next_code_point(value, i, cp) && !is_control(cp);
    }
    if (clean) kept.emplace_back(name, value);
  }
  return kept;
}

Result<ServerReply> proxy_api_request(StoreLock& store, SecretStore& secrets, ServerReach& reach,
                                      std::string_view method, std::string_view path,
                                      const std::optional<std::string>& body, const PageHeaders& headers,
                                      const std::optional<RequestOwner>& owner,
                                      const std::function<void()>& session_ended) {
  if (!is_allowed_api_method(method)) return fail(err_invalid_method());
  if (!is_allowed_api_path(path)) return fail(err_invalid_path());
  std::optional<DeviceContext> device;
  std::optional<SessionPrint> session;
  {
    auto guard = lock_store(store);
    auto loaded = load_device_context(guard.conn());
    if (!loaded) return fail(std::move(loaded).error());
    device = std::move(*loaded);
    if (owner) {
      auto print = read_session_print(guard.conn());
      if (!print) return fail(std::move(print).error());
      session = std::move(*print);
    }
  }
  if (!device) return fail(err_device_not_paired());
  auto token = secrets.get(kSessionTokenAccount);
  if (!token) return fail(std::move(token).error());
  // Checked on the token about to go: a sign-out or another sign-in since the
  // page last looked changes the token, and the check with it.
  if (owner && !is_owners_session(*owner, session, device->device_id, *token)) return fail(err_not_owners_session());
  const PageHeaders kept = filter_page_headers(headers);
  std::optional<std::string_view> bearer;
  if (*token) bearer = **token;
  std::optional<std::string_view> sent_body;
  if (body) sent_body = *body;
  auto reply = send_server_request(device->base_url, method, path, bearer, sent_body, kept);
  // The page turns to its offline screens on a lost connection and asks the
  // server nothing more; the sync passes find out when it is back.
  reach.note(reply || server_answered(reply.error()));
  // The server was reached: a reply too long to take is no lost connection,
  // and must not send the page into its offline screens.
  if (reply && bearer) end_session_if_refused(store, secrets, *reply, *bearer, session_ended);
  if (!reply && is_reply_too_big(reply.error())) return fail(err_reply_too_large());
  if (reply && channel_size_of_body(reply->body) > kMaxBodyOnChannel) return fail(err_reply_too_large());
  return reply;
}

Result<ServerReply> handle_api_fetch(AppState& state, std::string_view method, std::string_view path,
                                     const std::optional<std::string>& body, const PageHeaders& headers,
                                     const std::optional<RequestOwner>& owner,
                                     const std::function<void()>& session_ended) {
  return proxy_api_request(state.store, *state.secrets, state.server_reach, method, path, body, headers, owner,
                           session_ended);
}

}  // namespace pelvarok
