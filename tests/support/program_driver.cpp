#include "support/program_driver.hpp"

#include <dirent.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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

ProgramDriver::ProgramDriver(DriverOptions options) : options_(std::move(options)) {
  const std::uint16_t port = free_loopback_port();
  std::vector<std::string> env = options_.extra_env;
  env.push_back(marker_entry());
  pid_ = spawn_process({"WebKitWebDriver", "--port=" + std::to_string(port)}, env, options_.log_file,
                       options_.marker);
  client_ = std::make_unique<httplib::Client>("127.0.0.1", port);
  // A script's answer comes when the script ends: never read for less than a script may take.
  client_->set_read_timeout(std::max(options_.read_timeout_s, kScriptLimitS + 30), 0);
  if (pid_ <= 0) return;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!client_->Get("/status") && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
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
