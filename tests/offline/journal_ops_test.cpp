// The journal's status machine as the sync pass and the page drive it, on a
// real store file.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "offline/db.hpp"
#include "offline/journal.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok {
namespace {

// Fixture giving each test its own store file, one open connection and one catalog snapshot row.
// Tests insert journal rows straight through SQL with add_sale, move them with the journal
// functions, then read the result back through status_of and column.
class Journal : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes GoogleTest skip the test body, so no test runs on a connection
    // that never opened.
    auto c = open_offline_store(dir.file("pelvarok-offline.db"));
    ASSERT_TRUE(c.ok()) << c.error().display();
    conn = std::move(c).value();
    // The rows add_sale writes name 'snap-1' as their snapshot_id, so the snapshot has to exist
    // before the first sale.
    ASSERT_TRUE(conn.exec("INSERT INTO catalog_snapshots VALUES ('snap-1', 't1', 'b1', 'v1', 1, 1)").ok());
  }
  // Inserts a bare pending sale of 500 under grant 'g1', bypassing record_sale: no lines, no
  // payments, and the sequence number is the caller's choice, not one drawn from the counter. The
  // request text carries the number, for example {"seq":1}, so a claimed sale can be matched to
  // its row.
  void add_sale(const std::string& id, std::int64_t seq, std::int64_t sold_at = 100) {
    auto r = sqlite::execute_params(
        conn,
        "INSERT INTO offline_sales (client_sale_id, device_seq, tenant_id, device_id, branch_id, register_id, "
        "user_id, shift_id, grant_id, snapshot_id, sold_at_ms, total_amount, paid_amount, payload_hash, "
        "request_json, status, created_at_ms, updated_at_ms) VALUES (?1, ?2, 't1', 'd1', 'b1', 'r1', 'u1', 's1', "
        "'g1', 'snap-1', ?3, 500, 500, 'h', ?4, 'pending', 1, 1)",
        {id, seq, sold_at, "{\"seq\":" + std::to_string(seq) + "}"});
    ASSERT_TRUE(r.ok()) << r.error().description;
  }
  std::string status_of(const std::string& id) {
    auto s = sale_status(conn, id);
    // EXPECT and not ASSERT, because GoogleTest's fatal assertions only compile in functions
    // returning void; the same holds in column below.
    EXPECT_TRUE(s.ok());
    return s->has_value() ? (*s)->status : "<none>";
  }
  // Reads one integer column of an existing sale. The column name is joined into the SQL because a
  // bound parameter can only stand for a value, so col must be a literal from the test; the id is
  // bound.
  std::int64_t column(const std::string& id, const std::string& col) {
    auto s = conn.prepare("SELECT " + col + " FROM offline_sales WHERE client_sale_id = ?1");
    EXPECT_TRUE(s->bind(1, std::string_view(id)).ok());
    EXPECT_TRUE(*s->step());
    return *s->get_i64(0);
  }
  // Members are destroyed in reverse order, so conn goes before the directory that holds its file.
  // Keep dir declared first.
  testing::TempDir dir;
  Connection conn;
};

// Checks the code and the exact user-facing message, so rewording a message in the journal code
// fails these tests. The first check returns early, so error() isn't read from a successful
// result.
void expect_error(const Result<void>& r, const char* code, const char* message) {
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, code);
  EXPECT_EQ(r.error().message, message);
}

TEST_F(Journal, ClaimTakesPendingInSequenceOrderAndClampsTheLimit) {
  for (int i = 1; i <= 60; ++i) add_sale("s" + std::to_string(i), 61 - i);  // inserted newest first
  struct Case { std::int64_t limit; std::size_t taken; };
  // A limit of 0 still takes one sale. s60 was inserted last but has number 61 - 60 = 1, so it
  // comes first: the order follows device_seq, not insertion.
  auto first = claim_pending_batch(conn, 0, 10);
  ASSERT_TRUE(first.ok());
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ((*first)[0].device_seq, 1);
  EXPECT_EQ((*first)[0].request_json, "{\"seq\":1}");
  // One sale is already gone, leaving 59. Limits -5 and 1 take one each, 500 is cut to 50, and the
  // last claim asks for 50 but finds only 59 - 1 - 1 - 50 = 7. The cases depend on each other, so
  // their order matters.
  for (auto c : {Case{-5, 1}, Case{1, 1}, Case{500, 50}, Case{50, 7}}) {
    auto claimed = claim_pending_batch(conn, c.limit, 20);
    ASSERT_TRUE(claimed.ok());
    EXPECT_EQ(claimed->size(), c.taken) << c.limit;
  }
  auto empty = claim_pending_batch(conn, 50, 30);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
  // A claim that finds nothing must also end its transaction, or the connection would carry it
  // into the next call.
  EXPECT_FALSE(conn.in_transaction());
  EXPECT_EQ(column("s60", "attempts"), 1);
  EXPECT_EQ(status_of("s60"), "sending");
}

TEST_F(Journal, SettlingFollowsTheStatusMachine) {
  add_sale("a", 1);
  add_sale("b", 2);
  add_sale("c", 3);
  // The limit of 2 takes a and b and leaves c pending, so c can show below that settling a sale
  // nobody claimed is refused.
  ASSERT_EQ(claim_pending_batch(conn, 2, 50)->size(), 2u);

  expect_error(release_sale(conn, "c", "x", 60), "not_sending", "Savdo hozir yuborilmayapti");
  expect_error(release_sale(conn, "zzz", "x", 60), "not_found", "Savdo jurnalda topilmadi");
  ASSERT_TRUE(release_sale(conn, "a", "server offline", 60).ok());
  EXPECT_EQ(status_of("a"), "pending");

  ASSERT_TRUE(mark_sale_conflict(conn, "b", "price_changed", "Narx o'zgargan", 61).ok());
  expect_error(mark_sale_conflict(conn, "b", "again", "x", 62), "not_sending", "Savdo hozir yuborilmayapti");
  // A sale in conflict can still become synced without being claimed again, though a second
  // conflict mark was just refused. Syncing clears last_error but keeps conflict_code as a trace.
  ASSERT_TRUE(mark_sale_synced(conn, "b", "order-9", 9, 70).ok());
  EXPECT_EQ(status_of("b"), "synced");
  auto row = conn.prepare("SELECT conflict_code, last_error, synced_at_ms FROM offline_sales WHERE client_sale_id = 'b'");
  ASSERT_TRUE(*row->step());
  EXPECT_EQ(*row->get_text(0), "price_changed");
  EXPECT_TRUE(row->is_null(1));
  EXPECT_EQ(*row->get_i64(2), 70);

  // The same acknowledgement again is accepted and changes nothing.
  ASSERT_TRUE(mark_sale_synced(conn, "b", "order-9", 10, 99).ok());
  // The repeat carried number 10 and time 99, yet the first values, 9 and 70, stay. Sameness is
  // judged by the order id: the next call brings the stored number 9 with another id and is
  // refused.
  EXPECT_EQ(column("b", "synced_at_ms"), 70);
  EXPECT_EQ(column("b", "server_order_number"), 9);
  expect_error(mark_sale_synced(conn, "b", "order-10", 9, 99), "ack_mismatch",
               "Server bu savdo uchun boshqa buyurtma qaytardi");
  expect_error(mark_sale_synced(conn, "c", "order-1", 1, 99), "not_sending", "Savdo hozir yuborilmayapti");
  expect_error(mark_sale_synced(conn, "nope", "order-1", 1, 99), "not_found", "Savdo jurnalda topilmadi");
  expect_error(mark_sale_conflict(conn, "b", "x", "y", 99), "not_sending", "Savdo hozir yuborilmayapti");

  // A released sale keeps its reason until it is finally synced.
  ASSERT_EQ(claim_pending_batch(conn, 50, 80)->size(), 2u);
  EXPECT_EQ(column("a", "attempts"), 2);
  ASSERT_TRUE(mark_sale_synced(conn, "a", "order-1", 1, 90).ok());
  auto a = conn.prepare("SELECT last_error FROM offline_sales WHERE client_sale_id = 'a'");
  ASSERT_TRUE(*a->step());
  EXPECT_TRUE(a->is_null(0));
}

TEST_F(Journal, CountsAndListing) {
  auto empty = count_journal_sales(conn);
  ASSERT_TRUE(empty.ok());
  // With no sales the oldest-sale time is absent, not zero.
  EXPECT_EQ(*empty, (JournalCounts{0, 0, 0, 0, std::nullopt}));

  add_sale("a", 1, 500);
  add_sale("b", 2, 300);
  add_sale("c", 3, 700);
  add_sale("d", 4, 900);
  // Claims a, b and c; after the two settlements below, each of the four statuses holds exactly
  // one sale.
  ASSERT_EQ(claim_pending_batch(conn, 3, 50)->size(), 3u);
  ASSERT_TRUE(mark_sale_synced(conn, "b", "o", 1, 1).ok());
  ASSERT_TRUE(mark_sale_conflict(conn, "a", "c", "m", 1).ok());
  auto counts = count_journal_sales(conn);
  ASSERT_TRUE(counts.ok());
  // The last field is the earliest sold_at_ms among unsynced sales. b was sold earlier, at 300,
  // but is synced, so a's 500 is the answer.
  EXPECT_EQ(*counts, (JournalCounts{1, 1, 1, 1, 500}));  // the conflict counts as unsynced

  auto all = list_journal(conn, std::nullopt, 100);
  ASSERT_TRUE(all.ok());
  ASSERT_EQ(all->size(), 4u);
  EXPECT_EQ((*all)[0].client_sale_id, "d");  // newest first
  // Newest means highest device_seq, not latest sale time: a has number 1 and comes last, while
  // sorting by sold_at_ms would put b, sold at 300, here.
  EXPECT_EQ((*all)[3].conflict_code, "c");
  // The limit is raised to at least 1, as it is for claims.
  EXPECT_EQ(list_journal(conn, std::nullopt, 0)->size(), 1u);
  EXPECT_EQ(list_journal(conn, std::string("sending"), 100)->size(), 1u);
  // The status filter is matched exactly, including case; an unknown status gives an empty list
  // and not an error.
  EXPECT_EQ(list_journal(conn, std::string("SENDING"), 100)->size(), 0u);
  EXPECT_EQ(list_journal(conn, std::string(""), 100)->size(), 0u);
  auto synced = list_journal(conn, std::string("synced"), 100);
  EXPECT_EQ((*synced)[0].server_order_number, 1);
}

TEST_F(Journal, ListingIsCappedAtFiveHundred) {
  // One transaction around all the inserts spares a separate commit for each of the 520 rows.
  auto tx = sqlite::Transaction::begin(conn, sqlite::Transaction::Kind::Immediate);
  for (int i = 1; i <= 520; ++i) add_sale("s" + std::to_string(i), i);
  ASSERT_TRUE(tx->commit().ok());
  EXPECT_EQ(list_journal(conn, std::nullopt, 1000)->size(), 500u);
}

TEST_F(Journal, RecoveryReturnsSendingSalesToPending) {
  add_sale("a", 1);
  add_sale("b", 2);
  ASSERT_EQ(claim_pending_batch(conn, 1, 50)->size(), 1u);
  // Only a was sending, so the returned count is 1 and the pending b isn't included. The attempt
  // already made stays counted.
  auto n = recover_sending_sales(conn, 77);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 1);
  EXPECT_EQ(status_of("a"), "pending");
  EXPECT_EQ(column("a", "attempts"), 1);
}

TEST_F(Journal, NextSaleSeqNeverRepeatsEvenAfterSyncedSalesAreRemoved) {
  EXPECT_EQ(*next_sale_seq(conn), 1);
  EXPECT_EQ(*next_sale_seq(conn), 2);
  add_sale("a", 2);
  ASSERT_EQ(claim_pending_batch(conn, 1, 1)->size(), 1u);
  ASSERT_TRUE(mark_sale_synced(conn, "a", "o", 1, 1).ok());
  // With the table empty, a number derived from the highest stored device_seq would start again at
  // 1. Getting 3 shows that the counter is kept apart from the sales.
  ASSERT_TRUE(conn.exec("DELETE FROM offline_sales").ok());
  EXPECT_EQ(*next_sale_seq(conn), 3);
}

TEST_F(Journal, CountGrantSalesCoversEveryStatus) {
  add_sale("a", 1);
  add_sale("b", 2);
  ASSERT_EQ(claim_pending_batch(conn, 1, 1)->size(), 1u);
  ASSERT_TRUE(mark_sale_synced(conn, "a", "o", 1, 1).ok());
  // The synced a and the pending b both count, 500 + 500 = 1000, so syncing a sale doesn't give
  // its share of the grant back. An unknown grant yields zeros, not an error.
  auto t = count_grant_sales(conn, "g1");
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->count, 2);
  EXPECT_EQ(t->total_amount, 1000);
  auto none = count_grant_sales(conn, "other");
  EXPECT_EQ(none->count, 0);
  EXPECT_EQ(none->total_amount, 0);
}

// Accepted are the hyphenated, plain, braced and urn:uuid: forms, with hex digits in either case.
// The all-zero id is refused, nothing is trimmed, braces need the hyphenated form and the prefix
// must be lowercase. One refused case has 32 digits and four hyphens, the right length of 36, but
// with the hyphens misplaced, so positions matter too.
TEST(SaleId, AcceptsTheFourTextFormsAndRefusesTheRest) {
  struct Case { const char* text; bool ok; };
  for (auto c : {Case{"6f1c2d3e-4b5a-4c7d-8e9f-0a1b2c3d4e5f", true},
                 Case{"6F1C2D3E-4B5A-4C7D-8E9F-0A1B2C3D4E5F", true},
                 Case{"6f1c2d3e4b5a4c7d8e9f0a1b2c3d4e5f", true},
                 Case{"{6f1c2d3e-4b5a-4c7d-8e9f-0a1b2c3d4e5f}", true},
                 Case{"urn:uuid:6f1c2d3e-4b5a-4c7d-8e9f-0a1b2c3d4e5f", true},
                 Case{"00000000-0000-0000-0000-000000000000", false},
                 Case{"00000000000000000000000000000000", false},
                 Case{"6f1c2d3e-4b5a-4c7d-8e9f-0a1b2c3d4e5", false},
                 Case{"6f1c2d3e-4b5a-4c7d-8e9f-0a1b2c3d4e5fa", false},
                 Case{"6f1c2d3e4b5a-4c7d-8e9f-0a1b2c3d4e5f-", false},
                 Case{"6g1c2d3e-4b5a-4c7d-8e9f-0a1b2c3d4e5f", false},
                 Case{"{6f1c2d3e4b5a4c7d8e9f0a1b2c3d4e5f}", false},
                 Case{"URN:UUID:6f1c2d3e-4b5a-4c7d-8e9f-0a1b2c3d4e5f", false},
                 Case{" 6f1c2d3e-4b5a-4c7d-8e9f-0a1b2c3d4e5f", false},
                 Case{"", false}}) {
    EXPECT_EQ(is_acceptable_sale_id(c.text), c.ok) << c.text;
  }
}

// One row of the table below. The name becomes the test's suffix, so it must be unique and use
// only letters, digits and underscores.
struct PaymentCase {
  const char* name;
  std::vector<SalePaymentInput> payments;
  std::int64_t total;
  const char* code;  // nullptr: accepted
  const char* message;
  std::optional<AmountMismatch> details;
};

class ValidatePayments : public ::testing::TestWithParam<PaymentCase> {};

TEST_P(ValidatePayments, AcceptOrRefuseInOrder) {
  const auto& c = GetParam();
  auto r = validate_payments(c.payments, c.total);
  if (!c.code) {
    ASSERT_TRUE(r.ok()) << r.error().display();
    return;
  }
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, c.code);
  EXPECT_EQ(r.error().message, c.message);
  // Compared for refusals without details as well, so an error that carries unexpected amounts
  // also fails.
  EXPECT_EQ(r.error().details, c.details);
}

// Most refused rows would pass a plain sum check, which pins the order of the checks. Three
// payments of 1 for a total of 3 fail on their number before the repeated cash is noticed, and
// cash 2 + 3 = 5 fails as a duplicate although the total fits. A card payment may not carry a
// tendered amount even when it equals the payment. AmountMismatch holds the expected total first,
// then the sum paid: 5 and 4 when 2 + 2 is offered for 5.
INSTANTIATE_TEST_SUITE_P(
    Table, ValidatePayments,
    ::testing::Values(
        PaymentCase{"empty_for_zero", {}, 0, nullptr, nullptr, std::nullopt},
        PaymentCase{"empty_for_total", {}, 5, "payment_total_mismatch", "To'lovlar yig'indisi jami summaga teng emas", AmountMismatch{5, 0}},
        PaymentCase{"three", {{"cash", 1, {}}, {"card", 1, {}}, {"cash", 1, {}}}, 3, "invalid_payments", "Offline'da ko'pi bilan 2 ta to'lov usuli", std::nullopt},
        PaymentCase{"method_case", {{"Cash", 5, {}}}, 5, "offline_unsupported", "Offline'da faqat naqd yoki karta qabul qilinadi", std::nullopt},
        PaymentCase{"zero_amount", {{"cash", 0, {}}}, 0, "invalid_payment", "To'lov summasi noto'g'ri", std::nullopt},
        PaymentCase{"amount_over_limit", {{"card", 10'000'000'000'001, {}}}, 10'000'000'000'001, "invalid_payment", "To'lov summasi noto'g'ri", std::nullopt},
        PaymentCase{"card_tendered", {{"card", 5, 5}}, 5, "invalid_payment", "Berilgan naqd summa to'lovdan kam bo'lmasligi kerak", std::nullopt},
        PaymentCase{"tendered_below", {{"cash", 5, 4}}, 5, "invalid_payment", "Berilgan naqd summa to'lovdan kam bo'lmasligi kerak", std::nullopt},
        PaymentCase{"tendered_over_limit", {{"cash", 5, 10'000'000'000'001}}, 5, "invalid_payment", "Berilgan naqd summa to'lovdan kam bo'lmasligi kerak", std::nullopt},
        PaymentCase{"duplicate", {{"cash", 2, {}}, {"cash", 3, {}}}, 5, "duplicate_payment_method", "Har bir to'lov usuli bir marta beriladi", std::nullopt},
        PaymentCase{"split_ok", {{"card", 2, {}}, {"cash", 3, 10}}, 5, nullptr, nullptr, std::nullopt},
        PaymentCase{"sum_short", {{"card", 2, {}}, {"cash", 2, {}}}, 5, "payment_total_mismatch", "To'lovlar yig'indisi jami summaga teng emas", AmountMismatch{5, 4}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ValidatePaymentsChange, IsTenderedMinusAmountOrAbsent) {
  auto r = validate_payments({{"cash", 500, 500}, {"card", 100, std::nullopt}}, 600);
  ASSERT_TRUE(r.ok());
  // Exact cash gives a change of 0, which differs from the absent change of a payment with no
  // tendered amount.
  EXPECT_EQ((*r)[0].change_amount, 0);
  EXPECT_EQ((*r)[1].change_amount, std::nullopt);
  EXPECT_EQ((*r)[1].method, "card");  // input order kept
}

TEST_F(Journal, TwoThreadsClaimingAtOnceNeverShareASale) {
  auto tx = sqlite::Transaction::begin(conn, sqlite::Transaction::Kind::Immediate);
  for (int i = 1; i <= 400; ++i) add_sale("s" + std::to_string(i), i);
  // Must be committed before the threads start: another SQLite connection can't see uncommitted
  // rows, and the open immediate transaction would hold the write lock.
  ASSERT_TRUE(tx->commit().ok());
  // Two connections of two passes; the store's busy timeout serialises them.
  auto other = open_offline_store(dir.file("pelvarok-offline.db"));
  ASSERT_TRUE(other.ok());
  std::vector<ClaimedSale> got_a, got_b;
  // Each thread gets its own connection and its own output vector, so no lock is needed here; the
  // vectors are read only after both joins. Claims of 7 don't divide 400 evenly, so the last
  // non-empty one takes 400 - 57 * 7 = 1.
  auto worker = [](Connection& c, std::vector<ClaimedSale>& out) {
    for (;;) {
      auto batch = claim_pending_batch(c, 7, 1);
      // A claim that waited out the busy timeout took nothing; a later pass claims again.
      if (!batch.ok() && batch.error().message.find("database is locked") != std::string::npos) continue;
      ASSERT_TRUE(batch.ok()) << batch.error().display();
      if (batch->empty()) return;
      out.insert(out.end(), batch->begin(), batch->end());
    }
  };
  std::thread ta(worker, std::ref(conn), std::ref(got_a));
  std::thread tb(worker, std::ref(*other), std::ref(got_b));
  ta.join();
  tb.join();
  std::set<std::string> seen;
  for (auto& s : got_a) seen.insert(s.client_sale_id);
  // A failed insert means both threads received the same sale. The size check after it shows that
  // no sale was left unclaimed.
  for (auto& s : got_b) EXPECT_TRUE(seen.insert(s.client_sale_id).second) << s.client_sale_id;
  EXPECT_EQ(seen.size(), 400u);
  EXPECT_EQ(column("s1", "attempts"), 1);
}

}  // namespace
}  // namespace pelvarok
