#pragma once
// JSON forms of the offline store's records, the stored sale text and the
// hashed sale payload.

#include <string>
#include <string_view>
#include <vector>

#include "json/deserializer.hpp"
#include "json/writer.hpp"
#include "records/offline.hpp"

namespace pelvarok {

bool read_value(json::Deserializer& d, QuotaEntry& r);
bool read_value(json::Deserializer& d, OfflineGrant& r);
bool read_value(json::Deserializer& d, GrantState& r);
bool read_value(json::Deserializer& d, GrantSummary& r);
bool read_value(json::Deserializer& d, SnapshotScope& r);
bool read_value(json::Deserializer& d, SnapshotItemInput& r);
bool read_value(json::Deserializer& d, CatalogSnapshotInput& r);
bool read_value(json::Deserializer& d, SnapshotMeta& r);
bool read_value(json::Deserializer& d, OfflineCatalogItem& r);
bool read_value(json::Deserializer& d, SaleLineInput& r);
bool read_value(json::Deserializer& d, SalePaymentInput& r);
bool read_value(json::Deserializer& d, RecordSaleInput& r);
bool read_value(json::Deserializer& d, SaleLineRow& r);
bool read_value(json::Deserializer& d, SalePaymentRow& r);
bool read_value(json::Deserializer& d, RecordedSale& r);
bool read_value(json::Deserializer& d, SaleRequestLine& r);
bool read_value(json::Deserializer& d, SaleRequest& r);
bool read_value(json::Deserializer& d, JournalEntry& r);
bool read_value(json::Deserializer& d, JournalCounts& r);
bool read_value(json::Deserializer& d, IntegrityEvent& r);

void write_value(json::JsonWriter& w, const QuotaEntry& r);
void write_value(json::JsonWriter& w, const OfflineGrant& r);
void write_value(json::JsonWriter& w, GrantState r);
void write_value(json::JsonWriter& w, const GrantSummary& r);
void write_value(json::JsonWriter& w, const SnapshotScope& r);
void write_value(json::JsonWriter& w, const SnapshotItemInput& r);
void write_value(json::JsonWriter& w, const CatalogSnapshotInput& r);
void write_value(json::JsonWriter& w, const SnapshotMeta& r);
void write_value(json::JsonWriter& w, const OfflineCatalogItem& r);
void write_value(json::JsonWriter& w, const SaleLineInput& r);
void write_value(json::JsonWriter& w, const SalePaymentInput& r);
void write_value(json::JsonWriter& w, const RecordSaleInput& r);
void write_value(json::JsonWriter& w, const SaleLineRow& r);
void write_value(json::JsonWriter& w, const SalePaymentRow& r);
void write_value(json::JsonWriter& w, const RecordedSale& r);
void write_value(json::JsonWriter& w, const SaleRequestLine& r);
void write_value(json::JsonWriter& w, const SaleRequest& r);
void write_value(json::JsonWriter& w, const JournalEntry& r);
void write_value(json::JsonWriter& w, const JournalCounts& r);
// {"id":..,"kind":..,"detail":..,"detected_at_ms":..}, declaration order.
void write_value(json::JsonWriter& w, const IntegrityEvent& r);

// The grant payload bytes of a verified token, read with the server-body discipline.
[[nodiscard]] json::ReadResult<OfflineGrant> parse_offline_grant(std::string_view payload);

// The stored and uploaded sale text: eleven members in declaration order.
[[nodiscard]] std::string write_sale_request(const SaleRequest& sale);

// {"expected_total_amount":..,"lines":[..],"payments":[..]}: the input without its id.
[[nodiscard]] std::string write_sale_payload(const RecordSaleInput& input);
// SHA-256 of the payload's bytes as 64 lower-case hexadecimal digits.
[[nodiscard]] std::string sale_payload_hash(const RecordSaleInput& input);

// The integrity report body {"events":[{"detail","detected_at_ms","kind"}...]}
// (keys in ascending byte order; the event id is not sent).
[[nodiscard]] std::string write_integrity_report(const std::vector<IntegrityEvent>& events);

}  // namespace pelvarok
