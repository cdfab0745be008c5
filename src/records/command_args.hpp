#pragma once
// The decoded arguments of each of the 34 commands. A command without
// arguments decodes to NoArgs and never looks at its payload.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "records/fiscal.hpp"
#include "records/offline.hpp"
#include "records/receipt_document.hpp"

namespace pelvarok {

struct NoArgs {
  bool operator==(const NoArgs&) const = default;
};

struct DevicePairArgs {
  std::string base_url;
  std::string code;
  std::string name;
  bool operator==(const DevicePairArgs&) const = default;
};

struct DeviceSignInArgs {
  std::string email;
  std::string password;
  bool operator==(const DeviceSignInArgs&) const = default;
};

struct DeviceBrowserLoginArgs {
  std::optional<std::string> base_url;
  bool operator==(const DeviceBrowserLoginArgs&) const = default;
};

// The cashier whose kept purchase a request carries, as the page names them:
// the session's user id, and the pairing's device id as the shop.
struct RequestOwner {
  std::string user;
  std::string shop;
  bool operator==(const RequestOwner&) const = default;
};

struct ApiFetchArgs {
  std::string method;
  std::string path;
  std::optional<std::string> body;
  std::vector<std::pair<std::string, std::string>> headers;  // (name, value)
  // Set on a kept purchase's request: it leaves only under its owner's session.
  std::optional<RequestOwner> owner;
  bool operator==(const ApiFetchArgs&) const = default;
};

struct JournalListArgs {
  std::optional<std::string> status;
  std::optional<std::int64_t> limit;  // the command uses 100 when none
  bool operator==(const JournalListArgs&) const = default;
};

// One page of the offline catalog: the items after the one named (from the
// first without one), at most `limit` of them (all without a limit). A count
// of items has no negative value: the reader refuses one rather than let it
// mean "no limit". With `code` instead, only the items that code may stand
// for (a scan while the page still reads the catalog's pages): the reader
// refuses a code beside a cursor or a limit, and one of no byte or of more
// than kMaxCatalogCodeBytes.
inline constexpr std::size_t kMaxCatalogCodeBytes = 256;
struct OfflineCatalogArgs {
  std::optional<std::string> after;  // a variant id of the current snapshot
  std::optional<std::uint32_t> limit;
  std::optional<std::string> code;  // a barcode or sku as scanned or typed
  bool operator==(const OfflineCatalogArgs&) const = default;
};

struct JournalRecordSaleArgs {
  RecordSaleInput input;
  bool operator==(const JournalRecordSaleArgs&) const = default;
};

struct CatalogSnapshotCurrentArgs {
  SnapshotScope scope;
  bool operator==(const CatalogSnapshotCurrentArgs&) const = default;
};

struct CatalogSnapshotReplaceArgs {
  CatalogSnapshotInput input;
  bool operator==(const CatalogSnapshotReplaceArgs&) const = default;
};

struct PrinterSettingsSaveArgs {
  PrinterSettings settings;
  bool operator==(const PrinterSettingsSaveArgs&) const = default;
};

struct PrintDocumentArgs {
  Document doc;
  bool cash_sale = false;
  bool operator==(const PrintDocumentArgs&) const = default;
};

struct FiscalSettingsSaveArgs {
  FiscalSettings settings;
  bool operator==(const FiscalSettingsSaveArgs&) const = default;
};

struct FiscalStatusArgs {
  std::string now_local;
  bool operator==(const FiscalStatusArgs&) const = default;
};

struct FiscalRegisterArgs {
  FiscalSaleInput input;
  bool operator==(const FiscalRegisterArgs&) const = default;
};

struct FiscalRetryArgs {
  std::string doc_key;
  bool operator==(const FiscalRetryArgs&) const = default;
};

struct FiscalReceiptArgs {
  std::string doc_key;
  bool operator==(const FiscalReceiptArgs&) const = default;
};

struct FiscalListArgs {
  std::optional<std::string> status;
  std::optional<std::int64_t> limit;
  bool operator==(const FiscalListArgs&) const = default;
};

// The page's own kept state: a key of 1 to kMaxPageStateKeyBytes bytes and a
// value of at most kMaxPageStateValueBytes (an attempt's bodies, an owed
// receipt); the reader refuses more rather than keep a store that only grows.
inline constexpr std::size_t kMaxPageStateKeyBytes = 128;
inline constexpr std::size_t kMaxPageStateValueBytes = 1024 * 1024;
struct PageStateReadArgs {
  std::string key;
  bool operator==(const PageStateReadArgs&) const = default;
};

// The value is required, null included: null forgets the key.
struct PageStateWriteArgs {
  std::string key;
  std::optional<std::string> value;
  bool operator==(const PageStateWriteArgs&) const = default;
};

struct FiscalZArgs {
  bool open = false;
  bool operator==(const FiscalZArgs&) const = default;
};

// Any command's argument record, as the table reads it by command name for
// code that does not know the command in advance (the argument tests, the
// fuzz target). A row whose record is missing here does not compile.
using CommandArgs =
    std::variant<NoArgs, DevicePairArgs, DeviceSignInArgs, DeviceBrowserLoginArgs, ApiFetchArgs, JournalListArgs,
                 OfflineCatalogArgs, JournalRecordSaleArgs, CatalogSnapshotCurrentArgs, CatalogSnapshotReplaceArgs,
                 PrinterSettingsSaveArgs, PrintDocumentArgs, FiscalSettingsSaveArgs, FiscalStatusArgs,
                 FiscalRegisterArgs, FiscalRetryArgs, FiscalReceiptArgs, FiscalListArgs, FiscalZArgs,
                 PageStateReadArgs, PageStateWriteArgs>;

}  // namespace pelvarok
