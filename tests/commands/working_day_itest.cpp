// A working day at the till in the real program, once in each language: the
// window under a private Xvfb, a session bus with gnome-keyring, a private
// cupsd with the raw receipt queue "Receipt58", the fake shop server and the
// fake fiscal module on loopback, all driven as a person does it: clicks and
// typing in the page, the scanner as a fast burst of keys ending in Enter, F4.
// No command is called to make anything happen; the core's status and the
// fakes' state are only read to check what the screens did.
//
// Each screen is kept as a picture: under $PELVAROK_ARTEFACTS_DIR/working-day/<lang>/
// when that is set, else under the build folder's artefacts/working-day/<lang>/
// (CI keeps the build folder).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/fake_shop_server.hpp"
#include "support/day_screenshot.hpp"
#include "support/program_driver.hpp"
#include "support/real_program.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok::testing {
namespace {

using nlohmann::json;
using std::chrono::seconds;

constexpr const char* kEmail = FakeShopServer::kEmail;
constexpr const char* kPassword = FakeShopServer::kPassword;
constexpr const char* kBarcode = "4780000000011";
// The queue's description, which is what the printer dialog shows for it.
constexpr const char* kQueueDescription = "Receipt printer 58mm";

// The texts the steps look for, as the dictionaries (web/src/lib/i18n/<lang>.ts)
// have them; a text with a number keeps the part before the number.
struct Language {
  const char* code;
  json texts;
};

const Language kUzbek{"uz",
                      {{"otherWays", "Boshqa usullar"},
                       {"withCode", "Kod bilan ulash"},
                       {"storeUrl", "Do'kon manzili"},
                       {"pairCode", "Ulash kodi"},
                       {"pair", "Ulash"},
                       {"browserLogin", "Brauzer orqali kirish"},
                       {"withPassword", "Email va parol bilan kirish"},
                       {"email", "Email"},
                       {"password", "Parol"},
                       {"login", "Kirish"},
                       {"openShift", "Smenani ochish"},
                       {"openingFloat", "Kassadagi boshlang'ich naqd"},
                       {"shiftNo", "Smena № "},
                       {"printerNotSet", "Printer tanlanmagan"},
                       {"printerTitle", "Chek printeri"},
                       {"autoPrint", "Har savdodan keyin chekni avtomatik chiqarish"},
                       {"printerSaved", "Printer sozlamalari saqlandi"},
                       {"printerShort", "Printer"},
                       {"save", "Saqlash"},
                       {"pay", "To'lov (F4)"},
                       {"confirmPay", "To'lovni tasdiqlash"},
                       {"saleDone", "Savdo yakunlandi"},
                       {"newSale", "Yangi savdo"},
                       {"offlineMode", "Offline rejim"},
                       {"offlineSaleNo", "Offline savdo № "}}};

const Language kRussian{"ru",
                        {{"otherWays", "Другие способы"},
                         {"withCode", "Подключить по коду"},
                         {"storeUrl", "Адрес магазина"},
                         {"pairCode", "Код подключения"},
                         {"pair", "Подключить"},
                         {"browserLogin", "Войти через браузер"},
                         {"withPassword", "Войти по email и паролю"},
                         {"email", "Email"},
                         {"password", "Пароль"},
                         {"login", "Войти"},
                         {"openShift", "Открыть смену"},
                         {"openingFloat", "Размен в кассе"},
                         {"shiftNo", "Смена № "},
                         {"printerNotSet", "Принтер не выбран"},
                         {"printerTitle", "Чековый принтер"},
                         {"autoPrint", "Печатать чек автоматически после каждой продажи"},
                         {"printerSaved", "Настройки принтера сохранены"},
                         {"printerShort", "Принтер"},
                         {"save", "Сохранить"},
                         {"pay", "Оплата (F4)"},
                         {"confirmPay", "Подтвердить оплату"},
                         {"saleDone", "Продажа завершена"},
                         {"newSale", "Новая продажа"},
                         {"offlineMode", "Офлайн-режим"},
                         {"offlineSaleNo", "Офлайн-продажа № "}}};

// English that must never reach the screen: the usual words of an untranslated
// control, and what a missing field turns into when it is printed.
const std::regex kEnglish(R"(\b(Loading|Error|undefined|null|NaN|Submit|Cancel|Save|Close|Search|Back|Delete)\b)");

// What a person does, as page script: find by visible text, click, type.
constexpr const char* kHands = R"JS(
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const shown = (el) => !!el && el.getClientRects().length > 0;
const words = (el) => (el.textContent || "").replace(/\s+/g, " ").trim();
async function until(find, what, ms = 20000) {
  const end = Date.now() + ms;
  for (;;) {
    const found = find();
    if (found) return found;
    if (Date.now() > end) throw new Error("not found: " + what + " | " + document.body.innerText.slice(0, 600));
    await sleep(100);
  }
}
// Within the open dialog when there is one: what lies under it cannot be clicked.
const scope = () => [...document.querySelectorAll("[role=dialog],[role=alertdialog]")].filter(shown).pop() || document;
const clickable = () =>
  [...scope().querySelectorAll("button,summary,a,[role=menuitem],[role=option],[role=radio],[role=switch]")]
    .filter((b) => shown(b) && !b.disabled && b.getAttribute("aria-disabled") !== "true");
const button = (name) => { const all = clickable(); return all.find((b) => words(b) === name) || all.find((b) => words(b).startsWith(name)); };
async function click(name, ms) { (await until(() => button(name), name, ms)).click(); }
function field(label) {
  const l = [...scope().querySelectorAll("label")].find((x) => shown(x) && words(x) === label);
  if (l) return l.htmlFor ? document.getElementById(l.htmlFor) : l.querySelector("input,textarea");
  return [...scope().querySelectorAll("input,textarea")].find((x) => shown(x) && x.getAttribute("aria-label") === label);
}
async function type(label, value) {
  const input = await until(() => field(label), label);
  input.focus();
  const proto = input instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, "value").set.call(input, value);
  input.dispatchEvent(new Event("input", { bubbles: true }));
}
async function see(text, ms) { await until(() => document.body.innerText.includes(text), text, ms); }
async function gone(text, ms) { await until(() => !document.body.innerText.includes(text), "gone: " + text, ms); }
)JS";

std::string artefacts_dir(const std::string& lang) {
  const char* root = std::getenv("PELVAROK_ARTEFACTS_DIR");
  const std::string base = root != nullptr && *root != '\0' ? root : std::string(PELVAROK_BINARY_DIR) + "/artefacts";
  return base + "/working-day/" + lang;
}

class WorkingDay : public RealProgramTest, public ::testing::WithParamInterface<Language> {
 protected:
  WorkingDay() : RealProgramTest(std::chrono::hours(72)) {}

  const json& texts() const { return GetParam().texts; }
  std::string text(const char* key) const { return texts().at(key).get<std::string>(); }

  // Runs the steps in the page with the language's texts as T and `args` as A;
  // a step that fails names what it waited for.
  void act(const std::string& steps, const json& args = json::object()) {
    const json r = driver_->page("const T = " + texts().dump() + "; const A = " + args.dump() + ";\n" + kHands +
                                 steps + "\nreturn 'done';");
    ASSERT_EQ(r, "done") << r.dump() << "\n" << read_file(home_.file("output.log"));
  }

  // Keys as a keyboard or a scanner sends them, one after the other with no pause.
  void keys(const std::vector<std::string>& sequence) {
    json actions = json::array();
    for (const auto& k : sequence) {
      actions.push_back({{"type", "keyDown"}, {"value", k}});
      actions.push_back({{"type", "keyUp"}, {"value", k}});
    }
    const json reply = driver_->post("/session/" + driver_->session() + "/actions",
                                     {{"actions", json::array({{{"type", "key"}, {"id", "keyboard"}, {"actions", actions}}})}});
    ASSERT_TRUE(reply.contains("value") && reply["value"].is_null()) << reply.dump();
  }
  void scan(const std::string& code) {
    std::vector<std::string> burst;
    for (char c : code) burst.emplace_back(1, c);
    burst.emplace_back("\xEE\x80\x87");  // Enter
    keys(burst);
  }
  void press_f4() { keys({"\xEE\x80\xB4"}); }

  // The picture of the screen as it is now, after checking no English word is on it.
  void shot(const std::string& name) {
    const json seen = driver_->page("return document.body.innerText;");
    ASSERT_TRUE(seen.is_string()) << seen.dump();
    const std::string text = seen.get<std::string>();
    std::smatch english;
    EXPECT_FALSE(std::regex_search(text, english, kEnglish)) << name << ": \"" << english.str() << "\" in\n" << text;
    char number[16];
    std::snprintf(number, sizeof number, "%02d-", ++shots_);
    std::string why;
    EXPECT_TRUE(save_screen_png(artefacts_dir(GetParam().code) + "/" + number + name + ".png", &why)) << why;
  }

  // The shop's server cannot be reached: every connection is dropped.
  void take_server_down() {
    for (const char* path : {"/api/v1/me", "/api/v1/store/pos/shifts/mine", "/api/v1/store/pos/catalog",
                             "/api/v1/store/pos/sales", "/api/v1/store/registers", "/api/v1/device/offline-grant",
                             "/api/v1/device/offline-sales/sync", "/api/v1/device/integrity-events",
                             "/api/v1/device/fiscal-receipts"}) {
      ScriptedReply drop;
      drop.drop = true;
      shop_.script_always(path, drop);
    }
  }

  // ---- the day, stage by stage ----

  void start() {
    ASSERT_TRUE(driver_->start_session());
    // Some steps wait on the screen for longer than the driver's usual 30 s.
    const json reply = driver_->post("/session/" + driver_->session() + "/timeouts", {{"script", 180000}});
    ASSERT_TRUE(reply.contains("value") && reply["value"].is_null()) << reply.dump();
  }

  // The first screen: the language is switched there, then the computer is
  // paired with the code the back office gave.
  void pair_the_computer() {
    act(R"JS(
      // A new language draws the screen again: the switch is looked up afresh each time.
      const item = () => [...document.querySelectorAll("[role=radio]")].find((r) => shown(r) && r.getAttribute("value") === A.lang);
      await until(item, "language switch", 60000);
      if (item().getAttribute("aria-checked") !== "true") item().click();
      await until(() => item() && item().getAttribute("aria-checked") === "true", "language " + A.lang);
      await see(T.browserLogin);
    )JS", {{"lang", GetParam().code}});
    shot("first-screen");
    act(R"JS(
      await click(T.otherWays);
      await click(T.withCode);
      await type(T.storeUrl, A.base_url);
      await type(T.pairCode, A.code);
    )JS", {{"base_url", shop_.base_url()}, {"code", FakeShopServer::kPairingCode}});
    shot("pairing");
    act(R"JS(
      await click(T.pair);
      await until(() => !document.getElementById("pair-code") && document.body.innerText.includes(T.browserLogin), "paired", 30000);
    )JS");
    const json device = status()["device"];
    ASSERT_TRUE(device.is_object()) << status();
    EXPECT_EQ(device["base_url"], shop_.base_url());
    shot("paired");
  }

  void sign_in_and_open_the_shift() {
    act(R"JS(
      await click(T.otherWays);
      await click(T.withPassword);
      await type(T.email, A.email);
      await type(T.password, A.password);
      await click(T.login);
      await see(T.openingFloat, 30000);
    )JS", {{"email", kEmail}, {"password", kPassword}});
    shot("open-shift");
    act(R"JS(
      await click(T.openShift);
      await see(T.shiftNo + "1", 30000);
    )JS");
    shot("till");
  }

  // The receipt printer is chosen in the till's own printer dialog.
  void choose_the_devices() {
    act(R"JS(
      // The core may have taken the system's receipt printer already: the button then says so.
      const header = await until(() => clickable().find((b) => [T.printerShort, T.printerNotSet].includes(words(b))), "printer button");
      header.click();
      await see(T.printerTitle);
      const trigger = await until(() => scope().querySelector("[aria-labelledby=printer-choice]"), "printer choice");
      trigger.click();
      const option = await until(() => [...document.querySelectorAll("[role=option]")].find((o) => shown(o) && words(o).startsWith(A.queue)), A.queue);
      option.click();
      await until(() => words(trigger).startsWith(A.queue), "printer chosen");
      const width = await until(() => [...scope().querySelectorAll("label.radio")].find((l) => words(l) === "58 mm"), "58 mm");
      width.querySelector("input").click();
      const auto = await until(() => scope().querySelector(`[role=switch][aria-label="${T.autoPrint}"]`), T.autoPrint);
      if (auto.getAttribute("aria-checked") !== "true") auto.click();
      await until(() => auto.getAttribute("aria-checked") === "true", "auto print on");
    )JS", {{"queue", kQueueDescription}});
    shot("printer");
    act(R"JS(
      await click(T.save);
      await see(T.printerSaved);
      await until(() => !document.querySelector("[role=dialog]"), "printer dialog closed");
      await until(() => button(T.printerShort) && words(button(T.printerShort)) === T.printerShort, "printer chosen in the header");
    )JS");
  }

  // A sale by the scanner: the product comes in as a burst of keys.
  void sell_by_scanner() {
    act(R"JS(await see("Non", 30000);)JS");
    scan(kBarcode);
    act(R"JS(await until(() => button(T.pay), "the cart takes the scanned product");)JS");
    shot("scanned");
    press_f4();
    act(R"JS(
      await click(T.confirmPay);
      await see(T.saleDone, 30000);
    )JS");
    shot("sale-done");
    act(R"JS(
      await click(T.newSale);
      await gone(T.saleDone);
    )JS");
    // Its receipt went to the chosen queue by itself.
    const auto jobs = printer_.wait_for_jobs(1, 30000);
    ASSERT_EQ(jobs.size(), 1u) << cupsd_.error_log();
    EXPECT_NE(jobs[0].find("5 000"), std::string::npos) << jobs[0];
    EXPECT_EQ(shop_.till_sales(), 1u);
  }

  // The server is lost mid-sale; the offline cashier takes over, sells two
  // sales from the journal, and both reach the server once it is back.
  void sell_offline_and_come_back() {
    const std::size_t printed = printer_.wait_for_jobs(0, 0).size();
    take_server_down();
    act(R"JS(
      await click("Non");
      await click(T.pay);
      await click(T.confirmPay);
      await see(T.offlineMode, 90000);
    )JS");
    shot("offline");
    for (int n : {1, 2}) {
      act(R"JS(
        await click("Non");
        await click(T.pay);
        await click(T.confirmPay);
        await see(T.offlineSaleNo + A.n);
      )JS", {{"n", n}});
      if (n == 1) shot("offline-sale");
      act(R"JS(
        await click(T.newSale);
        await gone(T.offlineSaleNo + A.n);
      )JS", {{"n", n}});
    }
    const auto jobs = printer_.wait_for_jobs(printed + 2, 30000);
    ASSERT_EQ(jobs.size(), printed + 2) << cupsd_.error_log();
    for (std::size_t i = printed; i < jobs.size(); ++i) EXPECT_NE(jobs[i].find("Non"), std::string::npos) << jobs[i];
    EXPECT_EQ(status()["journal"]["pending"], 2) << status();

    shop_.clear_scripts();
    ASSERT_TRUE(eventually([&] { return status()["journal"]["synced"] == 2; }, seconds(120))) << status();
    EXPECT_EQ(shop_.stored_sales(), 2u);
    for (const auto& [sale, times] : shop_.sale_receipts()) EXPECT_EQ(times, 1) << sale;
    act(R"JS(await gone(T.offlineMode, 90000);)JS");
    shot("back-online");
  }

  int shots_ = 0;
};

// Every text the steps look for is a text of that language's dictionary.
TEST(WorkingDayTexts, EveryTextTheStepsLookForIsInItsDictionary) {
  for (const Language* language : {&kUzbek, &kRussian}) {
    const std::string dictionary =
        read_file(std::string(PELVAROK_SOURCE_DIR) + "/web/src/lib/i18n/" + language->code + ".ts");
    ASSERT_FALSE(dictionary.empty()) << language->code;
    for (const auto& [key, value] : language->texts.items()) {
      const std::string text = value.get<std::string>();
      EXPECT_TRUE(dictionary.find("\"" + text + "\"") != std::string::npos ||
                  dictionary.find("`" + text) != std::string::npos)
          << language->code << "." << key << ": " << text;
    }
  }
}

TEST_P(WorkingDay, AShopRunsItsDayThroughTheTillsScreens) {
  const auto began = std::chrono::steady_clock::now();
  start();
  // Each stage goes on from the screen the last one left; one that failed ends the day.
  for (const auto& stage : std::vector<std::function<void()>>{
           [&] { pair_the_computer(); }, [&] { sign_in_and_open_the_shift(); }, [&] { choose_the_devices(); },
           [&] { sell_by_scanner(); }, [&] { sell_offline_and_come_back(); }}) {
    stage();
    if (HasFatalFailure()) return;
  }
  // The rest of the day comes here, stage by stage, in the same program:
  // a pickup order by phone handed over, a return with its fiscal refund, the
  // shift closed with its Z report, the back office's dashboard, sales list and
  // computer tills, signing out and unpairing.

  std::printf("working day in \"%s\": %.1f s\n", GetParam().code,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
}

INSTANTIATE_TEST_SUITE_P(Languages, WorkingDay, ::testing::Values(kUzbek, kRussian),
                         [](const ::testing::TestParamInfo<Language>& p) { return std::string(p.param.code); });

}  // namespace
}  // namespace pelvarok::testing
