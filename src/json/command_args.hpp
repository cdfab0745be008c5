#pragma once
// Reads each command's argument record from the page's payload before the
// command's body runs. A failure is a plain text for the page:
// "invalid args `key` for command `name`: message". Each record has one
// read_args overload; a command whose record has none does not compile.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "records/command_args.hpp"

namespace pelvarok {

struct ArgsRejection {
  std::string text;
  bool operator==(const ArgsRejection&) const = default;
};

// Reads the keys of one command's payload in the order its reader asks for
// them, keeping the first failure.
class ArgReader {
 public:
  ArgReader(std::string_view command, const nlohmann::json& payload) : command_(command), payload_(&payload) {}

  // A reader for a call that carried raw bytes instead of a JSON payload: the
  // first key asked for fails.
  [[nodiscard]] static ArgReader for_bytes_payload(std::string_view command) { return ArgReader(command); }

  template <class T>
  bool required(std::string_view key, T& out);
  template <class T>
  bool optional(std::string_view key, std::optional<T>& out);
  // Refuses a value that was read but breaks a rule of the command's own.
  bool refuse(std::string_view key, const std::string& message) { return reject(key, message); }

  ArgsRejection take_rejection() { return std::move(*rejection_); }

 private:
  explicit ArgReader(std::string_view command) : command_(command), payload_(nullptr) {}

  const nlohmann::json* lookup(std::string_view key);
  template <class T>
  bool read(std::string_view key, const nlohmann::json& value, T& out);
  bool reject(std::string_view key, const std::string& message);

  std::string_view command_;
  const nlohmann::json* payload_;  // null for a bytes payload
  std::optional<ArgsRejection> rejection_;
};

namespace json {
class Deserializer;
}
bool read_value(json::Deserializer& d, RequestOwner& o);

inline bool read_args(ArgReader&, NoArgs&) { return true; }
bool read_args(ArgReader& r, DevicePairArgs& a);
bool read_args(ArgReader& r, DeviceSignInArgs& a);
bool read_args(ArgReader& r, DeviceBrowserLoginArgs& a);
bool read_args(ArgReader& r, ApiFetchArgs& a);
bool read_args(ArgReader& r, JournalListArgs& a);
bool read_args(ArgReader& r, OfflineCatalogArgs& a);
bool read_args(ArgReader& r, JournalRecordSaleArgs& a);
bool read_args(ArgReader& r, CatalogSnapshotCurrentArgs& a);
bool read_args(ArgReader& r, CatalogSnapshotReplaceArgs& a);
bool read_args(ArgReader& r, PrinterSettingsSaveArgs& a);
bool read_args(ArgReader& r, PrintDocumentArgs& a);
bool read_args(ArgReader& r, FiscalSettingsSaveArgs& a);
bool read_args(ArgReader& r, FiscalStatusArgs& a);
bool read_args(ArgReader& r, FiscalRegisterArgs& a);
bool read_args(ArgReader& r, FiscalRetryArgs& a);
bool read_args(ArgReader& r, FiscalReceiptArgs& a);
bool read_args(ArgReader& r, FiscalListArgs& a);
bool read_args(ArgReader& r, FiscalZArgs& a);
bool read_args(ArgReader& r, PageStateReadArgs& a);
bool read_args(ArgReader& r, PageStateWriteArgs& a);

// The arguments of `command` read from `payload` in the record's reading
// order, stopping at the first that fails.
template <class Args>
Expected<Args, ArgsRejection> read_command_args(std::string_view command, const nlohmann::json& payload) {
  ArgReader reader(command, payload);
  Args args{};
  if (!read_args(reader, args)) return fail(reader.take_rejection());
  return args;
}

// The rejection of a call that carried raw bytes instead of a JSON payload;
// none for a command that takes no argument (it never looks at its payload).
template <class Args>
std::optional<ArgsRejection> bytes_payload_rejection_for(std::string_view command) {
  ArgReader reader = ArgReader::for_bytes_payload(command);
  Args args{};
  if (read_args(reader, args)) return std::nullopt;
  return reader.take_rejection();
}

}  // namespace pelvarok
