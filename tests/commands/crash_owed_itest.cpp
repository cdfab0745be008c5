// A purchase the cashier confirmed is one sale, registered once, through a
// kill -9 of the program and a restart of the keyring at the worst moments:
// in the real window under a private Xvfb and session bus with gnome-keyring,
// the fake shop (the page's fake shop behind the device's protocol) and the
// fake fiscal module on loopback. The moment is one the test sees at a fake
// (the sale's request held at the shop, the receipt's registration held at
// the fiscal module) or in the core's page state (the offline receipt owed).
// After it the cashier does what the screen says, as an honest cashier would
// who still has the customer at the till. Each case ends with one sale for
// the one purchase and one registration for it, counted at the fakes once the
// till owes nothing more, and counted again after that.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/fake_fiscal_module.hpp"
#include "fakes/fake_shop_server.hpp"
#include "support/keyring_stand_in.hpp"
#include "support/page_hands.hpp"
#include "support/page_shop_program.hpp"
#include "support/request_gate.hpp"
#include "support/real_program.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok::testing {
namespace {

using nlohmann::json;
using std::chrono::seconds;

constexpr const char* kSales = "/api/v1/store/pos/sales";
constexpr const char* kDraft = "/api/v1/device/fiscal-draft";
// Only a hung run waits this long for a condition.
constexpr seconds kHung{120};

// The cashier at the till serves the customer whose loaf was paid for before.
// A receipt on the screen is that purchase: the cashier goes on from it.
// Otherwise the till is completing the paid purchase by itself, and says so:
// the cashier waits for its receipt instead of ringing the loaf up again.
constexpr const char* kServeTheLoafCustomer = R"JS(
  if (document.body.innerText.includes("Savdo yakunlandi")) window.__served = "its receipt was on the screen";
  else {
    window.__served = "completed by the till";
    await see("Savdo yakunlandi", 60000);
  }
  // A registration refused meanwhile (the keyring gone) stays failed until the cashier retries it.
  if (button("Qayta urinish")) (window.__served += ", its registration retried"), await click("Qayta urinish");
  await until(() => !document.body.innerText.includes("ro'yxatdan o'tkazilmoqda"), "the registration to end", 60000);
  await click("Yangi savdo");
  await gone("Savdo yakunlandi", 60000);
)JS";

class CrashAfterConfirm : public PageShopProgramTest {
 protected:
  // Paired, the fiscal module on; the owner signs in and opens a shift.
  void open_the_till() {
    ASSERT_NO_FATAL_FAILURE(pair_with_the_fiscal_module());
    ASSERT_NO_FATAL_FAILURE(sign_in_and_open_a_shift());
  }

  void confirm_a_loaf() {
    act(R"JS(
      await pick("Non");
      key("F4");
      await click("To'lovni tasdiqlash");
    )JS");
  }

  // Serves the customer whose loaf was paid for before, and says how.
  void serve_the_loaf_customer() {
    act(std::string(kToTheTill) + kServeTheLoafCustomer);
    std::cout << "[ served   ] " << driver_->page("return window.__served;").dump() << "\n";
  }

  // Nothing is owed any more: no purchase or attempt whose answer is unknown, no registration, no offline receipt.
  bool owes_nothing() {
    return page_state("zaviv.owed.purchases").is_null() && page_state("zaviv.attempts").is_null() &&
           page_state("zaviv.owed.registrations").is_null() && page_state("zaviv.owed.receipts").is_null();
  }

  std::size_t shop_sales() const { return page_.state()["pos"]["sales"].size(); }
  std::size_t journal_sales() const { return shop_.stored_sales(); }
  std::size_t registrations() const { return module_.registered_txids().size(); }

  // One sale for the one purchase (at the shop, or recorded by the journal and sent there), and
  // one registration for it: waited for until these counts are reached and the till owes nothing
  // more, then counted again.
  void expect_one_sale_registered_once(bool from_journal) {
    const auto counts = [&] {
      return std::vector<std::size_t>{shop_sales(), journal_sales(), registrations()};
    };
    // The page never registers an offline sale with the fiscal module: its receipt is the till's own.
    const std::vector<std::size_t> one = from_journal ? std::vector<std::size_t>{0, 1, 0}
                                                      : std::vector<std::size_t>{1, 0, 1};
    EXPECT_TRUE(eventually([&] { return counts() == one; }, kHung))
        << "shop " << shop_sales() << ", journal " << journal_sales() << ", registered " << registrations();
    EXPECT_TRUE(eventually([&] { return owes_nothing(); }, kHung))
        << page_state("zaviv.owed.purchases") << page_state("zaviv.attempts") << page_state("zaviv.owed.registrations")
        << page_state("zaviv.owed.receipts");
    if (from_journal) {
      EXPECT_TRUE(eventually([&] { return status()["journal"]["pending"] == 0; }, kHung)) << status();
    }
    EXPECT_EQ(counts(), one) << "shop " << shop_sales() << ", journal " << journal_sales() << ", registered "
                             << registrations();
    // One draft asked of the shop: the sale did not go to the module twice under another id.
    std::vector<std::string> orders;
    for (const auto& r : shop_.requests_to(kDraft)) orders.push_back(r.target);
    std::sort(orders.begin(), orders.end());
    EXPECT_EQ(std::unique(orders.begin(), orders.end()) - orders.begin(), from_journal ? 0 : 1);
  }
};

// Killed after an online confirm, before any reply reached the screen: with
// the sale's request held at the shop before it is booked, or once it is
// booked and its reply is held. After the start the till completes it by
// itself, with no press: one sale, one registration.
class KilledBeforeTheReceipt : public CrashAfterConfirm, public ::testing::WithParamInterface<bool> {};

TEST_P(KilledBeforeTheReceipt, IsOneSaleAndOneRegistration) {
  const bool booked = GetParam();
  ASSERT_NO_FATAL_FAILURE(open_the_till());
  Gate gate;
  ScriptedReply held;
  (booked ? held.after_handling : held.before_answer) = [&gate] { gate.hold(); };
  held.drop = !booked;
  held.drop_after = booked;
  shop_.script(kSales, held);
  ASSERT_NO_FATAL_FAILURE(confirm_a_loaf());
  ASSERT_TRUE(eventually([&] { return gate.arrived(); }, kHung));
  ASSERT_EQ(shop_sales(), booked ? 1u : 0u);
  ASSERT_NO_FATAL_FAILURE(kill_and_start());
  gate.open();
  ASSERT_NO_FATAL_FAILURE(serve_the_loaf_customer());
  expect_one_sale_registered_once(/*from_journal=*/false);
}

INSTANTIATE_TEST_SUITE_P(OnlineConfirm, KilledBeforeTheReceipt, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "BookedReplyHeld" : "HeldBeforeBooking"; });

// The shop books an online sale and goes away before its reply; at the
// offline cashier the same loaf is said to be that purchase, and the program is
// killed. Started again with the shop back, the till completes the kept sale
// by itself: one sale, one registration.
TEST_F(CrashAfterConfirm, ThatPurchaseThenAKillIsOneSaleAndOneRegistration) {
  ASSERT_NO_FATAL_FAILURE(open_the_till());
  ScriptedReply cut;
  cut.drop_after = true;
  cut.before_answer = [this] { shop_.set_unreachable(true); };
  shop_.script(kSales, cut);
  ASSERT_NO_FATAL_FAILURE(confirm_a_loaf());
  ASSERT_NO_FATAL_FAILURE(act(R"JS(
    await see("Offline rejim", 60000);
    await pick("Non");
    key("F4");
    await click("O'sha xarid");
    await see("Non ×1: qayta sotilmadi.");
  )JS"));
  ASSERT_EQ(shop_sales(), 1u);
  ASSERT_FALSE(page_state("zaviv.owed.purchases").is_null());
  shop_.set_unreachable(false);
  ASSERT_NO_FATAL_FAILURE(kill_and_start());
  ASSERT_NO_FATAL_FAILURE(serve_the_loaf_customer());
  expect_one_sale_registered_once(/*from_journal=*/false);
}

// gnome-keyring stops as the shop books an online sale and holds its reply,
// and starts again once the reply has gone out and the program has asked the
// keyring in between (the receipt's registration, refused then, stays owed);
// or a pass of the core's sync runs while it is gone, before the reply goes
// out. The cashier then serves the customer as the screen says (a failed
// registration retried with "Qayta urinish"): one sale, one registration.
class KeyringRestartAfterAnOnlineConfirm : public CrashAfterConfirm, public ::testing::WithParamInterface<bool> {};

TEST_P(KeyringRestartAfterAnOnlineConfirm, IsOneSaleAndOneRegistration) {
  const bool sync_pass_meanwhile = GetParam();
  ASSERT_NO_FATAL_FAILURE(open_the_till());
  Gate gate;
  book_the_sale_and_hold_its_reply(gate);
  ASSERT_NO_FATAL_FAILURE(confirm_a_loaf());
  ASSERT_TRUE(eventually([&] { return gate.arrived(); }, kHung));
  ASSERT_EQ(shop_sales(), 1u);
  const std::string failed = restart_keyring(keyring_, home_.path(), [&](const KeyringStandIn& stand_in) {
    if (sync_pass_meanwhile) {
      const json pass = invoke("sync_now", json::object())["ok"];
      EXPECT_TRUE(pass["error"].is_string()) << pass << ": the pass needs the keyring";
    }
    gate.open();
    EXPECT_TRUE(eventually([&] { return stand_in.calls() > 0 && page_state("zaviv.owed.purchases").is_null(); }, kHung))
        << "the sale answered, the program asked the keyring meanwhile";
  });
  ASSERT_EQ(failed, "");
  ASSERT_NO_FATAL_FAILURE(serve_the_loaf_customer());
  expect_one_sale_registered_once(/*from_journal=*/false);
}

INSTANTIATE_TEST_SUITE_P(Keyring, KeyringRestartAfterAnOnlineConfirm, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "SyncPassWhileGone" : "ReplyWhileGone"; });

// Killed after an offline confirm, once its receipt is owed in the page state
// (whether or not the journal has recorded the sale yet). After the start the
// receipt is on the screen before any press; the cashier goes on from it, and
// the journal holds that one sale, which reaches the shop once and is
// registered once.
TEST_F(CrashAfterConfirm, AnOfflineConfirmShowsItsReceiptAfterTheStartAndIsOneSale) {
  ASSERT_NO_FATAL_FAILURE(open_the_till());
  shop_.set_unreachable(true);
  invoke("sync_now", json::object());
  ASSERT_NO_FATAL_FAILURE(act(R"JS(await see("Offline rejim", 60000);)JS"));
  ASSERT_NO_FATAL_FAILURE(confirm_a_loaf());
  ASSERT_TRUE(eventually([&] { return !page_state("zaviv.owed.receipts").is_null(); }, kHung));
  ASSERT_NO_FATAL_FAILURE(kill_and_start());
  ASSERT_NO_FATAL_FAILURE(act(std::string(kToTheTill) + R"JS(
    await see("Offline savdo № 1", 60000);
    await click("Yangi savdo");
    await gone("Offline savdo № 1");
  )JS"));
  shop_.set_unreachable(false);
  invoke("sync_now", json::object());
  expect_one_sale_registered_once(/*from_journal=*/true);
}

// Killed once the receipt shows, with its registration held at the fiscal
// module. After the start the registration still owed is carried out once;
// a start after that registers nothing again.
TEST_F(CrashAfterConfirm, ASaleShownButNotRegisteredIsRegisteredOnceAfterTheStart) {
  ASSERT_NO_FATAL_FAILURE(open_the_till());
  FakeReply held;
  held.delay = std::chrono::duration_cast<std::chrono::milliseconds>(kHung);
  held.cut = FakeReply::Cut::BeforeHeaders;
  module_.script(kEpGetTxid, held, 1);
  ASSERT_NO_FATAL_FAILURE(confirm_a_loaf());
  ASSERT_NO_FATAL_FAILURE(act(R"JS(await see("Savdo yakunlandi", 60000);)JS"));
  ASSERT_TRUE(eventually([&] { return module_.count(kEpGetTxid) == 1; }, kHung));
  ASSERT_EQ(registrations(), 0u);
  ASSERT_NO_FATAL_FAILURE(kill_and_start());
  ASSERT_NO_FATAL_FAILURE(act(kToTheTill));
  // The window died while the receipt showed: it is shown again, as paid before the restart, until
  // the cashier goes on from it.
  ASSERT_NO_FATAL_FAILURE(act(R"JS(
    await see("qayta ishga tushishidan oldin to'langan", 60000);
    await click("Yangi savdo");
  )JS"));
  expect_one_sale_registered_once(/*from_journal=*/false);
  ASSERT_NO_FATAL_FAILURE(kill_and_start());
  ASSERT_NO_FATAL_FAILURE(act(kToTheTill));
  expect_one_sale_registered_once(/*from_journal=*/false);
}

}  // namespace
}  // namespace pelvarok::testing
