#pragma once
// The six forward-only migrations of the offline store. The texts are part of
// the store's contract: the integrity check re-reads them to find the guard
// triggers it expects, so they change only by adding a new migration.

#include <cstdint>
#include <span>
#include <string_view>

namespace pelvarok {

struct Migration {
  std::string_view name;
  std::string_view sql;
  std::uint32_t version;
};

// Table order, each version equal to its position.
std::span<const Migration> store_migrations();

inline constexpr std::uint32_t kStoreSchemaVersion = 6;

}  // namespace pelvarok
