#include "remote/grant_renewal.hpp"

#include <gtest/gtest.h>

#include "offline/grant_key.hpp"
#include "offline/grant_store.hpp"
#include "offline/record_sale.hpp"
#include "remote/pairing.hpp"
#include "remote/http_agent.hpp"
#include "sync/sync_pass.hpp"
#include "support/shop_catalog.hpp"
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

// The 10 MiB a reply may hold bounds the catalog a grant can carry: a shop
// of 40,000 items gets its grant, one of 42,000 is told why it gets none,
// and keeps whatever it had.
struct CapCase {
  std::string label;
  int items;
  bool fits;
};
void PrintTo(const CapCase& c, std::ostream* os) { *os << c.label; }
class ReplyCap : public Renewal, public ::testing::WithParamInterface<CapCase> {
 protected:
  // Ten mebibytes may take a busy sanitizer build longer than the usual
  // deadline: the size decides here, and other tests check the deadline.
  HttpAgent patient{AgentOptions{.deadline = std::chrono::minutes(10)}};
  Result<void> renew_patiently() {
    const auto token = till.secrets().items().at("session_token");
    return renew_grant(patient, till.state().store, till.state().grant_key, device, token, kNow);
  }
};

TEST_P(ReplyCap, BoundsTheCatalogAGrantCarries) {
  const CapCase& c = GetParam();
  const std::string catalog = testing::shop_catalog_json(c.items);
  ASSERT_EQ(catalog.size() < kMaxReplyBytes - 4096, c.fits) << catalog.size();
  till.server().set_catalog_json(catalog);
  auto r = renew_patiently();
  if (c.fits) {
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(till.i64("SELECT count(*) FROM catalog_items"), c.items);
    return;
  }
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), err_grant_too_large());
  EXPECT_EQ(r.error().code, "grant_too_large");
  EXPECT_NE(r.error().message.find("10 MiB"), std::string::npos) << r.error().message;
  EXPECT_EQ(grants(), 0);
  EXPECT_EQ(snapshots(), 0);
  EXPECT_EQ(pinned(), "<null>");
  EXPECT_FALSE(till.state().grant_key.copy().has_value());

  // A sync pass reached the server and keeps the reason where the till shows it.
  const SyncOutcome outcome = till.sync(kNow + 1000);
  EXPECT_TRUE(outcome.online);
  EXPECT_FALSE(outcome.grant_renewed);
  EXPECT_EQ(outcome.error, err_grant_too_large().message);
  EXPECT_EQ(till.text("SELECT last_error FROM sync_state"), err_grant_too_large().message);
  EXPECT_EQ(grants(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, ReplyCap,
                         ::testing::Values(CapCase{"FortyThousandItemsFit", 40'000, true},
                                           CapCase{"FortyTwoThousandItemsDoNot", 42'000, false}),
                         [](const auto& param_info) { return param_info.param.label; });

constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kAgree = 300'000;  // how far the computer's clock may stand from the server's

// The mark after a renewal, relative to the first grant's issue time: the
// server's signed time may set back a mark that a wrong clock pushed ahead,
// but only a grant never stored before, received while the computer's own
// clock agrees with it. Anything else would let a clock turned back by hours
// sell again with sales dated in the past.
struct ClockCase {
  std::string label;
  std::int64_t mark_before;  // after grant-1 was stored (at kIssued + 1 minute)
  std::string answered;      // the grant_id of the renewal's answer
  std::int64_t issued;       // its issue time
  std::int64_t now;          // the computer's clock during the renewal
  std::int64_t mark_after;
  std::int64_t sale_at;      // a sale afterwards, at this clock
  bool sale_refused;         // with clock_rollback
};
void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.label; }
class ClockMark : public Renewal, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(ClockMark, IsSetBackOnlyByANewGrantThatTheClockAgreesWith) {
  const ClockCase& c = GetParam();
  ASSERT_TRUE(renew(kIssued + 60'000).ok());
  till.exec("UPDATE clock_state SET high_water_ms = " + std::to_string(kIssued + c.mark_before));
  GrantSpec answer;
  answer.grant_id = c.answered;
  answer.issued_at_ms = kIssued + c.issued;
  answer.offline_until_ms = kIssued + 20 * kHour;
  till.server().set_grant(answer);

  auto r = renew(kIssued + c.now);
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(till.i64("SELECT high_water_ms FROM clock_state") - kIssued, c.mark_after);

  const RecordSaleInput sale{"3f2b8c1e-4d5a-4b6c-8d7e-9f0a1b2c3d4e", 500000, {{"var-1", 1000}}, {{"cash", 500000, 500000}}};
  auto guard = lock_store(till.state().store);
  auto sold = record_sale(guard.conn(), *till.state().grant_key.copy(), sale, kIssued + c.sale_at);
  if (c.sale_refused) {
    ASSERT_FALSE(sold.ok());
    EXPECT_EQ(sold.error().code, "clock_rollback");
  } else {
    EXPECT_TRUE(sold.ok()) << sold.error().display();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClockMark,
    ::testing::Values(
        // The server answers with the grant of the shift it already sent; the
        // clock is then turned back ten hours.
        ClockCase{"ResentStoredGrantLowersNothing", 10 * kHour, "grant-1", 0, 10 * kHour, 10 * kHour, 60'000, true},
        ClockCase{"ResentStoredGrantWhileTheClockAgrees", 10 * kHour, "grant-1", 0, 60'000, 10 * kHour, 60'000, true},
        // The clock still hours behind the mark and far from the new grant.
        ClockCase{"NewGrantWhileTheClockIsHoursOff", 10 * kHour, "grant-2", 0, 2 * kHour, 10 * kHour, 2 * kHour, true},
        ClockCase{"NewGrantJustPastAgreement", 10 * kHour, "grant-2", kHour, kHour - kAgree - 1, 10 * kHour,
                  kHour - kAgree - 1, true},
        // One sale under a clock days ahead, then the clock corrected: the
        // new grant brings the till back.
        ClockCase{"FarFutureSaleThenClockCorrected", 240 * kHour, "grant-2", kHour, kHour + 60'000, kHour + 60'000,
                  kHour + 60'000, false},
        ClockCase{"NewGrantAtTheEdgeOfAgreement", 240 * kHour, "grant-2", kHour, kHour - kAgree, kHour,
                  kHour - kAgree, false},
        // A mark behind both clocks is only raised.
        ClockCase{"MarkBehindIsRaised", kHour / 2, "grant-2", kHour, kHour + 5'000, kHour + 5'000, kHour + 5'000,
                  false}),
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
