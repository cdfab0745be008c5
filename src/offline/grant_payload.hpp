#pragma once
// Reading a grant token's payload bytes as an OfflineGrant: object form or
// array form, keys compared byte for byte, unknown keys dropped, a key seen
// twice refused, required keys required, only white space after the value.
//
// A small stand-alone reader until the shared record reader of the JSON layer
// takes this over; verification only needs to know whether the payload reads.

#include <optional>
#include <string_view>

#include "offline/records.hpp"

namespace pelvarok {

[[nodiscard]] std::optional<OfflineGrant> read_grant_payload(std::string_view bytes);

}  // namespace pelvarok
