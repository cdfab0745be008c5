#pragma once
// A stand-in for the local fiscal module ("FiscalDriveService") on 127.0.0.1
// with a port the system picks. It speaks the module's endpoints over plain
// HTTP/1.1 with realistic answers, remembers the TXIDs it issued and
// registered, logs every request, and can be scripted per endpoint to answer
// with another status or body, invalid UTF-8, after a delay, by closing the
// connection before the headers or in the middle of the body, or with a body
// larger than any client should read.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelvarok::testing {

inline constexpr std::string_view kFakeFactoryId = "LG420230630001";
inline constexpr std::string_view kFakeTerminalId = "UZ191211501001";

// The endpoints, by the fixed part of their path.
inline constexpr std::string_view kEpList = "/FiscalDrive/List";
inline constexpr std::string_view kEpInfo = "/FiscalDrive/Info/";
inline constexpr std::string_view kEpMemory = "/FiscalDrive/FiscalMemory/Info/";
inline constexpr std::string_view kEpZOpen = "/FiscalDrive/ZReport/Open/";
inline constexpr std::string_view kEpZClose = "/FiscalDrive/ZReport/Close/";
inline constexpr std::string_view kEpGetTxid = "/FiscalDrive/Receipt/GetTXID/";
inline constexpr std::string_view kEpRegister = "/FiscalDrive/Receipt/RegisterTXID/";
inline constexpr std::string_view kEpFullSync = "/DataBase/Files/Sync/FullReceipts/";

struct FakeReply {
  enum class Cut { None, BeforeHeaders, MidBody };

  int status = 200;
  std::string body;  // sent byte for byte
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};  // waited before anything is sent
  Cut cut = Cut::None;
  std::size_t oversized_bytes = 0;  // > 0: a body of that many bytes instead of `body`

  static FakeReply json(int status, const nlohmann::json& value);
  // The body is the text as a JSON string ("..." with escapes).
  static FakeReply json_string(int status, const std::string& text);
  static FakeReply text(int status, std::string body);
};

struct ModuleRequest {
  std::string method;
  std::string path;
  std::string body;
  std::map<std::string, std::string> headers;  // names in lower case
};

class FakeFiscalModule {
 public:
  FakeFiscalModule();
  ~FakeFiscalModule();
  FakeFiscalModule(const FakeFiscalModule&) = delete;
  FakeFiscalModule& operator=(const FakeFiscalModule&) = delete;

  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] std::string base_url() const;

  // Answers requests of `endpoint` with `reply`: the next `times` ones, or
  // every one until clear_scripts() when times is -1.
  void script(std::string_view endpoint, FakeReply reply, int times = -1);
  void clear_scripts();
  // Delays every answer of `endpoint`, its natural ones included.
  void set_delay(std::string_view endpoint, std::chrono::milliseconds delay);

  void set_first_unacknowledged(std::string time);
  void set_z_report_open(bool open);

  [[nodiscard]] std::vector<ModuleRequest> requests() const;
  [[nodiscard]] std::size_t count(std::string_view endpoint) const;
  [[nodiscard]] std::vector<std::string> issued_txids() const;
  [[nodiscard]] std::vector<std::string> registered_txids() const;
  // The receipt document sent with GetTXID for a TXID.
  [[nodiscard]] nlohmann::json receipt_of(const std::string& txid) const;

 private:
  struct Script {
    FakeReply reply;
    int times;
  };
  struct Registration {
    nlohmann::json answer;
  };

  void accept_loop();
  void serve(int fd);
  FakeReply answer(const ModuleRequest& request);
  FakeReply natural_answer(const ModuleRequest& request);
  bool wait_or_stop(std::chrono::milliseconds delay);

  int listen_fd_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  bool stopping_ = false;  // guarded by mutex_
  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable stop_cv_;
  std::vector<std::thread> connections_;
  std::vector<ModuleRequest> log_;
  std::map<std::string, std::vector<Script>, std::less<>> scripts_;
  std::map<std::string, std::chrono::milliseconds, std::less<>> delays_;
  std::vector<std::string> issued_;
  std::map<std::string, nlohmann::json> receipts_;
  std::map<std::string, nlohmann::json> registered_;
  std::vector<std::string> registered_order_;
  std::int64_t next_seq_ = 101;
  std::int64_t next_txid_ = 1;
  std::int64_t z_reports_ = 3;
  std::int64_t unsynced_ = 0;
  bool z_open_ = false;
  std::string first_unacknowledged_;
};

}  // namespace pelvarok::testing
