/*
 * Wraps SQLite handles so that connections, statements and transactions clean up after themselves
 * and failures return as DbError values. A Connection prepares a Statement or takes an idle one
 * with the same text from its pool; the caller binds, steps and reads columns, and finishing the
 * Statement can park it there again. The pool is shared by pointer, so a Statement can outlive its
 * Connection and learn from the closed flag that it must finalize itself. A Transaction rolls back
 * unless its commit succeeded.
 */
#include "offline/sqlite.hpp"

#include <sqlite3.h>

#include <functional>
#include <unordered_map>

namespace pelvarok::sqlite {

namespace {
// Masking keeps the primary code: 2067, a unique violation, becomes 19, the plain constraint code.
// The message is copied into the result, because SQLite may overwrite its own buffer on later
// calls.
DbError error_of(sqlite3* db, int rc) {
  const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return DbError{rc & 0xff, msg ? msg : "unknown SQLite error"};
}
constexpr std::size_t kPoolLimit = 64;

}  // namespace

// Looks a statement text up without first copying it into a std::string.
struct SqlHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view sql) const noexcept { return std::hash<std::string_view>{}(sql); }
};

// Idle statements by SQL text. It is a multimap because two statements of the same text can be in
// use at once and both come back.
struct StatementPool {
  std::unordered_multimap<std::string, sqlite3_stmt*, SqlHash, std::equal_to<>> idle;
  bool closed = false;

  void finalize_all() {
    for (auto& [sql, stmt] : idle) sqlite3_finalize(stmt);
    idle.clear();
  }
};

Connection::Connection(sqlite3* db) : db_(db), pool_(std::make_shared<StatementPool>()) {}

Connection::~Connection() { close(); }

// Statements already handed out stay usable across the move: they hold the raw handle and the
// pool, not the Connection's address.
Connection::Connection(Connection&& other) noexcept
    : db_(other.db_), companions_(std::move(other.companions_)), pool_(std::move(other.pool_)) {
  other.db_ = nullptr;
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = other.db_;
    companions_ = std::move(other.companions_);
    pool_ = std::move(other.pool_);
    other.db_ = nullptr;
  }
  return *this;
}

void Connection::close() {
  if (pool_) {
    // Set before the pool is emptied and let go: a Statement still out shares this object and, on
    // finishing, finalizes itself instead of parking in a pool nobody will empty.
    pool_->closed = true;
    pool_->finalize_all();
    pool_.reset();
  }
  if (db_) {
    // Hooks a companion set point into it; none outlives this close.
    sqlite3_update_hook(db_, nullptr, nullptr);
    sqlite3_commit_hook(db_, nullptr, nullptr);
    sqlite3_rollback_hook(db_, nullptr, nullptr);
    // close_v2 waits for any statement still out to be finalized.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  // Comes after the hooks are removed, since those could point into these objects.
  companions_.clear();
}

DbResult<Connection> Connection::open(const std::string& path, int flags) {
  // c_str() is read up to the first NUL, so a path with one inside would open a file of a shorter
  // name.
  if (path.find('\0') != std::string::npos) {
    return fail(DbError{SQLITE_CANTOPEN, "path contains a NUL byte"});
  }
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    DbError err = error_of(db, rc);
    // A failed open usually still yields a handle, which has to be closed, but only after its
    // message was copied.
    sqlite3_close_v2(db);
    return fail(std::move(err));
  }
  sqlite3_extended_result_codes(db, 0);
  return Connection(db);
}

DbResult<void> Connection::exec(std::string_view sql) {
  std::string text(sql);
  char* msg = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    DbError err{rc & 0xff, msg ? msg : sqlite3_errmsg(db_)};
    sqlite3_free(msg);
    return fail(std::move(err));
  }
  return {};
}

DbResult<Statement> Connection::prepare(std::string_view sql) {
  if (pool_) {
    // A hit leaves the pool while in use, so no two Statements share one sqlite3_stmt.
    auto it = pool_->idle.find(sql);
    if (it != pool_->idle.end()) {
      // The pooled text moves back into the statement: no copy, no allocation.
      auto node = pool_->idle.extract(it);
      return Statement(db_, node.mapped(), pool_, std::move(node.key()));
    }
  }
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return fail(error_of(db_, rc));
  }
  // Blank or comment-only text prepares without an error but gives no statement.
  if (!stmt) return fail(DbError{SQLITE_MISUSE, "empty statement"});
  // A second statement would silently never run; refuse it instead.
  for (const char* p = tail; p && p < sql.data() + sql.size(); ++p) {
    if (*p != ' ' && *p != '\n' && *p != '\t' && *p != '\r' && *p != ';') {
      sqlite3_finalize(stmt);
      return fail(DbError{SQLITE_MISUSE, "Multiple statements provided"});
    }
  }
  return Statement(db_, stmt, pool_, std::string(sql));
}

DbResult<void> Connection::set_busy_timeout(int ms) {
  int rc = sqlite3_busy_timeout(db_, ms);
  if (rc != SQLITE_OK) return fail(error_of(db_, rc));
  return {};
}

bool Connection::in_transaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }
std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }
DbError Connection::last_error() const { return error_of(db_, sqlite3_errcode(db_)); }

Statement::~Statement() { finish(); }

void Statement::finish() {
  if (!stmt_) return;
  if (pool_ && !pool_->closed && pool_->idle.size() < kPoolLimit) {
    // The reset ends a read left half way, which could otherwise hold its lock while idle;
    // clearing the bindings keeps old values out of the next use.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    pool_->idle.emplace(std::move(sql_), stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
  pool_.reset();
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(other.stmt_), pool_(std::move(other.pool_)), sql_(std::move(other.sql_)) {
  other.stmt_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    finish();
    db_ = other.db_;
    stmt_ = other.stmt_;
    pool_ = std::move(other.pool_);
    sql_ = std::move(other.sql_);
    other.stmt_ = nullptr;
  }
  return *this;
}

DbError Statement::error_here() const { return error_of(db_, sqlite3_errcode(db_)); }

int Statement::parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }

DbResult<void> Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) return fail(error_here());
  return {};
}

DbResult<void> Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes now, so the caller's text may go away before the
  // step.
  if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
    return fail(error_here());
  }
  return {};
}

DbResult<void> Statement::bind(int index, std::nullopt_t) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) return fail(error_here());
  return {};
}

DbResult<void> Statement::bind(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind(index, std::nullopt);
}

DbResult<void> Statement::bind(int index, const std::optional<std::int64_t>& value) {
  return value ? bind(index, *value) : bind(index, std::nullopt);
}

DbResult<void> Statement::bind(int index, const Value& value) {
  if (auto* i = std::get_if<std::int64_t>(&value)) return bind(index, *i);
  if (auto* s = std::get_if<std::string>(&value)) return bind(index, std::string_view(*s));
  return bind(index, std::nullopt);
}

// SQLite treats unbound parameters as NULL, so without this check a forgotten value would be taken
// as NULL instead of failing.
DbResult<void> Statement::check_parameter_count(std::size_t given) const {
  const int expected = parameter_count();
  if (static_cast<std::size_t>(expected) != given) {
    return fail(DbError{SQLITE_RANGE, "Wrong number of parameters passed to query. Got " + std::to_string(given) +
                                          ", needed " + std::to_string(expected)});
  }
  return {};
}

DbResult<void> Statement::bind_all(std::span<const Value> values) {
  if (auto counted = check_parameter_count(values.size()); !counted) return counted;
  for (std::size_t i = 0; i < values.size(); ++i) {
    auto r = bind(static_cast<int>(i + 1), values[i]);
    if (!r) return r;
  }
  return {};
}

DbResult<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  DbError err = error_of(db_, rc);
  // Readies the statement for another run with its bindings kept; err was built first, so it still
  // describes the failed step.
  sqlite3_reset(stmt_);
  return fail(std::move(err));
}

DbResult<std::int64_t> Statement::run() {
  for (;;) {
    auto r = step();
    if (!r) return fail(std::move(r).error());
    if (!*r) break;
  }
  // SQLite updates this count only for INSERT, UPDATE and DELETE; after another kind of statement
  // it is still that of an earlier one.
  return static_cast<std::int64_t>(sqlite3_changes64(db_));
}

void Statement::reset() {
  // Unlike the reset in step(), this drops the bindings too, so values must be bound again before
  // the next run.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
int Statement::column_count() const { return sqlite3_column_count(stmt_); }

DbError Statement::type_error(int column, const char* wanted) const {
  // Indexed by SQLite's type codes 1 to 5, so a text column, code 3, is named "Text"; other codes
  // fall back to slot 0.
  static const char* const kTypeNames[] = {"?", "Integer", "Real", "Text", "Blob", "Null"};
  int t = sqlite3_column_type(stmt_, column);
  const char* name = sqlite3_column_name(stmt_, column);
  return DbError{SQLITE_MISMATCH, std::string("Invalid column type ") + kTypeNames[t >= 1 && t <= 5 ? t : 0] +
                                      " at index: " + std::to_string(column) + ", name: " + (name ? name : "") +
                                      " (expected " + wanted + ")"};
}

DbResult<std::int64_t> Statement::get_i64(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) return fail(type_error(column, "Integer"));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, column));
}

DbResult<std::string> Statement::get_text(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) return fail(type_error(column, "Text"));
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  // Asked after sqlite3_column_text, so it counts the UTF-8 bytes of that very text; using it
  // keeps embedded NULs. The copy is needed because the pointer does not outlast the next step.
  int n = sqlite3_column_bytes(stmt_, column);
  return std::string(p ? p : "", static_cast<std::size_t>(n));
}

DbResult<std::optional<std::int64_t>> Statement::get_opt_i64(int column) const {
  if (is_null(column)) return std::optional<std::int64_t>();
  auto v = get_i64(column);
  if (!v) return fail(std::move(v).error());
  return std::optional<std::int64_t>(*v);
}

DbResult<std::optional<std::string>> Statement::get_opt_text(int column) const {
  if (is_null(column)) return std::optional<std::string>();
  auto v = get_text(column);
  if (!v) return fail(std::move(v).error());
  return std::optional<std::string>(std::move(*v));
}

DbResult<Transaction> Transaction::begin(Connection& conn, Kind kind) {
  // BEGIN IMMEDIATE takes the write lock now, so a competing writer shows up here rather than
  // midway. Either kind fails when a transaction is already open, as SQLite does not nest them.
  auto r = conn.exec(kind == Kind::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
  if (!r) return fail(std::move(r).error());
  return Transaction(conn);
}

Transaction::~Transaction() { rollback(); }

DbResult<void> Transaction::commit() {
  if (!conn_) return fail(DbError{SQLITE_MISUSE, "transaction already finished"});
  auto r = conn_->exec("COMMIT");
  if (!r) {
    // A failed COMMIT, for instance a busy one, can leave the transaction open.
    rollback();
    return r;
  }
  conn_ = nullptr;
  return {};
}

void Transaction::rollback() {
  // Some errors make SQLite roll back by itself; a second ROLLBACK would then only fail.
  if (conn_ && conn_->in_transaction()) {
    (void)conn_->exec("ROLLBACK");
  }
  // Marks it finished: the destructor's rollback then does nothing and a later commit() answers
  // SQLITE_MISUSE.
  conn_ = nullptr;
}

DbResult<std::int64_t> execute_params(Connection& conn, std::string_view sql, std::span<const Value> values) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return fail(std::move(stmt).error());
  auto bound = stmt->bind_all(values);
  if (!bound) return fail(std::move(bound).error());
  return stmt->run();
}

}  // namespace pelvarok::sqlite
