#include "support/page_shop_program.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fakes/fake_fiscal_module.hpp"
#include "fakes/fake_shop_server.hpp"
#include "support/page_hands.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok::testing {

using nlohmann::json;

void PageShopProgramTest::SetUp() {
  RealProgramTest::SetUp();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(page_.ok()) << page_.error();
  forward_to_page_shop(shop_, page_);
}

void PageShopProgramTest::act(const std::string& steps) {
  const json r = driver_->page(std::string(kHandsBase) + kPageHands + steps + "\nreturn 'done';");
  ASSERT_EQ(r, "done") << r.dump() << "\n" << read_file(home_.file("output.log"));
}

void PageShopProgramTest::pair_with_the_fiscal_module() {
  ASSERT_TRUE(driver_->start_session());
  ASSERT_TRUE(invoke("device_pair", {{"base_url", shop_.base_url()},
                                     {"code", FakeShopServer::kPairingCode},
                                     {"name", "Kassa 1"}})
                  .contains("ok"));
  ASSERT_TRUE(invoke("fiscal_settings_save", {{"settings", {{"enabled", true}, {"base_url", module_.base_url()},
                                                            {"factory_id", std::string(kFakeFactoryId)},
                                                            {"terminal_id", std::string(kFakeTerminalId)}}}})
                  .contains("ok"));
}

}  // namespace pelvarok::testing
