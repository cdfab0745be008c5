#pragma once
// The app_cache table: small non-secret values, one row under each key (the
// signed-in cashier's profile, the session print, the printer settings, the
// last shop address, the keyring removals owed). Every function expects its
// caller to hold the store lock; a write joins the caller's transaction when
// it has one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "offline/sqlite.hpp"

namespace pelvarok {

// The key of the signed-in cashier's profile.
inline constexpr std::string_view kProfileCacheKey = "me";
// The key of the shop address the till last paired with or was asked for.
inline constexpr std::string_view kLastBaseUrlCacheKey = "last_base_url";

Result<std::optional<std::string>> read_cache_value(sqlite::Connection& conn, std::string_view key);
// Replaces an earlier value of the key.
Result<void> write_cache_value(sqlite::Connection& conn, std::string_view key, std::string_view value,
                               std::int64_t now);
// A key without a row counts as removed.
Result<void> remove_cache_value(sqlite::Connection& conn, std::string_view key);

// The signed-in user's profile under "me", as compact JSON, replacing an earlier one.
Result<void> cache_profile(sqlite::Connection& conn, const nlohmann::json& profile);

}  // namespace pelvarok
