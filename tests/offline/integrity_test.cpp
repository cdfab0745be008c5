/*
 * Checks the self-check of the offline store, which repairs what it can and keeps a record of what
 * it found. check_store_integrity looks at the page structure, compares the guard triggers with
 * the migration text, raises the sale counter to the largest device_seq and then stores its
 * findings as events. The event tests cover the second half of that path: events are read in
 * batches, oldest first, and marked once reported. Tests damage a fresh store with SQL, or by
 * writing into its file, then compare the returned findings with the stored events. Several run
 * the check twice, since a repair must hold and must not be reported again.
 */
#include "offline/integrity.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "offline/db.hpp"
#include "support/seed_sales.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok {
namespace {

using testing::query_i64;
using testing::query_text;
using testing::TempDir;

constexpr std::int64_t kNow = 1'700'000'123'456;

// Members are initialised in the order written: open() reads path, and path needs dir, so this
// order must stay.
struct Store {
  TempDir dir;
  std::string path = dir.file("pelvarok-offline.db");
  sqlite::Connection conn = open();

  sqlite::Connection open() {
    auto c = open_offline_store(path);
    // gtest's fatal assertions cannot be used in a function that returns a value, so a store that
    // does not open is handed to fatal.
    if (!c) fatal("cannot open test store: " + c.error().display());
    return std::move(*c);
  }
  void exec(const std::string& sql) {
    auto r = conn.exec(sql);
    ASSERT_TRUE(r.ok()) << sql << ": " << r.error().description;
  }
  std::int64_t events() { return query_i64(conn, "SELECT count(*) FROM integrity_events"); }
  std::string stored_trigger(const std::string& name) {
    // The name goes into the SQL unquoted, which is fine for the fixed trigger names used here.
    return query_text(conn, "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = '" + name + "'");
  }
};

// Gives an empty text for an unknown name, so a misspelt trigger fails the comparison in
// TriggerRepair.
std::string migration_text_of(const std::string& name) {
  for (const auto& t : journal_guard_triggers()) {
    if (t.name == name) return t.statement;
  }
  return "";
}

TEST(JournalGuardTriggers, AreTheNineTriggersOfTheMigrationsInOrder) {
  std::vector<std::string> names;
  for (const auto& t : journal_guard_triggers()) {
    names.push_back(t.name);
    EXPECT_EQ(t.statement.rfind("CREATE TRIGGER " + t.name, 0), 0u) << t.statement;
    // No semicolon at the end, because SQLite keeps the statement in sqlite_master without it and
    // the two texts are compared.
    EXPECT_TRUE(t.statement.ends_with("END")) << t.statement;
  }
  // The order counts as well as the names, since missing triggers are reported in this order.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "offline_sales_immutable", "offline_sales_status_transition",
                       "offline_sales_no_delete_unsynced", "offline_sale_lines_immutable",
                       "offline_sale_lines_no_delete_unsynced", "offline_sale_payments_immutable",
                       "offline_sale_payments_no_delete_unsynced", "fiscal_receipts_immutable",
                       "fiscal_receipts_no_delete"}));
}

struct NormalizeCase {
  std::string input;
  std::string expected;
};
class NormalizeSql : public ::testing::TestWithParam<NormalizeCase> {};
TEST_P(NormalizeSql, CollapsesWhiteSpaceAndDropsTrailingSemicolons) {
  EXPECT_EQ(normalize_sql(GetParam().input), GetParam().expected);
}
// Outer white space goes first, then semicolons at the end, and nothing is trimmed after that. So
// "END ; " becomes "END ;" and then "END " with its space left. Semicolons elsewhere stay, as in
// 'a;b';x.
INSTANTIATE_TEST_SUITE_P(
    Table, NormalizeSql,
    ::testing::Values(NormalizeCase{"  CREATE\n\tTRIGGER  x\r\nEND  ", "CREATE TRIGGER x END"},
                      NormalizeCase{"END;;;", "END"}, NormalizeCase{"END ; ", "END "},
                      NormalizeCase{"a\u00a0b\u3000c\u2028d", "a b c d"},  // Unicode white space splits too
                      NormalizeCase{"'a;b';x", "'a;b';x"}, NormalizeCase{"", ""}, NormalizeCase{" \n ", ""}));

TEST(FirstChars, CountsCharactersNotBytes) {
  std::string cyrillic;
  for (int i = 0; i < 500; ++i) cyrillic += "\u0436";  // two bytes each
  // 200 characters of two bytes each. Cutting at 200 bytes would keep only 100 of them, and with
  // other text could split a character in half.
  EXPECT_EQ(first_chars(cyrillic, 200).size(), 400u);
  EXPECT_EQ(first_chars("ok", 200), "ok");
  EXPECT_EQ(first_chars(std::string(500, 'x'), 200), std::string(200, 'x'));
}

TEST(CheckStoreIntegrity, HealthyStoreFindsNothingAndWritesNothing) {
  Store s;
  testing::seed_sales(s.conn, 3);
  auto r = check_store_integrity(s.conn, kNow);
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_TRUE(r->empty());
  // A healthy run must leave no row behind, or routine checks would fill the event table.
  EXPECT_EQ(s.events(), 0);
}

// An empty trigger means that the change is harmless and nothing may be reported; kind is then
// unused.
struct TriggerDamage {
  std::string label;
  std::string damage;   // SQL run against the healthy store
  std::string trigger;  // the trigger expected in the finding, "" for none
  std::string kind;
};
class TriggerRepair : public ::testing::TestWithParam<TriggerDamage> {};

TEST_P(TriggerRepair, IsRepairedAndReportedOnce) {
  const auto& c = GetParam();
  Store s;
  s.exec(c.damage);
  auto first = check_store_integrity(s.conn, kNow);
  ASSERT_TRUE(first.ok()) << first.error().display();
  // The harmless case ends here: no finding and no event.
  if (c.trigger.empty()) {
    EXPECT_TRUE(first->empty());
    EXPECT_EQ(s.events(), 0);
    return;
  }
  ASSERT_EQ(*first, (std::vector<IntegrityFinding>{{c.kind, c.trigger}}));
  // Both sides are normalised, so the test asks for the same statement and not for the same
  // layout.
  EXPECT_EQ(normalize_sql(s.stored_trigger(c.trigger)), normalize_sql(migration_text_of(c.trigger)));
  auto events = unreported_integrity_events(s.conn);
  ASSERT_TRUE(events.ok());
  ASSERT_EQ(events->size(), 1u);
  EXPECT_EQ((*events)[0].kind, c.kind);
  EXPECT_EQ((*events)[0].detail, c.trigger);
  EXPECT_EQ((*events)[0].detected_at_ms, kNow);

  // The later time would show in a new event. None is expected, because the first run has put the
  // trigger right.
  auto second = check_store_integrity(s.conn, kNow + 1);
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(second->empty());
  EXPECT_EQ(s.events(), 1);
}

// The weakened guard keeps its name and message but has WHEN 0, so it can never fire. Looking for
// the name alone would miss it, which is why the text is compared. The last case differs in white
// space only and must count as unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, TriggerRepair,
    ::testing::Values(
        TriggerDamage{"JournalDeleteGuardDropped", "DROP TRIGGER offline_sales_no_delete_unsynced",
                      "offline_sales_no_delete_unsynced", "guard_trigger_missing"},
        TriggerDamage{"FiscalDeleteGuardDropped", "DROP TRIGGER fiscal_receipts_no_delete",
                      "fiscal_receipts_no_delete", "guard_trigger_missing"},
        TriggerDamage{"TransitionGuardWeakened",
                      "DROP TRIGGER offline_sales_status_transition; "
                      "CREATE TRIGGER offline_sales_status_transition BEFORE UPDATE OF status ON offline_sales "
                      "WHEN 0 BEGIN SELECT RAISE(ABORT, 'invalid_status_transition'); END;",
                      "offline_sales_status_transition", "guard_trigger_altered"},
        TriggerDamage{"SameTextOtherLayout",
                      "DROP TRIGGER offline_sale_lines_immutable; "
                      "CREATE TRIGGER   offline_sale_lines_immutable\n\n BEFORE UPDATE ON offline_sale_lines "
                      "BEGIN\tSELECT RAISE(ABORT, 'immutable_sale');\n\nEND;",
                      "", ""}),
    [](const auto& param_info) { return param_info.param.label; });

TEST(CheckStoreIntegrity, RecreatedDeleteGuardProtectsTheJournalAgain) {
  Store s;
  testing::seed_sale(s.conn, "sale-1", 1);
  s.exec("DROP TRIGGER offline_sales_no_delete_unsynced");
  ASSERT_TRUE(check_store_integrity(s.conn, kNow).ok());
  // Proves that the recreated trigger works and does not just exist: deleting the unsynced sale is
  // stopped again, with the guard's own error code.
  auto del = s.conn.exec("DELETE FROM offline_sales WHERE client_sale_id = 'sale-1'");
  ASSERT_FALSE(del.ok());
  EXPECT_EQ(map_guard_error(del.error()).code, "unsynced_sale_delete");
}

// The counter hands out sale numbers. If it fell behind the sales already stored, a number could
// be given out twice.
struct CounterCase {
  std::string label;
  std::optional<std::int64_t> counter;  // the sale_seq row after seeding, none: no row
  int sales;                            // sales with device_seq 1..sales
  std::int64_t expected_counter;        // -1: no row expected
  std::string detail;                   // "" when nothing is reported
};
class SequenceCounter : public ::testing::TestWithParam<CounterCase> {};

TEST_P(SequenceCounter, IsRaisedToTheLargestDeviceSeq) {
  const auto& c = GetParam();
  Store s;
  testing::seed_sales(s.conn, c.sales);
  // Clears whatever row seeding left, so that the case alone decides whether there is a counter
  // and what it holds.
  s.exec("DELETE FROM device_counters");
  if (c.counter) s.exec("INSERT INTO device_counters VALUES ('sale_seq', " + std::to_string(*c.counter) + ")");
  auto r = check_store_integrity(s.conn, kNow);
  ASSERT_TRUE(r.ok()) << r.error().display();
  if (c.detail.empty()) {
    EXPECT_TRUE(r->empty());
  } else {
    EXPECT_EQ(*r, (std::vector<IntegrityFinding>{{"seq_counter_rolled_back", c.detail}}));
  }
  if (c.expected_counter < 0) {
    EXPECT_EQ(query_i64(s.conn, "SELECT count(*) FROM device_counters"), 0);
  } else {
    EXPECT_EQ(query_i64(s.conn, "SELECT value FROM device_counters WHERE name = 'sale_seq'"), c.expected_counter);
  }
  // The raised counter is now equal to the largest device_seq, so a second run has nothing to
  // report.
  auto again = check_store_integrity(s.conn, kNow);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->empty());
}

// The detail reads "counter < largest device_seq", and a missing row counts as 0, giving "0 < 3".
// The counter is raised but never lowered: 9 stays 9 with seven sales. Without sales no row is
// created.
INSTANTIATE_TEST_SUITE_P(Table, SequenceCounter,
                         ::testing::Values(CounterCase{"Behind", 5, 7, 7, "5 < 7"},
                                           CounterCase{"RowMissing", std::nullopt, 3, 3, "0 < 3"},
                                           CounterCase{"NoSalesNoRow", std::nullopt, 0, -1, ""},
                                           CounterCase{"NoSalesWithRow", 4, 0, 4, ""},
                                           CounterCase{"Ahead", 9, 7, 9, ""},
                                           CounterCase{"Equal", 7, 7, 7, ""}),
                         [](const auto& param_info) { return param_info.param.label; });

TEST(CheckStoreIntegrity, FindingsAreStoredInTheOrderFound) {
  Store s;
  testing::seed_sales(s.conn, 2);
  // The triggers are dropped in the reverse of their migration order, so the expected list shows
  // that findings follow the check's order and not the order of the damage. The counter comes
  // last.
  s.exec("DROP TRIGGER fiscal_receipts_no_delete; DROP TRIGGER offline_sales_immutable; "
         "UPDATE device_counters SET value = 1");
  auto r = check_store_integrity(s.conn, kNow);
  ASSERT_TRUE(r.ok());
  std::vector<IntegrityFinding> expected{{"guard_trigger_missing", "offline_sales_immutable"},
                                         {"guard_trigger_missing", "fiscal_receipts_no_delete"},
                                         {"seq_counter_rolled_back", "1 < 2"}};
  EXPECT_EQ(*r, expected);
  auto events = unreported_integrity_events(s.conn);
  ASSERT_TRUE(events.ok());
  ASSERT_EQ(events->size(), 3u);
  // The stored events must match the returned findings one by one, so a report built from the
  // table tells the same story.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ((*events)[i].kind, expected[i].kind);
    EXPECT_EQ((*events)[i].detail, expected[i].detail);
  }
}

TEST(CheckStoreIntegrity, FailureBeforeStoringKeepsRepairsButStoresNoEvent) {
  Store s;
  // The dropped trigger is repaired before the counter step runs into the missing table.
  s.exec("DROP TRIGGER offline_sales_no_delete_unsynced; DROP TABLE device_counters");
  auto r = check_store_integrity(s.conn, kNow);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "storage_error");
  EXPECT_EQ(r.error().message, "Lokal baza xatosi: no such table: device_counters");
  // Findings are stored at the end, so the error on the way leaves no event, although the repair
  // checked next has stayed in place.
  EXPECT_EQ(s.events(), 0);
  EXPECT_NE(s.stored_trigger("offline_sales_no_delete_unsynced"), "<null>");
}

TEST(CheckStoreIntegrity, FailedEventInsertKeepsTheEventsBeforeIt) {
  Store s;
  // The extra trigger lets the first event in and aborts the second, once the table holds a row.
  // That makes the store fail halfway through two findings.
  s.exec("DROP TRIGGER offline_sales_immutable; DROP TRIGGER fiscal_receipts_no_delete; "
         "CREATE TRIGGER test_full BEFORE INSERT ON integrity_events "
         "WHEN (SELECT count(*) FROM integrity_events) >= 1 BEGIN SELECT RAISE(ABORT, 'events full'); END;");
  auto r = check_store_integrity(s.conn, kNow);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "storage_error");
  EXPECT_EQ(r.error().message, "Lokal baza xatosi: events full");
  // Events are not undone together: the first one stays although the call returns an error.
  EXPECT_EQ(s.events(), 1);
  EXPECT_EQ(query_text(s.conn, "SELECT detail FROM integrity_events"), "offline_sales_immutable");
}

TEST(CheckStoreIntegrity, CorruptTablePagesAreReportedEveryRun) {
  TempDir dir;
  const auto path = dir.file("pelvarok-offline.db");
  std::int64_t root = 0;
  {
    auto c = open_offline_store(path);
    ASSERT_TRUE(c.ok());
    // 2000 rows of 100 hex characters need far more than one 4096-byte page, so the table's root
    // becomes an interior page. Its header is 12 bytes long, which the offset below relies on.
    ASSERT_TRUE(c->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                        "INSERT INTO app_cache SELECT 'k' || i, hex(randomblob(50)), 1 FROM n")
                    .ok());
    root = query_i64(*c, "SELECT rootpage FROM sqlite_master WHERE name = 'app_cache'");
  }
  {
    // Opened for reading and writing, because output mode alone would empty the file. The store's
    // connection is closed by now, at the end of the block above.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    // Pages are numbered from 1, hence root - 1. A root page of 5 would start at byte 16384 and be
    // written from 16396.
    f.seekp((root - 1) * 4096 + 12);  // the cell pointers of the table's root page
    // Cell pointers are two bytes each, so this overwrites 32 of them with 65535, far outside the
    // page.
    const std::string garbage(64, '\xff');
    f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  auto c = open_offline_store(path);
  ASSERT_TRUE(c.ok()) << c.error().display();
  // Unlike a trigger or the counter, broken pages are not repaired, so the second run finds them
  // again and adds another event.
  for (std::int64_t run = 0; run < 2; ++run) {
    auto r = check_store_integrity(*c, kNow + run);
    ASSERT_TRUE(r.ok()) << r.error().display();
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0].kind, "db_check_failed");
    EXPECT_NE((*r)[0].detail, "ok");
    EXPECT_LE((*r)[0].detail.size(), 200u);
  }
  EXPECT_EQ(query_i64(*c, "SELECT count(*) FROM integrity_events WHERE kind = 'db_check_failed'"), 2);
}

int deny_quick_check(void*, int action, const char* a, const char*, const char*, const char*) {
  return action == SQLITE_PRAGMA && a && std::string_view(a) == "quick_check" ? SQLITE_DENY : SQLITE_OK;
}

TEST(CheckStoreIntegrity, QuickCheckThatCannotRunIsRecordedWithTheDatabaseText) {
  Store s;
  sqlite3_set_authorizer(s.conn.raw(), deny_quick_check, nullptr);
  auto r = check_store_integrity(s.conn, kNow);
  // Removed before the results are examined, so the queries that follow run without it.
  sqlite3_set_authorizer(s.conn.raw(), nullptr, nullptr);
  ASSERT_TRUE(r.ok()) << r.error().display();
  // A quick check that cannot run counts as a finding and not as an error of the whole call, and
  // its detail is the database's own message.
  EXPECT_EQ(*r, (std::vector<IntegrityFinding>{{"db_check_failed", "not authorized"}}));
  EXPECT_EQ(s.events(), 1);
}

TEST(IntegrityEvents, SixtyAreReportedAsFiftyThenTen) {
  Store s;
  // The table is new, so the ids run from 1 to 60 and agree with the numbers in the details.
  s.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60) "
         "INSERT INTO integrity_events (kind, detail, detected_at_ms) SELECT 'db_check_failed', 'd' || i, i FROM n");
  auto first = unreported_integrity_events(s.conn);
  ASSERT_TRUE(first.ok());
  // One call returns at most 50 events, lowest id first, so the caller has to mark a batch before
  // it can see the next one.
  ASSERT_EQ(first->size(), 50u);
  std::vector<std::int64_t> ids;
  for (std::size_t i = 0; i < first->size(); ++i) {
    EXPECT_EQ((*first)[i].id, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ((*first)[i].detail, "d" + std::to_string(i + 1));
    ids.push_back((*first)[i].id);
  }
  ASSERT_TRUE(mark_event_reported(s.conn, ids, kNow).ok());
  auto second = unreported_integrity_events(s.conn);
  ASSERT_TRUE(second.ok());
  ASSERT_EQ(second->size(), 10u);
  EXPECT_EQ(second->front().id, 51);
  EXPECT_EQ(second->back().id, 60);
  // Exactly the 50 ids passed in carry the stamp; the ten that were not yet read stay unreported.
  EXPECT_EQ(query_i64(s.conn, "SELECT count(*) FROM integrity_events WHERE reported_at_ms = " +
                                  std::to_string(kNow)),
            50);

  std::vector<std::int64_t> rest{51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 999};  // 999: no such row
  // An id without a row is passed over and does not fail the call.
  ASSERT_TRUE(mark_event_reported(s.conn, rest, kNow + 5).ok());
  auto none = unreported_integrity_events(s.conn);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  // A marked event keeps its first stamp.
  EXPECT_EQ(query_i64(s.conn, "SELECT reported_at_ms FROM integrity_events WHERE id = 1"), kNow);
}

TEST(IntegrityEvents, MarkingStopsAtTheFirstFailure) {
  Store s;
  // The trigger blocks the update of row 3, so marking fails in the middle of the list.
  s.exec("INSERT INTO integrity_events (kind, detail, detected_at_ms) VALUES "
         "('db_check_failed', 'a', 1), ('db_check_failed', 'b', 2), ('db_check_failed', 'c', 3), "
         "('db_check_failed', 'd', 4);"
         "CREATE TRIGGER test_stuck BEFORE UPDATE ON integrity_events WHEN OLD.id = 3 "
         "BEGIN SELECT RAISE(ABORT, 'stuck'); END;");
  std::vector<std::int64_t> ids{1, 2, 3, 4};
  auto r = mark_event_reported(s.conn, ids, kNow);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "storage_error");
  EXPECT_EQ(r.error().message, "Lokal baza xatosi: stuck");
  auto left = unreported_integrity_events(s.conn);
  ASSERT_TRUE(left.ok());
  // Events 1 and 2 keep their mark despite the error, while 3 and 4 remain to be reported. A
  // caller can simply read the unreported events again after a failure.
  ASSERT_EQ(left->size(), 2u);
  EXPECT_EQ((*left)[0].id, 3);
  EXPECT_EQ((*left)[1].id, 4);
}

TEST(IntegrityEvents, UnreadableTableIsAStorageError) {
  Store s;
  s.exec("DROP TABLE integrity_events");
  auto r = unreported_integrity_events(s.conn);
  // A table that cannot be read must not look like an empty list, or the caller would take it that
  // there is nothing to report.
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "storage_error");
  EXPECT_EQ(r.error().message, "Lokal baza xatosi: no such table: integrity_events");
}

}  // namespace
}  // namespace pelvarok
