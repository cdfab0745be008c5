#pragma once
// What the cashier screen shows about fiscal registration (one FiscalStatus
// per query) and the opening and closing of the fiscal day (the Z report).
// The store is read under its lock first; the module is asked without it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "offline/store_access.hpp"
#include "records/fiscal.hpp"

namespace pelvarok {

[[nodiscard]] std::string digits_only(std::string_view text);
// Seconds of a 14-digit local time (any separators), none otherwise.
[[nodiscard]] std::optional<std::int64_t> parse_fiscal_time(std::string_view text);
// Whole hours from `from` to `to`, truncated toward zero.
[[nodiscard]] std::optional<std::int64_t> hours_between(std::string_view from, std::string_view to);
[[nodiscard]] OfdLevel ofd_level_for(const MemoryInfo& memory, std::string_view now_local);

Result<FiscalStatus> fiscal_status_summary(StoreAccess& store, std::string_view now_local);
Result<void> fiscal_z_report(StoreAccess& store, bool open);

}  // namespace pelvarok
