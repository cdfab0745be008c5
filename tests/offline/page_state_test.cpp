// The page's kept state on a real SQLite file: what a write answered is read
// back after the file is opened again, bad input changes nothing, and a value
// forgotten or replaced leaves no byte of itself in any file of the folder.

#include "offline/page_state.hpp"

#include <dirent.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/command_args.hpp"
#include "support/sqlite_crash_image.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok {
namespace {

using testing::TempDir;

// A database of someone else's, outside the till's folder.
void make_outside_database(const std::string& outside) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(outside.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE mine (key TEXT, value TEXT); INSERT INTO mine VALUES ('k', 'outside')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
}

class PageState : public ::testing::Test {
 protected:
  std::unique_ptr<PageStateStore> open() {
    auto store = PageStateStore::open(dir.file(std::string(kPageStateFileName)));
    EXPECT_TRUE(store) << store.error().diagnostic();
    return store ? std::move(*store) : nullptr;
  }
  std::optional<std::string> read(PageStateStore& store, std::string_view key) {
    auto value = store.read(key);
    EXPECT_TRUE(value) << value.error().diagnostic();
    return value ? *value : std::nullopt;
  }
  // The files of the folder whose name starts with `prefix`.
  std::vector<std::string> files_named(const std::string& prefix) {
    std::vector<std::string> found;
    DIR* d = ::opendir(dir.path().c_str());
    while (dirent* e = d ? ::readdir(d) : nullptr) {
      if (std::string(e->d_name).starts_with(prefix)) found.push_back(e->d_name);
    }
    if (d) ::closedir(d);
    return found;
  }
  std::string path() const { return dir.file(std::string(kPageStateFileName)); }
  off_t size() const {
    struct stat st{};
    return ::stat(path().c_str(), &st) == 0 ? st.st_size : -1;
  }

  TempDir dir;
};

TEST_F(PageState, WhatAWriteAnsweredIsReadBackAfterTheFileIsOpenedAgain) {
  {
    auto store = open();
    ASSERT_TRUE(store->write("attempts", std::string(R"([["sale",{"key":"k-1"}]])")));
    ASSERT_TRUE(store->write("owed", std::string("first")));
    ASSERT_TRUE(store->write("owed", std::string("second")));
    ASSERT_TRUE(store->write("gone", std::string("x")));
    ASSERT_TRUE(store->write("gone", std::nullopt));
    ASSERT_TRUE(store->write("never_kept", std::nullopt));  // forgetting what is not kept is no error
  }
  auto store = open();
  EXPECT_EQ(read(*store, "attempts"), R"([["sale",{"key":"k-1"}]])");
  EXPECT_EQ(read(*store, "owed"), "second");
  EXPECT_EQ(read(*store, "gone"), std::nullopt);
  EXPECT_EQ(read(*store, "never_kept"), std::nullopt);
  EXPECT_EQ(testing::file_mode(dir.file(std::string(kPageStateFileName))), 0600);
}

TEST_F(PageState, ABadKeyOrAnOversizedValueIsRefusedAndChangesNothing) {
  auto store = open();
  ASSERT_TRUE(store->write("k", std::string("kept")));
  const std::string at_limit(kMaxPageStateValueBytes, 'v');
  struct Bad {
    const char* name;
    std::string key;
    std::optional<std::string> value;
  };
  for (const Bad& bad : {Bad{"empty key", "", std::string("v")},
                         Bad{"long key", std::string(kMaxPageStateKeyBytes + 1, 'k'), std::string("v")},
                         Bad{"value over the limit", "k", at_limit + "v"},
                         Bad{"empty key forgetting", "", std::nullopt}}) {
    auto refused = store->write(bad.key, bad.value);
    ASSERT_FALSE(refused) << bad.name;
    EXPECT_EQ(refused.error().code, "invalid_args") << bad.name;
    EXPECT_EQ(read(*store, "k"), "kept") << bad.name;
  }
  ASSERT_TRUE(store->write("k", at_limit));
  EXPECT_EQ(read(*store, "k"), at_limit);
}

// A phone order's customer, kept as long as its attempt is open: once
// forgotten (or replaced by the next body) no file keeps a copy, whatever
// size the value had (a short one sits in the row's page, a long one in
// overflow pages of its own).
TEST_F(PageState, AForgottenOrReplacedValueLeavesNoByteInAnyFile) {
  const std::string phone = "+998901234567";
  for (std::size_t repeat : {1U, 40000U}) {
    std::string body = R"({"customer_phone":")" + phone + R"(","lines":[)";
    for (std::size_t i = 0; i < repeat; ++i) body += "1,";
    body += "1]}";
    {
      auto store = open();
      ASSERT_TRUE(store->write("attempts", body));
      ASSERT_TRUE(store->write("other", std::string("kept beside it")));
      EXPECT_EQ(testing::files_holding(dir, phone), std::vector<std::string>{std::string(kPageStateFileName)}) << repeat;
      ASSERT_TRUE(store->write("attempts", std::string(R"({"customer_phone":null})")));
      EXPECT_EQ(testing::files_holding(dir, phone), std::vector<std::string>{}) << "replaced, " << repeat;
      ASSERT_TRUE(store->write("attempts", body));
      ASSERT_TRUE(store->write("attempts", std::nullopt));
      // Still open: nothing waits for a clean close to remove it.
      EXPECT_EQ(testing::files_holding(dir, phone), std::vector<std::string>{}) << "forgotten, " << repeat;
    }
    auto store = open();
    EXPECT_EQ(read(*store, "other"), "kept beside it");
  }
}

// A file that is no database of its own, or one cut short, is set aside
// under a name that says so (the till tells what it may have lost) and a new
// file keeps what the page writes from then on. The copy keeps what the till
// owes that could still be read from it, and no byte of a session's own
// values (a phone order's customer): with nothing owed readable, no copy stays.
TEST_F(PageState, ADamagedFileIsSetAsideKeepingOnlyWhatIsOwedAndANewOneKeepsWhatComesNext) {
  const std::string owed(40000, 'p');
  const std::string customer = "customer +998901234567";
  struct Damage {
    const char* name;
    std::string (*make)(const std::string& good);
    bool owed_readable;
  };
  for (const Damage& damage :
       {Damage{"garbage", [](const std::string&) { return std::string(8192, '\x5a'); }, false},
        Damage{"header only", [](const std::string& good) { return good.substr(0, 100); }, false},
        Damage{"truncated mid-file", [](const std::string& good) { return good.substr(0, good.size() / 2); }, false},
        Damage{"a session's value's page chain broken",
               [](const std::string& good) {
                 // A page of the session's value, whole: its link to the next page points nowhere.
                 std::string bad = good;
                 for (std::size_t page = 0; page + 4096 <= bad.size(); page += 4096) {
                   if (bad.find_first_not_of('a', page + 4) >= page + 4096) {
                     bad.replace(page, 4, "\xff\xff\xff\xff");
                     break;
                   }
                 }
                 return bad;
               },
               true},
        Damage{"overwritten header", [](const std::string& good) { return "Not a page state" + good.substr(16); },
               false}}) {
    SCOPED_TRACE(damage.name);
    for (const auto& name : files_named("page-state.db")) ::unlink(dir.file(name).c_str());
    {
      auto store = open();
      ASSERT_TRUE(store->write("zaviv.owed.purchases", owed));
      ASSERT_TRUE(store->write("zaviv.attempts", std::string(40000, 'a') + customer));
    }
    const std::string bytes = damage.make(testing::read_file(path()));
    testing::write_file(path(), bytes);

    auto store = open();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->set_aside().has_value());
    const std::string aside = *store->set_aside();
    EXPECT_TRUE(aside.starts_with("page-state.db.broken-")) << aside;
    EXPECT_EQ(testing::files_holding(dir, customer), std::vector<std::string>{});
    if (damage.owed_readable) {
      EXPECT_EQ(files_named("page-state.db.broken-"), std::vector<std::string>{aside});
      EXPECT_EQ(testing::file_mode(dir.file(aside)), 0600);
      sqlite3* copy = nullptr;
      const int opened = sqlite3_open_v2(dir.file(aside).c_str(), &copy, SQLITE_OPEN_READONLY, nullptr);
      struct Close {
        sqlite3* db;
        ~Close() { sqlite3_close(db); }
      } close{copy};
      ASSERT_EQ(opened, SQLITE_OK);
      sqlite3_stmt* rows = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(copy, "SELECT key, value FROM page_state", -1, &rows, nullptr), SQLITE_OK);
      ASSERT_EQ(sqlite3_step(rows), SQLITE_ROW);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(rows, 0))), "zaviv.owed.purchases");
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(rows, 1))), owed);
      EXPECT_EQ(sqlite3_step(rows), SQLITE_DONE);
      sqlite3_finalize(rows);
    } else {
      EXPECT_EQ(files_named("page-state.db.broken-"), std::vector<std::string>{});
    }
    EXPECT_EQ(store->write_failure(), std::nullopt);
    EXPECT_EQ(read(*store, "zaviv.owed.purchases"), std::nullopt);
    ASSERT_TRUE(store->write("zaviv.owed.purchases", std::string("next")));
    store.reset();
    // Opened again, the new file is the page's: nothing more is set aside.
    store = open();
    EXPECT_EQ(store->set_aside(), std::nullopt);
    EXPECT_EQ(read(*store, "zaviv.owed.purchases"), "next");
    EXPECT_EQ(testing::file_mode(path()), 0600);
  }
}

// What stands at the file's name, its journal's or its log's and is not the
// till's own is renamed aside as it is and said: a link (never followed: the
// file it points to keeps its mode and bytes), a FIFO, a folder (its mode
// kept), a file with a second name elsewhere, another database's write-ahead
// log or hot journal. A new file is made where the file itself was moved, and
// what the page kept stays readable where only a journal or log was.
enum class StandsAt { kFile, kWal, kJournal };

struct NotItsOwnCase {
  const char* name;
  StandsAt at;
  void (*make)(const std::string& at, const std::string& outside);
};

class PageStateNotItsOwn : public PageState, public ::testing::WithParamInterface<NotItsOwnCase> {};

TEST_P(PageStateNotItsOwn, IsSetAsideAsItIsAndNothingOutsideChanges) {
  const NotItsOwnCase& c = GetParam();
  TempDir elsewhere;
  if (c.at != StandsAt::kFile) {
    auto store = open();
    ASSERT_TRUE(store->write("zaviv.owed.purchases", std::string(30000, 'k')));
  }
  const std::string name =
      std::string(kPageStateFileName) + (c.at == StandsAt::kWal ? "-wal" : c.at == StandsAt::kJournal ? "-journal" : "");
  const std::string outside = elsewhere.file("outside.db");
  c.make(dir.file(name), outside);
  ASSERT_FALSE(HasFatalFailure());
  if (::access(outside.c_str(), F_OK) == 0) ASSERT_EQ(::chmod(outside.c_str(), 0644), 0);
  const std::string outside_bytes = testing::read_file(outside);
  struct stat before {};
  ASSERT_EQ(::lstat(dir.file(name).c_str(), &before), 0);

  auto store = open();
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->set_aside().has_value());
  const std::string aside = *store->set_aside();
  EXPECT_TRUE(aside.starts_with(name + ".broken-")) << aside;
  struct stat moved {};
  ASSERT_EQ(::lstat(dir.file(aside).c_str(), &moved), 0) << aside;
  EXPECT_EQ(moved.st_ino, before.st_ino) << "moved as it is";
  EXPECT_EQ(moved.st_mode, before.st_mode) << "its mode as it was";
  EXPECT_EQ(testing::read_file(outside), outside_bytes);
  if (!outside_bytes.empty()) EXPECT_EQ(testing::file_mode(outside), 0644);
  struct stat made {};
  ASSERT_EQ(::lstat(path().c_str(), &made), 0);
  EXPECT_TRUE(S_ISREG(made.st_mode));
  EXPECT_EQ(made.st_mode & 07777, 0600);
  if (c.at != StandsAt::kFile) EXPECT_EQ(read(*store, "zaviv.owed.purchases"), std::string(30000, 'k'));
  ASSERT_TRUE(store->write("zaviv.owed.receipt", std::string("next")));
  store.reset();
  store = open();
  EXPECT_EQ(store->set_aside(), std::nullopt);
  EXPECT_EQ(read(*store, "zaviv.owed.receipt"), "next");
  EXPECT_EQ(testing::read_file(outside), outside_bytes);
}

INSTANTIATE_TEST_SUITE_P(
    AtItsNames, PageStateNotItsOwn,
    ::testing::Values(
        NotItsOwnCase{"LinkToADatabaseElsewhere", StandsAt::kFile,
                  [](const std::string& at, const std::string& outside) {
                    make_outside_database(outside);
                    ASSERT_EQ(::symlink(outside.c_str(), at.c_str()), 0);
                  }},
        NotItsOwnCase{"LinkToATextFileElsewhere", StandsAt::kFile,
                  [](const std::string& at, const std::string& outside) {
                    testing::write_file(outside, "not the till's");
                    ASSERT_EQ(::symlink(outside.c_str(), at.c_str()), 0);
                  }},
        NotItsOwnCase{"SecondNameOfAFileElsewhere", StandsAt::kFile,
                  [](const std::string& at, const std::string& outside) {
                    make_outside_database(outside);
                    ASSERT_EQ(::link(outside.c_str(), at.c_str()), 0);
                  }},
        NotItsOwnCase{"Fifo", StandsAt::kFile,
                  [](const std::string& at, const std::string&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
        NotItsOwnCase{"Folder", StandsAt::kFile,
                  [](const std::string& at, const std::string&) {
                    ASSERT_EQ(::mkdir(at.c_str(), 0750), 0);
                    testing::write_file(at + "/inside", "someone's");
                  }},
        NotItsOwnCase{"LinkAtTheJournalsName", StandsAt::kJournal,
                  [](const std::string& at, const std::string& outside) {
                    testing::write_file(outside, "not a journal");
                    ASSERT_EQ(::symlink(outside.c_str(), at.c_str()), 0);
                  }},
        NotItsOwnCase{"AnotherDatabasesHotJournal", StandsAt::kJournal,
                  [](const std::string& at, const std::string& outside) {
                    make_outside_database(outside);
                    testing::write_file(at, testing::hot_journal_image(outside, "mine", std::string(20000, 'f')).journal);
                  }},
        NotItsOwnCase{"AnotherDatabasesWriteAheadLog", StandsAt::kWal,
                  [](const std::string& at, const std::string& outside) {
                    testing::write_file(
                        at, testing::write_ahead_log_of_another_database(outside, "zaviv.owed.purchases", "foreign"));
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// A journal of the file's own, left by a write that died half on disk, is
// played back as SQLite does: what was kept before the write is what reads.
TEST_F(PageState, ItsOwnHotJournalIsPlayedBackAndNothingIsSetAside) {
  const std::string kept(30000, 'k');
  {
    auto store = open();
    ASSERT_TRUE(store->write("zaviv.owed.purchases", kept));
  }
  const testing::CrashImage image = testing::hot_journal_image(path(), "page_state", std::string(50000, 'n'));
  ASSERT_NE(image.database, testing::read_file(path())) << "some of the write is in the file";
  testing::write_file(path(), image.database);
  testing::write_file(path() + "-journal", image.journal);
  auto store = open();
  EXPECT_EQ(store->set_aside(), std::nullopt);
  EXPECT_EQ(read(*store, "zaviv.owed.purchases"), kept);
  EXPECT_EQ(files_named("page-state.db"), std::vector<std::string>{std::string(kPageStateFileName)});
}

// An immutable file opens (what it keeps is read) but keeps nothing new: that
// is said from the start, and each write fails with SQLite's own words.
TEST_F(PageState, AReadOnlyFileSaysFromTheStartThatNoWriteKeeps) {
  {
    auto store = open();
    ASSERT_TRUE(store->write("zaviv.owed.registrations", std::string(R"([{"order_id":"o-1"}])")));
  }
  if (std::system(("chattr +i '" + path() + "' 2>/dev/null").c_str()) != 0) GTEST_SKIP() << "chattr +i needs root";
  struct Unlock {
    std::string path;
    ~Unlock() { (void)std::system(("chattr -i '" + path + "'").c_str()); }
  } unlock{path()};
  auto store = open();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->set_aside(), std::nullopt);
  EXPECT_EQ(store->write_failure(), "Sahifa holatini saqlab bo'lmadi: attempt to write a readonly database");
  EXPECT_EQ(read(*store, "zaviv.owed.registrations"), R"([{"order_id":"o-1"}])");
  auto refused = store->write("zaviv.attempts", std::string("a sale"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "storage_error");
  EXPECT_NE(refused.error().message.find("readonly"), std::string::npos) << refused.error().message;
  EXPECT_EQ(read(*store, "zaviv.attempts"), std::nullopt);
}

// The page keeps a handful of keys well under 1 MiB in all; one that only
// grows is refused at the bound with page_state_full, said until that key
// keeps again. Forgetting is never refused, and a replaced value counts once.
TEST_F(PageState, TheBoundsOnKeysAndBytesRefuseAtOnceAndForgettingMakesRoom) {
  auto store = open();
  for (std::size_t i = 0; i < kMaxPageStateKeys; ++i) {
    ASSERT_TRUE(store->write("key-" + std::to_string(i), std::string("v")));
  }
  auto refused = store->write("one-more", std::string("v"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "page_state_full");
  EXPECT_EQ(refused.error().message, "Sahifa holati to'ldi: 64 tadan ortiq kalit saqlanmaydi");
  EXPECT_EQ(store->write_failure(), refused.error().message);
  EXPECT_EQ(read(*store, "one-more"), std::nullopt);
  ASSERT_TRUE(store->write("key-0", std::string("replaced")));  // a kept key is no new one
  ASSERT_TRUE(store->write("key-1", std::nullopt));
  ASSERT_TRUE(store->write("one-more", std::string("v")));
  EXPECT_EQ(store->write_failure(), std::nullopt);
  for (std::size_t i = 0; i < kMaxPageStateKeys; ++i) ASSERT_TRUE(store->write("key-" + std::to_string(i), std::nullopt));
  ASSERT_TRUE(store->write("one-more", std::nullopt));

  const std::string mib(kMaxPageStateValueBytes, 'm');
  const std::size_t fit = kMaxPageStateTotalBytes / kMaxPageStateValueBytes;
  for (std::size_t i = 0; i < fit; ++i) ASSERT_TRUE(store->write("big-" + std::to_string(i), mib));
  refused = store->write("big-over", std::string("x"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "page_state_full");
  EXPECT_EQ(refused.error().message, "Sahifa holati to'ldi: qiymatlar jami 8 MiB dan oshmaydi");
  ASSERT_TRUE(store->write("big-0", mib));  // the same size again fits: a replaced value counts once
  ASSERT_TRUE(store->write("big-0", std::string("small")));
  ASSERT_TRUE(store->write("big-over", std::string("x")));
  store.reset();
  // Counted again from the file after a start.
  store = open();
  ASSERT_FALSE(store->write("big-0", mib));
}

// The file gives back what removed values held, also a file an earlier
// version made without that (it is rebuilt once when opened).
TEST_F(PageState, TheFileShrinksWhenItsValuesAreRemoved) {
  const std::string mib(kMaxPageStateValueBytes, 'm');
  {
    auto store = open();
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(store->write("v-" + std::to_string(i), mib));
    EXPECT_GT(size(), 6 * static_cast<off_t>(kMaxPageStateValueBytes));
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(store->write("v-" + std::to_string(i), std::nullopt));
    EXPECT_LT(size(), 64 * 1024);
  }
  ::unlink(path().c_str());
  {
    // As an earlier version made it: no incremental vacuum, values removed, pages left free.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE page_state (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);"
                           "INSERT INTO page_state VALUES ('kept', 'still here');"
                           "INSERT INTO page_state VALUES ('gone', zeroblob(4000000));"
                           "DELETE FROM page_state WHERE key = 'gone';",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  ASSERT_GT(size(), 3000000);
  auto store = open();
  EXPECT_LT(size(), 64 * 1024);
  EXPECT_EQ(read(*store, "kept"), "still here");
}

}  // namespace
}  // namespace pelvarok
