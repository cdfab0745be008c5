/*
 * Declares the overloads by which the generic readers and writers reach each fiscal and printing
 * record. The templates in pelvarok::json call read_value without a qualifier and find these by
 * argument-dependent lookup, which is why they stand in the records' own namespace.
 */
#pragma once
// JSON forms of the fiscal and printing records.

#include <string_view>

#include "json/deserializer.hpp"
#include "json/writer.hpp"
#include "records/fiscal.hpp"

namespace pelvarok {

// Each overload returns false once the reader has recorded an error, and the caller must then stop
// and return false too.
bool read_value(json::Deserializer& d, FiscalSettings& r);
bool read_value(json::Deserializer& d, Operation& r);
bool read_value(json::Deserializer& d, RefundRef& r);
bool read_value(json::Deserializer& d, FiscalLine& r);
bool read_value(json::Deserializer& d, FiscalSaleInput& r);
bool read_value(json::Deserializer& d, FiscalReceipt& r);
bool read_value(json::Deserializer& d, PrinterSettings& r);
bool read_value(json::Deserializer& d, PrinterState& r);
bool read_value(json::Deserializer& d, PrinterInfo& r);
bool read_value(json::Deserializer& d, PrintersResult& r);

// Writers return nothing: they append to `w`, and each record opens and closes its own object.
void write_value(json::JsonWriter& w, const FiscalSettings& r);
void write_value(json::JsonWriter& w, Operation r);
void write_value(json::JsonWriter& w, const RefundRef& r);
void write_value(json::JsonWriter& w, const FiscalLine& r);
void write_value(json::JsonWriter& w, const FiscalSaleInput& r);
void write_value(json::JsonWriter& w, const FiscalReceipt& r);
// The module's records keep their capitalised keys, every field written.
void write_value(json::JsonWriter& w, const Drive& r);
void write_value(json::JsonWriter& w, const DriveInfo& r);
void write_value(json::JsonWriter& w, const MemoryInfo& r);
// An enumeration is written as its text from to_text, here "none", "warning" or "critical".
void write_value(json::JsonWriter& w, OfdLevel r);
void write_value(json::JsonWriter& w, const FiscalStatus& r);
void write_value(json::JsonWriter& w, const PrinterSettings& r);
void write_value(json::JsonWriter& w, PrinterState r);
void write_value(json::JsonWriter& w, const PrinterInfo& r);
void write_value(json::JsonWriter& w, const PrintersResult& r);

// The text stored under "printer.settings", read with the server-body discipline.
[[nodiscard]] json::ReadResult<PrinterSettings> parse_printer_settings(std::string_view text);

}  // namespace pelvarok
