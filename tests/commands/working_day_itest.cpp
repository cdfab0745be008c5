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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/fake_fiscal_module.hpp"
#include "fakes/fake_shop_server.hpp"
#include "state_access.hpp"
#include "support/day_screenshot.hpp"
#include "support/page_hands.hpp"
#include "support/page_shop.hpp"
#include "support/program_driver.hpp"
#include "support/real_program.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok::testing {
namespace {

using nlohmann::json;
using std::chrono::seconds;

// The shop's owner, who runs the till and the back office alike.
constexpr const char* kEmail = "owner@nonvoy.uz";
constexpr const char* kPassword = "owner-parol-1";
constexpr const char* kBarcode = "4780000000011";
// What the offline grant carries: the shop's bread, by the page's fake shop's ids.
constexpr const char* kOfflineCatalog =
    R"({"branch_id":"b-1","products":[{"id":"p-non","name":"Non","kind":"goods","unit":"pcs",)"
    R"("allow_fractional":false,"track_stock":true,"modifier_group_ids":[],"variants":[{"id":"v-non",)"
    R"("name":"","sku":"NON-1","barcode":"4780000000011","price_amount":500000}]}]})";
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
                       {"offlineSaleNo", "Offline savdo № "},
                       {"openPos", "Kassani ochish"},
                       {"fiscalOff", "Fiskal o'chiq"},
                       {"fiscalShort", "Fiskal"},
                       {"fiscalTitle", "Fiskal modul"},
                       {"fiscalAddress", "Servis manzili"},
                       {"fiscalEnable", "Har savdoga fiskal chek berish"},
                       {"fiscalSaved", "Fiskal sozlamalar saqlandi"},
                       {"close", "Yopish"},
                       {"dineIn", "Zalda"},
                       {"table", "Stol"},
                       {"addFor", "Qo'shish · "},
                       {"takeaway", "Olib ketish"},
                       {"reprint", "Qayta chop etish"}}};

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
                         {"offlineSaleNo", "Офлайн-продажа № "},
                         {"openPos", "Открыть кассу"},
                         {"fiscalOff", "Фискал выкл."},
                         {"fiscalShort", "Фискал"},
                         {"fiscalTitle", "Фискальный модуль"},
                         {"fiscalAddress", "Адрес сервиса"},
                         {"fiscalEnable", "Выдавать фискальный чек на каждую продажу"},
                         {"fiscalSaved", "Фискальные настройки сохранены"},
                         {"close", "Закрыть"},
                         {"dineIn", "В зале"},
                         {"table", "Стол"},
                         {"addFor", "Добавить · "},
                         {"takeaway", "С собой"},
                         {"reprint", "Печать копии"}}};

// English that must never reach the screen: the usual words of an untranslated
// control, and what a missing field turns into when it is printed.
const std::regex kEnglish(R"(\b(Loading|Error|undefined|null|NaN|Submit|Cancel|Save|Close|Search|Back|Delete)\b)");


std::string artefacts_dir(const std::string& lang) {
  const char* root = std::getenv("PELVAROK_ARTEFACTS_DIR");
  const std::string base = root != nullptr && *root != '\0' ? root : std::string(PELVAROK_BINARY_DIR) + "/artefacts";
  return base + "/working-day/" + lang;
}

// Thrown when a step did not find what it waited for: the day ends there.
struct StageFailed {};

class WorkingDay : public RealProgramTest, public ::testing::WithParamInterface<Language> {
 protected:
  WorkingDay() : RealProgramTest(std::chrono::hours(72)) {}

  // The C++ fake keeps the device's protocol and hands the shop's own paths to
  // the page's fake shop, shaped for the day.
  void SetUp() override {
    RealProgramTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(page_.ok()) << page_.error();
    shop_.forward_to(page_.port());
    shop_.set_catalog_json(kOfflineCatalog);
    GrantSpec grant;
    grant.issued_at_ms = now_ms() - 60'000;
    grant.offline_until_ms = now_ms() + 72LL * 3600 * 1000;
    grant.quota = {{"v-non", 100'000}};
    shop_.set_grant(grant);
  }

  const json& texts() const { return GetParam().texts; }

  // Runs the steps in the page with the language's texts as T and `args` as A;
  // a step that fails names what it waited for.
  void act(const std::string& steps, const json& args = json::object()) {
    const json r = driver_->page("const T = " + texts().dump() + "; const A = " + args.dump() + ";\n" + kPageHands +
                                 steps + "\nreturn 'done';");
    if (r == "done") return;
    ADD_FAILURE() << r.dump() << "\n" << read_file(home_.file("output.log"));
    // The next step would only wait for a screen that is not there.
    throw StageFailed{};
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
    if (reply.contains("value") && reply["value"].is_null()) return;
    ADD_FAILURE() << "keys not sent: " << reply.dump();
    throw StageFailed{};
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
                             "/api/v1/store/pos/sales", "/api/v1/store/pos/lookup", "/api/v1/store/registers",
                             "/api/v1/device/offline-grant", "/api/v1/device/offline-sales/sync",
                             "/api/v1/device/integrity-events", "/api/v1/device/fiscal-receipts",
                             "/api/v1/device/fiscal-draft", "/api/v1/auth/device-session"}) {
      ScriptedReply drop;
      drop.drop = true;
      shop_.script_always(path, drop);
    }
  }

  // ---- the day, stage by stage ----

  void start() {
    std::error_code ignored;
    std::filesystem::remove_all(artefacts_dir(GetParam().code), ignored);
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

  // The owner signs in, lands in the back office and opens the till from there.
  void sign_in() {
    act(R"JS(
      await click(T.otherWays);
      await click(T.withPassword);
      await type(T.email, A.email);
      await type(T.password, A.password);
      await click(T.login);
      await see(T.openPos, 30000);
    )JS", {{"email", kEmail}, {"password", kPassword}});
    shot("back-office");
    act(R"JS(
      await click(T.openPos);
      await see(T.openingFloat, 30000);
    )JS");
    shot("open-shift");
  }

  // The fiscal dialog's draft is saved once its Save button is idle again.
  static constexpr const char* kSaved = R"JS(
    const saved = () => until(() => { const b = [...scope().querySelectorAll("button")].find((x) => words(x) === T.save); return b && b.disabled; }, "saved");
  )JS";

  // Before the shift opens, the till's own dialogs choose the receipt printer
  // and turn the fiscal module on, so the shift's opening also opens its Z report.
  void choose_the_devices() {
    act(R"JS(
      // The core may have taken the system's receipt printer already: the button then says so.
      const header = await until(() => clickable().find((b) => [T.printerShort, T.printerNotSet].includes(words(b))), "printer button");
      header.click();
      await see(T.printerTitle);
      await choose("printer-choice", A.queue);
      const width = await until(() => [...scope().querySelectorAll("label.radio")].find((l) => words(l) === "58 mm"), "58 mm");
      width.querySelector("input").click();
      await turn_on(T.autoPrint);
    )JS", {{"queue", kQueueDescription}});
    shot("printer");
    act(R"JS(
      await click(T.save);
      await see(T.printerSaved);
      await until(() => !document.querySelector("[role=dialog]"), "printer dialog closed");
      await until(() => clickable().find((b) => words(b) === T.printerShort), "printer chosen in the header");
    )JS");

    act(std::string(kSaved) + R"JS(
      await click(T.fiscalOff);
      await see(T.fiscalTitle);
      await type(T.fiscalAddress, A.module);
      await click(T.save);
      await saved();
      // The service at the new address names its module.
      await choose("fiscal-drive", A.factory);
      await turn_on(T.fiscalEnable);
    )JS", {{"module", module_.base_url()}, {"factory", std::string(kFakeFactoryId)}});
    shot("fiscal-module");
    act(std::string(kSaved) + R"JS(
      await click(T.save);
      await saved();
      await see(T.fiscalSaved);
      await click(T.close);
      await until(() => !document.querySelector("[role=dialog]"), "fiscal dialog closed");
      await until(() => clickable().find((b) => words(b) === T.fiscalShort), "fiscal module on in the header");
    )JS");
  }

  void open_the_shift() {
    act(R"JS(
      await click(T.openShift);
      await see(T.shiftNo, 30000);
      await until(() => tile("Non"), "the catalog", 30000);
    )JS");
    shot("till");
    // Opening the shift opened the fiscal module's Z report.
    EXPECT_TRUE(eventually([&] { return module_.count(kEpZOpen) == 1; }, seconds(20))) << module_.count(kEpZOpen);
    ASSERT_TRUE(eventually([&] { return status()["paired"] == true; }, seconds(30))) << status();
  }

  // Waits for the receipts of the online sales to be printed and registered
  // with the fiscal module: `count` of each, every receipt registered once.
  // The bytes of the last one printed.
  std::string expect_online_receipts(std::size_t count) {
    const auto jobs = printer_.wait_for_jobs(count, 30000);
    EXPECT_EQ(jobs.size(), count) << cupsd_.error_log();
    EXPECT_TRUE(eventually([&] { return module_.registered_txids().size() >= count; }, seconds(30)));
    auto txids = module_.registered_txids();
    EXPECT_EQ(txids.size(), count);
    std::sort(txids.begin(), txids.end());
    EXPECT_EQ(std::adjacent_find(txids.begin(), txids.end()), txids.end()) << "a receipt was registered twice";
    EXPECT_TRUE(eventually([&] { return shop_.fiscal_receipts().size() >= count; }, seconds(30)))
        << shop_.fiscal_receipts().size();
    EXPECT_EQ(shop_.fiscal_receipts().size(), count);
    const json sales = page_.state()["pos"]["sales"];
    EXPECT_EQ(sales.size(), count) << sales.dump();
    if (jobs.size() != count) return {};
    // The printed receipt carries the fiscal module's answer.
    EXPECT_NE(jobs.back().find(std::string(kFakeTerminalId)), std::string::npos) << jobs.back();
    return jobs.back();
  }

  // The receipt is registered with the fiscal module and printed by itself
  // before the cashier goes on: its print button then offers a copy.
  static constexpr const char* kPrinted = R"JS(
      await until(() => button(T.reprint), "the receipt printed by itself", 60000);
  )JS";

  // A sale by the scanner, to take away: the product comes in as a burst of keys.
  void sell_by_scanner() {
    scan(kBarcode);
    act(R"JS(
      await until(() => button(T.pay), "the cart takes the scanned product");
      await click(T.takeaway);
    )JS");
    shot("scanned");
    press_f4();
    act(R"JS(
      await click(T.confirmPay);
      await see(T.saleDone, 30000);
    )JS" + std::string(kPrinted));
    shot("sale-done");
    act(R"JS(
      await click(T.newSale);
      await gone(T.saleDone);
    )JS");
    const std::string receipt = expect_online_receipts(1);
    EXPECT_NE(receipt.find("Non"), std::string::npos) << receipt;
  }

  // A dish with a required choice of size, eaten at a table.
  void sell_with_a_modifier_at_a_table() {
    act(R"JS(
      await pick("Osh");
      await see("Hajmi");
      await click("Katta");
      await click(T.addFor);
      await until(() => !document.querySelector("[role=dialog]"), "product dialog closed");
      await click(T.dineIn);
      await type(T.table, "Stol 1");
    )JS");
    shot("dine-in");
    act(R"JS(
      await click(T.pay);
      await click(T.confirmPay);
      await see(T.saleDone, 30000);
    )JS" + std::string(kPrinted) + R"JS(
      await click(T.newSale);
      await gone(T.saleDone);
    )JS");
    const std::string receipt = expect_online_receipts(2);
    for (const char* printed : {"Osh", "Katta", "Stol 1"}) EXPECT_NE(receipt.find(printed), std::string::npos) << receipt;
    const json sale = page_.state()["pos"]["sales"].back()["body"];
    EXPECT_EQ(sale["fulfillment_type"], "dine_in") << sale.dump();
    EXPECT_EQ(sale["table_label"], "Stol 1") << sale.dump();
    EXPECT_EQ(sale["items"][0]["modifier_ids"], json::array({"m-big"})) << sale.dump();
  }

  // The server is lost mid-sale; the offline cashier takes over, sells two
  // sales from the journal, and both reach the server once it is back.
  void sell_offline_and_come_back() {
    const std::size_t printed = printer_.wait_for_jobs(0, 0).size();
    take_server_down();
    act(R"JS(
      await pick("Non");
      await click(T.pay);
      await click(T.confirmPay);
      await see(T.offlineMode, 90000);
    )JS");
    shot("offline");
    for (int n : {1, 2}) {
      act(R"JS(
        await pick("Non");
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
    // The sale the lost server never answered was not made there either.
    EXPECT_EQ(page_.state()["pos"]["sales"].size(), 2u);
    act(R"JS(await gone(T.offlineMode, 90000);)JS");
    shot("back-online");
  }

  PageShop page_{"working-day"};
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
           [&] { pair_the_computer(); }, [&] { sign_in(); }, [&] { choose_the_devices(); },
           [&] { open_the_shift(); }, [&] { sell_by_scanner(); }, [&] { sell_with_a_modifier_at_a_table(); },
           [&] { sell_offline_and_come_back(); }}) {
    try {
      stage();
    } catch (const StageFailed&) {
      return;
    }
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
