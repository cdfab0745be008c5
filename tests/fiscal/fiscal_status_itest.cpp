#include "fiscal/fiscal_status.hpp"

#include <gtest/gtest.h>

#include "fakes/fake_fiscal_module.hpp"
#include "fiscal/fiscal_client.hpp"
#include "fiscal/fiscal_settings.hpp"
#include "offline/db.hpp"
#include "support/store_fixture.hpp"

namespace pelvarok {
namespace {

using testing::FakeFiscalModule;
using testing::FakeReply;
using testing::kFakeFactoryId;

// ---- the time rule ----

TEST(FiscalTime, EpochDayAndSeparatorsDoNotMatter) {
  EXPECT_EQ(parse_fiscal_time("19700101000000"), 719469LL * 86400);
  EXPECT_EQ(parse_fiscal_time("0000-03-01 00:00:00"), 86400);
  EXPECT_EQ(parse_fiscal_time("2024-05-01 09:00:00"), parse_fiscal_time("20240501090000"));
  EXPECT_EQ(parse_fiscal_time("2024/05/01T09.00.00Z"), parse_fiscal_time("20240501090000"));
  EXPECT_EQ(parse_fiscal_time("2024-05-01 09:00:00+05:00"), std::nullopt);  // 18 digits
  EXPECT_EQ(parse_fiscal_time("2024-05-01"), std::nullopt);
  // No calendar check: month 13 is simply one month after December.
  EXPECT_EQ(*parse_fiscal_time("20231301000000") - *parse_fiscal_time("20231201000000"), 31LL * 86400);
}

struct LevelCase {
  std::string first;
  std::string now;
  std::optional<std::int64_t> hours;
  OfdLevel level;
};

class OfdLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(OfdLevels, FollowTheWholeHoursSinceTheFirstUnacknowledgedReceipt) {
  const auto& c = GetParam();
  EXPECT_EQ(hours_between(c.first, c.now), c.hours);
  MemoryInfo memory;
  memory.FirstUnacknowledgedReceiptTime = c.first;
  EXPECT_EQ(ofd_level_for(memory, c.now), c.level);
}

INSTANTIATE_TEST_SUITE_P(
    Thresholds, OfdLevels,
    ::testing::Values(LevelCase{"2024-05-01 09:00:00", "2024-05-02 08:59:59", 23, OfdLevel::kNone},
                      LevelCase{"2024-05-01 09:00:00", "2024-05-02 09:00:00", 24, OfdLevel::kWarning},
                      LevelCase{"20240501090000", "2024-05-03 00:59:59", 39, OfdLevel::kWarning},
                      LevelCase{"2024-05-01 09:00:00", "2024-05-03 01:00:00", 40, OfdLevel::kCritical},
                      LevelCase{"2024-02-28 09:00:00", "2024-03-01 09:00:00", 48, OfdLevel::kCritical},  // leap day
                      LevelCase{"2024-05-01 09:00:00", "2024-05-01 08:00:01", 0, OfdLevel::kNone},
                      LevelCase{"2024-05-03 09:00:00", "2024-05-01 09:00:00", -48, OfdLevel::kNone},
                      LevelCase{"2024-05-01 09:00:00+05:00", "2024-05-09 09:00:00", std::nullopt, OfdLevel::kNone},
                      LevelCase{"2024-05-01 09:00:00", "bad", std::nullopt, OfdLevel::kNone},
                      LevelCase{"", "2024-05-09 09:00:00", std::nullopt, OfdLevel::kNone}));

// ---- the status and the Z report against the module ----

class FiscalStatusFlow : public testing::FiscalStoreFixture {
 protected:
  void configure(bool enabled, std::optional<std::string> factory, std::string url = "") {
    ASSERT_TRUE(save_fiscal_settings(conn, {enabled, url.empty() ? module.base_url() : url, factory, "T-7"}, 1).ok());
  }
  void add_row(const std::string& key, const std::string& status, int synced) {
    std::string sql =
        "INSERT INTO fiscal_receipts (doc_key, operation, order_id, factory_id, receipt_json, total_amount, status, "
        "terminal_id, receipt_seq, fiscal_sign, qr_url, server_synced, created_at_ms, updated_at_ms) VALUES ('" +
        key + "', 'sale', '" + key + "', 'LG', '{}', 100, '" + status + "', 'T', 1, '1', 'q', " +
        std::to_string(synced) + ", 1, 1)";
    ASSERT_TRUE(conn.exec(sql).ok()) << sql;
  }
  FakeFiscalModule module;
};

TEST_F(FiscalStatusFlow, ModuleDownStillAnswersWithTheCounts) {
  configure(true, std::string(kFakeFactoryId), "http://127.0.0.1:1");
  for (int i = 0; i < 3; ++i) add_row("p" + std::to_string(i), "pending", 0);
  for (int i = 0; i < 2; ++i) add_row("f" + std::to_string(i), "failed", 0);
  for (int i = 0; i < 4; ++i) add_row("r" + std::to_string(i), "registered", i == 0 ? 1 : 0);
  auto s = fiscal_status_summary(*store, "2024-05-02 09:00:00");
  ASSERT_TRUE(s.ok()) << s.error().display();
  EXPECT_EQ(s->settings, (FiscalSettings{true, "http://127.0.0.1:1", std::string(kFakeFactoryId), "T-7"}));
  EXPECT_FALSE(s->service_online);
  EXPECT_TRUE(s->drives.empty());
  EXPECT_EQ(s->info, std::nullopt);
  EXPECT_EQ(s->memory, std::nullopt);
  EXPECT_EQ(s->ofd_level, OfdLevel::kNone);
  EXPECT_EQ(s->failed, 5);
  EXPECT_EQ(s->pending_server, 3);
  EXPECT_EQ(s->error, std::string(kFiscalUnavailableMessage));
}

TEST_F(FiscalStatusFlow, DisabledSettingsStillListAndReadTheChosenDrive) {
  configure(false, std::string(kFakeFactoryId));
  module.set_first_unacknowledged("2024-05-01 09:00:00");
  auto s = fiscal_status_summary(*store, "2024-05-02 09:00:00");
  ASSERT_TRUE(s.ok()) << s.error().display();
  EXPECT_TRUE(s->service_online);
  ASSERT_EQ(s->drives.size(), 1u);
  EXPECT_EQ(s->drives[0].FactoryID, kFakeFactoryId);
  ASSERT_TRUE(s->info.has_value());
  EXPECT_EQ(s->info->TerminalID, testing::kFakeTerminalId);
  ASSERT_TRUE(s->memory.has_value());
  EXPECT_EQ(s->ofd_level, OfdLevel::kWarning);
  EXPECT_EQ(s->error, std::nullopt);
  EXPECT_EQ(module.requests().size(), 3u);
}

TEST_F(FiscalStatusFlow, NoDriveAsksOnlyForTheList) {
  configure(false, std::nullopt);
  auto s = fiscal_status_summary(*store, "2024-05-02 09:00:00");
  ASSERT_TRUE(s.ok());
  EXPECT_TRUE(s->service_online);
  EXPECT_EQ(s->info, std::nullopt);
  EXPECT_EQ(s->memory, std::nullopt);
  ASSERT_EQ(module.requests().size(), 1u);
  EXPECT_EQ(module.requests()[0].path, "/FiscalDrive/List");
}

TEST_F(FiscalStatusFlow, InfoFailingWhileMemoryWorks) {
  configure(true, std::string(kFakeFactoryId));
  module.script(testing::kEpInfo, FakeReply::json(500, {{"Message", "CARD_READER_ERROR"}}));
  module.set_first_unacknowledged("20240501090000");
  auto s = fiscal_status_summary(*store, "2024-05-03 01:00:00");
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->error, "Fiskal modul xatosi: CARD_READER_ERROR");
  EXPECT_EQ(s->info, std::nullopt);
  ASSERT_TRUE(s->memory.has_value());
  EXPECT_EQ(s->ofd_level, OfdLevel::kCritical);
}

TEST_F(FiscalStatusFlow, MemoryFailureIsDroppedSilently) {
  configure(true, std::string(kFakeFactoryId));
  module.script(testing::kEpMemory, FakeReply::text(200, "{\"ReceiptSeq\":\"15\"}"));
  auto s = fiscal_status_summary(*store, "2024-05-03 01:00:00");
  ASSERT_TRUE(s.ok());
  EXPECT_TRUE(s->info.has_value());
  EXPECT_EQ(s->memory, std::nullopt);
  EXPECT_EQ(s->ofd_level, OfdLevel::kNone);
  EXPECT_EQ(s->error, std::nullopt);
}

TEST_F(FiscalStatusFlow, StoreErrorFailsTheStatus) {
  ASSERT_TRUE(conn.exec("DELETE FROM fiscal_settings").ok());
  auto s = fiscal_status_summary(*store, "2024-05-03 01:00:00");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().code, "storage_error");
  EXPECT_TRUE(module.requests().empty());
}

TEST_F(FiscalStatusFlow, ZReportSkipsATillWithoutRegistration) {
  for (auto [enabled, factory] : {std::pair{false, std::optional<std::string>(kFakeFactoryId)},
                                  std::pair{true, std::optional<std::string>()}}) {
    ASSERT_TRUE(conn.exec(std::string("UPDATE fiscal_settings SET enabled = ") + (enabled ? "1" : "0") +
                          ", base_url = '" + module.base_url() + "', factory_id = " +
                          (factory ? "'" + *factory + "'" : "NULL"))
                    .ok());
    EXPECT_TRUE(fiscal_z_report(*store, true).ok());
    EXPECT_TRUE(fiscal_z_report(*store, false).ok());
  }
  EXPECT_TRUE(module.requests().empty());
}

TEST_F(FiscalStatusFlow, ZReportOpenAndClose) {
  configure(true, std::string(kFakeFactoryId));
  EXPECT_TRUE(fiscal_z_report(*store, true).ok());
  EXPECT_TRUE(fiscal_z_report(*store, true).ok());  // the module answers ZREPORT_IS_ALREADY_OPENED
  EXPECT_TRUE(fiscal_z_report(*store, false).ok());
  auto again = fiscal_z_report(*store, false);  // closing has no leniency
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().code, "fiscal_error");
  EXPECT_EQ(again.error().message, "Fiskal modul xatosi: ZREPORT_IS_NOT_OPENED");
  // An opening refused because something "is not opened" is a failure, not success.
  module.script(testing::kEpZOpen, FakeReply::json(500, {{"Message", "SHIFT_IS_NOT_OPENED"}}));
  auto refused = fiscal_z_report(*store, true);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "Fiskal modul xatosi: SHIFT_IS_NOT_OPENED");
  EXPECT_EQ(module.count(testing::kEpZOpen), 3u);
  EXPECT_EQ(module.count(testing::kEpZClose), 2u);
}

TEST_F(FiscalStatusFlow, ZReportWithModuleDownFails) {
  configure(true, std::string(kFakeFactoryId), "http://127.0.0.1:1");
  auto closed = fiscal_z_report(*store, false);
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error().code, "fiscal_unavailable");
  EXPECT_EQ(closed.error().message, std::string(kFiscalUnavailableMessage));
}

}  // namespace
}  // namespace pelvarok
