/*
 * Keeps the fiscal_receipts table and carries each receipt from stored document to registered row.
 * enqueue_fiscal_receipt inserts the row if its key is new, and both it and retry_fiscal_receipt
 * end in register_fiscal_receipt. That function obtains a TXID, stores it, registers it with the
 * module and records the outcome. Store access is split into short in_store calls with the module
 * requests between them, so a process-wide gate per document key keeps two attempts from
 * interleaving. A failed attempt leaves the row and any stored TXID in place for the next one.
 */
#include "fiscal/fiscal_queue.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include "fiscal/fiscal_client.hpp"
#include "fiscal/fiscal_document.hpp"
#include "fiscal/fiscal_settings.hpp"
#include "offline/db.hpp"

namespace pelvarok {
namespace {

using sqlite::Connection;
using sqlite::Value;

// An absent id becomes the empty alternative of Value, so it is not confused with an empty text.
Value text_or_null(const std::optional<std::string>& v) {
  if (v) return *v;
  return std::monostate{};
}

// Lets one registration attempt per document run at a time in this process;
// a second attempt waits and then finds what the first one left (a stored
// TXID, or the registered row).
class AttemptGate {
 public:
  // Frees the key when it goes out of scope, on whichever return path. It does not take the key
  // itself: enter must have returned for the same key first, or the destructor would release
  // another attempt's claim.
  class Slot {
   public:
    Slot(AttemptGate& gate, std::string key) : gate_(gate), key_(std::move(key)) {}
    ~Slot() { gate_.leave(key_); }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

   private:
    AttemptGate& gate_;
    std::string key_;
  };

  // Blocks only while the same key is busy; attempts for different documents run side by side.
  // There is no time limit, so a waiter stays as long as the running attempt's requests take.
  void enter(const std::string& key) {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return !busy_.contains(key); });
    busy_.insert(key);
  }

 private:
  void leave(const std::string& key) {
    {
      std::lock_guard lock(mutex_);
      busy_.erase(key);
    }
    // Waiters for all keys share one condition variable, so each must wake and test its own key;
    // waking just one could pick a waiter whose key is still busy. The mutex is released first, so
    // those woken need not wait for this thread.
    idle_.notify_all();
  }
  std::mutex mutex_;  // guards busy_
  std::condition_variable idle_;
  std::set<std::string> busy_;
};

AttemptGate& attempt_gate() {
  static AttemptGate gate;
  return gate;
}

// What an attempt needs from its row. The factory_id and the document are those saved at enqueue
// time, so a later change of settings does not alter a receipt already queued.
struct AttemptSource {
  std::string factory_id;
  std::string receipt_json;
  std::optional<std::string> txid;
  std::string status;
};

// A missing row is an empty optional and not an error; callers turn it into "not found"
// themselves.
Result<std::optional<AttemptSource>> read_attempt_source(Connection& conn, const std::string& doc_key) {
  auto stmt = conn.prepare("SELECT factory_id, receipt_json, txid, status FROM fiscal_receipts WHERE doc_key = ?1");
  if (!stmt) return fail(map_guard_error(stmt.error()));
  if (auto b = stmt->bind(1, std::string_view(doc_key)); !b) return fail(map_guard_error(b.error()));
  auto row = stmt->step();
  if (!row) return fail(map_guard_error(row.error()));
  if (!*row) return std::optional<AttemptSource>();
  auto factory = stmt->get_text(0);
  auto receipt = stmt->get_text(1);
  auto txid = stmt->get_opt_text(2);
  auto status = stmt->get_text(3);
  // Collects the outcome of the four reads, with null for a good one, and answers the first error
  // in column order. The values may be moved out only after this loop.
  for (const sqlite::DbError* e : {factory ? nullptr : &factory.error(), receipt ? nullptr : &receipt.error(),
                                   txid ? nullptr : &txid.error(), status ? nullptr : &status.error()}) {
    if (e != nullptr) return fail(map_guard_error(*e));
  }
  return std::optional<AttemptSource>(AttemptSource{std::move(factory).value(), std::move(receipt).value(),
                                                    std::move(txid).value(), std::move(status).value()});
}

// For callers that need the row to exist: absence becomes the not-found error here.
Result<FiscalReceipt> read_one_existing(Connection& conn, const std::string& doc_key) {
  auto row = get_fiscal_receipt(conn, doc_key);
  if (!row) return fail(std::move(row).error());
  if (!*row) return fail(err_fiscal_receipt_not_found());
  return std::move(**row);
}

// Keeps the TXID only when none is stored yet; answers the TXID the row holds
// afterwards (another attempt's, when that one was first).
Result<std::string> keep_txid(Connection& conn, const std::string& doc_key, const std::string& txid,
                              std::int64_t now_ms) {
  // The "txid IS NULL" condition makes check and write a single statement, so a stored TXID is
  // never overwritten here.
  auto kept = sqlite::execute_params(
      conn, "UPDATE fiscal_receipts SET txid = ?2, updated_at_ms = ?3 WHERE doc_key = ?1 AND txid IS NULL",
      {doc_key, txid, now_ms});
  if (!kept) return fail(map_guard_error(kept.error()));
  if (*kept == 1) return txid;
  // No row changed, which means either that the row is gone or that it already holds a TXID.
  // Reading it again tells the two apart.
  auto source = read_attempt_source(conn, doc_key);
  if (!source) return fail(std::move(source).error());
  if (!*source) return fail(err_fiscal_receipt_not_found());
  if (!(*source)->txid) return fail(map_guard_error({0, "TXID was not stored"}));
  return *(*source)->txid;
}

// Records a failed attempt and answers its error (or the store's, when the
// record itself fails).
OfflineError record_failure(StoreAccess& store, const std::string& doc_key, OfflineError failure,
                            std::int64_t now_ms) {
  // The closure's success value is itself the error to report, so both outcomes of in_store end up
  // as an OfflineError. The update does not touch txid, which lets the next attempt reuse it.
  auto recorded = in_store<OfflineError>(store, [&](Connection& conn) -> Result<OfflineError> {
    auto updated = sqlite::execute_params(
        conn,
        "UPDATE fiscal_receipts SET status = 'failed', error = ?2, attempts = attempts + 1, updated_at_ms = ?3 "
        "WHERE doc_key = ?1",
        {doc_key, failure.message, now_ms});
    if (!updated) return fail(map_guard_error(updated.error()));
    return failure;
  });
  return recorded ? std::move(recorded).value() : std::move(recorded).error();
}

// Writes the module's data into the row and answers the row as read back in the same store call.
// Attempts counts successes as well as failures, so a receipt registered at the first try ends one
// higher than it began.
Result<FiscalReceipt> record_success(StoreAccess& store, const std::string& doc_key, const Registered& reg,
                                     std::int64_t now_ms) {
  return in_store<FiscalReceipt>(store, [&](Connection& conn) -> Result<FiscalReceipt> {
    // Set ahead of the update because the module has registered the receipt by this point,
    // whatever becomes of the local row.
    full_receipts_pending().store(true);
    auto updated = sqlite::execute_params(
        conn,
        "UPDATE fiscal_receipts SET status = 'registered', error = NULL, attempts = attempts + 1, terminal_id = ?2, "
        "receipt_seq = ?3, fiscal_time = ?4, fiscal_sign = ?5, qr_url = ?6, updated_at_ms = ?7 WHERE doc_key = ?1",
        {doc_key, reg.TerminalID, reg.ReceiptSeq, reg.DateTime, reg.FiscalSign, reg.QRCodeURL, now_ms});
    if (!updated) return fail(map_guard_error(updated.error()));
    return read_one_existing(conn, doc_key);
  });
}

Result<FiscalSettings> read_settings(StoreAccess& store) {
  return in_store<FiscalSettings>(store, [](Connection& conn) { return load_fiscal_settings(conn); });
}

}  // namespace

// Starts as true, so the first sync_full_receipts that gets past the settings check after a start
// sends its request. record_success sets it and sync_full_receipts clears it.
std::atomic<bool>& full_receipts_pending() {
  static std::atomic<bool> pending{true};
  return pending;
}

// Reads by position, so the indexes 0 to 16 must follow the order of kFiscalReceiptColumns; a
// column added or moved there has to be matched here. The helpers keep the first error and go on
// reading, and the single check at the end discards the partly filled receipt.
Result<FiscalReceipt> read_fiscal_receipt_row(const sqlite::Statement& s) {
  FiscalReceipt r;
  std::optional<sqlite::DbError> err;
  auto text = [&](int col, std::string& out) {
    if (auto v = s.get_text(col)) out = std::move(v).value();
    else if (!err) err = v.error();
  };
  auto opt_text = [&](int col, std::optional<std::string>& out) {
    if (auto v = s.get_opt_text(col)) out = std::move(v).value();
    else if (!err) err = v.error();
  };
  auto i64 = [&](int col, std::int64_t& out) {
    if (auto v = s.get_i64(col)) out = *v;
    else if (!err) err = v.error();
  };
  text(0, r.doc_key);
  text(1, r.operation);
  opt_text(2, r.order_id);
  opt_text(3, r.client_sale_id);
  opt_text(4, r.return_id);
  i64(5, r.total_amount);
  text(6, r.status);
  opt_text(7, r.error);
  i64(8, r.attempts);
  opt_text(9, r.terminal_id);
  if (auto v = s.get_opt_i64(10)) r.receipt_seq = *v;
  else if (!err) err = v.error();
  opt_text(11, r.fiscal_time);
  opt_text(12, r.fiscal_sign);
  opt_text(13, r.qr_url);
  std::int64_t synced = 0;
  i64(14, synced);
  // Only a stored 1 counts as synced; any other number reads as false.
  r.server_synced = synced == 1;
  opt_text(15, r.server_error);
  i64(16, r.created_at_ms);
  if (err) return fail(map_guard_error(*err));
  return r;
}

// Steps the statement until it has no more rows. One unreadable row fails the whole list, so
// callers never get a silently shortened one.
Result<std::vector<FiscalReceipt>> read_fiscal_receipt_rows(sqlite::Statement& stmt) {
  std::vector<FiscalReceipt> out;
  for (;;) {
    auto row = stmt.step();
    if (!row) return fail(map_guard_error(row.error()));
    if (!*row) break;
    auto receipt = read_fiscal_receipt_row(stmt);
    if (!receipt) return fail(std::move(receipt).error());
    out.push_back(std::move(receipt).value());
  }
  return out;
}

Result<std::optional<FiscalReceipt>> get_fiscal_receipt(Connection& conn, const std::string& doc_key) {
  auto stmt = conn.prepare("SELECT " + std::string(kFiscalReceiptColumns) + " FROM fiscal_receipts WHERE doc_key = ?1");
  if (!stmt) return fail(map_guard_error(stmt.error()));
  if (auto b = stmt->bind(1, std::string_view(doc_key)); !b) return fail(map_guard_error(b.error()));
  auto row = stmt->step();
  if (!row) return fail(map_guard_error(row.error()));
  if (!*row) return std::optional<FiscalReceipt>();
  auto receipt = read_fiscal_receipt_row(*stmt);
  if (!receipt) return fail(std::move(receipt).error());
  return std::optional<FiscalReceipt>(std::move(receipt).value());
}

Result<std::vector<FiscalReceipt>> list_fiscal_receipts(Connection& conn, const std::optional<std::string>& status,
                                                        std::int64_t limit) {
  // Out-of-range limits are adjusted, not refused: 0 becomes 1 and 9999 becomes 500.
  limit = std::clamp<std::int64_t>(limit, 1, 500);
  auto stmt = conn.prepare("SELECT " + std::string(kFiscalReceiptColumns) +
                           " FROM fiscal_receipts WHERE (?1 IS NULL OR status = ?1) ORDER BY created_at_ms DESC "
                           "LIMIT ?2");
  if (!stmt) return fail(map_guard_error(stmt.error()));
  // Without a status the first half of the WHERE condition holds for each row, so one query serves
  // both the filtered and the full list.
  if (auto b = stmt->bind(1, status); !b) return fail(map_guard_error(b.error()));
  if (auto b = stmt->bind(2, limit); !b) return fail(map_guard_error(b.error()));
  return read_fiscal_receipt_rows(*stmt);
}

// Runs one attempt for a row that must already exist. The order matters: claim the key, read the
// row, get and store a TXID, register it, record the result. Failures from the TXID step onwards
// are written to the row as well as returned, while a failure to read the row is only returned.
Result<FiscalReceipt> register_fiscal_receipt(StoreAccess& store, std::string_view base_url,
                                              const std::string& doc_key, std::int64_t now_ms) {
  // Entered before the row is read, so a second attempt sees the state the first one left and not
  // a stale copy.
  attempt_gate().enter(doc_key);
  // Must directly follow enter: a return placed between the two would leave the key busy and block
  // later attempts for this document.
  AttemptGate::Slot slot(attempt_gate(), doc_key);

  auto source = in_store<std::optional<AttemptSource>>(store, [&](Connection& conn) {
    return read_attempt_source(conn, doc_key);
  });
  if (!source) return fail(std::move(source).error());
  if (!*source) return fail(err_fiscal_receipt_not_found());
  const AttemptSource& row = **source;

  // Answers from the store without contacting the module, which makes a repeated call harmless for
  // a registered receipt.
  if (row.status == "registered") {
    return in_store<FiscalReceipt>(store, [&](Connection& conn) { return read_one_existing(conn, doc_key); });
  }

  FiscalClient client = new_fiscal_client(base_url);
  std::string txid;
  if (row.txid) {
    txid = *row.txid;  // never ask the module for a second one
  } else {
    nlohmann::json document;
    try {
      document = nlohmann::json::parse(row.receipt_json);
    } catch (const nlohmann::json::exception& e) {
      // A stored document that cannot be parsed is counted as a failed attempt, with the parser's
      // message kept in the row.
      return fail(record_failure(store, doc_key, make_error("storage_error", e.what()), now_ms));
    }
    auto issued = get_txid(client, row.factory_id, document);
    if (!issued) return fail(record_failure(store, doc_key, std::move(issued).error(), now_ms));
    // Stored before register_txid is called, so if registration fails or the process stops there,
    // the next attempt takes the branch above and continues with the same TXID.
    auto kept = in_store<std::string>(store, [&](Connection& conn) { return keep_txid(conn, doc_key, *issued, now_ms); });
    if (!kept) return fail(record_failure(store, doc_key, std::move(kept).error(), now_ms));
    // The stored value is used and not the issued one, as they differ when the row already held a
    // TXID.
    txid = std::move(kept).value();
  }

  auto registered = register_txid(client, row.factory_id, txid);
  if (!registered) return fail(record_failure(store, doc_key, std::move(registered).error(), now_ms));
  return record_success(store, doc_key, *registered, now_ms);
}

// Safe to repeat for the same sale or refund: the key leads to the existing row. A registered row
// is answered as it is, and an unregistered one gets another attempt with the document already
// stored, so the lines and amounts of the new input are then not looked at.
Result<FiscalReceipt> enqueue_fiscal_receipt(StoreAccess& store, const FiscalSaleInput& input, std::int64_t now_ms) {
  auto key = fiscal_doc_key(input);
  if (!key) return fail(std::move(key).error());
  const std::string& doc_key = *key;

  struct Start {
    FiscalSettings settings;
    std::optional<FiscalReceipt> existing;
  };
  // Settings and existing row are read in one store call, before any check that depends on them.
  auto start = in_store<Start>(store, [&](Connection& conn) -> Result<Start> {
    auto settings = load_fiscal_settings(conn);
    if (!settings) return fail(std::move(settings).error());
    auto existing = get_fiscal_receipt(conn, doc_key);
    if (!existing) return fail(std::move(existing).error());
    return Start{std::move(settings).value(), std::move(existing).value()};
  });
  if (!start) return fail(std::move(start).error());
  const FiscalSettings& settings = start->settings;

  if (!settings.enabled) return fail(make_error("fiscal_disabled", kFiscalDisabledMessage));
  if (!settings.factory_id || settings.factory_id->empty()) return fail(err_fiscal_module_not_chosen());
  if (start->existing && start->existing->status == "registered") return std::move(*start->existing);

  // Built and checked before the insert, so an input that breaks a receipt rule leaves no row
  // behind.
  if (!start->existing) {
    auto document = build_fiscal_receipt(input);
    if (!document) return fail(std::move(document).error());
    auto total = fiscal_receipt_total(input);
    if (!total) return fail(std::move(total).error());
    const std::string text = write_fiscal_receipt(*document);
    auto inserted = in_store<bool>(store, [&](Connection& conn) -> Result<bool> {
      // Status and attempts are not named here, so a new row takes the table's own defaults for
      // them. ?9 appears twice, giving both timestamps the same value.
      auto n = sqlite::execute_params(
          conn,
          "INSERT INTO fiscal_receipts (doc_key, operation, order_id, client_sale_id, return_id, factory_id, "
          "receipt_json, total_amount, created_at_ms, updated_at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9)",
          {doc_key, std::string(to_text(input.operation)), text_or_null(input.order_id),
           text_or_null(input.client_sale_id), text_or_null(input.return_id), *settings.factory_id, text, *total,
           now_ms});
      if (n) return true;
      // Another registration of the same document inserted it first: that
      // row is the document, and registering it waits for that attempt.
      auto row = get_fiscal_receipt(conn, doc_key);
      // True and false both lead on to registration; only an insert that failed with no such row
      // present is an error.
      if (row && *row) return false;
      return fail(map_guard_error(n.error()));
    });
    if (!inserted) return fail(std::move(inserted).error());
  }
  return register_fiscal_receipt(store, settings.base_url, doc_key, now_ms);
}

// Needs only the key, as document and factory_id come from the row. That is why a chosen module is
// not checked here, unlike in enqueue_fiscal_receipt; the service address is still the current one
// from the settings.
Result<FiscalReceipt> retry_fiscal_receipt(StoreAccess& store, const std::string& doc_key, std::int64_t now_ms) {
  auto settings = read_settings(store);
  if (!settings) return fail(std::move(settings).error());
  if (!settings->enabled) return fail(make_error("fiscal_disabled", kFiscalDisabledMessage));
  return register_fiscal_receipt(store, settings->base_url, doc_key, now_ms);
}

}  // namespace pelvarok
