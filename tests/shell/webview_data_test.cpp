// What an earlier version's web view kept in its local storage of the page's
// state (an open phone order's body among it) moves into the core's page
// state before the web view opens the file, and leaves no byte in the file:
// the web view would remove it later without overwriting it. Real SQLite
// files laid out as WebKit keeps local storage: a table ItemTable, values in
// UTF-16 with the low byte first, and a write-ahead log the earlier version
// left unfolded when it died.

#include "shell/webview_data.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "offline/page_state.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok::shell {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;

const std::u16string kBody = u"{\"customer_phone\":\"+998 97 765 43 21\",\"customer_name\":\"Zuhra Qo\u2018shiqova \U0001F600\"}";
const std::string kBodyUtf8 = "{\"customer_phone\":\"+998 97 765 43 21\",\"customer_name\":\"Zuhra Qo\u2018shiqova \U0001F600\"}";
constexpr const char* kPhone = "+998 97 765 43 21";

std::string bytes_of(const std::u16string& text) {
  std::string out;
  for (char16_t unit : text) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  }
  return out;
}

// The phone as the web view keeps it.
std::string wide_phone() { return bytes_of(std::u16string(u"+998 97 765 43 21")); }

class EarlierLocalStorage : public ::testing::Test {
 protected:
  std::string folder() const { return dir_.path() + "/localstorage"; }
  std::string file() const { return folder() + "/zaviv_localhost_0.localstorage"; }
  std::string page_state_file() const { return dir_.path() + "/page-state.db"; }

  // The file as an earlier version left it when it died: its rows still in
  // the write-ahead log.
  void leave(const std::vector<std::pair<std::string, std::u16string>>& rows) {
    fs::create_directories(folder());
    const std::string made = dir_.path() + "/made.localstorage";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(made.c_str(), &db), SQLITE_OK);
    for (const char* sql : {"PRAGMA journal_mode = WAL", "PRAGMA wal_autocheckpoint = 0",
                            "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB NOT NULL ON "
                            "CONFLICT FAIL)"}) {
      ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }
    for (const auto& [key, value] : rows) {
      sqlite3_stmt* stmt = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO ItemTable VALUES (?1, ?2)", -1, &stmt, nullptr), SQLITE_OK);
      const std::string blob = bytes_of(value);
      sqlite3_bind_text(stmt, 1, key.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_blob(stmt, 2, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
      ASSERT_EQ(sqlite3_step(stmt), SQLITE_DONE);
      sqlite3_finalize(stmt);
    }
    // Copied while open: a clean close would fold the log in.
    fs::copy_file(made, file());
    fs::copy_file(made + "-wal", file() + "-wal");
    sqlite3_close(db);
    ASSERT_NE(read_file(file() + "-wal").find(wide_phone()), std::string::npos);
  }

  // The value under key in the file, as its bytes; none when no row.
  std::optional<std::string> row(const std::string& key) const {
    sqlite3* db = nullptr;
    std::optional<std::string> value;
    if (sqlite3_open_v2(file().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT value FROM ItemTable WHERE key = ?1", -1, &stmt, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(stmt, 1, key.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(stmt) == SQLITE_ROW) {
          value = std::string(static_cast<const char*>(sqlite3_column_blob(stmt, 0)),
                              static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
        }
        sqlite3_finalize(stmt);
      }
    }
    sqlite3_close(db);
    return value;
  }

  std::optional<std::string> kept(const std::string& key) const {
    auto store = PageStateStore::open(page_state_file());
    EXPECT_TRUE(store.ok());
    if (!store) return std::nullopt;
    auto value = (*store)->read(key);
    EXPECT_TRUE(value.ok());
    return value ? *value : std::nullopt;
  }

  // The files in the local storage folder that hold the phone, in either form.
  std::vector<std::string> holding_the_phone() const {
    std::vector<std::string> holders;
    for (const auto& entry : fs::directory_iterator(folder())) {
      const std::string bytes = read_file(entry.path().string());
      if (bytes.find(wide_phone()) != std::string::npos || bytes.find(kPhone) != std::string::npos) {
        holders.push_back(entry.path().filename().string());
      }
    }
    return holders;
  }

  TempDir dir_;
};

TEST_F(EarlierLocalStorage, ThePagesStateMovesIntoThePageStateAndLeavesNoByteInTheFile) {
  leave({{"zaviv.attempts", kBody}, {"zaviv.owed.receipt", u"{\"total\":5000}"}, {"pelvarok.lang", u"ru"}});
  take_page_state_out_of_local_storage(folder(), page_state_file());

  EXPECT_EQ(kept("zaviv.attempts"), kBodyUtf8);
  EXPECT_EQ(kept("zaviv.owed.receipt"), "{\"total\":5000}");
  EXPECT_EQ(kept("pelvarok.lang"), std::nullopt) << "the page's own choices stay the web view's";
  EXPECT_EQ(row("zaviv.attempts"), std::nullopt);
  EXPECT_EQ(row("zaviv.owed.receipt"), std::nullopt);
  EXPECT_EQ(row("pelvarok.lang"), bytes_of(u"ru"));
  EXPECT_EQ(holding_the_phone(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(file() + "-wal"));
}

TEST_F(EarlierLocalStorage, AValueThePageStateHoldsIsNewerAndStays) {
  {
    auto store = PageStateStore::open(page_state_file());
    ASSERT_TRUE(store.ok());
    ASSERT_TRUE((*store)->write("zaviv.attempts", std::string("[]")).ok());
  }
  leave({{"zaviv.attempts", kBody}});
  take_page_state_out_of_local_storage(folder(), page_state_file());
  EXPECT_EQ(kept("zaviv.attempts"), "[]");
  EXPECT_EQ(holding_the_phone(), std::vector<std::string>{});
}

// A value that is not whole UTF-16 is none the page wrote: it is not taken,
// while a whole one beside it, a surrogate pair in it, is; both leave the file.
struct BrokenValue {
  const char* name;
  std::u16string tail;  // after an order's phone
};

class BrokenUtf16 : public EarlierLocalStorage, public ::testing::WithParamInterface<BrokenValue> {};

TEST_P(BrokenUtf16, IsNotTakenWhileAWholeValueBesideItIs) {
  leave({{"zaviv.attempts", u"{\"customer_phone\":\"+998 97 765 43 21\",\"note\":\"" + GetParam().tail},
         {"zaviv.owed.receipt", u"{\"note\":\"\U0001F9FE\"}"}});
  take_page_state_out_of_local_storage(folder(), page_state_file());
  EXPECT_EQ(kept("zaviv.attempts"), std::nullopt);
  EXPECT_EQ(kept("zaviv.owed.receipt"), "{\"note\":\"\U0001F9FE\"}");
  EXPECT_EQ(row("zaviv.attempts"), std::nullopt);
  EXPECT_EQ(row("zaviv.owed.receipt"), std::nullopt);
  EXPECT_EQ(holding_the_phone(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Values, BrokenUtf16,
    ::testing::Values(BrokenValue{"high_surrogate_last", u"\xD83D"},
                      BrokenValue{"high_surrogate_before_a_letter", u"\xD83Dx\"}"},
                      BrokenValue{"two_high_surrogates", u"\xD83D\xD83D\xDE00\"}"},
                      BrokenValue{"low_surrogate_alone", u"\xDE00\"}"},
                      BrokenValue{"a_nul_unit", std::u16string(u"\0\"}", 3)}),
    [](const ::testing::TestParamInfo<BrokenValue>& info) { return std::string(info.param.name); });

TEST_F(EarlierLocalStorage, AFileWhoseValuesCouldNotBeKeptKeepsThem) {
  leave({{"zaviv.attempts", kBody}});
  // No page state can be made in a folder that is not there.
  take_page_state_out_of_local_storage(folder(), dir_.path() + "/gone/page-state.db");
  EXPECT_EQ(row("zaviv.attempts"), bytes_of(kBody));
}

TEST_F(EarlierLocalStorage, AFileThatIsNoDatabaseIsLeftAsItIs) {
  fs::create_directories(folder());
  testing::write_file(file(), "earlier local storage");
  take_page_state_out_of_local_storage(folder(), page_state_file());
  EXPECT_EQ(read_file(file()), "earlier local storage");
  EXPECT_FALSE(fs::exists(page_state_file()));
}

}  // namespace
}  // namespace pelvarok::shell
