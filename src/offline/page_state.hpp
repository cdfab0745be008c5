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
//
// Bounded: the page keeps a handful of keys (its open attempts, the owed
// receipts, purchases and registrations), well under 1 MiB in all even on a
// busy day offline; kMaxPageStateKeys and kMaxPageStateTotalBytes leave room
// many times over and refuse a page that only grows. The file gives back the
// pages a removed value held (incremental vacuum), so it shrinks with them.
//
// A file that cannot be opened as a database (truncated, garbage) is set
// aside under a name that says so and a new one is made, so what the page
// keeps from then on outlives a crash again; the till says what it held may
// be lost. The copy keeps only what the till owes that can still be read
// from it, as the session's own values must leave every file by the end of
// the session. Only the till's own regular files are opened, and anything
// else at the file's names is set aside as it is (page_state_files.hpp).

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "offline/sqlite.hpp"

namespace pelvarok {

inline constexpr std::string_view kPageStateFileName = "page-state.db";
// A damaged file is set aside as "page-state.db.broken-<UTC time>", and so is
// anything else moved away from one of the file's names ("page-state.db-wal.broken-...").
inline constexpr std::string_view kPageStateSetAsideMark = ".broken-";
// The keys of what the till owes whoever is at it; every other key is a session's own.
inline constexpr std::string_view kPageStateOwedPrefix = "zaviv.owed.";
// What a command answers when no file could be opened at all.
inline constexpr std::string_view kPageStateClosedMessage = "Sahifa holati saqlanadigan fayl ochilmadi";
inline constexpr std::size_t kMaxPageStateKeys = 64;
inline constexpr std::size_t kMaxPageStateTotalBytes = 8 * 1024 * 1024;

class PageStateStore {
 public:
  // Creates the file readable by its owner only when it is missing; sets a
  // damaged one, or anything that is not the till's own file, aside (saying
  // so on stderr) and makes a new one.
  static Result<std::unique_ptr<PageStateStore>> open(const std::string& path);

  // The key's value; none when nothing is kept under it.
  Result<std::optional<std::string>> read(std::string_view key);
  // Keeps value under key (none: forgets the key), on disk before it answers.
  // A key or value the command's reader would refuse is refused here too,
  // changing nothing. A new key past kMaxPageStateKeys, or a value that
  // would take all of them past kMaxPageStateTotalBytes, is refused
  // (`page_state_full`); forgetting is never refused.
  Result<void> write(std::string_view key, const std::optional<std::string>& value);

  // The names (no folder, ", " between them) what stood at the file's names
  // was set aside under when this one was opened; none when nothing was.
  std::optional<std::string> set_aside() const;
  // Why a write did not keep its value, while some key's last write failed
  // (from the start when the file opened read-only); none otherwise.
  std::optional<std::string> write_failure() const;

  // Keeps of each key only what `keep` answers for its value (none: the key
  // goes), all in one transaction, overwritten in the file at once as every
  // write is. What ends with a session takes the rest this way; a failure is
  // said as a failed write is, until one succeeds.
  using Keep = std::function<std::optional<std::string>(std::string_view key, const std::string& value)>;
  Result<void> keep_only(const Keep& keep);

 private:
  explicit PageStateStore(sqlite::Connection conn) : conn_(std::move(conn)) {}
  // The bytes of each kept value, read from the file.
  Result<void> count_kept();
  void note_write(std::string_view key, const std::optional<OfflineError>& failure);

  mutable std::mutex mutex_;  // guards every member below; taken under no other lock
  sqlite::Connection conn_;
  std::map<std::string, std::size_t, std::less<>> kept_bytes_;
  std::size_t total_bytes_ = 0;
  std::set<std::string, std::less<>> failing_;  // keys whose last write failed
  std::optional<std::string> failure_;          // the last failure's message
  bool read_only_ = false;
  std::optional<std::string> set_aside_;
};

}  // namespace pelvarok
