/*
 * Checks the SQLite wrapper against a real database file: binding values, reading typed columns,
 * transactions and reuse of prepared statements. Each test starts from a new file holding one
 * empty table, and writes through exec, execute_params or a prepared statement. Results are then
 * read back by stepping a statement before its columns are fetched. Refusals are checked together
 * with the row count, which shows that a refused call left nothing behind.
 */
#include "offline/sqlite.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "support/temp_dir.hpp"

namespace pelvarok::sqlite {
namespace {

class SqliteLayer : public ::testing::Test {
 protected:
  // A failed ASSERT here also keeps the test body from running, so the tests can use conn without
  // checking it again.
  void SetUp() override {
    auto c = Connection::open(dir.file("t.db"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(c.ok());
    conn = std::move(c).value();
    // STRICT makes SQLite refuse a value of the wrong type; an ordinary INTEGER column would store
    // 'not an int' as text, and the failed-statement test relies on that refusal.
    ASSERT_TRUE(conn.exec("CREATE TABLE t (a INTEGER, b TEXT) STRICT").ok());
  }
  std::int64_t count() {
    auto s = conn.prepare("SELECT count(*) FROM t");
    EXPECT_TRUE(s.ok() && s->step().ok());
    return *s->get_i64(0);
  }
  // Members are destroyed in reverse order, so conn goes before the directory that holds its file.
  pelvarok::testing::TempDir dir;
  Connection conn;
};

TEST_F(SqliteLayer, ExecuteParamsBindsInOrderAndCountsRows) {
  // ?1 appears twice, so two values fill three places: the rows are (7, 'x') and (7, NULL), and
  // the result is the number of rows inserted, 2.
  auto n = execute_params(conn, "INSERT INTO t (a, b) VALUES (?1, ?2), (?1, NULL)", {std::int64_t{7}, std::string("x")});
  ASSERT_TRUE(n.ok()) << n.error().description;
  EXPECT_EQ(*n, 2);
  auto nulls = execute_params(conn, "INSERT INTO t (a, b) VALUES (?1, ?2)", {Value{}, Value{}});
  ASSERT_TRUE(nulls.ok());
  // rowid order is insertion order here: (7, 'x'), (7, NULL), then the row made from two empty
  // Values, which are bound as NULL.
  auto s = conn.prepare("SELECT a, b FROM t ORDER BY rowid");
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE(*s->step());
  EXPECT_EQ(*s->get_i64(0), 7);
  EXPECT_EQ(*s->get_text(1), "x");
  ASSERT_TRUE(*s->step());
  EXPECT_EQ(*s->get_opt_text(1), std::nullopt);
  ASSERT_TRUE(*s->step());
  EXPECT_EQ(*s->get_opt_i64(0), std::nullopt);
}

TEST_F(SqliteLayer, ExecuteParamsWithWrongValueCountRunsNothing) {
  // One value too few and one too many for the two parameters; both are refused before any row is
  // written.
  for (auto values : {std::vector<Value>{std::int64_t{1}}, std::vector<Value>{std::int64_t{1}, std::string("a"), Value{}}}) {
    auto n = execute_params(conn, "INSERT INTO t (a, b) VALUES (?1, ?2)", values);
    ASSERT_FALSE(n.ok());
    EXPECT_NE(n.error().description.find("Wrong number of parameters"), std::string::npos);
  }
  EXPECT_EQ(count(), 0);
}

TEST_F(SqliteLayer, BindEachBindsInOrderAndRefusesAWrongCountBeforeBinding) {
  // The parameter count follows the highest number, not the places: ?1 is used twice, so four
  // places need three values.
  auto s = conn.prepare("INSERT INTO t (a, b) VALUES (?1, ?2), (?1, ?3)");
  ASSERT_TRUE(s.ok());
  const std::string first = "x";
  const std::optional<std::string> none;
  auto short_by_one = s->bind_each(std::int64_t{5}, first);
  ASSERT_FALSE(short_by_one.ok());
  EXPECT_EQ(short_by_one.error().description, "Wrong number of parameters passed to query. Got 2, needed 3");
  // The refused call leaves the statement usable, so the same one now takes all three values; the
  // empty optional becomes NULL in the second row.
  ASSERT_TRUE(s->bind_each(std::int64_t{5}, first, none).ok());
  ASSERT_TRUE(s->run().ok());
  auto rows = conn.prepare("SELECT a, b FROM t ORDER BY rowid");
  ASSERT_TRUE(rows.ok() && *rows->step());
  EXPECT_EQ(*rows->get_i64(0), 5);
  EXPECT_EQ(*rows->get_text(1), "x");
  ASSERT_TRUE(*rows->step());
  EXPECT_EQ(*rows->get_i64(0), 5);
  EXPECT_EQ(*rows->get_opt_text(1), std::nullopt);
}

TEST_F(SqliteLayer, SecondStatementIsRefusedRatherThanSilentlyDropped) {
  auto n = execute_params(conn, "INSERT INTO t VALUES (1, 'a'); INSERT INTO t VALUES (2, 'b')", {});
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().description, "Multiple statements provided");
  // The first INSERT is valid on its own, so a count of 0 shows that the text was refused before
  // any of it ran.
  EXPECT_EQ(count(), 0);
  // Only a space follows this semicolon, which does not count as a second statement.
  EXPECT_TRUE(execute_params(conn, "INSERT INTO t VALUES (1, 'a'); ", {}).ok());
}

TEST_F(SqliteLayer, TypedColumnRefusesAnotherType) {
  ASSERT_TRUE(conn.exec("INSERT INTO t VALUES (1, 'one')").ok());
  auto s = conn.prepare("SELECT a, b FROM t");
  ASSERT_TRUE(s.ok() && *s->step());
  // SQLite itself would convert the integer 1 to the text "1"; the typed getters return an error
  // instead, and it names the column.
  EXPECT_FALSE(s->get_text(0).ok());
  EXPECT_FALSE(s->get_i64(1).ok());
  EXPECT_NE(s->get_i64(1).error().description.find("name: b"), std::string::npos);
}

TEST_F(SqliteLayer, TransactionRollsBackOnEveryExitWithoutCommit) {
  {
    // The inner block is what ends the transaction: tx goes out of scope at its brace without a
    // commit, and the row is undone. The second block commits first, so its row stays.
    auto tx = Transaction::begin(conn, Transaction::Kind::Immediate);
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(conn.exec("INSERT INTO t VALUES (1, 'a')").ok());
  }
  EXPECT_FALSE(conn.in_transaction());
  EXPECT_EQ(count(), 0);
  {
    auto tx = Transaction::begin(conn, Transaction::Kind::Immediate);
    ASSERT_TRUE(conn.exec("INSERT INTO t VALUES (2, 'b')").ok());
    ASSERT_TRUE(tx->commit().ok());
  }
  EXPECT_EQ(count(), 1);
}

TEST_F(SqliteLayer, FailedStatementInsideTransactionKeepsItOpenForTheCaller) {
  auto tx = Transaction::begin(conn, Transaction::Kind::Immediate);
  ASSERT_TRUE(conn.exec("INSERT INTO t VALUES (1, 'a')").ok());
  // A type error undoes only its own statement, so the first row is still pending and it is the
  // caller's rollback that removes it.
  EXPECT_FALSE(conn.exec("INSERT INTO t VALUES ('not an int', 'a')").ok());
  EXPECT_TRUE(conn.in_transaction());
  tx->rollback();
  EXPECT_EQ(count(), 0);
}

}  // namespace
}  // namespace pelvarok::sqlite

namespace pelvarok::sqlite {
namespace {

// Finished statements are reused; one still in use is never handed out twice.
TEST_F(SqliteLayer, ReusedStatementsStartClean) {
  ASSERT_TRUE(conn.exec("INSERT INTO t VALUES (1, 'a'), (2, 'b')").ok());
  const char* sql = "SELECT b FROM t WHERE a = ?1";
  {
    // Both statements on this text end with the block, so the later prepare can be given a used
    // one.
    auto s = conn.prepare(sql);
    ASSERT_TRUE(s->bind(1, std::int64_t{1}).ok());
    ASSERT_TRUE(*s->step());  // left mid-result on purpose
    auto inner = conn.prepare(sql);  // the first is still out: a second one
    ASSERT_TRUE(inner->bind(1, std::int64_t{2}).ok());
    ASSERT_TRUE(*inner->step());
    EXPECT_EQ(*inner->get_text(0), "b");
    EXPECT_EQ(*s->get_text(0), "a");
  }
  auto again = conn.prepare(sql);
  // Bindings were cleared: an unbound ?1 is NULL and matches nothing.
  auto row = again->step();
  ASSERT_TRUE(row.ok());
  // The table has rows for both 1 and 2, so a binding left over from either earlier statement
  // would return a row here.
  EXPECT_FALSE(*row);
  // A reused statement does not hold the database: a write from another
  // connection goes through.
  auto other = Connection::open(dir.file("t.db"), SQLITE_OPEN_READWRITE);
  EXPECT_TRUE(other->exec("INSERT INTO t VALUES (3, 'c')").ok());
}

}  // namespace
}  // namespace pelvarok::sqlite
