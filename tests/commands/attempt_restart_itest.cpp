// A sale whose reply was lost is still the till's to complete after the
// program dies and starts again. In the real window under a private Xvfb and
// session bus with gnome-keyring: the shop books the sale and the reply never
// comes, the program is killed as at a power cut and started again. Before
// any press the till shows the purchase it is completing and sends its kept
// body again under its key; the shop's answer is that one booking, its
// receipt shown, and the next customer's same cart is a sale of its own. The
// page keeps its open attempts in the core's page-state file under HOME,
// which outlives the program.

#include <gtest/gtest.h>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "fakes/fake_shop_server.hpp"
#include "state/state_access.hpp"
#include "support/page_hands.hpp"
#include "support/request_gate.hpp"
#include "support/real_program.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok::testing {
namespace {

using nlohmann::json;

constexpr const char* kSales = "/api/v1/store/pos/sales";

class AttemptAfterRestart : public RealProgramTest {
 protected:
  // Runs the steps in the page; a step that fails names what it waited for.
  void act(const std::string& steps) {
    const json r = driver_->page(std::string(kHandsBase) + kPageHands + steps + "\nreturn 'done';");
    ASSERT_EQ(r, "done") << r.dump() << "\n" << read_file(home_.file("output.log"));
  }

  void start_program() {
    driver_ = std::make_unique<ProgramDriver>(DriverOptions{home_.path(), {}, home_.file("output.log"), 90});
    ASSERT_TRUE(driver_->running());
    ASSERT_TRUE(driver_->start_session());
  }

  // Whether a file under HOME holds `text`, as UTF-8 or as the UTF-16 the web view stores values
  // in: what the page kept has reached the disk, and a power cut now leaves it there.
  bool on_disk(const std::string& text) const {
    std::string wide;
    for (char c : text) wide += std::string{c, '\0'};
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(home_.path(), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code size_ec;
      std::string path = it->path().string();
      std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return std::tolower(c); });
      if (path.ends_with("/output.log") || !it->is_regular_file(size_ec) || it->file_size(size_ec) > (8u << 20)) {
        continue;
      }
      const std::string bytes = read_file(it->path().string());
      if (bytes.find(text) != std::string::npos || bytes.find(wide) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(AttemptAfterRestart, ALostSaleIsCompletedByTheTillAfterAKillAndBookedOnce) {
  ASSERT_TRUE(driver_->start_session());
  ASSERT_TRUE(invoke("device_pair", {{"base_url", shop_.base_url()},
                                     {"code", FakeShopServer::kPairingCode},
                                     {"name", "Kassa 1"}})
                  .contains("ok"));
  act(kLeaveForSignIn);
  ASSERT_TRUE(eventually([&] { return driver_->page(kOnSignInPage) == true; }, std::chrono::seconds(60)));
  act(kSignInAndOpenShift);

  // The shop books the sale and the reply never comes.
  ScriptedReply lost;
  lost.drop_after = true;
  // Every try of it until the kill: the core may send a request whose connection closed once more
  // by itself, and the till its own.
  shop_.script_always(kSales, lost);
  act(R"JS(
    await click("Non");
    await until(() => button("To'lov (F4)"), "the pay button with a line in the cart");
    key("F4");
    await click("To'lovni tasdiqlash");
    await until(() => /to'langan savdoga server hali javob bermadi\. Kassa uni o'zi yakunlamoqda/.test(document.body.innerText),
                "the purchase kept for the till to complete", 60000);
  )JS");
  ASSERT_EQ(shop_.till_sales(), 1u);
  std::string key;
  for (const auto& r : shop_.requests()) {
    if (r.path == kSales) key = r.header("idempotency-key").value_or("");
  }
  ASSERT_FALSE(key.empty());
  ASSERT_TRUE(eventually([&] { return on_disk(key); }, std::chrono::seconds(60))) << "the open sale kept on disk";

  // After the start the shop holds the sales' sends until the screen has been seen (every one: a
  // send of the killed program, read late, must not take the hold). Shared with the shop's
  // threads, which may still be in it when the test ends.
  const auto gate = std::make_shared<Gate>();
  const struct OpenAtEnd {
    std::shared_ptr<Gate> gate;
    ~OpenAtEnd() { gate->open(); }
  } open_at_end{gate};
  ASSERT_TRUE(kill_program_now(driver_));
  // Lost until no page is left to send (a pass finding the shop back would send it again).
  shop_.clear_scripts();
  ScriptedReply held;
  held.pass = true;
  held.before_answer = [gate] { gate->hold(); };
  shop_.script_always(kSales, held);
  ASSERT_NO_FATAL_FAILURE(start_program());

  // No press: the till says what it is completing, and its receipt comes once the shop answers.
  act(R"JS(
    await until(() => /Non Oddiy ×1 — 5\s000\sso'm: to'langan savdoga server hali javob bermadi\. Kassa uni o'zi yakunlamoqda/.test(document.body.innerText),
                "the purchase being completed, with its lines and total");
  )JS");
  gate->open();
  // Answered with the booking the shop holds: its receipt on the idle till.
  act(R"JS(
    await see("Savdo yakunlandi", 90000);
    await click("Yangi savdo");
    await gone("Savdo yakunlandi");
  )JS");
  EXPECT_EQ(shop_.till_sales(), 1u) << "one booking for one purchase";
  std::size_t under_key = 0;
  for (const auto& r : shop_.requests()) {
    if (r.path == kSales) {
      EXPECT_EQ(r.header("idempotency-key").value_or(""), key);
      ++under_key;
    }
  }
  // The lost one (which the core may have tried twice) and the till's own after the start.
  EXPECT_GE(under_key, 2u);

  // The same loaf rung up again is asked about first: the purchase was paid before the restart,
  // whatever receipt the till showed since. Said to be a new one (F9), it is a sale under a key of its own.
  act(R"JS(
    await click("Non");
    await until(() => button("To'lov (F4)"), "the pay button with a line in the cart");
    key("F4");
    await see("Bu o'sha xaridmi?", 30000);
    key("F9");
    await click("To'lovni tasdiqlash");
    await see("Savdo yakunlandi", 60000);
  )JS");
  EXPECT_EQ(shop_.till_sales(), 2u);
  std::set<std::string> keys;
  for (const auto& r : shop_.requests()) {
    if (r.path == kSales) keys.insert(r.header("idempotency-key").value_or(""));
  }
  EXPECT_EQ(keys.size(), 2u);
}

}  // namespace
}  // namespace pelvarok::testing
