#pragma once
// An HTTPS server on 127.0.0.1 (a port the system picks) that stands in for
// the shop's download area: it answers the release manifest and the update
// package from scripted routes, in pieces, with or without Content-Length,
// with pauses or a stall, and logs every request. A delay or a stall ends
// early when the server stops, so a test may hold an answer far beyond any
// limit of the client without waiting for it at the end.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/test_certificates.hpp"

namespace httplib {
class SSLServer;
}

namespace pelvarok::testing {

struct UpdateRoute {
  int status = 200;
  std::string body;
  std::string content_type = "application/octet-stream";
  bool announce_length = true;  // false: chunked, no Content-Length
  std::size_t piece = 65536;    // bytes handed to the connection per write
  std::chrono::milliseconds pause_between_pieces{0};
  std::chrono::milliseconds delay{0};  // before anything is sent
  std::size_t stall_after = static_cast<std::size_t>(-1);  // stop sending after this many bytes...
  std::chrono::milliseconds stall_for{0};                  // ...for this long
};

struct UpdateRequest {
  std::string path;
  std::string accept;
  std::string user_agent;
};

class FakeUpdateServer {
 public:
  explicit FakeUpdateServer(const TestCertificates& certificates);
  ~FakeUpdateServer();
  FakeUpdateServer(const FakeUpdateServer&) = delete;
  FakeUpdateServer& operator=(const FakeUpdateServer&) = delete;

  [[nodiscard]] std::string base_url() const;  // https://127.0.0.1:PORT
  [[nodiscard]] std::string url(std::string_view path) const { return base_url() + std::string(path); }
  void serve(const std::string& path, UpdateRoute route);
  [[nodiscard]] std::vector<UpdateRequest> requests() const;

 private:
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;  // guards routes_ and log_
  std::map<std::string, UpdateRoute> routes_;
  std::vector<UpdateRequest> log_;
  bool stopping_ = false;  // guarded by mutex_
  std::condition_variable stop_cv_;

  void wait_unless_stopping(std::chrono::milliseconds how_long);
};

}  // namespace pelvarok::testing
