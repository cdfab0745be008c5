/*
 * Reads the arguments of the page's commands from the JSON payload of an IPC call into typed
 * structs. ArgReader finds a key, has its value deserialized and records a rejection naming the
 * key and the command when that fails. The read_args overloads chain these calls with
 * short-circuit operators, so reading stops at the first failure and fields after it are left as
 * they were. Rules that go beyond a field's type, such as lengths and keys that exclude one
 * another, are checked once the fields are read.
 */
#include "json/command_args.hpp"

#include "json/fiscal_json.hpp"
#include "json/offline_json.hpp"
#include "json/receipt_document_json.hpp"
#include "json/value_reader.hpp"

namespace pelvarok {

template <class T>
bool ArgReader::required(std::string_view key, T& out) {
  if (const nlohmann::json* v = lookup(key)) return read(key, *v, out);
  // lookup returns null both for an absent key and for a bytes payload. In the second case it has
  // already recorded the better message, which must not be replaced by "missing required key".
  if (rejection_) return false;
  return reject(key, "command " + std::string(command_) + " missing required key " + std::string(key));
}

template <class T>
bool ArgReader::optional(std::string_view key, std::optional<T>& out) {
  if (const nlohmann::json* v = lookup(key)) return read(key, *v, out);
  // Absence is fine here, but a bytes payload is still an error. The test looks at the reader's
  // stored rejection, so a reader that has already rejected something does not accept an absent
  // key either.
  if (rejection_) return false;
  out.reset();
  return true;
}

const nlohmann::json* ArgReader::lookup(std::string_view key) {
  if (payload_ == nullptr) {
    reject(key, "command " + std::string(command_) + " expected a value for key " + std::string(key) +
                    " but the IPC call used a bytes payload");
    return nullptr;
  }
  // A payload that is JSON but not an object counts as having no keys: required keys are then
  // reported missing, and optional ones are left empty.
  if (!payload_->is_object()) return nullptr;
  auto it = payload_->find(key);
  // Points into the payload itself; the value is not copied.
  return it == payload_->end() ? nullptr : &*it;
}

template <class T>
bool ArgReader::read(std::string_view key, const nlohmann::json& value, T& out) {
  json::ValueDeserializer d(value);
  if (read_value(d, out)) return true;
  // The deserializer's own message is used when it left one, with a general text as the fallback.
  return reject(key, d.error().value_or("invalid value"));
}

// Returns false so that callers can record and fail in one statement. A print_document call
// without doc reads "invalid args `doc` for command `print_document`: command print_document
// missing required key doc".
bool ArgReader::reject(std::string_view key, const std::string& message) {
  rejection_ = ArgsRejection{"invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
                             "`: " + message};
  return false;
}

bool read_args(ArgReader& r, DevicePairArgs& a) {
  return r.required("base_url", a.base_url) && r.required("code", a.code) && r.required("name", a.name);
}

bool read_args(ArgReader& r, DeviceSignInArgs& a) {
  return r.required("email", a.email) && r.required("password", a.password);
}

bool read_args(ArgReader& r, DeviceBrowserLoginArgs& a) { return r.optional("base_url", a.base_url); }

bool read_value(json::Deserializer& d, RequestOwner& o) {
  return d.read_record("struct RequestOwner", {json::req("user", o.user), json::req("shop", o.shop)});
}

bool read_args(ArgReader& r, ApiFetchArgs& a) {
  if (!r.required("method", a.method) || !r.required("path", a.path) || !r.optional("body", a.body) ||
      !r.required("headers", a.headers) || !r.optional("owner", a.owner)) {
    return false;
  }
  // An owner of no name would match no session: it is the page's mistake, said as one.
  if (a.owner && (a.owner->user.empty() || a.owner->shop.empty())) {
    return r.refuse("owner", "an owner names its user and its shop");
  }
  return true;
}

bool read_args(ArgReader& r, JournalListArgs& a) { return r.optional("status", a.status) && r.optional("limit", a.limit); }

bool read_args(ArgReader& r, OfflineCatalogArgs& a) {
  if (!r.optional("after", a.after) || !r.optional("limit", a.limit) || !r.optional("code", a.code)) return false;
  if (!a.code) return true;
  // The length is counted in bytes, so a code with non-ASCII characters reaches the limit with
  // fewer characters. A code of exactly kMaxCatalogCodeBytes still passes.
  if (a.code->empty() || a.code->size() > kMaxCatalogCodeBytes) {
    return r.refuse("code", "invalid length " + std::to_string(a.code->size()) + ", expected a code of 1 to " +
                                std::to_string(kMaxCatalogCodeBytes) + " bytes");
  }
  // Refused instead of ignored, so a page that mixes a lookup with paging learns of it and does
  // not get an answer to a different question.
  if (a.after || a.limit) return r.refuse("code", "a code is looked up alone, without `after` or `limit`");
  return true;
}

bool read_args(ArgReader& r, JournalRecordSaleArgs& a) { return r.required("input", a.input); }

bool read_args(ArgReader& r, CatalogSnapshotCurrentArgs& a) { return r.required("scope", a.scope); }

bool read_args(ArgReader& r, CatalogSnapshotReplaceArgs& a) { return r.required("input", a.input); }

bool read_args(ArgReader& r, PrinterSettingsSaveArgs& a) { return r.required("settings", a.settings); }

bool read_args(ArgReader& r, PrintDocumentArgs& a) {
  // The page has to state cash_sale, with no default taken for it, because together with the
  // till's settings it decides whether the drawer opens.
  return r.required("doc", a.doc) && r.required("cash_sale", a.cash_sale);
}

bool read_args(ArgReader& r, FiscalSettingsSaveArgs& a) { return r.required("settings", a.settings); }

bool read_args(ArgReader& r, FiscalStatusArgs& a) { return r.required("now_local", a.now_local); }

bool read_args(ArgReader& r, FiscalRegisterArgs& a) { return r.required("input", a.input); }

bool read_args(ArgReader& r, FiscalRetryArgs& a) { return r.required("doc_key", a.doc_key); }

bool read_args(ArgReader& r, FiscalReceiptArgs& a) { return r.required("doc_key", a.doc_key); }

bool read_args(ArgReader& r, FiscalListArgs& a) { return r.optional("status", a.status) && r.optional("limit", a.limit); }

bool read_args(ArgReader& r, FiscalZArgs& a) { return r.required("open", a.open); }

namespace {

// Shared by the read and the write, so both accept the same keys and a key that could be written
// can also be asked for.
bool read_page_state_key(ArgReader& r, std::string& key) {
  if (!r.required("key", key)) return false;
  if (key.empty() || key.size() > kMaxPageStateKeyBytes) {
    return r.refuse("key", "invalid length " + std::to_string(key.size()) + ", expected a key of 1 to " +
                               std::to_string(kMaxPageStateKeyBytes) + " bytes");
  }
  return true;
}

}  // namespace

bool read_args(ArgReader& r, PageStateReadArgs& a) { return read_page_state_key(r, a.key); }

bool read_args(ArgReader& r, PageStateWriteArgs& a) {
  if (!read_page_state_key(r, a.key) || !r.required("value", a.value)) return false;
  // The key must be present in the payload, yet the field may hold no value, and then there is no
  // size to check. The limit counts bytes, and a value of exactly that size is accepted.
  if (a.value && a.value->size() > kMaxPageStateValueBytes) {
    return r.refuse("value", "too large: " + std::to_string(a.value->size()) + " bytes, at most " +
                                 std::to_string(kMaxPageStateValueBytes) + " are kept");
  }
  return true;
}

}  // namespace pelvarok
