#pragma once
// The current grant's sales count and total for its limits, kept beside the
// store connection and brought up to date from the sales added since it was
// last read, so a sale late in a long offline grant costs what the first did.

#include <string_view>

#include "base/result.hpp"
#include "offline/journal.hpp"
#include "offline/sqlite.hpp"

namespace pelvarok {

// Answers exactly what count_grant_sales answers. The first call on a
// connection, a call for another grant, and the first call after another
// connection wrote the store or a sale was deleted on this one read the
// grant's sales in full; every other call reads only the sales added since.
// Meant to run inside the caller's transaction, so the answer and the sales
// the caller then writes see the same journal.
Result<GrantSalesTotals> running_grant_sales(Connection& conn, std::string_view grant_id);

}  // namespace pelvarok
