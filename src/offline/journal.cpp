/*
 * Moves recorded sales through their sending states in offline_sales and answers questions about
 * them. claim_pending_batch turns pending into sending; from there a sale goes back to pending
 * through release_sale, to conflict through mark_sale_conflict or to synced through
 * mark_sale_synced, which also accepts a sale in conflict. Each of these updates names the state
 * it expects in its WHERE clause, and the number of changed rows tells whether the step was
 * allowed. next_sale_seq and validate_payments serve the recording of a new sale, giving it its
 * number and checking its payments. Database errors pass through map_guard_error before they reach
 * the caller.
 */
#include "offline/journal.hpp"

#include <algorithm>

#include "offline/db.hpp"

namespace pelvarok {
namespace {

constexpr std::int64_t kMaxAmount = 10'000'000'000'000;  // 10^13 tiyin

OfflineError not_found() { return make_error("not_found", "Savdo jurnalda topilmadi"); }
OfflineError not_sending() { return make_error("not_sending", "Savdo hozir yuborilmayapti"); }

// T has to be named at each call, since the error alone gives the compiler nothing to deduce it
// from.
template <class T>
Result<T> db_fail(const sqlite::DbError& e) {
  return fail(map_guard_error(e));
}

// Runs one statement and answers the rows changed, store errors mapped.
Result<std::int64_t> exec_changes(Connection& conn, std::string_view sql, std::initializer_list<sqlite::Value> values) {
  auto r = sqlite::execute_params(conn, sql, values);
  if (!r) return fail(map_guard_error(r.error()));
  return *r;
}

// Plain range comparisons, so neither the locale nor a negative char value plays a part.
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

// Accepts the usual spellings of a UUID: 32 hex digits, 36 characters with dashes, and the dashed
// form inside braces or after a lower-case urn:uuid: prefix. The answer is only yes or no; the
// text is not brought to one common form.
bool is_acceptable_sale_id(std::string_view text) {
  std::string_view body = text;
  // The braces add 2 characters to the 36 and the prefix adds 9, hence 38 and 45. Bare digits
  // inside braces make 34 characters and are refused by the length test further down.
  if (body.size() == 38 && body.front() == '{' && body.back() == '}') {
    body = body.substr(1, 36);
  } else if (body.size() == 45 && body.substr(0, 9) == "urn:uuid:") {
    body = body.substr(9);
  }
  std::string digits;
  if (body.size() == 32) {
    digits = std::string(body);
  } else if (body.size() == 36) {
    for (std::size_t i = 0; i < body.size(); ++i) {
      const bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
      // A dash must stand at exactly these four places (groups of 8, 4, 4, 4 and 12) and nowhere
      // else. The comparison fails both for a missing dash and for a stray one, and leaves 32
      // digits to collect.
      if (dash_place != (body[i] == '-')) return false;
      if (!dash_place) digits += body[i];
    }
  } else {
    return false;
  }
  if (digits.size() != 32 || !std::all_of(digits.begin(), digits.end(), is_hex)) return false;
  // The nil UUID, all zeros, is well formed but refused, as it cannot tell one sale from another.
  return std::any_of(digits.begin(), digits.end(), [](char c) { return c != '0'; });
}

Result<std::vector<ClaimedSale>> claim_pending_batch(Connection& conn, std::int64_t limit, std::int64_t now) {
  // Immediate takes the write lock before the select, so no other connection can claim the same
  // rows between reading them and marking them.
  auto tx = sqlite::Transaction::begin(conn, sqlite::Transaction::Kind::Immediate);
  if (!tx) return db_fail<std::vector<ClaimedSale>>(tx.error());
  // SQLite takes a negative LIMIT as no limit at all, so the clamp also keeps such a value from
  // claiming the whole journal: -1 becomes 1, 200 becomes 50.
  limit = std::clamp<std::int64_t>(limit, 1, 50);
  std::vector<ClaimedSale> claimed;
  {
    // The inner block ends the select statement before the rows it read are updated. Lower
    // device_seq goes first, so sales are handed out in the order they were numbered.
    auto select = conn.prepare(
        "SELECT client_sale_id, device_seq, request_json FROM offline_sales WHERE status = 'pending' "
        "ORDER BY device_seq LIMIT ?1");
    if (!select) return db_fail<std::vector<ClaimedSale>>(select.error());
    if (auto b = select->bind(1, limit); !b) return db_fail<std::vector<ClaimedSale>>(b.error());
    for (;;) {
      auto row = select->step();
      if (!row) return db_fail<std::vector<ClaimedSale>>(row.error());
      if (!*row) break;
      auto id = select->get_text(0);
      auto seq = select->get_i64(1);
      auto json = select->get_text(2);
      if (!id) return db_fail<std::vector<ClaimedSale>>(id.error());
      if (!seq) return db_fail<std::vector<ClaimedSale>>(seq.error());
      if (!json) return db_fail<std::vector<ClaimedSale>>(json.error());
      claimed.push_back(ClaimedSale{std::move(*id), *seq, std::move(*json)});
    }
  }
  // attempts counts claims, not failures: it rises here, and neither release_sale nor
  // recover_sending_sales takes it back. The status needs no second test, because the rows were
  // read as pending under the same write lock.
  auto update = conn.prepare(
      "UPDATE offline_sales SET status = 'sending', attempts = attempts + 1, updated_at_ms = ?2 "
      "WHERE client_sale_id = ?1");
  if (!update) return db_fail<std::vector<ClaimedSale>>(update.error());
  for (const auto& sale : claimed) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the reset
    // comes before the bind in each round.
    update->reset();
    if (auto b = update->bind_all(std::vector<sqlite::Value>{sale.client_sale_id, now}); !b) {
      return db_fail<std::vector<ClaimedSale>>(b.error());
    }
    if (auto r = update->run(); !r) return db_fail<std::vector<ClaimedSale>>(r.error());
  }
  // The sales are handed out only once the commit has succeeded, so the caller does not send a
  // sale whose sending state was not stored.
  if (auto c = tx->commit(); !c) return db_fail<std::vector<ClaimedSale>>(c.error());
  return claimed;
}

// An unknown sale gives an empty optional, not an error, which lets the callers tell not_found
// from a sale in the wrong state.
Result<std::optional<SaleStatusRow>> sale_status(Connection& conn, std::string_view client_sale_id) {
  auto stmt = conn.prepare("SELECT status, server_order_id FROM offline_sales WHERE client_sale_id = ?1");
  if (!stmt) return db_fail<std::optional<SaleStatusRow>>(stmt.error());
  if (auto b = stmt->bind(1, client_sale_id); !b) return db_fail<std::optional<SaleStatusRow>>(b.error());
  auto row = stmt->step();
  if (!row) return db_fail<std::optional<SaleStatusRow>>(row.error());
  if (!*row) return std::optional<SaleStatusRow>();
  auto status = stmt->get_text(0);
  if (!status) return db_fail<std::optional<SaleStatusRow>>(status.error());
  auto order = stmt->get_opt_text(1);
  if (!order) return db_fail<std::optional<SaleStatusRow>>(order.error());
  return std::optional<SaleStatusRow>(SaleStatusRow{std::move(*status), std::move(*order)});
}

// Explains an update guarded by status that changed no row. It reads the sale again: if the sale
// exists, its state was the obstacle and the answer is not_sending; otherwise it is not_found.
// Call it right after the update on the same connection, or the state it sees may be a newer one.
Result<void> explain_unchanged_sale(Connection& conn, std::string_view client_sale_id, std::int64_t rows_changed) {
  if (rows_changed == 1) return {};
  auto status = sale_status(conn, client_sale_id);
  if (!status) return fail(std::move(status).error());
  return fail(status->has_value() ? not_sending() : not_found());
}

// Puts a sale back in the queue after a failed send, keeping the message in last_error. A late
// call for a sale that has already left sending changes nothing and gets not_sending, so it cannot
// reopen a synced sale.
Result<void> release_sale(Connection& conn, std::string_view client_sale_id, std::string_view message,
                          std::int64_t now) {
  auto n = exec_changes(conn,
                        "UPDATE offline_sales SET status = 'pending', last_error = ?2, updated_at_ms = ?3 "
                        "WHERE client_sale_id = ?1 AND status = 'sending'",
                        {std::string(client_sale_id), std::string(message), now});
  if (!n) return fail(std::move(n).error());
  return explain_unchanged_sale(conn, client_sale_id, *n);
}

// claim_pending_batch takes only pending sales, so a sale in conflict is not sent again by itself.
// It still counts as unsynced, and mark_sale_synced can close it later.
Result<void> mark_sale_conflict(Connection& conn, std::string_view client_sale_id, std::string_view code,
                                std::string_view message, std::int64_t now) {
  auto n = exec_changes(conn,
                        "UPDATE offline_sales SET status = 'conflict', conflict_code = ?2, conflict_message = ?3, "
                        "updated_at_ms = ?4 WHERE client_sale_id = ?1 AND status = 'sending'",
                        {std::string(client_sale_id), std::string(code), std::string(message), now});
  if (!n) return fail(std::move(n).error());
  return explain_unchanged_sale(conn, client_sale_id, *n);
}

Result<void> mark_sale_synced(Connection& conn, std::string_view client_sale_id, std::string_view order_id,
                              std::int64_t order_number, std::int64_t now) {
  // A sale in conflict may be closed here too. last_error is cleared, while conflict_code and
  // conflict_message stay as a record of what happened.
  auto n = exec_changes(conn,
                        "UPDATE offline_sales SET status = 'synced', server_order_id = ?2, server_order_number = ?3, "
                        "synced_at_ms = ?4, updated_at_ms = ?4, last_error = NULL "
                        "WHERE client_sale_id = ?1 AND status IN ('sending', 'conflict')",
                        {std::string(client_sale_id), std::string(order_id), order_number, now});
  if (!n) return fail(std::move(n).error());
  if (*n == 1) return {};
  // No row changed, so the stored state decides. If order A was acknowledged before, a second
  // acknowledgement with A succeeds and leaves the row as it was, while one with B is an
  // ack_mismatch. A pending sale ends in not_sending.
  auto status = sale_status(conn, client_sale_id);
  if (!status) return fail(std::move(status).error());
  if (!status->has_value()) return fail(not_found());
  const SaleStatusRow& row = **status;
  if (row.status == "synced") {
    // A repeated acknowledgement of the same order is fine; another order is not.
    if (row.server_order_id && *row.server_order_id == order_id) return {};
    return fail(make_error("ack_mismatch", "Server bu savdo uchun boshqa buyurtma qaytardi"));
  }
  return fail(not_sending());
}

// GROUP BY gives no row for a status without sales, so those counts keep the values they start
// with.
Result<JournalCounts> count_journal_sales(Connection& conn) {
  JournalCounts counts;
  auto grouped = conn.prepare("SELECT status, count(*) FROM offline_sales GROUP BY status");
  if (!grouped) return db_fail<JournalCounts>(grouped.error());
  for (;;) {
    auto row = grouped->step();
    if (!row) return db_fail<JournalCounts>(row.error());
    if (!*row) break;
    auto status = grouped->get_text(0);
    auto n = grouped->get_i64(1);
    if (!status) return db_fail<JournalCounts>(status.error());
    if (!n) return db_fail<JournalCounts>(n.error());
    // A status outside these four is passed over and adds to none of the counts.
    if (*status == "pending") counts.pending = *n;
    else if (*status == "sending") counts.sending = *n;
    else if (*status == "synced") counts.synced = *n;
    else if (*status == "conflict") counts.conflict = *n;
  }
  // Pending, sending and conflict all count as unsynced. With no such sale min() gives one row
  // holding NULL, and the oldest time stays empty.
  auto oldest = conn.prepare("SELECT min(sold_at_ms) FROM offline_sales WHERE status <> 'synced'");
  if (!oldest) return db_fail<JournalCounts>(oldest.error());
  auto row = oldest->step();
  if (!row) return db_fail<JournalCounts>(row.error());
  if (*row) {
    auto v = oldest->get_opt_i64(0);
    if (!v) return db_fail<JournalCounts>(v.error());
    counts.oldest_unsynced_ms = *v;
  }
  return counts;
}

Result<std::int64_t> count_unsynced_sales(Connection& conn) {
  auto stmt = conn.prepare("SELECT count(*) FROM offline_sales WHERE status <> 'synced'");
  if (!stmt) return db_fail<std::int64_t>(stmt.error());
  // An aggregate without GROUP BY gives exactly one row, even on an empty table, so only the error
  // needs a test.
  auto row = stmt->step();
  if (!row) return db_fail<std::int64_t>(row.error());
  auto n = stmt->get_i64(0);
  if (!n) return db_fail<std::int64_t>(n.error());
  return *n;
}

Result<std::vector<JournalEntry>> list_journal(Connection& conn, const std::optional<std::string>& status,
                                               std::int64_t limit) {
  // The bounds hold for zero and negative limits as well: both become 1, so a caller cannot ask
  // for an empty or an unlimited list.
  limit = std::clamp<std::int64_t>(limit, 1, 500);
  // One statement serves both uses: a NULL first parameter makes the condition true for each row,
  // and a given status filters by it. The highest device_seq comes first, the reverse of the
  // claiming order.
  auto stmt = conn.prepare(
      "SELECT client_sale_id, device_seq, status, total_amount, sold_at_ms, attempts, last_error, conflict_code, "
      "conflict_message, server_order_number FROM offline_sales WHERE (?1 IS NULL OR status = ?1) "
      "ORDER BY device_seq DESC LIMIT ?2");
  if (!stmt) return db_fail<std::vector<JournalEntry>>(stmt.error());
  if (auto b = stmt->bind(1, status); !b) return db_fail<std::vector<JournalEntry>>(b.error());
  if (auto b = stmt->bind(2, limit); !b) return db_fail<std::vector<JournalEntry>>(b.error());
  std::vector<JournalEntry> entries;
  for (;;) {
    auto row = stmt->step();
    if (!row) return db_fail<std::vector<JournalEntry>>(row.error());
    if (!*row) break;
    JournalEntry e;
    auto id = stmt->get_text(0);
    auto seq = stmt->get_i64(1);
    auto st = stmt->get_text(2);
    auto total = stmt->get_i64(3);
    auto sold = stmt->get_i64(4);
    auto attempts = stmt->get_i64(5);
    auto last_error = stmt->get_opt_text(6);
    auto code = stmt->get_opt_text(7);
    auto message = stmt->get_opt_text(8);
    auto number = stmt->get_opt_i64(9);
    // The pointers are listed in column order, so the first column that failed to read is the one
    // reported. The values are dereferenced and moved only after this loop has found no error.
    for (const sqlite::DbError* err :
         {id ? nullptr : &id.error(), seq ? nullptr : &seq.error(), st ? nullptr : &st.error(),
          total ? nullptr : &total.error(), sold ? nullptr : &sold.error(), attempts ? nullptr : &attempts.error(),
          last_error ? nullptr : &last_error.error(), code ? nullptr : &code.error(),
          message ? nullptr : &message.error(), number ? nullptr : &number.error()}) {
      if (err) return db_fail<std::vector<JournalEntry>>(*err);
    }
    entries.push_back(JournalEntry{std::move(*id), *seq, std::move(*st), *total, *sold, *attempts,
                                   std::move(*last_error), std::move(*code), std::move(*message), *number});
  }
  return entries;
}

// Returns the number of sales put back. It cannot tell an abandoned send from one still running,
// so call it only while nothing is being sent; otherwise claim_pending_batch could hand out the
// same sale twice.
Result<std::int64_t> recover_sending_sales(Connection& conn, std::int64_t now) {
  return exec_changes(conn, "UPDATE offline_sales SET status = 'pending', updated_at_ms = ?1 WHERE status = 'sending'",
                      {now});
}

// Builds one sale from three queries: the sale row, its lines and its payments. The sale row comes
// first and settles whether there is an answer at all; missing lines or payments only leave their
// lists empty.
Result<std::optional<RecordedSale>> sale_detail(Connection& conn, std::string_view client_sale_id) {
  using Out = std::optional<RecordedSale>;
  RecordedSale sale;
  {
    auto stmt = conn.prepare(
        "SELECT client_sale_id, device_seq, status, total_amount, sold_at_ms FROM offline_sales "
        "WHERE client_sale_id = ?1");
    if (!stmt) return db_fail<Out>(stmt.error());
    if (auto b = stmt->bind(1, client_sale_id); !b) return db_fail<Out>(b.error());
    auto row = stmt->step();
    if (!row) return db_fail<Out>(row.error());
    if (!*row) return Out();
    auto id = stmt->get_text(0);
    auto seq = stmt->get_i64(1);
    auto status = stmt->get_text(2);
    auto total = stmt->get_i64(3);
    auto sold = stmt->get_i64(4);
    if (!id) return db_fail<Out>(id.error());
    if (!seq) return db_fail<Out>(seq.error());
    if (!status) return db_fail<Out>(status.error());
    if (!total) return db_fail<Out>(total.error());
    if (!sold) return db_fail<Out>(sold.error());
    // The two empty lists at the end are filled by the blocks below.
    sale = RecordedSale{std::move(*id), *seq, std::move(*status), *total, *sold, false, {}, {}};
  }
  {
    auto stmt = conn.prepare(
        "SELECT line_no, variant_id, product_name, variant_name, unit, unit_price_amount, qty, line_total_amount "
        "FROM offline_sale_lines WHERE client_sale_id = ?1 ORDER BY line_no");
    if (!stmt) return db_fail<Out>(stmt.error());
    if (auto b = stmt->bind(1, client_sale_id); !b) return db_fail<Out>(b.error());
    for (;;) {
      auto row = stmt->step();
      if (!row) return db_fail<Out>(row.error());
      if (!*row) break;
      auto no = stmt->get_i64(0);
      auto variant = stmt->get_text(1);
      auto product_name = stmt->get_text(2);
      auto variant_name = stmt->get_text(3);
      auto unit = stmt->get_text(4);
      auto price = stmt->get_i64(5);
      auto qty = stmt->get_i64(6);
      auto line_total = stmt->get_i64(7);
      if (!no || !variant || !product_name || !variant_name || !unit || !price || !qty || !line_total) {
        // At least one column failed, so the chain finds the first one in column order and can end
        // in line_total without testing it.
        const sqlite::DbError& e = !no ? no.error() : !variant ? variant.error() : !product_name ? product_name.error()
                                   : !variant_name ? variant_name.error() : !unit ? unit.error()
                                   : !price ? price.error() : !qty ? qty.error() : line_total.error();
        return db_fail<Out>(e);
      }
      sale.lines.push_back(SaleLineRow{*no, std::move(*variant), std::move(*product_name), std::move(*variant_name),
                                       std::move(*unit), *price, *qty, *line_total});
    }
  }
  {
    // Cash (and any method other than card) first, then by method text.
    auto stmt = conn.prepare(
        "SELECT method, amount, tendered_amount, change_amount FROM offline_sale_payments WHERE client_sale_id = ?1 "
        "ORDER BY (method = 'card'), method");
    if (!stmt) return db_fail<Out>(stmt.error());
    if (auto b = stmt->bind(1, client_sale_id); !b) return db_fail<Out>(b.error());
    for (;;) {
      auto row = stmt->step();
      if (!row) return db_fail<Out>(row.error());
      if (!*row) break;
      auto method = stmt->get_text(0);
      auto amount = stmt->get_i64(1);
      // The tendered amount and the change may be NULL in the row: validate_payments leaves both
      // empty unless cash was handed over with a stated amount.
      auto tendered = stmt->get_opt_i64(2);
      auto change = stmt->get_opt_i64(3);
      if (!method) return db_fail<Out>(method.error());
      if (!amount) return db_fail<Out>(amount.error());
      if (!tendered) return db_fail<Out>(tendered.error());
      if (!change) return db_fail<Out>(change.error());
      sale.payments.push_back(SalePaymentRow{std::move(*method), *amount, *tendered, *change});
    }
  }
  return Out(std::move(sale));
}

// Sales count against their grant whatever their status, so syncing a sale does not lower the
// totals. sum() over no rows is NULL, which coalesce turns into 0.
Result<GrantSalesTotals> count_grant_sales(Connection& conn, std::string_view grant_id) {
  auto stmt = conn.prepare("SELECT count(*), coalesce(sum(total_amount), 0) FROM offline_sales WHERE grant_id = ?1");
  if (!stmt) return db_fail<GrantSalesTotals>(stmt.error());
  if (auto b = stmt->bind(1, grant_id); !b) return db_fail<GrantSalesTotals>(b.error());
  auto row = stmt->step();
  if (!row) return db_fail<GrantSalesTotals>(row.error());
  if (!*row) return GrantSalesTotals{};
  auto n = stmt->get_i64(0);
  auto sum = stmt->get_i64(1);
  if (!n) return db_fail<GrantSalesTotals>(n.error());
  if (!sum) return db_fail<GrantSalesTotals>(sum.error());
  return GrantSalesTotals{*n, *sum};
}

// Raises the counter and reads it in one statement, so no two calls can see the same value. The
// first call inserts 1 and returns 1; a stored 12 becomes 13 and returns 13. If the caller's
// transaction rolls back, the counter goes back with it and the number is given out again.
Result<std::int64_t> next_sale_seq(Connection& conn) {
  auto stmt = conn.prepare(
      "INSERT INTO device_counters (name, value) VALUES ('sale_seq', 1) "
      "ON CONFLICT (name) DO UPDATE SET value = value + 1 RETURNING value");
  if (!stmt) return db_fail<std::int64_t>(stmt.error());
  auto row = stmt->step();
  if (!row) return db_fail<std::int64_t>(row.error());
  if (!*row) return db_fail<std::int64_t>(sqlite::DbError{0, "Query returned no rows"});
  auto v = stmt->get_i64(0);
  if (!v) return db_fail<std::int64_t>(v.error());
  // The value is copied before the next step moves the statement off its row.
  const std::int64_t value = *v;
  // Let the statement finish so the upsert is complete before the caller goes on.
  if (auto done = stmt->step(); !done) return db_fail<std::int64_t>(done.error());
  return value;
}

// Checks the payments in order, and the first bad one decides the error. An empty list passes only
// when total is 0, since the sum must match exactly.
Result<std::vector<SalePaymentRow>> validate_payments(const std::vector<SalePaymentInput>& payments,
                                                      std::int64_t total) {
  // This test comes first because the bound on the sum below depends on it.
  if (payments.size() > 2) {
    return fail(make_error("invalid_payments", "Offline'da ko'pi bilan 2 ta to'lov usuli"));
  }
  std::vector<SalePaymentRow> validated;
  std::int64_t sum = 0;  // at most two amounts of at most 10^13: no overflow
  for (const auto& p : payments) {
    if (p.method != "cash" && p.method != "card") {
      return fail(make_error("offline_unsupported", "Offline'da faqat naqd yoki karta qabul qilinadi"));
    }
    if (p.amount < 1 || p.amount > kMaxAmount) {
      return fail(make_error("invalid_payment", "To'lov summasi noto'g'ri"));
    }
    std::optional<std::int64_t> change;
    if (p.tendered_amount) {
      // A tendered amount is allowed for cash only and must cover the payment. For an amount of
      // 45000 with 50000 tendered the change is 5000; with 40000 tendered the payment is refused,
      // so change is never negative.
      if (p.method != "cash" || *p.tendered_amount < p.amount || *p.tendered_amount > kMaxAmount) {
        return fail(make_error("invalid_payment", "Berilgan naqd summa to'lovdan kam bo'lmasligi kerak"));
      }
      change = *p.tendered_amount - p.amount;
    }
    // Only entries already accepted are compared, which is enough because each later one is tested
    // against them in turn. Two cash entries are refused even if their amounts add up to the
    // total.
    for (const auto& earlier : validated) {
      if (earlier.method == p.method) {
        return fail(make_error("duplicate_payment_method", "Har bir to'lov usuli bir marta beriladi"));
      }
    }
    validated.push_back(SalePaymentRow{p.method, p.amount, p.tendered_amount, change});
    sum += p.amount;
  }
  // The amounts are summed, not the tendered cash: 50000 in cash and 20000 by card settle a total
  // of 70000 whatever note was handed over. The error carries both figures, the expected total
  // first.
  if (sum != total) {
    return fail(make_error("payment_total_mismatch", "To'lovlar yig'indisi jami summaga teng emas",
                           AmountMismatch{total, sum}));
  }
  return validated;
}

}  // namespace pelvarok
