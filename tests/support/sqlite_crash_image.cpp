#include "support/sqlite_crash_image.hpp"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace pelvarok::testing {
namespace {

void run(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (message ? message : "");
  sqlite3_free(message);
}

}  // namespace

CrashImage hot_journal_image(const std::string& path, const std::string& table, const std::string& value) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  run(db, "PRAGMA journal_mode = DELETE");
  // With room for two pages, SQLite must write changed pages into the database file before the
  // commit, and it puts their old contents in the journal first. In a larger cache a small update
  // would stay in memory.
  run(db, "PRAGMA cache_size = 2");
  run(db, "BEGIN IMMEDIATE");
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, ("UPDATE " + table + " SET value = ?1").c_str(), -1, &stmt, nullptr), SQLITE_OK);
  sqlite3_bind_text(stmt, 1, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
  sqlite3_finalize(stmt);
  // Read before ROLLBACK, which restores the pages and deletes the journal.
  CrashImage image{read_file(path), read_file(path + "-journal")};
  run(db, "ROLLBACK");
  sqlite3_close(db);
  EXPECT_FALSE(image.journal.empty()) << "the write spilled while its journal was hot";
  return image;
}

std::string write_ahead_log_of_another_database(const std::string& path, const std::string& key,
                                                const std::string& value) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  run(db, "PRAGMA journal_mode = WAL");
  run(db, "PRAGMA wal_autocheckpoint = 0");
  run(db, "CREATE TABLE page_state (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)");
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, "INSERT INTO page_state VALUES (?1, ?2)", -1, &stmt, nullptr), SQLITE_OK);
  sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(stmt, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
  sqlite3_finalize(stmt);
  // Closing the last connection checkpoints the log and deletes it, so the bytes are taken first.
  std::string log = read_file(path + "-wal");
  sqlite3_close(db);
  EXPECT_FALSE(log.empty());
  return log;
}

}  // namespace pelvarok::testing
