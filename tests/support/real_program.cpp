#include "support/real_program.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <thread>

#include "state/state_access.hpp"
#include "support/private_session_bus.hpp"

namespace pelvarok::testing {

bool eventually(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  return done();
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

}  // namespace pelvarok::testing
