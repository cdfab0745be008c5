#include "json/command_args.hpp"

#include <functional>

#include "json/fiscal_json.hpp"
#include "json/offline_json.hpp"
#include "json/receipt_document_json.hpp"
#include "json/value_reader.hpp"

namespace pelvarok {

namespace {

class ArgReader {
 public:
  ArgReader(std::string_view command, const nlohmann::json& payload) : command_(command), payload_(payload) {}

  template <class T>
  bool required(std::string_view key, T& out) {
    if (const nlohmann::json* v = lookup(key)) return read(key, *v, out);
    return reject(key, "command " + std::string(command_) + " missing required key " + std::string(key));
  }

  template <class T>
  bool optional(std::string_view key, std::optional<T>& out) {
    if (const nlohmann::json* v = lookup(key)) return read(key, *v, out);
    out.reset();
    return true;
  }

  ArgsRejection take_rejection() { return std::move(*rejection_); }

 private:
  const nlohmann::json* lookup(std::string_view key) const {
    if (!payload_.is_object()) return nullptr;
    auto it = payload_.find(key);
    return it == payload_.end() ? nullptr : &*it;
  }

  template <class T>
  bool read(std::string_view key, const nlohmann::json& value, T& out) {
    json::ValueDeserializer d(value);
    if (read_value(d, out)) return true;
    return reject(key, d.error().value_or("invalid value"));
  }

  bool reject(std::string_view key, const std::string& message) {
    rejection_ = ArgsRejection{"invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
                               "`: " + message};
    return false;
  }

  std::string_view command_;
  const nlohmann::json& payload_;
  std::optional<ArgsRejection> rejection_;
};

using Decoder = std::function<std::optional<CommandArgs>(ArgReader&)>;

template <class T>
std::optional<CommandArgs> done(bool ok, T&& args) {
  if (!ok) return std::nullopt;
  return CommandArgs{std::forward<T>(args)};
}

std::optional<CommandArgs> no_args(ArgReader&) { return CommandArgs{NoArgs{}}; }

struct CommandEntry {
  std::string_view name;
  std::string_view first_key;  // empty for a command without arguments
  Decoder decode;
};

const std::vector<CommandEntry>& command_table() {
  static const std::vector<CommandEntry> table = {
      {"sync_now", "", no_args},
      {"device_pair", "base_url",
       [](ArgReader& r) {
         DevicePairArgs a;
         return done(r.required("base_url", a.base_url) && r.required("code", a.code) && r.required("name", a.name),
                     std::move(a));
       }},
      {"device_sign_in", "email",
       [](ArgReader& r) {
         DeviceSignInArgs a;
         return done(r.required("email", a.email) && r.required("password", a.password), std::move(a));
       }},
      {"device_browser_login", "base_url",
       [](ArgReader& r) {
         DeviceBrowserLoginArgs a;
         return done(r.optional("base_url", a.base_url), std::move(a));
       }},
      {"device_browser_login_cancel", "", no_args},
      {"device_sign_out", "", no_args},
      {"device_unpair", "", no_args},
      {"api_fetch", "method",
       [](ArgReader& r) {
         ApiFetchArgs a;
         return done(r.required("method", a.method) && r.required("path", a.path) && r.optional("body", a.body) &&
                         r.required("headers", a.headers),
                     std::move(a));
       }},
      {"update_check", "", no_args},
      {"update_install", "", no_args},
      {"update_status", "", no_args},
      {"update_open_download_page", "", no_args},
      {"desktop_status", "", no_args},
      {"cached_me", "", no_args},
      {"journal_counts", "", no_args},
      {"journal_list", "status",
       [](ArgReader& r) {
         JournalListArgs a;
         return done(r.optional("status", a.status) && r.optional("limit", a.limit), std::move(a));
       }},
      {"journal_record_sale", "input",
       [](ArgReader& r) {
         JournalRecordSaleArgs a;
         return done(r.required("input", a.input), std::move(a));
       }},
      {"catalog_snapshot_current", "scope",
       [](ArgReader& r) {
         CatalogSnapshotCurrentArgs a;
         return done(r.required("scope", a.scope), std::move(a));
       }},
      {"catalog_snapshot_replace", "input",
       [](ArgReader& r) {
         CatalogSnapshotReplaceArgs a;
         return done(r.required("input", a.input), std::move(a));
       }},
      {"offline_catalog", "", no_args},
      {"printers_list", "", no_args},
      {"printer_settings_save", "settings",
       [](ArgReader& r) {
         PrinterSettingsSaveArgs a;
         return done(r.required("settings", a.settings), std::move(a));
       }},
      {"print_document", "doc",
       [](ArgReader& r) {
         PrintDocumentArgs a;
         return done(r.required("doc", a.doc) && r.required("cash_sale", a.cash_sale), std::move(a));
       }},
      {"print_test", "", no_args},
      {"fiscal_settings_get", "", no_args},
      {"fiscal_settings_save", "settings",
       [](ArgReader& r) {
         FiscalSettingsSaveArgs a;
         return done(r.required("settings", a.settings), std::move(a));
       }},
      {"fiscal_status", "now_local",
       [](ArgReader& r) {
         FiscalStatusArgs a;
         return done(r.required("now_local", a.now_local), std::move(a));
       }},
      {"fiscal_register", "input",
       [](ArgReader& r) {
         FiscalRegisterArgs a;
         return done(r.required("input", a.input), std::move(a));
       }},
      {"fiscal_retry", "doc_key",
       [](ArgReader& r) {
         FiscalRetryArgs a;
         return done(r.required("doc_key", a.doc_key), std::move(a));
       }},
      {"fiscal_receipt", "doc_key",
       [](ArgReader& r) {
         FiscalReceiptArgs a;
         return done(r.required("doc_key", a.doc_key), std::move(a));
       }},
      {"fiscal_list", "status",
       [](ArgReader& r) {
         FiscalListArgs a;
         return done(r.optional("status", a.status) && r.optional("limit", a.limit), std::move(a));
       }},
      {"fiscal_z", "open",
       [](ArgReader& r) {
         FiscalZArgs a;
         return done(r.required("open", a.open), std::move(a));
       }},
  };
  return table;
}

const CommandEntry* find_command(std::string_view command) {
  for (const auto& entry : command_table()) {
    if (entry.name == command) return &entry;
  }
  return nullptr;
}

}  // namespace

const std::vector<std::string_view>& command_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const auto& entry : command_table()) out.push_back(entry.name);
    return out;
  }();
  return names;
}

std::optional<ArgsResult> decode_args(std::string_view command, const nlohmann::json& payload) {
  const CommandEntry* entry = find_command(command);
  if (!entry) return std::nullopt;
  ArgReader reader(command, payload);
  std::optional<CommandArgs> args = entry->decode(reader);
  if (!args) return ArgsResult(fail(reader.take_rejection()));
  return ArgsResult(std::move(*args));
}

std::optional<ArgsRejection> bytes_payload_rejection(std::string_view command) {
  const CommandEntry* entry = find_command(command);
  if (!entry || entry->first_key.empty()) return std::nullopt;
  const std::string key(entry->first_key);
  return ArgsRejection{"invalid args `" + key + "` for command `" + std::string(command) + "`: command " +
                       std::string(command) + " expected a value for key " + key +
                       " but the IPC call used a bytes payload"};
}

}  // namespace pelvarok
