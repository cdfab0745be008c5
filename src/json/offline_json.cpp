/*
 * Converts the offline records between JSON and their structs, and builds the sale texts, the
 * payload hash and the integrity report on top of that. The record readers hand the deserializer a
 * list that binds a key to the struct member it fills, and the writers put out the same keys in
 * the same order. Nested records and lists go through the overload for their own type, so a
 * changed key shows up in the outer texts as well. The hash is taken over the bytes of
 * write_sale_payload, which makes key order and layout part of its result. Nothing is kept between
 * calls.
 */
#include "json/offline_json.hpp"

#include <sodium.h>

#include "json/text_reader.hpp"

namespace pelvarok {

using json::def;
using json::Deserializer;
using json::JsonWriter;
using json::member;
using json::opt;
using json::req;

// The text reader also accepts a record as an array, and then the order of this list gives the
// positions: the first element fills variant_id, the second qty. Reordering the list changes that
// array form, while the object form takes its keys in any order.
bool read_value(Deserializer& d, QuotaEntry& r) {
  return d.read_record("struct QuotaEntry", {req("variant_id", r.variant_id), req("qty", r.qty)});
}

// Only quota may be left out; a text without one of the other members is refused. The text reader
// does not touch the target of an absent field, so quota keeps what r held before the call.
// Because quota stands last, an array of the first thirteen values is enough too.
bool read_value(Deserializer& d, OfflineGrant& r) {
  return d.read_record("struct OfflineGrant",
                       {req("v", r.v), req("grant_id", r.grant_id), req("tenant_id", r.tenant_id),
                        req("device_id", r.device_id), req("branch_id", r.branch_id),
                        req("register_id", r.register_id), req("user_id", r.user_id), req("shift_id", r.shift_id),
                        req("issued_at_ms", r.issued_at_ms), req("offline_until_ms", r.offline_until_ms),
                        req("max_sales", r.max_sales), req("max_total_amount", r.max_total_amount),
                        req("catalog_version", r.catalog_version), def("quota", r.quota)});
}

// The state arrives as a name and is turned into its position in the list below, so the names must
// stand in the order of the enumerator values, counted from 0.
bool read_value(Deserializer& d, GrantState& r) {
  std::size_t index = 0;
  // A name outside the list fails here, before the cast, and r keeps its old value.
  if (!d.read_enum({"active", "expired", "clock_rollback"}, index)) return false;
  // For "expired" the index is 1, so r becomes the enumerator whose value is 1.
  r = static_cast<GrantState>(index);
  return true;
}

// The state member goes through the GrantState reader above, so an unknown state name fails the
// whole summary.
bool read_value(Deserializer& d, GrantSummary& r) {
  return d.read_record("struct GrantSummary", {req("grant_id", r.grant_id), req("state", r.state),
                                               req("shift_id", r.shift_id),
                                               req("offline_until_ms", r.offline_until_ms)});
}

// Both ids are needed; a scope with only a tenant is refused, not read as covering the whole
// tenant.
bool read_value(Deserializer& d, SnapshotScope& r) {
  return d.read_record("struct SnapshotScope", {req("tenant_id", r.tenant_id), req("branch_id", r.branch_id)});
}

// Only sku and barcode are optional. kind and has_modifiers are required here, although
// OfflineCatalogItem has neither of them.
bool read_value(Deserializer& d, SnapshotItemInput& r) {
  return d.read_record(
      "struct SnapshotItemInput",
      {req("variant_id", r.variant_id), req("product_id", r.product_id), req("product_name", r.product_name),
       req("variant_name", r.variant_name), opt("sku", r.sku), opt("barcode", r.barcode), req("unit", r.unit),
       req("kind", r.kind), req("price_amount", r.price_amount), req("allow_fractional", r.allow_fractional),
       req("track_stock", r.track_stock), req("has_modifiers", r.has_modifiers)});
}

// catalog_version is optional here, while OfflineGrant and SaleRequest demand it. One item that
// does not fit fails the whole input, because a failed element ends the reading of its list.
bool read_value(Deserializer& d, CatalogSnapshotInput& r) {
  return d.read_record("struct CatalogSnapshotInput",
                       {req("tenant_id", r.tenant_id), req("branch_id", r.branch_id),
                        opt("catalog_version", r.catalog_version), req("items", r.items)});
}

// item_count is taken as given, since there is no list of items in this record to compare it with.
bool read_value(Deserializer& d, SnapshotMeta& r) {
  return d.read_record("struct SnapshotMeta",
                       {req("snapshot_id", r.snapshot_id), req("tenant_id", r.tenant_id),
                        req("branch_id", r.branch_id), opt("catalog_version", r.catalog_version),
                        req("fetched_at_ms", r.fetched_at_ms), req("item_count", r.item_count)});
}

// quota_left is optional, so callers have to handle an item that carries no figure for it.
bool read_value(Deserializer& d, OfflineCatalogItem& r) {
  return d.read_record(
      "struct OfflineCatalogItem",
      {req("variant_id", r.variant_id), req("product_id", r.product_id), req("product_name", r.product_name),
       req("variant_name", r.variant_name), opt("sku", r.sku), opt("barcode", r.barcode), req("unit", r.unit),
       req("price_amount", r.price_amount), req("allow_fractional", r.allow_fractional),
       req("track_stock", r.track_stock), opt("quota_left", r.quota_left)});
}

// A line carries no price here. If a text sends unit_price_amount along, the text reader treats it
// as an unknown key: it must be valid JSON, but its value is dropped.
bool read_value(Deserializer& d, SaleLineInput& r) {
  return d.read_record("struct SaleLineInput", {req("variant_id", r.variant_id), req("qty", r.qty)});
}

// The tendered amount may be missing, and nothing here relates it to amount.
bool read_value(Deserializer& d, SalePaymentInput& r) {
  return d.read_record("struct SalePaymentInput", {req("method", r.method), req("amount", r.amount),
                                                   opt("tendered_amount", r.tendered_amount)});
}

// expected_total_amount is stored as stated; the lines and payments are not added up to confirm
// it, so that comparison is left to the caller.
bool read_value(Deserializer& d, RecordSaleInput& r) {
  return d.read_record("struct RecordSaleInput",
                       {req("client_sale_id", r.client_sale_id),
                        req("expected_total_amount", r.expected_total_amount), req("lines", r.lines),
                        req("payments", r.payments)});
}

// unit_price_amount, qty and line_total_amount are read independently. The total is not
// recomputed, so a row whose figures disagree still reads successfully.
bool read_value(Deserializer& d, SaleLineRow& r) {
  return d.read_record("struct SaleLineRow",
                       {req("line_no", r.line_no), req("variant_id", r.variant_id),
                        req("product_name", r.product_name), req("variant_name", r.variant_name),
                        req("unit", r.unit), req("unit_price_amount", r.unit_price_amount), req("qty", r.qty),
                        req("line_total_amount", r.line_total_amount)});
}

// Adds change_amount to the members of SalePaymentInput. It is read, not derived from the tendered
// amount, and both may be absent.
bool read_value(Deserializer& d, SalePaymentRow& r) {
  return d.read_record("struct SalePaymentRow",
                       {req("method", r.method), req("amount", r.amount), opt("tendered_amount", r.tendered_amount),
                        opt("change_amount", r.change_amount)});
}

// replayed is required, so a text without it is refused instead of being read as false.
bool read_value(Deserializer& d, RecordedSale& r) {
  return d.read_record("struct RecordedSale",
                       {req("client_sale_id", r.client_sale_id), req("device_seq", r.device_seq),
                        req("status", r.status), req("total_amount", r.total_amount),
                        req("sold_at_ms", r.sold_at_ms), req("replayed", r.replayed), req("lines", r.lines),
                        req("payments", r.payments)});
}

// Unlike SaleLineInput, this line must state its unit price.
bool read_value(Deserializer& d, SaleRequestLine& r) {
  return d.read_record("struct SaleRequestLine", {req("variant_id", r.variant_id), req("qty", r.qty),
                                                  req("unit_price_amount", r.unit_price_amount)});
}

// None of the members is optional, so a stored text that lacks a single one, such as snapshot_id,
// cannot be read back.
bool read_value(Deserializer& d, SaleRequest& r) {
  return d.read_record("struct SaleRequest",
                       {req("client_sale_id", r.client_sale_id), req("device_seq", r.device_seq),
                        req("device_id", r.device_id), req("grant_id", r.grant_id), req("shift_id", r.shift_id),
                        req("snapshot_id", r.snapshot_id), req("catalog_version", r.catalog_version),
                        req("sold_at_ms", r.sold_at_ms), req("total_amount", r.total_amount),
                        req("lines", r.lines), req("payments", r.payments)});
}

// The last four members are optional and are read without regard to status, so an entry can hold a
// conflict code under any status text.
bool read_value(Deserializer& d, JournalEntry& r) {
  return d.read_record("struct JournalEntry",
                       {req("client_sale_id", r.client_sale_id), req("device_seq", r.device_seq),
                        req("status", r.status), req("total_amount", r.total_amount),
                        req("sold_at_ms", r.sold_at_ms), req("attempts", r.attempts),
                        opt("last_error", r.last_error), opt("conflict_code", r.conflict_code),
                        opt("conflict_message", r.conflict_message),
                        opt("server_order_number", r.server_order_number)});
}

// The four counters are required, so a zero has to be written out; only the oldest time may be
// missing.
bool read_value(Deserializer& d, JournalCounts& r) {
  return d.read_record("struct JournalCounts",
                       {req("pending", r.pending), req("sending", r.sending), req("synced", r.synced),
                        req("conflict", r.conflict), opt("oldest_unsynced_ms", r.oldest_unsynced_ms)});
}

// Needs the id. The entries made by write_integrity_report have none, so they cannot be read back
// through this overload.
bool read_value(Deserializer& d, IntegrityEvent& r) {
  return d.read_record("struct IntegrityEvent", {req("id", r.id), req("kind", r.kind), req("detail", r.detail),
                                                 req("detected_at_ms", r.detected_at_ms)});
}

// Keys appear in the text in the order of the member calls, and begin_object has to be matched by
// end_object for the text to be valid. The writers that follow rely on the same two rules.
void write_value(JsonWriter& w, const QuotaEntry& r) {
  w.begin_object();
  member(w, "variant_id", r.variant_id);
  member(w, "qty", r.qty);
  w.end_object();
}

// quota is passed on even when the list is empty, although the reader would accept a text without
// that key.
void write_value(JsonWriter& w, const OfflineGrant& r) {
  w.begin_object();
  member(w, "v", r.v);
  member(w, "grant_id", r.grant_id);
  member(w, "tenant_id", r.tenant_id);
  member(w, "device_id", r.device_id);
  member(w, "branch_id", r.branch_id);
  member(w, "register_id", r.register_id);
  member(w, "user_id", r.user_id);
  member(w, "shift_id", r.shift_id);
  member(w, "issued_at_ms", r.issued_at_ms);
  member(w, "offline_until_ms", r.offline_until_ms);
  member(w, "max_sales", r.max_sales);
  member(w, "max_total_amount", r.max_total_amount);
  member(w, "catalog_version", r.catalog_version);
  member(w, "quota", r.quota);
  w.end_object();
}

// The name comes from to_text, while the reader above holds its own list of names. A renamed or
// added state has to be changed in both places, or written grants states will not read back.
void write_value(JsonWriter& w, GrantState r) { w.string(to_text(r)); }

// state is written through the GrantState overload, so it appears as a name and not as a number.
void write_value(JsonWriter& w, const GrantSummary& r) {
  w.begin_object();
  member(w, "grant_id", r.grant_id);
  member(w, "state", r.state);
  member(w, "shift_id", r.shift_id);
  member(w, "offline_until_ms", r.offline_until_ms);
  w.end_object();
}

void write_value(JsonWriter& w, const SnapshotScope& r) {
  w.begin_object();
  member(w, "tenant_id", r.tenant_id);
  member(w, "branch_id", r.branch_id);
  w.end_object();
}

// sku and barcode are passed on without a test here, so the member call decides how a missing
// value appears in the text.
void write_value(JsonWriter& w, const SnapshotItemInput& r) {
  w.begin_object();
  member(w, "variant_id", r.variant_id);
  member(w, "product_id", r.product_id);
  member(w, "product_name", r.product_name);
  member(w, "variant_name", r.variant_name);
  member(w, "sku", r.sku);
  member(w, "barcode", r.barcode);
  member(w, "unit", r.unit);
  member(w, "kind", r.kind);
  member(w, "price_amount", r.price_amount);
  member(w, "allow_fractional", r.allow_fractional);
  member(w, "track_stock", r.track_stock);
  member(w, "has_modifiers", r.has_modifiers);
  w.end_object();
}

// The items are written in the order they have in the list; nothing is sorted or dropped.
void write_value(JsonWriter& w, const CatalogSnapshotInput& r) {
  w.begin_object();
  member(w, "tenant_id", r.tenant_id);
  member(w, "branch_id", r.branch_id);
  member(w, "catalog_version", r.catalog_version);
  member(w, "items", r.items);
  w.end_object();
}

void write_value(JsonWriter& w, const SnapshotMeta& r) {
  w.begin_object();
  member(w, "snapshot_id", r.snapshot_id);
  member(w, "tenant_id", r.tenant_id);
  member(w, "branch_id", r.branch_id);
  member(w, "catalog_version", r.catalog_version);
  member(w, "fetched_at_ms", r.fetched_at_ms);
  member(w, "item_count", r.item_count);
  w.end_object();
}

// Leaves out kind and has_modifiers, which SnapshotItemInput writes, so this text does not satisfy
// the reader of that record.
void write_value(JsonWriter& w, const OfflineCatalogItem& r) {
  w.begin_object();
  member(w, "variant_id", r.variant_id);
  member(w, "product_id", r.product_id);
  member(w, "product_name", r.product_name);
  member(w, "variant_name", r.variant_name);
  member(w, "sku", r.sku);
  member(w, "barcode", r.barcode);
  member(w, "unit", r.unit);
  member(w, "price_amount", r.price_amount);
  member(w, "allow_fractional", r.allow_fractional);
  member(w, "track_stock", r.track_stock);
  member(w, "quota_left", r.quota_left);
  w.end_object();
}

// Where such lines are part of a hashed sale payload, a change to these keys or their order
// changes the hash as well.
void write_value(JsonWriter& w, const SaleLineInput& r) {
  w.begin_object();
  member(w, "variant_id", r.variant_id);
  member(w, "qty", r.qty);
  w.end_object();
}

// The same care applies as for the sale lines: these bytes can end up in a payload hash, so the
// layout has to stay stable for hashes to remain comparable.
void write_value(JsonWriter& w, const SalePaymentInput& r) {
  w.begin_object();
  member(w, "method", r.method);
  member(w, "amount", r.amount);
  member(w, "tendered_amount", r.tendered_amount);
  w.end_object();
}

// This form includes client_sale_id and is not the one that gets hashed. A member added here
// counts towards the hash only if it is added to write_sale_payload too.
void write_value(JsonWriter& w, const RecordSaleInput& r) {
  w.begin_object();
  member(w, "client_sale_id", r.client_sale_id);
  member(w, "expected_total_amount", r.expected_total_amount);
  member(w, "lines", r.lines);
  member(w, "payments", r.payments);
  w.end_object();
}

void write_value(JsonWriter& w, const SaleLineRow& r) {
  w.begin_object();
  member(w, "line_no", r.line_no);
  member(w, "variant_id", r.variant_id);
  member(w, "product_name", r.product_name);
  member(w, "variant_name", r.variant_name);
  member(w, "unit", r.unit);
  member(w, "unit_price_amount", r.unit_price_amount);
  member(w, "qty", r.qty);
  member(w, "line_total_amount", r.line_total_amount);
  w.end_object();
}

void write_value(JsonWriter& w, const SalePaymentRow& r) {
  w.begin_object();
  member(w, "method", r.method);
  member(w, "amount", r.amount);
  member(w, "tendered_amount", r.tendered_amount);
  member(w, "change_amount", r.change_amount);
  w.end_object();
}

// lines and payments keep their list order, and line_no is not used to arrange them.
void write_value(JsonWriter& w, const RecordedSale& r) {
  w.begin_object();
  member(w, "client_sale_id", r.client_sale_id);
  member(w, "device_seq", r.device_seq);
  member(w, "status", r.status);
  member(w, "total_amount", r.total_amount);
  member(w, "sold_at_ms", r.sold_at_ms);
  member(w, "replayed", r.replayed);
  member(w, "lines", r.lines);
  member(w, "payments", r.payments);
  w.end_object();
}

// Puts the unit price after the quantity, which is also the position the reader expects in array
// form.
void write_value(JsonWriter& w, const SaleRequestLine& r) {
  w.begin_object();
  member(w, "variant_id", r.variant_id);
  member(w, "qty", r.qty);
  member(w, "unit_price_amount", r.unit_price_amount);
  w.end_object();
}

// write_sale_request builds its text from this overload, so a change here changes the text of a
// sale written from then on.
void write_value(JsonWriter& w, const SaleRequest& r) {
  w.begin_object();
  member(w, "client_sale_id", r.client_sale_id);
  member(w, "device_seq", r.device_seq);
  member(w, "device_id", r.device_id);
  member(w, "grant_id", r.grant_id);
  member(w, "shift_id", r.shift_id);
  member(w, "snapshot_id", r.snapshot_id);
  member(w, "catalog_version", r.catalog_version);
  member(w, "sold_at_ms", r.sold_at_ms);
  member(w, "total_amount", r.total_amount);
  member(w, "lines", r.lines);
  member(w, "payments", r.payments);
  w.end_object();
}

// The optional members are passed on whatever the status is, so a reader of the text should look
// at their values and not infer them from status.
void write_value(JsonWriter& w, const JournalEntry& r) {
  w.begin_object();
  member(w, "client_sale_id", r.client_sale_id);
  member(w, "device_seq", r.device_seq);
  member(w, "status", r.status);
  member(w, "total_amount", r.total_amount);
  member(w, "sold_at_ms", r.sold_at_ms);
  member(w, "attempts", r.attempts);
  member(w, "last_error", r.last_error);
  member(w, "conflict_code", r.conflict_code);
  member(w, "conflict_message", r.conflict_message);
  member(w, "server_order_number", r.server_order_number);
  w.end_object();
}

void write_value(JsonWriter& w, const JournalCounts& r) {
  w.begin_object();
  member(w, "pending", r.pending);
  member(w, "sending", r.sending);
  member(w, "synced", r.synced);
  member(w, "conflict", r.conflict);
  member(w, "oldest_unsynced_ms", r.oldest_unsynced_ms);
  w.end_object();
}

// The full form, with the id. write_integrity_report does not use it, because the report needs a
// different set and order of keys.
void write_value(JsonWriter& w, const IntegrityEvent& r) {
  w.begin_object();
  member(w, "id", r.id);
  member(w, "kind", r.kind);
  member(w, "detail", r.detail);
  member(w, "detected_at_ms", r.detected_at_ms);
  w.end_object();
}

// The type argument selects the OfflineGrant reader above, so its rules on required members apply
// to the payload. The result has to be checked before the grant is used, since a payload that does
// not fit gives no usable grant.
json::ReadResult<OfflineGrant> parse_offline_grant(std::string_view payload) {
  return json::read_from_text<OfflineGrant>(payload);
}

std::string write_sale_request(const SaleRequest& sale) { return json::to_json_text(sale); }

// Written by hand instead of through the RecordSaleInput overload, because client_sale_id must
// stay out: two inputs that differ only in that id give the same text and so the same hash. The
// keys keep the order they have in that overload.
std::string write_sale_payload(const RecordSaleInput& input) {
  std::string out;
  JsonWriter w(out);
  w.begin_object();
  member(w, "expected_total_amount", input.expected_total_amount);
  member(w, "lines", input.lines);
  member(w, "payments", input.payments);
  w.end_object();
  return out;
}

// Equal payload bytes give equal hashes, so the order of lines counts: the same two lines swapped
// give another payload and another hash.
std::string sale_payload_hash(const RecordSaleInput& input) {
  const std::string payload = write_sale_payload(input);
  // SHA-256 yields 32 bytes, and the array size comes from the library constant.
  unsigned char digest[crypto_hash_sha256_BYTES];
  // The length is passed explicitly, so the hash covers exactly the bytes of the text and no
  // terminating zero.
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(payload.data()), payload.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  // Two digits per byte make 64 characters, reserved at once so the loop does not reallocate.
  hex.reserve(2 * sizeof digest);
  // The high half of the byte goes first: 0x0A becomes "0a" and 0xC5 becomes "c5". The leading
  // zero is kept, so the length does not vary with the digest.
  for (unsigned char b : digest) {
    hex += kHex[b >> 4];
    hex += kHex[b & 0x0F];
  }
  return hex;
}

// The report goes through the writer directly, event by event in the order given. An empty list
// still produces an object with an empty events array.
std::string write_integrity_report(const std::vector<IntegrityEvent>& events) {
  std::string out;
  JsonWriter w(out);
  w.begin_object();
  w.key("events");
  w.begin_array();
  for (const auto& e : events) {
    w.begin_object();
    // Byte order puts detail before detected_at_ms, because after the shared "det" the letter a
    // sorts before e. A new key has to be inserted at its sorted place.
    member(w, "detail", e.detail);
    member(w, "detected_at_ms", e.detected_at_ms);
    member(w, "kind", e.kind);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return out;
}

}  // namespace pelvarok
