#pragma once
// Recording one offline sale: the till's main road while the network is down.

#include <cstdint>

#include "base/result.hpp"
#include "offline/grant_key.hpp"
#include "offline/sqlite.hpp"
#include "records/offline.hpp"

namespace pelvarok {

// Checks the cart against the grant, the clock, the snapshot, the payments,
// the limits and the quotas and writes it in one immediate transaction. Every
// refusal leaves the store exactly as it was. The caller holds the store lock.
Result<RecordedSale> record_sale(sqlite::Connection& conn, const GrantKey& key, const RecordSaleInput& input,
                                 std::int64_t now);

// "Non (Katta)", or the product name alone when the variant has no name.
[[nodiscard]] std::string sale_format_name(const std::string& product_name, const std::string& variant_name);

}  // namespace pelvarok
