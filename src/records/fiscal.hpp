/*
 * Plain value records passed between the page's commands, the fiscal queue and the printer code;
 * the header itself holds no logic beyond comparison. Settings records travel both ways:
 * FiscalSettings and PrinterSettings arrive in save commands and come back inside FiscalStatus and
 * PrintersResult. A sale enters as FiscalSaleInput with its FiscalLine items and is shown later as
 * a FiscalReceipt. The defaulted comparisons cover each member, so a field added to a record takes
 * part in equality without further edits.
 */
#pragma once
// Records of fiscal registration and receipt printing. Declaration order is
// JSON order and the order of a record's array form.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/fiscal_module.hpp"

namespace pelvarok {

struct FiscalSettings {
  bool enabled = false;
  std::string base_url;
  std::optional<std::string> factory_id;
  std::optional<std::string> terminal_id;
  bool operator==(const FiscalSettings&) const = default;
};

enum class Operation { kSale, kRefund };
[[nodiscard]] std::string_view to_text(Operation operation);
// The result is optional so that text naming no operation stays distinct from kSale, the value a
// fresh FiscalSaleInput starts with.
[[nodiscard]] std::optional<Operation> operation_from_text(std::string_view text);

// The registered receipt a refund refers to.
struct RefundRef {
  std::string terminal_id;
  std::int64_t receipt_seq = 0;
  std::string fiscal_time;
  std::string fiscal_sign;
  bool operator==(const RefundRef&) const = default;
};

struct FiscalLine {
  std::string name;
  std::optional<std::string> barcode;
  std::string spic;
  std::string package_code;
  // Optional, so an absent count is not the same as a count of 0, and the two compare unequal.
  std::optional<std::uint64_t> units;
  std::uint8_t owner_type = 0;
  std::int64_t qty = 0;
  std::int64_t line_amount = 0;
  std::int64_t discount_amount = 0;
  std::int64_t vat_bp = 0;
  bool operator==(const FiscalLine&) const = default;
};

// A sale or refund to register with the fiscal module.
struct FiscalSaleInput {
  Operation operation = Operation::kSale;
  std::optional<std::string> order_id;
  std::optional<std::string> client_sale_id;
  std::optional<std::string> return_id;
  std::string time;
  std::vector<FiscalLine> lines;
  std::int64_t cash_amount = 0;
  std::int64_t card_amount = 0;
  // The type does not tie this to operation: a kRefund without a reference, or a kSale with one,
  // can be built, so code reading it must test for a value first.
  std::optional<RefundRef> refund;
  bool operator==(const FiscalSaleInput&) const = default;
};

// A queued fiscal receipt as the page sees it.
struct FiscalReceipt {
  std::string doc_key;
  std::string operation;
  std::optional<std::string> order_id;
  std::optional<std::string> client_sale_id;
  std::optional<std::string> return_id;
  std::int64_t total_amount = 0;
  std::string status;
  std::optional<std::string> error;
  std::int64_t attempts = 0;
  // From here to qr_url the fields parallel the members of Registered, and the first four also
  // match RefundRef, where they are not optional: a reference can be filled from this record only
  // once all four hold values.
  std::optional<std::string> terminal_id;
  std::optional<std::int64_t> receipt_seq;
  std::optional<std::string> fiscal_time;
  std::optional<std::string> fiscal_sign;
  std::optional<std::string> qr_url;
  bool server_synced = false;
  std::optional<std::string> server_error;
  std::int64_t created_at_ms = 0;
  bool operator==(const FiscalReceipt&) const = default;
};

// Declared in rising order, and enum values compare by that order: kWarning < kCritical holds, so
// a new level belongs at its place in the scale.
enum class OfdLevel { kNone, kWarning, kCritical };
[[nodiscard]] std::string_view to_text(OfdLevel level);
[[nodiscard]] std::optional<OfdLevel> ofd_level_from_text(std::string_view text);

struct FiscalStatus {
  FiscalSettings settings;
  bool service_online = false;
  std::vector<Drive> drives;
  std::optional<DriveInfo> info;
  std::optional<MemoryInfo> memory;
  OfdLevel ofd_level = OfdLevel::kNone;
  std::int64_t failed = 0;
  std::int64_t pending_server = 0;
  std::optional<std::string> error;
  bool operator==(const FiscalStatus&) const = default;
};

struct PrinterSettings {
  std::optional<std::string> printer;  // system_name of the chosen queue
  // Eight bits hold 0 to 255; 0 is also what a record has before a width is set.
  std::uint8_t width_mm = 0;
  bool cut = false;
  bool open_drawer = false;
  bool auto_print = false;
  bool operator==(const PrinterSettings&) const = default;
};

enum class PrinterState { kIdle, kPrinting, kPaused, kUnknown };
[[nodiscard]] std::string_view to_text(PrinterState state);
[[nodiscard]] std::optional<PrinterState> printer_state_from_text(std::string_view text);

struct PrinterInfo {
  std::string system_name;
  std::string name;
  std::string driver;
  bool is_default = false;
  // Starts as kUnknown, so a queue whose state was not filled in does not pass for an idle one.
  PrinterState state = PrinterState::kUnknown;
  bool receipt_like = false;
  bool operator==(const PrinterInfo&) const = default;
};

struct PrintersResult {
  std::vector<PrinterInfo> printers;
  // settings.printer may be empty or name a queue that is not in printers, since nothing here
  // links them; a lookup by system_name has to allow for no match.
  PrinterSettings settings;
  bool operator==(const PrintersResult&) const = default;
};

}  // namespace pelvarok
