#pragma once
// A shop's catalog of any size in the server's own format (the "catalog"
// object of the offline grant bundle): one product of one variant per item,
// with names, codes and prices as long as a plain shop's: about 254 bytes an
// item, so about 41,000 items fill the 10 MiB a reply may hold.

#include <cstdint>
#include <string>
#include <vector>

#include "records/offline.hpp"

namespace pelvarok::testing {

// Item i (from 1): product "prod-NNNNNN" named "Mahsulot NNNNN" (so the core's
// order is the number's), variant "var-NNNNNN", priced 1000 * i tiyin, with
// the barcode shop_barcode(i). Every hundredth item keeps stock (so offline
// it sells only within the grant's quota, shop_quota); the rest do not.
std::string shop_catalog_json(int items, const std::string& branch_id = "branch-1");
std::string shop_barcode(int item);
// A quota of 1,000 pieces for each item that keeps stock.
std::vector<QuotaEntry> shop_quota(int items);
std::string shop_item_name(int item);

}  // namespace pelvarok::testing
