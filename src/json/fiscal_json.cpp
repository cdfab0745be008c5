/*
 * Maps the fiscal and printing records to and from JSON. A read_value overload lists a record's
 * fields once, as key, presence rule and member, and the Deserializer walks that list; nested
 * records and lists come back to the overloads here by member type. The write_value overloads send
 * the same keys in the same order to a JsonWriter. List order matters, because a record may also
 * arrive as an array, whose elements are matched by position. Fields are read straight into the
 * record, so after a false return it may be partly filled and should not be used.
 */
#include "json/fiscal_json.hpp"

#include "json/text_reader.hpp"

namespace pelvarok {

using json::def;
using json::Deserializer;
using json::JsonWriter;
using json::member;
using json::opt;
using json::opt_or_short;
using json::req;

// The specs hold references to the members of `r`, so the list must not outlive the record; here
// it lasts only for the call. The two optional ids may be missing as keys, but the array form
// needs all four elements.
bool read_value(Deserializer& d, FiscalSettings& r) {
  return d.read_record("struct FiscalSettings", {req("enabled", r.enabled), req("base_url", r.base_url),
                                                 opt("factory_id", r.factory_id),
                                                 opt("terminal_id", r.terminal_id)});
}

// The index is cast straight to the enumeration, so the names must stand in the order of the
// enumerators' values: "refund" gives index 1 and must equal Operation's value 1. Reordering
// either side alone would swap sales and refunds without an error.
bool read_value(Deserializer& d, Operation& r) {
  std::size_t index = 0;
  if (!d.read_enum({"sale", "refund"}, index)) return false;
  r = static_cast<Operation>(index);
  return true;
}

bool read_value(Deserializer& d, RefundRef& r) {
  return d.read_record("struct RefundRef", {req("terminal_id", r.terminal_id), req("receipt_seq", r.receipt_seq),
                                            req("fiscal_time", r.fiscal_time), req("fiscal_sign", r.fiscal_sign)});
}

// Keys with opt_or_short or def may be missing, but in the array form a gap is possible only at
// the end. `line_amount` is required and stands eighth, so an array needs at least 8 elements;
// `discount_amount` and `vat_bp` then keep the record's defaults. A new field placed in the middle
// would shift every later position.
bool read_value(Deserializer& d, FiscalLine& r) {
  return d.read_record("struct FiscalLine",
                       {req("name", r.name), opt_or_short("barcode", r.barcode), req("spic", r.spic),
                        req("package_code", r.package_code), opt_or_short("units", r.units),
                        def("owner_type", r.owner_type), req("qty", r.qty), req("line_amount", r.line_amount),
                        def("discount_amount", r.discount_amount), def("vat_bp", r.vat_bp)});
}

// The last required field is `lines`, the sixth, so an array of 6 elements is enough and leaves
// the amounts at their defaults and `refund` empty. Only the shape is decided here: a refund
// operation reads successfully without a `refund` reference.
bool read_value(Deserializer& d, FiscalSaleInput& r) {
  return d.read_record("struct FiscalSaleInput",
                       {req("operation", r.operation), opt_or_short("order_id", r.order_id),
                        opt_or_short("client_sale_id", r.client_sale_id), opt_or_short("return_id", r.return_id),
                        req("time", r.time), req("lines", r.lines), def("cash_amount", r.cash_amount),
                        def("card_amount", r.card_amount), opt_or_short("refund", r.refund)});
}

// Unlike the sale input, this record uses plain opt: a missing key gives an empty member, but the
// array form needs all 17 elements, even where a value is null.
bool read_value(Deserializer& d, FiscalReceipt& r) {
  return d.read_record(
      "struct FiscalReceipt",
      {req("doc_key", r.doc_key), req("operation", r.operation), opt("order_id", r.order_id),
       opt("client_sale_id", r.client_sale_id), opt("return_id", r.return_id), req("total_amount", r.total_amount),
       req("status", r.status), opt("error", r.error), req("attempts", r.attempts), opt("terminal_id", r.terminal_id),
       opt("receipt_seq", r.receipt_seq), opt("fiscal_time", r.fiscal_time), opt("fiscal_sign", r.fiscal_sign),
       opt("qr_url", r.qr_url), req("server_synced", r.server_synced), opt("server_error", r.server_error),
       req("created_at_ms", r.created_at_ms)});
}

bool read_value(Deserializer& d, PrinterSettings& r) {
  return d.read_record("struct PrinterSettings",
                       {opt("printer", r.printer), req("width_mm", r.width_mm), req("cut", r.cut),
                        req("open_drawer", r.open_drawer), req("auto_print", r.auto_print)});
}

// As with Operation, position decides the value: "paused" is index 2 and must match the enumerator
// with value 2. A name outside the list is an error and does not fall back to kUnknown.
bool read_value(Deserializer& d, PrinterState& r) {
  std::size_t index = 0;
  if (!d.read_enum({"idle", "printing", "paused", "unknown"}, index)) return false;
  r = static_cast<PrinterState>(index);
  return true;
}

bool read_value(Deserializer& d, PrinterInfo& r) {
  return d.read_record("struct PrinterInfo",
                       {req("system_name", r.system_name), req("name", r.name), req("driver", r.driver),
                        req("is_default", r.is_default), req("state", r.state),
                        req("receipt_like", r.receipt_like)});
}

// Each element of `printers` goes through the PrinterInfo overload, so one bad printer fails the
// whole result.
bool read_value(Deserializer& d, PrintersResult& r) {
  return d.read_record("struct PrintersResult", {req("printers", r.printers), req("settings", r.settings)});
}

// The key literals are written separately from those in the reader, so renaming one means renaming
// the other; otherwise a record written here would fail to read back or lose an optional value.
void write_value(JsonWriter& w, const FiscalSettings& r) {
  w.begin_object();
  member(w, "enabled", r.enabled);
  member(w, "base_url", r.base_url);
  member(w, "factory_id", r.factory_id);
  member(w, "terminal_id", r.terminal_id);
  w.end_object();
}

// Writes the text, not the number, so stored JSON does not depend on the enumerators' values. The
// texts from to_text must equal the names the reader above accepts.
void write_value(JsonWriter& w, Operation r) { w.string(to_text(r)); }

void write_value(JsonWriter& w, const RefundRef& r) {
  w.begin_object();
  member(w, "terminal_id", r.terminal_id);
  member(w, "receipt_seq", r.receipt_seq);
  member(w, "fiscal_time", r.fiscal_time);
  member(w, "fiscal_sign", r.fiscal_sign);
  w.end_object();
}

void write_value(JsonWriter& w, const FiscalLine& r) {
  w.begin_object();
  member(w, "name", r.name);
  member(w, "barcode", r.barcode);
  member(w, "spic", r.spic);
  member(w, "package_code", r.package_code);
  member(w, "units", r.units);
  member(w, "owner_type", r.owner_type);
  member(w, "qty", r.qty);
  member(w, "line_amount", r.line_amount);
  member(w, "discount_amount", r.discount_amount);
  member(w, "vat_bp", r.vat_bp);
  w.end_object();
}

void write_value(JsonWriter& w, const FiscalSaleInput& r) {
  w.begin_object();
  member(w, "operation", r.operation);
  member(w, "order_id", r.order_id);
  member(w, "client_sale_id", r.client_sale_id);
  member(w, "return_id", r.return_id);
  member(w, "time", r.time);
  member(w, "lines", r.lines);
  member(w, "cash_amount", r.cash_amount);
  member(w, "card_amount", r.card_amount);
  member(w, "refund", r.refund);
  w.end_object();
}

void write_value(JsonWriter& w, const FiscalReceipt& r) {
  w.begin_object();
  member(w, "doc_key", r.doc_key);
  member(w, "operation", r.operation);
  member(w, "order_id", r.order_id);
  member(w, "client_sale_id", r.client_sale_id);
  member(w, "return_id", r.return_id);
  member(w, "total_amount", r.total_amount);
  member(w, "status", r.status);
  member(w, "error", r.error);
  member(w, "attempts", r.attempts);
  member(w, "terminal_id", r.terminal_id);
  member(w, "receipt_seq", r.receipt_seq);
  member(w, "fiscal_time", r.fiscal_time);
  member(w, "fiscal_sign", r.fiscal_sign);
  member(w, "qr_url", r.qr_url);
  member(w, "server_synced", r.server_synced);
  member(w, "server_error", r.server_error);
  member(w, "created_at_ms", r.created_at_ms);
  w.end_object();
}

// The keys match the member names letter for letter, unlike the snake_case of the other records.
void write_value(JsonWriter& w, const Drive& r) {
  w.begin_object();
  member(w, "FactoryID", r.FactoryID);
  member(w, "ReaderName", r.ReaderName);
  member(w, "AppletVersion", r.AppletVersion);
  w.end_object();
}

void write_value(JsonWriter& w, const DriveInfo& r) {
  w.begin_object();
  member(w, "TerminalID", r.TerminalID);
  member(w, "AppletVersion", r.AppletVersion);
  member(w, "Locked", r.Locked);
  member(w, "POSLocked", r.POSLocked);
  w.end_object();
}

void write_value(JsonWriter& w, const MemoryInfo& r) {
  w.begin_object();
  member(w, "ReceiptSeq", r.ReceiptSeq);
  member(w, "ReceiptsCount", r.ReceiptsCount);
  member(w, "ZReportsCount", r.ZReportsCount);
  member(w, "FirstUnacknowledgedReceiptTime", r.FirstUnacknowledgedReceiptTime);
  member(w, "LastOperationTime", r.LastOperationTime);
  w.end_object();
}

void write_value(JsonWriter& w, OfdLevel r) { w.string(to_text(r)); }

// Only written, with no reader here. `settings` is nested as an object of its own, and the level
// goes out as a text such as "warning".
void write_value(JsonWriter& w, const FiscalStatus& r) {
  w.begin_object();
  member(w, "settings", r.settings);
  member(w, "service_online", r.service_online);
  member(w, "drives", r.drives);
  member(w, "info", r.info);
  member(w, "memory", r.memory);
  member(w, "ofd_level", r.ofd_level);
  member(w, "failed", r.failed);
  member(w, "pending_server", r.pending_server);
  member(w, "error", r.error);
  w.end_object();
}

void write_value(JsonWriter& w, const PrinterSettings& r) {
  w.begin_object();
  member(w, "printer", r.printer);
  member(w, "width_mm", r.width_mm);
  member(w, "cut", r.cut);
  member(w, "open_drawer", r.open_drawer);
  member(w, "auto_print", r.auto_print);
  w.end_object();
}

void write_value(JsonWriter& w, PrinterState r) { w.string(to_text(r)); }

void write_value(JsonWriter& w, const PrinterInfo& r) {
  w.begin_object();
  member(w, "system_name", r.system_name);
  member(w, "name", r.name);
  member(w, "driver", r.driver);
  member(w, "is_default", r.is_default);
  member(w, "state", r.state);
  member(w, "receipt_like", r.receipt_like);
  w.end_object();
}

void write_value(JsonWriter& w, const PrintersResult& r) {
  w.begin_object();
  member(w, "printers", r.printers);
  member(w, "settings", r.settings);
  w.end_object();
}

// A failure comes back as a ReadError and no default settings take its place, so the caller must
// choose what to do. Text without `printer` reads with that member empty, while text without
// `width_mm` is refused.
json::ReadResult<PrinterSettings> parse_printer_settings(std::string_view text) {
  return json::read_from_text<PrinterSettings>(text);
}

}  // namespace pelvarok
