/*
 * Generates a shop's catalog and the quota to go with it from item numbers alone, so that a test
 * can work out an item's id, name, barcode and price without reading the catalog.
 */
#include "support/shop_catalog.hpp"

#include <cstdio>

namespace pelvarok::testing {

// Thirteen digits for item numbers of up to ten: item 7 gives 4780000000007.
std::string shop_barcode(int item) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "478%010d", item);
  return buf;
}

std::string shop_item_name(int item) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "Mahsulot %05d", item);
  return buf;
}

std::vector<QuotaEntry> shop_quota(int items) {
  std::vector<QuotaEntry> quota;
  char id[16];
  // Must pick the same items as track_stock in shop_catalog_json(), each hundredth: 250 items give
  // quotas for var-000100 and var-000200.
  for (int i = 100; i <= items; i += 100) {
    std::snprintf(id, sizeof id, "var-%06d", i);
    quota.push_back({id, 1'000'000});
  }
  return quota;
}

std::string shop_catalog_json(int items, const std::string& branch_id) {
  std::string out = R"({"branch_id":")" + branch_id + R"(","products":[)";
  // Reserves room by a rough size per item, so a large catalog is not copied again and again as it
  // grows.
  out.reserve(out.size() + static_cast<std::size_t>(items) * 260);
  char id[16];
  char sku[16];
  for (int i = 1; i <= items; ++i) {
    if (i > 1) out += ',';
    std::snprintf(sku, sizeof sku, "SKU-%06d", i);
    std::snprintf(id, sizeof id, "%06d", i);
    out += R"({"id":"prod-)" + std::string(id) + R"(","name":")" + shop_item_name(i) +
           R"(","kind":"goods","unit":"pcs","allow_fractional":false,"track_stock":)" + (i % 100 == 0 ? "true" : "false") +
           R"(,"modifier_group_ids":[],)"
           R"("variants":[{"id":"var-)" + std::string(id) + R"(","name":"","sku":")" + sku + R"(","barcode":")" +
           shop_barcode(i) + R"(","price_amount":)" + std::to_string(1000 * static_cast<std::int64_t>(i)) + "}]}";
  }
  out += "]}";
  return out;
}

}  // namespace pelvarok::testing
