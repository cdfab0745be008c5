#pragma once
// A private CUPS scheduler for tests: its own configuration, spool and logs
// in a temporary directory, reached through a local socket named by
// CUPS_SERVER (set for this process while it runs), plus a raw printer on
// 127.0.0.1 that records the bytes of every job it receives.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace pelvarok::testing {

class PrivateCupsd {
 public:
  PrivateCupsd();  // starts the scheduler; see ok() and error()
  ~PrivateCupsd();
  PrivateCupsd(const PrivateCupsd&) = delete;
  PrivateCupsd& operator=(const PrivateCupsd&) = delete;

  [[nodiscard]] bool ok() const { return pid_ > 0; }
  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] const std::string& socket_path() const { return socket_; }

  // A CUPS command line tool (lpadmin, cupsdisable, lpstat, ...) against this
  // scheduler; answers its exit status, output in *output.
  int run_tool(const std::string& command_line, std::string* output = nullptr) const;
  // lpadmin -p NAME -E -v URI -m raw -D DESCRIPTION; true on success.
  bool add_raw_queue(const std::string& name, const std::string& device_uri, const std::string& description,
                     std::string* output = nullptr) const;
  // The scheduler's error log, for failure messages.
  [[nodiscard]] std::string error_log() const;

 private:
  std::string dir_;
  std::string socket_;
  std::string error_;
  std::string saved_cups_server_;
  bool had_cups_server_ = false;
  pid_t pid_ = -1;
};

// A network receipt printer as CUPS's socket backend talks to it: listens on
// 127.0.0.1 at a port the system chose and keeps each connection's bytes.
class RawPrinter {
 public:
  RawPrinter();
  ~RawPrinter();
  RawPrinter(const RawPrinter&) = delete;
  RawPrinter& operator=(const RawPrinter&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] std::string device_uri() const;
  // Waits until `count` jobs have arrived (or the timeout ends); answers all jobs so far.
  std::vector<std::string> wait_for_jobs(std::size_t count, int timeout_ms);
  // The jobs that have arrived so far.
  std::vector<std::string> jobs();

 private:
  void serve();
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::mutex mutex_;  // guards jobs_ and stopping_
  std::condition_variable arrived_;
  std::vector<std::string> jobs_;
  bool stopping_ = false;
};

}  // namespace pelvarok::testing
