#pragma once
// The real program behind the page's fake shop: the device's protocol at the
// C++ fake shop, the shop's own paths handed on to the page's fake shop (one
// source of the shop's behaviour for the browser cases and the real window),
// and the fake fiscal module, all on loopback.

#include <string>

#include "support/page_shop.hpp"
#include "support/real_program.hpp"

namespace pelvarok::testing {

class PageShopProgramTest : public RealProgramTest {
 protected:
  // The grant lasts three days, as the page shop's catalog does.
  PageShopProgramTest() : RealProgramTest(std::chrono::hours(72)) {}
  void SetUp() override;

  // Runs the steps in the page; a step that fails names what it waited for.
  void act(const std::string& steps);

  // The session started and the computer paired through the channel, with the fiscal module on.
  void pair_with_the_fiscal_module();

  // The till's sign-in page reached anew, the owner signed in through the form and a shift
  // opened on the screens, its catalog shown; then the core holds a grant that names the
  // shift, as the offline cashier sells only under one that does.
  void sign_in_and_open_a_shift();

  PageShop page_{"working-day"};
};

}  // namespace pelvarok::testing
