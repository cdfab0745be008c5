#pragma once
// The single fiscal settings row: whether this till registers receipts, where
// the local fiscal module listens and which fiscal drive it uses. Read afresh
// by every fiscal operation; the caller holds the store mutex.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "offline/sqlite.hpp"
#include "records/fiscal.hpp"

namespace pelvarok {

inline constexpr std::string_view kFiscalAddressNotLocal =
    "Fiskal servis manzili shu kompyuterda bo'lishi kerak (http://127.0.0.1:3449)";
inline constexpr std::string_view kFiscalDriveFirst = "Avval fiskal modulni tanlang";

Result<FiscalSettings> load_fiscal_settings(sqlite::Connection& conn);
Result<FiscalSettings> save_fiscal_settings(sqlite::Connection& conn, const FiscalSettings& settings,
                                            std::int64_t now_ms);

// The address cleaned as it is saved: white space trimmed, trailing "/" removed.
[[nodiscard]] std::string clean_fiscal_address(std::string_view address);
// True for "http://" + a loopback host (127.0.0.1, localhost, [::1]) + ":" +
// a port, and nothing else: no user, path, query or fragment.
[[nodiscard]] bool is_local_fiscal_address(std::string_view cleaned);

}  // namespace pelvarok
