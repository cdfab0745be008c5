// The till driven through its own screens in the real program: under a
// private Xvfb and session bus with gnome-keyring, a private cupsd with a raw
// receipt queue and the fake shop server on loopback. The cashier signs in,
// opens a shift, sells online; the server goes away and two sales are sold
// through the offline cashier's buttons, their local receipts printed; the
// server comes back, both sales arrive once, the sale the server never
// answered is completed by the till itself, and the shift is closed. With
// nothing sold offline, the till still finds the server back by itself.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/fake_shop_server.hpp"
#include "state/state_access.hpp"
#include "support/page_hands.hpp"
#include "support/real_program.hpp"
#include "support/request_gate.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok::testing {
namespace {

using nlohmann::json;

class TillScreens : public RealProgramTest {
 protected:
  TillScreens() : RealProgramTest(std::chrono::hours(72)) {}

  // Runs the steps in the page; a step that fails names what it waited for.
  void act(const std::string& steps) {
    const json r = driver_->page(std::string(kHandsBase) + kPageHands + steps + "\nreturn 'done';");
    ASSERT_EQ(r, "done") << r.dump() << "\n" << read_file(home_.file("output.log"));
  }

  // The computer paired through the channel; the cashier signs in on the screens and opens a shift.
  void pair_sign_in_and_open_shift() {
    ASSERT_NO_FATAL_FAILURE(pair());
    ASSERT_NO_FATAL_FAILURE(sign_in_and_open_shift());
  }

  void pair() {
    ASSERT_TRUE(driver_->start_session());
    ASSERT_TRUE(invoke("device_pair", {{"base_url", shop_.base_url()},
                                       {"code", FakeShopServer::kPairingCode},
                                       {"name", "Kassa 1"}})
                    .contains("ok"));
  }

  void sign_in_and_open_shift() {
    act(kLeaveForSignIn);
    ASSERT_TRUE(eventually([&] { return driver_->page(kOnSignInPage) == true; }, std::chrono::seconds(60)));
    act(kSignInAndOpenShift);
  }

  // The server goes away: the next sale's request fails and the offline cashier takes over.
  // The line goes into the cart while the server still answers: a till just
  // back online reads its screens again, and a read lost before the sale
  // turned it offline with an empty cart, leaving no sale to lose.
  // cut_at, when given, gets the time the server went away.
  void lose_the_server_on_a_sale(std::int64_t* cut_at = nullptr) {
    act(R"JS(
      await click("Non");
      await until(() => button("To'lov (F4)"), "the pay button with a line in the cart");
    )JS");
    shop_.set_unreachable(true);
    if (cut_at) *cut_at = now_ms();
    // The same loaf as a purchase the till completed by itself earlier is asked about first: this
    // one is another customer's (F9).
    act(R"JS(
      key("F4");
      await until(() => button("To'lovni tasdiqlash") || document.body.innerText.includes("Bu o'sha xaridmi?"), "the payment or the question");
      if (!button("To'lovni tasdiqlash")) key("F9");
      await click("To'lovni tasdiqlash");
    )JS");
    act(R"JS(await see("Offline rejim", 60000);)JS");
  }

  // The keys of `code` and Enter as a keyboard-wedge scanner sends them, `gap_ms` apart.
  // Back online, the till completes by itself the sale the server never
  // answered: once the offline cashier is gone, its receipt shows and the
  // cashier goes on to the next customer.
  void take_the_completed_sale(int offline_gone_ms) {
    act(R"JS(
      await gone("Offline rejim", )JS" + std::to_string(offline_gone_ms) + R"JS();
      await see("Savdo yakunlandi", 60000);
      await click("Yangi savdo");
      await gone("Savdo yakunlandi");
    )JS");
  }
  void scan_slowly(const std::string& code, int gap_ms) {
    json actions = json::array();
    for (const std::string& k : [&] {
           std::vector<std::string> keys;
           for (char c : code) keys.emplace_back(1, c);
           keys.emplace_back("\xEE\x80\x87");  // Enter
           return keys;
         }()) {
      actions.push_back({{"type", "keyDown"}, {"value", k}});
      actions.push_back({{"type", "keyUp"}, {"value", k}});
      actions.push_back({{"type", "pause"}, {"duration", gap_ms}});
    }
    const json reply = driver_->post("/session/" + driver_->session() + "/actions",
                                     {{"actions", json::array({{{"type", "key"}, {"id", "keyboard"}, {"actions", actions}}})}});
    ASSERT_TRUE(reply.contains("value") && reply["value"].is_null()) << reply.dump();
  }

};

TEST_F(TillScreens, ACashierSellsOnlineThenOfflineAndClosesTheShift) {
  // The computer is paired and its receipt printer chosen through the channel; the rest is the screens.
  ASSERT_NO_FATAL_FAILURE(pair());
  const json printer = {{"printer", "Receipt58"}, {"width_mm", 58}, {"cut", true}, {"open_drawer", false},
                        {"auto_print", true}};
  ASSERT_TRUE(invoke("printer_settings_save", {{"settings", printer}}).contains("ok"));
  ASSERT_NO_FATAL_FAILURE(sign_in_and_open_shift());
  ASSERT_TRUE(eventually([&] { return status()["paired"] == true; }, std::chrono::seconds(60))) << status();

  // One sale online; its receipt prints by itself.
  act(R"JS(
    await see("Non");
    await click("Non");
    key("F4");
    await click("To'lovni tasdiqlash");
    await see("Savdo yakunlandi");
    await click("Yangi savdo");
    await gone("Savdo yakunlandi");
  )JS");
  EXPECT_EQ(shop_.till_sales(), 1u);
  ASSERT_EQ(printer_.wait_for_jobs(1, 120000).size(), 1u) << cupsd_.error_log();

  ASSERT_NO_FATAL_FAILURE(lose_the_server_on_a_sale());
  act(R"JS(
    for (const n of [1, 2]) {
      await click("Non");
      await click("To'lov (F4)");
      // Asked first whether this is the purchase whose online sale got no answer: another customer's.
      if (n === 1) await click("Yangi xarid");
      await click("To'lovni tasdiqlash");
      await see("Offline savdo № " + n);
      await click("Yangi savdo");
    }
  )JS");
  // The loaf's tile shows the quota the core holds after both sales, which the page learnt from the sales.
  const json catalog = invoke("offline_catalog", json::object());
  ASSERT_TRUE(catalog.contains("ok") && catalog["ok"].size() == 1) << catalog;
  EXPECT_EQ(catalog["ok"][0]["quota_left"], 98000);
  act(R"JS(
    const left = )JS" + catalog["ok"][0]["quota_left"].dump() + R"JS( / 1000;
    await until(() => [...document.querySelectorAll(".offline-tile")].find((b) => b.innerText.startsWith("Non") &&
      b.innerText.includes("offline: " + left + "\u00a0dona")), "the core's quota on the tile");
  )JS");
  const auto jobs = printer_.wait_for_jobs(3, 120000);
  ASSERT_EQ(jobs.size(), 3u) << cupsd_.error_log();
  for (std::size_t i : {1u, 2u}) {
    EXPECT_NE(jobs[i].find("Ichki chek"), std::string::npos) << jobs[i];
    EXPECT_NE(jobs[i].find("Markaz"), std::string::npos) << jobs[i];
  }
  EXPECT_EQ(shop_.stored_sales(), 0u);
  EXPECT_EQ(status()["journal"]["pending"], 2);

  // The server is back: the journal's sales arrive exactly once and the online cashier returns.
  shop_.set_unreachable(false);
  ASSERT_TRUE(eventually([&] { return status()["journal"]["synced"] == 2; }, std::chrono::seconds(120))) << status();
  EXPECT_EQ(shop_.stored_sales(), 2u);
  for (const auto& [sale, times] : shop_.sale_receipts()) EXPECT_EQ(times, 1) << sale;
  // The sale confirmed as the server went away is completed by the till with no press: booked once,
  // its receipt shown on the idle till and printed by itself.
  take_the_completed_sale(60000);
  EXPECT_EQ(shop_.till_sales(), 2u);
  ASSERT_EQ(printer_.wait_for_jobs(4, 120000).size(), 4u) << cupsd_.error_log();

  // Closing the shift: the counted cash equals the expected (both online sales), so no note is needed.
  act(R"JS(
    await press("Smena № 1");
    await click("Smenani yopish");
    await see("Kassada bo'lishi kerak:");
    await type("Sanalgan naqd", "10000");
    await see("Farq yo'q");
    await until(() => [...document.querySelectorAll("[role=dialog] button[type=submit]")].find((b) => !b.disabled), "close");
    document.querySelector("[role=dialog] button[type=submit]").click();
    await see("Smena yopildi");
    await click("Tayyor");
    await see("Kassadagi boshlang'ich naqd");
  )JS");
  EXPECT_EQ(shop_.till_shift_statuses(), std::vector<std::string>({"shift-1:closed"}));
}

// Nothing was sold offline, so no sale waits to tell the till that the server
// is back: it finds out itself, within a pass of the sync thread when nobody
// does anything and at once when the cashier synchronises. The core's status
// says so by the last time a pass reached the server: its "online" holds only
// until the next pass, which the page itself asks for once it is back.
TEST_F(TillScreens, WithNothingSoldOfflineTheTillFindsTheServerBack) {
  ASSERT_NO_FATAL_FAILURE(pair_sign_in_and_open_shift());
  // A pass that starts after this time can reach the server only once it is back.
  const auto reached_since = [&](std::int64_t lost) {
    const json sync = status()["sync"];
    return sync["last_success_ms"].is_number() && sync["last_success_ms"].get<std::int64_t>() >= lost;
  };

  // Nothing is sold at the offline cashier, and nobody does anything.
  std::int64_t lost = 0;
  ASSERT_NO_FATAL_FAILURE(lose_the_server_on_a_sale(&lost));
  EXPECT_EQ(status()["journal"]["pending"], 0) << status();
  shop_.set_unreachable(false);
  const auto back = std::chrono::steady_clock::now();
  // The sync thread passes every 30 seconds; the grant's renewal, which would
  // otherwise be the first request, is ten minutes away.
  ASSERT_TRUE(eventually([&] { return reached_since(lost); }, std::chrono::seconds(90))) << status();
  RecordProperty("found_back_after_s",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - back).count()));
  // Back online, the till completes the sale the server never answered, with no press: its receipt.
  take_the_completed_sale(15000);
  EXPECT_EQ(shop_.till_sales(), 1u);

  // The cashier synchronises in the journal. The sync thread's next pass is
  // held at the server until the press has queued behind it (one pass runs
  // at a time), then fails as if the server were still away; the thread's
  // own next pass is 30 s off. So the pass after it is the button's: the
  // page hears it while the button still waits for its answer, and it found
  // the server. A button that did nothing, or a command that answered at
  // once, would leave the page waiting for the thread.
  ASSERT_NO_FATAL_FAILURE(lose_the_server_on_a_sale(&lost));
  act(R"JS(
    await click("Jurnal");
    await see("Hozir sinxronlash");
  )JS");
  // Shared with the shop's thread, which may still be in it when the test ends.
  const auto gate = std::make_shared<Gate>();
  const struct OpenAtEnd {
    std::shared_ptr<Gate> gate;
    ~OpenAtEnd() { gate->open(); }
  } open_at_end{gate};
  ScriptedReply held;
  held.drop = true;
  held.before_answer = [gate] { gate->hold(); };
  ScriptedReply repeat;  // a lost GET is sent twice
  repeat.drop = true;
  shop_.script("/api/v1/me", held);
  shop_.script("/api/v1/me", repeat);
  shop_.set_unreachable(false);
  ASSERT_TRUE(gate->wait_arrived(std::chrono::seconds(90))) << "no pass of the sync thread asked the server";
  act(R"JS(
    window.__passes = [];
    await window.__ZAVIV_IPC__.listen("desktop://sync", (e) =>
      window.__passes.push({online: e.payload.online, error: e.payload.error, waiting: document.body.innerText.includes("Sinxronlanmoqda")}));
    button("Hozir sinxronlash").click();
    await see("Sinxronlanmoqda");
  )JS");
  gate->open();
  act(R"JS(
    await until(() => window.__passes.length >= 2, "two passes");
    const seen = JSON.stringify(window.__passes.slice(0, 2));
    const lost = JSON.stringify({online: false, error: "Server bilan aloqa yo'q: Network Error", waiting: true});
    if (seen !== "[" + lost + ',{"online":true,"error":null,"waiting":true}]') throw new Error("the passes: " + seen);
    await gone("Offline rejim", 15000);
  )JS");
  EXPECT_TRUE(reached_since(lost)) << status();
  EXPECT_EQ(shop_.stored_sales(), 0u);
}

// A scanner slower than the detector's gap (or a page too busy to take its keys
// in time) is not lost: its code still reaches the cart, and its Enter does not
// press the tile that holds the focus.
TEST_F(TillScreens, AScanFortyMillisecondsBetweenKeysReachesTheCart) {
  ASSERT_NO_FATAL_FAILURE(pair_sign_in_and_open_shift());
  act(R"JS(
    await until(() => tile("Non"), "tile Non");
    document.activeElement?.blur();
  )JS");

  // Outside any field, as after a tap elsewhere.
  scan_slowly("4780000000011", 40);
  act(R"JS(await until(() => document.querySelector(".pos-qty")?.textContent === "1", "one loaf in the cart");)JS");
  // With the focus on a tile: the burst adds one loaf, and its Enter does not press the tile as well.
  act(R"JS(tile("Non").focus();)JS");
  scan_slowly("4780000000011", 40);
  // The keys were all handled before the actions' reply: a pressed tile would show as a third loaf.
  act(R"JS(
    const search = document.querySelector("input[aria-label='Mahsulot qidirish']");
    await until(() => search.value === "" && document.querySelector(".pos-qty")?.textContent !== "1", "the second scan handled");
    if (document.querySelector(".pos-qty").textContent !== "2") throw new Error("loaves: " + document.querySelector(".pos-qty").textContent);
  )JS");
  // Keys that are no code are said not to be found, whole. Whether the detector took them for a
  // scan depends on how fast the page took the keys: if it did not, they also stand in the search
  // field; never a part of them.
  act(R"JS(document.activeElement?.blur();)JS");
  scan_slowly("nima", 40);
  act(R"JS(
    await see('"nima" bo\'yicha mahsulot topilmadi');
    const search = document.querySelector("input[aria-label='Mahsulot qidirish']");
    if (search.value !== "nima" && search.value !== "") throw new Error("the search field holds " + JSON.stringify(search.value));
  )JS");
}

TEST_F(TillScreens, AFailedRefetchOfTheOpenShiftsKeepsTheShiftAndItsCart) {
  const std::string mine = "/api/v1/store/pos/shifts/mine";
  ASSERT_NO_FATAL_FAILURE(pair_sign_in_and_open_shift());

  // The offline cashier takes over and sells once.
  ASSERT_NO_FATAL_FAILURE(lose_the_server_on_a_sale());
  act(R"JS(
    await click("Non");
    await click("To'lov (F4)");
    await click("Yangi xarid");
    await click("To'lovni tasdiqlash");
    await see("Offline savdo № 1");
    await click("Yangi savdo");
  )JS");

  // The server is back, but it fails the open shifts, first slowly, then on both retries.
  ScriptedReply slow = ScriptedReply::envelope(503, "unavailable", "Server band");
  slow.delay = std::chrono::seconds(2);
  shop_.script(mine, slow, 1);
  shop_.script(mine, ScriptedReply::envelope(503, "unavailable", "Server band"), 2);
  const std::size_t asked = shop_.count(mine);
  shop_.set_unreachable(false);
  // The next pass hands the offline sale over, and the till is online again.
  invoke("sync_now", json::object());
  // The till knows its shift already: it completes the sale the server never answered (its receipt,
  // with no press), and the cashier fills the cart while the list is fetched again.
  act(R"JS(
    await gone("Offline rejim", 25000);
    await see("Savdo yakunlandi", 60000);
    await click("Yangi savdo");
    await gone("Savdo yakunlandi");
    await click("Non");
    await click("Non");
    await see("Savat · 1");
  )JS");
  ASSERT_TRUE(eventually([&] { return shop_.count(mine) >= asked + 3; }, std::chrono::seconds(60))) << shop_.count(mine);

  // Every try failed; the shift, its menu and the cart stay, and the sale goes through.
  act(R"JS(
    await see("Smena № 1");
    key("F4");
    await click("To'lovni tasdiqlash");
    await see("Savdo yakunlandi");
    if (document.body.innerText.includes("Kassadagi boshlang'ich naqd")) throw new Error("the open-shift form came back");
  )JS");
  EXPECT_EQ(shop_.till_sales(), 2u) << "the completed sale and this one";
  const auto sales = shop_.requests_to("/api/v1/store/pos/sales");
  ASSERT_FALSE(sales.empty());
  const json sale = json::parse(sales.back().body);
  ASSERT_EQ(sale["items"].size(), 1u) << sale.dump();
  EXPECT_EQ(sale["items"][0]["qty"], 2000) << sale.dump();
}

}  // namespace
}  // namespace pelvarok::testing
