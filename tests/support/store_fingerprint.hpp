#pragma once
// Everything a refused operation must leave alone, as one comparable text:
// the sale counters, the grants (tokens and current flag), the quotas with
// their used amounts, the clock high-water mark, the snapshots with their
// current flags and items, and the sales with their status.

#include <string>

#include "offline/sqlite.hpp"

namespace pelvarok::testing {

std::string store_fingerprint(sqlite::Connection& conn);

}  // namespace pelvarok::testing
