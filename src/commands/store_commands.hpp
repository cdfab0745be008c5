#pragma once
// The synchronous bodies: thin adaptors that take the store (and, for the
// sales, a copy of the grant key first), call one operation and let go
// before answering.

#include <string>

#include "commands/dispatcher.hpp"

namespace pelvarok::commands {

Result<std::string> journal_counts_body(AppState& state, const NoArgs& args, CommandEnv& env);
Result<std::string> journal_list_body(AppState& state, const JournalListArgs& args, CommandEnv& env);
// Wakes the sync thread once after a success (a replayed sale too), after the store is released.
Result<std::string> journal_record_sale_body(AppState& state, const JournalRecordSaleArgs& args, CommandEnv& env);
Result<std::string> catalog_snapshot_current_body(AppState& state, const CatalogSnapshotCurrentArgs& args, CommandEnv& env);
Result<std::string> catalog_snapshot_replace_body(AppState& state, const CatalogSnapshotReplaceArgs& args, CommandEnv& env);
Result<std::string> offline_catalog_body(AppState& state, const OfflineCatalogArgs& args, CommandEnv& env);
// The cached profile only while a session token is stored; null otherwise.
Result<std::string> cached_me_body(AppState& state, const NoArgs& args, CommandEnv& env);
Result<std::string> device_browser_login_cancel_body(AppState& state, const NoArgs& args, CommandEnv& env);
Result<std::string> printer_settings_save_body(AppState& state, const PrinterSettingsSaveArgs& args, CommandEnv& env);
Result<std::string> fiscal_settings_get_body(AppState& state, const NoArgs& args, CommandEnv& env);
Result<std::string> fiscal_settings_save_body(AppState& state, const FiscalSettingsSaveArgs& args, CommandEnv& env);
Result<std::string> fiscal_receipt_body(AppState& state, const FiscalReceiptArgs& args, CommandEnv& env);
// The page's kept state; a write answers once the value is on disk.
Result<std::string> page_state_read_body(AppState& state, const PageStateReadArgs& args, CommandEnv& env);
Result<std::string> page_state_write_body(AppState& state, const PageStateWriteArgs& args, CommandEnv& env);
Result<std::string> fiscal_list_body(AppState& state, const FiscalListArgs& args, CommandEnv& env);

inline constexpr std::int64_t kDefaultListLimit = 100;

}  // namespace pelvarok::commands
