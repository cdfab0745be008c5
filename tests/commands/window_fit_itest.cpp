// The till's window on a 1024 by 768 screen with no window manager (Xvfb),
// where nothing but the program itself keeps the window within the screen:
// the window the program opens fits the screen, at its first start and when it
// is started again with the same HOME.
//
// On the same screen, once in Uzbek and once in Russian, every notice and
// question about a purchase the till keeps fits the window and covers nothing
// a cashier needs (the page's fake shop behind the device's protocol, the fake
// fiscal module, the keyring, under a private Xvfb and session bus):
//   - the next customer's payment after a kept purchase opens with no error,
//     nothing having been sent;
//   - after a start with a receipt owed from before it and a refusal, the
//     owner's back office leaves its way to the till ("Kassani ochish") to a
//     real click of the pointer at the X server and to the keys;
//   - the receipt owed from before the start opens with its title, its note
//     and its buttons in view, the focused one among them;
//   - another cashier's till, while the owner's purchase waits, has its cart's
//     total and its pay button whole in the window.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/fake_shop_server.hpp"
#include "support/page_hands.hpp"
#include "support/page_shop_program.hpp"
#include "support/program_driver.hpp"
#include "support/real_program.hpp"
#include "support/request_gate.hpp"
#include "support/temp_dir.hpp"
#include "support/x_keyboard.hpp"

namespace pelvarok::testing {
namespace {

using nlohmann::json;
using std::chrono::seconds;

constexpr const char* kSmallScreen = "1024x768x24";

class SmallScreen : public KeyringProgramTest {
 protected:
  SmallScreen() : KeyringProgramTest(kSmallScreen) {}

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

// ---- the kept purchase's notices and questions on the small screen ----

constexpr const char* kSales = "/api/v1/store/pos/sales";
constexpr const char* kPurchases = "zaviv.owed.purchases";
constexpr const char* kRefusals = "zaviv.owed.refusals";
// Only a hung run waits this long for a condition.
constexpr seconds kHung{120};

// The texts the steps look for, as the dictionaries (web/src/lib/i18n/<lang>.ts) have them; a text
// that ends in a value is given up to it.
struct Language {
  const char* code;
  json texts;
};

const Language kUzbek{"uz",
                      {{"otherWays", "Boshqa usullar"},
                       {"withPassword", "Email va parol bilan kirish"},
                       {"password", "Parol"},
                       {"signIn", "Kirish"},
                       {"openTill", "Kassani ochish"},
                       {"confirmPay", "To'lovni tasdiqlash"},
                       {"close", "Yopish"},
                       {"clear", "Tozalash"},
                       {"pay", "To'lov (F4)"},
                       {"total", "Jami"},
                       {"saleDone", "Savdo yakunlandi"},
                       {"newSale", "Yangi savdo"},
                       {"fiscalTitle", "FISKAL CHEK"},
                       {"notFiscal", "Ichki chek · fiskal chek emas"},
                       {"network", "Server bilan aloqa yo'q"},
                       {"keptSale", "to'langan savdoga server hali javob bermadi"},
                       {"paidBefore", "Kassa qayta ishga tushishidan oldin to'langan xarid: chek № "},
                       {"paidBeforeNote", "Bu xarid kassa qayta ishga tushishidan oldin to'langan. Uni qayta sotmang."},
                       {"refused", "Server to'langan savdoni qabul qilmadi: "},
                       {"waits", " kassirning to'langan savdosi serverga yetib bormagan."}}};

const Language kRussian{"ru",
                        {{"otherWays", "Другие способы"},
                         {"withPassword", "Войти по email и паролю"},
                         {"password", "Пароль"},
                         {"signIn", "Войти"},
                         {"openTill", "Открыть кассу"},
                         {"confirmPay", "Подтвердить оплату"},
                         {"close", "Закрыть"},
                         {"clear", "Очистить"},
                         {"pay", "Оплата (F4)"},
                         {"total", "Итого"},
                         {"saleDone", "Продажа завершена"},
                         {"newSale", "Новая продажа"},
                         {"fiscalTitle", "ФИСКАЛЬНЫЙ ЧЕК"},
                         {"notFiscal", "Внутренний чек · не фискальный"},
                         {"network", "Нет связи с сервером"},
                         {"keptSale", "сервер ещё не ответил на оплаченную продажу"},
                         {"paidBefore", "Покупка, оплаченная до перезапуска кассы: чек № "},
                         {"paidBeforeNote", "Эта покупка оплачена до перезапуска кассы. Не продавайте её повторно."},
                         {"refused", "Сервер не принял оплаченную продажу: "},
                         {"waits", ": оплаченная продажа кассира "}}};

// Where an element lies and whether the window shows it: whole inside the window, and the point at its
// middle its own (no notice, dialog edge or scrolled-away box over it).
constexpr const char* kInView = R"JS(
const box = (el) => { const r = el.getBoundingClientRect(); return [Math.round(r.left), Math.round(r.top), Math.round(r.right), Math.round(r.bottom)]; };
function inView(el) {
  const r = el.getBoundingClientRect();
  if (!(r.width > 0 && r.height > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight)) return false;
  const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  return !!hit && (hit === el || el.contains(hit));
}
const said = (el) => (el ? words(el).slice(0, 80) + " " + JSON.stringify(box(el)) : "none");
// The way to the till in the back office's menu.
const openTill = () => [...document.querySelectorAll("a,button")].find((b) => shown(b) && words(b) === T.openTill);
)JS";

class KeptNoticesFit : public PageShopProgramTest {
 protected:
  explicit KeptNoticesFit(const Language& language) : PageShopProgramTest(kSmallScreen), language_(language) {}

  // The steps with the language's texts as T.
  void act_in(const std::string& steps) {
    act("const T = " + language_.texts.dump() + ";\n" + kInView + steps);
  }
  // What the steps return, with the language's texts as T.
  json read(const std::string& steps) {
    return driver_->page(std::string(kHandsBase) + kPageHands + "const T = " + language_.texts.dump() + ";\n" + kInView +
                         steps);
  }

  json kept(const std::string& key) {
    const json text = page_state(key);
    return text.is_string() ? json::parse(text.get<std::string>(), nullptr, false) : json();
  }

  void on_path(const std::string& path) {
    ASSERT_TRUE(eventually([&] { return driver_->page("return location.pathname;") == path; }, kHung))
        << driver_->page("return location.pathname + ' | ' + document.body.innerText.slice(0, 400);");
  }

  // The owner's shift open at the till in the test's language (chosen as the till's cashier
  // chooses it: kept in the page's storage, over a reload).
  void open_the_till_in_the_language() {
    ASSERT_NO_FATAL_FAILURE(pair_with_the_fiscal_module());
    ASSERT_NO_FATAL_FAILURE(sign_in_and_open_a_shift());
    if (std::string(language_.code) != "uz") {
      act_then_leave(std::string("localStorage.setItem('pelvarok.lang', '") + language_.code +
                     "'); setTimeout(() => location.reload(), 100);");
      ASSERT_NO_FATAL_FAILURE(arrived("/pos"));
    }
    act_in(R"JS(await until(() => document.documentElement.lang === ")JS" + std::string(language_.code) +
           R"JS(" && tile("Non"), "the till in its language");)JS");
  }

  // A purchase of `product` confirmed with every send of it dropped unread by the shop: kept, its
  // payment dialog (which says the reply was lost) closed by the cashier; the shop drops on.
  void a_purchase_kept(const std::string& product) {
    ScriptedReply dropped;
    dropped.drop = true;
    shop_.script_always(kSales, dropped);
    const std::size_t before = shop_.count(kSales);
    act_in("await pick(\"" + product + R"JS(");
      key("F4");
      await click(T.confirmPay);
    )JS");
    ASSERT_TRUE(eventually([&] { return shop_.count(kSales) >= before + 2 && kept(kPurchases).is_array(); }, kHung))
        << shop_.count(kSales) << " " << page_state(kPurchases);
    act_in(R"JS(
      await see(T.keptSale);
      await see(T.network, 60000);
      await click(T.close);
      await until(() => ![...document.querySelectorAll("[role=dialog]")].some(shown), "the payment dialog gone");
    )JS");
  }

  // 1. The owner's purchase of "Mahsulot 01" kept, the cart emptied for the next customer, whose
  // payment opens: nothing has been sent, so nothing has failed.
  void next_customer_after_a_kept_purchase() {
    ASSERT_NO_FATAL_FAILURE(a_purchase_kept("Mahsulot 01"));
    act_in(R"JS(
      await click(T.clear);
      await pick("Non");
      key("F4");
      await until(() => scope() !== document && button(T.confirmPay), "the next customer's payment");
    )JS");
    const json errors = read(R"JS(
      const pay = scope();
      const errors = [...pay.querySelectorAll("[role=alert],.field-error,.error-text,.error-box")].filter(shown).map(words);
      if (errors.length === 0 && pay.innerText.includes(T.network)) errors.push(pay.innerText.slice(0, 300));
      return errors;
    )JS");
    EXPECT_EQ(errors, json::array()) << "errors in the next customer's payment before anything was sent";
    act_in(R"JS(
      await click(T.close);
      await until(() => ![...document.querySelectorAll("[role=dialog]")].some(shown), "the payment dialog gone");
    )JS");
  }

  // 2. The shop refuses the kept purchase for good when the till tries it again; then the loaf in the
  // cart is paid, the shop books it and its answer reaches the page, which stands still before the
  // receipt is drawn; the program dies there (owed_receipt_itest.cpp tells this kill at length).
  void the_kept_purchase_refused_and_a_booking_owed_at_a_kill() {
    shop_.clear_scripts();
    shop_.script_always(kSales, ScriptedReply::envelope(409, "shift_not_open", "Smena ochiq emas"));
    ASSERT_TRUE(eventually([&] { return kept(kRefusals).is_array() && kept(kPurchases).is_null(); }, kHung))
        << page_state(kRefusals) << " " << page_state(kPurchases);
    act_in("await see(T.refused);");
    shop_.clear_scripts();
    Gate gate;
    book_the_sale_and_hold_its_reply(gate);
    ASSERT_EQ(driver_->page(kStandStillAtTheOwedReceipt), "done");
    act_in(R"JS(
      key("F4");
      await click(T.confirmPay);
    )JS");
    ASSERT_TRUE(eventually([&] { return gate.arrived(); }, kHung));
    gate.open();
    ASSERT_TRUE(eventually([&] { return page_state_file_holds("zaviv.owed.receipts"); }, kHung))
        << "the shop's answer never reached the core's page state";
    ASSERT_NO_FATAL_FAILURE(kill_and_start());
  }

  // The back office after the start, with both notices, in the test's language.
  void back_office_with_its_notices() {
    ASSERT_NO_FATAL_FAILURE(on_path("/admin"));
    act_in(R"JS(
      await until(() => document.documentElement.lang === ")JS" + std::string(language_.code) + R"JS(", "the language kept over the start");
      await see(T.paidBefore, 60000);
      await see(T.refused, 60000);
      await until(openTill, "the way to the till");
    )JS");
  }

  // The receipt owed from before the start, as the till opens it by itself: its title, its note and
  // its buttons in view once its fiscal block is drawn, and the focus on one of them.
  void the_owed_receipt_in_view() {
    act_in(R"JS(
      const receipt = () => [...document.querySelectorAll("[role=dialog]")].find((d) => shown(d) && d.innerText.includes(T.saleDone));
      await until(receipt, "the receipt paid before the start", 60000);
      await until(() => receipt().innerText.includes(T.fiscalTitle) || receipt().innerText.includes(T.notFiscal), "the receipt's fiscal block", 60000);
      const d = receipt();
      const title = document.getElementById(d.getAttribute("aria-labelledby"));
      const note = [...d.querySelectorAll("p,div")].find((e) => shown(e) && words(e) === T.paidBeforeNote);
      const buttons = [...d.querySelectorAll("button")].filter((b) => shown(b) && words(b) !== T.close);
      const parts = [["title", title], ["note", note], ...buttons.map((b) => [words(b), b])];
      const out = parts.filter(([, el]) => !el || !inView(el)).map(([what, el]) => what + ": " + said(el));
      const focused = document.activeElement;
      if (!d.contains(focused) || focused.tagName !== "BUTTON" || !inView(focused)) out.push("the focus: " + said(focused));
      window.__outOfView = out;
    )JS");
    EXPECT_EQ(read("return window.__outOfView;"), json::array())
        << "out of view in the receipt owed from before the start, in a window of "
        << read("return innerWidth + 'x' + innerHeight;");
  }

  // 3. The start: the owner's back office with the owed receipt's notice and the refusal's; its way to
  // the till is taken by a real click at the X server, then (back without closing the receipt, which
  // is told there again) by the keys: Tab until it has the focus, in view, and Enter.
  void the_back_office_after_the_start() {
    ASSERT_NO_FATAL_FAILURE(back_office_with_its_notices());
    const json point = read(R"JS(
      const el = openTill();
      const r = el.getBoundingClientRect();
      return { x: Math.round(screenX + r.left + r.width / 2), y: Math.round(screenY + outerHeight - innerHeight + r.top + r.height / 2),
               at: said(el), over: said(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)) };
    )JS");
    ASSERT_TRUE(point.contains("x")) << point;
    std::string why;
    ASSERT_TRUE(click_at_x_server(display_.display(), point["x"].get<int>(), point["y"].get<int>(), &why)) << why;
    EXPECT_TRUE(eventually([&] { return driver_->page("return location.pathname;") == "/pos"; }, seconds(30)))
        << "a real click on the way to the till stayed on " << driver_->page("return location.pathname;") << ": it is at "
        << point["at"] << ", under " << point["over"];
    // Taken by the script's hand when the pointer's missed, for the steps that follow.
    if (driver_->page("return location.pathname;") != "/pos") act_in("openTill().click();");
    ASSERT_NO_FATAL_FAILURE(on_path("/pos"));
    ASSERT_NO_FATAL_FAILURE(the_owed_receipt_in_view());

    ASSERT_EQ(driver_->page("history.back(); return 'done';"), "done");
    ASSERT_NO_FATAL_FAILURE(back_office_with_its_notices());
    ASSERT_EQ(read("document.activeElement?.blur(); return 'done';"), "done");
    json focus;
    for (int tabs = 0; tabs < 40; ++tabs) {
      ASSERT_TRUE(send_keys_at_x_server(display_.display(), {{"Tab"}}, &why)) << why;
      focus = read("const f = document.activeElement; return { on: !!f && words(f) === T.openTill, seen: !!f && inView(f), at: f ? said(f) : '' };");
      if (focus.value("on", false)) break;
    }
    ASSERT_TRUE(focus.value("on", false)) << "the keys never reached the way to the till: " << focus;
    EXPECT_TRUE(focus.value("seen", false)) << "the way to the till has the focus out of view: " << focus;
    ASSERT_TRUE(send_keys_at_x_server(display_.display(), {{"Return"}}, &why)) << why;
    ASSERT_NO_FATAL_FAILURE(on_path("/pos"));
    ASSERT_NO_FATAL_FAILURE(the_owed_receipt_in_view());
    act_in("await click(T.newSale); await gone(T.saleDone);");
  }

  // 4. The owner's next purchase kept, the owner signed out and another cashier signed in at the till,
  // a line in her cart: the total and the pay button in the window, with the owner's purchase told.
  void another_cashiers_till_while_the_owners_purchase_waits() {
    ASSERT_NO_FATAL_FAILURE(a_purchase_kept("Mahsulot 01"));
    ASSERT_TRUE(invoke("device_sign_out", json::object()).contains("ok"));
    act(kLeaveForSignIn);
    ASSERT_TRUE(eventually([&] { return driver_->page(kOnSignInPage) == true; }, kHung));
    act_in(R"JS(
      await until(() => field("Email") || button(T.otherWays), "the sign-in page");
      if (!field("Email")) await click(T.otherWays);
      if (!field("Email")) await click(T.withPassword);
      await type("Email", "kassir@nonvoy.uz");
      await type(T.password, "kassir-parol-1");
      await click(T.signIn);
      await until(() => location.pathname !== "/login", "signed in", 30000);
      await until(() => tile("Non") || button(T.openTill), "the till or the way to it", 30000);
      if (!tile("Non")) await click(T.openTill, 30000);
      await pick("Mahsulot 01");
      await until(() => document.querySelector(".pos-lines li"), "the line in the cart");
      // The owner's purchase told, with whose it is.
      await see(T.waits, 60000);
      await see("Dilshod");
    )JS");
    EXPECT_EQ(read(R"JS(
      const pay = [...document.querySelectorAll("button")].find((b) => shown(b) && words(b) === T.pay);
      const total = [...document.querySelectorAll("dt")].find((e) => shown(e) && words(e) === T.total);
      return [["the pay button", pay], ["the total", total && total.parentElement]].filter(([, el]) => !el || !inView(el))
        .map(([what, el]) => what + ": " + said(el));
    )JS"),
              json::array())
        << "out of the till's window of " << read("return innerWidth + 'x' + innerHeight;") << " while the owner's purchase waits";
  }

  void run() {
    const auto began = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(open_the_till_in_the_language());
    ASSERT_NO_FATAL_FAILURE(next_customer_after_a_kept_purchase());
    ASSERT_NO_FATAL_FAILURE(the_kept_purchase_refused_and_a_booking_owed_at_a_kill());
    ASSERT_NO_FATAL_FAILURE(the_back_office_after_the_start());
    ASSERT_NO_FATAL_FAILURE(another_cashiers_till_while_the_owners_purchase_waits());
    std::printf("kept notices on the small screen in \"%s\": %.1f s\n", language_.code,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
  }

  const Language& language_;
};

// Each language is a test of its own, so each has its own time limit and the two may run side by side.
class KeptNoticesInUzbek : public KeptNoticesFit {
 protected:
  KeptNoticesInUzbek() : KeptNoticesFit(kUzbek) {}
};

class KeptNoticesInRussian : public KeptNoticesFit {
 protected:
  KeptNoticesInRussian() : KeptNoticesFit(kRussian) {}
};

TEST_F(KeptNoticesInUzbek, FitTheSmallScreenAndCoverNothing) { run(); }

TEST_F(KeptNoticesInRussian, FitTheSmallScreenAndCoverNothing) { run(); }

// Every text the steps look for is a text of that language's dictionary.
TEST(KeptNoticesTexts, EveryTextTheStepsLookForIsInItsDictionary) {
  for (const Language* language : {&kUzbek, &kRussian}) {
    const std::string dictionary = read_file(std::string(PELVAROK_SOURCE_DIR) + "/web/src/lib/i18n/" + language->code + ".ts");
    ASSERT_FALSE(dictionary.empty()) << language->code;
    for (const auto& [key, value] : language->texts.items()) {
      const std::string text = value.get<std::string>();
      // A text that is part of a longer one (around a value put in) is looked for as it is.
      EXPECT_NE(dictionary.find(text), std::string::npos) << language->code << "." << key << ": " << text;
    }
  }
}

}  // namespace
}  // namespace pelvarok::testing
