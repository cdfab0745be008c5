#pragma once
// The world the real program runs in for an end-to-end test: a private Xvfb
// and session bus with an unlocked gnome-keyring, HOME and the XDG folders in
// a fresh temporary folder, a private cupsd with the raw receipt queue
// "Receipt58", the fake shop server with a grant that is valid now, the fake
// fiscal module, and the WebKitWebDriver that starts the program.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "fakes/fake_fiscal_module.hpp"
#include "fakes/fake_shop_server.hpp"
#include "support/cupsd.hpp"
#include "support/program_driver.hpp"
#include "support/temp_dir.hpp"
#include "support/virtual_display.hpp"

namespace pelvarok::testing {

// Where the program keeps its data under the HOME it was started with.
inline std::string program_data_dir(const std::string& home) { return home + "/.local/share/uz.pelvarok.zaviv"; }

// Polls `done` every 250 ms until it holds or `limit` has passed; its last answer.
bool eventually(const std::function<bool()>& done, std::chrono::seconds limit);

// The program this driver started dies at once, as at a power cut (SIGKILL), and the driver and
// the web view's processes are stopped after it; false (with a test failure) when it was not running.
bool kill_program_now(std::unique_ptr<ProgramDriver>& driver);

// The real program alone under a private display and session bus with an
// unlocked gnome-keyring, HOME a fresh temporary folder; the driver is
// running, the test starts the session.
class KeyringProgramTest : public ::testing::Test {
 protected:
  KeyringProgramTest() = default;
  // The display's one screen, as "1024x768x24".
  explicit KeyringProgramTest(const std::string& screen) : display_(screen) {}
  void SetUp() override;
  void TearDown() override;

  VirtualDisplay display_;
  TempDir home_;
  pid_t keyring_ = -1;
  std::unique_ptr<ProgramDriver> driver_;
};

class RealProgramTest : public ::testing::Test {
 protected:
  // How long the grant the fake server signs stays valid for offline selling.
  explicit RealProgramTest(std::chrono::hours lease = std::chrono::hours(24)) : lease_(lease) {}
  void SetUp() override;
  void TearDown() override;

  nlohmann::json invoke(const std::string& cmd, const nlohmann::json& args) { return driver_->invoke(cmd, args); }
  nlohmann::json status() { return invoke("desktop_status", nlohmann::json::object())["ok"]; }

  // The program killed as at a power cut and started again on the same data, its session up;
  // `while_down` runs between the two.
  void kill_and_start(const std::function<void()>& while_down = {});
  // Steps run in the page whose last one loads another page: the script may end without its answer.
  void act_then_leave(const std::string& steps);
  // The page that the last act_then_leave loaded is there (at path, with this query, when named).
  void arrived(const std::string& path = "", const std::string& query = "");
  // A command's answer, asked again while the page loads afresh under it.
  nlohmann::json settled(const std::string& cmd, const nlohmann::json& args);

  std::chrono::hours lease_;
  VirtualDisplay display_;
  TempDir home_;
  pid_t keyring_ = -1;
  PrivateCupsd cupsd_;
  RawPrinter printer_;
  FakeShopServer shop_;
  FakeFiscalModule module_;
  std::unique_ptr<ProgramDriver> driver_;
};

}  // namespace pelvarok::testing
