/*
 * Plays the shop's HTTP server on a loopback socket. One thread accepts connections and gives each
 * a worker running serve(), which parses and logs a request, asks take_script() for a scripted
 * reply or fault, and otherwise lets handle() answer. handle() routes to pairing, sign-in, offline
 * grants and sales, and a small till kept in memory; once forward_to() has set a port, other API
 * calls go to the shop server behind it. Tests and workers share the state under one mutex, which
 * is not held while a request is forwarded. TlsTestServer stands apart: it makes a short-lived
 * certificate chain and runs openssl's test server with it.
 */
#include "fakes/fake_shop_server.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "support/grant_signer.hpp"
#include "support/loopback.hpp"
#include "support/run_program.hpp"
#include "support/virtual_display.hpp"

namespace pelvarok::testing {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr const char* kSalesPath = "/api/v1/device/offline-sales/sync";
// Goes out with the grants, and feeds the till's online catalog, until set_catalog_json() replaces
// it.
constexpr const char* kDefaultCatalog =
    R"({"branch_id":"branch-1","products":[{"id":"prod-1","name":"Non","kind":"goods","unit":"pcs",)"
    R"("allow_fractional":false,"track_stock":true,"modifier_group_ids":[],"variants":[{"id":"var-1",)"
    R"("name":"Oddiy","sku":"NON-1","barcode":"4780000000011","price_amount":500000}]}]})";

// HTTP header names are compared without regard to case.
bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // tolower is undefined for a negative char, hence the casts.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Clients go by the number, so a code without an entry gets a filler: 304 is sent as "304 Status".
const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 426: return "Upgrade Required";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
  }
}

// send() may take only part of the bytes, so the rest is offered again. MSG_NOSIGNAL turns a
// connection closed by the client into an error here, where SIGPIPE would end the test program.
bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string b64url(const unsigned char* data, std::size_t len) {
  // The length counts the closing zero that sodium writes, and the resize below takes it off: a
  // 32-byte key needs 44 characters here and ends as 43.
  std::string out(sodium_base64_encoded_len(len, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), data, len, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(std::strlen(out.c_str()));
  return out;
}

// The checksum that gzip puts in its trailer. The table is built once, at the first call, and C++
// makes that start-up safe between workers. Empty data gives 0, because the start value and the
// final xor cancel out.
std::uint32_t crc32(const std::string& data) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      // Works off one bit per round: the value moves right, and the polynomial is folded in when
      // the bit shifted out was 1.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : data) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Lowest byte first: 0x01020304 is appended as 04 03 02 01.
void put_le32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Sleeps in 5 ms steps, so a long scripted delay does not hold up the destructor once stopping_ is
// set.
void sleep_unless(const std::atomic<bool>& stop, std::chrono::milliseconds total) {
  const auto until = Clock::now() + total;
  while (!stop.load() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// A request of the fake's own to the shop it forwards to.
LoggedRequest own_request(std::string method, std::string target, std::string body = {}) {
  LoggedRequest r;
  r.method = std::move(method);
  // The path has to be cut out before target is moved from on the next line. Without a "?" find
  // gives npos and the path is the whole target.
  r.path = target.substr(0, target.find('?'));
  r.target = std::move(target);
  if (!body.empty()) r.headers = {{"Content-Type", "application/json"}};
  r.body = std::move(body);
  return r;
}

ScriptedReply json_reply(int status, std::string body) {
  ScriptedReply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

}  // namespace

// The first header of that name, in any case. An absent header gives nullopt, which differs from
// one sent with an empty value.
std::optional<std::string> LoggedRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (iequal(n, name)) return v;
  }
  return std::nullopt;
}

// Names as the client spelled them, in the order sent, repeats included.
std::vector<std::string> LoggedRequest::header_names() const {
  std::vector<std::string> out;
  for (const auto& h : headers) out.push_back(h.first);
  return out;
}

// Refusals share this shape: {"error":{"code":...,"message":...}}.
ScriptedReply ScriptedReply::envelope(int status, const std::string& code, const std::string& message) {
  json body = {{"error", {{"code", code}, {"message", message}}}};
  return json_reply(status, body.dump());
}

// The delay runs before the request is handled, so the shop's state does not change until it is
// over.
ScriptedReply ScriptedReply::passthrough_after(std::chrono::milliseconds delay) {
  ScriptedReply r;
  r.pass = true;
  r.delay = delay;
  return r;
}

// Makes a valid gzip stream without a compression library by using deflate's "stored" blocks,
// which carry the data unchanged.
std::string gzip_stored(const std::string& data) {
  // The length is given because the header holds zero bytes, at which a plain C string would end.
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  std::size_t pos = 0;
  // Runs at least once, since even empty data needs one final block.
  do {
    // A stored block has a 16-bit length, so longer data is split: 70000 bytes become blocks of
    // 65535 and 4465, and only the second is marked as last.
    const std::size_t len = std::min<std::size_t>(65535, data.size() - pos);
    const bool last = pos + len == data.size();
    out += static_cast<char>(last ? 1 : 0);
    out += static_cast<char>(len & 0xFF);
    out += static_cast<char>((len >> 8) & 0xFF);
    // The length is repeated with its bits inverted, as the format demands; a decoder rejects the
    // block if the two do not agree.
    out += static_cast<char>(~len & 0xFF);
    out += static_cast<char>((~len >> 8) & 0xFF);
    out.append(data, pos, len);
    pos += len;
  } while (pos < data.size());
  // The trailer is the checksum and the size of the data before packing, the size modulo 2^32.
  put_le32(out, crc32(data));
  put_le32(out, static_cast<std::uint32_t>(data.size()));
  return out;
}

FakeShopServer::FakeShopServer() : FakeShopServer("127.0.0.1") {}

// The generator starts from a fixed seed, so random faults repeat from run to run. The accepting
// thread starts last, as it needs the socket, and the port is known once the constructor returns.
FakeShopServer::FakeShopServer(std::string address)
    : address_(std::move(address)), rng_(12345), catalog_json_(kDefaultCatalog) {
  // A negative result is a failure; 1 only means that sodium was already set up, as for a second
  // server in the same program.
  if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
  // Each server has a key pair of its own, so a grant verifies only against the key of the server
  // that signed it.
  crypto_sign_keypair(public_key_, secret_key_);
  const LoopbackListener listener = listen_on_ipv4(address_.c_str(), 64);
  if (listener.fd < 0) throw std::runtime_error("fake shop server: cannot listen on " + address_);
  listen_fd_ = listener.fd;
  port_ = listener.port;
  acceptor_ = std::thread([this] { accept_loop(); });
}

// The order matters. With the accepting thread joined first, no new worker can appear; shutting
// the sockets down then wakes the workers blocked in recv(), and only after that can they be
// joined.
FakeShopServer::~FakeShopServer() {
  stopping_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  ::close(listen_fd_);
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex);
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    // The threads are taken out and joined after the lock is released, because each worker needs
    // the mutex to remove its descriptor before it ends.
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
}

std::string FakeShopServer::base_url() const { return "http://" + address_ + ":" + std::to_string(port_); }

void FakeShopServer::accept_loop() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 50 ms limit lets the loop notice stopping_ when no client comes.
    if (::poll(&p, 1, 50) <= 0) continue;
    // Close-on-exec keeps programs started by the test from inheriting the connection and holding
    // it open.
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Turns off Nagle's algorithm, so small replies leave without waiting for more data.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ++connections_;
    // Workers that finish remove their descriptors at the same time, hence the lock. Finished
    // threads stay in workers_ until the destructor joins them.
    std::lock_guard lock(mutex);
    open_fds_.insert(fd);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

// Serves one connection for as long as the client keeps it open. buf may hold the start of the
// next request after the current one, so it lives across rounds of the loop.
void FakeShopServer::serve(int fd) {
  std::string buf;
  char chunk[65536];
  // False when the client has closed the connection or the read failed; either way the connection
  // is given up without an answer.
  auto fill = [&]() {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buf.append(chunk, static_cast<std::size_t>(n));
    return true;
  };
  while (!stopping_) {
    std::size_t head_end;
    bool ok = true;
    while ((head_end = buf.find("\r\n\r\n")) == std::string::npos) {
      if (!(ok = fill())) break;
    }
    if (!ok) break;
    LoggedRequest req;
    // A view into buf, which the next fill() may move in memory. That is why the request line and
    // headers are copied into req before the body is read.
    std::string_view head(buf.data(), head_end);
    std::size_t line_end = head.find("\r\n");
    std::string_view request_line = head.substr(0, line_end);
    // The target lies between the first and last space: "GET /a?b=1 HTTP/1.1" gives the target
    // "/a?b=1" and the path "/a". With fewer than two spaces the connection is closed unanswered.
    auto sp1 = request_line.find(' ');
    auto sp2 = request_line.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 == sp1) break;
    req.method = std::string(request_line.substr(0, sp1));
    req.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
    req.path = req.target.substr(0, req.target.find('?'));
    std::size_t body_len = 0;
    bool close_after = false;
    // With no line break in the head there are no headers, and the loop below is skipped.
    std::size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
      std::size_t e = head.find("\r\n", pos);
      if (e == std::string_view::npos) e = head.size();
      std::string_view line = head.substr(pos, e - pos);
      auto colon = line.find(':');
      if (colon != std::string_view::npos) {
        std::string name(line.substr(0, colon));
        std::string value(trim(line.substr(colon + 1)));
        // Only Content-Length tells where the body ends; without it the body is taken as empty.
        if (iequal(name, "content-length")) body_len = std::strtoull(value.c_str(), nullptr, 10);
        if (iequal(name, "connection") && iequal(value, "close")) close_after = true;
        req.headers.emplace_back(std::move(name), std::move(value));
      }
      pos = e + 2;
    }
    // The 4 is the blank line, "\r\n\r\n", between head and body.
    const std::size_t need = head_end + 4 + body_len;
    while (buf.size() < need) {
      if (!(ok = fill())) break;
    }
    if (!ok) break;
    req.body = buf.substr(head_end + 4, body_len);
    // Bytes beyond this request stay in buf and are the start of the next one.
    buf.erase(0, need);

    {
      // Logged before any script applies, so requests() also shows those that were dropped or
      // never answered.
      std::lock_guard lock(mutex);
      log_.push_back(req);
    }
    std::optional<ScriptedReply> scripted = take_script(req.path);
    // Called on the worker's thread without the mutex, so the callback may use this server's own
    // methods.
    if (scripted && scripted->before_answer) scripted->before_answer();
    if (scripted && scripted->delay.count() > 0) sleep_unless(stopping_, scripted->delay);
    // Taken after the scripted delay, so handling_ns_ counts handling and sending but not the
    // wait.
    const auto started = Clock::now();
    // Lost on the way in: the connection closes and nothing has been handled, so the shop's state
    // is unchanged.
    if (scripted && scripted->drop) break;
    ScriptedReply reply;
    // With drop_after the request takes full effect and only the answer is lost. A sale is then
    // stored although the client saw a failure, which is the case its retry must cope with.
    if (!scripted || scripted->pass || scripted->drop_after) {
      reply = handle(req);
      if (scripted && scripted->after_handling) scripted->after_handling();
      if (scripted && scripted->break_body) reply.break_body = true;
    } else {
      reply = *scripted;
    }
    if (scripted && scripted->drop_after) {
      handling_ns_ += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started).count();
      break;
    }
    std::string out;
    // Sent exactly as scripted. The connection is closed afterwards, since nothing is known of
    // where such a reply ends.
    if (reply.raw) {
      out = *reply.raw;
    } else {
      std::string body = reply.gzip ? gzip_stored(reply.body) : reply.body;
      out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
      if (reply.content_type) out += "Content-Type: " + *reply.content_type + "\r\n";
      if (reply.gzip) out += "Content-Encoding: gzip\r\n";
      for (const auto& [n, v] : reply.headers) out += n + ": " + v + "\r\n";
      // HTTP gives these replies no body, so none is sent even if the reply carries one; a client
      // would take the bytes for the start of the next answer.
      const bool bodiless = reply.status == 204 || reply.status == 304 || req.method == "HEAD";
      if (!bodiless) {
        // A broken body promises 100 bytes too many and sends half of the real ones: for 200 bytes
        // it announces 300, sends 100 and closes, so the client sees the answer cut off.
        std::size_t announced = body.size() + (reply.break_body ? 100 : 0);
        out += "Content-Length: " + std::to_string(announced) + "\r\n";
      }
      out += "\r\n";
      if (!bodiless) out += reply.break_body ? body.substr(0, body.size() / 2) : body;
    }
    bool sent = send_all(fd, out);
    handling_ns_ += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started).count();
    if (!sent || close_after || reply.break_body || reply.raw) break;
  }
  std::lock_guard lock(mutex);
  // Removed and closed under the same lock. The destructor could otherwise shut down a descriptor
  // number that had been closed and given to something else.
  open_fds_.erase(fd);
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

// Decides the fate of one request: an unreachable server drops it, then a random fault may strike,
// then the path's first script applies. nullopt means normal handling. A random fault returns
// before the scripts are looked at and does not use one up.
std::optional<ScriptedReply> FakeShopServer::take_script(const std::string& path) {
  if (unreachable_) {
    ScriptedReply lost;
    lost.drop = true;
    return lost;
  }
  std::lock_guard lock(mutex);
  if (auto f = fault_rates_.find(path); f != fault_rates_.end()) {
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    // The draw is at least 0 and below 1, so a rate of 0 never faults and a rate of 1 always does.
    if (chance(rng_) < f->second) {
      ScriptedReply r;
      // Four kinds of fault, equally likely: lost before handling, lost after it, a 502 without
      // handling, and handled with a cut-off answer.
      switch (rng_() % 4) {
        case 0: r.drop = true; break;
        case 1: r.drop_after = true; break;
        case 2: r = ScriptedReply::envelope(502, "bad_gateway", "Bad gateway"); break;
        default: r.pass = true; r.break_body = true; break;
      }
      return r;
    }
  }
  auto it = scripts_.find(path);
  if (it == scripts_.end() || it->second.empty()) return std::nullopt;
  Script& s = it->second.front();
  // Copied first, because the pop on the next line destroys the entry s refers to.
  ScriptedReply r = s.reply;
  // Only a positive count runs down: a script for 2 times serves two requests and is then removed.
  // One added with -1 stays at the front, so later scripts for the path wait until
  // clear_scripts().
  if (s.remaining > 0 && --s.remaining == 0) it->second.pop_front();
  return r;
}

// Scripts for a path queue up and are used in the order added.
void FakeShopServer::script(const std::string& path, ScriptedReply reply, int times) {
  std::lock_guard lock(mutex);
  scripts_[path].push_back({std::move(reply), times});
}

void FakeShopServer::script_always(const std::string& path, ScriptedReply reply) {
  std::lock_guard lock(mutex);
  scripts_[path].push_back({std::move(reply), -1});
}

// Takes away the random faults too, but leaves unreachable_ as it is.
void FakeShopServer::clear_scripts() {
  std::lock_guard lock(mutex);
  scripts_.clear();
  fault_rates_.clear();
}

// One generator serves all paths, so seeding restarts the draws for each of them. Workers draw in
// the order they get the mutex; with parallel requests the draws repeat, but not which request
// gets which.
void FakeShopServer::set_random_faults(const std::string& path, double rate, std::uint32_t seed) {
  std::lock_guard lock(mutex);
  fault_rates_[path] = rate;
  rng_.seed(seed);
}

// Returns a copy, as workers may go on logging.
std::vector<LoggedRequest> FakeShopServer::requests() const {
  std::lock_guard lock(mutex);
  return log_;
}

// Compares the path without its query string.
std::vector<LoggedRequest> FakeShopServer::requests_to(const std::string& path) const {
  std::lock_guard lock(mutex);
  std::vector<LoggedRequest> out;
  for (const auto& r : log_) {
    if (r.path == path) out.push_back(r);
  }
  return out;
}

std::size_t FakeShopServer::count(const std::string& path) const { return requests_to(path).size(); }

void FakeShopServer::clear_log() {
  std::lock_guard lock(mutex);
  log_.clear();
}

// Gives a token without a sign-in. Such a session has no user, so while forwarding is on, calls
// that need one are refused with 401. A device not seen before also gets a secret, with which it
// can sign in later.
std::string FakeShopServer::open_session(const std::string& device_id) {
  std::lock_guard lock(mutex);
  std::string token = "tok-" + std::to_string(next_token_++) + "-" + device_id;
  sessions_[token] = device_id;
  if (!device_secrets_.count(device_id)) device_secrets_[device_id] = "secret-" + device_id;
  return token;
}

// The tokens merely become unknown. They are not added to ended_tokens_, so only calls that look
// up a session notice.
void FakeShopServer::end_all_sessions() {
  std::lock_guard lock(mutex);
  sessions_.clear();
}

// Unlike end_all_sessions(), this remembers the token, so handle() refuses it on any path after
// pairing, sign-in and logout.
void FakeShopServer::revoke_session(const std::string& token) {
  std::lock_guard lock(mutex);
  sessions_.erase(token);
  session_users_.erase(token);
  ended_tokens_.insert(token);
}

std::size_t FakeShopServer::live_sessions() const {
  std::lock_guard lock(mutex);
  return sessions_.size();
}

std::optional<std::string> FakeShopServer::device_secret(const std::string& device_id) const {
  std::lock_guard lock(mutex);
  auto it = device_secrets_.find(device_id);
  if (it == device_secrets_.end()) return std::nullopt;
  return it->second;
}

void FakeShopServer::set_grant(GrantSpec entry) {
  std::lock_guard lock(mutex);
  grant_ = std::move(entry);
}

std::string FakeShopServer::public_key_text() const {
  std::lock_guard lock(mutex);
  return b64url(public_key_, sizeof public_key_);
}

// Grants signed earlier no longer verify against public_key_text(); the next grant is signed with
// the new key and carries it.
void FakeShopServer::rotate_signing_key() {
  std::lock_guard lock(mutex);
  crypto_sign_keypair(public_key_, secret_key_);
}

void FakeShopServer::set_catalog_json(std::string catalog) {
  std::lock_guard lock(mutex);
  catalog_json_ = std::move(catalog);
  // Both forms of the online catalog are dropped, so the next request builds them from the new
  // one.
  pos_catalog_.reset();
  pos_catalog_doc_.reset();
}

void FakeShopServer::set_pos_catalog_limit(std::optional<std::size_t> products) {
  std::lock_guard lock(mutex);
  pos_catalog_limit_ = products;
  // Built anew from the grant's catalog, which also puts the stock back to its starting figure.
  pos_catalog_ = pos_catalog_reply();
  pos_catalog_doc_.reset();
}

// Sales made while this was off are not taken off afterwards.
void FakeShopServer::set_pos_stock_follows_sales(bool on) {
  std::lock_guard lock(mutex);
  pos_stock_follows_sales_ = on;
}

// The sold quantities taken off the online catalog's stock, its reply made
// again from the document kept (not from the grant's catalog, read again).
// The caller holds the mutex.
void FakeShopServer::take_off_stock(const json& items) {
  // Parsed on the first sale and then kept, so later sales need not parse a large catalog again.
  if (!pos_catalog_doc_) pos_catalog_doc_ = std::make_shared<json>(json::parse(pos_catalog_ ? *pos_catalog_ : pos_catalog_reply()));
  // Summed by variant first, so one pass over the catalog is enough: lines of 2 and 3 of one
  // variant take a stock of 100000 to 99995. Nothing stops the stock from going below zero.
  std::map<std::string, std::int64_t> sold;
  for (const auto& item : items) {
    if (item.is_object()) sold[item.value("variant_id", std::string())] += item.value("qty", std::int64_t{0});
  }
  for (auto& product : (*pos_catalog_doc_)["products"]) {
    for (auto& v : product["variants"]) {
      const auto it = sold.find(v.value("id", std::string()));
      if (it != sold.end()) v["available_qty"] = v.value("available_qty", std::int64_t{0}) - it->second;
    }
  }
  pos_catalog_ = pos_catalog_doc_->dump();
}

// The till's online catalog: the grant's products (the first pos_catalog_limit_
// of them), each variant with a stock to show. The caller holds the mutex.
std::string FakeShopServer::pos_catalog_reply() const {
  // With exceptions off, broken JSON gives a value that is not an object, and the till gets an
  // empty product list.
  auto grant_catalog = json::parse(catalog_json_, nullptr, false);
  json products = grant_catalog.is_object() ? grant_catalog.value("products", json::array()) : json::array();
  if (pos_catalog_limit_ && products.size() > *pos_catalog_limit_) {
    products.erase(products.begin() + static_cast<std::ptrdiff_t>(*pos_catalog_limit_), products.end());
  }
  json catalog = {{"categories", json::array()}, {"products", std::move(products)}, {"modifier_groups", json::array()}};
  for (auto& product : catalog["products"]) {
    for (auto& v : product["variants"]) v["available_qty"] = 100000;
  }
  return catalog.dump();
}

// The signature covers the JSON bytes themselves, not their encoded form, so a verifier must
// decode the first part before checking. Takes no lock: handle_grant() calls it with the mutex
// held, which keeps the key from being rotated meanwhile.
std::string FakeShopServer::sign_token(const std::string& payload_json) const {
  unsigned char sig[crypto_sign_BYTES];
  const auto* bytes = reinterpret_cast<const unsigned char*>(payload_json.data());
  crypto_sign_detached(sig, nullptr, bytes, payload_json.size(), secret_key_);
  return b64url(bytes, payload_json.size()) + "." + b64url(sig, sizeof sig);
}

// The sale is refused on every sync unless a result override for the same id exists, which comes
// first. An empty code or message leaves that field out of the result.
void FakeShopServer::set_conflict(const std::string& client_sale_id, const std::string& code,
                                  const std::string& message) {
  std::lock_guard lock(mutex);
  conflicts_[client_sale_id] = {code, message};
}

// The given JSON becomes the sale's result word for word. With nullopt the sale gets no result at
// all, as if the shop had passed over it.
void FakeShopServer::set_result_override(const std::string& client_sale_id, std::optional<std::string> result_json) {
  std::lock_guard lock(mutex);
  overrides_[client_sale_id] = std::move(result_json);
}

// Counts sales that became orders. Sales sent again count once; those answered by a conflict or an
// override do not count.
std::size_t FakeShopServer::stored_sales() const {
  std::lock_guard lock(mutex);
  return orders_.size();
}

// How often each sale arrived, repeats, conflicts and overridden ones included. This is how a test
// can tell a retry from a first sending.
std::map<std::string, int> FakeShopServer::sale_receipts() const {
  std::lock_guard lock(mutex);
  return sale_receipts_;
}

// The sale as first received; a later sending with other contents does not replace it.
std::optional<std::string> FakeShopServer::stored_sale(const std::string& client_sale_id) const {
  std::lock_guard lock(mutex);
  auto it = sale_bodies_.find(client_sale_id);
  if (it == sale_bodies_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::pair<std::string, std::int64_t>> FakeShopServer::order_of(const std::string& client_sale_id) const {
  std::lock_guard lock(mutex);
  auto it = orders_.find(client_sale_id);
  if (it == orders_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> FakeShopServer::integrity_events() const {
  std::lock_guard lock(mutex);
  return integrity_events_;
}

std::vector<std::string> FakeShopServer::fiscal_receipts() const {
  std::lock_guard lock(mutex);
  return fiscal_receipts_;
}

// Locks the mutex itself, so handlers call it before they take the lock. The 7 cut off below is
// the length of "Bearer ".
std::optional<std::string> FakeShopServer::session_device(const LoggedRequest& request) const {
  auto auth = request.header("authorization");
  if (!auth || !auth->starts_with("Bearer ")) return std::nullopt;
  std::lock_guard lock(mutex);
  auto it = sessions_.find(auth->substr(7));
  if (it == sessions_.end()) return std::nullopt;
  return it->second;
}

// The order of the checks is part of the behaviour. Pairing, sign-in and logout come first, so a
// client with an ended token can still sign in. Device calls come next and are answered here even
// while forwarding; then public paths, forwarded calls, the till, and last the echo.
ScriptedReply FakeShopServer::handle(const LoggedRequest& req) {
  const std::string& p = req.path;
  if (p == "/api/v1/device/pair" && req.method == "POST") return handle_pair(req);
  if (p == "/api/v1/auth/device-session" && req.method == "POST") return handle_session(req);
  // Answers 204 with or without a token, so logging out twice does no harm.
  if (p == "/api/v1/auth/logout" && req.method == "POST") {
    if (auto auth = req.header("authorization"); auth && auth->starts_with("Bearer ")) {
      std::lock_guard lock(mutex);
      sessions_.erase(auth->substr(7));
      session_users_.erase(auth->substr(7));
      ended_tokens_.insert(auth->substr(7));
    }
    ScriptedReply r;
    r.status = 204;
    // A 204 has no body, so it must not name a type for one.
    r.content_type.reset();
    return r;
  }
  // A session the shop ended is refused wherever its token goes.
  if (auto auth = req.header("authorization"); auth && auth->starts_with("Bearer ")) {
    // The lock ends with this block, since the handlers called further down take the mutex
    // themselves.
    std::lock_guard lock(mutex);
    if (ended_tokens_.contains(auth->substr(7))) {
      return ScriptedReply::envelope(401, "unauthorized", "Sessiya tugagan. Qaytadan kiring");
    }
  }
  const bool device_call = p == "/api/v1/device/offline-grant" || p == kSalesPath ||
                           p == "/api/v1/device/integrity-events" || p == "/api/v1/device/fiscal-receipts";
  if (device_call) {
    auto device = session_device(req);
    if (!device) return ScriptedReply::envelope(401, "unauthorized", "Sessiya tugagan. Qaytadan kiring");
    if (p == "/api/v1/device/offline-grant") {
      // Without a shop behind, the grant goes out as set_grant() left it.
      if (forward_port_ == 0) return handle_grant(req, *device);
      // The grant belongs to the shift the user has open at the shop, as the server's would.
      const auto user = session_user(req);
      if (!user) return ScriptedReply::envelope(401, "unauthorized", "Sessiya tugagan. Qaytadan kiring");
      // Both requests go over the network, so they are made before the mutex is taken.
      const auto me = json::parse(forward(own_request("GET", "/api/v1/me"), *user).body, nullptr, false);
      const auto shifts =
          json::parse(forward(own_request("GET", "/api/v1/store/pos/shifts/mine"), *user).body, nullptr, false);
      // An unreadable answer and an empty list of shifts both count as having no open shift.
      if (!me.is_object() || !shifts.is_array() || shifts.empty()) {
        return ScriptedReply::envelope(409, "shift_required", "Avval smenani oching");
      }
      // Writes the user's real ids into grant_, where they stay for later grants. The block ends
      // before handle_grant(), which locks again.
      std::lock_guard lock(mutex);
      grant_.tenant_id = me["tenant"].value("id", "");
      grant_.user_id = me["user"].value("id", "");
      grant_.shift_id = shifts[0].value("id", "");
      grant_.branch_id = shifts[0].value("branch_id", "");
      // The same register that handle_pair() gives a device while forwarding is on.
      grant_.register_id = "r-1";
    }
    if (p == "/api/v1/device/offline-grant") return handle_grant(req, *device);
    if (p == kSalesPath) return handle_sales(req);
    auto body = json::parse(req.body, nullptr, false);
    std::lock_guard lock(mutex);
    if (p == "/api/v1/device/integrity-events") {
      if (body.is_discarded() || !body.contains("events")) return ScriptedReply::envelope(400, "bad_request", "events");
      // Each event is kept on its own, while a fiscal receipt below is kept as its whole body,
      // unparsed.
      for (const auto& e : body["events"]) integrity_events_.push_back(e.dump());
      return json_reply(200, R"({"accepted":)" + std::to_string(body["events"].size()) + "}");
    }
    fiscal_receipts_.push_back(req.body);
    return json_reply(200, R"({"ok":true})");
  }
  // The shop's public paths (its name on the sign-in screen) need no session.
  if (forward_port_ != 0 && p.starts_with("/api/v1/public/")) return forward(req, {});
  if (forward_port_ != 0 && p.starts_with("/api/v1/")) {
    // The user comes from a forwarded sign-in, since the shop behind is told who calls by name and
    // not by this server's token.
    const auto user = session_user(req);
    if (!user) return ScriptedReply::envelope(401, "unauthorized", "Sessiya tugagan. Qaytadan kiring");
    return forward(req, *user);
  }
  // nullopt means that the till does not answer this request, and it goes on to the echo.
  if (auto till = handle_till(req)) return *till;
  if (p.starts_with("/api/v1/")) {
    // An API call with no handler gets its own method and target back, so a test can see what
    // reached the shop.
    json echo = {{"method", req.method}, {"target", req.target}};
    return json_reply(200, echo.dump());
  }
  return ScriptedReply::envelope(404, "not_found", "Topilmadi");
}

std::size_t FakeShopServer::till_sales() const {
  std::lock_guard lock(mutex);
  return till_sales_.size();
}

std::vector<std::string> FakeShopServer::till_shift_statuses() const {
  std::lock_guard lock(mutex);
  std::vector<std::string> out;
  for (const auto& s : till_shifts_) out.push_back(s.id + (s.open ? ":open" : ":closed"));
  return out;
}

// A small shop kept in memory: shifts, sales, receipts and their print counts. It answers only /me
// and paths under /store/, and only for a live session. The mutex is held from here to the end, so
// the helpers it uses take no lock.
std::optional<ScriptedReply> FakeShopServer::handle_till(const LoggedRequest& req) {
  const std::string& p = req.path;
  const bool till_path = p == "/api/v1/me" || p.starts_with("/api/v1/store/");
  if (!till_path || !session_device(req)) return std::nullopt;
  // An empty body is read as an empty object, so the defaults given to value() apply.
  auto body = json::parse(req.body.empty() ? "{}" : req.body, nullptr, false);
  std::lock_guard lock(mutex);
  auto report = [&](const TillShift& s) {
    // What the drawer should hold. With a float of 100000 and cash sales of 500000 that is 600000;
    // counting 590000 at the close gives a variance of -10000. An open shift reports null for both
    // the count and the variance.
    const std::int64_t expected = s.float_amount + s.cash_sales;
    json shift = {{"id", s.id},
                  {"number", s.number},
                  {"status", s.open ? "open" : "closed"},
                  {"register_name", "Kassa 1"},
                  {"opened_by_name", "Kassir Aziza"},
                  {"opened_at", "2026-12-14T04:00:00Z"},
                  {"closed_at", s.open ? json(nullptr) : json("2026-12-14T12:00:00Z")},
                  {"counted_cash_amount", s.open ? json(nullptr) : json(s.counted)},
                  {"variance_amount", s.open ? json(nullptr) : json(s.counted - expected)},
                  {"close_note", s.note.empty() ? json(nullptr) : json(s.note)}};
    json cash = {{"opening_float_amount", s.float_amount}, {"cash_sales_amount", s.cash_sales},
                 {"cash_refunds_amount", 0}, {"cash_in_amount", 0}, {"cash_out_amount", 0},
                 {"courier_handover_amount", 0}, {"expected_amount", expected}};
    json sales = {{"orders", 0}, {"subtotal_amount", s.cash_sales}, {"discount_amount", 0},
                  {"service_charge_amount", 0}, {"total_amount", s.cash_sales}};
    return json{{"shift", shift}, {"sales", sales}, {"payments", json::array()}, {"refunds", json::array()},
                {"cash", cash}}
        .dump();
  };
  // The pointer reaches into till_shifts_ and is good until a shift is added. At most one shift is
  // open, as opening another is refused with 409.
  auto open_shift = [&]() -> TillShift* {
    for (auto& s : till_shifts_) {
      if (s.open) return &s;
    }
    return nullptr;
  };
  if (p == "/api/v1/me" && req.method == "GET") return json_reply(200, kMe);
  if (p == "/api/v1/store/registers" && req.method == "GET") {
    return json_reply(200, R"([{"id":"reg-1","name":"Kassa 1","branch_id":"branch-1","is_active":true}])");
  }
  if (p == "/api/v1/store/pos/shifts/mine" && req.method == "GET") {
    json list = json::array();
    if (auto* s = open_shift()) list.push_back({{"id", s->id}, {"branch_id", "branch-1"}, {"number", s->number}});
    return json_reply(200, list.dump());
  }
  if (p == "/api/v1/store/pos/shifts" && req.method == "POST") {
    if (open_shift()) return ScriptedReply::envelope(409, "shift_already_open", "Sizda ochiq smena bor");
    TillShift s;
    // The grant names this shift, so offline sales belong to it.
    s.id = grant_.shift_id;
    s.number = static_cast<std::int64_t>(till_shifts_.size()) + 1;
    s.float_amount = body.value("opening_float_amount", std::int64_t{0});
    till_shifts_.push_back(s);
    return json_reply(201, json{{"id", s.id}, {"number", s.number}}.dump());
  }
  if (p == "/api/v1/store/pos/catalog" && req.method == "GET") {
    // A shop's catalog changes rarely: the reply is made once, not per request.
    if (!pos_catalog_) pos_catalog_ = pos_catalog_reply();
    return json_reply(200, *pos_catalog_);
  }
  if (p == "/api/v1/store/pos/sales" && req.method == "POST") {
    const std::string key = req.header("idempotency-key").value_or("");
    // A sale sent again under its key gets the first answer back, with 200 in place of 201, and
    // adds neither cash nor stock changes. This comes before the shift check, so a retry still
    // gets its receipt after the shift was closed.
    if (auto kept = till_sales_.find(key); !key.empty() && kept != till_sales_.end()) return json_reply(200, kept->second);
    TillShift* s = open_shift();
    if (!s || body.value("shift_id", std::string()) != s->id) {
      return ScriptedReply::envelope(409, "shift_not_open", "Smena ochiq emas");
    }
    std::int64_t total = 0;
    for (const auto& pay : body.value("payments", json::array())) {
      // Every payment counts towards the total, but only cash goes into the drawer: 300000 in cash
      // and 200000 by card make a total of 500000 and add 300000 to cash_sales.
      total += pay.value("amount", std::int64_t{0});
      if (pay.value("method", std::string()) == "cash") s->cash_sales += pay.value("amount", std::int64_t{0});
    }
    // The counter is shared with synced offline sales, so order numbers do not clash between the
    // two.
    const std::int64_t number = next_order_++;
    json receipt = {{"id", "rc-" + std::to_string(number)},
                    {"kind", "sale"},
                    {"order_id", "ord-" + std::to_string(number)},
                    {"printed_count", 0},
                    {"payload",
                     {{"kind", "sale"}, {"document_number", number}, {"order_number", number},
                      {"tenant_name", "Demo do'kon"}, {"branch_name", "Markaz"}, {"cashier_name", "Kassir Aziza"},
                      {"issued_at", "2026-12-14T05:00:00Z"}, {"timezone", "Asia/Tashkent"},
                      {"fulfillment_type", "immediate_handover"}, {"items", json::array()},
                      {"subtotal_amount", total}, {"total_amount", total}, {"payments", body.value("payments", json::array())}}}};
    till_receipts_[receipt["id"].get<std::string>()] = receipt.dump();
    const std::string reply = json{{"receipt", receipt}}.dump();
    // A sale without a key is stored under its number, so till_sales() counts it, though no retry
    // can find it.
    till_sales_[key.empty() ? "sale-" + std::to_string(number) : key] = reply;
    if (pos_stock_follows_sales_) take_off_stock(body.value("items", json::array()));
    return json_reply(201, reply);
  }
  static const std::string kReceiptPrefix = "/api/v1/store/receipts/";
  if (p.starts_with(kReceiptPrefix) && p.ends_with("/printed") && req.method == "POST") {
    // The 8 is the length of "/printed": ".../receipts/rc-5/printed" leaves "rc-5".
    const std::string id = p.substr(kReceiptPrefix.size(), p.size() - kReceiptPrefix.size() - 8);
    auto kept = till_receipts_.find(id);
    if (kept == till_receipts_.end()) return ScriptedReply::envelope(404, "not_found", "Topilmadi");
    // A count asked again under its key (its answer lost) is answered again, not counted twice.
    const std::string key = req.header("idempotency-key").value_or("");
    // The receipt's id is part of the key, so the same idempotency key used for another receipt is
    // counted there separately.
    if (auto counted = till_counts_.find(id + " " + key); !key.empty() && counted != till_counts_.end()) return json_reply(200, counted->second);
    json receipt = json::parse(kept->second);
    receipt["printed_count"] = receipt.value("printed_count", 0) + 1;
    kept->second = receipt.dump();
    if (!key.empty()) till_counts_[id + " " + key] = kept->second;
    return json_reply(200, kept->second);
  }
  static const std::string kShiftPrefix = "/api/v1/store/pos/shifts/";
  // The list of own shifts was answered above; its path has the same prefix, and "mine" would be
  // taken for a shift's id here.
  if (p.starts_with(kShiftPrefix)) {
    std::string rest = p.substr(kShiftPrefix.size());
    const bool close = rest.ends_with("/close");
    // Cuts off the 6 characters of "/close", leaving the id.
    if (close) rest.resize(rest.size() - 6);
    for (auto& s : till_shifts_) {
      if (s.id != rest) continue;
      if (!close && req.method == "GET") return json_reply(200, report(s));
      if (close && req.method == "POST") {
        if (!s.open) return ScriptedReply::envelope(409, "shift_not_open", "Smena yopilgan");
        // Closed before the report is made, so the answer already shows the count, the variance
        // and the closing time.
        s.open = false;
        s.counted = body.value("counted_cash_amount", std::int64_t{0});
        s.note = body.value("note", std::string());
        return json_reply(200, report(s));
      }
    }
    return ScriptedReply::envelope(404, "not_found", "Topilmadi");
  }
  return std::nullopt;
}

// Each pairing makes a new device with its own secret, even when the same code is used again.
// handle_session() later compares against the secret stored here.
ScriptedReply FakeShopServer::handle_pair(const LoggedRequest& req) {
  auto body = json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.contains("code") || body["code"] != kPairingCode) {
    return ScriptedReply::envelope(400, "invalid_pairing_code", "Ulash kodi noto'g'ri yoki eskirgan");
  }
  std::lock_guard lock(mutex);
  std::string device = "dev-" + std::to_string(next_device_++);
  std::string secret = "secret-" + device + "-s3cr3t";
  device_secrets_[device] = secret;
  const bool fwd = forward_port_ != 0;
  // The ordered form keeps the fields as written here; plain json would sort them by name.
  nlohmann::ordered_json reply = {{"device_id", device},
                                  {"device_secret", secret},
                                  {"tenant_id", fwd ? "t-1" : "tenant-1"},
                                  {"tenant_slug", fwd ? "nonvoy" : "demo"},
                                  {"tenant_name", fwd ? "Nonvoy do'koni" : "Demo do'kon"},
                                  {"branch_id", fwd ? "b-1" : "branch-1"},
                                  {"register_id", fwd ? "r-1" : "reg-1"},
                                  {"register_name", "Kassa 1"}};
  return json_reply(200, reply.dump());
}

ScriptedReply FakeShopServer::handle_session(const LoggedRequest& req) {
  auto body = json::parse(req.body, nullptr, false);
  // Gives an empty string when the field is missing or not a string, so a malformed sign-in is
  // refused like a wrong one.
  auto text = [&](const char* key) {
    return body.is_object() && body.contains(key) && body[key].is_string() ? body[key].get<std::string>() : "";
  };
  std::unique_lock lock(mutex);
  auto secret = device_secrets_.find(text("device_id"));
  const bool device_ok = secret != device_secrets_.end() && secret->second == text("device_secret");
  if (device_ok && forward_port_ != 0) {
    const std::string device = secret->first;
    // forwarded_session() waits on the network and locks the mutex again at its end, so it must be
    // free. The device id is copied first because the iterator may not be used after the unlock.
    lock.unlock();
    return forwarded_session(req, device);
  }
  // A wrong device, email or password gives the same answer, so the client cannot tell which it
  // was.
  if (!device_ok || text("email") != kEmail || text("password") != kPassword) {
    return ScriptedReply::envelope(401, "invalid_credentials", "Email yoki parol noto'g'ri");
  }
  std::string token = "tok-" + std::to_string(next_token_++) + "-" + secret->first;
  sessions_[token] = secret->first;
  return json_reply(200, R"({"token":")" + token + R"(","me":)" + kMe + "}");
}

// The device's secret is checked here and the user's password by the shop behind, whose refusal
// goes back to the client unchanged. The token is still this server's own, and the shop's reply
// becomes its "me".
ScriptedReply FakeShopServer::forwarded_session(const LoggedRequest& req, const std::string& device_id) {
  auto body = json::parse(req.body, nullptr, false);
  const std::string email = body.is_object() ? body.value("email", "") : "";
  const json credentials = {{"email", email}, {"password", body.is_object() ? body.value("password", "") : ""}};
  ScriptedReply checked = forward(own_request("POST", "/api/v1/auth/login", credentials.dump()), email);
  if (checked.status != 200) return checked;
  std::lock_guard lock(mutex);
  std::string token = "tok-" + std::to_string(next_token_++) + "-" + device_id;
  sessions_[token] = device_id;
  session_users_[token] = email;
  // Logout and revoke_session() leave this entry in place, so issued_to() can name a token's user
  // after the session has ended.
  issued_users_[token] = email;
  return json_reply(200, R"({"token":")" + token + R"(","me":)" + checked.body + "}");
}

// A port of 0 means no forwarding.
void FakeShopServer::forward_to(std::uint16_t port) { forward_port_ = port; }

std::optional<std::string> FakeShopServer::issued_to(const std::string& token) const {
  std::lock_guard lock(mutex);
  auto it = issued_users_.find(token);
  if (it == issued_users_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> FakeShopServer::session_user(const LoggedRequest& request) const {
  auto auth = request.header("authorization");
  if (!auth || !auth->starts_with("Bearer ")) return std::nullopt;
  std::lock_guard lock(mutex);
  auto it = session_users_.find(auth->substr(7));
  // sessions_ is checked as well, because end_all_sessions() empties only that map and leaves the
  // user entries behind.
  if (it == session_users_.end() || !sessions_.count(it->first)) return std::nullopt;
  return it->second;
}

// Can wait up to 30 seconds for a read, so callers must not hold the mutex. The caller's token is
// not passed on; the user's name goes in a header of its own, which is left out for public paths.
ScriptedReply FakeShopServer::forward(const LoggedRequest& request, const std::string& user) const {
  httplib::Client client("127.0.0.1", forward_port_);
  client.set_connection_timeout(5, 0);
  client.set_read_timeout(30, 0);
  httplib::Request out;
  out.method = request.method;
  out.path = request.target;
  // Only these request headers reach the shop behind, and only the three named further down come
  // back. serve() writes the length and connection handling of its own reply.
  for (const char* name : {"Content-Type", "Idempotency-Key", "Accept-Language"}) {
    if (auto value = request.header(name)) out.set_header(name, *value);
  }
  if (!user.empty()) out.set_header("x-fake-user", user);
  out.body = request.body;
  auto res = client.send(out);
  // No answer from the shop behind shows as a 502, while an error status it did send is passed
  // through as it is.
  if (!res) return ScriptedReply::envelope(502, "internal_error", "Do'kon serveri javob bermadi");
  ScriptedReply reply;
  reply.status = res->status;
  reply.body = res->body;
  if (res->has_header("Content-Type")) {
    reply.content_type = res->get_header_value("Content-Type");
  } else {
    reply.content_type.reset();
  }
  for (const char* name : {"X-Total-Count", "Retry-After", "Content-Disposition"}) {
    if (res->has_header(name)) reply.headers.emplace_back(name, res->get_header_value(name));
  }
  return reply;
}

ScriptedReply FakeShopServer::handle_grant(const LoggedRequest&, const std::string& device_id) {
  std::lock_guard lock(mutex);
  const GrantSpec& g = grant_;
  const OfflineGrant payload{.v = 1,
                             .grant_id = g.grant_id,
                             .tenant_id = g.tenant_id,
                             .device_id = g.device_id.value_or(device_id),
                             .branch_id = g.branch_id,
                             .register_id = g.register_id,
                             .user_id = g.user_id,
                             .shift_id = g.shift_id,
                             .issued_at_ms = g.issued_at_ms,
                             .offline_until_ms = g.offline_until_ms,
                             .max_sales = g.max_sales,
                             .max_total_amount = g.max_total_amount,
                             .catalog_version = g.catalog_version,
                             .quota = g.quota};
  const std::string token = sign_token(grant_payload_json(payload));
  // The version beside the token can be set apart from the signed one, which lets a test make the
  // two disagree.
  json version = g.bundle_catalog_version.value_or(g.catalog_version);
  // The catalog is put in as text, byte for byte, without being parsed.
  return json_reply(200, R"({"token":")" + token + R"(","public_key":")" + b64url(public_key_, sizeof public_key_) +
                             R"(","catalog_version":)" + version.dump() + R"(,"catalog":)" + catalog_json_ + "}");
}

// Gives one result per sale, chosen in this order: an override, a conflict, then an order. Only
// the last stores anything, so an overridden or conflicting sale leaves no order behind.
ScriptedReply FakeShopServer::handle_sales(const LoggedRequest& req) {
  auto body = json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object() || !body.contains("sales") || !body["sales"].is_array()) {
    return ScriptedReply::envelope(400, "bad_request", "Savdolar ro'yxati noto'g'ri");
  }
  // As the shop's server: a batch holds 1 to 50 sales.
  if (body["sales"].empty() || body["sales"].size() > 50) {
    return ScriptedReply::envelope(400, "validation_error", "sales: 1 to 50 items");
  }
  std::string results;
  std::lock_guard lock(mutex);
  for (const auto& sale : body["sales"]) {
    // An entry without a text id cannot be answered by id and is passed over, so there may be
    // fewer results than sales.
    if (!sale.is_object() || !sale.contains("client_sale_id") || !sale["client_sale_id"].is_string()) continue;
    const std::string id = sale["client_sale_id"].get<std::string>();
    ++sale_receipts_[id];
    std::string result;
    if (auto o = overrides_.find(id); o != overrides_.end()) {
      if (!o->second) continue;
      result = *o->second;
    } else if (auto c = conflicts_.find(id); c != conflicts_.end()) {
      json r = {{"client_sale_id", id}, {"status", "conflict"}};
      if (!c->second.first.empty()) r["conflict_code"] = c->second.first;
      if (!c->second.second.empty()) r["conflict_message"] = c->second.second;
      result = r.dump();
    } else {
      // Syncing is idempotent by the client's id. If sale "a" arrives twice, try_emplace finds the
      // order made the first time and both answers name the same order number, while
      // sale_receipts() shows 2 for it.
      auto [it, fresh] = orders_.try_emplace(id, "", 0);
      if (fresh) {
        it->second = {"order-" + std::to_string(next_order_), next_order_};
        ++next_order_;
        sale_bodies_[id] = sale.dump();
      }
      json r = {{"client_sale_id", id},
                {"status", "synced"},
                {"order_id", it->second.first},
                {"order_number", it->second.second}};
      result = r.dump();
    }
    if (!results.empty()) results += ',';
    results += result;
  }
  return json_reply(200, R"({"results":[)" + results + "]}");
}

// ---------------------------------------------------------------- TLS server

TlsTestServer::TlsTestServer() {
  const auto f = [&](const char* name) { return dir_.file(name); };
  // Clients match the host against these alternative names, so the certificate is good for both
  // the test name and the loopback address.
  write_file(f("server.ext"),
             "subjectAltName=DNS:shop.test,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
             "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n");
  // The steps build on each other's files: a root certificate, a request for the server, and the
  // request signed by the root. They are valid for two days, enough for a test run.
  const std::vector<std::vector<std::string>> steps = {
      {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
       f("ca.key"), "-out", f("ca.pem"), "-days", "2", "-subj", "/CN=Pelvarok Test Root", "-addext",
       "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
      {"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
       f("server.key"), "-out", f("server.csr"), "-subj", "/CN=shop.test"},
      {"openssl", "x509", "-req", "-in", f("server.csr"), "-CA", f("ca.pem"), "-CAkey", f("ca.key"),
       "-CAcreateserial", "-out", f("server.pem"), "-days", "2", "-extfile", f("server.ext")},
  };
  for (const auto& step : steps) {
    // A failed step ends the setup with no server started.
    if (run_program(step) != 0) return;
  }
  // A port found free can be taken by another program before openssl binds it, so up to five ports
  // are tried.
  for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
    port_ = free_loopback_port();
    const pid_t pid = spawn_process({"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port_), "-cert",
                                     f("server.pem"), "-key", f("server.key"), "-www", "-quiet", "-min_protocol",
                                     "TLSv1.2"});
    if (pid <= 0) return;
    // Only a server that hangs at its start reaches the limit.
    for (const auto limit = Clock::now() + std::chrono::seconds(60); Clock::now() < limit;) {
      // Waits until a connection succeeds, so the server can be used as soon as the constructor
      // returns. pid_ is set only then, and a set pid_ is what ends the attempts.
      if (loopback_accepts(port_)) {
        pid_ = pid;
        break;
      }
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) break;  // the port was taken meanwhile
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (pid_ < 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
}

TlsTestServer::~TlsTestServer() {
  // Waiting after the signal reaps the process, so no zombie is left and the port is free again.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

// The root that signed the server's certificate; a client that trusts it accepts the server.
std::string TlsTestServer::ca_pem() const { return read_file(dir_.file("ca.pem")); }

}  // namespace pelvarok::testing
