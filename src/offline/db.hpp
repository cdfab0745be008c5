#pragma once
// Opening the offline store: schema check, pragmas, the backup before a
// migration, the migrations themselves and the file modes.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "offline/migrations.hpp"
#include "offline/sqlite.hpp"

namespace pelvarok {

using sqlite::Connection;

// The one conversion of a store error into what the page sees: a guard
// trigger keeps its code, everything else is storage_error.
[[nodiscard]] OfflineError map_guard_error(const sqlite::DbError& error);

// Opens (creating when missing) and migrates the store at path.
Result<Connection> open_offline_store(const std::string& path);

// The one integer a PRAGMA such as "PRAGMA user_version" answers.
Result<std::int64_t> read_pragma_integer(Connection& conn, const char* pragma);
Result<std::uint32_t> read_schema_version(Connection& conn);
Result<void> apply_store_pragmas(Connection& conn);
Result<std::uint32_t> run_migrations(Connection& conn, std::span<const Migration> migrations);
// Directory 0700, every file whose name starts with the store's name 0600.
// Never follows a symbolic link; every failure is skipped.
void harden_store_permissions(const std::string& path);
[[nodiscard]] OfflineError backup_replace_error(std::string_view system_error);

// The backup written before migrating path: "<name>.pre-v6.bak" beside it.
[[nodiscard]] std::string store_backup_path(const std::string& path);

}  // namespace pelvarok
