// The sign-in faces in the real window (WebKitGTK under Xvfb, driven through
// WebKitWebDriver), where WebKit's own form-validation bubbles and the
// platform's confirmation box would appear: a new till is paired by its form,
// its shop record fails and the cashier finds the way back, the required
// fields and the re-pairing question stay in the page's language, and an
// update the server demands holds the keyboard. One program start for all.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fakes/fake_shop_server.hpp"
#include "support/private_session_bus.hpp"
#include "support/program_driver.hpp"
#include "support/real_program.hpp"
#include "support/temp_dir.hpp"
#include "support/virtual_display.hpp"

namespace pelvarok::testing {
namespace {

using nlohmann::json;

// Small helpers the steps' scripts share: texts as the cashier reads them,
// buttons by their label, fields filled the way typing fills them.
constexpr const char* kPageHelpers = R"JS(
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function until(cond, ms = 20000) {
  const end = Date.now() + ms;
  while (Date.now() < end) { const v = cond(); if (v) return v; await sleep(50); }
  return null;
}
const shows = (text) => document.body.innerText.includes(text);
const button = (label) =>
  [...document.querySelectorAll("button, summary")].find((b) => b.textContent.trim() === label && !b.disabled);
async function press(label) {
  const b = await until(() => button(label));
  if (!b) throw new Error("no button " + label + " in: " + document.body.innerText);
  b.click();
}
function type(id, value) {
  const el = document.getElementById(id);
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, value);
  el.dispatchEvent(new Event("input", { bubbles: true }));
}
const buttons = (root = document) => [...root.querySelectorAll("button")].map((b) => b.textContent.trim());
const formsLeftToTheBrowser = () => document.querySelectorAll("form:not([novalidate])").length;
)JS";

class SignInWindow : public KeyringProgramTest {
 protected:
  // One step in the page: its value, or a failure with the script's error.
  json step(const std::string& body) {
    const json value = driver_->page(std::string(kPageHelpers) + body);
    EXPECT_FALSE(value.is_object() && value.contains("script_error")) << value;
    return value;
  }

  void press_key(const char* key) {
    const json r = driver_->post("/session/" + driver_->session() + "/actions",
                                 {{"actions", json::array({{{"type", "key"},
                                                            {"id", "keyboard"},
                                                            {"actions", json::array({{{"type", "keyDown"}, {"value", key}},
                                                                                     {{"type", "keyUp"}, {"value", key}}})}}})}});
    EXPECT_TRUE(r.contains("value") && r["value"].is_null()) << r;
  }

  FakeShopServer shop_;
};

TEST_F(SignInWindow, ANewTillMeetsOnlyThePagesOwnTextsAndAlwaysHasAWayOn) {
  ASSERT_TRUE(driver_->start_session());

  // A fresh till: the pairing form checks its own required fields, without WebKit's bubble.
  json r = step(R"JS(
    await until(() => shows("Pelvarok Zaviv"));
    await press("Boshqa usullar");
    await press("Kod bilan ulash");
    await until(() => document.getElementById("pair-code"));
    type("pair-url", ")JS" + shop_.base_url() + R"JS(");
    type("pair-code", ")JS" + std::string(FakeShopServer::kPairingCode) + R"JS(");
    type("pair-name", "");
    await press("Ulash");
    const hint = await until(() => shows("Maydonni to'ldiring"), 5000);
    return { hint: !!hint, focused: document.activeElement?.id, browser_checked: formsLeftToTheBrowser() };
  )JS");
  EXPECT_EQ(r, json({{"hint", true}, {"focused", "pair-name"}, {"browser_checked", 0}}));

  // From here on the shop's server drops every request for its public record.
  ScriptedReply down;
  down.drop = true;
  shop_.script_always("/api/v1/public/tenant", down);
  r = step(R"JS(
    type("pair-name", "Kassa PC");
    await press("Ulash");
    return !!(await until(() => shows("Demo do'kon") && shows("Kassa 1") && button("Brauzer orqali kirish")));
  )JS");
  EXPECT_EQ(r, true) << read_file(home_.file("output.log"));
  ASSERT_FALSE(driver_->invoke("desktop_status", json::object())["ok"]["device"].is_null());

  // The shop's server is down: the notice offers the way back to the desktop face, and a retry.
  r = step(R"JS(
    await press("Boshqa usullar");
    await press("Email va parol bilan kirish");
    await until(() => shows("Do'kon topilmadi"));
    const offered = buttons(document.querySelector(".login-card"));
    await press("Orqaga");
    const back = !!(await until(() => button("Brauzer orqali kirish")));
    await press("Boshqa usullar");
    await press("Email va parol bilan kirish");
    return { offered, back, notice_again: !!(await until(() => shows("Do'kon topilmadi"))) };
  )JS");
  EXPECT_EQ(r, json({{"offered", json::array({"UZ", "RU", "Orqaga", "Qayta urinish"})}, {"back", true}, {"notice_again", true}}));

  shop_.clear_scripts();
  ScriptedReply shop_record;
  shop_record.body = R"({"name":"Demo do'koni","business_type":"retail"})";
  shop_.script_always("/api/v1/public/tenant", shop_record);
  r = step(R"JS(
    await press("Qayta urinish");
    return !!(await until(() => shows("Demo do'koni") && button("Kirish")));
  )JS");
  EXPECT_EQ(r, true);

  // The password form and the re-pairing question speak the page's language only.
  r = step(R"JS(
    window.confirm = () => { window.platformAsked = true; return false; };
    await press("Kirish");
    await until(() => shows("Maydonni to'ldiring"));
    const required = { hint: shows("Maydonni to'ldiring"), focused: document.activeElement?.id,
                       browser_checked: formsLeftToTheBrowser() };
    await press("Qayta ulash");
    const dialog = await until(() => document.querySelector('[role="alertdialog"]'));
    const question = dialog?.innerText.includes(
      "Bu kompyuter kassadan uziladi va yangi kod bilan qayta ulanadi. Davom etilsinmi?");
    const answers = dialog ? buttons(dialog) : [];
    await press("Bekor qilish");
    const closed = !!(await until(() => !document.querySelector('[role="alertdialog"]')));
    return { required, question, answers, closed, platform_asked: window.platformAsked === true };
  )JS");
  EXPECT_EQ(r, json({{"required", {{"hint", true}, {"focused", "login-email"}, {"browser_checked", 0}}},
                     {"question", true},
                     {"answers", json::array({"Bekor qilish", "Qayta ulash"})},
                     {"closed", true},
                     {"platform_asked", false}}));
  EXPECT_FALSE(driver_->invoke("desktop_status", json::object())["ok"]["device"].is_null()) << "still paired";

  // The server demands an update at the next grant: the dialog takes the keyboard and keeps it.
  shop_.script_always("/api/v1/device/offline-grant",
                      ScriptedReply::envelope(426, "desktop_update_required", "Ilovani yangilang"));
  const json signed_in =
      driver_->invoke("device_sign_in", {{"email", FakeShopServer::kEmail}, {"password", FakeShopServer::kPassword}});
  ASSERT_TRUE(signed_in.contains("ok")) << signed_in;
  r = step(R"JS(
    const dialog = await until(() => document.querySelector('[role="alertdialog"]'), 60000);
    if (!dialog) return { shown: false };
    await until(() => dialog.contains(document.activeElement));
    return { shown: dialog.innerText.includes("Zaviv dasturini yangilash kerak"),
             focused: document.activeElement?.textContent.trim() };
  )JS");
  ASSERT_EQ(r.value("shown", false), true) << r << read_file(home_.file("output.log"));
  EXPECT_EQ(r["focused"], "Qayta tekshirish");
  constexpr const char* kTab = "\xEE\x80\x84";    // U+E004
  constexpr const char* kEscape = "\xEE\x80\x8C";  // U+E00C
  for (int i = 0; i < 4; ++i) {
    press_key(kTab);
    EXPECT_EQ(step("return document.querySelector('[role=\"alertdialog\"]').contains(document.activeElement);"), true)
        << "after " << i + 1 << " presses of Tab";
  }
  // Escape leaves it: once the page has handled the Escape and a Tab after it, and drawn the next
  // frame, whatever they set off has been done.
  step(R"JS(
    window.__keysSeen = 0;
    addEventListener("keydown", () => window.__keysSeen++, true);
    return null;
  )JS");
  press_key(kEscape);
  press_key(kTab);
  EXPECT_EQ(step(R"JS(
    await until(() => window.__keysSeen >= 2, 60000);
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const dialog = document.querySelector('[role="alertdialog"]');
    return window.__keysSeen >= 2 && !!dialog && dialog.getAttribute("data-state") !== "closed" &&
           dialog.contains(document.activeElement);
  )JS"), true);
}

}  // namespace
}  // namespace pelvarok::testing
