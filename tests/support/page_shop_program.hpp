#pragma once
// The real program behind the page's fake shop: the device's protocol at the
// C++ fake shop, the shop's own paths handed on to the page's fake shop (one
// source of the shop's behaviour for the browser cases and the real window),
// and the fake fiscal module, all on loopback.

#include <string>
#include <vector>

#include "support/page_shop.hpp"
#include "support/real_program.hpp"
#include "support/request_gate.hpp"

namespace pelvarok::testing {

// From wherever a start left the screen to the till (the owner's dashboard opens it), waiting
// while a dialog is busy (a payment being sent); a receipt on the screen, online or offline, is
// the till too.
inline constexpr const char* kToTheTill = R"JS(
  const dialogOpen = () => [...document.querySelectorAll("[role=dialog],[role=alertdialog]")].some(shown);
  const onTill = () => document.body.innerText.includes("Savdo yakunlandi") || document.body.innerText.includes("Offline savdo № ") || (tile("Non") && !dialogOpen());
  await until(() => onTill() || button("Kassani ochish"), "the till or the way to it", 60000);
  if (!onTill()) await click("Kassani ochish");
  await until(onTill, "the till", 60000);
)JS";

// The page stands still once it has handed the core the owed receipts with a
// booking among them: the next task of its thread never ends, so nothing more
// is drawn or sent. The write itself goes out first (it is sent from the
// microtasks that follow the list's text). Bounded so that a web process left
// behind by its killed program stops by itself.
inline constexpr const char* kStandStillAtTheOwedReceipt = R"JS(
  const text = JSON.stringify;
  JSON.stringify = function (value, ...rest) {
    const out = text.call(JSON, value, ...rest);
    if (!window.__stood && Array.isArray(value) && value.some((o) => o && o.kind === "booked")) {
      window.__stood = true;
      setTimeout(() => { const end = Date.now() + 120000; while (Date.now() < end) {} }, 0);
    }
    return out;
  };
  return "done";
)JS";

class PageShopProgramTest : public RealProgramTest {
 protected:
  // The grant lasts three days, as the page shop's catalog does; the display's one screen, as "1024x768x24".
  explicit PageShopProgramTest(const std::string& screen = kDefaultScreen) : RealProgramTest(std::chrono::hours(72), screen) {}
  void SetUp() override;

  // Runs the steps in the page; a step that fails names what it waited for.
  void act(const std::string& steps);

  // The session started and the computer paired through the channel, with the fiscal module on.
  void pair_with_the_fiscal_module();

  // The till's sign-in page reached anew, the owner signed in through the form and a shift
  // opened on the screens, its catalog shown; then the core holds a grant that names the
  // shift, as the offline cashier sells only under one that does.
  void sign_in_and_open_a_shift();

  // The shop books the next sale and holds its reply at `gate` until the test opens it.
  void book_the_sale_and_hold_its_reply(Gate& gate);

  // The receipt printer on, printing every receipt by itself.
  void print_receipts_by_themselves();

  // What the page keeps in the core's page state under `key` (null when nothing).
  nlohmann::json page_state(const std::string& key);

  // Whether the core's page-state file holds `key`, read from the file itself: unlike page_state(),
  // which asks through the page, it answers while the page's script is held busy. False also while
  // the file cannot be read (busy, not made yet).
  bool page_state_file_holds(const std::string& key);

  // The jobs the printer received once CUPS holds none unfinished and every job it was handed has
  // reached the printer: what was printed, with nothing still on its way.
  std::vector<std::string> printed_when_settled();

  PageShop page_{"working-day"};
};

}  // namespace pelvarok::testing
