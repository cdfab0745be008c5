#include "remote/grant_renewal.hpp"

#include <gtest/gtest.h>

#include "offline/grant_key.hpp"
#include "offline/grant_store.hpp"
#include "support/till_fixture.hpp"

namespace pelvarok {
namespace {

using testing::GrantSpec;
using testing::ScriptedReply;
using testing::TillFixture;

constexpr std::int64_t kIssued = 1'700'000'000'000;
constexpr std::int64_t kNow = kIssued + 3'600'000;

class Renewal : public ::testing::Test {
 protected:
  TillFixture till;
  DeviceContext device = till.pair_and_sign_in();

  Result<void> renew(std::int64_t now = kNow) {
    const auto token = till.secrets().items().at("session_token");
    return renew_grant(till.state().store, till.state().grant_key, device, token, now);
  }
  std::int64_t grants() { return till.i64("SELECT count(*) FROM offline_grants"); }
  std::int64_t snapshots() { return till.i64("SELECT count(*) FROM catalog_snapshots"); }
  std::string pinned() { return till.text("SELECT grant_public_key FROM device_context"); }
};

TEST_F(Renewal, FirstRenewalPinsTheKeyAndInstallsGrantAndCatalog) {
  ASSERT_TRUE(renew().ok());
  const auto key_text = till.server().public_key_text();
  EXPECT_EQ(pinned(), key_text);
  EXPECT_EQ(till.text("SELECT grant_id FROM offline_grants WHERE is_current = 1"), "grant-1");
  EXPECT_EQ(till.i64("SELECT count(*) FROM offline_quota WHERE grant_id = 'grant-1'"), 1);
  EXPECT_EQ(till.text("SELECT catalog_version FROM catalog_snapshots WHERE is_current = 1 AND tenant_id = "
                      "'tenant-1' AND branch_id = 'branch-1'"),
            "cv-1");
  EXPECT_EQ(till.text("SELECT product_name || '/' || variant_name || '/' || price_amount FROM catalog_items"),
            "Non/Oddiy/500000");
  EXPECT_EQ(till.state().grant_key.copy(), *parse_grant_public_key(key_text));
  auto req = till.server().requests_to(std::string(kOfflineGrantPath)).at(0);
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.header("authorization"), "Bearer " + till.secrets().items().at("session_token"));
  EXPECT_FALSE(req.header("content-length").has_value());
}

TEST_F(Renewal, ChangedServerKeyIsRefusedAndNothingIsStored) {
  ASSERT_TRUE(renew().ok());
  const auto first_key = till.state().grant_key.copy();
  const auto first_text = pinned();
  till.server().rotate_signing_key();
  GrantSpec next;
  next.grant_id = "grant-2";
  till.server().set_grant(next);
  auto r = renew(kNow + 1000);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), make_error("grant_key_changed",
                                  "Server kaliti o'zgargan. Xavfsizlik uchun offline rejim to'xtatildi \u2014 "
                                  "Pelvarok bilan bog'laning"));
  EXPECT_EQ(pinned(), first_text);
  EXPECT_EQ(grants(), 1);
  EXPECT_EQ(snapshots(), 1);
  EXPECT_EQ(till.text("SELECT grant_id FROM offline_grants WHERE is_current = 1"), "grant-1");
  EXPECT_EQ(till.state().grant_key.copy(), first_key);
}

struct MismatchCase {
  std::string label;
  GrantSpec entry;
};
GrantSpec with(std::function<void(GrantSpec&)> change) {
  GrantSpec s;
  change(s);
  return s;
}
class GrantForSomeoneElse : public Renewal, public ::testing::WithParamInterface<MismatchCase> {};

TEST_P(GrantForSomeoneElse, IsRefusedLeavingOnlyThePin) {
  till.server().set_grant(GetParam().entry);
  auto r = renew();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), make_error("grant_mismatch", "Server bu kompyuter uchun bo'lmagan ruxsat qaytardi"));
  EXPECT_EQ(pinned(), till.server().public_key_text());
  EXPECT_EQ(grants(), 0);
  EXPECT_EQ(till.i64("SELECT count(*) FROM offline_quota"), 0);
  EXPECT_EQ(snapshots(), 0);
  EXPECT_EQ(till.i64("SELECT high_water_ms FROM clock_state"), 0);
  EXPECT_FALSE(till.state().grant_key.copy().has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Table, GrantForSomeoneElse,
    ::testing::Values(MismatchCase{"OtherDevice", with([](GrantSpec& s) { s.device_id = "dev-99"; })},
                      MismatchCase{"OtherTenant", with([](GrantSpec& s) { s.tenant_id = "tenant-2"; })},
                      MismatchCase{"OtherCatalogVersion", with([](GrantSpec& s) { s.bundle_catalog_version = "cv-2"; })}),
    [](const auto& param_info) { return param_info.param.label; });

TEST_F(Renewal, BadCatalogKeepsTheGrantOutToo) {
  till.server().set_catalog_json(
      R"({"branch_id":"branch-1","products":[{"id":"p","name":"Qop","kind":"goods","unit":"box",)"
      R"("allow_fractional":false,"track_stock":false,"modifier_group_ids":[],"variants":[{"id":"v","name":"x",)"
      R"("price_amount":100}]}]})");
  auto r = renew();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "invalid_snapshot");
  EXPECT_EQ(grants(), 0);
  EXPECT_EQ(snapshots(), 0);
  EXPECT_FALSE(till.state().grant_key.copy().has_value());
}

TEST_F(Renewal, ReplyThatIsNoBundleTouchesNothing) {
  ScriptedReply odd;
  odd.body = R"({"token":"t"})";
  till.server().script(std::string(kOfflineGrantPath), odd);
  auto r = renew();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "bad_response");
  EXPECT_TRUE(r.error().message.starts_with("Server javobi tushunarsiz: missing field `public_key`"));
  EXPECT_EQ(pinned(), "<null>");
}

struct ClockCase {
  std::string label;
  std::int64_t mark_before;  // relative to the grant's issue time
  std::int64_t mark_after;
};
class ClockMark : public Renewal, public ::testing::WithParamInterface<ClockCase> {};

// One sale under a clock set days ahead must not leave the till in
// "clock_rollback" once the server has told it the real time.
TEST_P(ClockMark, FarAheadOfTheServersIssueTimeIsSetBack) {
  till.exec("UPDATE clock_state SET high_water_ms = " + std::to_string(kIssued + GetParam().mark_before));
  ASSERT_TRUE(renew().ok());
  EXPECT_EQ(till.i64("SELECT high_water_ms FROM clock_state"), kIssued + GetParam().mark_after);
  const auto mark = till.i64("SELECT high_water_ms FROM clock_state");
  EXPECT_EQ(grant_state(kIssued + 86'400'000, mark, kNow), GrantState::kActive);
}

INSTANTIATE_TEST_SUITE_P(Table, ClockMark,
                         ::testing::Values(ClockCase{"TenDaysAhead", 10 * 86'400'000LL, 0},
                                           ClockCase{"JustPastTolerance", 300'001, 0},
                                           ClockCase{"AtTolerance", 300'000, 300'000},
                                           ClockCase{"Behind", -5'000, 0}),
                         [](const auto& param_info) { return param_info.param.label; });

TEST(SnapshotFromCatalog, OneItemPerVariantWithItsProductsFields) {
  GrantBundle b;
  b.catalog_version = "cv-9";
  b.catalog.branch_id = "br-2";
  b.catalog.products = {
      Product{"p1", "Choy", "prepared", "portion", false, false, {"m1"},
              {Variant{"v1", "Kichik", "SKU1", std::nullopt, 3000}, Variant{"v2", "Katta", std::nullopt, "478", 5000}}},
      Product{"p2", "Bo'sh", "goods", "pcs", false, true, {}, {}},
      Product{"p3", "Guruch", "goods", "kg", true, true, {}, {Variant{"v3", "1 kg", std::nullopt, std::nullopt, -1}}}};
  auto in = snapshot_from_catalog(b, "tenant-7");
  EXPECT_EQ(in.tenant_id, "tenant-7");
  EXPECT_EQ(in.branch_id, "br-2");
  EXPECT_EQ(in.catalog_version, "cv-9");
  ASSERT_EQ(in.items.size(), 3u);
  EXPECT_EQ(in.items[0], (SnapshotItemInput{"v1", "p1", "Choy", "Kichik", "SKU1", std::nullopt, "portion", "prepared",
                                            3000, false, false, true}));
  EXPECT_EQ(in.items[1], (SnapshotItemInput{"v2", "p1", "Choy", "Katta", std::nullopt, "478", "portion", "prepared",
                                            5000, false, false, true}));
  EXPECT_EQ(in.items[2], (SnapshotItemInput{"v3", "p3", "Guruch", "1 kg", std::nullopt, std::nullopt, "kg", "goods",
                                            -1, true, true, false}));
}

}  // namespace
}  // namespace pelvarok
