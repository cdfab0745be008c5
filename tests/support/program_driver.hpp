#pragma once
// The real program driven through WebKitWebDriver: the driver on a free
// loopback port, one automation session that starts the program, scripts run
// in its page, and at the end every process the run left behind stopped by
// its id. Each process of the run carries PELVAROK_TEST_MARKER=<marker> in
// its environment, so none of another test's processes is touched.

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
class Client;
}

namespace pelvarok::testing {

// How long one script in the page may run: only a hung one reaches it.
inline constexpr int kScriptLimitS = 600;

struct MarkedProcess {
  pid_t pid = -1;
  std::string environment;  // "NAME=value" entries, one a line
};

// Every process whose environment holds `marker`.
std::vector<MarkedProcess> processes_with(const std::string& marker);

struct DriverOptions {
  std::string marker;                  // also the driver's working directory
  std::vector<std::string> extra_env;  // for the driver and the program, besides the marker
  std::string log_file;                // the driver's and the program's output, appended
  int read_timeout_s = 60;
};

class ProgramDriver {
 public:
  // Starts the driver and waits until it answers; see running().
  explicit ProgramDriver(DriverOptions options);
  // Closes the session, stops the driver and every process with the marker.
  ~ProgramDriver();
  ProgramDriver(const ProgramDriver&) = delete;
  ProgramDriver& operator=(const ProgramDriver&) = delete;

  [[nodiscard]] bool running() const { return pid_ > 0; }
  [[nodiscard]] const std::string& session() const { return session_; }
  [[nodiscard]] std::string marker_entry() const { return "PELVAROK_TEST_MARKER=" + options_.marker; }

  // Starts the program with --automation; on failure adds a test failure
  // with the driver's answer and the log.
  bool start_session();
  nlohmann::json post(const std::string& path, const nlohmann::json& body);
  nlohmann::json get(const std::string& path);
  // The "value" of the session's own resource: "url", "title", ...
  nlohmann::json session_value(const std::string& name);
  // Runs an async script body in the page; its value.
  nlohmann::json page(const std::string& body);
  // One command through the page's own channel: {"ok": value} or {"err": rejection}.
  nlohmann::json invoke(const std::string& cmd, const nlohmann::json& args);

 private:
  DriverOptions options_;
  pid_t pid_ = -1;
  std::unique_ptr<httplib::Client> client_;
  std::string session_;
};

}  // namespace pelvarok::testing
