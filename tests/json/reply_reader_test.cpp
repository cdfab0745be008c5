// The reader of server reply bodies: every case gives either the record as it
// reads (written back compactly) or the exact full message with its place.

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "json/fiscal_json.hpp"
#include "json/offline_json.hpp"
#include "json/wire_json.hpp"

namespace pelvarok {
namespace {

using Reader = std::function<std::string(std::string_view)>;

// Wraps a parser of one record type so that parsers with different result types fit in one table
// column. T is deduced from the function pointer, and the wrapper turns both outcomes into one
// string.
template <class T>
Reader reader(json::ReadResult<T> (*parse)(std::string_view)) {
  // The function pointer is captured by value, so the wrapper stays usable after this call returns
  // and can be copied into many rows.
  return [parse](std::string_view text) {
    auto r = parse(text);
    // No JSON text begins with the letter e, so the prefix keeps a failure from being taken for a
    // written record.
    if (!r) return "error: " + r.error().message;
    // Writing the record back makes the expectation cover the whole record, including members the
    // input left out, such as an absent device_secret that comes back as null.
    return json::to_json_text(*r);
  };
}

// One row of the table: the parser to run, the body to feed it and the single string it must give.
// The name also becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
struct ReplyCase {
  const char* name;
  Reader read;
  std::string input;
  std::string expected;  // the record written back, or "error: " and the message
};

// GoogleTest finds this overload by the argument's namespace when it prints a parameter; without
// it a row would be shown as a dump of its bytes.
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class ReplyReader : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyReader, GivesTheRecordOrTheExactMessage) {
  const auto& c = GetParam();
  // The input is added to a failure because an error message gives only a line and column, which
  // mean little without the text they point into.
  EXPECT_EQ(c.read(c.input), c.expected) << c.input;
}

const Reader kSession = reader(parse_session);
// The object form may leave out device_secret, which then reads as absent. The array form may not:
// three elements give "invalid length 3", and an explicit null is needed in fourth place. A null
// still counts as the key having been seen, so a second device_secret after a null one is a
// duplicate.
const Reader kConnect = reader(parse_connect_result);
// A record inside a record: a missing message is reported at the inner closing brace, column 21 of
// {"error":{"code":"x"}}, not at the end of the body. The members are written back as code, then
// message, whatever order they arrived in.
const Reader kEnvelope = reader(parse_envelope);
// With several required keys missing, the error names just the first in the record's own order, so
// an empty object complains about device_id.
const Reader kPaired = reader(parse_paired);
// Its rows probe the range of a signed 64-bit price. A value of 2^63 still fits an unsigned 64-bit
// integer, so it is refused as an integer out of range ("invalid value"). From 2^64 up, or below
// -2^63, the number is taken as floating point and refused for its type instead. So is 1e2,
// although its value is the whole number 100. A negative price such as -1500 is accepted.
const Reader kBundle = reader(parse_grant_bundle);
// Optional members of a result may be absent or null, and both are written back as null. A number
// with a fraction part is refused even when it is whole: 12.0 does not pass for order number 12.
const Reader kSync = reader(parse_sync_response);
// The width is an unsigned 8-bit number, so 300 and -1 are refused by value and 80.0 by type.
// Booleans are not converted from 1 or "true", and a missing cut is an error, not false.
const Reader kPrinter = reader(parse_printer_settings);
// Here quota is the one member with a default, and only for absence: left out it reads as an empty
// list, while an explicit null is refused. Its entries may mix the two forms, so ["a",2000] and
// {"qty":1,"variant_id":"b"} can stand side by side in one list.
const Reader kGrant = reader(parse_offline_grant);
// Has no record around the value, so it shows the nesting allowance directly: 127 levels pass and
// the 128th opening bracket is refused at column 128. Reading stops there, which is why 129 levels
// give the same column. A session's own brace uses up one level, leaving 126 for me or for a
// skipped value.
const Reader kAny = reader(parse_any_json);

// Builds lists inside one another, so nested(2, "1") gives [[1]] and nested(3) gives [[[]]]. With
// nothing inside, the innermost list is empty and still counts as a level.
std::string nested(int levels, const std::string& inner = "") {
  return std::string(levels, '[') + inner + std::string(levels, ']');
}

// Puts the price text, unquoted and unchecked, into an otherwise complete bundle. The text before
// it is 259 characters long, so the price starts at column 260: "1e2" ends at column 262 and the
// 19 digits of 2^63 at column 278. Any edit to this prefix moves the columns expected in the price
// rows.
std::string variant_with_price(const std::string& price) {
  return R"({"token":"t","public_key":"k","catalog_version":"v1","catalog":{"branch_id":"b","products":[)"
         R"({"id":"p","name":"Non","kind":"simple","unit":"pcs","allow_fractional":false,"track_stock":true,)"
         R"("modifier_group_ids":[],"variants":[{"id":"v","name":"","price_amount":)" +
         price + "}]}]}}";
}

// What the writer gives for the bundle above, up to the price. It differs from the input in
// carrying sku and barcode as null, since absent optional members are written out. A row appends
// its number and the closing brackets.
const std::string kBundleOut =
    R"({"token":"t","public_key":"k","catalog_version":"v1","catalog":{"branch_id":"b","products":[)"
    R"({"id":"p","name":"Non","kind":"simple","unit":"pcs","allow_fractional":false,"track_stock":true,)"
    R"("modifier_group_ids":[],"variants":[{"id":"v","name":"","sku":null,"barcode":null,"price_amount":)";

// Thirteen of the grant's fourteen members by position, ending at the catalog version. The array
// form may stop here because the last member, quota, has a default; one element fewer is refused.
const std::string kGrantArray13 = R"([1,"g","t","d","b","r","u","s",10,20,5,1000,"v1"])";

// Positions are checked along with the wording. A wrong number, string or literal is reported at
// its last character, a list or map of the wrong kind at its opening bracket, and a missing member
// at the closing brace. So {"token":["t"],"me":1} fails at column 10, where the list opens, while
// an empty body fails at column 0. After a complete record only white space may follow.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplyReader,
    ::testing::Values(
        // presence: required, optional, any value
        ReplyCase{"session_with_null_profile", kSession, R"({"token":"t","me":null})", R"({"token":"t","me":null})"},
        ReplyCase{"session_without_me", kSession, R"({"token":"t"})", "error: missing field `me` at line 1 column 13"},
        ReplyCase{"capitalised_key_is_skipped", kSession, R"({"Token":"t","me":1})",
                  "error: missing field `token` at line 1 column 20"},
        ReplyCase{"empty_object_names_first_required_key", kPaired, "{}",
                  "error: missing field `device_id` at line 1 column 2"},
        ReplyCase{"duplicate_key", kSession, R"({"token":"a","token":"b","me":1})",
                  "error: duplicate field `token` at line 1 column 20"},
        ReplyCase{"duplicate_after_null", kConnect,
                  R"({"device_secret":null,"device_secret":"x","token":"t","me":1})",
                  "error: duplicate field `device_secret` at line 1 column 37"},
        ReplyCase{"unknown_key_twice_and_nested", kSession, R"({"x":1,"x":[1,{"y":2}],"token":"t","me":{}})",
                  R"({"token":"t","me":{}})"},
        ReplyCase{"unknown_key_must_be_well_formed", kSession, R"({"x":[1,},"token":"t","me":1})",
                  "error: expected value at line 1 column 9"},
        ReplyCase{"profile_keeps_numbers_and_last_of_repeated_key", kSession,
                  R"({"token":"t","me":{"a":1,"a":-2,"f":2.5,"big":18446744073709551615}})",
                  R"({"token":"t","me":{"a":-2,"big":18446744073709551615,"f":2.5}})"},
        ReplyCase{"connect_without_secret", kConnect,
                  R"({"token":"t","me":{},"device":{"device_id":"d","tenant_id":"t","tenant_slug":"s",)"
                  R"("tenant_name":"N","branch_id":"b","register_id":"r","register_name":"R"}})",
                  R"({"token":"t","me":{},"device":{"device_id":"d","tenant_id":"t","tenant_slug":"s",)"
                  R"("tenant_name":"N","branch_id":"b","register_id":"r","register_name":"R"},"device_secret":null})"},
        ReplyCase{"envelope_without_message", kEnvelope, R"({"error":{"code":"x"}})",
                  "error: missing field `message` at line 1 column 21"},
        ReplyCase{"envelope", kEnvelope, R"({"error":{"message":"m","code":"unauthorized"}})",
                  R"({"error":{"code":"unauthorized","message":"m"}})"},
        // the array form
        ReplyCase{"session_array", kSession, R"(["t",{"a":[1,2.5]}])", R"({"token":"t","me":{"a":[1,2.5]}})"},
        ReplyCase{"array_too_short", kSession, R"(["t"])",
                  "error: invalid length 1, expected struct Session with 2 elements at line 1 column 5"},
        ReplyCase{"array_too_long", kSession, R"(["t",1,2])", "error: trailing characters at line 1 column 8"},
        ReplyCase{"array_trailing_comma", kSession, R"(["t",1,])", "error: trailing comma at line 1 column 8"},
        ReplyCase{"empty_array", kEnvelope, "[]",
                  "error: invalid length 0, expected struct Envelope with 1 element at line 1 column 2"},
        ReplyCase{"connect_array_needs_optional_element", kConnect, R"(["t",null,["d","t","s","n","b","r","rn"]])",
                  "error: invalid length 3, expected struct ConnectResult with 4 elements at line 1 column 41"},
        ReplyCase{"connect_array_with_null_secret", kConnect, R"(["t",null,["d","t","s","n","b","r","rn"],null])",
                  R"({"token":"t","me":null,"device":{"device_id":"d","tenant_id":"t","tenant_slug":"s",)"
                  R"("tenant_name":"n","branch_id":"b","register_id":"r","register_name":"rn"},"device_secret":null})"},
        ReplyCase{"grant_array_may_end_before_defaulted_quota", kGrant, kGrantArray13,
                  R"({"v":1,"grant_id":"g","tenant_id":"t","device_id":"d","branch_id":"b","register_id":"r",)"
                  R"("user_id":"u","shift_id":"s","issued_at_ms":10,"offline_until_ms":20,"max_sales":5,)"
                  R"("max_total_amount":1000,"catalog_version":"v1","quota":[]})"},
        ReplyCase{"grant_array_without_catalog_version", kGrant, R"([1,"g","t","d","b","r","u","s",10,20,5,1000])",
                  "error: invalid length 12, expected struct OfflineGrant with 14 elements at line 1 column 44"},
        ReplyCase{"grant_quota_null", kGrant,
                  R"({"v":1,"grant_id":"g","tenant_id":"t","device_id":"d","branch_id":"b","register_id":"r",)"
                  R"("user_id":"u","shift_id":"s","issued_at_ms":10,"offline_until_ms":20,"max_sales":5,)"
                  R"("max_total_amount":1000,"catalog_version":"v1","quota":null})",
                  "error: invalid type: null, expected a sequence at line 1 column 230"},
        ReplyCase{"grant_quota_as_pairs", kGrant,
                  R"([1,"g","t","d","b","r","u","s",10,20,5,1000,"v1",[["a",2000],{"qty":1,"variant_id":"b"}]])",
                  R"({"v":1,"grant_id":"g","tenant_id":"t","device_id":"d","branch_id":"b","register_id":"r",)"
                  R"("user_id":"u","shift_id":"s","issued_at_ms":10,"offline_until_ms":20,"max_sales":5,)"
                  R"("max_total_amount":1000,"catalog_version":"v1","quota":[{"variant_id":"a","qty":2000},)"
                  R"({"variant_id":"b","qty":1}]})"},
        // wrong JSON kinds, each with the description of the value found
        ReplyCase{"record_given_a_string", kSession, R"("abc")",
                  "error: invalid type: string \"abc\", expected struct Session at line 1 column 5"},
        ReplyCase{"record_given_null", kPaired, "null", "error: invalid type: null, expected struct Paired at line 1 column 4"},
        ReplyCase{"text_given_integer_on_second_line", kSession, "{\n  \"token\": 5\n}",
                  "error: invalid type: integer `5`, expected a string at line 2 column 12"},
        ReplyCase{"text_given_null", kSession, R"({"token":null,"me":1})",
                  "error: invalid type: null, expected a string at line 1 column 13"},
        ReplyCase{"text_given_list", kSession, R"({"token":["t"],"me":1})",
                  "error: invalid type: sequence, expected a string at line 1 column 10"},
        ReplyCase{"boolean_given_integer", kPrinter,
                  R"({"printer":null,"width_mm":80,"cut":1,"open_drawer":false,"auto_print":true})",
                  "error: invalid type: integer `1`, expected a boolean at line 1 column 37"},
        ReplyCase{"boolean_given_text", kPrinter,
                  R"({"printer":null,"width_mm":80,"cut":"true","open_drawer":false,"auto_print":true})",
                  "error: invalid type: string \"true\", expected a boolean at line 1 column 42"},
        ReplyCase{"list_given_map", kSync, R"({"results":{}})",
                  "error: invalid type: map, expected a sequence at line 1 column 12"},
        ReplyCase{"nested_record_given_list_of_wrong_kind", kEnvelope, R"({"error":true})",
                  "error: invalid type: boolean `true`, expected struct EnvelopeError at line 1 column 13"},
        // integers
        ReplyCase{"order_number_with_fraction", kSync,
                  R"({"results":[{"client_sale_id":"c","status":"synced","order_number":12.0}]})",
                  "error: invalid type: floating point `12.0`, expected i64 at line 1 column 71"},
        ReplyCase{"order_number_null", kSync,
                  R"({"results":[{"client_sale_id":"c","status":"synced","order_number":null}]})",
                  R"({"results":[{"client_sale_id":"c","status":"synced","order_id":null,"order_number":null,)"
                  R"("conflict_code":null,"conflict_message":null}]})"},
        ReplyCase{"negative_price", kBundle, variant_with_price("-1500"), kBundleOut + "-1500}]}]}}"},
        ReplyCase{"largest_i64", kBundle, variant_with_price("9223372036854775807"),
                  kBundleOut + "9223372036854775807}]}]}}"},
        ReplyCase{"smallest_i64", kBundle, variant_with_price("-9223372036854775808"),
                  kBundleOut + "-9223372036854775808}]}]}}"},
        ReplyCase{"two_to_the_63", kBundle, variant_with_price("9223372036854775808"),
                  "error: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 278"},
        ReplyCase{"below_smallest_i64", kBundle, variant_with_price("-9223372036854775809"),
                  "error: invalid type: floating point `-9223372036854775808.0`, expected i64 at line 1 column 279"},
        ReplyCase{"two_to_the_64", kBundle, variant_with_price("18446744073709551616"),
                  "error: invalid type: floating point `18446744073709551616.0`, expected i64 at line 1 column 279"},
        ReplyCase{"exponent", kBundle, variant_with_price("1e2"),
                  "error: invalid type: floating point `100.0`, expected i64 at line 1 column 262"},
        ReplyCase{"price_as_text", kBundle, variant_with_price("\"5\""),
                  "error: invalid type: string \"5\", expected i64 at line 1 column 262"},
        ReplyCase{"width_300", kPrinter,
                  R"({"printer":null,"width_mm":300,"cut":true,"open_drawer":false,"auto_print":true})",
                  "error: invalid value: integer `300`, expected u8 at line 1 column 30"},
        ReplyCase{"width_negative", kPrinter,
                  R"({"printer":null,"width_mm":-1,"cut":true,"open_drawer":false,"auto_print":true})",
                  "error: invalid value: integer `-1`, expected u8 at line 1 column 29"},
        ReplyCase{"width_with_fraction", kPrinter,
                  R"({"printer":null,"width_mm":80.0,"cut":true,"open_drawer":false,"auto_print":true})",
                  "error: invalid type: floating point `80.0`, expected u8 at line 1 column 31"},
        ReplyCase{"printer_settings", kPrinter,
                  R"({"printer":null,"width_mm":80,"cut":true,"open_drawer":false,"auto_print":true})",
                  R"({"printer":null,"width_mm":80,"cut":true,"open_drawer":false,"auto_print":true})"},
        ReplyCase{"printer_settings_without_cut", kPrinter,
                  R"({"printer":"x","width_mm":58,"open_drawer":false,"auto_print":true})",
                  "error: missing field `cut` at line 1 column 67"},
        ReplyCase{"grant_version_beyond_u32", kGrant, R"([4294967296])",
                  "error: invalid value: integer `4294967296`, expected u32 at line 1 column 11"},
        // trailing text and commas
        ReplyCase{"trailing_white_space", kSession, "{\"token\":\"t\",\"me\":1}  \n\r\t ", R"({"token":"t","me":1})"},
        ReplyCase{"trailing_character", kSession, R"({"token":"t","me":1} x)",
                  "error: trailing characters at line 1 column 22"},
        ReplyCase{"second_value", kSession, R"({"token":"t","me":1}{})",
                  "error: trailing characters at line 1 column 21"},
        ReplyCase{"object_trailing_comma", kSession, R"({"token":"t","me":1,})",
                  "error: trailing comma at line 1 column 21"},
        ReplyCase{"trailing_comma_inside_any_value", kSession, R"({"token":"t","me":[1,2,]})",
                  "error: trailing comma at line 1 column 24"},
        // text that is not JSON
        ReplyCase{"empty_body", kSession, "", "error: EOF while parsing a value at line 1 column 0"},
        ReplyCase{"cut_short", kSession, R"({"token":"t","me":1)", "error: EOF while parsing an object at line 1 column 19"},
        ReplyCase{"missing_comma", kSession, R"({"token":"t" "me":1})",
                  "error: expected `,` or `}` at line 1 column 14"},
        ReplyCase{"missing_colon", kSession, R"({"token" "t"})", "error: expected `:` at line 1 column 10"},
        ReplyCase{"bare_key", kSession, R"({token:1})", "error: key must be a string at line 1 column 2"},
        ReplyCase{"bad_escape", kSession, R"({"token":"a\qb","me":1})", "error: invalid escape at line 1 column 13"},
        ReplyCase{"escapes_resolved", kSession, R"({"token":"a\u0041\u00e9\ud83d\ude00\n","me":1})",
                  "{\"token\":\"aA\u00e9\U0001F600\\n\",\"me\":1}"},
        ReplyCase{"escaped_key_matches", kSession, R"({"\u0074oken":"t","me":1})", R"({"token":"t","me":1})"},
        ReplyCase{"lone_surrogate", kSession, R"({"token":"\ud800x","me":1})",
                  "error: lone leading surrogate in hex escape at line 1 column 16"},
        ReplyCase{"raw_control_character", kSession, "{\"token\":\"a\x01\"}",
                  "error: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 12"},
        ReplyCase{"invalid_utf8", kSession, "{\"token\":\"\xff\"}", "error: invalid unicode code point at line 1 column 11"},
        ReplyCase{"leading_zero", kSession, R"({"token":"t","me":01})", "error: invalid number at line 1 column 20"},
        ReplyCase{"bad_literal", kSession, R"({"token":"t","me":tru})", "error: expected ident at line 1 column 22"},
        ReplyCase{"huge_exponent", kSession, R"({"token":"t","me":1e999})",
                  "error: number out of range at line 1 column 23"},
        // the nesting allowance of 128 levels, skipped values included
        ReplyCase{"profile_126_levels_deep", kSession, R"({"token":"t","me":)" + nested(126) + "}",
                  R"({"token":"t","me":)" + nested(126) + "}"},
        ReplyCase{"profile_127_levels_deep", kSession, R"({"token":"t","me":)" + nested(127) + "}",
                  "error: recursion limit exceeded at line 1 column 145"},
        ReplyCase{"skipped_value_127_levels_deep", kSession, R"({"x":)" + nested(127) + R"(,"token":"t","me":1})",
                  "error: recursion limit exceeded at line 1 column 132"},
        ReplyCase{"skipped_value_126_levels_deep", kSession, R"({"x":)" + nested(126) + R"(,"token":"t","me":1})",
                  R"({"token":"t","me":1})"},
        ReplyCase{"any_value_127_levels", kAny, nested(127), nested(127)},
        ReplyCase{"any_value_128_levels", kAny, nested(128), "error: recursion limit exceeded at line 1 column 128"},
        ReplyCase{"any_value_129_levels", kAny, nested(129), "error: recursion limit exceeded at line 1 column 128"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Checks the fields of the record itself, where the table above compares only its written form.
TEST(ReplyReader, CatalogWithEmptyListsReads) {
  auto r = parse_grant_bundle(
      R"({"token":"t","public_key":"k","catalog_version":"v","catalog":{"branch_id":"b","products":[]}})");
  // Stops the test on failure, because the next check reaches into the record, which exists only
  // after a successful read.
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_TRUE(r->catalog.products.empty());
  // Object and array forms may be mixed by level: the bundle is an object, its catalog and product
  // are arrays. Values are then taken by position, so true lands in allow_fractional, false in
  // track_stock, and the two empty lists in modifier_group_ids and variants.
  auto p = parse_grant_bundle(
      R"({"token":"t","public_key":"k","catalog_version":"v","catalog":["b",[["p","n","k","u",true,false,[],[]]]]})");
  ASSERT_TRUE(p.ok()) << p.error().message;
  // The size must hold before products[0] is touched, hence an assertion that ends the test.
  ASSERT_EQ(p->catalog.products.size(), 1u);
  EXPECT_TRUE(p->catalog.products[0].allow_fractional);
  EXPECT_TRUE(p->catalog.products[0].variants.empty());
}

}  // namespace
}  // namespace pelvarok
