/*
 * Brings up what an end-to-end test needs, one service after another, and takes it down again.
 * SetUp starts the driver last, when the keyring and, for RealProgramTest, the print queue and the
 * grant are in place; TearDown stops it first. act_then_leave() marks the old page so that
 * arrived(), called after it, can tell the new one.
 */
#include "support/real_program.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "state/state_access.hpp"
#include "support/build_paths.hpp"
#include "support/page_hands.hpp"
#include "support/private_session_bus.hpp"

namespace pelvarok::testing {

// `done` is asked once more after the limit, so a change during the last sleep still counts and a
// zero limit still gets a real answer.
bool eventually(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  return done();
}

namespace {

// A killed process that is not yet reaped still answers kill(pid, 0), so its state letter is read.
// The name in parentheses may itself hold a ')', hence the search from the end: in "42 (a) b) Z 1"
// the last one leads to Z.
bool zombie(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

}  // namespace

bool kill_program_now(std::unique_ptr<ProgramDriver>& driver) {
  pid_t program = -1;
  for (const auto& process : processes_with(driver->marker_entry())) {
    std::error_code ec;
    // Other processes of the run carry the marker too, so the executable decides. With `ec`, a
    // process that ended meanwhile is no match instead of an exception.
    if (std::filesystem::equivalent("/proc/" + std::to_string(process.pid) + "/exe", PELVAROK_PROGRAM, ec)) {
      program = process.pid;
    }
  }
  EXPECT_GT(program, 0) << "the program is not running";
  // Without the check for a positive id, kill(-1, SIGKILL) would go to every process the user may
  // signal.
  if (program <= 0 || ::kill(program, SIGKILL) != 0) return false;
  const bool gone = eventually([&] { return ::kill(program, 0) != 0 || zombie(program); }, std::chrono::seconds(120));
  EXPECT_TRUE(gone) << "the program still runs after SIGKILL";
  // Comes after the kill because the driver's destructor closes the session, and the program must
  // not get that chance to end in order.
  driver.reset();
  return gone;
}

void KeyringProgramTest::SetUp() {
  ASSERT_TRUE(display_.ok()) << display_.error();
  // The keyring and the program keep everything under this test's HOME.
  std::string why;
  keyring_ = start_unlocked_keyring_at(home_.path(), &why);
  ASSERT_GT(keyring_, 0) << why;
  driver_ = std::make_unique<ProgramDriver>(DriverOptions{home_.path(), {}, home_.file("output.log"), 90});
  ASSERT_TRUE(driver_->running());
}

// GoogleTest calls this even when an ASSERT ended SetUp early, so driver_ may be null and keyring_
// still -1.
void KeyringProgramTest::TearDown() {
  driver_.reset();
  if (keyring_ > 0) stop_process(keyring_, 3000);
}

void RealProgramTest::SetUp() {
  ASSERT_TRUE(display_.ok()) << display_.error();
  // The keyring and the program keep everything under this test's HOME.
  std::string why;
  keyring_ = start_unlocked_keyring_at(home_.path(), &why);
  ASSERT_GT(keyring_, 0) << why;

  ASSERT_TRUE(cupsd_.ok()) << cupsd_.error();
  std::string out;
  ASSERT_TRUE(cupsd_.add_raw_queue("Receipt58", printer_.device_uri(), "Receipt printer 58mm", &out)) << out;

  GrantSpec grant;
  // Issued a minute back, so the grant is not dated ahead of the program's clock; a lease of 24
  // hours ends 86'400'000 ms from now.
  grant.issued_at_ms = now_ms() - 60'000;
  grant.offline_until_ms = now_ms() + std::chrono::duration_cast<std::chrono::milliseconds>(lease_).count();
  shop_.set_grant(grant);

  driver_ = std::make_unique<ProgramDriver>(DriverOptions{home_.path(), {}, home_.file("output.log"), 90});
  ASSERT_TRUE(driver_->running());
}

void RealProgramTest::TearDown() {
  driver_.reset();
  if (keyring_ > 0) stop_process(keyring_, 3000);
}

void RealProgramTest::kill_and_start(const std::function<void()>& while_down) {
  ASSERT_TRUE(kill_program_now(driver_));
  if (while_down) while_down();
  driver_ = std::make_unique<ProgramDriver>(DriverOptions{home_.path(), {}, home_.file("output.log"), 90});
  ASSERT_TRUE(driver_->running());
  ASSERT_TRUE(driver_->start_session());
}

void RealProgramTest::act_then_leave(const std::string& steps) {
  const nlohmann::json r = driver_->page(std::string(kHandsBase) + kPageHands + "window.__leaving = true;\n" + steps +
                                         "\nreturn 'done';");
  // A page load that cuts the script off gives an error object whose message mentions the unload;
  // that counts as success here.
  const bool left = r.is_object() && r.value("message", "").find("unload") != std::string::npos;
  ASSERT_TRUE(r == "done" || left) << r.dump();
}

void RealProgramTest::arrived(const std::string& path, const std::string& query) {
  // dump() yields a quoted script literal: /sell adds && location.pathname === "/sell", while an
  // empty argument adds no condition.
  const std::string where = (path.empty() ? "" : " && location.pathname === " + nlohmann::json(path).dump()) +
                            (query.empty() ? "" : " && location.search === " + nlohmann::json(query).dump());
  ASSERT_TRUE(eventually(
      [&] { return driver_->page("return !window.__leaving && document.readyState === 'complete'" + where + ";") == true; },
      std::chrono::seconds(120)))
      << "the page reached " << path << query;
}

// An answer with neither key means asking again, so `cmd` may be sent several times and must bear
// repetition. When the time runs out, the last answer is returned as it is.
nlohmann::json RealProgramTest::settled(const std::string& cmd, const nlohmann::json& args) {
  nlohmann::json answer;
  eventually([&] { return (answer = invoke(cmd, args)).contains("ok") || answer.contains("err"); },
             std::chrono::seconds(120));
  return answer;
}

}  // namespace pelvarok::testing
