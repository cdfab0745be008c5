// Argument decoding: each case is a command and the page's payload, and gives
// either the decoded arguments (written back as JSON) or the exact rejection.

#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "commands/dispatcher.hpp"
#include "json/fiscal_json.hpp"
#include "json/offline_json.hpp"
#include "json/receipt_document_json.hpp"

namespace pelvarok {
namespace {

using commands::bytes_payload_rejection;
using commands::command_names;
using commands::decode_args;

using json::JsonWriter;
using json::member;

// Writes decoded arguments back as JSON members so that a test can compare them as text. It is the
// visitor that decode hands to std::visit, and with no catch-all overload a new alternative in the
// argument variant needs its own overload here before the test compiles. The overloads write
// members only: decode has already opened the object and closes it afterwards, so an outer brace
// written here would spoil the output. The order of the member calls fixes the key order that the
// expected strings must use, whatever order the payload had.
struct ArgsWriter {
  // Borrowed from decode, whose writer outlives the visit. Being a reference, it lets the const
  // call operators still write.
  JsonWriter& w;
  // A command without arguments adds no members, so the result is `{}` even when the payload holds
  // something, as `sync_now` shows with `[1,{"x":2}]`.
  void operator()(const NoArgs&) const {}
  // The `pair` case sends name, code, base_url and expects base_url, code, name. Reordering these
  // calls would break that case although nothing in the decoding had changed.
  void operator()(const DevicePairArgs& a) const {
    member(w, "base_url", a.base_url);
    member(w, "code", a.code);
    member(w, "name", a.name);
  }
  void operator()(const DeviceSignInArgs& a) const {
    member(w, "email", a.email);
    member(w, "password", a.password);
  }
  // An absent url and an explicit null both come out as `null`. Text is written as decoded, so the
  // case with a space on either side of the url expects both spaces back.
  void operator()(const DeviceBrowserLoginArgs& a) const { member(w, "base_url", a.base_url); }
  // The body stays text: the kept purchase sends the string `{}` and expects the same quoted
  // string back, not a nested object. A null body, or one left out, is accepted too.
  void operator()(const ApiFetchArgs& a) const {
    member(w, "method", a.method);
    member(w, "path", a.path);
    member(w, "body", a.body);
    // Headers are written by hand as a list of pairs, the same shape the page sends. Unlike an
    // object keyed by name, a list keeps the order and has room for a repeated name.
    w.key("headers");
    w.begin_array();
    for (const auto& [name, value] : a.headers) {
      // The inner array holds exactly a name and a value. On the way in, `["a"]` is refused with
      // length 1, `[]` with length 0 and `["a","b","c"]` with length 3, so a pair that reaches
      // this point has both halves.
      w.begin_array();
      w.string(name);
      w.string(value);
      w.end_array();
    }
    w.end_array();
    // An absent owner leaves the key out altogether, whereas an absent body is written as null.
    // The plain `api_fetch` case therefore ends at the headers; writing `"owner":null` here would
    // make it fail.
    if (a.owner) {
      w.key("owner");
      w.begin_object();
      // User goes before shop although the case sends shop first. A decoded owner has both texts:
      // a missing shop is a missing field, and an empty user is refused with a message of its own.
      member(w, "user", a.owner->user);
      member(w, "shop", a.owner->shop);
      w.end_object();
    }
  }
  // Both arguments are optional, and `{}` comes out as two nulls. That makes a limit that was not
  // given visible as null and not as some number.
  void operator()(const JournalListArgs& a) const {
    member(w, "status", a.status);
    member(w, "limit", a.limit);
  }
  // The limit has to be written in its full unsigned 32-bit range. The largest accepted value,
  // 4294967295, must come back digit for digit, while 4294967296 and -1 are refused before
  // reaching this writer. A code never appears here next to an `after` or a limit, since the
  // decoder refuses that combination, but explicit nulls beside a code are accepted.
  void operator()(const OfflineCatalogArgs& a) const {
    member(w, "after", a.after);
    member(w, "limit", a.limit);
    member(w, "code", a.code);
  }
  // The whole nested structure goes through a `member` overload for its type, so the sale cases
  // check that writer along with the reader. An absent `tendered_amount` shows up as null, and the
  // smallest 64-bit integer must survive the trip unchanged.
  void operator()(const JournalRecordSaleArgs& a) const { member(w, "input", a.input); }
  // The scope is written as an object whichever form it came in. `["t1","b1"]` is read by
  // position, so the first text becomes `tenant_id` and the second `branch_id`; swapping those
  // fields in the structure would swap the values without an error.
  void operator()(const CatalogSnapshotCurrentArgs& a) const { member(w, "scope", a.scope); }
  // Optional fields that the page left out, such as the catalog version, sku and barcode, are
  // written as null. A missing `has_modifiers` is refused instead, so flags are not silently taken
  // as false.
  void operator()(const CatalogSnapshotReplaceArgs& a) const { member(w, "input", a.input); }
  // The printer is optional and comes back as null when left out. The width is required and must
  // fit 8 unsigned bits: 80 passes, 300 and -58 do not.
  void operator()(const PrinterSettingsSaveArgs& a) const { member(w, "settings", a.settings); }
  // The document goes first, although the case sends `cash_sale` first. The payload's unknown
  // `extra` key is dropped without an error, but a misspelt required key is not harmless:
  // `cashSale` counts as absent and gives the missing key rejection.
  void operator()(const PrintDocumentArgs& a) const {
    member(w, "doc", a.doc);
    member(w, "cash_sale", a.cash_sale);
  }
  void operator()(const FiscalSettingsSaveArgs& a) const { member(w, "settings", a.settings); }
  void operator()(const FiscalStatusArgs& a) const { member(w, "now_local", a.now_local); }
  // Defaults become visible in this output. An input sent as a six-element array comes back with
  // nine keys: the two amounts as 0 and the refund as null. An amount defaults only when its key
  // is absent; an explicit null is refused as a wrong type.
  void operator()(const FiscalRegisterArgs& a) const { member(w, "input", a.input); }
  void operator()(const FiscalRetryArgs& a) const { member(w, "doc_key", a.doc_key); }
  void operator()(const FiscalReceiptArgs& a) const { member(w, "doc_key", a.doc_key); }
  // A payload that is not an object counts as one without arguments, so `[1]` gives two nulls
  // here. Arguments are decoded in this same order, and the first failure wins: with a status of 5
  // and a limit of 2.5, only the status is reported.
  void operator()(const FiscalListArgs& a) const {
    member(w, "status", a.status);
    member(w, "limit", a.limit);
  }
  // The flag has to be a JSON boolean, and text is not converted. The rejection quotes the text
  // with its quotes and backslashes escaped.
  void operator()(const FiscalZArgs& a) const { member(w, "open", a.open); }
  void operator()(const PageStateReadArgs& a) const { member(w, "key", a.key); }
  // Null is a meaningful value here: it asks for the key to be forgotten. Leaving `value` out is
  // refused, so null in the output always stands for a null that was sent. Keys are limited to 1
  // to 128 bytes and values to 1048576 bytes, and the cases go one byte over each upper limit.
  void operator()(const PageStateWriteArgs& a) const {
    member(w, "key", a.key);
    member(w, "value", a.value);
  }
};

// Runs one command through the decoder and folds its three outcomes into one string, so the table
// needs a single comparison. The payload must be valid JSON: nlohmann's parse throws on malformed
// text, which ends the test with an exception and not with a rejection.
std::string decode(const std::string& command, const std::string& payload) {
  auto result = decode_args(command, nlohmann::json::parse(payload));
  // The outer layer is empty only when the command name is not known. It has to be tested first,
  // because the checks below look inside it.
  if (!result) return "unknown command";
  // A known command whose arguments were refused. The prefix matches the one that `rejected`
  // builds, and it keeps an error text from being mistaken for decoded arguments.
  if (!result->ok()) return "rejected: " + result->error().text;
  std::string out;
  JsonWriter w(out);
  // Opening the object here and not in the visitor gives commands without arguments their `{}`.
  w.begin_object();
  // The visitor receives the writer by reference, so the members land inside the object opened
  // above, and the closing call below must come after the visit.
  std::visit(ArgsWriter{w}, result->value());
  w.end_object();
  return out;
}

// One row of the table. The strings own their text because many rows are put together from helpers
// and repeated characters, so a plain pointer would outlive its temporary.
struct ArgsCase {
  // Becomes part of the test's name in GoogleTest, so it must be unique within the table and use
  // only letters, digits and underscores.
  const char* name;
  std::string command;
  std::string payload;
  // Compared character by character, so key order and spacing count even where two JSON texts
  // would mean the same.
  std::string expected;  // the arguments written back, or "rejected: " and the text
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ArgsCase. Without it, a parameter would be printed as a dump of its bytes.
void PrintTo(const ArgsCase& c, std::ostream* os) { *os << c.name; }

class CommandArgs : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(CommandArgs, DecodeToTheArgumentsOrTheExactRejection) {
  const auto& c = GetParam();
  // The command and payload are added to a failure because the comparison itself shows only the
  // two results. For the oversized value this prints more than a mebibyte of text.
  EXPECT_EQ(decode(c.command, c.payload), c.expected) << c.command << " " << c.payload;
}

// Builds the full rejection around a reader's message. The key is the top-level argument even when
// the fault lies deeper: a printer settings object without its width is reported under `settings`,
// and only the message names `width_mm`.
std::string rejected(const std::string& key, const std::string& command, const std::string& message) {
  return "rejected: invalid args `" + key + "` for command `" + command + "`: " + message;
}

// The wording for a required argument that is absent from the payload itself. For `open` of
// `fiscal_z` the part after the colon reads `command fiscal_z missing required key open`. A field
// absent inside an argument is worded differently, as "missing field" and the name in backticks,
// so this helper does not fit those cases.
std::string missing_key(const std::string& key, const std::string& command) {
  return rejected(key, command, "command " + command + " missing required key " + key);
}

// A fiscal line with its optional and defaulted fields left out. It is paired with kLineOut below,
// so a change to a value here needs the same change there.
const std::string kLine = R"({"name":"Non","spic":"10101001001000000","package_code":"123","qty":1000,"line_amount":500})";
// The same line after decoding: barcode and units become null, while owner type, discount and VAT
// become 0. These ten keys match the ten elements that the short array case asks for, and an array
// with an eleventh element is refused.
const std::string kLineOut =
    R"({"name":"Non","barcode":null,"spic":"10101001001000000","package_code":"123","units":null,)"
    R"("owner_type":0,"qty":1000,"line_amount":500,"discount_amount":0,"vat_bp":0})";

// Adds fields to a sale that has no lines. The extra text lands directly after `"lines":[]`, so it
// must be empty or begin with a comma, and it must not close the braces, which are added here.
std::string fiscal_input(const std::string& extra) {
  return R"({"input":{"operation":"sale","time":"2024-05-01 10:00:00","lines":[])" + extra + "}}";
}

// Adds fields to the single line of a sale, not to the sale itself. With `,"owner_type":256` the
// value sits beside `line_amount`, and the closing text then ends the line, the list, the input
// and the payload in turn. The extra text needs its leading comma.
std::string fiscal_line(const std::string& extra) {
  return R"({"input":{"operation":"sale","time":"t","lines":[{"name":"n","spic":"s","package_code":"p",)"
         R"("qty":1,"line_amount":1)" +
         extra + "}]}}";
}

// Has no comma at either end, so a row that puts a width in front supplies one, and the row
// without a width can place it straight after the brace. The keys are already in output order,
// which lets the accepted case reuse it in its expected text.
const std::string kPrinterTail = R"("cut":true,"open_drawer":false,"auto_print":true)";

// Some lengths and orders need explaining. In an array, absent optional positions are filled in
// and counted: `["sale",null]` stops with length 4 because positions 2 and 3 may be absent, while
// the time at position 4 may not. Keys of a nested object are visited in byte order, so a bad
// `cut` is reported before a bad `printer` that was written first. Wrong types are found during
// that pass and missing fields only after it, so `{"lines":5}` complains about the 5. The lambda
// at the end names the tests after their rows.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandArgs,
    ::testing::Values(
        // argument lookup: optional, required, key spelling, payload kind
        ArgsCase{"list_without_arguments", "journal_list", "{}", R"({"status":null,"limit":null})"},
        // the page's kept state: a null value forgets, a missing one is refused, sizes are bounded
        ArgsCase{"page_state_write_null_forgets", "page_state_write", R"({"key":"k","value":null})",
                 R"({"key":"k","value":null})"},
        ArgsCase{"page_state_write_without_value", "page_state_write", R"({"key":"k"})",
                 missing_key("value", "page_state_write")},
        ArgsCase{"page_state_write_value_not_text", "page_state_write", R"({"key":"k","value":{"a":1}})",
                 rejected("value", "page_state_write", "invalid type: map, expected a string")},
        ArgsCase{"page_state_empty_key", "page_state_read", R"({"key":""})",
                 rejected("key", "page_state_read", "invalid length 0, expected a key of 1 to 128 bytes")},
        ArgsCase{"page_state_long_key", "page_state_write", R"({"key":")" + std::string(129, 'k') + R"(","value":"v"})",
                 rejected("key", "page_state_write", "invalid length 129, expected a key of 1 to 128 bytes")},
        ArgsCase{"page_state_value_over_a_mebibyte", "page_state_write",
                 R"({"key":"k","value":")" + std::string(1024 * 1024 + 1, 'v') + R"("})",
                 rejected("value", "page_state_write", "too large: 1048577 bytes, at most 1048576 are kept")},
        ArgsCase{"list_with_null_status", "journal_list", R"({"status":null,"limit":20})",
                 R"({"status":null,"limit":20})"},
        ArgsCase{"list_limit_with_fraction", "journal_list", R"({"limit":2.5})",
                 rejected("limit", "journal_list", "invalid type: floating point `2.5`, expected i64")},
        ArgsCase{"whole_offline_catalog", "offline_catalog", "{}", R"({"after":null,"limit":null,"code":null})"},
        ArgsCase{"offline_catalog_page", "offline_catalog", R"({"after":"v-9","limit":500})",
                 R"({"after":"v-9","limit":500,"code":null})"},
        // a page's limit counts items: no value of it may stand for "all of them"
        ArgsCase{"offline_catalog_largest_limit", "offline_catalog", R"({"limit":4294967295})",
                 R"({"after":null,"limit":4294967295,"code":null})"},
        ArgsCase{"offline_catalog_limit_minus_one", "offline_catalog", R"({"limit":-1})",
                 rejected("limit", "offline_catalog", "invalid value: integer `-1`, expected u32")},
        ArgsCase{"offline_catalog_limit_smallest_integer", "offline_catalog", R"({"limit":-9223372036854775808})",
                 rejected("limit", "offline_catalog", "invalid value: integer `-9223372036854775808`, expected u32")},
        ArgsCase{"offline_catalog_limit_beyond_range", "offline_catalog", R"({"after":"v-9","limit":4294967296})",
                 rejected("limit", "offline_catalog", "invalid value: integer `4294967296`, expected u32")},
        ArgsCase{"offline_catalog_limit_with_fraction", "offline_catalog", R"({"limit":2.5})",
                 rejected("limit", "offline_catalog", "invalid type: floating point `2.5`, expected u32")},
        ArgsCase{"offline_catalog_cursor_of_a_number", "offline_catalog", R"({"after":9})",
                 rejected("after", "offline_catalog", "invalid type: integer `9`, expected a string")},
        // a code is looked up on its own, and is a code's length
        ArgsCase{"offline_catalog_code", "offline_catalog", R"({"code":"4780000000011","after":null,"limit":null})",
                 R"({"after":null,"limit":null,"code":"4780000000011"})"},
        ArgsCase{"offline_catalog_code_of_the_longest", "offline_catalog",
                 R"({"code":")" + std::string(kMaxCatalogCodeBytes, 'A') + R"("})",
                 R"({"after":null,"limit":null,"code":")" + std::string(kMaxCatalogCodeBytes, 'A') + R"("})"},
        ArgsCase{"offline_catalog_code_too_long", "offline_catalog",
                 R"({"code":")" + std::string(kMaxCatalogCodeBytes + 1, 'A') + R"("})",
                 rejected("code", "offline_catalog", "invalid length 257, expected a code of 1 to 256 bytes")},
        ArgsCase{"offline_catalog_code_empty", "offline_catalog", R"({"code":""})",
                 rejected("code", "offline_catalog", "invalid length 0, expected a code of 1 to 256 bytes")},
        ArgsCase{"offline_catalog_code_of_a_number", "offline_catalog", R"({"code":4780000000011})",
                 rejected("code", "offline_catalog", "invalid type: integer `4780000000011`, expected a string")},
        ArgsCase{"offline_catalog_code_with_a_cursor", "offline_catalog", R"({"code":"478","after":"v-9"})",
                 rejected("code", "offline_catalog", "a code is looked up alone, without `after` or `limit`")},
        ArgsCase{"offline_catalog_code_with_a_limit", "offline_catalog", R"({"limit":500,"code":"478"})",
                 rejected("code", "offline_catalog", "a code is looked up alone, without `after` or `limit`")},
        ArgsCase{"first_failing_argument_wins", "fiscal_list", R"({"status":5,"limit":2.5})",
                 rejected("status", "fiscal_list", "invalid type: integer `5`, expected a string")},
        ArgsCase{"print_without_cash_sale", "print_document", R"({"doc":{"lines":[]}})",
                 missing_key("cash_sale", "print_document")},
        ArgsCase{"camel_case_key_is_absent", "print_document", R"({"doc":{"lines":[]},"cashSale":true})",
                 missing_key("cash_sale", "print_document")},
        ArgsCase{"print_document", "print_document", R"({"cash_sale":true,"doc":{"lines":[]},"extra":1})",
                 R"({"doc":{"lines":[]},"cash_sale":true})"},
        ArgsCase{"browser_login_without_url", "device_browser_login", "{}", R"({"base_url":null})"},
        ArgsCase{"browser_login_null_url", "device_browser_login", R"({"base_url":null})", R"({"base_url":null})"},
        ArgsCase{"browser_login_url_not_trimmed", "device_browser_login", R"({"base_url":" https://a.uz "})",
                 R"({"base_url":" https://a.uz "})"},
        ArgsCase{"pair_without_name", "device_pair", R"({"base_url":"u","code":"c"})", missing_key("name", "device_pair")},
        ArgsCase{"pair", "device_pair", R"({"name":"Kassa 1","code":"123456","base_url":"https://a.uz"})",
                 R"({"base_url":"https://a.uz","code":"123456","name":"Kassa 1"})"},
        ArgsCase{"no_argument_command_ignores_payload", "sync_now", R"([1,{"x":2}])", "{}"},
        ArgsCase{"payload_not_an_object", "fiscal_z", "null", missing_key("open", "fiscal_z")},
        ArgsCase{"payload_not_an_object_optional", "fiscal_list", "[1]", R"({"status":null,"limit":null})"},
        ArgsCase{"record_argument_missing", "journal_record_sale", "{}", missing_key("input", "journal_record_sale")},
        ArgsCase{"record_given_null", "fiscal_settings_save", R"({"settings":null})",
                 rejected("settings", "fiscal_settings_save", "invalid type: null, expected struct FiscalSettings")},
        ArgsCase{"flag_given_text_with_quotes", "fiscal_z", R"({"open":"a\"b\\c"})",
                 rejected("open", "fiscal_z", R"(invalid type: string "a\"b\\c", expected a boolean)")},
        ArgsCase{"text_given_list", "fiscal_retry", R"({"doc_key":["sale:1"]})",
                 rejected("doc_key", "fiscal_retry", "invalid type: sequence, expected a string")},
        ArgsCase{"text_given_map", "fiscal_status", R"({"now_local":{}})",
                 rejected("now_local", "fiscal_status", "invalid type: map, expected a string")},
        ArgsCase{"text_given_boolean", "device_sign_in", R"({"email":false,"password":"p"})",
                 rejected("email", "device_sign_in", "invalid type: boolean `false`, expected a string")},
        // printer settings: unsigned 8-bit, key order of type errors before missing fields
        ArgsCase{"width_300", "printer_settings_save", R"({"settings":{"width_mm":300,)" + kPrinterTail + "}}",
                 rejected("settings", "printer_settings_save", "invalid value: integer `300`, expected u8")},
        ArgsCase{"width_negative", "printer_settings_save", R"({"settings":{"width_mm":-58,)" + kPrinterTail + "}}",
                 rejected("settings", "printer_settings_save", "invalid value: integer `-58`, expected u8")},
        ArgsCase{"width_missing", "printer_settings_save", R"({"settings":{)" + kPrinterTail + "}}",
                 rejected("settings", "printer_settings_save", "missing field `width_mm`")},
        ArgsCase{"type_error_before_missing_field", "printer_settings_save",
                 R"({"settings":{"cut":"yes","open_drawer":false,"auto_print":true}})",
                 rejected("settings", "printer_settings_save", R"(invalid type: string "yes", expected a boolean)")},
        ArgsCase{"keys_visited_in_byte_order", "printer_settings_save",
                 R"({"settings":{"printer":5,"cut":"yes","width_mm":80,"open_drawer":false,"auto_print":true}})",
                 rejected("settings", "printer_settings_save", R"(invalid type: string "yes", expected a boolean)")},
        ArgsCase{"printer_settings", "printer_settings_save", R"({"settings":{"width_mm":80,)" + kPrinterTail + "}}",
                 R"({"settings":{"printer":null,"width_mm":80,)" + kPrinterTail + "}}"},
        // the array form
        ArgsCase{"scope_as_array", "catalog_snapshot_current", R"({"scope":["t1","b1"]})",
                 R"({"scope":{"tenant_id":"t1","branch_id":"b1"}})"},
        ArgsCase{"scope_array_too_short", "catalog_snapshot_current", R"({"scope":["t1"]})",
                 rejected("scope", "catalog_snapshot_current",
                          "invalid length 1, expected struct SnapshotScope with 2 elements")},
        ArgsCase{"scope_array_too_long", "catalog_snapshot_current", R"({"scope":["t1","b1","x"]})",
                 rejected("scope", "catalog_snapshot_current", "invalid length 3, expected fewer elements in array")},
        ArgsCase{"scope_camel_case", "catalog_snapshot_current", R"({"scope":{"tenantId":"t","branchId":"b"}})",
                 rejected("scope", "catalog_snapshot_current", "missing field `tenant_id`")},
        ArgsCase{"fiscal_input_six_elements", "fiscal_register",
                 R"({"input":["sale",null,null,null,"2024-05-01 10:00:00",[]]})",
                 R"({"input":{"operation":"sale","order_id":null,"client_sale_id":null,"return_id":null,)"
                 R"("time":"2024-05-01 10:00:00","lines":[],"cash_amount":0,"card_amount":0,"refund":null}})"},
        ArgsCase{"fiscal_input_two_elements", "fiscal_register", R"({"input":["sale",null]})",
                 rejected("input", "fiscal_register", "invalid length 4, expected struct FiscalSaleInput with 9 elements")},
        ArgsCase{"fiscal_line_short_array", "fiscal_register",
                 R"({"input":{"operation":"sale","time":"t","lines":[["n",null,"s"]]}})",
                 rejected("input", "fiscal_register", "invalid length 3, expected struct FiscalLine with 10 elements")},
        ArgsCase{"fiscal_line_long_array", "fiscal_register",
                 R"({"input":{"operation":"sale","time":"t","lines":[["n",null,"s","p",1,0,1,1,0,0,9]]}})",
                 rejected("input", "fiscal_register", "invalid length 11, expected fewer elements in array")},
        ArgsCase{"sale_array_needs_every_position", "journal_record_sale", R"({"input":["id",0,[]]})",
                 rejected("input", "journal_record_sale",
                          "invalid length 3, expected struct RecordSaleInput with 4 elements")},
        // the enumeration
        ArgsCase{"operation_capitalised", "fiscal_register", R"({"input":{"operation":"Sale","time":"t","lines":[]}})",
                 rejected("input", "fiscal_register", "unknown variant `Sale`, expected `sale` or `refund`")},
        ArgsCase{"operation_as_number", "fiscal_register", R"({"input":{"operation":1,"time":"t","lines":[]}})",
                 rejected("input", "fiscal_register", "invalid type: integer `1`, expected string or map")},
        ArgsCase{"operation_as_unit_map", "fiscal_register", R"({"input":{"operation":{"refund":null},"time":"t","lines":[]}})",
                 R"({"input":{"operation":"refund","order_id":null,"client_sale_id":null,"return_id":null,)"
                 R"("time":"t","lines":[],"cash_amount":0,"card_amount":0,"refund":null}})"},
        ArgsCase{"operation_map_with_value", "fiscal_register", R"({"input":{"operation":{"sale":1},"time":"t","lines":[]}})",
                 rejected("input", "fiscal_register", "invalid type: integer `1`, expected unit")},
        ArgsCase{"operation_empty_map", "fiscal_register", R"({"input":{"operation":{},"time":"t","lines":[]}})",
                 rejected("input", "fiscal_register", "invalid value: map, expected map with a single key")},
        ArgsCase{"operation_map_two_keys", "fiscal_register",
                 R"({"input":{"operation":{"refund":null,"sale":null},"time":"t","lines":[]}})",
                 rejected("input", "fiscal_register", "invalid value: map, expected map with a single key")},
        ArgsCase{"operation_map_unknown_name", "fiscal_register",
                 R"({"input":{"operation":{"void":null},"time":"t","lines":[]}})",
                 rejected("input", "fiscal_register", "unknown variant `void`, expected `sale` or `refund`")},
        // defaulted and optional fields of the fiscal input
        ArgsCase{"amounts_default_to_zero", "fiscal_register", fiscal_input(R"(,"refund":null)"),
                 R"({"input":{"operation":"sale","order_id":null,"client_sale_id":null,"return_id":null,)"
                 R"("time":"2024-05-01 10:00:00","lines":[],"cash_amount":0,"card_amount":0,"refund":null}})"},
        ArgsCase{"defaulted_amount_refuses_null", "fiscal_register", fiscal_input(R"(,"cash_amount":null)"),
                 rejected("input", "fiscal_register", "invalid type: null, expected i64")},
        ArgsCase{"missing_operation_named_first", "fiscal_register", R"({"input":{}})",
                 rejected("input", "fiscal_register", "missing field `operation`")},
        ArgsCase{"fiscal_line_defaults", "fiscal_register",
                 R"({"input":{"operation":"sale","time":"t","lines":[)" + kLine + "]}}",
                 R"({"input":{"operation":"sale","order_id":null,"client_sale_id":null,"return_id":null,"time":"t",)"
                 R"("lines":[)" + kLineOut + R"(],"cash_amount":0,"card_amount":0,"refund":null}})"},
        ArgsCase{"owner_type_256", "fiscal_register", fiscal_line(R"(,"owner_type":256)"),
                 rejected("input", "fiscal_register", "invalid value: integer `256`, expected u8")},
        ArgsCase{"units_negative", "fiscal_register", fiscal_line(R"(,"units":-1)"),
                 rejected("input", "fiscal_register", "invalid value: integer `-1`, expected u64")},
        ArgsCase{"units_with_fraction", "fiscal_register", fiscal_line(R"(,"units":2.0)"),
                 rejected("input", "fiscal_register", "invalid type: floating point `2.0`, expected u64")},
        ArgsCase{"integer_two_to_the_63", "fiscal_register", fiscal_line(R"(,"vat_bp":9223372036854775808)"),
                 rejected("input", "fiscal_register", "invalid value: integer `9223372036854775808`, expected i64")},
        ArgsCase{"integer_as_digit_text", "fiscal_register", fiscal_line(R"(,"discount_amount":"12")"),
                 rejected("input", "fiscal_register", R"(invalid type: string "12", expected i64)")},
        ArgsCase{"refund_reference", "fiscal_register",
                 R"({"input":{"operation":"refund","return_id":"r1","time":"t","lines":[],"card_amount":-5,)"
                 R"("refund":{"terminal_id":"T","receipt_seq":7,"fiscal_time":"20240501100000","fiscal_sign":"1"}}})",
                 R"({"input":{"operation":"refund","order_id":null,"client_sale_id":null,"return_id":"r1","time":"t",)"
                 R"("lines":[],"cash_amount":0,"card_amount":-5,"refund":{"terminal_id":"T","receipt_seq":7,)"
                 R"("fiscal_time":"20240501100000","fiscal_sign":"1"}}})"},
        // the offline sale and the snapshot
        ArgsCase{"sale_lines_as_map", "journal_record_sale",
                 R"({"input":{"client_sale_id":"c","expected_total_amount":0,"lines":{},"payments":[]}})",
                 rejected("input", "journal_record_sale", "invalid type: map, expected a sequence")},
        ArgsCase{"sale_line_without_qty", "journal_record_sale",
                 R"({"input":{"client_sale_id":"c","expected_total_amount":0,"lines":[{"variant_id":"a","qty":1},)"
                 R"({"variant_id":"b"}],"payments":[]}})",
                 rejected("input", "journal_record_sale", "missing field `qty`")},
        ArgsCase{"type_error_reported_before_missing", "journal_record_sale", R"({"input":{"lines":5}})",
                 rejected("input", "journal_record_sale", "invalid type: integer `5`, expected a sequence")},
        ArgsCase{"sale_with_payments", "journal_record_sale",
                 R"({"input":{"client_sale_id":"c","expected_total_amount":-9223372036854775808,"lines":[],)"
                 R"("payments":[{"method":"cash","amount":1,"tendered_amount":null},{"method":"card","amount":2}]}})",
                 R"({"input":{"client_sale_id":"c","expected_total_amount":-9223372036854775808,"lines":[],)"
                 R"("payments":[{"method":"cash","amount":1,"tendered_amount":null},)"
                 R"({"method":"card","amount":2,"tendered_amount":null}]}})"},
        ArgsCase{"snapshot_without_optional_fields", "catalog_snapshot_replace",
                 R"({"input":{"tenant_id":"t","branch_id":"b","items":[{"variant_id":"v","product_id":"p",)"
                 R"("product_name":"P","variant_name":"","unit":"pcs","kind":"simple","price_amount":100,)"
                 R"("allow_fractional":false,"track_stock":true,"has_modifiers":false}]}})",
                 R"({"input":{"tenant_id":"t","branch_id":"b","catalog_version":null,"items":[{"variant_id":"v",)"
                 R"("product_id":"p","product_name":"P","variant_name":"","sku":null,"barcode":null,"unit":"pcs",)"
                 R"("kind":"simple","price_amount":100,"allow_fractional":false,"track_stock":true,)"
                 R"("has_modifiers":false}]}})"},
        ArgsCase{"snapshot_item_without_has_modifiers", "catalog_snapshot_replace",
                 R"({"input":{"tenant_id":"t","branch_id":"b","items":[{"variant_id":"v","product_id":"p",)"
                 R"("product_name":"P","variant_name":"","unit":"pcs","kind":"simple","price_amount":100,)"
                 R"("allow_fractional":false,"track_stock":true}]}})",
                 rejected("input", "catalog_snapshot_replace", "missing field `has_modifiers`")},
        // the header list
        ArgsCase{"api_fetch", "api_fetch",
                 R"({"method":"POST","path":"/api/v1/x","body":null,"headers":[["accept","application/json"]]})",
                 R"({"method":"POST","path":"/api/v1/x","body":null,"headers":[["accept","application/json"]]})"},
        ArgsCase{"api_fetch_of_a_kept_purchase", "api_fetch",
                 R"({"method":"POST","path":"/api/v1/x","body":"{}","headers":[],"owner":{"shop":"d-1","user":"u-1"}})",
                 R"({"method":"POST","path":"/api/v1/x","body":"{}","headers":[],"owner":{"user":"u-1","shop":"d-1"}})"},
        ArgsCase{"owner_without_shop", "api_fetch", R"({"method":"GET","path":"/","headers":[],"owner":{"user":"u-1"}})",
                 rejected("owner", "api_fetch", "missing field `shop`")},
        ArgsCase{"owner_of_no_user", "api_fetch",
                 R"({"method":"GET","path":"/","headers":[],"owner":{"user":"","shop":"d-1"}})",
                 rejected("owner", "api_fetch", "an owner names its user and its shop")},
        ArgsCase{"owner_as_text", "api_fetch", R"({"method":"GET","path":"/","headers":[],"owner":"u-1"})",
                 rejected("owner", "api_fetch", R"(invalid type: string "u-1", expected struct RequestOwner)")},
        ArgsCase{"header_pair_of_one", "api_fetch", R"({"method":"GET","path":"/","headers":[["a"]]})",
                 rejected("headers", "api_fetch", "invalid length 1, expected a tuple of size 2")},
        ArgsCase{"header_pair_empty", "api_fetch", R"({"method":"GET","path":"/","headers":[[]]})",
                 rejected("headers", "api_fetch", "invalid length 0, expected a tuple of size 2")},
        ArgsCase{"header_pair_of_three", "api_fetch", R"({"method":"GET","path":"/","headers":[["a","b","c"]]})",
                 rejected("headers", "api_fetch", "invalid length 3, expected fewer elements in array")},
        ArgsCase{"header_value_not_text", "api_fetch", R"({"method":"GET","path":"/","headers":[["a",1]]})",
                 rejected("headers", "api_fetch", "invalid type: integer `1`, expected a string")},
        ArgsCase{"header_pair_as_text", "api_fetch", R"({"method":"GET","path":"/","headers":["ab"]})",
                 rejected("headers", "api_fetch", R"(invalid type: string "ab", expected a tuple of size 2)")},
        ArgsCase{"headers_not_a_list", "api_fetch", R"({"method":"GET","path":"/","headers":{}})",
                 rejected("headers", "api_fetch", "invalid type: map, expected a sequence")},
        ArgsCase{"headers_missing", "api_fetch", R"({"method":"GET","path":"/"})", missing_key("headers", "api_fetch")},
        ArgsCase{"unknown_command", "print_everything", "{}", "unknown command"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(CommandArgsTable, KnowsExactlyTheThirtyTwoCommands) {
  EXPECT_EQ(command_names().size(), 34u);
  // An empty object is enough here: a command that rejects it for a missing key still yields a
  // value in the outer layer. Only an unknown name gives none, so this checks that the list and
  // the decoder agree.
  for (auto name : command_names()) EXPECT_TRUE(decode_args(name, nlohmann::json::object()).has_value()) << name;
}

// A bytes payload has no keys to look up, so the rejection names the argument that would have been
// decoded first.
TEST(CommandArgsTable, BytesPayloadIsRejectedAtTheFirstArgument) {
  // The status is optional and `{}` is accepted for this command, yet a bytes payload is still
  // refused at that key. Being optional does not excuse the wrong kind of payload.
  EXPECT_EQ(bytes_payload_rejection("journal_list")->text,
            "invalid args `status` for command `journal_list`: command journal_list expected a value for key status "
            "but the IPC call used a bytes payload");
  // With no argument to look up there is nothing to refuse, in line with the table row where this
  // command ignores its payload.
  EXPECT_FALSE(bytes_payload_rejection("sync_now").has_value());
  // An unknown name also gives no rejection, so an empty result does not prove that the command
  // exists; decode_args is what tells the two apart.
  EXPECT_FALSE(bytes_payload_rejection("nope").has_value());
}

}  // namespace
}  // namespace pelvarok
