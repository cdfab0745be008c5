// A working day at the till in the real program, once in each language: pair
// the computer with a code, sign in, open the shift, sell online by scanner and
// a dish at a table, lose the server and sell offline, take a pickup order by
// phone and hand it over, return a sale with its fiscal refund, close the
// shift with its Z report, look at the back office, sign out and unpair. The
// window under a private Xvfb, a session bus with gnome-keyring, a private
// cupsd with the raw receipt queue "Receipt58", the fake shop server and the
// fake fiscal module on loopback, all driven as a person does it: clicks and
// typing in the page, the scanner as a fast burst of keys ending in Enter, F4.
// No command is called to make anything happen; the core's status and the
// fakes' state are only read to check what the screens did.
//
// Each screen is kept as a picture: under $PELVAROK_ARTEFACTS_DIR/working-day/<lang>/
// when that is set, else under the build folder's artefacts/working-day/<lang>/
// (where a run's pictures stay until the next run of the same language).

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
#include "state/state_access.hpp"
#include "support/day_screenshot.hpp"
#include "support/page_hands.hpp"
#include "support/page_shop.hpp"
#include "support/program_driver.hpp"
#include "support/real_program.hpp"
#include "support/temp_dir.hpp"
#include "support/till_settled.hpp"
#include "support/x_keyboard.hpp"

namespace pelvarok::testing {
namespace {

using nlohmann::json;
using std::chrono::seconds;
// Every wait ends as soon as what it waits for is there; its bound only names
// a failure. The bounds sit far above a sound day's times, because this day
// runs beside the whole sanitizer suite and CUPS, the fiscal module and the
// window then share two busy cores.

// The shop's owner, who runs the till and the back office alike.
constexpr const char* kEmail = "owner@nonvoy.uz";
constexpr const char* kPassword = "owner-parol-1";
constexpr const char* kBarcode = "4780000000011";
// The queue's description, which is what the printer dialog shows for it.
constexpr const char* kQueueDescription = "Receipt printer 58mm";

// The texts the steps look for, as the dictionaries (web/src/lib/i18n/<lang>.ts)
// have them; a text with a number keeps the part before the number.
struct Language {
  const char* code;
  json texts;
  // What the person types, and labels the page makes of a text and a value.
  json composed;
};

const Language kUzbek{"uz",
                      {{"otherWays", "Boshqa usullar"},
                       {"cartTitle", "Savat"},
                       {"clearCart", "Tozalash"},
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
                       {"search", "Mahsulot qidirish"},
                       {"card", "Karta"},
                       {"confirmPay", "To'lovni tasdiqlash"},
                       {"saleDone", "Savdo yakunlandi"},
                       {"newSale", "Yangi savdo"},
                       {"offlineMode", "Offline rejim"},
                       {"offlineSaleNo", "Offline savdo № "},
                       {"freshRequest", "Yangi xarid"},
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
                       {"reprint", "Qayta chop etish"},
                       {"mm", " mm"},
                       {"lang", "UZ"},
                       {"admin", "Boshqaruv"},
                       {"dashboard", "Bosh sahifa"},
                       {"netSales", "Sof savdo"},
                       {"navOrders", "Buyurtmalar"},
                       {"newOrder", "Yangi buyurtma"},
                       {"inc", "Ko'paytirish"},
                       {"phone", "Telefon *"},
                       {"name", "Ismi"},
                       {"acceptOrder", "Buyurtmani qabul qilish"},
                       {"colNew", "Yangi"},
                       {"colPreparing", "Tayyorlanmoqda"},
                       {"colReady", "Tayyor / yo'lda"},
                       {"confirm", "Tasdiqlash"},
                       {"ready", "Tayyor"},
                       {"pickupButton", "Buyurtmalar"},
                       {"pickupTitle", "Olib ketish buyurtmalari"},
                       {"handOver", "Topshirish"},
                       {"payment", "To'lov"},
                       {"tendered", "Mijoz bergan summa"},
                       {"scanWhilePaying", "To'lov ochiq: skanerlangan kod qo'shilmadi. Mahsulot qo'shish uchun avval Esc bosing."},
                       {"change", "Qaytim: "},
                       {"back", "Orqaga"},
                       {"posSales", "Savdolar"},
                       {"saleNumber", "Chek №"},
                       {"returnBtn", "Qaytarish"},
                       {"reasonLabel", "Sabab"},
                       {"confirmReturn", "Qaytarishni tasdiqlash"},
                       {"returnDone", "Qaytarish bajarildi"},
                       {"fiscalReceipt", "FISKAL CHEK"},
                       {"print", "Chop etish"},
                       {"closeShift", "Smenani yopish"},
                       {"expected", "Kassada bo'lishi kerak:"},
                       {"counted", "Sanalgan naqd"},
                       {"noDiff", "Farq yo'q"},
                       {"shiftClosed", "Smena yopildi"},
                       {"zReport", "Z-hisobot (yopilgan)"},
                       {"done", "Tayyor"},
                       {"navSettings", "Sozlamalar"},
                       {"navShifts", "Smenalar"},
                       {"navProducts", "Mahsulotlar"},
                       {"tills", "Kompyuter kassalari"},
                       {"account", "Akkaunt"},
                       {"logout", "Chiqish"},
                       {"repair", "Qayta ulash"},
                       {"pairTitle", "Kompyuterni kassaga ulash"}},
                      {{"returnQty", "Non qaytarish miqdori"}, {"reason", "Sifatsiz"}}};

const Language kRussian{"ru",
                        {{"cartTitle", "Корзина"},
                         {"clearCart", "Очистить"},
                         {"otherWays", "Другие способы"},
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
                         {"search", "Поиск товара"},
                         {"card", "Карта"},
                         {"confirmPay", "Подтвердить оплату"},
                         {"saleDone", "Продажа завершена"},
                         {"newSale", "Новая продажа"},
                         {"offlineMode", "Офлайн-режим"},
                         {"offlineSaleNo", "Офлайн-продажа № "},
                         {"freshRequest", "Новая покупка"},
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
                         {"reprint", "Печать копии"},
                         {"mm", " мм"},
                         {"lang", "RU"},
                         {"admin", "Управление"},
                         {"dashboard", "Главная"},
                         {"netSales", "Чистые продажи"},
                         {"navOrders", "Заказы"},
                         {"newOrder", "Новый заказ"},
                         {"inc", "Увеличить"},
                         {"phone", "Телефон *"},
                         {"name", "Имя"},
                         {"acceptOrder", "Принять заказ"},
                         {"colNew", "Новые"},
                         {"colPreparing", "Готовятся"},
                         {"colReady", "Готовы / в пути"},
                         {"confirm", "Подтвердить"},
                         {"ready", "Готово"},
                         {"pickupButton", "Заказы"},
                         {"pickupTitle", "Заказы на самовывоз"},
                         {"handOver", "Выдать"},
                         {"payment", "Оплата"},
                         {"tendered", "Получено от покупателя"},
                         {"scanWhilePaying", "Открыта оплата: отсканированный код не добавлен. Чтобы добавить товар, сначала нажмите Esc."},
                         {"change", "Сдача: "},
                         {"back", "Назад"},
                         {"posSales", "Продажи"},
                         {"saleNumber", "Чек №"},
                         {"returnBtn", "Возврат"},
                         {"reasonLabel", "Причина"},
                         {"confirmReturn", "Подтвердить возврат"},
                         {"returnDone", "Возврат выполнен"},
                         {"fiscalReceipt", "ФИСКАЛЬНЫЙ ЧЕК"},
                         {"print", "Печать"},
                         {"closeShift", "Закрыть смену"},
                         {"expected", "В кассе должно быть:"},
                         {"counted", "Пересчитано наличных"},
                         {"noDiff", "Расхождений нет"},
                         {"shiftClosed", "Смена закрыта"},
                         {"zReport", "Z-отчёт (закрыта)"},
                         {"done", "Готово"},
                         {"navSettings", "Настройки"},
                         {"navShifts", "Смены"},
                         {"navProducts", "Товары"},
                         {"tills", "Компьютерные кассы"},
                         {"account", "Аккаунт"},
                         {"logout", "Выйти"},
                         {"repair", "Переподключить"},
                         {"pairTitle", "Подключить компьютер к кассе"}},
                        {{"returnQty", "Количество возврата: Non"}, {"reason", "Брак"}}};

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

// The day in one language; each language is a test of its own, so each has
// its own time limit and the two may run side by side.
class WorkingDay : public RealProgramTest {
 protected:
  explicit WorkingDay(const Language& language) : RealProgramTest(std::chrono::hours(72)), language_(language) {}
  const Language& language() const { return language_; }

  void run_the_day();

  // The C++ fake keeps the device's protocol and hands the shop's own paths to
  // the page's fake shop, shaped for the day.
  void SetUp() override {
    RealProgramTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(page_.ok()) << page_.error();
    forward_to_page_shop(shop_, page_);
  }

  const json& texts() const { return language().texts; }
  std::string all_texts() const {
    json all = language().texts;
    all.update(language().composed);
    return all.dump();
  }

  // Runs the steps in the page with the language's texts as T and `args` as A;
  // a step that fails names what it waited for.
  void act(const std::string& steps, const json& args = json::object()) {
    const json r = driver_->page("const T = " + all_texts() + "; const A = " + args.dump() + ";\n" + kHandsBase + kPageHands +
                                 steps + "\nreturn 'done';");
    if (r == "done") return;
    ADD_FAILURE() << r.dump() << "\n" << read_file(home_.file("output.log"));
    // The next step would only wait for a screen that is not there.
    throw StageFailed{};
  }

  // The same with the scoped hands; what the steps put in `out` comes back in *result.
  void act_scoped(const std::string& steps, json* result = nullptr) {
    const json r = driver_->page("const T = " + all_texts() + ";\n" + kHandsBase + kScopedHands + steps +
                                 "\nreturn {done: true, ...(typeof out === 'undefined' ? {} : out)};");
    if (r.is_object() && r.value("done", false)) {
      if (result != nullptr) *result = r;
      return;
    }
    ADD_FAILURE() << r.dump() << "\n" << read_file(home_.file("output.log"));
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
  // A keyboard-wedge scanner's burst, as it reaches the X server: its keys stamped by the server
  // together, whatever the window's pace (support/x_keyboard.hpp).
  void scan_at_the_x_server(const std::string& code) {
    std::string why;
    if (send_keys_at_x_server(display_.display(), scanner_burst(code), &why)) return;
    ADD_FAILURE() << "keys not sent at the X server: " << why;
    throw StageFailed{};
  }
  void press_f4() { keys({"\xEE\x80\xB4"}); }
  // Shift+Tab: back one stop of the Tab order.
  void shift_tab() {
    const std::string shift = "\xEE\x80\x88", tab = "\xEE\x80\x84";
    const json actions = json::array({{{"type", "keyDown"}, {"value", shift}},
                                      {{"type", "keyDown"}, {"value", tab}},
                                      {{"type", "keyUp"}, {"value", tab}},
                                      {{"type", "keyUp"}, {"value", shift}}});
    const json reply = driver_->post("/session/" + driver_->session() + "/actions",
                                     {{"actions", json::array({{{"type", "key"}, {"id", "keyboard"}, {"actions", actions}}})}});
    if (reply.contains("value") && reply["value"].is_null()) return;
    ADD_FAILURE() << "keys not sent: " << reply.dump();
    throw StageFailed{};
  }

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
    EXPECT_TRUE(save_screen_png(artefacts_dir(language().code) + "/" + number + name + ".png", &why)) << why;
  }



  // ---- the day, stage by stage ----

  void start() {
    std::error_code ignored;
    std::filesystem::remove_all(artefacts_dir(language().code), ignored);
    ASSERT_TRUE(driver_->start_session());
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
    )JS", {{"lang", language().code}});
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
      await until(() => !document.getElementById("pair-code") && document.body.innerText.includes(T.browserLogin), "paired", 90000);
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
      await see(T.openPos, 90000);
    )JS", {{"email", kEmail}, {"password", kPassword}});
    shot("back-office");
    act(R"JS(
      await click(T.openPos);
      await see(T.openingFloat, 90000);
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
      const width = await until(() => [...scope().querySelectorAll("label.radio")].find((l) => words(l) === "58" + T.mm), "58" + T.mm);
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
      await see(T.shiftNo, 90000);
      await until(() => tile("Non"), "the catalog", 90000);
    )JS");
    shot("till");
    // Opening the shift opened the fiscal module's Z report.
    EXPECT_TRUE(eventually([&] { return module_.count(kEpZOpen) == 1; }, seconds(90))) << module_.count(kEpZOpen);
    ASSERT_TRUE(eventually([&] { return status()["paired"] == true; }, seconds(90))) << status();
  }

  // Waits for the receipts of the online sales to be printed and registered
  // with the fiscal module: `count` of each, every receipt registered once.
  // The counts are read once the till is done with its sales, and the shop
  // told of every registration. The bytes of the last one printed.
  std::string expect_online_receipts(std::size_t count) {
    const auto jobs = printer_.wait_for_jobs(count, 90000);
    EXPECT_EQ(jobs.size(), count) << cupsd_.error_log();
    json why;
    EXPECT_TRUE(wait_till_settled(*driver_, module_, [&] { return page_.state()["pos"]["sales"].size(); }, &why)) << why;
    auto txids = module_.registered_txids();
    EXPECT_EQ(txids.size(), count);
    std::sort(txids.begin(), txids.end());
    EXPECT_EQ(std::adjacent_find(txids.begin(), txids.end()), txids.end()) << "a receipt was registered twice";
    json queue;
    EXPECT_TRUE(eventually(
        [&] {
          queue = invoke("fiscal_list", json::object());
          if (!queue.contains("ok") || !queue["ok"].is_array()) return false;
          return std::all_of(queue["ok"].begin(), queue["ok"].end(), [](const json& r) { return r.value("server_synced", false); });
        },
        seconds(90)))
        << "a registration the shop was not told of: " << queue;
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

  // The smallest till screen the shop may have.
  void set_window(int width, int height) {
    const json reply = driver_->post("/session/" + driver_->session() + "/window/rect", {{"width", width}, {"height", height}});
    ASSERT_TRUE(reply.contains("value") && reply["value"].is_object()) << reply.dump();
  }
  std::pair<int, int> window_size() {
    const json reply = driver_->get("/session/" + driver_->session() + "/window/rect");
    return {reply["value"].value("width", 0), reply["value"].value("height", 0)};
  }

  // Thirty lines by the scanner on a 1024×768 screen: the lines scroll, the
  // total and the pay button stay in the window at their own size, the newest line in view.
  // The scanner's sale and its receipt dialog that follow are seen at that size too.
  void fill_a_long_cart_on_a_small_screen() {
    normal_window_ = window_size();
    set_window(1024, 768);
    act(R"JS(
      await until(() => innerWidth <= 1024 && innerHeight <= 768, "the window at 1024×768: " + innerWidth + "×" + innerHeight);
      await until(() => shown(document.querySelector(".cart-pay")), "the pay button");
      window.__payHeight = document.querySelector(".cart-pay").getBoundingClientRect().height;
    )JS");
    std::vector<std::string> codes;
    for (int i = 1; i <= 20; ++i) codes.push_back("29000000000" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    for (int i = 1; i <= 10; ++i) codes.push_back("29100000000" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    for (std::size_t n = 0; n < codes.size(); ++n) {
      scan(codes[n]);
      act(R"JS(
        await until(() => [...document.querySelectorAll("h2")].some((h) => words(h) === T.cartTitle + " · " + A.n), "cart line " + A.n);
      )JS", {{"n", n + 1}});
    }
    act(R"JS(
      const inside = (el) => {
        const r = el.getBoundingClientRect();
        return r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;
      };
      const fixed = () => [...document.querySelectorAll(".cart-total, .cart-pay")].filter(shown);
      await until(() => fixed().length === 2 && fixed().every(inside), "the total and the pay button in the window");
      const payHeight = () => document.querySelector(".cart-pay").getBoundingClientRect().height;
      await until(() => Math.abs(payHeight() - window.__payHeight) < 0.5,
                  "the pay button as tall as with an empty cart (" + window.__payHeight + " px)");
      await until(() => document.scrollingElement.scrollWidth <= innerWidth, "no sideways scroll");
      await until(() => {
        const list = document.querySelector(".cart-lines");
        const last = list && list.lastElementChild;
        if (!last) return false;
        const a = list.getBoundingClientRect(), b = last.getBoundingClientRect();
        return b.top >= a.top - 1 && b.bottom <= a.bottom + 1;
      }, "the newest line in view");
    )JS");
    shot("till-30-lines-1024x768");
    act(R"JS(
      await click(T.clearCart);
      await until(() => [...document.querySelectorAll("h2")].some((h) => words(h) === T.cartTitle), "the cart emptied");
    )JS");
  }

  void back_to_the_normal_window() { set_window(normal_window_.first, normal_window_.second); }

  // A sale by the scanner and the keys, to take away: the product comes in as a burst of keys, its
  // quantity is typed, F4 opens the payment, an arrow key chooses the card, Enter pays and Enter on
  // the receipt starts the next sale, which finds the focus in the search field.
  void sell_by_scanner() {
    static constexpr const char* kEnd = "\xEE\x80\x90";
    static constexpr const char* kBackspace = "\xEE\x80\x83";
    static constexpr const char* kEnter = "\xEE\x80\x87";
    static constexpr const char* kArrowRight = "\xEE\x80\x94";
    scan(kBarcode);
    act(R"JS(
      await until(() => button(T.pay), "the cart takes the scanned product");
      await click(T.takeaway);
      (await until(() => document.querySelector(".pos-qty"), "the line's quantity")).click();
      await until(() => document.activeElement?.classList.contains("pos-qty-input"), "the quantity field");
    )JS");
    keys({kEnd, kBackspace, "2", kEnter});
    act(R"JS(
      await until(() => document.querySelector(".pos-qty")?.textContent === "2", "two loaves");
      await until(() => document.activeElement?.getAttribute("aria-label") === T.search, "the search field after the quantity");
    )JS");
    shot("scanned");
    press_f4();
    act(R"JS(
      await until(() => document.activeElement?.id === "pay-tendered", "the tendered field");
    )JS");
    // The scanner once more, into the cash tendered where the focus is: its code is no cash, and its
    // Enter pays nothing. A scanner's keys come at a scanner's pace however busy the window is: the
    // X server stamps each as it takes it and the page reads that stamp, so the burst is sent at the
    // server in one go. A scanner slower than the detector's 50 ms is tried, with the keys' exact
    // times, by the page's own browser cases.
    scan_at_the_x_server(kBarcode);
    act(R"JS(
      await see(T.scanWhilePaying);
      await until(() => document.activeElement?.id === "pay-tendered" && document.activeElement.value === "",
                  "the tendered field, empty");
      await until(() => document.querySelector("[role=dialog] #pay-tendered"), "the payment dialog still open");
    )JS");
    EXPECT_EQ(page_.state()["pos"]["sales"].size(), 0u) << "a sale paid by the scan";
    shift_tab();
    keys({kArrowRight});
    act(R"JS(
      await until(() => document.activeElement?.getAttribute("aria-checked") === "true" && words(document.activeElement) === T.card,
                  "the card chosen by the arrow");
    )JS");
    keys({kEnter});
    act(R"JS(
      await see(T.saleDone, 90000);
    )JS" + std::string(kPrinted) + R"JS(
      await until(() => words(document.activeElement) === T.newSale, "the next sale's button");
    )JS");
    shot("sale-done");
    keys({kEnter});
    act(R"JS(
      await gone(T.saleDone);
      await until(() => document.activeElement?.getAttribute("aria-label") === T.search, "the search field for the next sale");
    )JS");
    const std::string receipt = expect_online_receipts(1);
    EXPECT_NE(receipt.find("Non"), std::string::npos) << receipt;
    const json sale = page_.state()["pos"]["sales"].back()["body"];
    EXPECT_EQ(sale["items"][0]["qty"], 2000) << sale.dump();
    ASSERT_EQ(sale["payments"].size(), 1u) << sale.dump();
    EXPECT_EQ(sale["payments"][0]["method"], "card") << sale.dump();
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
      await see(T.saleDone, 90000);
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
    shop_.set_unreachable(true);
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
        // Asked first whether this is the purchase whose online sale got no answer: another customer's.
        if (A.n === 1) await click(T.freshRequest);
        await click(T.confirmPay);
        await see(T.offlineSaleNo + A.n);
      )JS", {{"n", n}});
      if (n == 1) shot("offline-sale");
      act(R"JS(
        await click(T.newSale);
        await gone(T.offlineSaleNo + A.n);
      )JS", {{"n", n}});
    }
    const auto jobs = printer_.wait_for_jobs(printed + 2, 90000);
    ASSERT_EQ(jobs.size(), printed + 2) << cupsd_.error_log();
    for (std::size_t i = printed; i < jobs.size(); ++i) EXPECT_NE(jobs[i].find("Non"), std::string::npos) << jobs[i];
    EXPECT_EQ(status()["journal"]["pending"], 2) << status();

    shop_.set_unreachable(false);
    ASSERT_TRUE(eventually([&] { return status()["journal"]["synced"] == 2; }, seconds(120))) << status();
    EXPECT_EQ(shop_.stored_sales(), 2u);
    for (const auto& [sale, times] : shop_.sale_receipts()) EXPECT_EQ(times, 1) << sale;
    // The online sale the lost server never answered was confirmed by the cashier: a purchase the till
    // completes by itself, once, when the server is back (the offline one was another customer's).
    ASSERT_TRUE(eventually([&] { return page_.state()["pos"]["sales"].size() == 3u; }, seconds(60))) << page_.state()["pos"]["sales"].dump();
    act(R"JS(await gone(T.offlineMode, 90000);)JS");
    shot("back-online");
  }


  // A pickup order taken by phone on the orders board, moved to ready, and
  // handed over at the till against cash. Its number.
  std::string take_a_pickup_order_by_phone_and_hand_it_over() {
    act_scoped(R"JS(
      await click(T.admin);
      await see(T.dashboard);
      await click(T.navOrders);
      await click(T.newOrder);
      const order = dialog(T.newOrder);
      await clickStart("Non ", order);
      await until(() => control(T.addFor, false) || labelled(T.inc, order)(), "the product in the order");
      if (control(T.addFor, false)) await clickStart(T.addFor);
      await until(labelled(T.inc, order), "the product in the order");
      await type(T.phone, "90 123 45 67", order);
      await type(T.name, "Dilfuza", order);
      await see("5 000", order);
    )JS");
    shot("phone-order");
    json board;
    act_scoped(R"JS(
      await click(T.acceptOrder, dialog(T.newOrder));
      await until(() => !dialog(T.newOrder)(), "the order to be sent");
      await click(T.navOrders);
      const card = (column) => () => all("[aria-label^='№ ']", labelled(column)()).find((c) => c.innerText.includes("Dilfuza"));
      const fresh = await until(card(T.colNew), "the new order");
      const number = fresh.getAttribute("aria-label").slice(2);
      await click(T.confirm, card(T.colNew));
      await until(card(T.colPreparing), "the order being prepared");
      await click(T.ready, card(T.colPreparing));
      (await until(card(T.colReady), "the order ready")).scrollIntoView({ block: "center" });
      const out = { number };
    )JS", &board);
    shot("orders-board");
    const std::string number = board.value("number", "");
    EXPECT_FALSE(number.empty()) << board;

    act_scoped(R"JS(
      await click(T.openPos);
      await see(T.shiftNo);
      await clickStart(T.pickupButton);
      const pickup = dialog(T.pickupTitle);
      const row = labelled("№ )JS" + number + R"JS(", pickup);
      await clickStart(T.handOver, row);
      const pay = dialog(T.payment);
      await type(T.tendered, "10000", pay);
      await see(T.change + "5 000", pay);
      await click(T.confirmPay, pay);
      await until(() => !pay(), "the payment to go through");
      await see("Buyurtma № )JS" + number + R"JS(", pickup);
    )JS");
    shot("pickup-handed-over");
    act_scoped(R"JS(
      await click(T.back, dialog(T.pickupTitle));
      key("Escape");
      await until(() => !dialog(T.pickupTitle)(), "the pickup list to close");
    )JS");

    // Handed over once, paid in cash: 5 000 so'm of the 10 000 given.
    std::vector<json> handovers;
    for (const auto& r : shop_.requests()) {
      if (r.method == "POST" && r.path.ends_with("/handover")) handovers.push_back(json::parse(r.body, nullptr, false));
    }
    EXPECT_EQ(handovers.size(), 1u);
    if (handovers.size() != 1) return {};
    EXPECT_EQ(handovers[0]["payments"],
              json::parse(R"([{"method":"cash","amount":500000,"tendered_amount":1000000}])"))
        << handovers[0];
    const json state = page_.state();
    const auto& orders = state["orders"];
    const auto it = std::find_if(orders.begin(), orders.end(),
                                 [&](const json& o) { return std::to_string(o.value("number", 0)) == number; });
    EXPECT_NE(it, orders.end()) << number;
    if (it != orders.end()) {
      EXPECT_EQ((*it)["status"], "completed") << *it;
      EXPECT_EQ((*it)["fulfillment_type"], "pickup") << *it;
      EXPECT_EQ((*it)["customer_name"], "Dilfuza") << *it;
    }
    return number;
  }

  // One piece of the sale with this receipt number returned in the back
  // office, refunded in cash; the fiscal module registers the refund once and
  // its receipt goes to the printer.
  void return_a_sale_with_a_fiscal_refund(const std::string& number) {
    const std::size_t registered = module_.registered_txids().size();
    const std::size_t printed = printer_.wait_for_jobs(0, 0).size();
    act_scoped(R"JS(
      await click(T.posSales);
      await see(T.posSales);
      await type(T.saleNumber, ")JS" + number + R"JS(");
      await click(")JS" + number + R"JS(");
      await click(T.returnBtn);
      await type(T.returnQty, "1");
      await type(T.reasonLabel, T.reason);
      await click(T.confirmReturn);
      await see(T.returnDone);
      await see(T.fiscalReceipt, null, 60000);
    )JS");
    shot("return-fiscal-refund");
    act_scoped(R"JS(
      await click(T.print);
      await see(T.reprint);
      await click(T.close, null);
      await gone(T.returnDone);
    )JS");

    const json last = page_.state()["sales"]["lastReturn"];
    EXPECT_EQ(last["body"]["refund_method"], "cash") << last;
    EXPECT_EQ(last["ret"]["refund_amount"], 500000) << last;
    const auto txids = module_.registered_txids();
    ASSERT_EQ(txids.size(), registered + 1) << "the refund is registered once";
    const json refund = module_.receipt_of(txids.back());
    EXPECT_EQ(refund.value("Operation", -1), 1) << refund;
    EXPECT_EQ(refund.value("ReceivedCash", -1), 500000) << refund;
    EXPECT_EQ(refund["RefundInfo"].value("FiscalSign", ""), "123456789012") << refund;
    const auto jobs = printer_.wait_for_jobs(printed + 1, 90000);
    ASSERT_EQ(jobs.size(), printed + 1) << cupsd_.error_log();
    EXPECT_NE(jobs.back().find(std::string(kFakeTerminalId)), std::string::npos) << jobs.back();
    EXPECT_TRUE(eventually([&] { return shop_.count("/api/v1/device/fiscal-receipts") > 0; }, std::chrono::seconds(60)));
  }

  // The counted cash equals what the till should hold; the Z report closes
  // with the shift and the shift's report is on the screen.
  void close_the_shift_with_its_z_report() {
    const std::size_t closes = module_.count(kEpZClose);
    // The shift the person opened: the owner's only open one.
    const json before = page_.state();
    const json owner = before["users"]["owner@nonvoy.uz"]["me"]["user"]["id"];
    std::vector<std::string> open;
    for (const auto& s : before["pos"]["shifts"]) {
      if (s.value("status", "") == "open" && s["user_id"] == owner) open.push_back(s.value("id", ""));
    }
    ASSERT_EQ(open.size(), 1u) << owner << before["pos"]["shifts"];
    act_scoped(R"JS(
      await click(T.openPos);
      await see(T.shiftNo);
      await press(() => control(T.shiftNo, false), T.shiftNo);
      await click(T.closeShift);
      const closing = dialog(T.closeShift);
      await see(T.expected, closing);
      const strong = await until(() => closing() && closing().querySelector("p strong"), "the expected cash");
      await type(T.counted, strong.textContent.replace(/[^0-9,]/g, ""), closing);
      await see(T.noDiff, closing);
      await click(T.closeShift, () => closing() && closing().querySelector("form"));
      await see(T.shiftClosed);
      await see(T.zReport, dialog(T.shiftClosed));
    )JS");
    shot("shift-closed-z-report");
    act_scoped(R"JS(
      await click(T.done, dialog(T.shiftClosed));
      await see(T.openingFloat);
    )JS");
    EXPECT_TRUE(eventually([&] { return module_.count(kEpZClose) == closes + 1; }, std::chrono::seconds(90)))
        << module_.count(kEpZClose);
    const json after = page_.state();
    for (const auto& s : after["pos"]["shifts"]) {
      if (s.value("id", "") == open[0]) {
        EXPECT_EQ(s.value("status", ""), "closed") << s;
      }
    }
  }

  // The dashboard, the sales list and the computer tills, each from the navigation.
  void open_the_back_office() {
    act_scoped(R"JS(
      await click(T.admin);
      await see(T.netSales);
    )JS");
    shot("dashboard");
    act_scoped(R"JS(
      await click(T.posSales);
      await until(() => all("table tbody a").length > 0, "the sales");
    )JS");
    shot("sales-list");
    act_scoped(R"JS(
      await click(T.navSettings);
      await see(T.tills);
      const tills = () => all("ul").find((u) => u.getAttribute("aria-label") === T.tills);
      await see("Kassa 1", tills);
      tills().scrollIntoView({ block: "center" });
    )JS");
    shot("computer-tills");
  }

  // The shifts list and the products list on a 1024×768 screen: every status badge on one line.
  void look_at_the_lists_on_a_small_screen() {
    normal_window_ = window_size();
    set_window(1024, 768);
    for (const auto& [menu, name] : {std::pair{"navShifts", "shifts"}, std::pair{"navProducts", "products"}}) {
      act_scoped(R"JS(
        await until(() => innerWidth <= 1024 && innerHeight <= 768, "the window at 1024×768: " + innerWidth + "×" + innerHeight);
        await click(T[")JS" + std::string(menu) + R"JS("]);
        await until(() => all("table tbody .badge").length > 0, "the list's badges");
        const rows = (el) => {
          const r = document.createRange();
          r.selectNodeContents(el);
          return new Set([...r.getClientRects()].filter((x) => x.width > 0).map((x) => Math.round(x.top))).size;
        };
        const broken = all(".badge").filter((b) => rows(b) > 1).map(words);
        if (broken.length > 0) throw new Error("badges broken inside: " + broken.join(", "));
      )JS");
      shot(std::string(name) + "-1024x768");
    }
    back_to_the_normal_window();
  }

  // Signing out, then unpairing through the sign-in screen's own dialog.
  void sign_out_and_unpair() {
    // Signing out loads the sign-in page afresh: the click goes after the step has answered.
    act_scoped(R"JS(
      await press(labelled(T.account), T.account);
      const logout = await until(() => control(T.logout, true), T.logout);
      window.__signing_out = true;
      setTimeout(() => logout.click(), 100);
    )JS");
    EXPECT_TRUE(eventually(
        [&] { return driver_->page("return !window.__signing_out && document.readyState === 'complete';") == true; },
        std::chrono::seconds(90)));
    act_scoped(R"JS(
      await see(T.otherWays);
    )JS");
    shot("signed-out");
    act_scoped(R"JS(
      await click(T.otherWays);
      await click(T.withPassword);
      await click(T.repair);
      await click(T.repair, () => all("[role=dialog],[role=alertdialog]")[0]);
      await see(T.pairTitle);
      await until(() => input(T.pairCode), T.pairCode);
    )JS");
    shot("unpaired");
    EXPECT_EQ(shop_.count("/api/v1/auth/logout"), 1u);
    EXPECT_TRUE(eventually([&] { return status()["paired"] == false; }, std::chrono::seconds(90))) << status();
  }

  const Language& language_;
  PageShop page_{"working-day"};
  int shots_ = 0;
  std::pair<int, int> normal_window_{1280, 800};
};

class InUzbek : public WorkingDay {
 protected:
  InUzbek() : WorkingDay(kUzbek) {}
};

class InRussian : public WorkingDay {
 protected:
  InRussian() : WorkingDay(kRussian) {}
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

void WorkingDay::run_the_day() {
  const auto began = std::chrono::steady_clock::now();
  start();
  // Each stage goes on from the screen the last one left; one that failed ends the day.
  for (const auto& stage : std::vector<std::function<void()>>{
           [&] { pair_the_computer(); }, [&] { sign_in(); }, [&] { choose_the_devices(); },
           [&] { open_the_shift(); }, [&] { fill_a_long_cart_on_a_small_screen(); }, [&] { sell_by_scanner(); },
           [&] { back_to_the_normal_window(); }, [&] { sell_with_a_modifier_at_a_table(); },
           [&] { sell_offline_and_come_back(); }, [&] { take_a_pickup_order_by_phone_and_hand_it_over(); },
           // A sale of an earlier day, brought back today.
           [&] { return_a_sale_with_a_fiscal_refund("2003"); }, [&] { close_the_shift_with_its_z_report(); },
           [&] { open_the_back_office(); }, [&] { look_at_the_lists_on_a_small_screen(); }, [&] { sign_out_and_unpair(); }}) {
    try {
      stage();
    } catch (const StageFailed&) {
      return;
    }
    if (HasFatalFailure()) return;
  }
  std::printf("working day in \"%s\": %.1f s\n", language().code,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
}

TEST_F(InUzbek, AShopRunsItsDayThroughTheTillsScreens) { run_the_day(); }

TEST_F(InRussian, AShopRunsItsDayThroughTheTillsScreens) { run_the_day(); }

}  // namespace
}  // namespace pelvarok::testing
