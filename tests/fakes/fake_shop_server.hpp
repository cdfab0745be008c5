#pragma once
// A shop server for tests, on 127.0.0.1 with a port the system chooses. It
// speaks HTTP/1.1 on its own sockets (so it can log the exact header order
// and misbehave on purpose: drop a connection, break a body, answer slowly)
// and keeps just enough shop state to play the server's part: pairing codes,
// cashier sessions, Ed25519-signed offline grants, and sales stored once per
// client_sale_id however often they are sent.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/offline.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok::testing {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct LoggedRequest {
  std::string method;
  std::string target;  // as on the request line: path and query
  std::string path;    // target before "?"
  Headers headers;     // in the order received, names as sent
  std::string body;

  // First header of that name (ASCII case ignored).
  [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
  [[nodiscard]] std::vector<std::string> header_names() const;
};

struct ScriptedReply {
  int status = 200;
  std::string body;
  std::optional<std::string> content_type = std::string("application/json");
  Headers headers;  // more reply headers, in order
  std::chrono::milliseconds delay{0};
  bool drop = false;        // read the request, then close without a word
  bool drop_after = false;  // handle the request as usual, then close without answering
  bool break_body = false;  // announce more body than is sent, then close
  bool gzip = false;        // send the body gzip-compressed
  bool pass = false;        // the usual handler answers (after delay / break_body)
  std::optional<std::string> raw;  // bytes written as the whole reply
  // Runs on the server's thread once the request is read, before anything is
  // answered: the test's moment to change the world while the request waits.
  std::function<void()> before_answer;
  // Runs on the server's thread once the request was handled as usual (`pass`
  // or `drop_after`), before its reply goes out: the moment a booking is made
  // and its reply not yet sent, for as long as the test holds it here.
  std::function<void()> after_handling;

  static ScriptedReply envelope(int status, const std::string& code, const std::string& message);
  static ScriptedReply passthrough_after(std::chrono::milliseconds delay);
};

// The fields of the offline grants the server signs.
struct GrantSpec {
  std::string grant_id = "grant-1";
  std::optional<std::string> device_id;  // none: the device the session belongs to
  std::string tenant_id = "tenant-1";
  std::string branch_id = "branch-1";
  std::string register_id = "reg-1";
  std::string user_id = "user-1";
  std::string shift_id = "shift-1";
  std::int64_t issued_at_ms = 1'700'000'000'000;
  std::int64_t offline_until_ms = 1'700'086'400'000;
  std::int64_t max_sales = 1000;
  std::int64_t max_total_amount = 100'000'000'000;
  std::string catalog_version = "cv-1";
  std::vector<QuotaEntry> quota = {{"var-1", 100000}};
  std::optional<std::string> bundle_catalog_version;  // none: catalog_version
};

class FakeShopServer {
 public:
  FakeShopServer();
  // Listening on another IPv4 address of this computer: one of a network the test made itself.
  explicit FakeShopServer(std::string address);
  ~FakeShopServer();
  FakeShopServer(const FakeShopServer&) = delete;
  FakeShopServer& operator=(const FakeShopServer&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] std::string base_url() const;

  // The next `times` requests to path (query ignored) get reply, then the usual answer again.
  void script(const std::string& path, ScriptedReply reply, int times = 1);
  void script_always(const std::string& path, ScriptedReply reply);
  void clear_scripts();
  // The server as lost: every request is read and its connection closed
  // without a word, whatever its path, until set back.
  void set_unreachable(bool unreachable) { unreachable_ = unreachable; }
  // Each request to path fails with probability rate: dropped before or after
  // it was handled, answered 502, or its reply body broken after handling.
  void set_random_faults(const std::string& path, double rate, std::uint32_t seed);

  [[nodiscard]] std::vector<LoggedRequest> requests() const;
  [[nodiscard]] std::vector<LoggedRequest> requests_to(const std::string& path) const;
  [[nodiscard]] std::size_t count(const std::string& path) const;
  void clear_log();
  // Connections accepted so far.
  [[nodiscard]] std::size_t connections() const { return connections_.load(); }

  // --- shop state ---
  static constexpr const char* kPairingCode = "PAIR-2024";
  static constexpr const char* kEmail = "kassir@demo.uz";
  static constexpr const char* kPassword = "maxfiy-parol";
  // The session record the page reads (GET /api/v1/me and the sign-in's "me").
  static constexpr const char* kMe =
      R"({"tenant":{"id":"tenant-1","name":"Demo do'kon","timezone":"Asia/Tashkent","currency":"UZS"},)"
      R"("user":{"id":"user-1","display_name":"Kassir Aziza"},"roles":["cashier"],)"
      R"("permissions":["pos.sell","pos.shift.close"],"modules":[],)"
      R"("branches":[{"id":"branch-1","name":"Markaz","address":"Navoiy 1","dine_in_enabled":false,)"
      R"("kitchen_enabled":false,"delivery_enabled":false}],"must_change_password":false})";

  // Hands the shop's own paths to the page's fake shop server listening on
  // 127.0.0.1:port in forwarded mode (web/tests/fake-server/serve.mjs): this
  // fake keeps the device's protocol (pairing, device sessions, grants, offline
  // sales, integrity events, fiscal receipts), that one the shop's data. Sign-in
  // checks the e-mail and password there; each forwarded request names its
  // user in x-fake-user. The grant then names that server's open shift of the
  // user, and pairing its tenant t-1, branch b-1 and register r-1.
  void forward_to(std::uint16_t port);

  // A live session for a device, as a sign-in would make it.
  std::string open_session(const std::string& device_id);
  void end_all_sessions();
  // The shop ends the session of this token, as an administrator revoking it
  // does: from now on every request carrying it is answered 401
  // "unauthorized", as it is after the token's own logout.
  void revoke_session(const std::string& token);
  [[nodiscard]] std::size_t live_sessions() const;
  // The e-mail a session token was issued to when forwarding, also after the session ended; none: no such token.
  [[nodiscard]] std::optional<std::string> issued_to(const std::string& token) const;
  // The device secret the server issued at pairing.
  [[nodiscard]] std::optional<std::string> device_secret(const std::string& device_id) const;

  void set_grant(GrantSpec entry);
  [[nodiscard]] std::string public_key_text() const;  // base64url, 43 characters
  void rotate_signing_key();
  // The "catalog" object of the grant bundle.
  void set_catalog_json(std::string catalog);
  // The till's online catalog lists only the first `products` of it (a shop
  // too large for one reply online); none: all of them. Its reply is made
  // here, so a large one costs no request any time.
  void set_pos_catalog_limit(std::optional<std::size_t> products);
  // Each online sale takes its lines' quantities off the variants' stock in
  // the online catalog, as a shop's server does; off: the stock stays.
  void set_pos_stock_follows_sales(bool on);
  // Signs any payload with the current key, as a grant token.
  [[nodiscard]] std::string sign_token(const std::string& payload_json) const;

  // Sales: answered "conflict" with code and message (empty: member left out).
  void set_conflict(const std::string& client_sale_id, const std::string& code, const std::string& message);
  // The result object sent for that sale instead of the usual one; none: left out.
  void set_result_override(const std::string& client_sale_id, std::optional<std::string> result_json);
  [[nodiscard]] std::size_t stored_sales() const;
  [[nodiscard]] std::map<std::string, int> sale_receipts() const;  // times each sale arrived
  [[nodiscard]] std::optional<std::string> stored_sale(const std::string& client_sale_id) const;
  // The order the server made of a sale: (order id, order number).
  [[nodiscard]] std::optional<std::pair<std::string, std::int64_t>> order_of(const std::string& client_sale_id) const;
  [[nodiscard]] std::vector<std::string> integrity_events() const;  // each event object as JSON
  [[nodiscard]] std::vector<std::string> fiscal_receipts() const;

  // The till's own paths (open shifts, registers, opening and closing a shift, its
  // report, the POS catalog from the grant's catalog, online sales): online sales
  // stored once per Idempotency-Key, and the shifts as they stand.
  [[nodiscard]] std::size_t till_sales() const;
  [[nodiscard]] std::vector<std::string> till_shift_statuses() const;

  // Time spent handling requests (parsing, state, writing), scripted delays excluded.
  [[nodiscard]] std::chrono::nanoseconds handling_time() const {
    return std::chrono::nanoseconds(handling_ns_.load());
  }

 private:
  struct Script {
    ScriptedReply reply;
    int remaining;  // -1: always
  };
  void accept_loop();
  void serve(int fd);
  std::optional<ScriptedReply> take_script(const std::string& path);
  ScriptedReply handle(const LoggedRequest& request);
  ScriptedReply handle_pair(const LoggedRequest& request);
  ScriptedReply handle_session(const LoggedRequest& request);
  ScriptedReply handle_grant(const LoggedRequest& request, const std::string& device_id);
  std::string pos_catalog_reply() const;
  void take_off_stock(const nlohmann::json& items);
  ScriptedReply handle_sales(const LoggedRequest& request);
  std::optional<std::string> session_device(const LoggedRequest& request) const;
  std::optional<ScriptedReply> handle_till(const LoggedRequest& request);
  ScriptedReply forward(const LoggedRequest& request, const std::string& user) const;
  ScriptedReply forwarded_session(const LoggedRequest& request, const std::string& device_id);
  std::optional<std::string> session_user(const LoggedRequest& request) const;

  struct TillShift {
    std::string id;
    std::int64_t number = 0;
    bool open = true;
    std::int64_t float_amount = 0;
    std::int64_t cash_sales = 0;
    std::int64_t counted = 0;
    std::string note;
  };

  std::string address_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> unreachable_{false};
  std::atomic<std::size_t> connections_{0};
  std::atomic<std::int64_t> handling_ns_{0};
  std::thread acceptor_;

  mutable std::mutex mutex;  // guards everything below
  std::vector<std::thread> workers_;
  std::set<int> open_fds_;
  std::vector<LoggedRequest> log_;
  std::map<std::string, std::deque<Script>> scripts_;
  std::map<std::string, double> fault_rates_;
  std::mt19937 rng_;
  std::map<std::string, std::string> device_secrets_;  // device id -> secret
  std::map<std::string, std::string> sessions_;        // token -> device id
  std::map<std::string, std::string> session_users_;   // token -> e-mail, when forwarding
  std::map<std::string, std::string> issued_users_;    // every token issued -> e-mail, when forwarding
  std::set<std::string> ended_tokens_;                 // logged out or revoked: refused on every path
  std::atomic<std::uint16_t> forward_port_{0};         // 0: not forwarding
  int next_device_ = 1;
  int next_token_ = 1;
  GrantSpec grant_;
  std::string catalog_json_;
  std::optional<std::size_t> pos_catalog_limit_;
  std::optional<std::string> pos_catalog_;  // the online catalog's reply, made once per catalog
  bool pos_stock_follows_sales_ = false;
  // The online catalog's reply as a document, once its stock follows the sales.
  std::shared_ptr<nlohmann::json> pos_catalog_doc_;
  unsigned char public_key_[32] = {};
  unsigned char secret_key_[64] = {};
  std::map<std::string, std::pair<std::string, std::string>> conflicts_;
  std::map<std::string, std::optional<std::string>> overrides_;
  std::map<std::string, std::pair<std::string, std::int64_t>> orders_;  // sale -> (order id, number)
  std::map<std::string, std::string> sale_bodies_;
  std::map<std::string, int> sale_receipts_;
  std::int64_t next_order_ = 1;
  std::vector<std::string> integrity_events_;
  std::vector<std::string> fiscal_receipts_;
  std::vector<TillShift> till_shifts_;
  std::map<std::string, std::string> till_sales_;     // Idempotency-Key -> reply body
  std::map<std::string, std::string> till_receipts_;  // receipt id -> receipt as last counted
  std::map<std::string, std::string> till_counts_;    // a print count's Idempotency-Key -> its reply body
};

// gzip of data with stored (uncompressed) deflate blocks: valid for any reader.
std::string gzip_stored(const std::string& data);

// A TLS server with a certificate of a certificate authority made for the
// test, served by `openssl s_server -www` on 127.0.0.1. The certificate names
// "shop.test" and 127.0.0.1 only, so "https://localhost:PORT" is a wrong name.
class TlsTestServer {
 public:
  TlsTestServer();
  ~TlsTestServer();
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] std::string ca_pem() const;
  [[nodiscard]] std::string ca_path() const { return dir_.file("ca.pem"); }
  [[nodiscard]] bool running() const { return pid_ > 0; }

 private:
  TempDir dir_;
  std::uint16_t port_ = 0;
  int pid_ = -1;
};

}  // namespace pelvarok::testing
