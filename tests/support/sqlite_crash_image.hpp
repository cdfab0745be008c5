#pragma once
// The files a SQLite database leaves when its process dies in a write: the
// database's bytes and its hot rollback journal, or the write-ahead log of a
// database in WAL mode. Made with SQLite itself, so that they are what SQLite
// plays back, and used to put one database's journal or log beside another.

#include <string>

namespace pelvarok::testing {

struct CrashImage {
  std::string database;  // the file's bytes with some of the write's pages in it
  std::string journal;   // the hot journal that takes them back out
};

// The image of `path` (left as it was) while a write that replaces the value
// of every row of its table `table` (columns key, value) with `value` is half
// on disk: SQLite's page cache is held small so the write spills.
CrashImage hot_journal_image(const std::string& path, const std::string& table, const std::string& value);

// The write-ahead log of a new database at `path` (in WAL mode) holding a
// table page_state with `key` = `value`, as it stands before a checkpoint.
std::string write_ahead_log_of_another_database(const std::string& path, const std::string& key,
                                                const std::string& value);

}  // namespace pelvarok::testing
