/*
 * Runs a small HTTP/1.1 server on loopback that plays a fiscal drive for tests. One thread accepts
 * connections and hands each to a thread of its own, which reads a single request, logs it, picks
 * a reply, waits out any delay, sends and closes. A scripted reply wins over the natural one, and
 * natural answers move the shared state forward: a TXID is issued for a receipt, then registered,
 * then counted as synced. Connection threads and the test's own calls meet in that state, so
 * mutex_ guards it. Destruction stops the acceptor first and then joins the connection threads.
 */
#include "fakes/fake_fiscal_module.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "support/loopback.hpp"

namespace pelvarok::testing {
namespace {

// Applies to each poll, so the budget starts anew whenever some bytes arrive.
constexpr int kReadTimeoutMs = 10000;

std::string lower(std::string text) {
  // The cast matters because tolower is undefined for negative values, which a plain char can
  // hold.
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE could
    // end the whole test process. A send may take fewer bytes than offered, hence the loop.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;  // the client went away; nothing more to say
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Reads one request (request line, headers, Content-Length body). False when
// the client closed or stayed silent.
bool read_request(int fd, ModuleRequest& out) {
  std::string buffer;
  std::size_t header_end = std::string::npos;
  std::size_t content_length = 0;
  char chunk[8192];
  for (;;) {
    // The head is parsed once, on the pass that first sees the blank line; later passes just
    // gather body bytes.
    if (header_end == std::string::npos) {
      header_end = buffer.find("\r\n\r\n");
      if (header_end != std::string::npos) {
        // This view points into buffer and is valid until the next append, so everything kept from
        // it is copied into out.
        std::string_view head(buffer.data(), header_end);
        auto line_end = head.find("\r\n");
        std::string_view request_line = head.substr(0, line_end);
        auto sp1 = request_line.find(' ');
        auto sp2 = request_line.find(' ', sp1 + 1);
        if (sp1 == std::string_view::npos || sp2 == std::string_view::npos) return false;
        out.method = std::string(request_line.substr(0, sp1));
        out.path = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
        // Without header lines there is no line break inside head, and the loop below is skipped.
        std::size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 2;
        while (pos < head.size()) {
          auto next = head.find("\r\n", pos);
          if (next == std::string_view::npos) next = head.size();
          std::string_view line = head.substr(pos, next - pos);
          auto colon = line.find(':');
          if (colon != std::string_view::npos) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            // Lower-case keys make the content-length lookup independent of the client's spelling.
            // A repeated header keeps its last value.
            out.headers[lower(std::string(line.substr(0, colon)))] = std::string(value);
          }
          pos = next + 2;
        }
        if (auto it = out.headers.find("content-length"); it != out.headers.end()) {
          content_length = std::stoul(it->second);
        }
      }
    }
    // The 4 is the blank-line separator. "GET /x HTTP/1.1" with no headers has header_end 15, so
    // 15 + 4 + 0 = 19 bytes complete the request. Without Content-Length the body is taken as
    // empty.
    if (header_end != std::string::npos && buffer.size() >= header_end + 4 + content_length) {
      out.body = buffer.substr(header_end + 4, content_length);
      return true;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kReadTimeoutMs) <= 0) return false;
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

std::string reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' needs two characters after it: "%41" becomes "A", while a trailing "%4" is copied as
    // it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string now_digits() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  // The format yields 14 digits plus the terminator, which fits in 16.
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
  return buf;
}

FakeReply module_error(int status, const std::string& code) {
  return FakeReply::json(status, {{"Message", code}});
}

}  // namespace

FakeReply FakeReply::json(int status, const nlohmann::json& value) {
  FakeReply r;
  r.status = status;
  // dump() throws on invalid UTF-8, so a reply with such bytes has to be built through text() or
  // by setting body directly.
  r.body = value.dump();
  return r;
}

FakeReply FakeReply::json_string(int status, const std::string& text) {
  return json(status, nlohmann::json(text));
}

FakeReply FakeReply::text(int status, std::string body) {
  FakeReply r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = "text/plain; charset=utf-8";
  return r;
}

FakeFiscalModule::FakeFiscalModule() {
  const LoopbackListener listener = listen_on_loopback(64);
  if (listener.fd < 0) throw std::runtime_error("bind/listen on 127.0.0.1 failed");
  listen_fd_ = listener.fd;
  port_ = listener.port;
  // Started last, since accept_loop reads listen_fd_ at once. A throw above therefore leaves no
  // thread to join.
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeFiscalModule::~FakeFiscalModule() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that wait_or_stop cannot test the flag, miss the notification and
    // sleep on through its delay.
    stopping_ = true;
  }
  stop_cv_.notify_all();
  ::shutdown(listen_fd_, SHUT_RDWR);
  // The shutdown above wakes a blocked accept4. Joining before the close keeps the descriptor
  // number from being reused while the acceptor may still use it, and after it connections_ no
  // longer grows.
  acceptor_.join();
  ::close(listen_fd_);
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(connections_);
  }
  // Joined without the lock, because these threads still need mutex_ to finish. One waiting in
  // read_request is not woken by stop_cv_ and can hold this up until its poll times out.
  for (auto& t : threads) t.join();
}

std::string FakeFiscalModule::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeFiscalModule::script(std::string_view endpoint, FakeReply reply, int times) {
  std::lock_guard lock(mutex_);
  // Replies for one endpoint queue in call order, so one with times -1 keeps later ones from being
  // reached until clear_scripts().
  scripts_[std::string(endpoint)].push_back(Script{std::move(reply), times});
}

void FakeFiscalModule::clear_scripts() {
  std::lock_guard lock(mutex_);
  scripts_.clear();
}

void FakeFiscalModule::set_delay(std::string_view endpoint, std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  delays_[std::string(endpoint)] = delay;
}

void FakeFiscalModule::set_first_unacknowledged(std::string time) {
  std::lock_guard lock(mutex_);
  first_unacknowledged_ = std::move(time);
}

void FakeFiscalModule::set_z_report_open(bool open) {
  std::lock_guard lock(mutex_);
  z_open_ = open;
}

std::vector<ModuleRequest> FakeFiscalModule::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::size_t FakeFiscalModule::count(std::string_view endpoint) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& r : log_) {
    // The list path is compared whole; the others are prefixes because the drive id follows them.
    // Scripted requests count too, as logging comes before the choice of reply.
    if (endpoint == kEpList ? r.path == endpoint : r.path.starts_with(endpoint)) ++n;
  }
  return n;
}

std::vector<std::string> FakeFiscalModule::issued_txids() const {
  std::lock_guard lock(mutex_);
  return issued_;
}

std::vector<std::string> FakeFiscalModule::registered_txids() const {
  std::lock_guard lock(mutex_);
  return registered_order_;
}

nlohmann::json FakeFiscalModule::receipt_of(const std::string& txid) const {
  std::lock_guard lock(mutex_);
  auto it = receipts_.find(txid);
  // An unknown TXID gives a null JSON value.
  return it == receipts_.end() ? nlohmann::json() : it->second;
}

void FakeFiscalModule::accept_loop() {
  for (;;) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    // Taken after accept4 returns, so waiting for a client never blocks the other users of the
    // mutex. Checking stopping_ and adding the thread under one lock means the destructor's swap
    // sees every thread.
    std::lock_guard lock(mutex_);
    if (stopping_) {
      if (fd >= 0) ::close(fd);
      return;
    }
    if (fd < 0) continue;
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

bool FakeFiscalModule::wait_or_stop(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  // True when the full delay passed, false when the module is stopping. The wait releases the
  // mutex, so other requests go on meanwhile.
  return !stop_cv_.wait_for(lock, delay, [this] { return stopping_; });
}

void FakeFiscalModule::serve(int fd) {
  ModuleRequest request;
  if (!read_request(fd, request)) {
    ::close(fd);
    return;
  }
  // The request is logged here, before any delay, so a test can see it while its reply is still
  // held back.
  FakeReply reply = answer(request);
  {
    std::lock_guard lock(mutex_);
    for (const auto& [endpoint, delay] : delays_) {
      // Adds to the reply's own delay: a scripted 50 ms plus an endpoint delay of 200 ms waits 250
      // ms.
      if (endpoint == kEpList ? request.path == endpoint : request.path.starts_with(endpoint)) reply.delay += delay;
    }
  }
  if (reply.delay.count() > 0 && !wait_or_stop(reply.delay)) {
    ::close(fd);
    return;
  }
  if (reply.cut == FakeReply::Cut::BeforeHeaders) {
    ::close(fd);
    return;
  }
  // The announced length is the full one even for a MidBody cut, which is how the client can tell
  // that the body ended early.
  const std::size_t length = reply.oversized_bytes > 0 ? reply.oversized_bytes : reply.body.size();
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
  head += "Content-Type: " + reply.content_type + "\r\n";
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  head += "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
  send_all(fd, head);
  if (reply.cut == FakeReply::Cut::MidBody) {
    // Half is rounded down: 5 of 11 bytes. This cut takes precedence over oversized_bytes.
    send_all(fd, std::string_view(reply.body).substr(0, reply.body.size() / 2));
  } else if (reply.oversized_bytes > 0) {
    const std::string chunk(64 * 1024, 'x');
    for (std::size_t sent = 0; sent < length; sent += chunk.size()) {
      // The last piece is trimmed to match Content-Length: 150000 bytes go out as 65536, 65536 and
      // 18928.
      send_all(fd, std::string_view(chunk).substr(0, std::min(chunk.size(), length - sent)));
    }
  } else {
    send_all(fd, reply.body);
  }
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

FakeReply FakeFiscalModule::answer(const ModuleRequest& request) {
  {
    std::lock_guard lock(mutex_);
    log_.push_back(request);
    for (auto& [endpoint, list] : scripts_) {
      bool match = endpoint == kEpList ? request.path == endpoint : request.path.starts_with(endpoint);
      if (!match || list.empty()) continue;
      // Copied before the erase below can destroy the script that holds it.
      FakeReply reply = list.front().reply;
      // With times 2 the first use leaves 1 and the second removes the script. At -1 the count is
      // never touched, so the reply stays.
      if (list.front().times > 0 && --list.front().times == 0) list.erase(list.begin());
      return reply;
    }
  }
  // Called after the lock's scope ends, because natural_answer locks the same non-recursive mutex.
  return natural_answer(request);
}

FakeReply FakeFiscalModule::natural_answer(const ModuleRequest& request) {
  std::lock_guard lock(mutex_);
  const std::string& path = request.path;
  // Everything after the prefix is taken as the drive id and decoded, so a percent-encoded id
  // still matches.
  auto drive_of = [&](std::string_view prefix) { return percent_decode(std::string_view(path).substr(prefix.size())); };
  auto known = [&](std::string_view prefix) { return drive_of(prefix) == kFakeFactoryId; };
  const bool get = request.method == "GET";

  if (get && path == kEpList) {
    return FakeReply::json(200, nlohmann::json::array({{{"FactoryID", kFakeFactoryId},
                                                        {"ReaderName", "ACS ACR38U-I1 00 00"},
                                                        {"AppletVersion", "0400"}}}));
  }
  if (get && path.starts_with(kEpInfo)) {
    if (!known(kEpInfo)) return module_error(404, "FISCAL_DRIVE_NOT_FOUND");
    return FakeReply::json(200, {{"TerminalID", kFakeTerminalId}, {"AppletVersion", "0400"}, {"Locked", false},
                                 {"POSLocked", false}});
  }
  if (get && path.starts_with(kEpMemory)) {
    if (!known(kEpMemory)) return module_error(404, "FISCAL_DRIVE_NOT_FOUND");
    // The last sequence number handed out; 100 before the first registration.
    return FakeReply::json(200, {{"ReceiptSeq", next_seq_ - 1},
                                 {"ReceiptsCount", static_cast<std::int64_t>(registered_.size())},
                                 {"ZReportsCount", z_reports_},
                                 {"FirstUnacknowledgedReceiptTime", first_unacknowledged_},
                                 {"LastOperationTime", now_digits()}});
  }
  if (request.method != "POST") return module_error(404, "NOT_FOUND");
  if (path.starts_with(kEpZOpen)) {
    if (!known(kEpZOpen)) return module_error(404, "FISCAL_DRIVE_NOT_FOUND");
    if (z_open_) return module_error(500, "ZREPORT_IS_ALREADY_OPENED");
    z_open_ = true;
    // Counted on opening, not on closing. set_z_report_open() changes the flag alone and leaves
    // this count as it is.
    ++z_reports_;
    return FakeReply::json(200, nlohmann::json::object());
  }
  if (path.starts_with(kEpZClose)) {
    if (!known(kEpZClose)) return module_error(404, "FISCAL_DRIVE_NOT_FOUND");
    if (!z_open_) return module_error(500, "ZREPORT_IS_NOT_OPENED");
    z_open_ = false;
    return FakeReply::json(200, nlohmann::json::object());
  }
  if (path.starts_with(kEpGetTxid)) {
    if (!known(kEpGetTxid)) return module_error(404, "FISCAL_DRIVE_NOT_FOUND");
    // With exceptions off, malformed JSON comes back as a discarded value, which the next check
    // turns into a 400.
    auto receipt = nlohmann::json::parse(request.body, nullptr, false);
    if (receipt.is_discarded() || !receipt.is_object() || !receipt.contains("Items")) {
      return module_error(400, "RECEIPT_FORMAT_INVALID");
    }
    char txid[40];
    // Gives 36 characters, the first being 05e1fa47-0000-4000-8000-000000000001. The counter is
    // printed in hex, and each call issues a new TXID even for an identical receipt.
    std::snprintf(txid, sizeof txid, "%08llx-0000-4000-8000-%012llx", 0x5e1fa47ULL,
                  static_cast<unsigned long long>(next_txid_++));
    issued_.push_back(txid);
    receipts_[txid] = receipt;
    return FakeReply::json(200, {{"TXID", txid}});
  }
  if (path.starts_with(kEpRegister)) {
    if (!known(kEpRegister)) return module_error(404, "FISCAL_DRIVE_NOT_FOUND");
    auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object() || !body.contains("TXID") || !body["TXID"].is_string()) {
      return module_error(400, "TXID_REQUIRED");
    }
    const std::string txid = body["TXID"].get<std::string>();
    if (!receipts_.contains(txid)) return module_error(400, "TXID_NOT_FOUND");
    // Registering again returns the stored answer, so a client's retry uses up no sequence number
    // and adds nothing to registered_order_ or unsynced_.
    if (auto it = registered_.find(txid); it != registered_.end()) return FakeReply::json(200, it->second);
    const std::int64_t seq = next_seq_++;
    const std::string when = now_digits();
    char sign[16];
    // Depends on seq alone, so it is repeatable: 101 gives 99227629298, padded to "099227629298".
    // The modulo keeps it within 12 digits.
    std::snprintf(sign, sizeof sign, "%012lld", static_cast<long long>((seq * 982451653LL + 12345) % 1000000000000LL));
    nlohmann::json registered = {
        {"TerminalID", kFakeTerminalId},
        {"ReceiptSeq", seq},
        {"DateTime", when},
        {"FiscalSign", sign},
        {"QRCodeURL", "https://ofd.soliq.uz/check?t=" + std::string(kFakeTerminalId) + "&r=" + std::to_string(seq) +
                          "&c=" + when + "&s=" + sign}};
    registered_[txid] = registered;
    registered_order_.push_back(txid);
    ++unsynced_;
    return FakeReply::json(200, registered);
  }
  if (path.starts_with(kEpFullSync)) {
    if (!known(kEpFullSync)) return module_error(404, "FISCAL_DRIVE_NOT_FOUND");
    // One call syncs at most 32 receipts: with 40 pending, successive calls report 32, 8 and then
    // 0.
    std::int64_t n = std::min<std::int64_t>(unsynced_, 32);
    unsynced_ -= n;
    return FakeReply::json(200, {{"SuccessfulsCount", n}, {"FailedsCount", 0}});
  }
  return module_error(404, "NOT_FOUND");
}

}  // namespace pelvarok::testing
