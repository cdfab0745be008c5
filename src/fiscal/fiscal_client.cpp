/*
 * Speaks HTTP to the fiscal module through libcurl and turns its replies into typed results. The
 * operations build a path, call fiscal_request and read what they need from the JSON it returns.
 * That function reuses the client's one easy handle and gathers the reply in an Exchange through
 * two callbacks. Errors fall into three kinds: no reply, a reply with an error status, and a
 * successful reply of the wrong shape. Since each request resets the shared handle, one client
 * must not run two requests at once.
 */
#include "fiscal/fiscal_client.hpp"

#include <curl/curl.h>

#include <mutex>

#include "base/text.hpp"
#include "fiscal/fiscal_text.hpp"
#include "fiscal/module_records_json.hpp"

namespace pelvarok {
namespace {

// Limits only the raw excerpt of an error body; a text found under one of the known keys is not
// cut.
constexpr std::size_t kDetailChars = 300;

void global_curl_init() {
  // Not every libcurl build lets curl_global_init run in several threads at once, so the flag
  // allows one call per process however many clients are created.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

OfflineError unavailable() { return make_error("fiscal_unavailable", kFiscalUnavailableMessage); }

OfflineError module_error(std::string_view detail) {
  return make_error("fiscal_error", std::string(kFiscalErrorPrefix) + std::string(detail));
}

// For a reply that came with a 2xx status but that a record reader did not accept. It shares its
// code with module_error, so only the message differs.
OfflineError unreadable(std::string_view reader_message) {
  return make_error("fiscal_error", std::string(kFiscalUnreadablePrefix) + std::string(reader_message));
}

// What the callbacks gather during one transfer. It lives on the stack of fiscal_request and
// libcurl gets its address, so it has to outlast curl_easy_perform.
struct Exchange {
  std::string body;
  bool body_too_large = false;
  bool headers_done = false;  // the final reply's status line and headers have arrived
  // Status of the header block being read, used to tell an interim reply from the final one; 0
  // when the status line has no space.
  long header_status = 0;
};

// libcurl calls this once per header line, the status line and the closing empty line included.
// After "100 Continue" the empty line leaves headers_done false; the following "200 OK" block sets
// it.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    auto space = line.find(' ');
    // Takes the three characters after the first space, so "HTTP/1.1 404 Not Found" gives 404. The
    // copy is needed because atol wants a terminating zero, which the view does not have.
    ex->header_status = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
  } else if (line == "\r\n" || line == "\n") {
    // An interim 1xx reply is followed by the real one.
    if (ex->header_status >= 200 || ex->header_status < 100) ex->headers_done = true;
  }
  // Any other count would make libcurl abort the transfer.
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  ex->headers_done = true;
  std::size_t n = size * count;
  // Checked before appending, so the buffer stays within the limit; a body of exactly
  // kFiscalMaxReplyBytes still fits.
  if (ex->body.size() + n > kFiscalMaxReplyBytes) {
    ex->body_too_large = true;
    return 0;  // stop reading: the body counts as empty
  }
  ex->body.append(data, n);
  return n;
}

// The detail of an error reply (status outside 200-299).
std::string error_detail(long status, const std::string& body) {
  // With exceptions turned off, a body that is not JSON comes back as a discarded value and falls
  // through to the raw excerpt.
  auto parsed = nlohmann::json::parse(body, nullptr, false);
  if (!parsed.is_discarded() && parsed.is_object()) {
    // Tried in this order. For {"Message": 5, "error": "x"} the loop stops at Message and the raw
    // body is used, not "x".
    for (const char* key : {"Message", "message", "error"}) {
      auto it = parsed.find(key);
      if (it == parsed.end()) continue;
      if (it->is_string()) {
        const auto& text = it->get_ref<const std::string&>();
        return text.empty() ? std::to_string(status) : text;
      }
      break;  // the first key present decides, even when its value is not text
    }
  }
  std::string detail = fiscal_text::first_chars(fiscal_text::trim_unicode(body), kDetailChars);
  // A blank body leaves only the status to tell, for example "502".
  return detail.empty() ? std::to_string(status) : detail;
}

// Owns the header list. libcurl does not copy it, so the object has to live until the transfer has
// ended.
struct CurlList {
  curl_slist* list = nullptr;
  ~CurlList() { curl_slist_free_all(list); }
  void add(const char* header) { list = curl_slist_append(list, header); }
};

// Only the id is encoded; the prefix is taken as it stands and has to end with its slash.
std::string drive_path(std::string_view prefix, std::string_view factory_id) {
  return std::string(prefix) + fiscal_text::percent_encode_segment(factory_id);
}

}  // namespace

FiscalClient::FiscalClient(std::string base_url, FiscalTimeouts timeouts)
    : base_url_(std::move(base_url)), timeouts_(timeouts) {
  // Has to come before the first handle: curl_easy_init would otherwise do the global set-up
  // itself, outside the once flag.
  global_curl_init();
  agent_ = curl_easy_init();
  if (agent_ == nullptr) fatal("curl_easy_init failed");
}

FiscalClient::~FiscalClient() {
  if (agent_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(agent_));
}

FiscalClient::FiscalClient(FiscalClient&& other) noexcept
    : base_url_(std::move(other.base_url_)), timeouts_(other.timeouts_), agent_(other.agent_) {
  // Leaves one owner, or both destructors would clean up the same handle. The moved-from client
  // has no handle and must not be used for a request.
  other.agent_ = nullptr;
}

FiscalClient& FiscalClient::operator=(FiscalClient&& other) noexcept {
  // Without this check a move onto itself would close the handle and leave the client without one.
  if (this != &other) {
    if (agent_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(agent_));
    base_url_ = std::move(other.base_url_);
    timeouts_ = other.timeouts_;
    agent_ = other.agent_;
    other.agent_ = nullptr;
  }
  return *this;
}

FiscalClient new_fiscal_client(std::string_view base_url) {
  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  // The slashes are cut because the request paths begin with one; a base ending in "//" loses
  // both.
  return FiscalClient(std::string(base_url), FiscalTimeouts{});
}

// Sends one request and sorts its outcome: JSON for a 2xx status, the module's own detail for any
// other, and fiscal_unavailable when no final headers arrived. A body passed with Get is not sent.
Result<nlohmann::json> fiscal_request(FiscalClient& client, FiscalMethod method, std::string_view path,
                                      const std::optional<nlohmann::json>& body) {
  auto* curl = static_cast<CURL*>(client.agent());
  // Drops the options of the last request, whose pointers to its Exchange, headers and payload are
  // dead by now. Open connections survive the reset and can be reused.
  curl_easy_reset(curl);
  const std::string url = client.base_url() + std::string(path);
  const std::string payload = body ? body->dump() : std::string();
  Exchange ex;
  CurlList headers;
  // A name with nothing after the colon removes the header. libcurl would otherwise announce
  // larger posts with "Expect: 100-continue" and wait for an interim reply.
  headers.add("Expect:");
  if (method == FiscalMethod::Post) {
    // Without a body nothing follows the headers; curl's form type is dropped.
    headers.add(body ? "Content-Type: application/json" : "Content-Type:");
  }
  static const std::string user_agent = std::string("curl/") + curl_version_info(CURLVERSION_NOW)->version;

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // A base address with another scheme fails inside curl_easy_perform and so ends as
  // fiscal_unavailable.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
  // Keeps libcurl from using signals for its timeouts, which does not work in a process with
  // several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(client.timeouts().connect.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(client.timeouts().whole_request.count()));
  // A redirect is not followed, so a 3xx reply ends as a module error below.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  // The star matches every host, so the request goes out directly even where the environment names
  // a proxy.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ex);
  if (method == FiscalMethod::Post) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
    // libcurl keeps this pointer without copying the bytes, which is why payload is a local that
    // outlives the transfer.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.c_str());
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }

  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (rc != CURLE_OK) {
    // Once the final headers are in, the status decides even if the body broke off: a cut 200 goes
    // on as a blank success, a cut 500 as a module error with the detail "500".
    if (!ex.headers_done || status == 0) return fail(unavailable());
    ex.body.clear();  // a body that could not be read to its end counts as empty
  }
  if (ex.body_too_large) ex.body.clear();
  // nlohmann's parser rejects bytes that are not UTF-8, so they are replaced before parsing.
  std::string text = to_lossy_utf8(ex.body);

  if (status >= 200 && status <= 299) {
    // A blank success becomes JSON null, and each caller decides whether that is enough.
    if (fiscal_text::trim_unicode(text).empty()) return nlohmann::json(nullptr);
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (!parsed.is_discarded()) return parsed;
    // Success text that is not JSON is handed on as a JSON string; get_txid relies on this for a
    // TXID sent without quotes.
    return nlohmann::json(std::move(text));
  }
  return fail(module_error(error_detail(status, text)));
}

Result<std::vector<Drive>> list_drives(FiscalClient& client) {
  auto reply = fiscal_request(client, FiscalMethod::Get, "/FiscalDrive/List", std::nullopt);
  if (!reply) return fail(std::move(reply).error());
  auto drives = read_drive_list(*reply);
  // The reader reports plain text, which is wrapped here into an error for the page; the other
  // record readers are handled the same way.
  if (!drives) return fail(unreadable(drives.error()));
  return std::move(drives).value();
}

Result<DriveInfo> get_drive_info(FiscalClient& client, std::string_view factory_id) {
  auto reply = fiscal_request(client, FiscalMethod::Get, drive_path("/FiscalDrive/Info/", factory_id), std::nullopt);
  if (!reply) return fail(std::move(reply).error());
  auto info = read_drive_info(*reply);
  if (!info) return fail(unreadable(info.error()));
  return std::move(info).value();
}

Result<MemoryInfo> get_memory_info(FiscalClient& client, std::string_view factory_id) {
  auto reply = fiscal_request(client, FiscalMethod::Get, drive_path("/FiscalDrive/FiscalMemory/Info/", factory_id),
                              std::nullopt);
  if (!reply) return fail(std::move(reply).error());
  auto memory = read_memory_info(*reply);
  if (!memory) return fail(unreadable(memory.error()));
  return std::move(memory).value();
}

// The search is case-sensitive, and a bare "OPEN" does not count.
bool says_z_report_already_open(std::string_view message) {
  if (message.find("ALREADY") != std::string_view::npos) return true;
  // "OPENED" counts unless it is the module's "NOT_OPENED" / "NOT OPENED".
  for (auto at = message.find("OPENED"); at != std::string_view::npos; at = message.find("OPENED", at + 1)) {
    // Looks at what stands before the word, without its separators: for "NOT_OPENED" that is
    // "NOT", so the search goes on, while "ZREPORT_OPENED" leaves "ZREPORT" and counts as open.
    std::string_view before = message.substr(0, at);
    while (!before.empty() && (before.back() == '_' || before.back() == ' ' || before.back() == '-')) {
      before.remove_suffix(1);
    }
    if (!before.ends_with("NOT")) return true;
  }
  return false;
}

Result<void> open_z_report(FiscalClient& client, std::string_view factory_id) {
  auto reply = fiscal_request(client, FiscalMethod::Post, drive_path("/FiscalDrive/ZReport/Open/", factory_id),
                              std::nullopt);
  // An already open report is as good as a newly opened one. The whole message is searched, so
  // kFiscalErrorPrefix and kFiscalUnavailableMessage have to stay free of "ALREADY" and "OPENED",
  // or real failures would pass as success.
  if (!reply && !says_z_report_already_open(reply.error().message)) return fail(std::move(reply).error());
  return {};
}

Result<void> close_z_report(FiscalClient& client, std::string_view factory_id) {
  auto reply = fiscal_request(client, FiscalMethod::Post, drive_path("/FiscalDrive/ZReport/Close/", factory_id),
                              std::nullopt);
  // Unlike opening, closing passes on every failure, also one that says no report is open.
  if (!reply) return fail(std::move(reply).error());
  return {};
}

Result<std::string> get_txid(FiscalClient& client, std::string_view factory_id, const nlohmann::json& receipt) {
  auto reply = fiscal_request(client, FiscalMethod::Post, drive_path("/FiscalDrive/Receipt/GetTXID/", factory_id),
                              receipt);
  if (!reply) return fail(std::move(reply).error());
  const auto no_txid = make_error("fiscal_error", kFiscalNoTxidMessage);
  if (reply->is_object()) {
    auto it = reply->find("TXID");
    // An object has to carry a non-empty text; a number under TXID is refused like a missing key.
    if (it == reply->end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return fail(no_txid);
    return it->get<std::string>();
  }
  if (reply->is_string()) {
    // Parsing has removed the JSON quotes, so those cut here belong to the text itself, as when
    // the module quotes its answer twice. The view points into reply, hence the copy on return.
    std::string_view text = reply->get_ref<const std::string&>();
    while (text.starts_with('"')) text.remove_prefix(1);
    while (text.ends_with('"')) text.remove_suffix(1);
    if (text.empty()) return fail(no_txid);
    return std::string(text);
  }
  return fail(no_txid);
}

// An error does not prove that nothing was registered: a reply lost on its way or a 2xx reply that
// cannot be read fails here too.
Result<Registered> register_txid(FiscalClient& client, std::string_view factory_id, std::string_view txid) {
  nlohmann::json body = {{"TXID", std::string(txid)}};
  auto reply = fiscal_request(client, FiscalMethod::Post,
                              drive_path("/FiscalDrive/Receipt/RegisterTXID/", factory_id), body);
  if (!reply) return fail(std::move(reply).error());
  auto registered = read_registered(*reply);
  if (!registered) return fail(unreadable(registered.error()));
  return std::move(registered).value();
}

Result<std::int64_t> post_full_receipts_sync(FiscalClient& client, std::string_view factory_id) {
  nlohmann::json body = {{"ItemsCount", 32}};
  auto reply = fiscal_request(client, FiscalMethod::Post,
                              drive_path("/DataBase/Files/Sync/FullReceipts/", factory_id), body);
  if (!reply) return fail(std::move(reply).error());
  // From here on a successful reply without a usable count gives 0 instead of an error.
  if (!reply->is_object()) return std::int64_t{0};
  auto it = reply->find("SuccessfulsCount");
  if (it == reply->end()) return std::int64_t{0};
  // is_number_integer is true for unsigned values too. The parser stores 7 as unsigned and -1 as
  // signed, so only negative counts leave here.
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
  if (it->is_number_unsigned()) {
    auto v = it->get<std::uint64_t>();
    // A count above INT64_MAX falls through to 0 instead of turning negative in the cast.
    if (v <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(v);
  }
  return std::int64_t{0};
}

}  // namespace pelvarok
