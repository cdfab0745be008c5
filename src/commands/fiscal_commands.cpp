/*
 * Runs the page's fiscal and printing calls, one operation per body, and turns each result into
 * the answer text. The fiscal bodies build an AppStoreAccess on the stack and pass it down instead
 * of locking the store themselves, so the lock is held for single steps only. Registration and
 * retry share an ending that wakes the sync thread; the status and Z report bodies answer without
 * a wake.
 */
#include "commands/fiscal_commands.hpp"

#include <utility>

#include "commands/body_support.hpp"
#include "fiscal/app_store_access.hpp"
#include "fiscal/fiscal_queue.hpp"
#include "fiscal/fiscal_status.hpp"
#include "fiscal/printing.hpp"
#include "json/fiscal_json.hpp"
#include "state/state_access.hpp"
#include "state/wake.hpp"

namespace pelvarok::commands {
namespace {

// A registration or retry that succeeded leaves a receipt for the server.
Result<std::string> answer_and_wake(AppState& state, Result<FiscalReceipt> receipt) {
  if (!receipt) return fail(std::move(receipt).error());
  // A failure has already returned, so the thread is woken only once there is a receipt.
  wake_sync(state);
  return json::to_json_text(*receipt);
}

}  // namespace

Result<std::string> fiscal_status_body(AppState& state, const FiscalStatusArgs& a, CommandEnv&) {
  AppStoreAccess store(state.store);
  return answer(fiscal_status_summary(store, a.now_local));
}

Result<std::string> fiscal_register_body(AppState& state, const FiscalRegisterArgs& a, CommandEnv&) {
  // Building the store access takes no lock, so this time is read before any wait for the store.
  const std::int64_t now = now_ms();
  AppStoreAccess store(state.store);
  return answer_and_wake(state, enqueue_fiscal_receipt(store, a.input, now));
}

Result<std::string> fiscal_retry_body(AppState& state, const FiscalRetryArgs& a, CommandEnv&) {
  const std::int64_t now = now_ms();
  AppStoreAccess store(state.store);
  return answer_and_wake(state, retry_fiscal_receipt(store, a.doc_key, now));
}

Result<std::string> fiscal_z_body(AppState& state, const FiscalZArgs& a, CommandEnv&) {
  AppStoreAccess store(state.store);
  return answer_null(fiscal_z_report(store, a.open));
}

Result<std::string> printers_list_body(AppState& state, const NoArgs&, CommandEnv&) {
  return answer(list_printers(state));
}

Result<std::string> print_document_body(AppState& state, const PrintDocumentArgs& a, CommandEnv&) {
  return answer_null(print_receipt(state, a.doc, a.cash_sale));
}

Result<std::string> print_test_body(AppState& state, const NoArgs&, CommandEnv&) {
  return answer_null(print_test_page(state));
}

}  // namespace pelvarok::commands
