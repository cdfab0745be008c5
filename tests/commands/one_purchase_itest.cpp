// One purchase, one sale, one registration, in the real program: the window
// under a private Xvfb and session bus with gnome-keyring, a private cupsd with
// the raw receipt queue "Receipt58", the fake shop (the device's protocol here,
// the shop's own paths in the page's fake shop) and the fake fiscal module on
// loopback. An online sale's reply is lost with the shop cut, which turns the
// till to the offline cashier; what the shop then holds is counted against
// what the fiscal module registered and the printer printed; a reply lost with
// the shop still reachable is completed by the till alone. The switch back
// online at the moment of an offline sale keeps that sale's receipt on the
// screen.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/fake_fiscal_module.hpp"
#include "fakes/fake_shop_server.hpp"
#include "state/state_access.hpp"
#include "support/page_hands.hpp"
#include "support/page_shop_program.hpp"
#include "support/request_gate.hpp"
#include "support/real_program.hpp"
#include "support/temp_dir.hpp"
#include "support/till_settled.hpp"

namespace pelvarok::testing {
namespace {

using nlohmann::json;
using std::chrono::seconds;

constexpr const char* kSales = "/api/v1/store/pos/sales";

class OnePurchase : public PageShopProgramTest {
 protected:
  // Paired, the fiscal module and the receipt printer printing by itself on
  // through the channel; the owner signs in and opens a shift on the screens.
  void open_the_till() {
    ASSERT_NO_FATAL_FAILURE(pair_with_the_fiscal_module());
    ASSERT_NO_FATAL_FAILURE(print_receipts_by_themselves());
    ASSERT_NO_FATAL_FAILURE(sign_in_and_open_a_shift());
  }

  // The next online sale of a loaf: the shop goes away as it arrives, after carrying it out when
  // `booked`, and the till turns to the offline cashier.
  void lose_a_loaf_with_the_shop(bool booked) {
    ScriptedReply cut;
    (booked ? cut.drop_after : cut.drop) = true;
    cut.before_answer = [this] { shop_.set_unreachable(true); };
    shop_.script(kSales, cut);
    ASSERT_NO_FATAL_FAILURE(act(R"JS(
      await pick("Non");
      key("F4");
      await click("To'lovni tasdiqlash");
      await see("Offline rejim", 60000);
    )JS"));
    EXPECT_EQ(shop_sales(), booked ? 1u : 0u);
  }

  // The shop is back, and the core's next pass says so at once.
  void shop_back() {
    shop_.set_unreachable(false);
    invoke("sync_now", json::object());
  }

  // The kept sale's receipt on the screen, or the notice that opens it (the cashier had moved on),
  // then the cashier goes on.
  void see_the_completed_receipt() {
    ASSERT_NO_FATAL_FAILURE(act(R"JS(
      await until(() => document.body.innerText.includes("Savdo yakunlandi") || button("Chekni ochish"),
                  "the completed sale's receipt or its notice", 60000);
      if (!document.body.innerText.includes("Savdo yakunlandi")) await click("Chekni ochish");
      await see("Savdo yakunlandi");
      await click("Yangi savdo");
      await gone("Savdo yakunlandi");
    )JS"));
  }

  // The keys the online sales went under, in the order sent.
  std::vector<std::string> sale_keys() const {
    std::vector<std::string> keys;
    for (const auto& r : shop_.requests_to(kSales)) keys.push_back(r.header("idempotency-key").value_or(""));
    return keys;
  }

  std::size_t shop_sales() const { return page_.state()["pos"]["sales"].size(); }

  // Every sale the shop holds registered once, and nothing else. The counts are read once the till
  // is done with them: a sale still on its way is a kept purchase, a registration one owed.
  void expect_each_sale_registered_once(std::size_t sales) {
    json why;
    ASSERT_TRUE(wait_till_settled(*driver_, module_, [&] { return shop_sales(); }, &why)) << why;
    EXPECT_EQ(shop_sales(), sales);
    auto txids = module_.registered_txids();
    EXPECT_EQ(txids.size(), sales);
    std::sort(txids.begin(), txids.end());
    EXPECT_EQ(std::adjacent_find(txids.begin(), txids.end()), txids.end()) << "a receipt was registered twice";
    // One draft asked of the shop per sale: no sale went to the module twice under another id.
    std::vector<std::string> orders;
    for (const auto& r : shop_.requests_to("/api/v1/device/fiscal-draft")) orders.push_back(r.target);
    std::sort(orders.begin(), orders.end());
    EXPECT_EQ(std::unique(orders.begin(), orders.end()) - orders.begin(), static_cast<std::ptrdiff_t>(sales));
  }

  // Exactly `count` jobs printed: the count reaches it, and is still it once the printing settles.
  std::vector<std::string> printed_exactly(std::size_t count) {
    EXPECT_EQ(printer_.wait_for_jobs(count, 120000).size(), count) << cupsd_.error_log();
    auto jobs = printed_when_settled();
    EXPECT_EQ(jobs.size(), count) << cupsd_.error_log();
    return jobs;
  }
};

// The cashier sells the same loaf again once the online cashier is back, while
// the till is still completing the kept sale by itself, and says it is a new
// purchase: the new one is booked under a key of its own, and the kept one is
// completed meanwhile and told in a notice that opens its receipt. The shop
// holds two sales, and the fiscal module registered both.
TEST_F(OnePurchase, ASaleCompletedWhileTheNextIsSoldIsRegisteredToo) {
  ASSERT_NO_FATAL_FAILURE(open_the_till());
  ASSERT_NO_FATAL_FAILURE(lose_a_loaf_with_the_shop(/*booked=*/true));
  // The till's own send of the kept sale is held at the shop until the next sale is made.
  // Shared with the shop's thread, which may still be in it when the test ends.
  const auto gate = std::make_shared<Gate>();
  const struct OpenAtEnd {
    std::shared_ptr<Gate> gate;
    ~OpenAtEnd() { gate->open(); }
  } open_at_end{gate};
  ScriptedReply held;
  held.pass = true;
  held.before_answer = [gate] { gate->hold(); };
  shop_.script(kSales, held);
  shop_back();
  ASSERT_TRUE(gate->wait_arrived(std::chrono::seconds(90))) << "the till did not send the kept sale by itself";
  ASSERT_NO_FATAL_FAILURE(act(R"JS(
    await gone("Offline rejim", 60000);
    await see("Kassa uni o'zi yakunlamoqda");
    await pick("Non");
    key("F4");
    await click("To'lovni tasdiqlash");
    await click("Yangi so'rov");
    await see("Savdo yakunlandi", 60000);
  )JS"));
  gate->open();
  ASSERT_NO_FATAL_FAILURE(act(R"JS(
    await see("Javobi kelmagan savdo yakunlandi", 60000);
    await click("Yangi savdo");
    await gone("Savdo yakunlandi");
    await click("Chekni ochish");
    await see("Savdo yakunlandi");
    await click("Yangi savdo");
    await gone("Savdo yakunlandi");
  )JS"));
  expect_each_sale_registered_once(2);
}

// The reply of the online sale is lost, the customer still at the till: at
// the offline cashier the same loaf is said to be that purchase. No offline
// sale is made; once the shop is back the kept sale is completed under its key,
// whether or not the shop had carried it out, and its receipt is shown,
// registered and printed once.
class ThatPurchase : public OnePurchase, public ::testing::WithParamInterface<bool> {};

TEST_P(ThatPurchase, IsOneSaleOneRegistrationAndOnePrint) {
  ASSERT_NO_FATAL_FAILURE(open_the_till());
  ASSERT_NO_FATAL_FAILURE(lose_a_loaf_with_the_shop(GetParam()));
  // Asked with the online sale's lines and total (the branch's service charge on top).
  ASSERT_NO_FATAL_FAILURE(act(R"JS(
    await pick("Non");
    await click("To'lov (F4)");
    await see("Non ×1 — 5");
    await see("625");
    await see("bu xarid to'langan, lekin server javob bermagan.");
    await click("O'sha xarid");
    await see("Non ×1: qayta sotilmadi.");
  )JS"));
  EXPECT_EQ(status()["journal"]["pending"], 0) << status();
  // Nothing was handed to the printer for the kept sale while the shop was away.
  EXPECT_EQ(printed_when_settled().size(), 0u);

  shop_back();
  ASSERT_NO_FATAL_FAILURE(act(R"JS(
    await see("Savdo yakunlandi", 60000);
    await until(() => button("Qayta chop etish"), "the receipt printed by itself", 60000);
    await click("Yangi savdo");
  )JS"));
  expect_each_sale_registered_once(1);
  const auto jobs = printed_exactly(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_NE(jobs[0].find(std::string(kFakeTerminalId)), std::string::npos) << jobs[0];
  const auto keys = shop_.requests_to(kSales);
  for (const auto& r : keys) EXPECT_EQ(r.header("idempotency-key"), keys.front().header("idempotency-key"));
  EXPECT_EQ(status()["journal"]["synced"], 0) << status();
  EXPECT_EQ(shop_.stored_sales(), 0u);
}

INSTANTIATE_TEST_SUITE_P(LostReply, ThatPurchase, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "BookedBeforeTheCut" : "NeverReadByTheShop"; });

// At the offline cashier the cashier says the next customer is another
// purchase and sells other goods offline (two loaves, all its catalog holds). Once the shop is back the till
// completes the unanswered online sale by itself, before anyone presses
// anything: the fiscal module registers it and its receipt is shown. The next
// customer then buys the same loaf: a sale of its own under a key of its own,
// never answered with the earlier receipt.
TEST_F(OnePurchase, AnUnansweredSaleIsCompletedAfterAnotherPurchaseWasSoldOffline) {
  ASSERT_NO_FATAL_FAILURE(open_the_till());
  ASSERT_NO_FATAL_FAILURE(lose_a_loaf_with_the_shop(/*booked=*/true));
  ASSERT_NO_FATAL_FAILURE(act(R"JS(
    await pick("Non");
    await pick("Non");
    key("F4");
    await see("Non ×1 — 5");
    await click("Yangi xarid");
    await click("To'lovni tasdiqlash");
    await see("Offline savdo № 1", 60000);
    await click("Yangi savdo");
    await gone("Offline savdo № 1");
  )JS"));
  ASSERT_EQ(module_.registered_txids().size(), 0u);

  shop_back();
  EXPECT_TRUE(eventually([&] { return module_.registered_txids().size() == 1; }, seconds(90)))
      << "the unanswered sale was not completed by the till: " << module_.registered_txids().size();
  EXPECT_EQ(shop_sales(), 1u);
  ASSERT_NO_FATAL_FAILURE(see_the_completed_receipt());

  ASSERT_NO_FATAL_FAILURE(act(R"JS(
    await pick("Non");
    key("F4");
    await click("To'lovni tasdiqlash");
    await see("Savdo yakunlandi", 60000);
    await click("Yangi savdo");
    await gone("Savdo yakunlandi");
  )JS"));
  EXPECT_EQ(shop_sales(), 2u);
  expect_each_sale_registered_once(2);
  // The kept sale only ever under its own key; the next customer's under another.
  const auto keys = sale_keys();
  ASSERT_GE(keys.size(), 2u);
  EXPECT_NE(keys.back(), keys.front());
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) EXPECT_EQ(keys[i], keys.front()) << i;
  ASSERT_TRUE(eventually([&] { return status()["journal"]["synced"] == 1; }, seconds(120))) << status();
  EXPECT_EQ(shop_.stored_sales(), 1u);
  // The offline receipt, the completed sale's and the next customer's: each printed once.
  EXPECT_EQ(printed_exactly(3).size(), 3u);
}

// A sale's reply is lost while the shop stays reachable (its other paths are
// answered), and the till's own tries may be lost too or answered with a fault
// before the shop answers one. With no press, the till completes the sale under
// its key as soon as the shop answers: one sale, registered and printed once,
// its receipt (or the notice that opens it) shown.
// The window's HTTP stack sends a request again by itself, once, when a kept-alive connection closes
// with no answer: a reply lost to the page is lost to that resend as well.
struct LostWhileReachable {
  const char* name;
  int lost_again;    // requests after the booked one whose replies are lost too
  int faults_after;  // then answered 500 this many times
};

class ReplyLostWhileReachable : public OnePurchase, public ::testing::WithParamInterface<LostWhileReachable> {};

TEST_P(ReplyLostWhileReachable, IsCompletedByTheTillOnceTheShopAnswers) {
  ASSERT_NO_FATAL_FAILURE(open_the_till());
  ScriptedReply lost;
  lost.drop_after = true;
  shop_.script(kSales, lost, 1 + GetParam().lost_again);
  if (GetParam().faults_after > 0)
    shop_.script(kSales, ScriptedReply::envelope(500, "internal", "Ichki xato"), GetParam().faults_after);
  const std::size_t unanswered = 1 + GetParam().lost_again + GetParam().faults_after;
  ASSERT_NO_FATAL_FAILURE(act(R"JS(
    await pick("Non");
    key("F4");
    await click("To'lovni tasdiqlash");
  )JS"));
  ASSERT_TRUE(eventually([&] { return shop_sales() == 1; }, seconds(60)));

  EXPECT_TRUE(eventually([&] { return module_.registered_txids().size() == 1; }, seconds(120)))
      << "the till did not complete the sale by itself; sale requests: " << shop_.count(kSales);
  EXPECT_GT(shop_.count(kSales), unanswered);
  ASSERT_NO_FATAL_FAILURE(see_the_completed_receipt());
  expect_each_sale_registered_once(1);
  EXPECT_EQ(printed_exactly(1).size(), 1u);
  const auto keys = sale_keys();
  for (const auto& k : keys) EXPECT_EQ(k, keys.front());
}

INSTANTIATE_TEST_SUITE_P(ShopReachable, ReplyLostWhileReachable,
                         ::testing::Values(LostWhileReachable{"ReplyLost", 1, 0},
                                           LostWhileReachable{"TriesLostThenServerFault", 3, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The cable comes back while the offline cashier confirms a sale: the till
// turns to the online cashier, and the sale's receipt stays on the screen
// until the cashier goes on. The shop gets that one sale, from the journal.
TEST_F(OnePurchase, AnOfflineSaleKeepsItsReceiptWhenTheServerComesBack) {
  ASSERT_NO_FATAL_FAILURE(open_the_till());
  shop_.set_unreachable(true);
  invoke("sync_now", json::object());
  ASSERT_NO_FATAL_FAILURE(act(R"JS(
    await see("Offline rejim", 60000);
    await pick("Non");
    await click("To'lov (F4)");
    await see("To'lovni tasdiqlash");
  )JS"));
  shop_.set_unreachable(false);
  ASSERT_NO_FATAL_FAILURE(act(R"JS(await click("To'lovni tasdiqlash");)JS"));
  invoke("sync_now", json::object());
  ASSERT_NO_FATAL_FAILURE(act(R"JS(
    await gone("Offline rejim", 60000);
    await see("Smena № ");
    await see("Offline savdo № 1");
    await click("Yangi savdo");
    await gone("Offline savdo № 1");
  )JS"));
  ASSERT_TRUE(eventually([&] { return status()["journal"]["synced"] == 1; }, seconds(120))) << status();
  EXPECT_EQ(shop_.stored_sales(), 1u);
  EXPECT_EQ(shop_sales(), 0u);
  const auto jobs = printed_exactly(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_NE(jobs[0].find("Ichki chek"), std::string::npos) << jobs[0];
}

}  // namespace
}  // namespace pelvarok::testing
