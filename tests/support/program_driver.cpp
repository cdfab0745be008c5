#include "support/program_driver.hpp"

#include <dirent.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/loopback.hpp"
#include "support/temp_dir.hpp"
#include "support/virtual_display.hpp"

namespace pelvarok::testing {

using nlohmann::json;

std::vector<MarkedProcess> processes_with(const std::string& marker) {
  std::vector<MarkedProcess> found;
  DIR* proc = ::opendir("/proc");
  while (dirent* entry = proc != nullptr ? ::readdir(proc) : nullptr) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::string env = read_file(std::string("/proc/") + entry->d_name + "/environ");
    std::replace(env.begin(), env.end(), '\0', '\n');
    if (env.find(marker) != std::string::npos) found.push_back({std::stoi(entry->d_name), std::move(env)});
  }
  if (proc != nullptr) ::closedir(proc);
  return found;
}

namespace {

// The inodes of the sockets listening on 127.0.0.1:port (IPv4) or [::]/[::1]:port (IPv6).
std::vector<std::string> listening_inodes(std::uint16_t port) {
  std::vector<std::string> inodes;
  char wanted[8];
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::istringstream lines(read_file(table));
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, wanted) == 0) {
        inodes.push_back(inode);
      }
    }
  }
  return inodes;
}

// Whether process `pid` holds a socket listening on the loopback port.
bool listens_on(pid_t pid, std::uint16_t port) {
  const std::vector<std::string> inodes = listening_inodes(port);
  if (inodes.empty()) return false;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(fds.c_str());
  bool found = false;
  while (dirent* entry = dir != nullptr && !found ? ::readdir(dir) : nullptr) {
    char target[64] = {};
    const std::string link = fds + "/" + entry->d_name;
    if (::readlink(link.c_str(), target, sizeof target - 1) <= 0) continue;
    for (const auto& inode : inodes) found = found || std::string(target) == "socket:[" + inode + "]";
  }
  if (dir != nullptr) ::closedir(dir);
  return found;
}

}  // namespace

ProgramDriver::ProgramDriver(DriverOptions options) : options_(std::move(options)) {
  std::vector<std::string> env = options_.extra_env;
  env.push_back(marker_entry());
  // The port is free when chosen, but another test's process may take it
  // before the driver binds it: the driver then exits, and another port is
  // tried. Another test's driver may answer on that port meanwhile, so the
  // driver counts as started only once the listening socket is its own.
  for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) {
    const std::uint16_t port = free_loopback_port();
    const pid_t pid = spawn_process({"WebKitWebDriver", "--port=" + std::to_string(port)}, env,
                                    options_.log_file, options_.marker);
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port);
    // A script's answer comes when the script ends: never read for less than a script may take.
    client_->set_read_timeout(std::max(options_.read_timeout_s, kScriptLimitS + 30), 0);
    if (pid <= 0) return;
    // Only a driver that hangs at its start reaches the limit.
    bool exited = false;
    for (const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !exited && std::chrono::steady_clock::now() < limit;) {
      int status = 0;
      exited = ::waitpid(pid, &status, WNOHANG) == pid;
      if (exited) break;
      if (listens_on(pid, port) && client_->Get("/status")) {
        pid_ = pid;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (pid_ <= 0) {
      if (!exited) stop_process(pid, 1000);
      std::ofstream(options_.log_file, std::ios::app)
          << "[test] WebKitWebDriver did not listen on port " << port << "; another port is tried\n";
    }
  }
}

ProgramDriver::~ProgramDriver() {
  if (!session_.empty()) client_->Delete("/session/" + session_);
  if (pid_ > 0) stop_process(pid_);
  // Whatever the driver left running of this run's program, by its id.
  for (const auto& process : processes_with(marker_entry())) {
    if (process.pid != ::getpid()) stop_process(process.pid, 1000);
  }
}

json ProgramDriver::post(const std::string& path, const json& body) {
  auto res = client_->Post(path, body.dump(), "application/json");
  if (!res) return json{{"transport_error", httplib::to_string(res.error())}};
  return json::parse(res->body, nullptr, false);
}

json ProgramDriver::get(const std::string& path) {
  auto res = client_->Get(path);
  return res ? json::parse(res->body, nullptr, false) : json();
}

json ProgramDriver::session_value(const std::string& name) {
  const json reply = get("/session/" + session_ + "/" + name);
  return reply.is_object() && reply.contains("value") ? reply["value"] : json();
}

bool ProgramDriver::start_session() {
  const json caps = {{"capabilities",
                      {{"alwaysMatch",
                        {{"webkitgtk:browserOptions",
                          {{"binary", PELVAROK_PROGRAM}, {"args", json::array({"--automation"})}}}}}}}};
  const json reply = post("/session", caps);
  if (!reply.contains("value") || !reply["value"].contains("sessionId")) {
    ADD_FAILURE() << reply.dump() << "\n" << read_file(options_.log_file);
    return false;
  }
  session_ = reply["value"]["sessionId"];
  // A script's steps each wait on the screen with limits of their own; the
  // driver's usual 30 s for a whole script would end a sound run on a busy
  // machine.
  const json limits = post("/session/" + session_ + "/timeouts", {{"script", kScriptLimitS * 1000}});
  if (!limits.contains("value") || !limits["value"].is_null()) {
    ADD_FAILURE() << "the driver refused the script time limit: " << limits.dump();
    return false;
  }
  return true;
}

json ProgramDriver::page(const std::string& body) {
  const json reply = post("/session/" + session_ + "/execute/async",
                          {{"script", "const done = arguments[0]; (async () => {" + body +
                                          "})().then(done, (e) => done({script_error: String(e)}));"},
                           {"args", json::array()}});
  return reply.value("value", json());
}

json ProgramDriver::invoke(const std::string& cmd, const json& args) {
  return page("try { return {ok: await window.__ZAVIV_IPC__.invoke(" + json(cmd).dump() + ", " + args.dump() +
              ")}; } catch (e) { return {err: e}; }");
}

}  // namespace pelvarok::testing
