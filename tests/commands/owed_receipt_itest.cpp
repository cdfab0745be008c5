// A sale the shop booked is owed to the screen and the printer from the
// moment its answer reaches the page, through a kill -9 before its receipt is
// on the screen: in the real window under a private Xvfb and session bus with
// gnome-keyring, a private cupsd with the raw receipt queue "Receipt58", the
// fake shop (the page's fake shop behind the device's protocol) and the fake
// fiscal module on loopback. The shop's answer is held until the page is made
// to stand still as soon as it has sent the owed receipt to the core, so the
// program dies with the answer known and nothing shown. After the start the
// receipt is on the screen as the purchase paid before the restart, printed
// once and registered once; the same cart paid again is asked about or
// refused, never booked unasked. Then the program dies once more, after the
// shop booked the next sale and before its answer reached the page: the start
// completes it, and the same cart paid again is asked about, by its key,
// never booked unasked.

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
#include "support/page_hands.hpp"
#include "support/page_shop_program.hpp"
#include "support/real_program.hpp"
#include "support/request_gate.hpp"
#include "support/temp_dir.hpp"
#include "support/till_settled.hpp"

namespace pelvarok::testing {
namespace {

using nlohmann::json;
using std::chrono::seconds;

// Only a hung run waits this long for a condition.
constexpr seconds kHung{120};

class OwedReceipt : public PageShopProgramTest {
 protected:
  // Paired, the fiscal module and the receipt printer printing by itself on; the owner signs in
  // and opens a shift on the screens.
  void open_the_till() {
    ASSERT_NO_FATAL_FAILURE(pair_with_the_fiscal_module());
    ASSERT_NO_FATAL_FAILURE(print_receipts_by_themselves());
    ASSERT_NO_FATAL_FAILURE(sign_in_and_open_a_shift());
  }

  std::size_t shop_sales() const { return page_.state()["pos"]["sales"].size(); }

  // One sale at the shop, registered once and printed once, with nothing owed any more.
  void expect_one_sale_registered_and_printed_once() {
    json why;
    ASSERT_TRUE(wait_till_settled(*driver_, module_, [&] { return shop_sales(); }, &why)) << why;
    EXPECT_TRUE(eventually([&] { return page_state("zaviv.owed.receipts").is_null(); }, kHung))
        << page_state("zaviv.owed.receipts");
    EXPECT_EQ(shop_sales(), 1u);
    EXPECT_EQ(module_.registered_txids().size(), 1u);
    EXPECT_EQ(printer_.wait_for_jobs(1, 120000).size(), 1u) << cupsd_.error_log();
    const auto jobs = printed_when_settled();
    ASSERT_EQ(jobs.size(), 1u) << cupsd_.error_log();
    EXPECT_NE(jobs[0].find(std::string(kFakeTerminalId)), std::string::npos) << jobs[0];
    EXPECT_TRUE(page_state("zaviv.owed.purchases").is_null()) << page_state("zaviv.owed.purchases");
    EXPECT_TRUE(page_state("zaviv.owed.registrations").is_null()) << page_state("zaviv.owed.registrations");
    EXPECT_EQ(shop_.stored_sales(), 0u);
  }
};

TEST_F(OwedReceipt, AKillBetweenTheShopsAnswerAndTheReceiptShowsItAfterTheStartAndSellsItOnce) {
  ASSERT_NO_FATAL_FAILURE(open_the_till());
  Gate gate;
  book_the_sale_and_hold_its_reply(gate);
  ASSERT_EQ(driver_->page(kStandStillAtTheOwedReceipt), "done");
  ASSERT_NO_FATAL_FAILURE(act(R"JS(
    await pick("Non");
    key("F4");
    await click("To'lovni tasdiqlash");
  )JS"));
  ASSERT_TRUE(eventually([&] { return gate.arrived(); }, kHung));
  ASSERT_EQ(shop_sales(), 1u);
  // Nothing is owed to the screen before the answer reaches the page. From here on the page may stand
  // still, so the core's file is read directly: asking through the page would wait until it moved on,
  // drew the receipt and printed it, which is the moment the kill must come before.
  ASSERT_FALSE(page_state_file_holds("zaviv.owed.receipts")) << page_state("zaviv.owed.receipts");
  gate.open();
  ASSERT_TRUE(eventually([&] { return page_state_file_holds("zaviv.owed.receipts"); }, kHung))
      << "the shop's answer never reached the core's page state";
  // The registration owed with the booking may already be on its way from the core: it is counted once
  // everything has settled after the start. Nothing is printed before the receipt is shown.
  ASSERT_EQ(printer_.jobs().size(), 0u);
  ASSERT_NO_FATAL_FAILURE(kill_and_start());

  // The receipt is on the screen with no press (or the notice that opens it, the cashier being elsewhere),
  // said to be paid before the restart; it prints by itself.
  act(std::string(kToTheTill) + R"JS(
    await until(() => document.body.innerText.includes("Savdo yakunlandi") || button("Chekni ochish"),
                "the receipt paid before the restart or its notice", 60000);
    if (!document.body.innerText.includes("Savdo yakunlandi")) {
      await see("Kassa qayta ishga tushishidan oldin to'langan xarid");
      await click("Chekni ochish");
    }
    await see("Savdo yakunlandi", 60000);
    await see("Bu xarid kassa qayta ishga tushishidan oldin to'langan.");
    await until(() => button("Qayta chop etish"), "the receipt printed by itself", 60000);
    await click("Yangi savdo");
    await gone("Savdo yakunlandi");
  )JS");
  if (HasFatalFailure()) {
    json why;
    wait_till_settled(*driver_, module_, [&] { return shop_sales(); }, &why);
    std::cout << "[ diag     ] shop " << shop_sales() << ", registered " << module_.registered_txids().size() << ", printed "
              << printer_.jobs().size() << ", owed receipts " << page_state("zaviv.owed.receipts") << ", purchases "
              << page_state("zaviv.owed.purchases") << ", dialogs "
              << driver_->page("return [...document.querySelectorAll('[role=dialog],[role=alertdialog],[role=status],[role=alert]')].map((d) => d.innerText).join(' || ');")
              << "\n";
    return;
  }
  ASSERT_NO_FATAL_FAILURE(expect_one_sale_registered_and_printed_once());

  // The same cart paid again: asked about at the press or at the confirm, or refused. The cashier
  // says it is that purchase; what the till did is read from the screen.
  ASSERT_NO_FATAL_FAILURE(act(R"JS(
    await pick("Non");
    key("F4");
    const asked = () => button("O'sha edi: olib tashlash") || button("O'sha xarid");
    await until(() => asked() || button("To'lovni tasdiqlash"), "a question or the payment", 60000);
    if (!asked()) await click("To'lovni tasdiqlash");
    const sold = () => document.body.innerText.includes("Savdo yakunlandi");
    // A refusal is said in the payment dialog itself.
    const refusal = () => scope() !== document && [...scope().querySelectorAll("[role=alert],.error-text,.error-box")].find(shown);
    await until(() => asked() || sold() || refusal(), "what the till did", 60000);
    if (button("O'sha edi: olib tashlash")) (window.__again = "asked at the press"), await click("O'sha edi: olib tashlash");
    else if (button("O'sha xarid")) (window.__again = "asked at the confirm"), await click("O'sha xarid");
    else window.__again = sold() ? "booked unasked" : "refused: " + words(refusal());
  )JS"));
  const json again = driver_->page("return window.__again;");
  std::cout << "[ again    ] " << again.dump() << "\n";
  EXPECT_NE(again, "booked unasked");
  json why;
  ASSERT_TRUE(wait_till_settled(*driver_, module_, [&] { return shop_sales(); }, &why)) << why;
  EXPECT_EQ(shop_sales(), 1u);
  EXPECT_EQ(module_.registered_txids().size(), 1u);
  EXPECT_EQ(printed_when_settled().size(), 1u);

  // The next loaf: the shop books it and the program dies before the answer leaves the shop, so the page
  // never learns it. The start completes the kept sale by itself.
  Gate held;
  book_the_sale_and_hold_its_reply(held);
  ASSERT_NO_FATAL_FAILURE(act(R"JS(
    await pick("Non");
    key("F4");
    await click("To'lovni tasdiqlash", 60000);
  )JS"));
  ASSERT_TRUE(eventually([&] { return held.arrived(); }, kHung));
  ASSERT_EQ(shop_sales(), 2u);
  ASSERT_NO_FATAL_FAILURE(kill_and_start());
  held.open();
  ASSERT_NO_FATAL_FAILURE(act(std::string(kToTheTill) + R"JS(
    await until(() => document.body.innerText.includes("Savdo yakunlandi") || button("Chekni ochish"),
                "the completed sale's receipt or its notice", 60000);
    if (!document.body.innerText.includes("Savdo yakunlandi")) await click("Chekni ochish");
    await see("Savdo yakunlandi", 60000);
    await click("Yangi savdo");
    await gone("Savdo yakunlandi");
  )JS"));
  // The same cart paid again: asked at the press, and answered by the key on "that was it".
  ASSERT_NO_FATAL_FAILURE(act(R"JS(
    await pick("Non");
    key("F4");
    const asked = () => button("O'sha edi: olib tashlash");
    await until(() => asked() || button("To'lovni tasdiqlash"), "a question or the payment", 60000);
    if (asked()) {
      window.__again = "asked";
      key("F8");
      await until(() => !asked(), "the question answered", 60000);
    } else {
      window.__again = "booked unasked";
      await click("To'lovni tasdiqlash");
    }
  )JS"));
  EXPECT_EQ(driver_->page("return window.__again;"), "asked");
  ASSERT_TRUE(wait_till_settled(*driver_, module_, [&] { return shop_sales(); }, &why)) << why;
  EXPECT_EQ(shop_sales(), 2u);
  EXPECT_EQ(module_.registered_txids().size(), 2u);
  EXPECT_EQ(printed_when_settled().size(), 2u);
  EXPECT_TRUE(page_state("zaviv.owed.purchases").is_null()) << page_state("zaviv.owed.purchases");
}

}  // namespace
}  // namespace pelvarok::testing
