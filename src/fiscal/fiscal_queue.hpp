#pragma once
// The fiscal receipt queue: one row per document key in fiscal_receipts, and
// the registration road through it. A document is registered at most once:
// its TXID is asked for once and kept, and two attempts for the same document
// never run side by side in this process.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "offline/sqlite.hpp"
#include "offline/store_access.hpp"
#include "records/fiscal.hpp"

namespace pelvarok {

inline constexpr std::string_view kFiscalDisabledMessage = "Fiskal chek bu kassada yoqilmagan";

// The columns of a FiscalReceipt, in field order.
inline constexpr std::string_view kFiscalReceiptColumns =
    "doc_key, operation, order_id, client_sale_id, return_id, total_amount, status, error, attempts, "
    "terminal_id, receipt_seq, fiscal_time, fiscal_sign, qr_url, server_synced, server_error, created_at_ms";

// Set by every successful registration (and true at start), taken by the
// forwarding of full receipts.
std::atomic<bool>& full_receipts_pending();

// Reads the current row of a statement that selected kFiscalReceiptColumns.
Result<FiscalReceipt> read_fiscal_receipt_row(const sqlite::Statement& stmt);
// Steps such a statement to its end and reads every row.
Result<std::vector<FiscalReceipt>> read_fiscal_receipt_rows(sqlite::Statement& stmt);

Result<FiscalReceipt> enqueue_fiscal_receipt(StoreAccess& store, const FiscalSaleInput& input, std::int64_t now_ms);
Result<FiscalReceipt> register_fiscal_receipt(StoreAccess& store, std::string_view base_url,
                                              const std::string& doc_key, std::int64_t now_ms);
Result<FiscalReceipt> retry_fiscal_receipt(StoreAccess& store, const std::string& doc_key, std::int64_t now_ms);

// The caller holds the store mutex.
Result<std::optional<FiscalReceipt>> get_fiscal_receipt(sqlite::Connection& conn, const std::string& doc_key);
Result<std::vector<FiscalReceipt>> list_fiscal_receipts(sqlite::Connection& conn,
                                                        const std::optional<std::string>& status,
                                                        std::int64_t limit);

}  // namespace pelvarok
