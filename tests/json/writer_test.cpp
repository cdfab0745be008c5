// The writers' exact bytes: escaping, numbers, null members, the stored sale,
// the hashed payload, the error object and the page's records.

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/fiscal_json.hpp"
#include "json/offline_json.hpp"
#include "json/receipt_document_json.hpp"
#include "json/results_json.hpp"
#include "json/update_json.hpp"
#include "json/wire_json.hpp"

namespace pelvarok {
namespace {

// The text is a std::string and not a character pointer, so that it can hold a NUL byte.
struct EscapeCase {
  const char* name;
  std::string text;
  std::string written;
};

// Shows a row by its name in GoogleTest's messages, which keeps raw control characters out of the
// test output.
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class TextEscaping : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(TextEscaping, EscapesOnlyQuoteBackslashAndControlCharacters) {
  const auto& c = GetParam();
  EXPECT_EQ(json::to_json_text(c.text), c.written);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TextEscaping,
    ::testing::Values(EscapeCase{"plain", "abc", R"("abc")"},
                      EscapeCase{"empty", "", R"("")"},
                      EscapeCase{"quote_and_line_break", "Non \"Samarqand\"\n", R"("Non \"Samarqand\"\n")"},
                      EscapeCase{"backslash", "a\\b", R"("a\\b")"},
                      EscapeCase{"short_forms", "\b\t\n\f\r", R"("\b\t\n\f\r")"},
                      EscapeCase{"nul", std::string("a\0b", 3), R"("a\u0000b")"},
                      EscapeCase{"u0001", "\x01", R"("\u0001")"},
                      EscapeCase{"escape_character", "\x1b[1m", R"("\u001b[1m")"},
                      EscapeCase{"u000b", "\x0b", R"("\u000b")"},
                      EscapeCase{"u001f", "\x1f", R"("\u001f")"},
                      EscapeCase{"delete_and_slash_unescaped", "\x7f/</script>", "\"\x7f/</script>\""},
                      EscapeCase{"cyrillic_raw", "Нон тандир", "\"Нон тандир\""},
                      EscapeCase{"uzbek_apostrophe_raw", "Qo‘shimcha o'lcham", "\"Qo‘shimcha o'lcham\""},
                      EscapeCase{"emoji_raw", "\U0001F600", "\"\U0001F600\""}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// All 256 byte values in one text, written after earlier output: the escaped
// text is sized before it is written, so a miscounted byte would cut it short
// or leave filler behind, and the output written before must stay as it was.
TEST(Writer, EveryByteValueAfterEarlierOutput) {
  std::string text;
  // The leading "x" is the earlier output: it lies in the same buffer before the long text is
  // sized and written.
  std::string expected = R"(["x",")";
  // The counter is an int because a char could not reach 256, and the loop would never end.
  for (int c = 0; c < 256; ++c) {
    text += static_cast<char>(c);
    if (c == '"' || c == '\\') {
      expected += '\\';
      expected += static_cast<char>(c);
    } else if (c < 0x20) {
      // Indexed by c - 8, so 8 gives b, 9 gives t, 10 gives n, 12 gives f and 13 gives r. The
      // blank at index 3 only keeps the places aligned for 11, which has no short form and does
      // not get here.
      static const std::string kShort = "btn fr";  // \b \t \n, none for \v, \f \r
      char buf[8];
      const bool short_form = c >= 8 && c <= 13 && c != 11;
      if (short_form) {
        expected += '\\';
        expected += kShort[c - 8];
      } else {
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        expected += buf;
      }
    } else {
      // Bytes from 0x80 up are expected unchanged, although in this sequence they do not form
      // valid UTF-8. The writer copies them and does not check them.
      expected += static_cast<char>(c);
    }
  }
  expected += "\"]";
  EXPECT_EQ(json::to_json_text(std::vector<std::string>{"x", text}), expected);
}

// Integer members are written in full across the signed and unsigned 64-bit ranges. The last check
// covers free JSON, where a number keeps its kind: 2.0 stays 2.0 and does not turn into 2, while 7
// gains no fraction. The value 1e300 keeps its size but is spelled 1e+300.
TEST(Writer, NumbersAreDecimalWithSignAndNoFraction) {
  EXPECT_EQ(json::to_json_text(std::int64_t{-1500}), "-1500");
  EXPECT_EQ(json::to_json_text(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(json::to_json_text(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(json::to_json_text(nlohmann::json::parse(R"([2.0,2.5,-0.1,1e300,7])")), "[2.0,2.5,-0.1,1e+300,7]");
}

// The figures fit together: 1500 thousandths at 100000 make 150000, and 200000 tendered leaves
// 50000 in change. Each call returns a fresh record, so a test may change its copy freely.
SaleRequest one_line_sale() {
  return SaleRequest{"7f1c2a3b-0000-4000-8000-000000000001", 12, "dev-1", "g-1", "sh-1", "snap-1", "v42",
                     1714550400000, 150000, {{"var-1", 1500, 100000}}, {{"cash", 150000, 200000, 50000}}};
}

// Compares the whole text, so a renamed, moved, added or dropped member fails here, even where a
// reader that goes by key would not notice.
TEST(Writer, StoredSaleHasElevenMembersInOrderAndThreePerLine) {
  EXPECT_EQ(write_sale_request(one_line_sale()),
            R"({"client_sale_id":"7f1c2a3b-0000-4000-8000-000000000001","device_seq":12,"device_id":"dev-1",)"
            R"("grant_id":"g-1","shift_id":"sh-1","snapshot_id":"snap-1","catalog_version":"v42",)"
            R"("sold_at_ms":1714550400000,"total_amount":150000,"lines":[{"variant_id":"var-1","qty":1500,)"
            R"("unit_price_amount":100000}],"payments":[{"method":"cash","amount":150000,"tendered_amount":200000,)"
            R"("change_amount":50000}]})");
  auto card = one_line_sale();
  // A card payment has neither a tendered amount nor change. Both keys stay in the text as null
  // instead of being dropped.
  card.payments = {{"card", 150000, std::nullopt, std::nullopt}};
  // Without lines the list is written as [], not as null and not left out.
  card.lines.clear();
  EXPECT_EQ(write_sale_request(card),
            R"({"client_sale_id":"7f1c2a3b-0000-4000-8000-000000000001","device_seq":12,"device_id":"dev-1",)"
            R"("grant_id":"g-1","shift_id":"sh-1","snapshot_id":"snap-1","catalog_version":"v42",)"
            R"("sold_at_ms":1714550400000,"total_amount":150000,"lines":[],"payments":[{"method":"card",)"
            R"("amount":150000,"tendered_amount":null,"change_amount":null}]})");
}

// The payload is the sale as the caller asked for it: expected total, lines and payments. Since
// the hash is taken over the written bytes, member order, spacing and escaping all belong to it,
// and changing any of them would give a new hash for an unchanged cart.
TEST(Writer, HashedPayloadLeavesOutTheIdAndHashesItsExactBytes) {
  RecordSaleInput input{"any-id", 150000, {{"Нон \"тандир\"", 1500}}, {{"cash", 150000, std::nullopt}}};
  const std::string payload = write_sale_payload(input);
  EXPECT_EQ(payload,
            "{\"expected_total_amount\":150000,\"lines\":[{\"variant_id\":\"Нон \\\"тандир\\\"\",\"qty\":1500}],"
            "\"payments\":[{\"method\":\"cash\",\"amount\":150000,\"tendered_amount\":null}]}");
  // A fixed value, so a change in the writer or in the hashing shows up even when both still agree
  // with each other within one build.
  EXPECT_EQ(sale_payload_hash(input), "f62e04c1fd322f693c35713f1b6d07356075303e3902863536b837d82b3fcc89");
  // The id is not part of the payload; any change of the cart changes the hash.
  auto other_id = input;
  other_id.client_sale_id = "another";
  EXPECT_EQ(sale_payload_hash(other_id), sale_payload_hash(input));
  auto tendered = input;
  // Replaces null with 150000, the amount due. Paying exactly and giving no tendered amount
  // therefore count as different payloads, although no change is due in either case.
  tendered.payments[0].tendered_amount = 150000;
  EXPECT_NE(sale_payload_hash(tendered), sale_payload_hash(input));
  // An empty cart still has a payload, with both lists present; refusing such a sale is not the
  // writer's task.
  EXPECT_EQ(write_sale_payload(RecordSaleInput{"x", 0, {}, {}}),
            R"({"expected_total_amount":0,"lines":[],"payments":[]})");
}

TEST(Writer, ErrorObjectCarriesDetailsOnlyWhenPresent) {
  auto plain = make_error("no_grant", "Offline savdo ruxsati yo'q");
  EXPECT_EQ(error_to_json_text(plain), R"({"code":"no_grant","message":"Offline savdo ruxsati yo'q"})");
  // Comparing JSON values ignores the order of members, so the text check above is the one that
  // fixes code before message. The nested braces become an object because each inner pair starts
  // with a string.
  EXPECT_EQ(error_to_json(plain), nlohmann::json({{"code", "no_grant"}, {"message", "Offline savdo ruxsati yo'q"}}));
  // Two members mean that details is left out entirely. This differs from the records' optional
  // members, which are written as null when absent.
  EXPECT_EQ(error_to_json(plain).size(), 2u);
  // The typed detail record turns into a nested object, its two amounts as plain numbers under
  // their own keys.
  auto changed = make_error("total_changed", "Narx o'zgargan", AmountMismatch{150000, 149000});
  EXPECT_EQ(error_to_json_text(changed),
            R"({"code":"total_changed","message":"Narx o'zgargan","details":{"expected_amount":150000,)"
            R"("actual_amount":149000}})");
  EXPECT_EQ(error_to_json(changed)["details"],
            nlohmann::json({{"expected_amount", 150000}, {"actual_amount", 149000}}));
  // A server message is kept verbatim and escaped by the writer only.
  auto server = make_error("weird_code", "line1\n\"q\"");
  EXPECT_EQ(error_to_json_text(server), R"({"code":"weird_code","message":"line1\n\"q\""})");
}

TEST(Writer, DeviceContextAndServerReply) {
  DeviceContext ctx{"https://shop.uz", "d", "t", "slug", "Do'kon \"Baraka\"", "b", "r", "Kassa 1", -5};
  // The writer appends to a string owned by the caller, which must outlive it. The text can be
  // compared without a closing call on the writer.
  std::string out;
  json::JsonWriter w(out);
  write_device_context(ctx, w);
  EXPECT_EQ(out, R"({"base_url":"https://shop.uz","device_id":"d","tenant_id":"t","tenant_slug":"slug",)"
                 R"("tenant_name":"Do'kon \"Baraka\"","branch_id":"b","register_id":"r","register_name":"Kassa 1",)"
                 R"("paired_at_ms":-5})");
  // An absent count is written as null, which keeps it distinct from a count of zero.
  EXPECT_EQ(serialize_server_reply(ServerReply{204, "text/plain", "", std::nullopt}),
            R"({"status":204,"content_type":"text/plain","body":"","total_count":null})");
  // The body is carried as a string even when it holds JSON itself, so its quotes are escaped once
  // more and whoever receives it must parse it a second time. The slash in </script> is not
  // escaped.
  EXPECT_EQ(serialize_server_reply(ServerReply{200, "application/json", R"([{"id":"</script>"}])", 57}),
            R"({"status":200,"content_type":"application/json","body":"[{\"id\":\"</script>\"}]","total_count":57})");
}

// Sets only some members and leaves the others at their defaults, so the expected text also
// records those defaults: false for the flags, null for the absent records and texts, and idle for
// the update phase.
TEST(Writer, DesktopStatusWritesNullDeviceAndNestedRecords) {
  DesktopStatus s;
  s.app_version = "0.2.2";
  s.schema_version = 6;
  // The state is written as its text, clock_rollback, and not as a number, so reordering the enum
  // would not change the output.
  s.grant = GrantSummary{"g", GrantState::kClockRollback, "sh", 99};
  // With nothing given for the oldest unsynced time, the count record writes null there, while its
  // zero counts remain plain zeros.
  s.journal = JournalCounts{1, 0, 3, 0, std::nullopt};
  s.sync = SyncStatus{10, std::nullopt, std::nullopt, "Server bilan aloqa yo'q: Dns Failed"};
  s.update.enabled = true;
  s.update.current_version = "0.2.2";
  EXPECT_EQ(write_desktop_status(s),
            R"({"app_version":"0.2.2","schema_version":6,"paired":false,"grant":{"grant_id":"g",)"
            R"("state":"clock_rollback","shift_id":"sh","offline_until_ms":99},"grant_error":null,)"
            R"("journal":{"pending":1,"sending":0,"synced":3,"conflict":0,"oldest_unsynced_ms":null},)"
            R"("device":null,"signed_in":false,"sync":{"last_attempt_ms":10,"last_success_ms":null,)"
            R"("last_grant_ms":null,"last_error":"Server bilan aloqa yo'q: Dns Failed"},"online":false,)"
            R"("last_base_url":null,"update":{"enabled":true,"current_version":"0.2.2","available":null,)"
            R"("required_by_server":false,"checked_at_ms":null,"phase":"idle","downloaded":0,"total":null,)"
            R"("error":null},"page_state_set_aside":null,"page_state_error":null})");
}

// Each expected text lists the members in written order, absent ones included as null.
TEST(Writer, ResultRecordsWriteEveryMemberInOrder) {
  EXPECT_EQ(json::to_json_text(SyncOutcome{true, 3, 2, 1, false, true, false, std::nullopt}),
            R"({"online":true,"sent":3,"synced":2,"conflicts":1,"grant_renewed":false,"signed_out":true,)"
            R"("update_required":false,"error":null})");
  EXPECT_EQ(json::to_json_text(SnapshotMeta{"s", "t", "b", std::nullopt, 5, 0}),
            R"({"snapshot_id":"s","tenant_id":"t","branch_id":"b","catalog_version":null,"fetched_at_ms":5,)"
            R"("item_count":0})");
  // An absent record at the top level is the bare text null, and an empty list is [], so a reader
  // can tell "no record" from "no entries".
  EXPECT_EQ(json::to_json_text(std::optional<SnapshotMeta>{}), "null");
  EXPECT_EQ(json::to_json_text(std::vector<JournalEntry>{}), "[]");
  EXPECT_EQ(json::to_json_text(OfflineCatalogItem{"v", "p", "P", "", std::nullopt, "478", "kg", 1200, true, true, 500}),
            R"({"variant_id":"v","product_id":"p","product_name":"P","variant_name":"","sku":null,"barcode":"478",)"
            R"("unit":"kg","price_amount":1200,"allow_fractional":true,"track_stock":true,"quota_left":500})");
  // Leaves info unset while memory is filled, so one text shows both an absent nested record and a
  // present one. The drive and memory records use keys such as FactoryID and ReceiptSeq, unlike
  // the lower-case keys around them, and their empty texts are written as "" and not as null.
  FiscalStatus fs;
  fs.settings = FiscalSettings{false, "http://127.0.0.1:3449", std::nullopt, std::nullopt};
  fs.drives = {Drive{"UZ1", "", ""}};
  fs.memory = MemoryInfo{15, 0, 0, "", ""};
  fs.ofd_level = OfdLevel::kWarning;
  fs.failed = 5;
  EXPECT_EQ(json::to_json_text(fs),
            R"({"settings":{"enabled":false,"base_url":"http://127.0.0.1:3449","factory_id":null,"terminal_id":null},)"
            R"("service_online":false,"drives":[{"FactoryID":"UZ1","ReaderName":"","AppletVersion":""}],"info":null,)"
            R"("memory":{"ReceiptSeq":15,"ReceiptsCount":0,"ZReportsCount":0,"FirstUnacknowledgedReceiptTime":"",)"
            R"("LastOperationTime":""},"ofd_level":"warning","failed":5,"pending_server":0,"error":null})");
  EXPECT_EQ(json::to_json_text(PrinterInfo{"POS58", "XP-58", "Generic", true, PrinterState::kPaused, true}),
            R"({"system_name":"POS58","name":"XP-58","driver":"Generic","is_default":true,"state":"paused",)"
            R"("receipt_like":true})");
  // The report is a form of its own, not the record's usual one. It wraps the events in an object,
  // leaves out the leading number 7 and writes the remaining keys in alphabetical order: detail,
  // detected_at_ms, kind. The line break in the detail is escaped, not trimmed.
  EXPECT_EQ(write_integrity_report({IntegrityEvent{7, "quick_check", "ok\n", 100}}),
            R"({"events":[{"detail":"ok\n","detected_at_ms":100,"kind":"quick_check"}]})");
}

}  // namespace
}  // namespace pelvarok
