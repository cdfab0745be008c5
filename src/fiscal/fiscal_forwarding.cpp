/*
 * Passes on what registration left in fiscal_receipts, through two independent entry points.
 * upload_fiscal_receipts reads a batch of registered rows, posts each to the shop's server and
 * writes the verdict back to its row, which decides whether and when the row is read again.
 * sync_full_receipts asks the fiscal module to synchronise when the pending flag or the elapsed
 * time says so. Its timing lives in process-wide atomics, so a restart makes the first request due
 * again.
 */
#include "fiscal/fiscal_forwarding.hpp"

#include <nlohmann/json.hpp>

#include "fiscal/fiscal_client.hpp"
#include "fiscal/fiscal_queue.hpp"
#include "fiscal/fiscal_settings.hpp"
#include "offline/db.hpp"

namespace pelvarok {
namespace {

constexpr std::int64_t kBatch = 50;

Result<std::vector<FiscalReceipt>> read_batch(sqlite::Connection& conn) {
  // Receipts the server never refused go first, so a few it keeps refusing
  // cannot hold back every newer one; each group oldest first.
  auto stmt = conn.prepare("SELECT " + std::string(kFiscalReceiptColumns) +
                           " FROM fiscal_receipts WHERE status = 'registered' AND server_synced = 0 "
                           "ORDER BY (server_error IS NOT NULL), created_at_ms LIMIT " + std::to_string(kBatch));
  if (!stmt) return fail(map_guard_error(stmt.error()));
  return read_fiscal_receipt_rows(*stmt);
}

// Subtraction that stops at the 64-bit limits, since signed overflow is undefined. It matters for
// kNeverSynced, the smallest value: any non-negative time minus it would overflow and gives the
// maximum here.
std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) {
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

}  // namespace

std::atomic<std::int64_t>& last_full_receipts_sync_ms() {
  static std::atomic<std::int64_t> last{kNeverSynced};
  return last;
}

// ordered_json keeps the insertion order, where plain nlohmann::json would sort the keys. Unlike
// the ids, absent fiscal fields are still written, as "" or 0.
std::string fiscal_forwarding_body(const FiscalReceipt& r) {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  if (r.order_id) body["order_id"] = *r.order_id;
  if (r.client_sale_id) body["client_sale_id"] = *r.client_sale_id;
  if (r.return_id) body["return_id"] = *r.return_id;
  body["operation"] = r.operation;
  body["terminal_id"] = r.terminal_id.value_or("");
  body["receipt_seq"] = r.receipt_seq.value_or(0);
  body["fiscal_sign"] = r.fiscal_sign.value_or("");
  body["fiscal_time"] = r.fiscal_time.value_or("");
  body["qr_url"] = r.qr_url.value_or("");
  body["total_amount"] = r.total_amount;
  return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<std::int64_t> upload_fiscal_receipts(StoreAccess& store, const std::string& base_url, const std::string& token,
                                            const FiscalServerLink& link) {
  // The whole batch is read before the first post, so no store call is in progress while the
  // network is waited for.
  auto batch = in_store<std::vector<FiscalReceipt>>(store, [](sqlite::Connection& conn) { return read_batch(conn); });
  if (!batch) return fail(std::move(batch).error());
  std::int64_t accepted = 0;
  for (const FiscalReceipt& receipt : *batch) {
    auto reply = link.post(base_url, kFiscalReceiptsPath, token, fiscal_forwarding_body(receipt));
    if (!reply) return fail(std::move(reply).error());  // the rest waits for the next pass
    auto verdict = link.accept(*reply);
    // Returned before anything is written, so a rejected token is not recorded as a refusal of
    // this receipt.
    if (!verdict && verdict.error().code == "unauthorized") return fail(std::move(verdict).error());
    // Acceptance sets server_synced, which takes the row out of read_batch. A refusal stores only
    // the message, so the row stays eligible but sorts behind those never refused. Each verdict is
    // written at once, so a later failure in the loop does not undo earlier ones.
    auto written = in_store<bool>(store, [&](sqlite::Connection& conn) -> Result<bool> {
      auto n = verdict ? sqlite::execute_params(
                             conn, "UPDATE fiscal_receipts SET server_synced = 1, server_error = NULL WHERE doc_key = ?1",
                             {receipt.doc_key})
                       : sqlite::execute_params(conn, "UPDATE fiscal_receipts SET server_error = ?2 WHERE doc_key = ?1",
                                                {receipt.doc_key, verdict.error().message});
      if (!n) return fail(map_guard_error(n.error()));
      return true;
    });
    if (!written) return fail(std::move(written).error());
    if (verdict) ++accepted;
  }
  return accepted;
}

Result<std::int64_t> sync_full_receipts(StoreAccess& store, std::int64_t now_ms) {
  auto settings = in_store<FiscalSettings>(store, [](sqlite::Connection& conn) { return load_fiscal_settings(conn); });
  if (!settings) return fail(std::move(settings).error());
  if (!settings->enabled || !settings->factory_id || settings->factory_id->empty()) return std::int64_t{0};

  const std::int64_t last = last_full_receipts_sync_ms().load();
  const std::int64_t elapsed = saturating_sub(now_ms, last);
  // A negative elapsed time means the clock was set back; it counts as due, as waiting for the old
  // time to return could take long. Otherwise, with last at 1000000, 1299999 is too early and
  // 1300000 is due.
  const bool due = full_receipts_pending().load() || last == kNeverSynced || elapsed < 0 ||
                   elapsed >= kFullReceiptsInterval;
  if (!due) return std::int64_t{0};
  // Recorded before the request: a failed one waits for the next
  // registration or the next five minutes.
  last_full_receipts_sync_ms().store(now_ms);
  // Cleared before the request, so a registration that finishes while it runs sets the flag again
  // and the next pass sees it.
  full_receipts_pending().store(false);
  FiscalClient client = new_fiscal_client(settings->base_url);
  return post_full_receipts_sync(client, *settings->factory_id);
}

}  // namespace pelvarok
