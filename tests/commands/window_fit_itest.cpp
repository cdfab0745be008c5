// The till's window on a 1024 by 768 screen with no window manager (Xvfb),
// where nothing but the program itself keeps the window within the screen:
// the window the program opens fits the screen, at its first start and when it
// is started again with the same HOME.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "support/program_driver.hpp"
#include "support/real_program.hpp"

namespace pelvarok::testing {
namespace {

using nlohmann::json;

class SmallScreen : public KeyringProgramTest {
 protected:
  SmallScreen() : KeyringProgramTest("1024x768x24") {}

  // The window's and the screen's sizes as the page sees them, once the first screen is drawn.
  json sizes() {
    return driver_->page(R"JS(
      const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
      while (!document.body || !document.body.innerText.includes("Pelvarok Zaviv")) await sleep(50);
      return { screen: [screen.width, screen.height], inner: [innerWidth, innerHeight], outer: [outerWidth, outerHeight] };
    )JS");
  }
};

TEST_F(SmallScreen, TheWindowFitsTheScreenAtTheFirstStartAndAfterARestart) {
  for (const char* start : {"the first start", "a restart"}) {
    SCOPED_TRACE(start);
    if (std::string(start) == "a restart") {
      driver_ = std::make_unique<ProgramDriver>(DriverOptions{home_.path(), {}, home_.file("output.log"), 90});
      ASSERT_TRUE(driver_->running());
    }
    ASSERT_TRUE(driver_->start_session());
    const json got = sizes();
    ASSERT_TRUE(got.contains("screen")) << got;
    EXPECT_EQ(got["screen"], json::array({1024, 768}));
    for (const char* which : {"inner", "outer"}) {
      EXPECT_GT(got[which][0].get<int>(), 0) << which;
      EXPECT_LE(got[which][0].get<int>(), 1024) << which << " width: " << got;
      EXPECT_LE(got[which][1].get<int>(), 768) << which << " height: " << got;
    }
    // The program ends as the cashier ends it; its HOME, and what the window keeps there, stay.
    driver_.reset();
  }
}

}  // namespace
}  // namespace pelvarok::testing
