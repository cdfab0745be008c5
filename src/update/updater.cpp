/*
 * Talks to the release server through libcurl and hands a verified package to the installer. Each
 * check or download builds its own Request, lets prepare() fill in the common options, adds its
 * own limits and callbacks, and blocks in curl_easy_perform. The callbacks gather the body in a
 * sink on the caller's stack; to stop a transfer they note the reason there and return 0, and the
 * caller reads the sink before the curl code. A check passes the body to evaluate_manifest, while
 * downloaded bytes stay unverified until install_package checks them.
 */
#include "update/updater.hpp"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "update/manifest.hpp"
#include "update/signature.hpp"

namespace pelvarok::updater {
namespace {

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

void ensure_curl() {
  // A function-local static is initialised once even when several threads arrive together, so
  // curl_global_init runs a single time and its outcome is remembered.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!ready) fatal("libcurl could not be initialised");
}

std::string read_whole_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Settings shared by the manifest request and the download. The extra root
// joins the system's roots instead of replacing them.
struct Request {
  // The handle keeps pointers to the error buffer, the header list and the bytes of ca_bundle. The
  // Request must therefore stay in place, with these members unchanged, from prepare() until the
  // transfer has ended.
  CurlHandle curl;
  HeaderList headers;
  std::string ca_bundle;
  char error[CURL_ERROR_SIZE] = {};
};

// Sets what both requests share; redirect_protocols is left to the caller because the manifest and
// the package follow different rules.
Expected<void, std::string> prepare(Request& r, const std::string& url, const char* accept,
                                    const UpdaterConfig& config, const char* redirect_protocols) {
  ensure_curl();
  r.curl.reset(curl_easy_init());
  if (!r.curl) return fail(std::string("the HTTP client could not be created"));
  CURL* c = r.curl.get();
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, r.error);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Other schemes libcurl may know, such as file, are refused, so an address from a manifest
  // cannot name a local file.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, redirect_protocols);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  // A sixth redirect ends the transfer with an error, which also breaks redirect loops.
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  // Keeps libcurl from using signals for timeouts, which matters in a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // libcurl copies string options, so this temporary may go at the end of the statement. The
  // header list below is not copied.
  curl_easy_setopt(c, CURLOPT_USERAGENT, std::string(kUserAgent).c_str());
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  r.headers.reset(curl_slist_append(nullptr, accept));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, r.headers.get());
  if (config.extra_root_pem) {
    char* system_bundle = nullptr;
    // A CA blob takes the place of the default bundle file, so the bundle's text is read and put
    // in front of the extra certificate.
    curl_easy_getinfo(c, CURLINFO_CAINFO, &system_bundle);
    if (system_bundle) r.ca_bundle = read_whole_file(system_bundle);
    // The line break keeps the bundle's last line from running into the first line of the extra
    // certificate when the file does not end in one.
    r.ca_bundle += "\n" + *config.extra_root_pem;
    // NOCOPY makes libcurl read straight from ca_bundle; changing the string before the transfer
    // ends would leave it a stale pointer.
    curl_blob blob{r.ca_bundle.data(), r.ca_bundle.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
  }
  return {};
}

// The buffer starts zeroed, so an empty one means libcurl wrote no detail and the general text for
// the code is used.
std::string curl_failure(const Request& r, CURLcode code) {
  return r.error[0] != '\0' ? std::string(r.error) : std::string(curl_easy_strerror(code));
}

// Gives the status of the last response received, or 0 when none has arrived.
long response_status(CURL* c) {
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

struct ManifestSink {
  std::string body;
  std::uint64_t cap = 0;
  bool too_large = false;
};

size_t collect_manifest(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<ManifestSink*>(user);
  const size_t n = size * count;
  // The test comes before the append, so the body never grows past the cap. With the default of
  // 1,048,576 bytes, 1,048,000 held plus a piece of 1,000 is refused, while a body of exactly the
  // cap passes.
  if (sink->body.size() + n > sink->cap) {
    sink->too_large = true;
    // Any count other than n makes libcurl abort with a write error; too_large tells check() the
    // real cause.
    return 0;
  }
  sink->body.append(data, n);
  return n;
}

// Shared by read_header and collect_package during one transfer: the first records the announced
// length, the second uses it for the cap and for progress.
struct DownloadSink {
  CURL* curl = nullptr;
  const ChunkHandler* on_chunk = nullptr;
  std::uint64_t cap = 0;
  std::optional<std::uint64_t> announced;
  std::string package;
  long bad_status = 0;
  bool too_large = false;
};

size_t read_header(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<DownloadSink*>(user);
  const size_t n = size * count;
  // libcurl passes one header line per call without a terminating zero, so the length has to come
  // from n.
  std::string_view line(data, n);
  // A new status line starts a new response (after a redirect): forget the
  // length the earlier one announced.
  if (line.substr(0, 5) == "HTTP/") sink->announced.reset();
  constexpr std::string_view kName = "content-length:";
  if (line.size() > kName.size()) {
    std::string lower(line.substr(0, kName.size()));
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF. Header names are compared in lower case since HTTP ignores their case.
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (lower == kName) {
      auto value = line.substr(kName.size());
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) {
        value.remove_suffix(1);
      }
      std::uint64_t length = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
      // The whole value must be a number that fits: "1234" is taken, while "12, 12" stops at the
      // comma and an oversized number reports an error. Both leave the length unknown instead of
      // wrong.
      if (ec == std::errc() && end == value.data() + value.size() && !value.empty()) {
        sink->announced = length;
      } else {
        sink->announced.reset();
      }
    }
  }
  return n;
}

size_t collect_package(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<DownloadSink*>(user);
  const size_t n = size * count;
  // Checked before the piece is used, so the text of an error page is neither counted as progress
  // nor stored as package bytes.
  const long status = response_status(sink->curl);
  if (status < 200 || status > 299) {
    sink->bad_status = status;
    return 0;
  }
  // An announced length over the cap ends the download at the first piece; the running size covers
  // replies that announce none or send more than they said.
  if ((sink->announced && *sink->announced > sink->cap) || sink->package.size() + n > sink->cap) {
    sink->too_large = true;
    return 0;
  }
  // Passes the length of this piece, not the sum; DownloadProgress::on_chunk does the adding. An
  // empty handler is skipped.
  if (*sink->on_chunk) (*sink->on_chunk)(n, sink->announced);
  sink->package.append(data, n);
  return n;
}

std::string status_failure(long status) {
  // The backticks are part of the text: 404 gives `Download request failed with status: 404 Not
  // Found`.
  return "`Download request failed with status: " + std::to_string(status) + " " + std::string(reason_phrase(status)) +
         "`";
}

}  // namespace

// Chosen when the program is compiled, so it names the build's processor type, not that of the
// machine it runs on.
std::string_view target_architecture() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#else
  return "unknown";
#endif
}

Updater::Updater(UpdaterConfig config) : config_(std::move(config)) {
  // Reads config_ because the parameter has already been moved from. Keys given by the caller are
  // kept as they are.
  if (config_.platform_keys.empty()) config_.platform_keys = platform_keys(target_architecture(), kPackageKind);
}

Expected<std::optional<FoundUpdate>, std::string> Updater::check(std::string_view manifest_url) const {
  Request r;
  // A manifest fetched over https is never followed to plain http.
  const bool secure = manifest_url.substr(0, 8) == "https://";
  if (auto ok = prepare(r, std::string(manifest_url), "Accept: application/json", config_, secure ? "https" : "http,https");
      !ok) {
    return fail(std::move(ok.error()));
  }
  ManifestSink sink{{}, config_.limits.max_manifest_bytes, false};
  CURL* c = r.curl.get();
  // Bounds the whole request, redirects included; download() sets no such limit.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(config_.limits.manifest_timeout.count()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect_manifest);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  const CURLcode code = curl_easy_perform(c);
  // Must come before the curl code: stopping in collect_manifest also yields a write error, whose
  // text would hide the size limit.
  if (sink.too_large) {
    return fail("the release manifest is larger than " + std::to_string(config_.limits.max_manifest_bytes) + " bytes");
  }
  if (code != CURLE_OK) return fail(curl_failure(r, code));
  const long status = response_status(c);
  // 204 is the server's way to say there is no release: a success holding an empty optional, not a
  // failure.
  if (status == 204) return std::optional<FoundUpdate>{};
  if (status < 200 || status > 299) return fail(std::string("Could not fetch a valid release JSON from the remote"));
  ManifestContext context{config_.current_version, config_.platform_keys, config_.public_key,
                          config_.limits.manifest_timeout};
  return evaluate_manifest(sink.body, context);
}

// Returns the bytes without checking the signature; a caller has to pass them through
// install_package.
Expected<std::string, std::string> Updater::download(const FoundUpdate& update, const ChunkHandler& on_chunk) const {
  Request r;
  // Redirects may use either scheme here, because the package is judged by its signature and not
  // by how it travelled.
  if (auto ok = prepare(r, update.download_url, "Accept: application/octet-stream", config_, "http,https"); !ok) {
    return fail(std::move(ok.error()));
  }
  CURL* c = r.curl.get();
  DownloadSink sink;
  sink.curl = c;
  sink.on_chunk = &on_chunk;
  sink.cap = config_.limits.max_package_bytes;
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(config_.limits.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, config_.limits.low_speed_bytes);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(config_.limits.low_speed_window.count()));
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, read_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &sink);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect_package);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  // The announced length counts the encoded bytes; ask for none.
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, nullptr);
  const CURLcode code = curl_easy_perform(c);
  // The sink's reasons go first, since a stop in collect_package shows up in code only as a write
  // error.
  if (sink.bad_status != 0) return fail(status_failure(sink.bad_status));
  if (sink.too_large) {
    return fail("the update package is larger than the allowed " + std::to_string(sink.cap) + " bytes");
  }
  if (code != CURLE_OK) return fail(curl_failure(r, code));
  // collect_package sees the status only when body bytes arrive, so an error reply with an empty
  // body is caught here.
  const long status = response_status(c);
  if (status < 200 || status > 299) return fail(status_failure(status));
  // A member of a local object is not moved implicitly; without std::move the whole package would
  // be copied in memory.
  return std::move(sink.package);
}

Expected<void, std::string> install_package(const FoundUpdate& update, std::string_view package) {
  // The signature is checked before anything touches the disk.
  if (auto ok = verify_update_signature(package, update.signature, update.public_key); !ok) {
    return fail(std::move(ok.error()));
  }
  // Asked only after the signature has passed, so a bad package reports its signature failure even
  // when no AppImage is running.
  auto target = running_appimage();
  if (!target) {
    return fail(std::string("the program does not run from an AppImage, so the update cannot be installed here"));
  }
  return install_appimage(package, *target);
}

// The views point at string literals and stay valid for the whole run. An unlisted number such as
// 599 takes the default, so status_failure still has a text to print.
std::string_view reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

}  // namespace pelvarok::updater
