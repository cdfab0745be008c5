// A purchase the till keeps (every send of it lost) belongs to the cashier who
// confirmed it, in their shift, at the shop the till is paired with: in the
// real window under a private Xvfb and session bus with gnome-keyring, the
// page's fake shop behind the device's protocol and the fake fiscal module.
// Another cashier signed in at the same till, also after a kill -9, never
// carries it (checked at the shop: whose token every request of it bore) and
// is told whose it is; its own cashier back, it is completed once and
// registered once. What the shop answered his purchases (a receipt he has not
// seen, a refusal he has not acted on) is told to her as his, and only he acts
// on it. An unpairing says what it lets go of (a kept sale, a refusal, an owed
// registration) and keeps nothing of it: a second shop paired after it
// receives and shows nothing of it.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/fake_fiscal_module.hpp"
#include "fakes/fake_shop_server.hpp"
#include "state/state_access.hpp"
#include "support/page_hands.hpp"
#include "support/page_shop.hpp"
#include "support/page_shop_program.hpp"
#include "support/real_program.hpp"

namespace pelvarok::testing {
namespace {

using nlohmann::json;
using std::chrono::seconds;

constexpr const char* kSales = "/api/v1/store/pos/sales";
constexpr const char* kPurchases = "zaviv.owed.purchases";
constexpr const char* kRefusals = "zaviv.owed.refusals";
constexpr const char* kReceipts = "zaviv.owed.receipts";
constexpr const char* kRegistrations = "zaviv.owed.registrations";
constexpr const char* kDraft = "/api/v1/device/fiscal-draft";
constexpr const char* kOwner = "owner@nonvoy.uz";
constexpr const char* kCashier = "kassir@nonvoy.uz";
// What a send that bore no session token is counted as: a kept purchase's never does (the core
// answers it itself when its owner's session is gone).
constexpr const char* kNoSession = "no session";
// Only a hung run waits this long for a condition.
constexpr seconds kHung{120};

// Money is written with no-break spaces: `said` finds a text written with plain ones.
constexpr const char* kSaid = R"JS(
const plain = (text) => text.replace(/[\u00a0\u202f]/g, " ");
async function said(text, ms) { await until(() => plain(document.body.innerText).includes(plain(text)), text, ms); }
)JS";
// Dilshod's kept loaf as every screen names it: its lines and total, and whose it is.
constexpr const char* kDilshodsLoaf = "Non ×1 — 5 625 so'm: Dilshod kassirning to'langan savdosi serverga yetib bormagan.";

// Signs `email` in from the sign-in page, whichever of its faces shows, and opens the till.
std::string sign_in_at_the_till(const std::string& email, const std::string& password) {
  return R"JS(
    await until(() => field("Email") || button("Boshqa usullar"), "the sign-in page");
    if (!field("Email")) await click("Boshqa usullar");
    if (!field("Email")) await click("Email va parol bilan kirish");
    await type("Email", ")JS" + email + R"JS(");
    await type("Parol", ")JS" + password + R"JS(");
    await click("Kirish");
    await until(() => location.pathname !== "/login", "signed in", 30000);
    await until(() => tile("Non") || button("Kassani ochish"), "the till or the way to it", 30000);
    if (!tile("Non")) await click("Kassani ochish", 30000);
    await until(() => tile("Non"), "the till", 30000);
  )JS";
}

// One request of a sale to the shop: whose session token it bore, and for which purchase.
struct SaleSend {
  std::string who;  // the e-mail the token was issued to; kNoSession without one
  std::string key;  // Idempotency-Key
  std::string shift;
};

class KeptOwner : public PageShopProgramTest {
 protected:
  void act_said(const std::string& steps) { act(std::string(kSaid) + steps); }

  json kept() {
    const json text = page_state(kPurchases);
    return text.is_string() ? json::parse(text.get<std::string>(), nullptr, false) : json();
  }

  void on_sign_in_page() { ASSERT_TRUE(eventually([&] { return driver_->page(kOnSignInPage) == true; }, kHung)); }

  // Dilshod's loaf, paid with both sends of it dropped unread by the shop (its outcome unknown):
  // kept in the page state with its owner. Its key and shift are `key_` and `shift_`.
  void dilshods_loaf_kept() {
    ASSERT_NO_FATAL_FAILURE(pair_with_the_fiscal_module());
    ASSERT_NO_FATAL_FAILURE(sign_in_and_open_a_shift());
    ScriptedReply dropped;
    dropped.drop = true;
    shop_.script_always(kSales, dropped);
    act(R"JS(
      await pick("Non");
      key("F4");
      await click("To'lovni tasdiqlash");
    )JS");
    ASSERT_TRUE(eventually([&] { return shop_.count(kSales) >= 2 && kept().is_array(); }, kHung))
        << shop_.count(kSales) << " " << page_state(kPurchases);
    // Told at the till that it waits; the payment dialog, which says the reply was lost, is closed
    // by the cashier.
    act_said(R"JS(
      await said("Non ×1 — 5 625 so'm: to'langan savdoga server hali javob bermadi. Kassa uni o'zi yakunlamoqda");
      await see("Server bilan aloqa yo'q", () => document.querySelector("[role=dialog]"));
      await click("Yopish");
      await until(() => ![...document.querySelectorAll("[role=dialog]")].some(shown), "the payment dialog gone");
    )JS");
    const json purchases = kept();
    ASSERT_EQ(purchases.size(), 1u) << purchases;
    const json& owner = purchases[0][1]["owner"];
    EXPECT_EQ(owner["user"], "u-1") << purchases;
    EXPECT_EQ(owner["name"], "Dilshod") << purchases;
    ASSERT_TRUE(owner["shift"].is_string()) << purchases;
    shift_ = owner["shift"].get<std::string>();
    key_ = purchases[0][1]["key"].get<std::string>();
    ASSERT_EQ(shop_sales_in(shift_), 0u) << "neither send was read";
  }

  // Dilshod's loaf refused for good by the shop (its kept sale answered 409), told at his till; the cart emptied.
  void dilshods_loaf_refused() {
    ASSERT_NO_FATAL_FAILURE(dilshods_loaf_kept());
    act(R"JS(await click("Tozalash");)JS");
    ScriptedReply refused;
    refused.status = 409;
    refused.body = R"({"error":{"code":"shift_closed","message":"Smena yopilgan"}})";
    // Scripts answer in the order they were given: the drops go first.
    shop_.clear_scripts();
    shop_.script_always(kSales, refused);
    ASSERT_TRUE(eventually([&] { return page_state(kRefusals).is_string() && page_state(kPurchases).is_null(); }, kHung))
        << page_state(kRefusals) << page_state(kPurchases);
    act_said(R"JS(await said("Server to'langan savdoni qabul qilmadi: Non ×1 — 5 625 so'm.");)JS");
    shop_.clear_scripts();
  }

  // Pays `item` with every send dropped, and closes the dialog: the cart still holds it.
  void kept_with_its_sends_dropped(const std::string& item) {
    ScriptedReply dropped;
    dropped.drop = true;
    shop_.script_always(kSales, dropped);
    act(R"JS(
      await pick(")JS" + item + R"JS(");
      key("F4");
      await click("To'lovni tasdiqlash");
      await see("Server bilan aloqa yo'q", 60000);
      await click("Yopish");
      await until(() => ![...document.querySelectorAll("[role=dialog]")].some(shown), "the payment dialog gone");
    )JS");
    ASSERT_TRUE(eventually([&] { return kept().is_array() && !kept().empty(); }, kHung)) << page_state(kPurchases);
  }

  // Signs out by the core's command (the menu's question is the browser cases'), and goes to the sign-in page.
  void sign_out() {
    ASSERT_TRUE(invoke("device_sign_out", json::object()).contains("ok"));
    act(kLeaveForSignIn);
    ASSERT_NO_FATAL_FAILURE(on_sign_in_page());
  }

  // Every request of a sale the shop got, as the shop saw it.
  std::vector<SaleSend> sale_sends() const {
    std::vector<SaleSend> sends;
    for (const LoggedRequest& r : shop_.requests_to(kSales)) {
      if (r.method != "POST") continue;
      SaleSend send{kNoSession, r.header("Idempotency-Key").value_or(""), ""};
      if (const auto auth = r.header("authorization"); auth && auth->starts_with("Bearer "))
        send.who = shop_.issued_to(auth->substr(7)).value_or("unknown token");
      const json body = json::parse(r.body, nullptr, false);
      if (body.is_object() && body.value("shift_id", json()).is_string()) send.shift = body["shift_id"];
      sends.push_back(send);
    }
    return sends;
  }

  // Sales the shop booked in `shift`.
  std::size_t shop_sales_in(const std::string& shift) const {
    std::size_t n = 0;
    const json state = page_.state();  // held: a loop over a part of a temporary reads freed memory
    for (const json& s : state["pos"]["sales"]) n += s["body"]["shift_id"] == shift ? 1 : 0;
    return n;
  }
  std::size_t shop_sales() const { return page_.state()["pos"]["sales"].size(); }
  std::size_t registrations() const { return module_.registered_txids().size(); }
  // Registrations whose receipt names the loaf.
  std::size_t loaf_registrations() const {
    std::size_t n = 0;
    for (const std::string& txid : module_.registered_txids())
      n += module_.receipt_of(txid).dump().find("\"Non\"") != std::string::npos ? 1 : 0;
    return n;
  }

  std::string shift_;
  std::string key_;
};

// Malika signs in at the till where Dilshod's loaf waits (at once, or after a
// kill -9 on the sign-in page): she is told it is Dilshod's and sells her own
// goods; no request of the loaf ever bears her token, and her receipt never
// shows it. Dilshod back, the till completes it by itself: one sale, one
// registration, every request of it under his token.
class AnotherCashier : public KeptOwner, public ::testing::WithParamInterface<bool> {};

TEST_P(AnotherCashier, NeverCarriesItAndItsCashierCompletesItOnce) {
  const bool killed = GetParam();
  ASSERT_NO_FATAL_FAILURE(dilshods_loaf_kept());
  ASSERT_NO_FATAL_FAILURE(sign_out());
  act_said(std::string("await said(\"") + kDilshodsLoaf + "\");");
  // From here the shop reads and answers every send: one under Malika's token would be booked.
  shop_.clear_scripts();
  if (killed) {
    ASSERT_NO_FATAL_FAILURE(kill_and_start());
    ASSERT_NO_FATAL_FAILURE(on_sign_in_page());
    act_said(std::string("await said(\"") + kDilshodsLoaf + "\");");
  }
  act_said(sign_in_at_the_till(kCashier, "kassir-parol-1") + "await said(\"" + kDilshodsLoaf + R"JS(");
    await pick("Mahsulot 01");
    key("F4");
    await click("To'lovni tasdiqlash");
    await see("Savdo yakunlandi", 60000);
    const receipt = [...document.querySelectorAll("[role=dialog]")].map((d) => d.innerText).join(" ");
    if (/\bNon\b/.test(receipt)) throw new Error("Dilshod's loaf on Malika's receipt: " + receipt);
    await click("Yangi savdo");
    await gone("Savdo yakunlandi");
    await said(")JS" + kDilshodsLoaf + "\");");
  EXPECT_EQ(shop_sales_in(shift_), 0u) << "nothing of Dilshod's booked under Malika's session";
  EXPECT_EQ(shop_sales(), 1u) << "Malika's own sale alone";
  for (const SaleSend& s : sale_sends()) {
    if (s.who == kCashier) {
      EXPECT_NE(s.key, key_) << "Dilshod's loaf under Malika's token";
      EXPECT_NE(s.shift, shift_) << "Dilshod's shift under Malika's token";
    } else {
      EXPECT_EQ(s.who, kOwner) << s.key << " " << s.shift;
    }
  }
  // Malika's session has no fiscal module (the shop's setting): nothing is registered under it, the loaf least of all.
  EXPECT_EQ(registrations(), 0u);

  ASSERT_NO_FATAL_FAILURE(sign_out());
  // Dilshod back at the till, his shift still open: the till completes his loaf by itself, and shows it.
  act_said(sign_in_at_the_till(kOwner, "owner-parol-1") + R"JS(
    await see("Savdo yakunlandi", 60000);
    const receipt = [...document.querySelectorAll("[role=dialog]")].map((d) => d.innerText).join(" ");
    if (!/\bNon\b/.test(receipt)) throw new Error("not the loaf's receipt: " + receipt);
    await until(() => !document.body.innerText.includes("ro'yxatdan o'tkazilmoqda"), "the registration to end", 60000);
    await click("Yangi savdo");
    await gone("Savdo yakunlandi");
  )JS");
  ASSERT_TRUE(eventually([&] { return shop_sales_in(shift_) == 1 && page_state(kPurchases).is_null(); }, kHung))
      << shop_sales_in(shift_) << " " << page_state(kPurchases);
  EXPECT_TRUE(eventually([&] { return loaf_registrations() == 1; }, kHung)) << registrations();
  act_said(R"JS(await gone("Dilshod kassirning to'langan savdosi");)JS");
  // Counted again once nothing is owed: one sale and one registration of the loaf, every request of it Dilshod's.
  EXPECT_EQ(shop_sales_in(shift_), 1u);
  EXPECT_EQ(shop_sales(), 2u);
  EXPECT_EQ(registrations(), 1u);
  EXPECT_EQ(loaf_registrations(), 1u);
  std::size_t loaf_sends = 0;
  for (const SaleSend& s : sale_sends()) {
    if (s.key != key_ && s.shift != shift_) continue;
    ++loaf_sends;
    EXPECT_EQ(s.who, kOwner) << "a request of the loaf under another token";
    EXPECT_EQ(s.key, key_);
    EXPECT_EQ(s.shift, shift_);
  }
  EXPECT_GE(loaf_sends, 3u) << "the two dropped sends and the one that completed it";
}

// Dilshod's loaf refused and his Mahsulot 01 completed by the till while his
// cart still held it: a refusal and a receipt owed to him. Malika, signed in
// after him (no restart between), is told both as his: her till opens, prints,
// dismisses and rings up none of them, and she sells her own goods. Dilshod
// back, his receipt opens for him (not as paid before a restart) and he acts
// on the refusal.
TEST_F(KeptOwner, WhatTheShopAnsweredIsToldToAnotherCashierAndActedOnByItsOwn) {
  ASSERT_NO_FATAL_FAILURE(dilshods_loaf_refused());
  ASSERT_NO_FATAL_FAILURE(kept_with_its_sends_dropped("Mahsulot 01"));
  shop_.clear_scripts();
  ASSERT_TRUE(eventually([&] { return page_state(kReceipts).is_string() && page_state(kPurchases).is_null(); }, kHung))
      << page_state(kReceipts) << " " << page_state(kPurchases);
  act(R"JS(await see("Javobi kelmagan savdo yakunlandi", 60000);)JS");
  ASSERT_NO_FATAL_FAILURE(sign_out());
  act_said(sign_in_at_the_till(kCashier, "kassir-parol-1") + R"JS(
    await said("Mahsulot 01 ×1 — ");
    await said("Dilshod kassirning savdosi yakunlangan, lekin cheki hali ko'rilmagan.");
    await said("Non ×1 — 5 625 so'm: Dilshod kassirning to'langan savdosini server qabul qilmadi.");
    await pick("Mahsulot 02");
    key("F4");
    await click("To'lovni tasdiqlash");
    await see("Savdo yakunlandi", 60000);
    const receipt = [...document.querySelectorAll("[role=dialog]")].map((d) => d.innerText).join(" ");
    if (/Mahsulot 01|\bNon\b/.test(receipt)) throw new Error("Dilshod's on Malika's receipt: " + receipt);
    await click("Yangi savdo");
    await gone("Savdo yakunlandi");
    await said("Dilshod kassirning savdosi yakunlangan");
    await said("Dilshod kassirning to'langan savdosini server qabul qilmadi");
    for (const b of ["Tushunarli", "Qayta savatga qo'shish", "Chekni ochish"]) if (button(b)) throw new Error("Malika may act on Dilshod's: " + b);
    if (document.body.innerText.includes("qayta ishga tushishidan")) throw new Error("nothing restarted");
  )JS");
  EXPECT_EQ(shop_sales_in(shift_), 1u) << "Dilshod's Mahsulot 01 alone in his shift";
  EXPECT_EQ(shop_sales(), 2u) << "and Malika's own";
  for (const SaleSend& s : sale_sends()) {
    if (s.who == kCashier) EXPECT_NE(s.shift, shift_) << "Dilshod's purchase under Malika's token";
  }
  EXPECT_TRUE(page_state(kRefusals).is_string()) << "still Dilshod's to act on";

  ASSERT_NO_FATAL_FAILURE(sign_out());
  act_said(sign_in_at_the_till(kOwner, "owner-parol-1") + R"JS(
    await see("Savdo yakunlandi", 60000);
    const receipt = [...document.querySelectorAll("[role=dialog]")].map((d) => d.innerText).join(" ");
    if (!/Mahsulot 01/.test(receipt)) throw new Error("not his receipt: " + receipt);
    if (document.body.innerText.includes("qayta ishga tushishidan")) throw new Error("not paid before a restart: nothing restarted");
    await click("Yangi savdo");
    await gone("Savdo yakunlandi");
    await said("Server to'langan savdoni qabul qilmadi: Non ×1 — 5 625 so'm.");
    await click("Tushunarli");
    await click("O'chirish");
    await gone("Server to'langan savdoni qabul qilmadi");
  )JS");
  ASSERT_TRUE(eventually([&] { return page_state(kRefusals).is_null() && page_state(kReceipts).is_null(); }, kHung))
      << page_state(kRefusals) << " " << page_state(kReceipts);
  EXPECT_EQ(shop_sales(), 2u) << "nothing booked again";
  EXPECT_EQ(loaf_registrations(), 0u);
  EXPECT_EQ(registrations(), 1u) << "Dilshod's Mahsulot 01, once";
}

INSTANTIATE_TEST_SUITE_P(SignIn, AnotherCashier, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "AfterAKill" : "AtOnce"; });

// Dilshod signed out by the core's command while the till's try of his loaf
// is on its way (held at the shop until the sign-out has answered): the page
// is told, stops completing it and says whose it is, and the core itself
// answers a request marked as his with no session of his, sending nothing.
// Back at the till, his loaf is booked once, and no request of it ever left
// with no session or another's.
TEST_F(KeptOwner, ACommandSignOutWhileTheTillCompletesItSendsNothingWithoutItsOwnersSession) {
  ASSERT_NO_FATAL_FAILURE(dilshods_loaf_kept());
  const std::string device = status()["device"]["device_id"].get<std::string>();
  std::promise<void> signed_out;
  std::shared_future<void> out = signed_out.get_future().share();
  // From here the shop reads every send: only the one on its way at the sign-out is held.
  shop_.clear_scripts();
  ScriptedReply held;
  held.pass = true;
  held.before_answer = [out] { out.wait_for(kHung); };
  shop_.script(kSales, held);
  const std::size_t before = shop_.count(kSales);
  ASSERT_TRUE(eventually([&] { return shop_.count(kSales) > before; }, kHung)) << "the till's own try of the loaf";
  ASSERT_TRUE(invoke("device_sign_out", json::object()).contains("ok"));
  signed_out.set_value();
  // The window still shows his till; nobody is at it now, and the loaf waits for him.
  act_said(std::string("await said(\"") + kDilshodsLoaf + "\", 30000);");
  const json marked = invoke("api_fetch", {{"method", "POST"},
                                           {"path", kSales},
                                           {"body", R"({"shift_id":")" + shift_ + R"("})"},
                                           {"headers", json::array({json::array({"Idempotency-Key", key_})})},
                                           {"owner", {{"user", "u-1"}, {"shop", device}}}});
  ASSERT_TRUE(marked.contains("err")) << marked;
  EXPECT_EQ(marked["err"]["code"], "not_owners_session") << marked;
  const std::size_t at_sign_out = shop_.count(kSales);

  act(kLeaveForSignIn);
  ASSERT_NO_FATAL_FAILURE(on_sign_in_page());
  EXPECT_EQ(shop_.count(kSales), at_sign_out) << "nothing of the loaf sent while nobody was signed in";
  act_said(sign_in_at_the_till(kOwner, "owner-parol-1") + R"JS(
    await see("Savdo yakunlandi", 60000);
    await click("Yangi savdo");
    await gone("Savdo yakunlandi");
  )JS");
  ASSERT_TRUE(eventually([&] { return shop_sales_in(shift_) == 1 && page_state(kPurchases).is_null(); }, kHung))
      << shop_sales_in(shift_) << " " << page_state(kPurchases);
  EXPECT_EQ(shop_sales(), 1u);
  for (const SaleSend& s : sale_sends()) EXPECT_EQ(s.who, kOwner) << s.key << " " << s.shift;
}

// Unpaired while a refusal, an owed registration (the shop's draft failed)
// and a kept sale wait: the question names each, and once unpaired they are
// gone from the page state. Paired then with a second shop whose ids are the
// first one's (the same owner, the same shift id, the same first order id),
// that shop receives nothing of them (no sale, no draft but its own sale's),
// and nothing of them is shown.
TEST_F(KeptOwner, AnUnpairingLetsGoAndTheNextShopReceivesNothingOfIt) {
  ASSERT_NO_FATAL_FAILURE(dilshods_loaf_refused());
  ScriptedReply no_draft;
  no_draft.status = 500;
  no_draft.body = R"({"error":{"code":"internal","message":"draft failed"}})";
  shop_.script_always(kDraft, no_draft);
  act(R"JS(
    await pick("Mahsulot 01");
    key("F4");
    await click("To'lovni tasdiqlash");
    await see("Savdo yakunlandi", 60000);
  )JS");
  ASSERT_TRUE(eventually([&] { return shop_.count(kDraft) >= 1 && page_state(kRegistrations).is_string(); }, kHung));
  act(R"JS(
    await until(() => !document.body.innerText.includes("ro'yxatdan o'tkazilmoqda"), "the registration to end", 60000);
    await click("Yangi savdo");
    await gone("Savdo yakunlandi");
  )JS");
  ASSERT_NO_FATAL_FAILURE(kept_with_its_sends_dropped("Mahsulot 02"));
  key_ = kept()[0][1]["key"].get<std::string>();
  ASSERT_TRUE(page_state(kRegistrations).is_string()) << "still owed: its draft failed";
  ASSERT_NO_FATAL_FAILURE(sign_out());
  shop_.clear_scripts();
  act_said(R"JS(
    await until(() => field("Email") || button("Boshqa usullar"), "the sign-in page");
    // The computer's pairing is named under the password form.
    if (!field("Email")) await click("Boshqa usullar");
    if (!field("Email")) await click("Email va parol bilan kirish");
    await click("Qayta ulash");
    await said("Serverga yuborilmagan savdo: Mahsulot 02 ×1 — ");
    await said("Ulanish bekor qilinsa, u yuborilmaydi va o'chiriladi.");
    await said("Server qabul qilmagan savdo: Non ×1 — 5 625 so'm. Ulanish bekor qilinsa, bu haqda boshqa aytilmaydi.");
    await said("Fiskal modulda ro'yxatdan o'tmagan savdo: Mahsulot 01 ×1 — ");
    const yes = [...document.querySelectorAll("[role=alertdialog] button")].find((b) => words(b) === "Qayta ulash");
    yes.click();
  )JS");
  ASSERT_TRUE(eventually([&] { return status()["paired"] == false; }, kHung)) << status();
  ASSERT_TRUE(eventually([&] {
    return page_state(kPurchases).is_null() && page_state(kRefusals).is_null() && page_state(kRegistrations).is_null();
  }, kHung)) << page_state(kPurchases) << page_state(kRefusals) << page_state(kRegistrations);
  const std::size_t registered_at_the_first = registrations();

  PageShop second{"working-day"};
  ASSERT_TRUE(second.ok()) << second.error();
  FakeShopServer second_shop;
  forward_to_page_shop(second_shop, second);
  // Its grants are its own: one under the first shop's grant id would be that shop's grant.
  GrantSpec grant;
  grant.grant_id = "grant-2";
  grant.issued_at_ms = now_ms() - 60'000;
  grant.offline_until_ms = now_ms() + 72LL * 3600 * 1000;
  grant.quota = {{"v-non", 100'000}};
  second_shop.set_grant(grant);
  ASSERT_TRUE(invoke("device_pair", {{"base_url", second_shop.base_url()},
                                     {"code", FakeShopServer::kPairingCode},
                                     {"name", "Kassa 1"}})
                  .contains("ok"));
  ASSERT_NO_FATAL_FAILURE(sign_in_and_open_a_shift());
  act(R"JS(
    await pick("Non");
    key("F4");
    await click("To'lovni tasdiqlash");
    await see("Savdo yakunlandi", 60000);
    await until(() => !document.body.innerText.includes("ro'yxatdan o'tkazilmoqda"), "the registration to end", 60000);
    await click("Yangi savdo");
    await gone("Savdo yakunlandi");
    for (const seen of ["qabul qilmadi", "Mahsulot 01 ×1", "Mahsulot 02 ×1", "Dilshod kassirning"])
      if (document.body.innerText.includes(seen)) throw new Error("the first shop's shown at the second: " + seen);
    if (button("Qayta savatga qo'shish")) throw new Error("the first shop's refusal offered to ring up");
  )JS");
  ASSERT_TRUE(eventually([&] { return second.state()["pos"]["sales"].size() == 1; }, kHung));
  ASSERT_TRUE(eventually([&] { return registrations() == registered_at_the_first + 1; }, kHung)) << registrations();
  EXPECT_EQ(second_shop.count(kDraft), 1u) << "the second shop asked for its own sale's draft alone";
  // The same owner in a shift of the same id: only the unpairing keeps the loaf from this shop.
  const json second_state = second.state();
  EXPECT_EQ(second_state["pos"]["sales"][0]["body"]["shift_id"], shift_) << second_state["pos"]["sales"];
  EXPECT_TRUE(page_state(kPurchases).is_null()) << page_state(kPurchases);
  const auto sends = second_shop.requests_to(kSales);
  ASSERT_EQ(sends.size(), 1u) << "the second shop receives its own sale alone";
  EXPECT_NE(sends[0].header("Idempotency-Key").value_or(""), key_);
  EXPECT_EQ(shop_sales(), 1u) << "the first shop booked Mahsulot 01 alone: the kept sale never reached it";
}

}  // namespace
}  // namespace pelvarok::testing
