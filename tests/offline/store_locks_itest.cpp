// The offline store shared with another SQLite user of the same file, as the
// `sqlite3` tool of a support person or a backup script is: the till must
// keep its own locks on the store for as long as it is open, or that other
// process takes the write-ahead log away from under it.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fiscal/printers.hpp"
#include "offline/db.hpp"
#include "offline/record_sale.hpp"
#include "support/store_peer.hpp"
#include "support/sale_fixture.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok {
namespace {

using testing::inode_of;

class StoreLocks : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_offline_store(path);
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    conn.emplace(std::move(opened).value());
  }

  testing::TempDir dir;
  std::string path = dir.file("pelvarok-offline.db");
  std::optional<sqlite::Connection> conn;
};

TEST_F(StoreLocks, AnOpenStoreHoldsItsLocksOnTheFileAndItsSharedMemory) {
  // What an idle connection in WAL mode holds: a read lock on the store and
  // one on the shared-memory index, which tells others that it is in use.
  const auto locked = testing::locked_inodes(::getpid());
  EXPECT_EQ(locked.count(inode_of(path)), 1u) << "no lock on the store";
  EXPECT_EQ(locked.count(inode_of(path + "-shm")), 1u) << "no lock on the -shm";
  // Tightening the modes still happened.
  struct stat st {};
  ASSERT_EQ(::stat((path + "-wal").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(StoreLocks, AnotherProcessReadingAndWritingBesideSalesAndSettingsLosesNothing) {
  const testing::GrantSigner signer;
  const OfflineGrant grant = testing::sample_grant();
  testing::install_grant_and_snapshot(*conn, signer, grant, testing::standard_items());

  constexpr int kRounds = 20;
  PrinterSettings settings{"Xprinter", 80, true, false, true};
  for (int i = 1; i <= kRounds; ++i) {
    const RecordSaleInput sale{testing::sale_id(i), 3000, {{"v-plain", 1000}}, {{"cash", 3000, 5000}}};
    auto recorded = record_sale(*conn, signer.key(), sale, testing::kSaleT0 + i * 1000);
    ASSERT_TRUE(recorded.ok()) << "sale " << i << ": " << recorded.error().display();
    settings.width_mm = i % 2 == 0 ? 80 : 58;
    ASSERT_TRUE(save_printer_settings(*conn, settings).ok());

    int status = -1;
    const std::string seen = testing::run_sqlite3(path,
                                  "INSERT INTO app_cache (key, value, updated_at_ms) VALUES ('tool." +
                                      std::to_string(i) + "', 'x', 0); SELECT count(*) FROM offline_sales;",
                                  &status);
    ASSERT_EQ(status, 0) << seen;
    ASSERT_EQ(seen, std::to_string(i) + "\n") << "the other process sees every sale so far";
  }
  conn.reset();  // the program ends

  int status = -1;
  const std::string after = testing::run_sqlite3(path,
                                 "SELECT count(*) FROM offline_sales; SELECT count(*) FROM app_cache WHERE key LIKE "
                                 "'tool.%'; SELECT value FROM app_cache WHERE key = 'printer.settings';",
                                 &status);
  ASSERT_EQ(status, 0) << after;
  EXPECT_EQ(after, std::to_string(kRounds) + "\n" + std::to_string(kRounds) + "\n" +
                       encode_printer_settings(settings) + "\n");
  EXPECT_EQ(testing::run_sqlite3(path, "PRAGMA integrity_check;", &status), "ok\n");
}

}  // namespace
}  // namespace pelvarok
