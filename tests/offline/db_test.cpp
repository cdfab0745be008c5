/*
 * Runs open_offline_store against new, current, older, newer, damaged and unopenable stores, then
 * checks the resulting schema version, backup file, error and file modes. Older stores come from
 * make_store_at, which runs a prefix of the real migrations, and raw connections plant rows or
 * tables before the open under test. Those raw connections sit in inner blocks so that they are
 * gone before the store is opened again. The expected numbers assume six migrations, so adding one
 * changes versions, backup names and error texts throughout.
 */
#include "offline/db.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.hpp"

namespace pelvarok {
namespace {

using pelvarok::testing::file_mode;
using pelvarok::testing::read_file;
using pelvarok::testing::TempDir;

// A store made by an older program: the first `version` migrations only.
void make_store_at(const std::string& path, std::uint32_t version) {
  // A failed ASSERT here returns from this helper and not from the calling test, which then
  // carries on with whatever file was left. The version must not exceed the number of migrations,
  // since subspan has no range check of its own.
  auto c = Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_TRUE(c.ok());
  auto all = store_migrations();
  auto r = run_migrations(*c, all.subspan(0, version));
  ASSERT_TRUE(r.ok()) << r.error().display();
  ASSERT_EQ(*r, version);
}

// Reads the first column of the first row and ignores later rows, so the query must yield at least
// one row with an integer in front.
std::int64_t scalar(Connection& c, const std::string& sql) {
  auto s = c.prepare(sql);
  EXPECT_TRUE(s.ok()) << sql;
  auto row = s->step();
  EXPECT_TRUE(row.ok() && *row) << sql;
  return *s->get_i64(0);
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

TEST(OpenOfflineStore, NewFileIsMigratedToSixWithoutBackup) {
  TempDir dir;
  const auto path = dir.file("pelvarok-offline.db");
  auto c = open_offline_store(path);
  ASSERT_TRUE(c.ok()) << c.error().display();
  EXPECT_EQ(*read_schema_version(*c), 6u);
  EXPECT_FALSE(exists(dir.file("pelvarok-offline.db.pre-v6.bak")));
  // Counts every table in the schema, so a migration that adds or drops a table must change this
  // number.
  EXPECT_EQ(scalar(*c, "SELECT count(*) FROM sqlite_master WHERE type = 'table'"), 15);
  // SQLite keeps foreign_keys, synchronous and cache_size per connection, so they have to be read
  // through the connection that the open returned.
  EXPECT_EQ(scalar(*c, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(scalar(*c, "PRAGMA synchronous"), 2);  // FULL
  // Room for a large catalog: SQLite's default is 2 MB.
  EXPECT_EQ(scalar(*c, "PRAGMA cache_size"), -32768);
  auto mode = c->prepare("PRAGMA journal_mode");
  ASSERT_TRUE(*mode->step());
  EXPECT_EQ(*mode->get_text(0), "wal");
}

TEST(OpenOfflineStore, SecondOpenChangesNothing) {
  TempDir dir;
  const auto path = dir.file("pelvarok-offline.db");
  { ASSERT_TRUE(open_offline_store(path).ok()); }
  auto c = open_offline_store(path);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(*read_schema_version(*c), 6u);
  // One row in each state table shows that reopening did not seed them a second time.
  EXPECT_EQ(scalar(*c, "SELECT count(*) FROM sync_state"), 1);
  EXPECT_EQ(scalar(*c, "SELECT count(*) FROM clock_state"), 1);
  EXPECT_FALSE(exists(dir.file("pelvarok-offline.db.pre-v6.bak")));
}

TEST(OpenOfflineStore, VersionThreeIsBackedUpThenMigratedFromFour) {
  TempDir dir;
  const auto path = dir.file("pelvarok-offline.db");
  make_store_at(path, 3);
  {
    auto raw = Connection::open(path, SQLITE_OPEN_READWRITE);
    // This row marks the old data: 41 must turn up both in the migrated store and in its backup.
    ASSERT_TRUE(raw->exec("INSERT INTO device_counters VALUES ('sale_seq', 41)").ok());
  }
  // Plain text is not a database, so the version check on the backup can pass only if this file
  // was replaced.
  testing::write_file(dir.file("pelvarok-offline.db.pre-v6.bak"), "an older backup");
  auto c = open_offline_store(path);
  ASSERT_TRUE(c.ok()) << c.error().display();
  EXPECT_EQ(*read_schema_version(*c), 6u);
  EXPECT_EQ(scalar(*c, "SELECT value FROM device_counters"), 41);

  // The backup is the version-3 store as it was, replacing the older file.
  auto b = Connection::open(dir.file("pelvarok-offline.db.pre-v6.bak"), SQLITE_OPEN_READONLY);
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(*read_schema_version(*b), 3u);
  EXPECT_EQ(scalar(*b, "SELECT value FROM device_counters"), 41);
  // Migration 4 creates app_cache, so its absence shows that the copy was taken before any
  // migration ran.
  EXPECT_EQ(scalar(*b, "SELECT count(*) FROM sqlite_master WHERE name = 'app_cache'"), 0);
}

TEST(OpenOfflineStore, NewerStoreIsRefusedAndLeftByteIdentical) {
  TempDir dir;
  const auto path = dir.file("pelvarok-offline.db");
  {
    auto raw = Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // Version 7 is one above the newest known version, the smallest step that must be refused.
    ASSERT_TRUE(raw->exec("CREATE TABLE future (x INTEGER); PRAGMA user_version = 7").ok());
  }
  const std::string before = read_file(path);
  auto c = open_offline_store(path);
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().code, "schema_too_new");
  EXPECT_EQ(c.error().message,
            "Lokal baza ilovaning yangiroq versiyasidan (v7 > v6). Ilovani yangilang; baza o'zgartirilmadi");
  // Switching a store to WAL rewrites bytes in its header, so this comparison would catch even a
  // journal mode change made before the refusal.
  EXPECT_EQ(read_file(path), before);
  EXPECT_FALSE(exists(path + "-wal"));
  EXPECT_FALSE(exists(dir.file("pelvarok-offline.db.pre-v6.bak")));
}

TEST(OpenOfflineStore, FailedMigrationKeepsEarlierOnesAndNextOpenResumes) {
  TempDir dir;
  const auto path = dir.file("pelvarok-offline.db");
  make_store_at(path, 3);
  {
    auto raw = Connection::open(path, SQLITE_OPEN_READWRITE);
    // Occupies a table name that migration 5 needs: from version 3, migration 4 commits, then 5
    // fails on the collision and the store stays at 4.
    ASSERT_TRUE(raw->exec("CREATE TABLE fiscal_settings (x INTEGER)").ok());
  }
  auto first = open_offline_store(path);
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().code, "migration_failed");
  EXPECT_EQ(first.error().message, "Migratsiya 5 (fiscal) bajarilmadi: table fiscal_settings already exists");
  {
    auto raw = Connection::open(path, SQLITE_OPEN_READWRITE);
    EXPECT_EQ(*read_schema_version(*raw), 4u);
    EXPECT_EQ(scalar(*raw, "SELECT count(*) FROM sqlite_master WHERE name = 'app_cache'"), 1);
    EXPECT_EQ(scalar(*raw, "SELECT count(*) FROM sqlite_master WHERE name = 'fiscal_receipts'"), 0);
    ASSERT_TRUE(raw->exec("DROP TABLE fiscal_settings").ok());
  }
  ::unlink(dir.file("pelvarok-offline.db.pre-v6.bak").c_str());
  auto second = open_offline_store(path);
  ASSERT_TRUE(second.ok()) << second.error().display();
  EXPECT_EQ(*read_schema_version(*second), 6u);
  auto b = Connection::open(dir.file("pelvarok-offline.db.pre-v6.bak"), SQLITE_OPEN_READONLY);
  ASSERT_TRUE(b.ok());
  // The first open's backup was unlinked, so this one comes from the second open, which found
  // version 4 rather than 3.
  EXPECT_EQ(*read_schema_version(*b), 4u);
}

TEST(OpenOfflineStore, UnopenablePathIsAStorageError) {
  TempDir dir;
  auto c = open_offline_store(dir.file("missing-dir/pelvarok-offline.db"));
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().code, "storage_error");
  // Finding the prefix at position 0 checks the start alone and leaves the underlying error text
  // free to vary.
  EXPECT_EQ(c.error().message.rfind("Lokal baza xatosi: ", 0), 0u) << c.error().message;

  // The explicit length keeps the NUL inside the name; without it the string would end at "a", a
  // path that can be opened.
  auto nul = open_offline_store(dir.file(std::string("a\0b", 3)));
  ASSERT_FALSE(nul.ok());
  EXPECT_EQ(nul.error().code, "storage_error");
}

TEST(OpenOfflineStore, BackupOfOccupiedPathThatCannotBeRemovedIsReported) {
  TempDir dir;
  const auto path = dir.file("pelvarok-offline.db");
  make_store_at(path, 2);
  // A non-empty directory in the backup's place cannot be unlinked.
  const auto backup = dir.file("pelvarok-offline.db.pre-v6.bak");
  ASSERT_EQ(::mkdir(backup.c_str(), 0700), 0);
  testing::write_file(backup + "/x", "x");
  auto c = open_offline_store(path);
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().code, "storage_error");
  EXPECT_EQ(c.error().message.rfind("Zaxira nusxasini almashtirib bo'lmadi: ", 0), 0u) << c.error().message;
  auto raw = Connection::open(path, SQLITE_OPEN_READONLY);
  // Still version 2: a backup that cannot be written stops the open before the first migration.
  EXPECT_EQ(*read_schema_version(*raw), 2u);
}

TEST(StoreFileModes, DirectoryStoreCompanionsAndBackupArePrivate) {
  TempDir dir;
  const auto data = dir.file("data");
  // Starts out readable by others, so the 0700 expected below must come from the open.
  ASSERT_EQ(::mkdir(data.c_str(), 0755), 0);
  const auto path = data + "/pelvarok-offline.db";
  // Version 1 is behind, which forces a backup and gives the loop below a .bak file to check.
  make_store_at(path, 1);
  testing::write_file(data + "/pelvarok-offline.db.extra", "x");
  ::chmod((data + "/pelvarok-offline.db.extra").c_str(), 0644);
  testing::write_file(data + "/other.txt", "x");
  ::chmod((data + "/other.txt").c_str(), 0644);
  // A link named like a store file must not pass the mode change to its target.
  testing::write_file(dir.file("outside"), "x");
  ::chmod(dir.file("outside").c_str(), 0644);
  ASSERT_EQ(::symlink(dir.file("outside").c_str(), (data + "/pelvarok-offline.db.link").c_str()), 0);

  auto c = open_offline_store(path);
  ASSERT_TRUE(c.ok()) << c.error().display();
  EXPECT_EQ(file_mode(data), 0700);
  // SQLite removes the -wal and -shm files when the last connection closes, so their modes are
  // read while the store is still open.
  for (auto name : {"pelvarok-offline.db", "pelvarok-offline.db-wal", "pelvarok-offline.db-shm",
                    "pelvarok-offline.db.pre-v6.bak", "pelvarok-offline.db.extra"}) {
    EXPECT_EQ(file_mode(data + "/" + name), 0600) << name;
  }
  EXPECT_EQ(file_mode(data + "/other.txt"), 0644);
  EXPECT_EQ(file_mode(dir.file("outside")), 0644);
}

TEST(StoreFileModes, NewStoreIsNeverReadableByOthersEvenBeforeHardening) {
  TempDir dir;
  const auto path = dir.file("pelvarok-offline.db");
  // The umask belongs to the whole process, so it is put back before an assertion can leave the
  // test.
  mode_t old = ::umask(022);
  auto c = open_offline_store(path);
  ::umask(old);
  ASSERT_TRUE(c.ok());
  // Created private from the start, not only after the final chmod.
  ASSERT_TRUE(c->exec("INSERT INTO app_cache VALUES ('k', 'v', 1)").ok());
  EXPECT_EQ(file_mode(path), 0600);
  EXPECT_EQ(file_mode(path + "-wal"), 0600);
}

TEST(StoreFileModes, NonUtf8StoreNameBacksUpAsPelvarokDb) {
  TempDir dir;
  // The bytes ff and fe cannot occur in UTF-8. The hyphen also ends the second hex escape, which
  // would otherwise swallow a following hex digit.
  const auto path = dir.file("\xff\xfe-store.db");
  make_store_at(path, 5);
  auto c = open_offline_store(path);
  ASSERT_TRUE(c.ok()) << c.error().display();
  EXPECT_TRUE(exists(dir.file("pelvarok.db.pre-v6.bak")));
  EXPECT_EQ(file_mode(dir.file("pelvarok.db.pre-v6.bak")), 0600);
}

// The function receives just a path, so a store found at version 2 or 3 gets the same v6 name. A
// bare file name gains no directory part.
TEST(StoreBackupPath, UsesNewestVersionNotTheFoundOne) {
  EXPECT_EQ(store_backup_path("/a/b/pelvarok-offline.db"), "/a/b/pelvarok-offline.db.pre-v6.bak");
  EXPECT_EQ(store_backup_path("x.db"), "x.db.pre-v6.bak");
}

}  // namespace
}  // namespace pelvarok
