#pragma once
// The page's own small store of what must outlive a crash of the window: the
// open attempts of its requests, a recorded sale whose receipt is owed to the
// screen, a booked sale whose registration is owed. A key and its value, both
// text the page chose; each write is on disk when it answers.
//
// It is a file of its own beside the offline store, not a table in it: the
// offline store is copied whole before a migration and its schema moves with
// the journal, while these values are short-lived (a phone order's customer
// among them) and must leave no copy in any file once forgotten. Hence one
// private file, a rollback journal that is removed after each write (no WAL
// keeps old pages), and secure_delete, which overwrites what a write removes.
// Values are never logged, and no error text carries one.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "offline/sqlite.hpp"

namespace pelvarok {

inline constexpr std::string_view kPageStateFileName = "page-state.db";

class PageStateStore {
 public:
  // Creates the file readable by its owner only when it is missing.
  static Result<std::unique_ptr<PageStateStore>> open(const std::string& path);

  // The key's value; none when nothing is kept under it.
  Result<std::optional<std::string>> read(std::string_view key);
  // Keeps value under key (none: forgets the key), on disk before it answers.
  // A key or value the command's reader would refuse is refused here too,
  // changing nothing.
  Result<void> write(std::string_view key, const std::optional<std::string>& value);

  // Keeps of each key only what `keep` answers for its value (none: the key
  // goes), all in one transaction, overwritten in the file at once as every
  // write is. What ends with a session takes the rest this way.
  using Keep = std::function<std::optional<std::string>(std::string_view key, const std::string& value)>;
  Result<void> keep_only(const Keep& keep);

 private:
  explicit PageStateStore(sqlite::Connection conn) : conn_(std::move(conn)) {}
  std::mutex mutex_;  // guards conn_; taken under no other lock
  sqlite::Connection conn_;
};

}  // namespace pelvarok
