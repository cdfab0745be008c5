// Every record written by its writer reads back, from the text and from the
// JSON value alike, as the same record.

#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "json/fiscal_json.hpp"
#include "json/offline_json.hpp"
#include "json/receipt_document_json.hpp"
#include "json/results_json.hpp"
#include "json/text_reader.hpp"
#include "json/update_json.hpp"
#include "json/value_reader.hpp"
#include "json/wire_json.hpp"

namespace pelvarok {
namespace {

// The ends of the signed 64-bit range show that integers are never passed through a double, which
// holds whole numbers exactly only up to 2^53 and would round the largest value up to 2^63.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
const std::string kOdd = "Нон \"тандир\"\\\n\t\x01\x1f/ o'g'il";

// Takes a record through its text and back by both readers, then writes it again. T must have a
// writer, both readers and an equality operator, and a new member is covered only if the equality
// compares it and the callers give it a telling value.
template <class T>
void expect_round_trip(const char* name, const T& record) {
  // Adds the record's name to failures below, which would otherwise all point at the same lines of
  // this helper.
  SCOPED_TRACE(name);
  const std::string text = json::to_json_text(record);
  auto from_text = json::read_from_text<T>(text);
  // A fatal failure returns from this helper only. The remaining steps for this record are
  // skipped, but the calling test goes on to its next record.
  ASSERT_TRUE(from_text.ok()) << from_text.error().message << "\n" << text;
  EXPECT_TRUE(*from_text == record) << text;
  // The text is parsed by nlohmann::json first, which proves it is valid JSON to an independent
  // parser. Its objects keep their keys sorted, so the value reader cannot depend on the order in
  // which the writer put the members.
  auto from_value = json::read_from_value<T>(nlohmann::json::parse(text));
  ASSERT_TRUE(from_value.ok()) << from_value.error().message << "\n" << text;
  EXPECT_TRUE(*from_value == record) << text;
  // Equal records must also give equal bytes, so reading and rewriting a stored record does not
  // alter it.
  EXPECT_EQ(json::to_json_text(*from_text), text);
}

TEST(RoundTrip, OfflineRecords) {
  // An empty shift, zero limits and the largest amounts are plain values to the readers: nothing
  // here is treated as missing or out of range.
  OfflineGrant grant{1, "g", "t", "d", "b", "r", "u", "", 0, kMax, 0, kMax, kOdd, {{"v1", 0}, {"v2", 3500}}};
  expect_round_trip("OfflineGrant", grant);
  expect_round_trip("GrantSummary", GrantSummary{"g", GrantState::kExpired, "s", kMin});
  expect_round_trip("SnapshotScope", SnapshotScope{"", kOdd});
  SnapshotItemInput item{"v", "p", kOdd, "", "sku", std::nullopt, "kg", "weighted", -1, true, false, true};
  expect_round_trip("CatalogSnapshotInput", CatalogSnapshotInput{"t", "b", std::nullopt, {item, item}});
  expect_round_trip("CatalogSnapshotInput_versioned", CatalogSnapshotInput{"t", "b", "v9", {}});
  expect_round_trip("SnapshotMeta", SnapshotMeta{"s", "t", "b", "v", 1, 2});
  expect_round_trip("OfflineCatalogItem",
                    OfflineCatalogItem{"v", "p", "P", "V", "s", std::nullopt, "pcs", 5, false, true, std::nullopt});
  // The negative quantity passes, as the readers check form and not business rules. One payment
  // has a tendered amount and the other none, so both states of the optional are covered in one
  // list.
  RecordSaleInput sale{"c", kMin, {{"a", 1000}, {kOdd, -1}}, {{"cash", 1, 2}, {"card", 3, std::nullopt}}};
  expect_round_trip("RecordSaleInput", sale);
  RecordedSale recorded{"c", 1, "pending", 100, 5, true,
                        {{1, "v", "P", "", "pcs", 100, 1000, 100}},
                        {{"cash", 100, 200, 100}, {"card", 1, std::nullopt, std::nullopt}}};
  expect_round_trip("RecordedSale", recorded);
  SaleRequest request{"c", 2, "d", "g", "s", "snap", "v", 3, 4, {{"v", 1, 2}}, {{"cash", 4, std::nullopt, std::nullopt}}};
  expect_round_trip("SaleRequest", request);
  expect_round_trip("JournalEntry", JournalEntry{"c", 1, "conflict", 2, 3, 4, "e", "code", kOdd, 77});
  expect_round_trip("JournalEntry_nulls",
                    JournalEntry{"c", 1, "pending", 2, 3, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  expect_round_trip("JournalCounts", JournalCounts{1, 2, 3, 4, 5});
  // A default-made record must survive too, including its optional time, which is written as null.
  expect_round_trip("JournalCounts_null", JournalCounts{});
  expect_round_trip("IntegrityEvent", IntegrityEvent{1, "k", kOdd, 2});
}

TEST(RoundTrip, WireRecords) {
  DeviceContext ctx{"https://a.uz", "d", "t", "s", kOdd, "b", "r", "R", 1714550400000};
  expect_round_trip("DeviceContext", ctx);
  expect_round_trip("ServerReply", ServerReply{65535, "application/json", "{\"a\":1}\n", std::nullopt});
  // The count is the largest unsigned 64-bit number, above what a signed 64-bit member could hold.
  expect_round_trip("ServerReply_total", ServerReply{200, "text/plain", "", 18446744073709551615ULL});
  expect_round_trip("SyncOutcome", SyncOutcome{true, 1, 2, 3, true, false, true, "xato"});
  expect_round_trip("SyncStatus", SyncStatus{1, std::nullopt, 3, std::nullopt});
  expect_round_trip("Paired", Paired{"d", "secret", "t", "s", "n", "b", "r", "rn"});
  expect_round_trip("Session", Session{"tok", nlohmann::json::parse(R"({"id":"u","roles":["cashier"],"x":-1.5})")});
  expect_round_trip("Session_null_profile", Session{"tok", nullptr});
  Identity identity{"d", "t", "s", "n", "b", "r", "rn"};
  // The profile is kept as free JSON, so an empty list here and the bare number 5 below must come
  // back as they went in.
  expect_round_trip("ConnectResult", ConnectResult{"tok", nlohmann::json::array(), identity, "sec"});
  expect_round_trip("ConnectResult_no_secret", ConnectResult{"tok", 5, identity, std::nullopt});
  expect_round_trip("Envelope", Envelope{EnvelopeError{"unauthorized", kOdd}});
  expect_round_trip("SyncResponse",
                    SyncResponse{{{"c1", "synced", "o1", 12, std::nullopt, std::nullopt},
                                  {"c2", "conflict", std::nullopt, std::nullopt, "code", "msg"}}});
  // The two variants swap which of sku and barcode is absent, so a reader that mixed up the two
  // would fail.
  Product product{"p", "Non", "simple", "pcs", false, true, {"m1", "m2"},
                  {{"v", "V", "sku", std::nullopt, kMin}, {"w", "", std::nullopt, "478", kMax}}};
  expect_round_trip("GrantBundle", GrantBundle{"tok", "key", "v1", Catalog{"b", {product, Product{}}}});
}

TEST(RoundTrip, UpdateFiscalPrintingAndStatusRecords) {
  UpdateStatus update{true, "0.2.2", AvailableUpdate{"0.3.0", kOdd, std::nullopt, "https://x"}, true, 5,
                      UpdatePhase::kDownloading, 262144, 1000000, std::nullopt};
  expect_round_trip("UpdateStatus", update);
  expect_round_trip("UpdateStatus_fresh", UpdateStatus{false, "0.2.2", std::nullopt, false, std::nullopt,
                                                       UpdatePhase::kFailed, 0, std::nullopt, "xato"});
  expect_round_trip("FiscalSettings", FiscalSettings{true, "http://127.0.0.1:3449", "UZ1", std::nullopt});
  // The units take the full unsigned 64-bit range, unlike the signed amounts after them.
  FiscalLine line{kOdd, std::nullopt, "10101001001000000", "123", 18446744073709551615ULL, 2, 1000, 500, 50, 1200};
  expect_round_trip("FiscalSaleInput",
                    FiscalSaleInput{Operation::kRefund, std::nullopt, "c", "r", "2024-05-01 10:00:00", {line, FiscalLine{}},
                                    0, -3, RefundRef{"T", 7, "20240501100000", "123456789012"}});
  expect_round_trip("FiscalReceipt",
                    FiscalReceipt{"sale:o1", "sale", "o1", std::nullopt, std::nullopt, 500, "registered",
                                  std::nullopt, 1, "T", 9, "2024", "sign", "https://qr", true, std::nullopt, 8});
  PrinterSettings settings{std::nullopt, 58, true, false, true};
  expect_round_trip("PrinterSettings", settings);
  // A width of 255 is the top of the unsigned 8-bit range; 256 would no longer fit the member.
  expect_round_trip("PrintersResult",
                    PrintersResult{{PrinterInfo{"q", "n", "d", false, PrinterState::kPrinting, true}},
                                   PrinterSettings{"q", 255, false, true, false}});
  // Six kinds of line share one list, so the written form must say which kind each one is. The
  // divider has no members at all, and its kind is the only thing that can bring it back.
  expect_round_trip("Document", Document{{CenterLine{kOdd, true, false}, TextLine{"", true}, PairLine{"Jami", "1 500", true},
                                          DividerLine{}, QrLine{"https://qr"}, FeedLine{255}}});
  // Fills most members by name and leaves a few, such as journal and sync, at their defaults, so
  // nested records are read back both filled and fresh.
  DesktopStatus status;
  status.app_version = "0.2.2";
  status.schema_version = 4294967295u;
  status.paired = true;
  status.grant = GrantSummary{"g", GrantState::kActive, "s", 9};
  status.grant_error = std::nullopt;
  status.device = DeviceContext{"https://a.uz", "d", "t", "s", "n", "b", "r", "R", 1};
  status.last_base_url = "https://a.uz";
  status.update = update;
  status.page_state_set_aside = "page-state.db.broken-20261216T225900Z";
  status.page_state_error = "attempt to write a readonly database";
  expect_round_trip("DesktopStatus", status);
}

}  // namespace
}  // namespace pelvarok
