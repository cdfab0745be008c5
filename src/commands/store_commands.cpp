/*
 * Answers the page's short reads and writes against local data. Most bodies lock the store, run
 * one operation on its connection and turn the result into JSON text, with the guard alive until
 * the function returns. Where a grant key is needed it is read before the store is locked, and
 * where work follows the store step a lambda ends the lock first. The page state bodies use a
 * separate store found in the registry, and the login cancel only sets a flag.
 */
#include "commands/store_commands.hpp"

#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "commands/body_support.hpp"
#include "fiscal/fiscal_queue.hpp"
#include "fiscal/fiscal_settings.hpp"
#include "fiscal/printers.hpp"
#include "json/fiscal_json.hpp"
#include "json/offline_json.hpp"
#include "keyring/secret_store.hpp"
#include "offline/app_cache.hpp"
#include "offline/catalog.hpp"
#include "offline/journal.hpp"
#include "offline/page_state.hpp"
#include "offline/record_sale.hpp"
#include "shell/state_registry.hpp"
#include "state/state_access.hpp"
#include "state/wake.hpp"

namespace pelvarok::commands {

Result<std::string> journal_counts_body(AppState& state, const NoArgs&, CommandEnv&) {
  auto store = lock_state_store(state);
  return answer(count_journal_sales(store.conn()));
}

Result<std::string> journal_list_body(AppState& state, const JournalListArgs& a, CommandEnv&) {
  auto store = lock_state_store(state);
  // Without a limit from the page 100 is used; a limit it sends is passed on as it came.
  return answer(list_journal(store.conn(), a.status, a.limit.value_or(kDefaultListLimit)));
}

Result<std::string> journal_record_sale_body(AppState& state, const JournalRecordSaleArgs& a, CommandEnv&) {
  // A key that cannot be read ends the call before the store is locked, so nothing is recorded.
  auto key = read_grant_key(state);
  if (!key) return fail(std::move(key).error());
  // The store is released when the lambda returns, before the wake.
  auto recorded = [&] {
    auto store = lock_state_store(state);
    // The time is read with the lock already held, so a wait for the store does not make it stale.
    return record_sale(store.conn(), *key, a.input, now_ms());
  }();
  if (recorded) wake_sync(state);
  return answer(std::move(recorded));
}

Result<std::string> catalog_snapshot_current_body(AppState& state, const CatalogSnapshotCurrentArgs& a, CommandEnv&) {
  auto store = lock_state_store(state);
  return answer(current_snapshot_meta(store.conn(), a.scope.tenant_id, a.scope.branch_id));
}

Result<std::string> catalog_snapshot_replace_body(AppState& state, const CatalogSnapshotReplaceArgs& a, CommandEnv&) {
  auto store = lock_state_store(state);
  const std::int64_t now = now_ms();
  return answer(replace_catalog_snapshot(store.conn(), a.input, now));
}

Result<std::string> offline_catalog_body(AppState& state, const OfflineCatalogArgs& a, CommandEnv&) {
  auto key = read_grant_key(state);
  if (!key) return fail(std::move(key).error());
  auto store = lock_state_store(state);
  // A given code takes precedence: a.after and a.limit are then not looked at.
  if (a.code) return answer(find_offline_catalog_code(store.conn(), *key, *a.code));
  return answer(load_offline_catalog(store.conn(), *key, CatalogPage{a.after, a.limit}));
}

Result<std::string> cached_me_body(AppState& state, const NoArgs&, CommandEnv&) {
  // Runs on the window's main thread, so the keyring is not asked: whether a
  // token is stored is what the secret store's finished calls showed (the
  // page asks after an api_fetch, which has just read the token).
  const bool signed_in = state.secrets->known_presence(kSessionTokenAccount).value_or(false);
  // A presence that is not known yet counts as signed out, so the cache is not even read.
  if (!signed_in) return std::string(kNullAnswer);
  auto cached = [&] {
    // Only the cache read needs the store; the JSON check below runs after the lock is gone.
    auto store = lock_state_store(state);
    return read_cache_value(store.conn(), kProfileCacheKey);
  }();
  if (!cached) return fail(std::move(cached).error());
  // No entry and an entry that is not valid JSON both answer null, because the text becomes the
  // answer unchanged: a cached [] passes, while a cut-off {"a": would give the page a reply it
  // cannot parse.
  if (!cached->has_value() || !nlohmann::json::accept(**cached)) return std::string(kNullAnswer);
  // Valid JSON of any kind goes to the page as it was cached.
  return std::move(**cached);
}

Result<std::string> device_browser_login_cancel_body(AppState& state, const NoArgs&, CommandEnv&) {
  // Takes no lock and waits for nothing, so the cancel does not queue behind an operation that
  // holds the store.
  state.login_cancel.store(true, std::memory_order_seq_cst);
  return std::string(kNullAnswer);
}

Result<std::string> printer_settings_save_body(AppState& state, const PrinterSettingsSaveArgs& a, CommandEnv&) {
  auto saved = [&] {
    auto store = lock_state_store(state);
    return save_printer_settings(store.conn(), a.settings);
  }();
  // A failed save answers with its error, so the page sees its settings echoed only after they
  // were saved.
  if (!saved) return fail(std::move(saved).error());
  // The page gets back what it sent, not a reading of the store.
  return json::to_json_text(a.settings);
}

Result<std::string> fiscal_settings_get_body(AppState& state, const NoArgs&, CommandEnv&) {
  auto store = lock_state_store(state);
  return answer(load_fiscal_settings(store.conn()));
}

Result<std::string> fiscal_settings_save_body(AppState& state, const FiscalSettingsSaveArgs& a, CommandEnv&) {
  auto store = lock_state_store(state);
  const std::int64_t now = now_ms();
  return answer(save_fiscal_settings(store.conn(), a.settings, now));
}

Result<std::string> fiscal_receipt_body(AppState& state, const FiscalReceiptArgs& a, CommandEnv&) {
  auto store = lock_state_store(state);
  return answer(get_fiscal_receipt(store.conn(), a.doc_key));
}

Result<std::string> fiscal_list_body(AppState& state, const FiscalListArgs& a, CommandEnv&) {
  auto store = lock_state_store(state);
  return answer(list_fiscal_receipts(store.conn(), a.status, a.limit.value_or(kDefaultListLimit)));
}

namespace {

// Sets a store that is not there apart from a key without a value, which reads as null.
OfflineError err_page_state_closed() {
  return make_error("storage_error", kPageStateClosedMessage);
}

// Registered by setup beside the state; none when its file did not open.
std::shared_ptr<PageStateStore> page_state_of(const CommandEnv& env) {
  // The shared pointer keeps the store alive until the body returns, even if the registry drops it
  // meanwhile.
  return env.states != nullptr ? env.states->try_get<PageStateStore>() : nullptr;
}

}  // namespace

Result<std::string> page_state_read_body(AppState&, const PageStateReadArgs& a, CommandEnv& env) {
  auto store = page_state_of(env);
  if (!store) return fail(err_page_state_closed());
  auto value = store->read(a.key);
  if (!value) return fail(std::move(value).error());
  // Only a missing value becomes null here; whatever is stored goes through to_json_text.
  if (!value->has_value()) return std::string(kNullAnswer);
  return json::to_json_text(**value);
}

Result<std::string> page_state_write_body(AppState&, const PageStateWriteArgs& a, CommandEnv& env) {
  auto store = page_state_of(env);
  if (!store) return fail(err_page_state_closed());
  return answer_null(store->write(a.key, a.value));
}

}  // namespace pelvarok::commands
