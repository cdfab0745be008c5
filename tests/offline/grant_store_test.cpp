/*
 * Checks how signed offline grants are stored and loaded again, and how the clock decides whether
 * a grant still holds. The fixture opens a fresh database per test, signs sample grants with its
 * own key and runs store_grant inside a transaction that commits on success alone. Tests then read
 * the tables with plain SQL and compare them with what load_current_grant returns, which must come
 * from the stored token and not from the columns beside it. The clock mark ties the two halves
 * together: storing a grant raises it to at least the issue time, and the state rule weighs it
 * against the present time.
 */
#include "offline/grant_store.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>

#include "offline/db.hpp"
#include "offline/grant_token.hpp"
#include "support/grant_signer.hpp"
#include "support/seed_sales.hpp"
#include "support/store_fingerprint.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok {
namespace {

using testing::GrantSigner;
using testing::query_i64;
using testing::query_text;
using testing::sample_grant;
using testing::store_fingerprint;
using testing::TempDir;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kIssued = 1'700'000'000'000;

class GrantStore : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so tests can use conn_ without checking
  // it.
  void SetUp() override {
    auto c = open_offline_store(dir_.file("pelvarok-offline.db"));
    ASSERT_TRUE(c.ok()) << c.error().display();
    conn_ = std::move(*c);
  }
  // store_grant as renewal runs it: inside a transaction committed only on success.
  Result<OfflineGrant> store_in_transaction(const std::string& token, std::int64_t now = kIssued + 1000) {
    // EXPECT rather than ASSERT, because gtest's fatal assertions return void and do not compile
    // in a function that returns a Result.
    auto tx = sqlite::Transaction::begin(conn_, sqlite::Transaction::Kind::Immediate);
    EXPECT_TRUE(tx.ok());
    auto r = store_grant(conn_, token, signer_.key(), now);
    // On failure the function returns without a commit, so whatever store_grant had written must
    // vanish with the transaction. The RefusedGrant tests rest on this.
    if (r.ok()) {
      EXPECT_TRUE(tx->commit().ok());
    }
    return r;
  }
  // Members are destroyed in reverse order, so the connection goes away before the directory that
  // holds its file. Keep dir_ above conn_.
  TempDir dir_;
  sqlite::Connection conn_;
  GrantSigner signer_;
};

TEST_F(GrantStore, NewGrantIsStoredAsItsTokenWithQuotasAndRaisesTheMark) {
  const std::string token = signer_.token_for(sample_grant());
  auto r = store_in_transaction(token, /*now=*/kIssued - 3'600'000);  // the computer's clock lags the server's
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(*r, sample_grant());
  EXPECT_EQ(query_text(conn_, "SELECT token FROM offline_grants WHERE is_current = 1"), token);
  // The install time is the local clock as passed in, an hour behind the issue time, while the
  // mark checked below takes the later issue time. With now taken as the mark, the lagging clock
  // would have left it at kIssued - 3,600,000.
  EXPECT_EQ(query_i64(conn_, "SELECT installed_at_ms FROM offline_grants"), kIssued - 3'600'000);
  // Rows are sorted in the subquery so that the joined text comes out in variant order. The quota
  // starts with nothing used, and a quota of 0 still gets its row.
  EXPECT_EQ(query_text(conn_,
                       "SELECT group_concat(variant_id || ':' || allowed_qty || ':' || used_qty, ',') FROM "
                       "(SELECT * FROM offline_quota ORDER BY variant_id)"),
            "v-1:5000:0,v-2:0:0");
  EXPECT_EQ(*read_clock_high_water(conn_), kIssued);
  auto loaded = load_current_grant(conn_, signer_.key());
  ASSERT_TRUE(loaded.ok());
  // value_or turns a missing grant into an empty one, so the comparison fails cleanly instead of
  // reading an empty optional.
  EXPECT_EQ(loaded->value_or(OfflineGrant{}), sample_grant());
}

TEST_F(GrantStore, LaterGrantBecomesTheOnlyCurrentOne) {
  ASSERT_TRUE(store_in_transaction(signer_.token_for(sample_grant("grant-1"))).ok());
  ASSERT_TRUE(store_in_transaction(signer_.token_for(sample_grant("grant-2", kIssued + 60'000))).ok());
  // The older grant keeps its row and merely loses the current flag. Joining the rows into one
  // text checks the row count and both flags at once.
  EXPECT_EQ(query_text(conn_, "SELECT group_concat(grant_id || '=' || is_current, ',') FROM "
                              "(SELECT * FROM offline_grants ORDER BY grant_id)"),
            "grant-1=0,grant-2=1");
  EXPECT_EQ(load_current_grant(conn_, signer_.key())->value_or(OfflineGrant{}).grant_id, "grant-2");
  EXPECT_EQ(*read_clock_high_water(conn_), kIssued + 60'000);
}

TEST_F(GrantStore, KnownGrantIdOnlyBecomesCurrentAgainWithItsOldTokenAndUsedQuota) {
  const std::string first = signer_.token_for(sample_grant("grant-1"));
  ASSERT_TRUE(store_in_transaction(first).ok());
  // There is no grant_id in the condition, so this must run before grant-2 is stored, or its v-1
  // row would be changed too.
  ASSERT_TRUE(conn_.exec("UPDATE offline_quota SET used_qty = 2000 WHERE variant_id = 'v-1'").ok());
  ASSERT_TRUE(store_in_transaction(signer_.token_for(sample_grant("grant-2"))).ok());
  // The same grant_id re-sent with a longer window and a bigger quota.
  OfflineGrant longer = sample_grant("grant-1");
  // One more day, 86,400,000 ms. Every field changed here must be ignored, since the id is already
  // known.
  longer.offline_until_ms += 86'400'000;
  longer.max_sales = 1000;
  longer.quota = {{"v-1", 9000}, {"v-3", 1}};
  // Stored 4000 ms after the first time. The install time checked below must still be the first
  // one, kIssued + 1000.
  ASSERT_TRUE(store_in_transaction(signer_.token_for(longer), kIssued + 5000).ok());
  EXPECT_EQ(query_text(conn_, "SELECT grant_id FROM offline_grants WHERE is_current = 1"), "grant-1");
  EXPECT_EQ(query_text(conn_, "SELECT token FROM offline_grants WHERE grant_id = 'grant-1'"), first);
  EXPECT_EQ(query_i64(conn_, "SELECT installed_at_ms FROM offline_grants WHERE grant_id = 'grant-1'"), kIssued + 1000);
  // The 2000 already used survives, v-1 stays at 5000 instead of 9000, v-2 is kept and v-3 is not
  // added. Otherwise re-sending a grant would hand out its quota a second time.
  EXPECT_EQ(query_text(conn_,
                       "SELECT group_concat(variant_id || ':' || allowed_qty || ':' || used_qty, ',') FROM "
                       "(SELECT * FROM offline_quota WHERE grant_id = 'grant-1' ORDER BY variant_id)"),
            "v-1:5000:2000,v-2:0:0");
  EXPECT_EQ(load_current_grant(conn_, signer_.key())->value_or(OfflineGrant{}), sample_grant("grant-1"));
}

// The token is built by a function because the fixture's signer does not exist yet when the table
// is set up. Only a prefix of the message is compared, since a storage error goes on with the
// database's own text.
struct RefusedStore {
  const char* name;
  std::function<std::string(const GrantSigner&)> token;
  const char* code;
  const char* message_prefix;
};

// GrantStore already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class RefusedGrant : public GrantStore, public ::testing::WithParamInterface<RefusedStore> {};

TEST_P(RefusedGrant, LeavesTheStoreAsItWas) {
  // The properly formed refused grants are issued at kIssued + 999,999, later than this one. If
  // part of a refused store stayed behind, the current grant or the mark would have moved.
  ASSERT_TRUE(store_in_transaction(signer_.token_for(sample_grant("grant-0", kIssued - 10'000))).ok());
  ASSERT_TRUE(conn_.exec("UPDATE offline_quota SET used_qty = 1000 WHERE variant_id = 'v-1'").ok());
  testing::seed_sale(conn_, "sale-1", 1);
  ASSERT_TRUE(conn_.exec("INSERT OR REPLACE INTO device_counters VALUES ('sale_seq', 1)").ok());
  // Taken after all the setup, so the used quota, the sale and the counter are part of what must
  // stay unchanged.
  const std::string before = store_fingerprint(conn_);
  auto r = store_in_transaction(GetParam().token(signer_));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, GetParam().code);
  // rfind with position 0 can match at the very start only, which makes it a starts-with test.
  EXPECT_EQ(r.error().message.rfind(GetParam().message_prefix, 0), 0u) << r.error().message;
  EXPECT_EQ(store_fingerprint(conn_), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedGrant,
    ::testing::Values(
        RefusedStore{"quota_names_a_variant_twice",
                     [](const GrantSigner& s) {
                       OfflineGrant g = sample_grant("grant-9", kIssued + 999'999);
                       // A repeated variant passes token verification and fails on the quota key
                       // while storing, so this case exercises the rollback of a store already
                       // under way.
                       g.quota = {{"v-1", 1}, {"v-1", 2}};
                       return s.token_for(g);
                     },
                     "storage_error", "Lokal baza xatosi: "},
        RefusedStore{"signed_by_another_key",
                     [](const GrantSigner&) { return GrantSigner(42).token_for(sample_grant("grant-9", kIssued + 999'999)); },
                     "grant_invalid", "Offline ruxsat imzosi yaroqsiz. Internetga ulanib yangilang"},
        RefusedStore{"not_a_token", [](const GrantSigner&) { return std::string("grant"); }, "grant_invalid",
                     "Offline ruxsat imzosi yaroqsiz. Internetga ulanib yangilang"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(GrantStore, NoCurrentGrantIsNone) {
  auto r = load_current_grant(conn_, signer_.key());
  ASSERT_TRUE(r.ok());
  // Having no grant is a success with an empty optional. Callers can tell it from a token that
  // fails to verify, which is an error.
  EXPECT_FALSE(r->has_value());
}

TEST_F(GrantStore, EditedColumnsChangeNothingAndAnEditedTokenFails) {
  ASSERT_TRUE(store_in_transaction(signer_.token_for(sample_grant())).ok());
  // The columns are copies: the loaded grant is rebuilt from the signed token, so a longer window
  // written into the row has no effect.
  ASSERT_TRUE(conn_.exec("UPDATE offline_grants SET offline_until_ms = offline_until_ms + 999999999, "
                         "max_sales = 999999, catalog_version = 'other'").ok());
  EXPECT_EQ(load_current_grant(conn_, signer_.key())->value_or(OfflineGrant{}), sample_grant());

  std::string token = query_text(conn_, "SELECT token FROM offline_grants");
  // Swapping between A and B guarantees a real change while staying inside the base64url alphabet.
  // Position 10 lies in the payload half, so the signature no longer matches.
  token[10] = token[10] == 'A' ? 'B' : 'A';
  ASSERT_TRUE(sqlite::execute_params(conn_, "UPDATE offline_grants SET token = ?1", {sqlite::Value(token)}).ok());
  auto r = load_current_grant(conn_, signer_.key());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), err_grant_invalid());
  // Under another pinned key the stored grant does not verify either.
  auto other = load_current_grant(conn_, GrantSigner(5).key());
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error(), err_grant_invalid());
}

TEST_F(GrantStore, EveryLoadSeesTheStoredTokenAsItIsNow) {
  // Loads one after another, each answering from the row as it stands then:
  // a grant that verified once proves nothing about the next token or key.
  const std::string first = signer_.token_for(sample_grant("grant-1"));
  ASSERT_TRUE(store_in_transaction(first).ok());
  std::string edited = first;
  edited[first.find('.') + 3] = edited[first.find('.') + 3] == 'A' ? 'B' : 'A';  // a signature byte
  const GrantSigner other(9);
  // grant_id has three meanings: no value expects grant_invalid, an empty text expects success
  // without a grant, and other text is the id that must load.
  struct Step { const char* name; std::function<void()> change; const GrantSigner* signer; std::optional<std::string> grant_id; };
  const auto set_token = [this](const std::string& t) {
    ASSERT_TRUE(sqlite::execute_params(conn_, "UPDATE offline_grants SET token = ?1 WHERE is_current = 1",
                                       {sqlite::Value(t)}).ok());
  };
  // The order matters, as the steps share one store. "restored" undoes "edited_signature", and
  // "new_grant_stored" builds on the restored row. The other-key step sits between two good loads
  // of the same token, so a remembered result would show up in either direction.
  const Step steps[] = {
      {"first_load", [] {}, &signer_, "grant-1"},
      {"same_token_other_key", [] {}, &other, std::nullopt},
      {"same_token_pinned_key", [] {}, &signer_, "grant-1"},
      {"edited_signature", [&] { set_token(edited); }, &signer_, std::nullopt},
      {"restored", [&] { set_token(first); }, &signer_, "grant-1"},
      {"new_grant_stored", [&] { ASSERT_TRUE(store_in_transaction(signer_.token_for(sample_grant("grant-2", kIssued + 5))).ok()); }, &signer_, "grant-2"},
      {"unpaired", [&] { ASSERT_TRUE(conn_.exec("UPDATE offline_grants SET is_current = 0").ok()); }, &signer_, ""},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    auto r = load_current_grant(conn_, step.signer->key());
    if (!step.grant_id) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().code, "grant_invalid");
      EXPECT_EQ(r.error().message, "Offline ruxsat imzosi yaroqsiz. Internetga ulanib yangilang");
    } else if (step.grant_id->empty()) {
      ASSERT_TRUE(r.ok());
      EXPECT_FALSE(r->has_value());
    } else {
      ASSERT_TRUE(r.ok()) << r.error().display();
      ASSERT_TRUE(r->has_value());
      EXPECT_EQ((*r)->grant_id, *step.grant_id);
    }
  }
}

TEST_F(GrantStore, MarkIsOnlyEverRaised) {
  // A new store already has its mark row, with 0 in it.
  EXPECT_EQ(*read_clock_high_water(conn_), 0);
  ASSERT_TRUE(raise_clock_high_water(conn_, 5000).ok());
  // A lower value is accepted without an error but changes nothing.
  ASSERT_TRUE(raise_clock_high_water(conn_, 4000).ok());
  EXPECT_EQ(*read_clock_high_water(conn_), 5000);
  // A lost row is reported as an error and not read as 0, which is the value of a new store.
  ASSERT_TRUE(conn_.exec("DELETE FROM clock_state").ok());
  auto missing = read_clock_high_water(conn_);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, "storage_error");
}

// until is the end of the grant, mark the clock high-water value and now the present time, in
// milliseconds.
struct StateCase {
  const char* name;
  std::int64_t until, mark, now;
  GrantState expected;
};

class GrantStateRule : public ::testing::TestWithParam<StateCase> {};

TEST_P(GrantStateRule, DecidesByClockAndMark) {
  EXPECT_EQ(grant_state(GetParam().until, GetParam().mark, GetParam().now), GetParam().expected);
}

constexpr std::int64_t H = 1'700'000'000'000;
// The rows pin three steps in order. A clock more than 300,000 behind the mark is a rollback: at H
// - 300,001 even the tolerance reaches only H - 1, below mark H. Otherwise the later of clock and
// mark is held against the end, and reaching it means expired. Near kMax the added tolerance must
// saturate: kMax - 1 plus 300,000 would overflow and look like a rollback.
INSTANTIATE_TEST_SUITE_P(
    Table, GrantStateRule,
    ::testing::Values(
        StateCase{"clock_ahead_of_mark", H + 100'000, H, H + 1, GrantState::kActive},
        StateCase{"lag_of_exactly_300000_is_tolerated", H + 100'000, H, H - 300'000, GrantState::kActive},
        StateCase{"lag_of_300001_is_rollback", H + 100'000, H, H - 300'001, GrantState::kClockRollback},
        StateCase{"rollback_named_even_when_expired", H - 1, H, H - 300'001, GrantState::kClockRollback},
        StateCase{"mark_at_end_expires_though_clock_is_before", H, H, H - 10, GrantState::kExpired},
        StateCase{"now_equal_to_end_is_expired", H, 0, H, GrantState::kExpired},
        StateCase{"one_ms_before_end_is_active", H, 0, H - 1, GrantState::kActive},
        StateCase{"limit_saturates_near_the_largest_value", kMax, kMax, kMax - 1, GrantState::kExpired},
        StateCase{"largest_now_with_largest_mark_is_not_rollback", kMax, kMax, kMax, GrantState::kExpired},
        StateCase{"now_just_below_saturation", kMax, kMax - 1, kMax - 300'000, GrantState::kActive},
        StateCase{"zero_everything", 1, 0, 0, GrantState::kActive}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(GrantStore, GrantIsActiveReadsTheMarkAndTakesZeroWhenItCannot) {
  ASSERT_TRUE(raise_clock_high_water(conn_, H).ok());
  // The clock is 400,000 behind the mark, beyond the tolerated 300,000, so the grant is refused
  // although its end is still ahead.
  EXPECT_FALSE(grant_is_active(H - 400'000, conn_, H + 100'000)) << "rollback";
  EXPECT_TRUE(grant_is_active(H, conn_, H + 100'000));
  ASSERT_TRUE(conn_.exec("DROP TABLE clock_state").ok());
  // The same clock as in the rollback check passes now, because against a mark of 0 it is not
  // behind. The end is still enforced, as the next check shows.
  EXPECT_TRUE(grant_is_active(H - 400'000, conn_, H + 100'000)) << "an unreadable mark counts as 0";
  EXPECT_FALSE(grant_is_active(H + 100'000, conn_, H + 100'000));
}

}  // namespace
}  // namespace pelvarok
