// The later part of a working day in the real program, through the page's own
// screens: a pickup order taken by phone and handed over at the till with its
// payment; a return with its fiscal refund registered once and its receipt
// printed; the shift closed with the fiscal module's Z report; the back
// office's dashboard, sales list and computer tills; signing out and
// unpairing. Once in Uzbek and once in Russian, the language chosen by the
// person on the first screen. Every screen is kept as a picture,
// $PELVAROK_ARTEFACTS_DIR/working-day/<lang>/NN-name.png when that variable is
// set, else under the build folder's artefacts/working-day/<lang>/ (CI keeps
// the build folder), and checked for English words.
//
// The real peers: a private Xvfb and session bus with gnome-keyring, a private
// cupsd with the raw queue "Receipt58", the fake fiscal module, and the C++
// fake of the device's protocol in front of the page's own fake shop server
// (scenario "working-day").

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/fake_fiscal_module.hpp"
#include "fakes/fake_shop_server.hpp"
#include "support/day_later_shots.hpp"
#include "support/page_shop.hpp"
#include "support/real_program.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok::testing {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// The texts the steps look for, as the dictionaries (web/src/lib/i18n/uz.ts,
// ru.ts) have them; "reason" is what the person types.
struct Language {
  std::string code;
  json texts;
};

void PrintTo(const Language& language, std::ostream* os) { *os << language.code; }

const Language kUzbek{"uz", {
    {"lang", "UZ"},                                   // lang.short
    {"otherWays", "Boshqa usullar"},                  // desktop.otherWays
    {"withPassword", "Email va parol bilan kirish"},  // desktop.withPassword
    {"withCode", "Kod bilan ulash"},                  // desktop.withCode
    {"storeUrl", "Do'kon manzili"},                   // auth.storeUrl
    {"pair", "Ulash"},                                // auth.pair
    {"email", "Email"},                               // common.email
    {"password", "Parol"},                            // common.password
    {"login", "Kirish"},                              // auth.login
    {"openingFloat", "Kassadagi boshlang'ich naqd"},  // pos.openingFloat
    {"openShift", "Smenani ochish"},                  // pos.openShift
    {"shiftNo", "Smena № "},                          // pos.shiftNo("")
    {"admin", "Boshqaruv"},                           // pos.admin
    {"dashboard", "Bosh sahifa"},                     // dashboard.title, nav.dashboard
    {"netSales", "Sof savdo"},                        // dashboard.netSales
    {"navOrders", "Buyurtmalar"},                     // nav.orders
    {"newOrder", "Yangi buyurtma"},                   // orders.add, newOrder.title
    {"addFor", "Qo'shish · "},                        // pos.addFor("")
    {"inc", "Ko'paytirish"},                          // newOrder.inc
    {"phone", "Telefon *"},                           // newOrder.phone
    {"name", "Ismi"},                                 // newOrder.name
    {"acceptOrder", "Buyurtmani qabul qilish"},       // newOrder.submit
    {"colNew", "Yangi"},                              // orders.colNew
    {"colPreparing", "Tayyorlanmoqda"},               // orders.colPreparing
    {"colReady", "Tayyor / yo'lda"},                  // orders.colReady
    {"confirm", "Tasdiqlash"},                        // orders.confirm
    {"ready", "Tayyor"},                              // orders.ready
    {"openPos", "Kassani ochish"},                    // nav.openPos
    {"pickupButton", "Buyurtmalar"},                  // pickup.button
    {"pickupTitle", "Olib ketish buyurtmalari"},      // pickup.title
    {"handOver", "Topshirish · "},                    // pickup.handOver
    {"payment", "To'lov"},                            // pos.payment
    {"tendered", "Mijoz bergan summa"},               // pos.tendered
    {"change", "Qaytim: "},                           // pos.change("")
    {"confirmPay", "To'lovni tasdiqlash"},            // pos.confirmPay
    {"back", "Orqaga"},                               // common.back
    {"posSales", "Savdolar"},                         // pos.sales, nav.sales, sales.title
    {"saleNumber", "Chek №"},                         // sales.number
    {"returnBtn", "Qaytarish"},                       // sales.returnBtn
    {"returnQty", "Non qaytarish miqdori"},           // sales.returnQtyLabel("Non")
    {"reasonLabel", "Sabab"},                         // common.reason
    {"reason", "Sifatsiz"},
    {"confirmReturn", "Qaytarishni tasdiqlash"},      // sales.confirmReturn
    {"returnDone", "Qaytarish bajarildi"},            // sales.returnDone
    {"fiscalTitle", "FISKAL CHEK"},                   // receipt.fiscalTitle
    {"print", "Chop etish"},                          // receipt.print
    {"reprint", "Qayta chop etish"},                  // receipt.reprint
    {"close", "Yopish"},                              // common.close
    {"closeShift", "Smenani yopish"},                 // pos.closeShift
    {"expected", "Kassada bo'lishi kerak:"},          // pos.expectedInTill
    {"counted", "Sanalgan naqd"},                     // pos.counted
    {"noDiff", "Farq yo'q"},                          // pos.noDiff
    {"shiftClosed", "Smena yopildi"},                 // pos.shiftClosed
    {"zReport", "Z-hisobot (yopilgan)"},              // shiftReport.z
    {"done", "Tayyor"},                               // common.done
    {"navSettings", "Sozlamalar"},                    // nav.settings
    {"tills", "Kompyuter kassalari"},                 // devices.title
    {"account", "Akkaunt"},                           // common.account
    {"logout", "Chiqish"},                            // auth.logout
    {"repair", "Qayta ulash"},                        // auth.repair
    {"pairTitle", "Kompyuterni kassaga ulash"},       // auth.pairTitle
    {"pairCode", "Ulash kodi"},                       // auth.pairCode
}};

const Language kRussian{"ru", {
    {"lang", "RU"},
    {"otherWays", "Другие способы"},
    {"withPassword", "Войти по email и паролю"},
    {"withCode", "Подключить по коду"},
    {"storeUrl", "Адрес магазина"},
    {"pair", "Подключить"},
    {"email", "Email"},
    {"password", "Пароль"},
    {"login", "Войти"},
    {"openingFloat", "Размен в кассе"},
    {"openShift", "Открыть смену"},
    {"shiftNo", "Смена № "},
    {"admin", "Управление"},
    {"dashboard", "Главная"},
    {"netSales", "Чистые продажи"},
    {"navOrders", "Заказы"},
    {"newOrder", "Новый заказ"},
    {"addFor", "Добавить · "},
    {"inc", "Увеличить"},
    {"phone", "Телефон *"},
    {"name", "Имя"},
    {"acceptOrder", "Принять заказ"},
    {"colNew", "Новые"},
    {"colPreparing", "Готовятся"},
    {"colReady", "Готовы / в пути"},
    {"confirm", "Подтвердить"},
    {"ready", "Готово"},
    {"openPos", "Открыть кассу"},
    {"pickupButton", "Заказы"},
    {"pickupTitle", "Заказы на самовывоз"},
    {"handOver", "Выдать · "},
    {"payment", "Оплата"},
    {"tendered", "Получено от покупателя"},
    {"change", "Сдача: "},
    {"confirmPay", "Подтвердить оплату"},
    {"back", "Назад"},
    {"posSales", "Продажи"},
    {"saleNumber", "Чек №"},
    {"returnBtn", "Возврат"},
    {"returnQty", "Количество возврата: Non"},
    {"reasonLabel", "Причина"},
    {"reason", "Брак"},
    {"confirmReturn", "Подтвердить возврат"},
    {"returnDone", "Возврат выполнен"},
    {"fiscalTitle", "ФИСКАЛЬНЫЙ ЧЕК"},
    {"print", "Печать"},
    {"reprint", "Печать копии"},
    {"close", "Закрыть"},
    {"closeShift", "Закрыть смену"},
    {"expected", "В кассе должно быть:"},
    {"counted", "Пересчитано наличных"},
    {"noDiff", "Расхождений нет"},
    {"shiftClosed", "Смена закрыта"},
    {"zReport", "Z-отчёт (закрыта)"},
    {"done", "Готово"},
    {"navSettings", "Настройки"},
    {"tills", "Компьютерные кассы"},
    {"account", "Аккаунт"},
    {"logout", "Выйти"},
    {"repair", "Переподключить"},
    {"pairTitle", "Подключить компьютер к кассе"},
    {"pairCode", "Код подключения"},
}};

// What a person does, written as page script: find by visible text (inside a
// dialog, a card or a column when given), click, press, type, wait for what
// the screen shows. `T` holds the language's texts.
constexpr const char* kHands = R"JS(
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const shown = (el) => !!el && el.getClientRects().length > 0;
const words = (el) => (el.innerText || el.textContent || "").replace(/[\s\u00a0\u202f]+/g, " ").trim();
async function until(find, what, ms = 30000) {
  const end = Date.now() + ms;
  for (;;) {
    const found = find();
    if (found) return found;
    if (Date.now() > end) {
      const open = all("[role=dialog],[role=alertdialog]").map((d) => d.innerText.slice(0, 500)).join(" || ");
      throw new Error("not found: " + what + " | " + location.pathname + " | " + (open || document.body.innerText.slice(0, 600)));
    }
    await sleep(100);
  }
}
const all = (sel, root) => [...(root || document).querySelectorAll(sel)].filter(shown);
// The open dialog with this title; the card or column with this label.
const dialog = (title) => () =>
  all("[role=dialog],[role=alertdialog]").find((d) => {
    const t = document.getElementById(d.getAttribute("aria-labelledby") || "");
    return t && words(t) === title;
  });
const labelled = (label, root) => () => all("[aria-label]", root && root()).find((e) => e.getAttribute("aria-label") === label);
function control(name, exact, root) {
  const scope = root ? root() : document;
  if (!scope) return undefined;
  return all("button,summary,a,[role=menuitem],[role=radio]", scope).find(
    (b) => !b.disabled && b.getAttribute("aria-disabled") !== "true" && (exact ? words(b) === name : words(b).startsWith(name)),
  );
}
async function click(name, root, exact = true) { (await until(() => control(name, exact, root), name)).click(); }
async function clickStart(name, root) { await click(name, root, false); }
// Menus open on the pointer going down, as under a finger or a mouse.
async function press(find, what) {
  const el = await until(find, what);
  el.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0, pointerType: "mouse" }));
}
function input(label, root) {
  const scope = root ? root() : document;
  if (!scope) return undefined;
  // A required field's label may carry its mark.
  const l = all("label", scope).find((x) => words(x) === label || words(x).replace(/ ?\*$/, "") === label);
  if (l) return l.htmlFor ? document.getElementById(l.htmlFor) : l.querySelector("input,textarea");
  return all("input,textarea", scope).find((x) => x.getAttribute("aria-label") === label);
}
async function type(label, value, root) {
  const el = await until(() => input(label, root), label);
  el.focus();
  const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, "value").set.call(el, value);
  el.dispatchEvent(new Event("input", { bubbles: true }));
}
// Money is written with no-break spaces; the steps write plain ones.
const plain = (text) => text.replace(/[\u00a0\u202f]/g, " ");
const has = (text, root) => () => {
  const scope = root ? root() : document.body;
  return !!scope && plain(scope.innerText).includes(plain(text));
};
async function see(text, root, ms) { await until(has(text, root), text, ms); }
async function gone(text, ms) { await until(() => !document.body.innerText.includes(text), "gone: " + text, ms); }
function key(k) {
  (document.activeElement || document.body).dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true }));
}
)JS";

// Words that would be English left on a screen of this Uzbek/Russian page.
constexpr const char* kEnglishCheck = R"JS(
const deny = ["Loading", "Error", "undefined", "null", "NaN", "Submit", "Cancel", "Save", "Close", "Search"];
const text = document.body.innerText;
return deny.filter((w) => new RegExp("(^|[^A-Za-z])" + w + "([^A-Za-z]|$)").test(text));
)JS";

class WorkingDayLater : public RealProgramTest, public ::testing::WithParamInterface<Language> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(page_shop_.ok()) << page_shop_.error();
    RealProgramTest::SetUp();
    if (HasFatalFailure()) return;
    shop_.forward_to(page_shop_.port());
    // The offline grant's catalog, by the ids of the shop's own catalog.
    shop_.set_catalog_json(
        R"({"branch_id":"b-1","products":[{"id":"p-non","name":"Non","kind":"goods","unit":"pcs",)"
        R"("allow_fractional":false,"track_stock":false,"modifier_group_ids":[],"variants":[{"id":"v-non","name":"",)"
        R"("barcode":"4780000000011","price_amount":500000}]}]})");
    folder_ = artefact_folder("working-day/" + GetParam().code);
    started_ = Clock::now();
  }

  void TearDown() override {
    std::printf("[ working-day later, %s ] %.1f s\n", GetParam().code.c_str(),
                std::chrono::duration<double>(Clock::now() - started_).count());
    RealProgramTest::TearDown();
  }

  // Runs the steps in the page; a step that fails names what it waited for
  // and stops the stage. What the steps put in `out` comes back in *result.
  [[nodiscard]] bool act(const std::string& steps, json* result = nullptr) {
    const json r = driver_->page("const T = " + GetParam().texts.dump() + ";\n" + kHands + steps +
                                 "\nreturn {done: true, ...(typeof out === 'undefined' ? {} : out)};");
    const bool done = r.is_object() && r.value("done", false);
    stopped_ = stopped_ || !done;
    EXPECT_TRUE(done) << r.dump() << "\n" << read_file(home_.file("output.log"));
    if (result != nullptr) *result = r;
    return done;
  }

  // Keeps the screen as NN-name.png and checks that no English word is on it.
  void shot(const std::string& name) {
    std::string why;
    // The driver's screenshot waits for the window's next painted frame; a
    // still screen paints none, so a dot in a corner keeps changing meanwhile.
    driver_->page(R"JS(
      const dot = document.createElement("div");
      dot.dataset.shotDot = "";
      dot.style.cssText = "position:fixed;left:0;bottom:0;width:1px;height:1px;pointer-events:none;z-index:2147483647";
      document.body.appendChild(dot);
      let n = 0;
      const tick = () => {
        if (++n > 600 || !dot.isConnected) return dot.remove();
        dot.style.opacity = n % 2 ? "0.01" : "0.02";
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
      return null;
    )JS");
    const auto t0 = Clock::now();
    EXPECT_TRUE(save_screenshot(*driver_, folder_ + "/" + name + ".png", &why))
        << name << " after " << std::chrono::duration<double>(Clock::now() - t0).count() << " s: " << why;
    driver_->page(R"JS(document.querySelectorAll("[data-shot-dot]").forEach((d) => d.remove()); return null;)JS");
    const json english = driver_->page(kEnglishCheck);
    EXPECT_EQ(english, json::array()) << name;
  }

  json page_state() { return page_shop_.state(); }

  // --- The setup of this part of the day ---

  void start_the_day() {
    ASSERT_TRUE(driver_->start_session());
    // Long steps wait in the page for what the screen shows; the driver must let them.
    driver_->post("/session/" + driver_->session() + "/timeouts", {{"script", 120000}});
    // Not a person's doing: the receipt printer and the fiscal module are
    // chosen through the page's channel here; the first part of the day
    // chooses them through their dialogs.
    ASSERT_TRUE(invoke("printer_settings_save", {{"settings",
                                                  {{"printer", "Receipt58"}, {"width_mm", 58}, {"cut", true},
                                                   {"open_drawer", false}, {"auto_print", true}}}})
                    .contains("ok"));
    ASSERT_TRUE(invoke("fiscal_settings_save", {{"settings",
                                                 {{"enabled", true}, {"base_url", module_.base_url()},
                                                  {"factory_id", std::string(kFakeFactoryId)},
                                                  {"terminal_id", nullptr}}}})
                    .contains("ok"));

    // From here on, the person: the language on the first screen, pairing
    // with the code, signing in, opening the shift.
    ASSERT_TRUE(act(R"JS(
      await until(() => document.querySelector("[role=radiogroup]"), "the language switch");
      await see("Pelvarok Zaviv");
      await click(T.lang);
      await see(T.otherWays);
      await click(T.otherWays);
      await click(T.withCode);
      await type(T.storeUrl, ")JS" + shop_.base_url() + R"JS(");
      await type(T.pairCode, ")JS" + FakeShopServer::kPairingCode + R"JS(");
      await click(T.pair);
      await see("Kassa 1");
      await click(T.otherWays);
      await click(T.withPassword);
      await type(T.email, "owner@nonvoy.uz");
      await type(T.password, "owner-parol-1");
      await click(T.login);
      // The owner lands in the back office; the till is one click away.
      await click(T.openPos);
      await see(T.openingFloat);
      await type(T.openingFloat, "100000");
      await click(T.openShift);
      await see(T.shiftNo);
    )JS"));
    ASSERT_TRUE(eventually([&] { return module_.count(kEpZOpen) == 1; }, std::chrono::seconds(30)))
        << module_.count(kEpZOpen);
  }

  // --- The stages ---

  // A pickup order taken by phone on the orders board, moved to ready, and
  // handed over at the till against cash. Its number.
  std::string take_a_pickup_order_by_phone_and_hand_it_over() {
    if (!act(R"JS(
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
    )JS")) return {};
    shot("01-phone-order");
    json board;
    if (!act(R"JS(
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
    )JS", &board)) return {};
    shot("02-orders-board");
    const std::string number = board.value("number", "");
    EXPECT_FALSE(number.empty()) << board;

    if (!act(R"JS(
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
    )JS")) return {};
    shot("03-pickup-handed-over");
    if (!act(R"JS(
      await click(T.back, dialog(T.pickupTitle));
      key("Escape");
      await until(() => !dialog(T.pickupTitle)(), "the pickup list to close");
    )JS")) return {};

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
    const json state = page_state();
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
    if (!act(R"JS(
      await click(T.posSales);
      await see(T.posSales);
      await type(T.saleNumber, ")JS" + number + R"JS(");
      await click(")JS" + number + R"JS(");
      await click(T.returnBtn);
      await type(T.returnQty, "1");
      await type(T.reasonLabel, T.reason);
      await click(T.confirmReturn);
      await see(T.returnDone);
      await see(T.fiscalTitle, null, 60000);
    )JS")) return;
    shot("04-return-fiscal-refund");
    if (!act(R"JS(
      await click(T.print);
      await see(T.reprint);
      await click(T.close, null);
      await gone(T.returnDone);
    )JS")) return;

    const json last = page_state()["sales"]["lastReturn"];
    EXPECT_EQ(last["body"]["refund_method"], "cash") << last;
    EXPECT_EQ(last["ret"]["refund_amount"], 500000) << last;
    const auto txids = module_.registered_txids();
    ASSERT_EQ(txids.size(), registered + 1) << "the refund is registered once";
    const json refund = module_.receipt_of(txids.back());
    EXPECT_EQ(refund.value("Operation", -1), 1) << refund;
    EXPECT_EQ(refund.value("ReceivedCash", -1), 500000) << refund;
    EXPECT_EQ(refund["RefundInfo"].value("FiscalSign", ""), "123456789012") << refund;
    const auto jobs = printer_.wait_for_jobs(printed + 1, 30000);
    ASSERT_EQ(jobs.size(), printed + 1) << cupsd_.error_log();
    EXPECT_NE(jobs.back().find(std::string(kFakeTerminalId)), std::string::npos) << jobs.back();
    EXPECT_TRUE(eventually([&] { return shop_.count("/api/v1/device/fiscal-receipts") > 0; }, std::chrono::seconds(60)));
  }

  // The counted cash equals what the till should hold; the Z report closes
  // with the shift and the shift's report is on the screen.
  void close_the_shift_with_its_z_report() {
    const std::size_t closes = module_.count(kEpZClose);
    // The shift the person opened: the owner's only open one.
    const json before = page_state();
    const json owner = before["users"]["owner@nonvoy.uz"]["me"]["user"]["id"];
    std::vector<std::string> open;
    for (const auto& s : before["pos"]["shifts"]) {
      if (s.value("status", "") == "open" && s["user_id"] == owner) open.push_back(s.value("id", ""));
    }
    ASSERT_EQ(open.size(), 1u) << owner << before["pos"]["shifts"];
    if (!act(R"JS(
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
    )JS")) return;
    shot("05-shift-closed-z-report");
    if (!act(R"JS(
      await click(T.done, dialog(T.shiftClosed));
      await see(T.openingFloat);
    )JS")) return;
    EXPECT_TRUE(eventually([&] { return module_.count(kEpZClose) == closes + 1; }, std::chrono::seconds(30)))
        << module_.count(kEpZClose);
    for (const auto& s : page_state()["pos"]["shifts"]) {
      if (s.value("id", "") == open[0]) {
        EXPECT_EQ(s.value("status", ""), "closed") << s;
      }
    }
  }

  // The dashboard, the sales list and the computer tills, each from the navigation.
  void open_the_back_office() {
    if (!act(R"JS(
      await click(T.admin);
      await see(T.netSales);
    )JS")) return;
    shot("06-dashboard");
    if (!act(R"JS(
      await click(T.posSales);
      await until(() => all("table tbody a").length > 0, "the sales");
    )JS")) return;
    shot("07-sales-list");
    if (!act(R"JS(
      await click(T.navSettings);
      await see(T.tills);
      const tills = () => all("ul").find((u) => u.getAttribute("aria-label") === T.tills);
      await see("Kassa 1", tills);
      tills().scrollIntoView({ block: "center" });
    )JS")) return;
    shot("08-computer-tills");
  }

  // Signing out, then unpairing through the sign-in screen's own dialog.
  void sign_out_and_unpair() {
    // Signing out loads the sign-in page afresh: the click goes after the step has answered.
    if (!act(R"JS(
      await press(labelled(T.account), T.account);
      const logout = await until(() => control(T.logout, true), T.logout);
      window.__signing_out = true;
      setTimeout(() => logout.click(), 100);
    )JS")) return;
    EXPECT_TRUE(eventually(
        [&] { return driver_->page("return !window.__signing_out && document.readyState === 'complete';") == true; },
        std::chrono::seconds(30)));
    if (!act(R"JS(
      await see(T.otherWays);
    )JS")) return;
    shot("09-signed-out");
    if (!act(R"JS(
      await click(T.otherWays);
      await click(T.withPassword);
      await click(T.repair);
      await click(T.repair, () => all("[role=dialog],[role=alertdialog]")[0]);
      await see(T.pairTitle);
      await until(() => input(T.pairCode), T.pairCode);
    )JS")) return;
    shot("10-unpaired");
    EXPECT_EQ(shop_.count("/api/v1/auth/logout"), 1u);
    EXPECT_TRUE(eventually([&] { return status()["paired"] == false; }, std::chrono::seconds(30))) << status();
  }

  PageShop page_shop_{"working-day"};
  bool stopped_ = false;  // a step failed: the later stages would only time out
  std::string folder_;
  Clock::time_point started_;
};

TEST_P(WorkingDayLater, PickupReturnShiftCloseBackOfficeSignOutAndUnpair) {
  start_the_day();
  if (HasFatalFailure()) return;
  const std::string pickup = take_a_pickup_order_by_phone_and_hand_it_over();
  if (stopped_ || HasFatalFailure()) return;
  return_a_sale_with_a_fiscal_refund("2003");
  if (stopped_ || HasFatalFailure()) return;
  close_the_shift_with_its_z_report();
  if (stopped_ || HasFatalFailure()) return;
  open_the_back_office();
  if (stopped_ || HasFatalFailure()) return;
  sign_out_and_unpair();
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, WorkingDayLater, ::testing::Values(kUzbek, kRussian),
                         [](const ::testing::TestParamInfo<Language>& param_info) { return param_info.param.code; });

}  // namespace
}  // namespace pelvarok::testing
