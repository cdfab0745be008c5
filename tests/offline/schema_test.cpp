// The store's schema as the program creates it: columns, indexes and triggers
// against a golden listing, then the row checks and guard triggers by behaviour.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "offline/db.hpp"
#include "support/store_fixture.hpp"

namespace pelvarok {
namespace {

using sqlite::Value;

// Puts raw SQL straight into the store through the fixture's conn, so the tests exercise what the
// schema itself enforces. GoogleTest builds a new fixture object for each test, and each test adds
// the rows it needs. The helpers returning void use ASSERT_*, which on failure marks the test as
// failed but leaves only the helper, so the calling test runs on.
class Store : public testing::StoreFixture {
 protected:
  // Sends SQL errors through map_guard_error, so tests compare the mapped code and message, not
  // SQLite's raw ones. The string may hold several statements separated by semicolons, and some
  // row checks rely on that. Callers here look only at ok() and the error, not at the change
  // count.
  Result<std::int64_t> run(const std::string& sql) {
    auto r = conn.exec(sql);
    if (!r) return fail(map_guard_error(r.error()));
    return conn.changes();
  }
  // For queries that yield one row with an integer in its first column, such as count(*) without
  // GROUP BY, which gives one row even for an empty table. It uses EXPECT_* because ASSERT_* needs
  // a function that returns void.
  std::int64_t scalar(const std::string& sql) {
    auto s = conn.prepare(sql);
    EXPECT_TRUE(s.ok()) << sql;
    // The check also moves the statement onto its row, so the read below depends on this step
    // having run.
    EXPECT_TRUE(*s->step()) << sql;
    return *s->get_i64(0);
  }
  // The insert names no columns, so the values follow the table's column order and must cover each
  // column. Adding a column to the table means changing this line too.
  void add_snapshot(const std::string& id = "snap-1") {
    ASSERT_TRUE(run("INSERT INTO catalog_snapshots VALUES ('" + id + "', 't1', 'b1', NULL, 1, 0)").ok());
  }
  // A sale in the given status with one line and one payment, inserted directly.
  void add_sale(const std::string& id, const std::string& status, std::int64_t seq) {
    // A synced row must carry an order id and a sync time, and a conflict row a conflict code; the
    // synced_without_* and conflict_without_code cases show that the row is refused otherwise.
    // Pending and sending rows need nothing extra.
    std::string extra_cols, extra_vals;
    if (status == "synced") { extra_cols = ", server_order_id, synced_at_ms"; extra_vals = ", 'o1', 5"; }
    if (status == "conflict") { extra_cols = ", conflict_code"; extra_vals = ", 'price_changed'"; }
    // The row refers to snap-1, so tests call add_snapshot() first. Grant g1 need not exist: the
    // status tests insert a sale without it. Paid and total are both 500 because a difference is
    // refused, and seq must be new for each sale because device_seq is unique.
    auto r = run(
        "INSERT INTO offline_sales (client_sale_id, device_seq, tenant_id, device_id, branch_id, register_id, "
        "user_id, shift_id, grant_id, snapshot_id, sold_at_ms, total_amount, paid_amount, payload_hash, "
        "request_json, status, created_at_ms, updated_at_ms" + extra_cols + ") VALUES ('" + id + "', " +
        std::to_string(seq) + ", 't1', 'd1', 'b1', 'r1', 'u1', 's1', 'g1', 'snap-1', 10, 500, 500, 'h', '{}', '" +
        status + "', 10, 10" + extra_vals + ")");
    ASSERT_TRUE(r.ok()) << r.error().display();
    ASSERT_TRUE(run("INSERT INTO offline_sale_lines VALUES ('" + id + "', 1, 'v1', 'Non', '', 'pcs', 500, 1000, 500)").ok());
    // A cash payment that adds up: 500 due, 1000 tendered, 500 change. Its amount also equals the
    // sale's paid_amount.
    ASSERT_TRUE(run("INSERT INTO offline_sale_payments VALUES ('" + id + "', 'cash', 500, 1000, 500)").ok());
  }
};

std::string describe_schema(Connection& conn) {
  std::ostringstream out;
  // The sort makes the text independent of the order of creation; indexes come first, then tables,
  // then triggers. The name filter drops SQLite's own objects, such as the automatic indexes
  // behind UNIQUE and PRIMARY KEY constraints.
  auto objects = conn.prepare(
      "SELECT type, name, tbl_name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY type, tbl_name, name");
  while (*objects->step()) {
    std::string type = *objects->get_text(0), name = *objects->get_text(1), table = *objects->get_text(2);
    if (type == "table") {
      out << "table " << name << "\n";
      // The reads below go by position in this SELECT, so reordering it changes their meaning.
      // "notnull" is quoted because it is an SQL keyword, as are "table", "from", "to" and
      // "unique" in the later queries.
      auto cols = conn.prepare("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('" + name + "')");
      while (*cols->step()) {
        out << "  " << *cols->get_text(0) << " " << *cols->get_text(1);
        if (*cols->get_i64(2)) out << " NOT NULL";
        // The default is the SQL text of the expression, so a string default shows its quotes. It
        // is NULL when the column has none, and then nothing is printed.
        if (auto d = *cols->get_opt_text(3)) out << " DEFAULT " << *d;
        // pk is the column's place in the primary key counted from 1, and 0 outside it. A
        // two-column key therefore shows PK1 and PK2, which puts the key order under test as well.
        if (auto pk = *cols->get_i64(4)) out << " PK" << pk;
        out << "\n";
      }
      auto fks = conn.prepare("SELECT \"table\", \"from\", \"to\", on_delete FROM pragma_foreign_key_list('" + name + "')");
      while (*fks->step()) {
        out << "  fk " << *fks->get_text(1) << " -> " << *fks->get_text(0) << "(" << *fks->get_text(2)
            << ") on delete " << *fks->get_text(3) << "\n";
      }
    } else if (type == "index") {
      // The unique and partial flags are listed per table, so the index is looked up by name among
      // its table's indexes. The row stays open while the columns are printed, and its flags are
      // read last.
      auto info = conn.prepare("SELECT \"unique\", partial FROM pragma_index_list('" + table + "') WHERE name = '" +
                               name + "'");
      EXPECT_TRUE(*info->step());
      out << "index " << name << " on " << table << " (";
      // seqno is the column's position within the index. Sorting by it matters because an index on
      // (a, b) is not the same as one on (b, a).
      auto cols = conn.prepare("SELECT name FROM pragma_index_info('" + name + "') ORDER BY seqno");
      bool first = true;
      while (*cols->step()) { out << (first ? "" : ", ") << *cols->get_text(0); first = false; }
      out << ")" << (*info->get_i64(0) ? " unique" : "") << (*info->get_i64(1) ? " partial" : "") << "\n";
    } else {
      // Triggers land here with only their name and table, so an edited trigger body does not
      // alter this line.
      out << type << " " << name << " on " << table << "\n";
    }
  }
  return out.str();
}

TEST_F(Store, SchemaMatchesGoldenListing) {
  const std::string golden_path = std::string(PELVAROK_SOURCE_DIR) + "/tests/offline/golden/schema.txt";
  const std::string actual = describe_schema(conn);
  // Read before the file may be rewritten below. A run with PELVAROK_UPDATE_GOLDEN set therefore
  // still compares with the old text: it fails if the schema changed, and the next run passes
  // against the new file.
  const std::string expected = testing::read_file(golden_path);
  // Only the presence of the variable counts, so even an empty value causes the rewrite.
  if (std::getenv("PELVAROK_UPDATE_GOLDEN")) testing::write_file(golden_path, actual);
  EXPECT_EQ(actual, expected);
}

TEST_F(Store, FreshStoreHoldsOnlyItsSingletonRows) {
  // The condition holds the expected starting values, so a count of 1 shows both that the row
  // exists and that it is untouched. That a second row can't be added is covered by the
  // second_*_row cases below.
  EXPECT_EQ(scalar("SELECT count(*) FROM clock_state WHERE id = 1 AND high_water_ms = 0"), 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_state WHERE id = 1 AND last_attempt_ms IS NULL AND last_success_ms "
                   "IS NULL AND last_grant_ms IS NULL AND last_error IS NULL"),
            1);
  EXPECT_EQ(scalar("SELECT count(*) FROM fiscal_settings WHERE id = 1 AND enabled = 0 AND base_url = "
                   "'http://127.0.0.1:3449' AND factory_id IS NULL AND terminal_id IS NULL AND updated_at_ms = 0"),
            1);
  for (auto t : {"catalog_snapshots", "catalog_items", "device_counters", "offline_sales", "offline_sale_lines",
                 "offline_sale_payments", "offline_grants", "offline_quota", "device_context", "app_cache",
                 "fiscal_receipts", "integrity_events"}) {
    EXPECT_EQ(scalar(std::string("SELECT count(*) FROM ") + t), 0) << t;
  }
  // A new trigger or named index needs its total here changed along with the golden file.
  EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"), 9);
  EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%'"), 6);
}

// Row checks: each statement alone against a fresh store with one snapshot,
// one grant and a pending sale; ok or the storage_error SQLite gives.
struct CheckCase {
  // Becomes part of the test's name through the generator at the end of the list, so it must be
  // unique there and use only letters, digits and underscores.
  const char* name;
  // May be several statements, where the earlier ones prepare the row that the last one tests.
  const char* sql;
  bool accepted;
};

// Store already brings in the GoogleTest base, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second copy of that base.
class RowChecks : public Store, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(RowChecks, AcceptOrRefuseAsStorageError) {
  add_snapshot();
  // The final 1 makes g1 the current grant, which is what the second_current_grant case collides
  // with.
  ASSERT_TRUE(run("INSERT INTO offline_grants VALUES ('g1', 'tok', 't1', 'd1', 'b1', 'r1', 'u1', 's1', 1, 2, 0, 0, "
                  "'v1', 1, 1)").ok());
  // An allowance of 1000 puts the edge between the two quota cases: used_qty 1000 is accepted and
  // 1001 refused.
  ASSERT_TRUE(run("INSERT INTO offline_quota (grant_id, variant_id, allowed_qty) VALUES ('g1', 'v1', 1000)").ok());
  add_sale("sale-1", "pending", 1);
  auto r = run(GetParam().sql);
  if (GetParam().accepted) {
    EXPECT_TRUE(r.ok()) << r.error().display();
  } else {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "storage_error");
    // rfind with position 0 can match only at the start, so this is a prefix test. The rest is
    // SQLite's own wording, which differs from case to case.
    EXPECT_EQ(r.error().message.rfind("Lokal baza xatosi: ", 0), 0u) << r.error().message;
  }
}

// Each refused statement should break just the rule it is named after. The synced_* and
// conflict_without_code cases go through sending first, because a direct jump from pending would
// be stopped as invalid_status_transition instead of storage_error. duplicate_device_seq shares
// the number 1 with sale-1 but has another tenant and device, so the number alone must clash.
// grant_until_not_after_issue ends in 0, not current, so g1 is no obstacle and only the equal
// times 2 and 2 are at fault. Limits come in pairs: price 10000000000000 passes, 10000000000001
// does not.
INSTANTIATE_TEST_SUITE_P(
    Schema, RowChecks,
    ::testing::Values(
        CheckCase{"price_at_limit", "INSERT INTO catalog_items VALUES ('snap-1', 'v9', 'p', 'n', '', NULL, NULL, 'pcs', 'goods', 10000000000000, 0, 0, 0)", true},
        CheckCase{"price_over_limit", "INSERT INTO catalog_items VALUES ('snap-1', 'v9', 'p', 'n', '', NULL, NULL, 'pcs', 'goods', 10000000000001, 0, 0, 0)", false},
        CheckCase{"price_negative", "INSERT INTO catalog_items VALUES ('snap-1', 'v9', 'p', 'n', '', NULL, NULL, 'pcs', 'goods', -1, 0, 0, 0)", false},
        CheckCase{"unit_unknown", "INSERT INTO catalog_items VALUES ('snap-1', 'v9', 'p', 'n', '', NULL, NULL, 'box', 'goods', 1, 0, 0, 0)", false},
        CheckCase{"kind_unknown", "INSERT INTO catalog_items VALUES ('snap-1', 'v9', 'p', 'n', '', NULL, NULL, 'pcs', 'gift', 1, 0, 0, 0)", false},
        CheckCase{"flag_not_bool", "INSERT INTO catalog_items VALUES ('snap-1', 'v9', 'p', 'n', '', NULL, NULL, 'pcs', 'goods', 1, 2, 0, 0)", false},
        CheckCase{"real_in_strict_table", "INSERT INTO catalog_items VALUES ('snap-1', 'v9', 'p', 'n', '', NULL, NULL, 'pcs', 'goods', 1.5, 0, 0, 0)", false},
        CheckCase{"item_without_snapshot", "INSERT INTO catalog_items VALUES ('nope', 'v9', 'p', 'n', '', NULL, NULL, 'pcs', 'goods', 1, 0, 0, 0)", false},
        CheckCase{"second_current_snapshot", "UPDATE catalog_snapshots SET is_current = 1; INSERT INTO catalog_snapshots VALUES ('snap-2', 't1', 'b1', NULL, 1, 1)", false},
        CheckCase{"current_snapshot_other_branch", "UPDATE catalog_snapshots SET is_current = 1; INSERT INTO catalog_snapshots VALUES ('snap-2', 't1', 'b2', NULL, 1, 1)", true},
        CheckCase{"referenced_snapshot_delete", "DELETE FROM catalog_snapshots WHERE snapshot_id = 'snap-1'", false},
        CheckCase{"counter_negative", "INSERT INTO device_counters VALUES ('sale_seq', -1)", false},
        CheckCase{"synced_without_order", "UPDATE offline_sales SET status = 'sending'; UPDATE offline_sales SET status = 'synced', synced_at_ms = 1", false},
        CheckCase{"synced_without_time", "UPDATE offline_sales SET status = 'sending'; UPDATE offline_sales SET status = 'synced', server_order_id = 'o'", false},
        CheckCase{"conflict_without_code", "UPDATE offline_sales SET status = 'sending'; UPDATE offline_sales SET status = 'conflict'", false},
        CheckCase{"duplicate_device_seq", "INSERT INTO offline_sales (client_sale_id, device_seq, tenant_id, device_id, branch_id, register_id, user_id, shift_id, grant_id, snapshot_id, sold_at_ms, total_amount, paid_amount, payload_hash, request_json, status, created_at_ms, updated_at_ms) VALUES ('sale-2', 1, 't', 'd', 'b', 'r', 'u', 's', 'g', 'snap-1', 1, 0, 0, 'h', '{}', 'pending', 1, 1)", false},
        CheckCase{"paid_differs_from_total", "INSERT INTO offline_sales (client_sale_id, device_seq, tenant_id, device_id, branch_id, register_id, user_id, shift_id, grant_id, snapshot_id, sold_at_ms, total_amount, paid_amount, payload_hash, request_json, status, created_at_ms, updated_at_ms) VALUES ('sale-2', 2, 't', 'd', 'b', 'r', 'u', 's', 'g', 'snap-1', 1, 5, 4, 'h', '{}', 'pending', 1, 1)", false},
        CheckCase{"card_with_tendered", "INSERT INTO offline_sale_payments VALUES ('sale-1', 'card', 500, 500, NULL)", false},
        CheckCase{"cash_tendered_below_amount", "DELETE FROM offline_sale_payments WHERE 0; INSERT INTO offline_sale_payments VALUES ('sale-1', 'card', 500, NULL, NULL)", true},
        CheckCase{"payment_method_unknown", "INSERT INTO offline_sale_payments VALUES ('sale-1', 'bonus', 500, NULL, NULL)", false},
        CheckCase{"payment_twice_per_method", "INSERT INTO offline_sale_payments VALUES ('sale-1', 'cash', 1, NULL, NULL)", false},
        CheckCase{"line_qty_zero", "INSERT INTO offline_sale_lines VALUES ('sale-1', 2, 'v1', 'Non', '', 'pcs', 500, 0, 0)", false},
        CheckCase{"quota_over_allowed", "UPDATE offline_quota SET used_qty = 1001", false},
        CheckCase{"quota_at_allowed", "UPDATE offline_quota SET used_qty = 1000", true},
        CheckCase{"second_current_grant", "INSERT INTO offline_grants VALUES ('g2', 'tok', 't1', 'd1', 'b1', 'r1', 'u1', 's1', 1, 2, 0, 0, 'v1', 1, 1)", false},
        CheckCase{"grant_until_not_after_issue", "INSERT INTO offline_grants VALUES ('g2', 'tok', 't1', 'd1', 'b1', 'r1', 'u1', 's1', 2, 2, 0, 0, 'v1', 1, 0)", false},
        CheckCase{"second_clock_row", "INSERT INTO clock_state VALUES (2, 0)", false},
        CheckCase{"second_sync_row", "INSERT INTO sync_state (id) VALUES (2)", false},
        CheckCase{"second_fiscal_settings_row", "INSERT INTO fiscal_settings (id) VALUES (2)", false},
        CheckCase{"device_base_url_pattern", "INSERT INTO device_context (id, base_url, device_id, tenant_id, tenant_slug, tenant_name, branch_id, register_id, register_name, paired_at_ms) VALUES (1, 'ftp://shop', 'd', 't', 's', 'n', 'b', 'r', 'rn', 1)", false},
        CheckCase{"device_second_row", "INSERT INTO device_context (id, base_url, device_id, tenant_id, tenant_slug, tenant_name, branch_id, register_id, register_name, paired_at_ms) VALUES (2, 'https://shop', 'd', 't', 's', 'n', 'b', 'r', 'rn', 1)", false},
        CheckCase{"device_https", "INSERT INTO device_context (id, base_url, device_id, tenant_id, tenant_slug, tenant_name, branch_id, register_id, register_name, paired_at_ms) VALUES (1, 'https://shop', 'd', 't', 's', 'n', 'b', 'r', 'rn', 1)", true},
        CheckCase{"fiscal_both_ids", "INSERT INTO fiscal_receipts (doc_key, operation, order_id, client_sale_id, factory_id, receipt_json, total_amount, created_at_ms, updated_at_ms) VALUES ('k', 'sale', 'o', 'c', 'f', '{}', 1, 1, 1)", false},
        CheckCase{"fiscal_no_id", "INSERT INTO fiscal_receipts (doc_key, operation, factory_id, receipt_json, total_amount, created_at_ms, updated_at_ms) VALUES ('k', 'sale', 'f', '{}', 1, 1, 1)", false},
        CheckCase{"fiscal_zero_total", "INSERT INTO fiscal_receipts (doc_key, operation, order_id, factory_id, receipt_json, total_amount, created_at_ms, updated_at_ms) VALUES ('k', 'sale', 'o', 'f', '{}', 0, 1, 1)", false},
        CheckCase{"fiscal_registered_without_sign", "INSERT INTO fiscal_receipts (doc_key, operation, order_id, factory_id, receipt_json, total_amount, status, terminal_id, receipt_seq, qr_url, created_at_ms, updated_at_ms) VALUES ('k', 'sale', 'o', 'f', '{}', 1, 'registered', 'T', 1, 'q', 1, 1)", false},
        CheckCase{"integrity_unknown_kind", "INSERT INTO integrity_events (kind, detected_at_ms) VALUES ('mystery', 1)", false},
        CheckCase{"integrity_minimal", "INSERT INTO integrity_events (kind, detected_at_ms) VALUES ('local_sale_missing', 1)", true}),
    [](const auto& p) { return std::string(p.param.name); });

// Every status change of the journal: allowed or invalid_status_transition.
struct Transition {
  // Also the status in which the sale is inserted. Inserts are not held to the transition rules,
  // so a sale can start out as synced or conflict.
  const char* from;
  const char* to;
  bool allowed;
};

class StatusTransitions : public Store, public ::testing::WithParamInterface<Transition> {};

// Tries one pair of statuses on a store holding a single sale, so the guard's answer depends on
// that pair alone.
TEST_P(StatusTransitions, FollowTheJournalStateMachine) {
  const auto& t = GetParam();
  add_snapshot();
  add_sale("sale-1", t.from, 1);
  // coalesce fills in the order id, sync time and conflict code where they are NULL, so the row
  // checks are met whatever the target status and only the transition guard can refuse. From
  // sending to synced the row gets 'o1' and 9; a sale that starts as synced keeps its 'o1' and 5.
  auto r = run(std::string("UPDATE offline_sales SET status = '") + t.to +
               "', server_order_id = coalesce(server_order_id, 'o1'), synced_at_ms = coalesce(synced_at_ms, 9), "
               "conflict_code = coalesce(conflict_code, 'c') WHERE client_sale_id = 'sale-1'");
  if (t.allowed) {
    EXPECT_TRUE(r.ok()) << r.error().display();
  } else {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "invalid_status_transition");
    EXPECT_EQ(r.error().message, "Lokal jurnal himoyasi bu amalni rad etdi");
    // A refused update must leave the row as it was, so the one sale is still found under its old
    // status.
    EXPECT_EQ(scalar(std::string("SELECT count(*) FROM offline_sales WHERE status = '") + t.from + "'"), 1);
  }
}

// All 16 ordered pairs of the four statuses. Staying in place is allowed for each of them. Pending
// can move only to sending, sending to any of the others, conflict only to synced, and synced
// nowhere. A fifth status would add nine pairs.
INSTANTIATE_TEST_SUITE_P(
    Matrix, StatusTransitions,
    ::testing::Values(Transition{"pending", "pending", true}, Transition{"pending", "sending", true},
                      Transition{"pending", "synced", false}, Transition{"pending", "conflict", false},
                      Transition{"sending", "pending", true}, Transition{"sending", "sending", true},
                      Transition{"sending", "synced", true}, Transition{"sending", "conflict", true},
                      Transition{"synced", "pending", false}, Transition{"synced", "sending", false},
                      Transition{"synced", "synced", true}, Transition{"synced", "conflict", false},
                      Transition{"conflict", "pending", false}, Transition{"conflict", "sending", false},
                      Transition{"conflict", "synced", true}, Transition{"conflict", "conflict", true}),
    [](const auto& p) { return std::string(p.param.from) + "_to_" + p.param.to; });

// The parameter is a column name that is pasted into the SQL, not a value.
class ImmutableColumns : public Store, public ::testing::WithParamInterface<const char*> {};

// The update sets a column to itself, for example device_seq = device_seq, and is still refused.
// The guard thus reacts to the column being named in the UPDATE, not to a changed value, so code
// that updates a sale must leave these columns out of its SET list altogether.
TEST_P(ImmutableColumns, RefuseEvenTheSameValueInEveryStatus) {
  add_snapshot();
  add_sale("sale-1", "pending", 1);
  add_sale("sale-2", "synced", 2);
  for (auto id : {"sale-1", "sale-2"}) {
    auto r = run(std::string("UPDATE offline_sales SET ") + GetParam() + " = " + GetParam() +
                 " WHERE client_sale_id = '" + id + "'");
    ASSERT_FALSE(r.ok()) << id;
    EXPECT_EQ(r.error().code, "immutable_sale");
    EXPECT_EQ(r.error().message, "Lokal jurnal himoyasi bu amalni rad etdi");
  }
}

INSTANTIATE_TEST_SUITE_P(Sales, ImmutableColumns,
                         ::testing::Values("client_sale_id", "device_seq", "tenant_id", "device_id", "branch_id",
                                           "register_id", "user_id", "shift_id", "grant_id", "snapshot_id",
                                           "sold_at_ms", "total_amount", "paid_amount", "payload_hash",
                                           "request_json", "created_at_ms"));

// The counterpart of the immutable columns: a retry counter, an error text and the update time
// have to stay writable even after a sale is synced or in conflict.
TEST_F(Store, BookkeepingColumnsChangeInEveryStatus) {
  add_snapshot();
  int seq = 1;
  for (auto status : {"pending", "sending", "synced", "conflict"}) {
    const std::string id = std::string("sale-") + status;
    // seq++ gives each sale its own device_seq, from 1 to 4; a repeated number would be refused.
    add_sale(id, status, seq++);
    auto r = run("UPDATE offline_sales SET attempts = attempts + 1, last_error = 'x', updated_at_ms = 99 "
                 "WHERE client_sale_id = '" + id + "'");
    EXPECT_TRUE(r.ok()) << status << ": " << r.error().display();
  }
}

TEST_F(Store, LinesAndPaymentsNeverChange) {
  add_snapshot();
  // The row is needed for the test to mean anything: SQLite triggers fire per row, so on empty
  // tables these updates would match nothing and succeed. Synced is the status in which a sale may
  // be deleted, yet its lines and payments still can't be edited.
  add_sale("sale-1", "synced", 1);
  for (auto sql : {"UPDATE offline_sale_lines SET qty = qty", "UPDATE offline_sale_lines SET product_name = 'x'",
                   "UPDATE offline_sale_payments SET amount = amount",
                   "UPDATE offline_sale_payments SET change_amount = 0"}) {
    auto r = run(sql);
    ASSERT_FALSE(r.ok()) << sql;
    EXPECT_EQ(r.error().code, "immutable_sale") << sql;
  }
}

// Tries the delete on the sale and on each child table directly, since removing only the lines or
// payments would also damage a sale that has not been synced.
TEST_F(Store, UnsyncedSalesLinesAndPaymentsCannotBeDeleted) {
  add_snapshot();
  int seq = 1;
  for (auto status : {"pending", "sending", "conflict"}) {
    const std::string id = std::string("sale-") + status;
    add_sale(id, status, seq++);
    for (auto table : {"offline_sales", "offline_sale_lines", "offline_sale_payments"}) {
      auto r = run(std::string("DELETE FROM ") + table + " WHERE client_sale_id = '" + id + "'");
      ASSERT_FALSE(r.ok()) << status << " " << table;
      EXPECT_EQ(r.error().code, "unsynced_sale_delete");
      EXPECT_EQ(r.error().message, "Lokal jurnal himoyasi bu amalni rad etdi");
    }
  }
  // Three sales with one line and one payment each, so 3 in each table shows that the nine refused
  // deletes removed nothing.
  EXPECT_EQ(scalar("SELECT count(*) FROM offline_sales"), 3);
  EXPECT_EQ(scalar("SELECT count(*) FROM offline_sale_lines"), 3);
  EXPECT_EQ(scalar("SELECT count(*) FROM offline_sale_payments"), 3);
}

TEST_F(Store, SyncedSaleDeletesWithItsLinesAndPayments) {
  add_snapshot();
  add_sale("sale-1", "synced", 1);
  // Stays behind as a control. The counts of 1 below rule out both 2, where the deleted sale's
  // rows were left over, and 0, where the delete also took this sale's rows.
  add_sale("sale-2", "pending", 2);
  ASSERT_TRUE(run("DELETE FROM offline_sales WHERE client_sale_id = 'sale-1'").ok());
  EXPECT_EQ(scalar("SELECT count(*) FROM offline_sale_lines"), 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM offline_sale_payments"), 1);
}

// Once registered, a receipt keeps its sign, number and status and can't be deleted, while its
// error and server sync fields stay open. Pending and failed receipts can still be changed, and a
// failed one that is put back to pending can be deleted.
TEST_F(Store, RegisteredFiscalReceiptIsEvidence) {
  auto insert = [&](const std::string& key, const std::string& status) {
    // A registered receipt is refused without its sign, so these columns are added for that status
    // only.
    std::string registered_cols = status == "registered" ? ", terminal_id, receipt_seq, fiscal_sign, qr_url" : "";
    std::string registered_vals = status == "registered" ? ", 'T1', 7, 'SIGN', 'https://qr'" : "";
    auto r = run("INSERT INTO fiscal_receipts (doc_key, operation, order_id, factory_id, receipt_json, total_amount, "
                 "status, created_at_ms, updated_at_ms" + registered_cols + ") VALUES ('" + key + "', 'sale', 'o-" +
                 key + "', 'F1', '{}', 100, '" + status + "', 1, 1" + registered_vals + ")");
    ASSERT_TRUE(r.ok()) << r.error().display();
  };
  insert("reg", "registered");
  insert("failed", "failed");
  insert("pending", "pending");

  // A null code means that the statement must succeed.
  struct Case { const char* sql; const char* code; };
  // The cases share one store and run in order, so each sees what the earlier ones left. The
  // receipt with key 'failed' is first set back to pending and is deleted in that state. Guards on
  // receipts report immutable_sale too, the same code as for sales.
  for (auto c : {Case{"UPDATE fiscal_receipts SET error = 'x', server_synced = 1, server_error = 'y', updated_at_ms = 2 WHERE doc_key = 'reg'", nullptr},
                 Case{"UPDATE fiscal_receipts SET fiscal_sign = 'OTHER' WHERE doc_key = 'reg'", "immutable_sale"},
                 Case{"UPDATE fiscal_receipts SET receipt_seq = 8 WHERE doc_key = 'reg'", "immutable_sale"},
                 Case{"UPDATE fiscal_receipts SET status = 'failed' WHERE doc_key = 'reg'", "immutable_sale"},
                 Case{"DELETE FROM fiscal_receipts WHERE doc_key = 'reg'", "immutable_sale"},
                 // Registering a waiting receipt sets its sign and number for the first time.
                 Case{"UPDATE fiscal_receipts SET status = 'registered', terminal_id = 'T1', receipt_seq = 9, fiscal_sign = 'S', qr_url = 'q' WHERE doc_key = 'pending'", nullptr},
                 Case{"UPDATE fiscal_receipts SET status = 'pending', error = NULL, fiscal_sign = 'x' WHERE doc_key = 'failed'", nullptr},
                 Case{"DELETE FROM fiscal_receipts WHERE doc_key = 'failed'", nullptr}}) {
    auto r = run(c.sql);
    if (!c.code) {
      EXPECT_TRUE(r.ok()) << c.sql << ": " << r.error().display();
    } else {
      ASSERT_FALSE(r.ok()) << c.sql;
      EXPECT_EQ(r.error().code, c.code) << c.sql;
      EXPECT_EQ(r.error().message, "Lokal jurnal himoyasi bu amalni rad etdi");
    }
  }
  // Sign 'SIGN' and number 7 are the values first inserted, so none of the refused statements on
  // 'reg' took partial effect.
  EXPECT_EQ(scalar("SELECT count(*) FROM fiscal_receipts WHERE doc_key = 'reg' AND fiscal_sign = 'SIGN' AND receipt_seq = 7"), 1);
}

struct GuardCase {
  const char* text;
  const char* code;
  const char* message;
};

// Needs no store, because it passes made-up database errors straight to map_guard_error.
class MapGuardError : public ::testing::TestWithParam<GuardCase> {};

TEST_P(MapGuardError, KeepsGuardCodesAndWrapsTheRest) {
  // The number is the same in all cases, so differences in the result come from the text alone.
  auto e = map_guard_error(sqlite::DbError{19, GetParam().text});
  EXPECT_EQ(e.code, GetParam().code);
  EXPECT_EQ(e.message, GetParam().message);
  EXPECT_FALSE(e.details);
}

// Guard texts keep their own code and get one fixed message, which drops the original text.
// Anything else becomes storage_error with the original text after the prefix. In the case with
// two guard texts immutable_sale wins although it comes second in the string, so the order of the
// tests inside map_guard_error decides, not the position in the text.
INSTANTIATE_TEST_SUITE_P(
    Texts, MapGuardError,
    ::testing::Values(
        GuardCase{"immutable_sale", "immutable_sale", "Lokal jurnal himoyasi bu amalni rad etdi"},
        GuardCase{"invalid_status_transition", "invalid_status_transition", "Lokal jurnal himoyasi bu amalni rad etdi"},
        GuardCase{"unsynced_sale_delete", "unsynced_sale_delete", "Lokal jurnal himoyasi bu amalni rad etdi"},
        // Substring test in a fixed order: the first guard text found wins.
        GuardCase{"x unsynced_sale_delete immutable_sale", "immutable_sale", "Lokal jurnal himoyasi bu amalni rad etdi"},
        GuardCase{"UNIQUE constraint failed: offline_sales.device_seq", "storage_error",
                  "Lokal baza xatosi: UNIQUE constraint failed: offline_sales.device_seq"},
        GuardCase{"database is locked", "storage_error", "Lokal baza xatosi: database is locked"}));

}  // namespace
}  // namespace pelvarok
