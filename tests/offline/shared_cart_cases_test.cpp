// The page computes a cart's expected total before the core records an offline
// sale; both read the same table of carts, so the two roundings never drift.

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "offline/db.hpp"
#include "offline/record_sale.hpp"
#include "support/grant_signer.hpp"
#include "support/sale_fixture.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok {
namespace {

TEST(SharedCartCases, TheCoreTotalsEveryCartAsThePageExpects) {
  const std::string path = std::string(PELVAROK_SOURCE_DIR) + "/web/tests/fixtures/cart_cases.json";
  std::ifstream in(path);
  // A missing file fails here with its path, instead of surfacing later as a parse error on empty
  // text.
  ASSERT_TRUE(in) << "no cart cases at " << path;
  std::stringstream text;
  text << in.rdbuf();
  const auto cases = nlohmann::json::parse(text.str());
  ASSERT_TRUE(cases.is_array());
  // An empty array would skip the loop and pass without checking a single cart.
  ASSERT_FALSE(cases.empty());
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at("name").get<std::string>());
    // Each cart gets its own directory and store, so no earlier sale or snapshot can affect its
    // total. conn is declared after dir and is therefore destroyed first.
    testing::TempDir dir;
    auto opened = open_offline_store(dir.file("pelvarok-offline.db"));
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    auto conn = std::move(opened).value();
    testing::GrantSigner signer;
    auto grant = testing::sample_grant("grant-1", testing::kSaleT0);
    grant.max_total_amount = 10'000'000'000'000;
    grant.quota.clear();

    std::vector<testing::FixtureItem> items;
    std::vector<SaleLineInput> lines;
    for (const auto& l : c.at("lines")) {
      const auto id = l.at("variant_id").get<std::string>();
      // The item and the sale line are built from the same variant_id, so the line refers to an
      // item in the installed snapshot.
      items.push_back({id, "Mahsulot " + id, "", l.at("price_amount").get<std::int64_t>(),
                       l.at("allow_fractional").get<bool>(), false, false});
      lines.push_back({id, l.at("qty").get<std::int64_t>()});
    }
    testing::install_grant_and_snapshot(conn, signer, grant, items);

    const auto expected = c.at("expected_total_amount").get<std::int64_t>();
    std::vector<SalePaymentInput> payments;
    // A cart that totals 0 is recorded with no payment at all; any other is paid by one card
    // payment of exactly the expected total.
    if (expected > 0) payments.push_back({"card", expected, std::nullopt});
    RecordSaleInput sale{testing::sale_id(++n), expected, std::move(lines), std::move(payments)};
    auto r = record_sale(conn, signer.key(), sale, testing::kSaleT0 + 60'000);
    ASSERT_TRUE(r.ok()) << r.error().display();
    // The expected total also goes in with the sale, so a disagreement can show either as a
    // refusal above or as a different returned total here.
    EXPECT_EQ(r->total_amount, expected);
  }
}

}  // namespace
}  // namespace pelvarok
