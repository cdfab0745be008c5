#pragma once
// A thin RAII layer over the SQLite C API. Each sqlite3* and sqlite3_stmt* has
// exactly one owner; failures come back as DbError values carrying SQLite's
// own text, which map_guard_error turns into what the cashier sees.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace pelvarok::sqlite {

struct DbError {
  int code = 0;             // SQLite's primary result code, 0 for errors raised by this layer
  std::string description;  // SQLite's message; for a guard trigger exactly its RAISE text
};

template <class T>
using DbResult = Expected<T, DbError>;

// A value bound to ?N: null for an absent optional value.
using Value = std::variant<std::monostate, std::int64_t, std::string>;

class Statement;
struct StatementPool;

class Connection {
 public:
  Connection() = default;
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;

  // flags are SQLITE_OPEN_* values; the path is passed to SQLite as its bytes.
  static DbResult<Connection> open(const std::string& path, int flags);

  [[nodiscard]] bool is_open() const { return db_ != nullptr; }
  [[nodiscard]] sqlite3* raw() const { return db_; }

  // Runs a batch of statements (no parameters).
  DbResult<void> exec(std::string_view sql);
  DbResult<Statement> prepare(std::string_view sql);
  DbResult<void> set_busy_timeout(int ms);

  [[nodiscard]] bool in_transaction() const;
  [[nodiscard]] std::int64_t changes() const;
  [[nodiscard]] DbError last_error() const;

  // State a caller keeps beside this connection for as long as it stays open
  // (the journal's running grant totals): one object per type, made on first
  // use, at a fixed address, gone when the connection closes.
  template <class T>
  T& companion() {
    for (auto& [type, object] : companions_) {
      if (type == std::type_index(typeid(T))) return *static_cast<T*>(object.get());
    }
    auto object = std::make_shared<T>();
    T& out = *object;
    companions_.emplace_back(std::type_index(typeid(T)), std::move(object));
    return out;
  }

 private:
  explicit Connection(sqlite3* db);
  void close();
  sqlite3* db_ = nullptr;
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> companions_;
  // Prepared statements handed back by finished Statements, reused by the next
  // prepare of the same text: a sale runs the same few statements each time.
  std::shared_ptr<StatementPool> pool_;
};

class Statement {
 public:
  Statement() = default;
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;

  [[nodiscard]] int parameter_count() const;

  // ?N binding, N from 1.
  DbResult<void> bind(int index, std::int64_t value);
  DbResult<void> bind(int index, std::string_view text);
  DbResult<void> bind(int index, std::nullopt_t);
  DbResult<void> bind(int index, const std::optional<std::string>& text);
  DbResult<void> bind(int index, const std::optional<std::int64_t>& value);
  DbResult<void> bind(int index, const Value& value);
  // Binds every value in order to ?1, ?2, ...; a count that differs from the
  // statement's parameter count fails before anything is bound.
  DbResult<void> bind_all(std::span<const Value> values);
  // The same, straight from the caller's own strings and numbers without a
  // value list to copy them into: for the inserts a sale repeats per line.
  template <typename... Args>
  DbResult<void> bind_each(const Args&... args) {
    DbResult<void> r = check_parameter_count(sizeof...(Args));
    int index = 0;
    ((r = r ? bind(++index, bindable(args)) : r), ...);
    return r;
  }

  // true: a row is ready; false: the statement is done.
  DbResult<bool> step();
  // Steps to completion, ignoring rows; answers the rows changed.
  DbResult<std::int64_t> run();
  void reset();

  // Typed columns: a column of another type is an error, never a silent conversion.
  [[nodiscard]] bool is_null(int column) const;
  DbResult<std::int64_t> get_i64(int column) const;
  DbResult<std::string> get_text(int column) const;
  DbResult<std::optional<std::int64_t>> get_opt_i64(int column) const;
  DbResult<std::optional<std::string>> get_opt_text(int column) const;
  [[nodiscard]] int column_count() const;

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt, std::shared_ptr<StatementPool> pool, std::string sql)
      : db_(db), stmt_(stmt), pool_(std::move(pool)), sql_(std::move(sql)) {}
  void finish();
  DbResult<void> check_parameter_count(std::size_t given) const;
  static std::string_view bindable(const std::string& text) { return text; }
  template <typename T>
  static const T& bindable(const T& value) { return value; }
  DbError error_here() const;
  DbError type_error(int column, const char* wanted) const;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  std::shared_ptr<StatementPool> pool_;
  std::string sql_;
};

// BEGIN on construction-by-begin(), ROLLBACK on every exit that did not COMMIT.
// A failing ROLLBACK is ignored: the first failure is the one reported.
class Transaction {
 public:
  enum class Kind { Deferred, Immediate };
  static DbResult<Transaction> begin(Connection& conn, Kind kind);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  Transaction(Transaction&& other) noexcept : conn_(other.conn_) { other.conn_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;

  DbResult<void> commit();
  void rollback();

 private:
  explicit Transaction(Connection& conn) : conn_(&conn) {}
  Connection* conn_;
};

// Prepares sql, binds values to ?1..?N and runs it once; answers the number of
// rows changed. A parameter count that differs from values fails without running.
DbResult<std::int64_t> execute_params(Connection& conn, std::string_view sql, std::span<const Value> values);
inline DbResult<std::int64_t> execute_params(Connection& conn, std::string_view sql,
                                             std::initializer_list<Value> values) {
  return execute_params(conn, sql, std::span<const Value>(values.begin(), values.size()));
}

}  // namespace pelvarok::sqlite
