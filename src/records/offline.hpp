#pragma once
// Records of the offline store and its sales: the grant, the catalog snapshot,
// the sale as the page sends it, as the journal answers and stores it, and the
// journal's listings. Fields are in declaration order, which is also their
// order in JSON and in the array form of their readers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelvarok {

// One quota line of a grant: up to qty milli-units of one variant may be sold.
struct QuotaEntry {
  std::string variant_id;
  std::int64_t qty = 0;
  bool operator==(const QuotaEntry&) const = default;
};

// The payload of a server-signed grant token.
struct OfflineGrant {
  std::uint32_t v = 0;
  std::string grant_id;
  std::string tenant_id;
  std::string device_id;
  std::string branch_id;
  std::string register_id;
  std::string user_id;
  std::string shift_id;
  std::int64_t issued_at_ms = 0;
  std::int64_t offline_until_ms = 0;
  std::int64_t max_sales = 0;
  std::int64_t max_total_amount = 0;
  std::string catalog_version;
  std::vector<QuotaEntry> quota;  // empty when the payload has no "quota" key
  bool operator==(const OfflineGrant&) const = default;
};

enum class GrantState { kActive, kExpired, kClockRollback };
[[nodiscard]] std::string_view to_text(GrantState state);
[[nodiscard]] std::optional<GrantState> grant_state_from_text(std::string_view text);

// The grant as the page sees it.
struct GrantSummary {
  std::string grant_id;
  GrantState state = GrantState::kActive;
  std::string shift_id;
  std::int64_t offline_until_ms = 0;
  bool operator==(const GrantSummary&) const = default;
};

struct SnapshotScope {
  std::string tenant_id;
  std::string branch_id;
  bool operator==(const SnapshotScope&) const = default;
};

struct SnapshotItemInput {
  std::string variant_id;
  std::string product_id;
  std::string product_name;
  std::string variant_name;
  std::optional<std::string> sku;
  std::optional<std::string> barcode;
  std::string unit;
  std::string kind;
  std::int64_t price_amount = 0;
  bool allow_fractional = false;
  bool track_stock = false;
  bool has_modifiers = false;
  bool operator==(const SnapshotItemInput&) const = default;
};

struct CatalogSnapshotInput {
  std::string tenant_id;
  std::string branch_id;
  std::optional<std::string> catalog_version;
  std::vector<SnapshotItemInput> items;
  bool operator==(const CatalogSnapshotInput&) const = default;
};

struct SnapshotMeta {
  std::string snapshot_id;
  std::string tenant_id;
  std::string branch_id;
  std::optional<std::string> catalog_version;
  std::int64_t fetched_at_ms = 0;
  std::int64_t item_count = 0;
  bool operator==(const SnapshotMeta&) const = default;
};

// One item of a stored snapshot as a sale line needs it (never crosses a boundary).
struct SnapshotItem {
  std::string variant_id;
  std::string product_name;
  std::string variant_name;
  std::string unit;
  std::int64_t price_amount = 0;
  bool allow_fractional = false;
  bool track_stock = false;
  bool has_modifiers = false;
  bool operator==(const SnapshotItem&) const = default;
};

struct OfflineCatalogItem {
  std::string variant_id;
  std::string product_id;
  std::string product_name;
  std::string variant_name;
  std::optional<std::string> sku;
  std::optional<std::string> barcode;
  std::string unit;
  std::int64_t price_amount = 0;
  bool allow_fractional = false;
  bool track_stock = false;
  std::optional<std::int64_t> quota_left;  // none when the grant sets no quota for the item
  bool operator==(const OfflineCatalogItem&) const = default;
};

struct SaleLineInput {
  std::string variant_id;
  std::int64_t qty = 0;
  bool operator==(const SaleLineInput&) const = default;
};

struct SalePaymentInput {
  std::string method;
  std::int64_t amount = 0;
  std::optional<std::int64_t> tendered_amount;
  bool operator==(const SalePaymentInput&) const = default;
};

// An offline sale as the page sends it.
struct RecordSaleInput {
  std::string client_sale_id;
  std::int64_t expected_total_amount = 0;
  std::vector<SaleLineInput> lines;
  std::vector<SalePaymentInput> payments;
  bool operator==(const RecordSaleInput&) const = default;
};

struct SaleLineRow {
  std::int64_t line_no = 0;
  std::string variant_id;
  std::string product_name;
  std::string variant_name;
  std::string unit;
  std::int64_t unit_price_amount = 0;
  std::int64_t qty = 0;
  std::int64_t line_total_amount = 0;
  bool operator==(const SaleLineRow&) const = default;
};

struct SalePaymentRow {
  std::string method;
  std::int64_t amount = 0;
  std::optional<std::int64_t> tendered_amount;
  std::optional<std::int64_t> change_amount;
  bool operator==(const SalePaymentRow&) const = default;
};

// The answer to recording a sale, read back from the store.
struct RecordedSale {
  std::string client_sale_id;
  std::int64_t device_seq = 0;
  std::string status;
  std::int64_t total_amount = 0;
  std::int64_t sold_at_ms = 0;
  bool replayed = false;
  std::vector<SaleLineRow> lines;
  std::vector<SalePaymentRow> payments;
  bool operator==(const RecordedSale&) const = default;
};

struct SaleRequestLine {
  std::string variant_id;
  std::int64_t qty = 0;
  std::int64_t unit_price_amount = 0;
  bool operator==(const SaleRequestLine&) const = default;
};

// The sale as the journal stores it (request_json) and the sync pass uploads it.
struct SaleRequest {
  std::string client_sale_id;
  std::int64_t device_seq = 0;
  std::string device_id;
  std::string grant_id;
  std::string shift_id;
  std::string snapshot_id;
  std::string catalog_version;
  std::int64_t sold_at_ms = 0;
  std::int64_t total_amount = 0;
  std::vector<SaleRequestLine> lines;
  std::vector<SalePaymentRow> payments;
  bool operator==(const SaleRequest&) const = default;
};

enum class SaleStatus { kPending, kSending, kSynced, kConflict };
[[nodiscard]] std::string_view to_text(SaleStatus status);
[[nodiscard]] std::optional<SaleStatus> sale_status_from_text(std::string_view text);
// pending -> sending; sending -> pending, synced or conflict; conflict -> synced;
// and every status to itself.
[[nodiscard]] bool sale_status_change_allowed(SaleStatus from, SaleStatus to);

// A sale taken for upload.
struct ClaimedSale {
  std::string client_sale_id;
  std::int64_t device_seq = 0;
  std::string request_json;
  bool operator==(const ClaimedSale&) const = default;
};

// One sale as listed.
struct JournalEntry {
  std::string client_sale_id;
  std::int64_t device_seq = 0;
  std::string status;
  std::int64_t total_amount = 0;
  std::int64_t sold_at_ms = 0;
  std::int64_t attempts = 0;
  std::optional<std::string> last_error;
  std::optional<std::string> conflict_code;
  std::optional<std::string> conflict_message;
  std::optional<std::int64_t> server_order_number;
  bool operator==(const JournalEntry&) const = default;
};

struct JournalCounts {
  std::int64_t pending = 0;
  std::int64_t sending = 0;
  std::int64_t synced = 0;
  std::int64_t conflict = 0;
  std::optional<std::int64_t> oldest_unsynced_ms;
  bool operator==(const JournalCounts&) const = default;
};

// A stored integrity event as reported to the server.
struct IntegrityEvent {
  std::int64_t id = 0;
  std::string kind;
  std::string detail;
  std::int64_t detected_at_ms = 0;
  bool operator==(const IntegrityEvent&) const = default;
};

}  // namespace pelvarok
