// Recording offline sales on a real store file with grants signed by the test.
#include "offline/record_sale.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "offline/db.hpp"
#include "offline/grant_store.hpp"
#include "offline/journal.hpp"
#include "support/sale_fixture.hpp"
#include "support/seed_sales.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok {
namespace {

using testing::kSaleT0;
using testing::sale_id;
using testing::store_fingerprint;

// One minute after the grant's base time: late enough to be a distinct time, well before kUntil.
constexpr std::int64_t kNow = kSaleT0 + 60'000;

// Each test gets its own folder, signer, grant and store, so device numbers start at 1 and used
// quota at zero every time.
class RecordSale : public ::testing::Test {
 protected:
  // The adjust callback runs before the grant is passed on for installing, so what it changes is
  // part of the grant the store receives. A change made to the grant member afterwards would not
  // reach the store.
  void open(const std::function<void(OfflineGrant&)>& adjust = {},
            std::vector<testing::FixtureItem> items = testing::standard_items()) {
    auto c = open_offline_store(dir.file("pelvarok-offline.db"));
    ASSERT_TRUE(c.ok()) << c.error().display();
    conn = std::move(c).value();
    grant = testing::sample_grant("grant-1", kSaleT0);
    if (adjust) adjust(grant);
    testing::install_grant_and_snapshot(conn, signer, grant, items);
  }
  void SetUp() override { open(); }

  // Passes the key of the same signer that installed the grant; tests that need a wrong key call
  // record_sale directly.
  Result<RecordedSale> record(const RecordSaleInput& in, std::int64_t now = kNow) {
    return record_sale(conn, signer.key(), in, now);
  }
  // Quantities are in thousandths of a unit and payments are method, amount, tendered. The id
  // comes from n, so the same n means the same sale id and a different n a new sale.
  static RecordSaleInput cart(std::int64_t n, std::vector<SaleLineInput> lines, std::int64_t total,
                              std::vector<SalePaymentInput> payments) {
    return RecordSaleInput{sale_id(n), total, std::move(lines), std::move(payments)};
  }
  // One loaf, paid in cash with change.
  static RecordSaleInput simple(std::int64_t n = 1) { return cart(n, {{"v-1", 1000}}, 5000, {{"cash", 5000, 10000}}); }

  // Members are destroyed in reverse order, so conn goes before dir. Keep the folder declared
  // first, or it would be gone while the store in it is still open.
  testing::TempDir dir;
  testing::GrantSigner signer;
  OfflineGrant grant;
  Connection conn;
};

TEST_F(RecordSale, WritesTheSaleAndAnswersWhatTheStoreHolds) {
  // The total is 2 x 5000 + 1 x 3000 = 13000. Card is sent first on purpose, to tell the order of
  // the answer from the order of the stored request.
  auto in = cart(7, {{"v-1", 2000}, {"v-plain", 1000}}, 13000, {{"card", 3000, std::nullopt}, {"cash", 10000, 20000}});
  auto r = record(in);
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(r->client_sale_id, sale_id(7));
  EXPECT_EQ(r->device_seq, 1);
  EXPECT_EQ(r->status, "pending");
  EXPECT_EQ(r->total_amount, 13000);
  EXPECT_EQ(r->sold_at_ms, kNow);
  EXPECT_FALSE(r->replayed);
  ASSERT_EQ(r->lines.size(), 2u);
  EXPECT_EQ(r->lines[0], (SaleLineRow{1, "v-1", "Non", "", "pcs", 5000, 2000, 10000}));
  EXPECT_EQ(r->lines[1], (SaleLineRow{2, "v-plain", "Suv", "0,5 l", "pcs", 3000, 1000, 3000}));
  // Cash first in the answer, whatever the input order.
  ASSERT_EQ(r->payments.size(), 2u);
  // Change is worked out by the recording, not sent: 20000 tendered - 10000 due = 10000. The card
  // payment sent no tendered amount, so both fields stay empty there.
  EXPECT_EQ(r->payments[0], (SalePaymentRow{"cash", 10000, 20000, 10000}));
  EXPECT_EQ(r->payments[1], (SalePaymentRow{"card", 3000, std::nullopt, std::nullopt}));

  auto stmt = conn.prepare("SELECT request_json, payload_hash, snapshot_id, user_id FROM offline_sales");
  ASSERT_TRUE(*stmt->step());
  // The snapshot id is read from the row because the test does not choose it; the expected JSON
  // below is built around it.
  const std::string snapshot = *stmt->get_text(2);
  // The whole text is compared, so key order, explicit nulls and number forms are all fixed.
  // Payments keep the order in which they were sent, card first, unlike the answer above.
  EXPECT_EQ(*stmt->get_text(0),
            "{\"client_sale_id\":\"" + sale_id(7) + "\",\"device_seq\":1,\"device_id\":\"device-1\",\"grant_id\":"
            "\"grant-1\",\"shift_id\":\"shift-1\",\"snapshot_id\":\"" + snapshot + "\",\"catalog_version\":\"cat-1\","
            "\"sold_at_ms\":" + std::to_string(kNow) + ",\"total_amount\":13000,\"lines\":[{\"variant_id\":\"v-1\","
            "\"qty\":2000,\"unit_price_amount\":5000},{\"variant_id\":\"v-plain\",\"qty\":1000,\"unit_price_amount\":"
            "3000}],\"payments\":[{\"method\":\"card\",\"amount\":3000,\"tendered_amount\":null,\"change_amount\":null},"
            "{\"method\":\"cash\",\"amount\":10000,\"tendered_amount\":20000,\"change_amount\":10000}]}");
  EXPECT_EQ(stmt->get_text(1)->size(), 64u);
  EXPECT_EQ(*stmt->get_text(3), "user-1");
  EXPECT_EQ(testing::query_i64(conn, "SELECT used_qty FROM offline_quota WHERE variant_id = 'v-1'"), 2000);
  // A recorded sale raises the clock mark to its own time, which later calls are measured against.
  EXPECT_EQ(*read_clock_high_water(conn), kNow);

  auto second = record(simple(8), kNow + 5);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->device_seq, 2);
}

TEST_F(RecordSale, RepeatedRequestAnswersTheStoredSaleAndChangesNothing) {
  auto first = record(simple());
  ASSERT_TRUE(first.ok());
  // Taken after the first sale, so the comparison at the end shows that the repeat neither added a
  // sale nor used more quota.
  const std::string before = store_fingerprint(conn);
  auto again = record(simple(), kNow + 1000);
  ASSERT_TRUE(again.ok()) << again.error().display();
  EXPECT_TRUE(again->replayed);
  EXPECT_EQ(again->device_seq, first->device_seq);
  // The repeat came a second later but must answer with the time of the first recording.
  EXPECT_EQ(again->sold_at_ms, first->sold_at_ms);
  EXPECT_EQ(store_fingerprint(conn), before);
}

TEST_F(RecordSale, RepeatedRequestIsAnsweredEvenAfterTheGrantExpiredAndSaleSynced) {
  ASSERT_TRUE(record(simple()).ok());
  // The sale is claimed before it is marked synced, the same path a sync pass takes.
  ASSERT_EQ(claim_pending_batch(conn, 50, kNow)->size(), 1u);
  ASSERT_TRUE(mark_sale_synced(conn, sale_id(1), "order-1", 1, kNow).ok());
  // One millisecond past the end of the grant a new sale would be refused with grant_expired. The
  // stored sale still answers, so the lookup by id has to come before the grant checks.
  auto late = record(simple(), grant.offline_until_ms + 1);
  ASSERT_TRUE(late.ok()) << late.error().display();
  EXPECT_TRUE(late->replayed);
  EXPECT_EQ(late->status, "synced");
}

TEST_F(RecordSale, SameIdWithAnyOtherCartIsRefused) {
  ASSERT_TRUE(record(cart(1, {{"v-1", 1000}, {"v-plain", 1000}}, 8000, {{"cash", 5000, 5000}, {"card", 3000, {}}})).ok());
  const std::string before = store_fingerprint(conn);
  // Each cart differs from the stored one in one respect: a quantity with its amounts, line order,
  // payment order, tendered cash, or total. The last total, 8001, does not even match its lines
  // (5000 + 3000 = 8000), yet the answer is client_sale_id_reused and not total_changed, so the id
  // is compared before any sums are checked.
  for (const auto& other :
       {cart(1, {{"v-1", 1000}, {"v-plain", 2000}}, 11000, {{"cash", 8000, 8000}, {"card", 3000, {}}}),
        cart(1, {{"v-plain", 1000}, {"v-1", 1000}}, 8000, {{"cash", 5000, 5000}, {"card", 3000, {}}}),
        cart(1, {{"v-1", 1000}, {"v-plain", 1000}}, 8000, {{"card", 3000, {}}, {"cash", 5000, 5000}}),
        cart(1, {{"v-1", 1000}, {"v-plain", 1000}}, 8000, {{"cash", 5000, 6000}, {"card", 3000, {}}}),
        cart(1, {{"v-1", 1000}, {"v-plain", 1000}}, 8001, {{"cash", 5000, 5000}, {"card", 3000, {}}})}) {
    auto r = record(other);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "client_sale_id_reused");
    EXPECT_EQ(r.error().message, "Bu savdo identifikatori boshqa savat bilan ishlatilgan");
  }
  EXPECT_EQ(store_fingerprint(conn), before);
}

TEST_F(RecordSale, IdFormsAreStoredExactlyAsSent) {
  const std::string upper = "6F1C2D3E-4B5A-4C7D-8E9F-0A1B2C3D4E5F";
  // The forms differ only in letter case, braces or prefix. The id is matched as text, so a client
  // has to repeat a request with the very same spelling to get a replay.
  for (const std::string& id : {upper, std::string("6f1c2d3e-4b5a-4c7d-8e9f-0a1b2c3d4e5f"),
                                "{" + upper + "}", "urn:uuid:" + upper}) {
    auto in = simple();
    in.client_sale_id = id;
    auto r = record(in);
    ASSERT_TRUE(r.ok()) << id << ": " << r.error().display();
    EXPECT_EQ(r->client_sale_id, id);
    EXPECT_FALSE(r->replayed);  // two texts of one UUID are two sales
  }
}

// A refusal: what to send, at what time, and the exact error.
struct Refusal {
  const char* name;
  // A function rather than a value, so the input is built when the test runs and not while the
  // table is set up.
  std::function<RecordSaleInput()> input;
  std::int64_t now;
  const char* code;
  // Where a message has a dash written as hex escapes and digits follow, the literal is split in
  // two: a hex escape takes in every hex digit after it, so "200" would become part of the last
  // byte.
  const char* message;
  // The right amount first, then the one sent, as in {5000, 4000}. Rows that leave it out also
  // check that the error carries no details.
  std::optional<AmountMismatch> details = std::nullopt;
};

// Does the same as cart(), which is protected in the fixture and so out of reach for the lambdas
// in the table.
RecordSaleInput make(std::int64_t n, std::vector<SaleLineInput> lines, std::int64_t total,
                     std::vector<SalePaymentInput> payments) {
  return RecordSaleInput{sale_id(n), total, std::move(lines), std::move(payments)};
}

// Repeats one variant on separate lines at 3000 each. The 201 lines in the table come to a correct
// 603000, so only the number of lines can be at fault.
std::vector<SaleLineInput> lines_of(int count) {
  return std::vector<SaleLineInput>(static_cast<std::size_t>(count), SaleLineInput{"v-plain", 1000});
}

// Twelve hours after the base time. The table expects a sale at exactly this moment to be refused,
// so the end itself is no longer within the grant.
const std::int64_t kUntil = kSaleT0 + 12 * 3600 * 1000;

class RecordSaleRefusals : public RecordSale, public ::testing::WithParamInterface<Refusal> {};

// Every row runs on a fresh store, since SetUp opens one for each parameter.
TEST_P(RecordSaleRefusals, ComeInOrderAndLeaveTheStoreAsItWas) {
  const auto& c = GetParam();
  const std::string before = store_fingerprint(conn);
  auto r = record(c.input(), c.now);
  ASSERT_FALSE(r.ok()) << "recorded";
  EXPECT_EQ(r.error().code, c.code);
  EXPECT_EQ(r.error().message, c.message);
  EXPECT_EQ(r.error().details, c.details);
  // Matters most for carts refused late. With v-1 and v-2 in one cart, v-1 fits its quota and v-2
  // does not, so whatever was booked for v-1 has to be undone.
  EXPECT_EQ(store_fingerprint(conn), before);
  // SQLite does not nest BEGIN, so a refusal that left its transaction open would make the next
  // one on this connection fail.
  EXPECT_FALSE(conn.in_transaction());
}

// Rows follow the order of the checks, and several break a later rule too, to pin that order:
// not_an_id also has no lines, and total_changed_before_payments also has a bad payment method.
// Amounts are otherwise consistent, so the intended rule is the one that refuses. In amount_limit,
// v-3 gives 999 x 100,000 = 99,900,000 and v-4 gives 1001 x 100 = 100,100, together the
// 100,000,100 sent. In quota_summed_over_lines, 3000 + 3000 of v-1 is refused just like 6000 on a
// single line.
INSTANTIATE_TEST_SUITE_P(
    Table, RecordSaleRefusals,
    ::testing::Values(
        Refusal{"nil_id", [] { auto in = make(0, {{"v-1", 1000}}, 5000, {{"cash", 5000, {}}}); in.client_sale_id = "00000000-0000-0000-0000-000000000000"; return in; }, kNow, "invalid_client_sale_id", "Savdo identifikatori noto'g'ri"},
        Refusal{"not_an_id", [] { auto in = make(0, {}, 0, {}); in.client_sale_id = "sale-1"; return in; }, kNow, "invalid_client_sale_id", "Savdo identifikatori noto'g'ri"},
        Refusal{"no_lines", [] { return make(1, {}, 0, {}); }, kNow, "invalid_items", "Savatda 1\xE2\x80\x93" "200 qator bo'lishi kerak"},
        Refusal{"lines_201", [] { return make(1, lines_of(201), 603000, {{"card", 603000, {}}}); }, kNow, "invalid_items", "Savatda 1\xE2\x80\x93" "200 qator bo'lishi kerak"},
        Refusal{"clock_rollback", [] { return make(1, {{"v-1", 1000}}, 5000, {{"cash", 5000, {}}}); }, kSaleT0 - 300'001, "clock_rollback", "Kompyuter soati orqaga surilgan. Soatni to'g'rilang va internetga ulaning"},
        Refusal{"expired_at_end", [] { return make(1, {{"v-1", 1000}}, 5000, {{"cash", 5000, {}}}); }, kUntil, "grant_expired", "Offline ishlash muddati tugadi. Internetga ulaning"},
        Refusal{"expired_before_unknown_variant", [] { return make(1, {{"nope", 1000}}, 5000, {{"cash", 5000, {}}}); }, kUntil + 1, "grant_expired", "Offline ishlash muddati tugadi. Internetga ulaning"},
        Refusal{"unknown_variant", [] { return make(1, {{"v-1", 1000}, {"nope", 1000}}, 5000, {{"cash", 5000, {}}}); }, kNow, "unknown_variant", "Mahsulot offline katalogda topilmadi"},
        Refusal{"modifiers", [] { return make(1, {{"v-mod", 1000}}, 30000, {{"cash", 30000, {}}}); }, kNow, "offline_unsupported", "Osh (Katta): modifikatorli mahsulot offline sotilmaydi"},
        Refusal{"qty_zero", [] { return make(1, {{"v-3", 0}}, 0, {}); }, kNow, "invalid_qty", "Guruch: miqdor noto'g'ri"},
        Refusal{"qty_over_limit", [] { return make(1, {{"v-3", 100'000'001}}, 0, {}); }, kNow, "invalid_qty", "Guruch: miqdor noto'g'ri"},
        Refusal{"fraction_of_whole_item", [] { return make(1, {{"v-plain", 1500}}, 4500, {{"cash", 4500, {}}}); }, kNow, "fractional_not_allowed", "Suv (0,5 l): faqat butun miqdorda sotiladi"},
        Refusal{"total_over_limit", [] { return make(1, {{"v-max", 1000}, {"v-free", 1000}, {"v-3", 2}}, 10'000'000'000'002, {}); }, kNow, "invalid_items", "Savdo summasi juda katta"},
        Refusal{"total_changed_before_payments", [] { return make(1, {{"v-1", 1000}}, 4000, {{"bonus", 1, {}}}); }, kNow, "total_changed", "Narx o'zgargan. Savatni qayta tekshiring", AmountMismatch{5000, 4000}},
        Refusal{"payment_mismatch", [] { return make(1, {{"v-1", 1000}}, 5000, {{"cash", 4000, {}}}); }, kNow, "payment_total_mismatch", "To'lovlar yig'indisi jami summaga teng emas", AmountMismatch{5000, 4000}},
        Refusal{"free_sale_with_payment", [] { return make(1, {{"v-free", 1000}}, 0, {{"cash", 0, {}}}); }, kNow, "invalid_payment", "To'lov summasi noto'g'ri"},
        Refusal{"amount_limit", [] { return make(1, {{"v-3", 100'000'000}, {"v-4", 100'000}}, 100'000'100, {{"card", 100'000'100, {}}}); }, kNow, "grant_amount_limit", "Offline savdo summasi chegarasiga yetdi. Internetga ulaning"},
        Refusal{"quota_used_up", [] { return make(1, {{"v-1", 6000}}, 30000, {{"cash", 30000, {}}}); }, kNow, "quota_exceeded", "Non: offline kvota tugadi"},
        Refusal{"quota_summed_over_lines", [] { return make(1, {{"v-1", 3000}, {"v-plain", 1000}, {"v-1", 3000}}, 33000, {{"cash", 33000, {}}}); }, kNow, "quota_exceeded", "Non: offline kvota tugadi"},
        Refusal{"quota_zero_after_partial_update", [] { return make(1, {{"v-1", 1000}, {"v-2", 1000}}, 17000, {{"cash", 17000, {}}}); }, kNow, "quota_exceeded", "Sut (1 l): offline kvota tugadi"},
        Refusal{"tracked_without_quota_row", [] { return make(1, {{"v-nq", 1000}}, 2000, {{"cash", 2000, {}}}); }, kNow, "quota_exceeded", "Choy (Yashil): offline kvota tugadi"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(RecordSale, ArithmeticEdges) {
  struct Case { std::vector<SaleLineInput> lines; std::int64_t total; };
  // Raised before each use, so every case has an id of its own and none is answered as a replay of
  // another.
  std::int64_t n = 100;
  // Line amounts round to the nearest whole, halves up; 999 x 0.001 = 0.999 becomes 1. The
  // quantity 100,000,000 is the largest accepted, as the table refuses one more. All cases go into
  // one store and add up to 99,901,000, below the 100,000,100 the table shows refused.
  for (const auto& c : {Case{{{"v-3", 500}}, 500},          // 999 x 0.5 = 499.5 -> 500
                        Case{{{"v-4", 499}}, 499},          // 1001 x 0.499 = 499.499 -> 499
                        Case{{{"v-3", 1}}, 1},              // one thousandth of a unit
                        Case{{{"v-3", 100'000'000}}, 99'900'000},
                        Case{{{"v-free", 1000}}, 0}}) {
    auto r = record(RecordSaleInput{sale_id(++n), c.total, c.lines,
                                    c.total ? std::vector<SalePaymentInput>{{"card", c.total, {}}}
                                            : std::vector<SalePaymentInput>{}});
    ASSERT_TRUE(r.ok()) << n << ": " << r.error().display();
    EXPECT_EQ(r->total_amount, c.total);
  }
}

TEST_F(RecordSale, TwoHundredLinesAreAccepted) {
  // The upper bound itself is allowed: 200 x 3000 = 600000, while 201 lines are refused.
  auto r = record(make(1, lines_of(200), 600000, {{"card", 600000, {}}}));
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(r->lines.size(), 200u);
  // Lines are numbered from 1, so the last number equals the count.
  EXPECT_EQ(r->lines.back().line_no, 200);
}

TEST_F(RecordSale, ClockToleranceAndMark) {
  ASSERT_TRUE(raise_clock_high_water(conn, kNow).ok());
  // Just under five minutes behind the mark still sells.
  auto within = record(simple(1), kNow - 299'999);
  ASSERT_TRUE(within.ok()) << within.error().display();
  EXPECT_EQ(*read_clock_high_water(conn), kNow);  // never lowered
  // Just over five minutes behind is refused. It needs a new id, since sale 1 would be answered
  // from the store whatever the clock says.
  auto beyond = record(simple(2), kNow - 300'001);
  ASSERT_FALSE(beyond.ok());
  EXPECT_EQ(beyond.error().code, "clock_rollback");
}

TEST_F(RecordSale, EditedTokenOrAnotherKeyIsRefusedRightAfterASaleVerifiedTheGrant) {
  // This sale has the grant verified once. The refusals below show that a good result is not
  // carried over to a changed token or another key.
  ASSERT_TRUE(record(simple(1)).ok());
  const std::string token = testing::query_text(conn, "SELECT token FROM offline_grants WHERE is_current = 1");
  std::string edited = token;
  // Picks a letter that differs from the one in place, so the token is changed whatever it held
  // there.
  edited[12] = edited[12] == 'A' ? 'B' : 'A';
  struct Case { const char* name; std::string stored; std::optional<testing::GrantSigner> other_key; };
  std::vector<Case> cases;
  cases.push_back({"edited_token", edited, std::nullopt});
  // This case puts the genuine token back and changes only the key. It has to stay last, because
  // the sale after the loop relies on the genuine token being in the row.
  cases.push_back({"another_key", token, testing::GrantSigner(7)});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(sqlite::execute_params(conn, "UPDATE offline_grants SET token = ?1 WHERE is_current = 1",
                                       {sqlite::Value(c.stored)}).ok());
    const std::string before = store_fingerprint(conn);
    // Uses a new id, because sale 1 is already stored and could be answered as a replay.
    auto r = record_sale(conn, c.other_key ? c.other_key->key() : signer.key(), simple(2), kNow);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "grant_invalid");
    EXPECT_EQ(r.error().message, "Offline ruxsat imzosi yaroqsiz. Internetga ulanib yangilang");
    EXPECT_EQ(store_fingerprint(conn), before);
    EXPECT_FALSE(conn.in_transaction());
  }
  // The untouched token under the pinned key sells again.
  auto again = record(simple(2));
  ASSERT_TRUE(again.ok()) << again.error().display();
  // Number 2 follows directly on the first sale, so neither refusal used one up.
  EXPECT_EQ(again->device_seq, 2);
}

class RecordSaleGrants : public RecordSale {
 protected:
  // Opens nothing, so that each test can install a grant of its own into a store that has none
  // yet.
  void SetUp() override {}
};

TEST_F(RecordSaleGrants, TotalOfExactlyTenToTheThirteenIsAccepted) {
  // The grant's own limit is raised to twice the sale, which leaves only the fixed bound on a
  // sale's total to decide. That bound includes 10,000,000,000,000; the table refuses a total 2
  // above it.
  open([](OfflineGrant& g) { g.max_total_amount = 20'000'000'000'000; });
  auto ok = record(make(1, {{"v-max", 1000}}, 10'000'000'000'000, {{"card", 10'000'000'000'000, {}}}));
  ASSERT_TRUE(ok.ok()) << ok.error().display();
}

TEST_F(RecordSaleGrants, WithoutAGrantOrShiftOrMatchingSnapshot) {
  struct Case { std::function<void(OfflineGrant&)> adjust; const char* code; const char* message; };
  for (const auto& c : {Case{[](OfflineGrant& g) { g.shift_id = ""; }, "no_shift",
                             "Offline savdo uchun avval internet bilan smena oching"},
                        Case{[](OfflineGrant& g) { g.catalog_version = "cat-2"; }, "snapshot_grant_mismatch",
                             "Katalog yangilangan. Internetga ulanib offline ruxsatni yangilang"},
                        Case{[](OfflineGrant& g) { g.max_sales = 0; g.quota = {}; }, "grant_sale_limit",
                             "Offline savdolar soni chegarasiga yetdi. Internetga ulaning"}}) {
    // A folder for each case, so that grants and snapshots of one case cannot affect the next.
    testing::TempDir fresh;
    auto store = open_offline_store(fresh.file("s.db"));
    ASSERT_TRUE(store.ok());
    OfflineGrant g = testing::sample_grant("grant-x", kSaleT0);
    c.adjust(g);
    auto items = testing::standard_items();
    testing::install_grant_and_snapshot(*store, signer, g, items);
    // Sets the snapshot to cat-1 while the signed grant says cat-2. Changing the grant instead
    // would spoil its signature and give another error.
    if (g.catalog_version == "cat-2") {
      ASSERT_TRUE(store->exec("UPDATE catalog_snapshots SET catalog_version = 'cat-1'").ok());
    }
    const std::string before = store_fingerprint(*store);
    // v-1 has no quota row under a grant without quota: the limit must win.
    auto r = record_sale(*store, signer.key(), simple(), kNow);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, c.code);
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(store_fingerprint(*store), before);
  }
  // No grant at all.
  testing::TempDir empty_dir;
  auto empty = open_offline_store(empty_dir.file("s.db"));
  // Nothing was installed in this store, so the refusal is no_grant and not a complaint about the
  // signature or shift.
  auto r = record_sale(*empty, signer.key(), simple(), kNow);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "no_grant");
}

TEST_F(RecordSale, SaleLimitCountsSyncedAndConflictSales) {
  testing::TempDir fresh;
  auto store = open_offline_store(fresh.file("s.db"));
  OfflineGrant g = testing::sample_grant("grant-2", kSaleT0);
  // The limit is lowered before installing, so that two sales use it up.
  g.max_sales = 2;
  testing::install_grant_and_snapshot(*store, signer, g, testing::standard_items());
  ASSERT_TRUE(record_sale(*store, signer.key(), simple(1), kNow).ok());
  ASSERT_TRUE(record_sale(*store, signer.key(), simple(2), kNow).ok());
  // Both sales leave the pending state here and end as synced and conflict. The third is refused
  // with nothing pending, so the limit cannot be a count of pending sales only.
  ASSERT_EQ(claim_pending_batch(*store, 50, kNow)->size(), 2u);
  ASSERT_TRUE(mark_sale_synced(*store, sale_id(1), "o1", 1, kNow).ok());
  ASSERT_TRUE(mark_sale_conflict(*store, sale_id(2), "c", "m", kNow).ok());
  auto third = record_sale(*store, signer.key(), simple(3), kNow);
  ASSERT_FALSE(third.ok());
  EXPECT_EQ(third.error().code, "grant_sale_limit");
}

TEST_F(RecordSale, ReusedDeviceSeqIsImpossibleAfterARefusal) {
  ASSERT_TRUE(record(simple(1)).ok());
  // The unknown variant is refused after a sale has already taken number 1, and sale 3 must then
  // get the next number without a gap.
  ASSERT_FALSE(record(make(2, {{"nope", 1000}}, 1, {})).ok());
  auto next = record(simple(3));
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(next->device_seq, 2);  // the refused sale used up no number
}

}  // namespace
}  // namespace pelvarok

namespace pelvarok {
namespace {

// The page records while a sync pass claims, both through the one store lock:
// every sale is claimed exactly once and none is claimed half-written.
TEST_F(RecordSale, ClaimsRacingRecordingsTakeEverySaleOnce) {
  // Both threads use the same conn, so each holds this lock for a whole claim or a whole
  // recording.
  std::mutex store_mutex;  // the store lock both sides take, as in the program
  const GrantKey key = signer.key();
  std::atomic<bool> done{false};
  std::vector<ClaimedSale> claimed;
  std::thread sync([&] {
    for (;;) {
      // Read before the claim, not after. Once it is true all 60 sales are recorded, so an empty
      // batch from the claim that follows means none is left. Read afterwards, a sale recorded
      // between an empty claim and the flag would be missed.
      const bool last_round = done.load();
      std::vector<ClaimedSale> batch;
      {
        std::lock_guard<std::mutex> hold(store_mutex);
        // Batches of 3 make the claims take many rounds, which gives them more chances to fall
        // between recordings.
        auto b = claim_pending_batch(conn, 3, kNow);
        ASSERT_TRUE(b.ok()) << b.error().display();
        batch = std::move(*b);
      }
      // Needs no lock: only this thread touches the list until it has been joined.
      claimed.insert(claimed.end(), batch.begin(), batch.end());
      if (batch.empty() && last_round) return;
    }
  });
  for (int n = 1; n <= 60; ++n) {
    // Released at the end of each round, so the other thread can claim between two recordings.
    std::lock_guard<std::mutex> hold(store_mutex);
    auto r = record_sale(conn, key, make(n, {{"v-plain", 1000}}, 3000, {{"card", 3000, {}}}), kNow + n);
    ASSERT_TRUE(r.ok()) << r.error().display();
  }
  // Set only after the last recording has finished, which is what the last round relies on.
  done = true;
  // The list may be read only after the join.
  sync.join();
  std::set<std::string> ids;
  for (const auto& c : claimed) {
    // insert reports false for an id already in the set, which would be a sale claimed twice. The
    // count of 60 at the end catches one never claimed.
    EXPECT_TRUE(ids.insert(c.client_sale_id).second) << c.client_sale_id;
    // A claimed sale must already carry its lines in the request text.
    EXPECT_NE(c.request_json.find("\"lines\":[{"), std::string::npos);
  }
  EXPECT_EQ(ids.size(), 60u);
}

}  // namespace
}  // namespace pelvarok
