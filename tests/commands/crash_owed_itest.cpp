// What a confirmed purchase needs outlives a kill -9 of the program, in the
// real window under a private Xvfb and session bus with gnome-keyring, the
// fake shop (the page's fake shop behind the device's protocol) and the fake
// fiscal module on loopback. The program dies at the worst moment after the
// cashier confirmed a sale and starts again; the cashier then does what the
// screen says. Each case ends with one sale for the one purchase and one
// registration for each sale the shop holds, counted at the fakes after
// waiting for them. And what the window keeps under HOME is private, and an
// attempt forgotten leaves no byte of itself in any file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/fake_fiscal_module.hpp"
#include "fakes/fake_shop_server.hpp"
#include "support/page_hands.hpp"
#include "support/page_shop.hpp"
#include "support/real_program.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok::testing {
namespace {

using nlohmann::json;
using std::chrono::seconds;

constexpr const char* kSales = "/api/v1/store/pos/sales";
constexpr const char* kDraft = "/api/v1/device/fiscal-draft";

class CrashAfterConfirm : public RealProgramTest {
 protected:
  CrashAfterConfirm() : RealProgramTest(std::chrono::hours(72)) {}

  void SetUp() override {
    RealProgramTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(page_.ok()) << page_.error();
    forward_to_page_shop(shop_, page_);
  }

  void act(const std::string& steps) {
    const json r = driver_->page(std::string(kHandsBase) + kPageHands + steps + "\nreturn 'done';");
    ASSERT_EQ(r, "done") << r.dump() << "\n" << read_file(home_.file("output.log"));
  }

  // Paired, the fiscal module on; the owner signs in and opens a shift.
  void open_the_till() {
    ASSERT_TRUE(driver_->start_session());
    ASSERT_TRUE(invoke("device_pair", {{"base_url", shop_.base_url()},
                                       {"code", FakeShopServer::kPairingCode},
                                       {"name", "Kassa 1"}})
                    .contains("ok"));
    ASSERT_TRUE(invoke("fiscal_settings_save", {{"settings", {{"enabled", true}, {"base_url", module_.base_url()},
                                                              {"factory_id", std::string(kFakeFactoryId)},
                                                              {"terminal_id", std::string(kFakeTerminalId)}}}})
                    .contains("ok"));
    act(kLeaveForSignIn);
    ASSERT_TRUE(eventually([&] { return driver_->page(kOnSignInPage) == true; }, seconds(60)));
    act(R"JS(
      await click("Boshqa usullar");
      await click("Email va parol bilan kirish");
      await type("Email", "owner@nonvoy.uz");
      await type("Parol", "owner-parol-1");
      await click("Kirish");
      await click("Kassani ochish", 30000);
      await click("Smenani ochish", 30000);
      await see("Smena № ", 30000);
      await until(() => tile("Non"), "the catalog", 30000);
    )JS");
    ASSERT_TRUE(eventually(
        [&] {
          const json grant = status()["grant"];
          return grant.is_object() && grant.value("shift_id", json()).is_string();
        },
        seconds(60)))
        << status();
  }

  void kill_and_start() {
    ASSERT_TRUE(kill_program_now(driver_));
    driver_ = std::make_unique<ProgramDriver>(DriverOptions{home_.path(), {}, home_.file("output.log"), 90});
    ASSERT_TRUE(driver_->running());
    ASSERT_TRUE(driver_->start_session());
  }

  // The core's page-state file: what the page keeps where a kill -9 does not reach it.
  std::string page_state_bytes() const {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(home_.path(), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->path().filename() == "page-state.db") return read_file(it->path().string());
    }
    return {};
  }

  std::size_t shop_sales() const { return page_.state()["pos"]["sales"].size(); }

  // Every sale the shop holds registered once, and nothing else: waited for, then counted exactly.
  void expect_each_sale_registered_once(std::size_t sales) {
    EXPECT_EQ(shop_sales(), sales);
    EXPECT_TRUE(eventually([&] { return module_.registered_txids().size() >= sales; }, seconds(90)))
        << module_.registered_txids().size();
    auto txids = module_.registered_txids();
    EXPECT_EQ(txids.size(), sales);
    std::sort(txids.begin(), txids.end());
    EXPECT_EQ(std::adjacent_find(txids.begin(), txids.end()), txids.end()) << "a receipt was registered twice";
  }

  PageShop page_{"working-day"};
};

// Killed once the shop has the sale (so its attempt left the page kept), before
// any reply reached the screen. After the start the same cart is rung up: the
// till asks, and "the same purchase" books nothing new. (With the till
// completing a kept sale by itself at start, the receipt shows before any
// press; this case drives the question.)
TEST_F(CrashAfterConfirm, AnOnlineConfirmIsOneSaleAndOneRegistration) {
  ASSERT_NO_FATAL_FAILURE(open_the_till());
  ScriptedReply lost;
  lost.drop_after = true;
  shop_.script_always(kSales, lost);
  ASSERT_NO_FATAL_FAILURE(act(R"JS(
    await pick("Non");
    key("F4");
    await click("To'lovni tasdiqlash");
  )JS"));
  ASSERT_TRUE(eventually([&] { return shop_sales() == 1; }, seconds(60)));
  ASSERT_NO_FATAL_FAILURE(kill_and_start());
  shop_.clear_scripts();
  ASSERT_NO_FATAL_FAILURE(act(R"JS(
    await until(() => tile("Non"), "the catalog after the start", 60000);
    await pick("Non");
    key("F4");
    await click("To'lovni tasdiqlash");
    await click("O'sha so'rov");
    await see("Savdo yakunlandi", 60000);
  )JS"));
  expect_each_sale_registered_once(1);
}

// Killed right after an offline confirm, once its receipt is owed on disk
// (whether or not the journal has recorded it yet). After the start the
// receipt is on the screen before any press; the cashier goes on, and the
// journal holds that one sale, which reaches the shop once.
TEST_F(CrashAfterConfirm, AnOfflineConfirmShowsItsReceiptAfterTheStartAndIsOneSale) {
  ASSERT_NO_FATAL_FAILURE(open_the_till());
  shop_.set_unreachable(true);
  invoke("sync_now", json::object());
  ASSERT_NO_FATAL_FAILURE(act(R"JS(
    await see("Offline rejim", 60000);
    await pick("Non");
    key("F4");
    await click("To'lovni tasdiqlash");
  )JS"));
  ASSERT_TRUE(eventually([&] { return page_state_bytes().find("zaviv.owed.receipt") != std::string::npos; }, seconds(60)));
  ASSERT_NO_FATAL_FAILURE(kill_and_start());
  ASSERT_NO_FATAL_FAILURE(act(R"JS(
    await see("Offline savdo № 1", 60000);
    await click("Yangi savdo");
    await gone("Offline savdo № 1");
  )JS"));
  shop_.set_unreachable(false);
  invoke("sync_now", json::object());
  ASSERT_TRUE(eventually([&] { return status()["journal"]["synced"] == 1; }, seconds(120))) << status();
  const json journal = status()["journal"];
  EXPECT_EQ(journal["pending"], 0) << journal;
  EXPECT_EQ(journal["sending"], 0) << journal;
  EXPECT_EQ(shop_.stored_sales(), 1u);
  EXPECT_EQ(shop_sales(), 0u);
}

// Killed once the receipt shows, while its registration cannot get the draft
// from the shop. After the start the registration owed is carried out once.
TEST_F(CrashAfterConfirm, ASaleShownButNotRegisteredIsRegisteredOnceAfterTheStart) {
  ASSERT_NO_FATAL_FAILURE(open_the_till());
  ScriptedReply cut;
  cut.drop = true;
  shop_.script_always(kDraft, cut);
  ASSERT_NO_FATAL_FAILURE(act(R"JS(
    await pick("Non");
    key("F4");
    await click("To'lovni tasdiqlash");
    await see("Savdo yakunlandi", 60000);
  )JS"));
  ASSERT_TRUE(eventually([&] { return !shop_.requests_to(kDraft).empty(); }, seconds(60)));
  EXPECT_EQ(module_.registered_txids().size(), 0u);
  ASSERT_NO_FATAL_FAILURE(kill_and_start());
  shop_.clear_scripts();
  expect_each_sale_registered_once(1);
  // Registered, it is owed no more: a start after it registers nothing again.
  ASSERT_TRUE(eventually([&] { return page_state_bytes().find("zaviv.owed.registrations") == std::string::npos; }, seconds(60)));
  ASSERT_NO_FATAL_FAILURE(kill_and_start());
  ASSERT_NO_FATAL_FAILURE(act(R"JS(await until(() => tile("Non"), "the till after the start", 60000);)JS"));
  expect_each_sale_registered_once(1);
}

// What the window keeps under HOME: every folder 0700 and every file 0600
// (the keyring daemon's own folder and the test's log aside), listed when not.
std::vector<std::string> not_private(const std::string& home) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(home, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string path = it->path().string();
    if (path == home + "/output.log" || path.find("/keyrings") != std::string::npos) continue;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || S_ISSOCK(st.st_mode)) continue;
    const int mode = static_cast<int>(st.st_mode & 07777);
    if ((mode & 077) != 0) {
      char line[16];
      std::snprintf(line, sizeof line, " %04o", mode);
      out.push_back(path.substr(home.size()) + line);
    }
  }
  return out;
}

// Every file under HOME that holds `text`, as UTF-8 or as the UTF-16 WebKit keeps values in.
std::vector<std::string> files_holding(const std::string& home, const std::string& text) {
  std::string wide;
  for (char c : text) wide += std::string{c, '\0'};
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(home, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code file_ec;
    if (!it->is_regular_file(file_ec) || it->path().string() == home + "/output.log") continue;
    const std::string bytes = read_file(it->path().string());
    if (bytes.find(text) != std::string::npos || bytes.find(wide) != std::string::npos) out.push_back(it->path().string());
  }
  return out;
}

// A lost online sale's attempt (its key is the marker of what it kept) is
// forgotten by its answer, and the program is killed at once after: no file
// under HOME holds it, and what the window keeps there is private.
TEST_F(CrashAfterConfirm, AnAnsweredAttemptLeavesNoCopyUnderHomeAndTheWindowsFilesArePrivate) {
  ASSERT_NO_FATAL_FAILURE(open_the_till());
  ScriptedReply lost;
  lost.drop_after = true;
  shop_.script_always(kSales, lost);
  ASSERT_NO_FATAL_FAILURE(act(R"JS(
    await pick("Non");
    key("F4");
    await click("To'lovni tasdiqlash");
    await see("Offline rejim", 60000);
  )JS"));
  shop_.clear_scripts();
  std::string key;
  for (const auto& r : shop_.requests()) {
    if (r.path == kSales) key = r.header("idempotency-key").value_or("");
  }
  ASSERT_FALSE(key.empty());
  EXPECT_FALSE(files_holding(home_.path(), key).empty()) << "the open attempt kept on disk";
  invoke("sync_now", json::object());
  ASSERT_NO_FATAL_FAILURE(act(R"JS(
    await gone("Offline rejim", 60000);
    await pick("Non");
    key("F4");
    await click("To'lovni tasdiqlash");
    await click("O'sha so'rov");
    await see("Savdo yakunlandi", 60000);
  )JS"));
  ASSERT_TRUE(eventually([&] { return page_state_bytes().find(key) == std::string::npos; }, seconds(30)));
  ASSERT_NO_FATAL_FAILURE(kill_and_start());
  EXPECT_EQ(files_holding(home_.path(), key), std::vector<std::string>{});
  EXPECT_EQ(not_private(home_.path()), std::vector<std::string>{});
  expect_each_sale_registered_once(1);
}

}  // namespace
}  // namespace pelvarok::testing
