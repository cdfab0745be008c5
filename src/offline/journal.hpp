#pragma once
// The sales journal: recording a sale (the only writer of new sales) and the
// status machine the sync pass drives: claim, release, conflict, synced.
// Every function expects the caller to hold the store lock.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "offline/sqlite.hpp"
#include "records/offline.hpp"

namespace pelvarok {

using sqlite::Connection;

// Sync side.
Result<std::vector<ClaimedSale>> claim_pending_batch(Connection& conn, std::int64_t limit, std::int64_t now);
Result<void> release_sale(Connection& conn, std::string_view client_sale_id, std::string_view message,
                          std::int64_t now);
Result<void> mark_sale_synced(Connection& conn, std::string_view client_sale_id, std::string_view order_id,
                              std::int64_t order_number, std::int64_t now);
Result<void> mark_sale_conflict(Connection& conn, std::string_view client_sale_id, std::string_view code,
                                std::string_view message, std::int64_t now);
Result<void> explain_unchanged_sale(Connection& conn, std::string_view client_sale_id, std::int64_t rows_changed);

struct SaleStatusRow {
  std::string status;
  std::optional<std::string> server_order_id;
};
Result<std::optional<SaleStatusRow>> sale_status(Connection& conn, std::string_view client_sale_id);

// Page side.
Result<JournalCounts> count_journal_sales(Connection& conn);
Result<std::vector<JournalEntry>> list_journal(Connection& conn, const std::optional<std::string>& status,
                                               std::int64_t limit);
// The sales the server has not taken yet, in any status but "synced".
Result<std::int64_t> count_unsynced_sales(Connection& conn);
// Start-up: every sale a crash left "sending" goes back to "pending".
Result<std::int64_t> recover_sending_sales(Connection& conn, std::int64_t now);

// Recording.
Result<std::optional<RecordedSale>> sale_detail(Connection& conn, std::string_view client_sale_id);
struct GrantSalesTotals {
  std::int64_t count = 0;
  std::int64_t total_amount = 0;
};
Result<GrantSalesTotals> count_grant_sales(Connection& conn, std::string_view grant_id);
Result<std::int64_t> next_sale_seq(Connection& conn);
Result<std::vector<SalePaymentRow>> validate_payments(const std::vector<SalePaymentInput>& payments,
                                                      std::int64_t total);
// RFC 9562 text forms: 32 hex digits, 8-4-4-4-12, {8-4-4-4-12}, urn:uuid:8-4-4-4-12; never the nil UUID.
[[nodiscard]] bool is_acceptable_sale_id(std::string_view text);

}  // namespace pelvarok
