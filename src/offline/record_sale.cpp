/*
 * Turns a cart into a recorded offline sale: it checks the cart against the stored grant and
 * catalogue snapshot, prices it from the snapshot and writes the sale, its lines and its payments.
 * Everything from the search for an earlier sale with the same id to the final read-back runs in
 * one transaction, so an early return also gives back quota already taken. The order of the checks
 * decides which error a cart with several faults gets. Amounts are whole tiyin and quantities are
 * thousandths of a unit.
 */
#include "offline/record_sale.hpp"

#include <limits>
#include <map>

#include "offline/catalog.hpp"
#include "offline/db.hpp"
#include "offline/grant_sales_tally.hpp"
#include "offline/grant_store.hpp"
#include "offline/journal.hpp"
#include "json/offline_json.hpp"

namespace pelvarok {
namespace {

constexpr std::int64_t kMaxSaleTotal = 10'000'000'000'000;  // 10^13 tiyin
constexpr std::int64_t kMaxQty = 100'000'000;                // 100,000 whole units
// Milliseconds, as now is: five minutes.
constexpr std::int64_t kClockTolerance = 300'000;
constexpr std::size_t kMaxLines = 200;
constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
__extension__ typedef unsigned __int128 U128;

// Only operands of the same sign can overflow, so the sign of b tells which end of the range was
// passed.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out;
  if (__builtin_add_overflow(a, b, &out)) return b > 0 ? kI64Max : std::numeric_limits<std::int64_t>::min();
  return out;
}

// What the whole cart asks of one stock-tracked variant, summed over its lines; the name is there
// for the quota error.
struct QuotaDemand {
  std::int64_t qty = 0;
  std::string display_name;
};

// The hash kept with the sale of this id, or empty when there is no such sale. An empty answer is
// what lets record_sale go on to a new sale.
Result<std::optional<std::string>> stored_payload_hash(sqlite::Connection& conn, const std::string& id) {
  auto stmt = conn.prepare("SELECT payload_hash FROM offline_sales WHERE client_sale_id = ?1");
  if (!stmt) return fail(map_guard_error(stmt.error()));
  if (auto b = stmt->bind(1, std::string_view(id)); !b) return fail(map_guard_error(b.error()));
  auto row = stmt->step();
  if (!row) return fail(map_guard_error(row.error()));
  if (!*row) return std::optional<std::string>();
  auto hash = stmt->get_text(0);
  if (!hash) return fail(map_guard_error(hash.error()));
  return std::optional<std::string>(std::move(*hash));
}

OfflineError line_error(const char* code, const std::string& name, const char* tail) {
  return make_error(code, name + tail);
}

}  // namespace

// "Tea" with variant "Green" gives "Tea (Green)"; with an empty variant name it gives "Tea".
std::string sale_format_name(const std::string& product_name, const std::string& variant_name) {
  return variant_name.empty() ? product_name : product_name + " (" + variant_name + ")";
}

// One value of now serves the clock checks, the upload record, the row's sold, created and updated
// times and the high-water mark, so they cannot disagree within a sale.
Result<RecordedSale> record_sale(sqlite::Connection& conn, const GrantKey& key, const RecordSaleInput& input,
                                 std::int64_t now) {
  // 1. The id, stored exactly as sent.
  if (!is_acceptable_sale_id(input.client_sale_id)) {
    return fail(make_error("invalid_client_sale_id", "Savdo identifikatori noto'g'ri"));
  }
  // 2. What a repeated request is recognised by.
  // The writer cannot fail on a well-formed record, so invalid_request never arises here.
  const std::string payload_hash = sale_payload_hash(input);

  // 3. The write lock is taken before the first read, so no claim interleaves.
  auto tx = sqlite::Transaction::begin(conn, sqlite::Transaction::Kind::Immediate);
  if (!tx) return fail(map_guard_error(tx.error()));

  // 4. A repeated request is answered before any check of the cart.
  auto stored = stored_payload_hash(conn, input.client_sale_id);
  if (!stored) return fail(std::move(stored).error());
  if (stored->has_value()) {
    // The same id with another hash is a different cart, so it gets an error and the stored sale
    // stays as it is.
    if (**stored != payload_hash) {
      return fail(make_error("client_sale_id_reused", "Bu savdo identifikatori boshqa savat bilan ishlatilgan"));
    }
    // The answer is built from the stored rows, so a retry still succeeds after the grant has
    // expired or the catalogue has changed.
    auto detail = sale_detail(conn, input.client_sale_id);
    if (!detail) return fail(std::move(detail).error());
    if (!detail->has_value()) return fail(err_sale_missing());
    RecordedSale replay = std::move(**detail);
    replay.replayed = true;
    return replay;  // the transaction rolls back: nothing written
  }

  // 5. Line count.
  if (input.lines.empty() || input.lines.size() > kMaxLines) {
    // The literal is split because a hex escape takes in all hex digits that follow: unsplit, the
    // digits of 200 would become part of \x93.
    return fail(make_error("invalid_items", "Savatda 1\xE2\x80\x93" "200 qator bo'lishi kerak"));
  }

  // 6-8. Grant and clock.
  auto grant_loaded = load_current_grant(conn, key);
  if (!grant_loaded) return fail(std::move(grant_loaded).error());
  if (!grant_loaded->has_value()) return fail(err_no_grant());
  const OfflineGrant grant = std::move(**grant_loaded);
  auto mark = read_clock_high_water(conn);
  if (!mark) return fail(std::move(mark).error());
  // With a mark of 1,000,000, a now of 700,000 still passes and 699,999 is refused.
  if (saturating_add(now, kClockTolerance) < *mark) {
    return fail(make_error("clock_rollback", "Kompyuter soati orqaga surilgan. Soatni to'g'rilang va internetga ulaning"));
  }
  // The later of the two times counts, so a clock set back within the tolerance does not lengthen
  // the grant. The instant offline_until_ms itself is already too late.
  if (std::max(now, *mark) >= grant.offline_until_ms) {
    return fail(make_error("grant_expired", "Offline ishlash muddati tugadi. Internetga ulaning"));
  }

  // 9. Shift.
  if (grant.shift_id.empty()) {
    return fail(make_error("no_shift", "Offline savdo uchun avval internet bilan smena oching"));
  }

  // 10. Snapshot.
  auto meta = current_snapshot_ref(conn, grant.tenant_id, grant.branch_id);
  if (!meta) return fail(std::move(meta).error());
  if (!meta->has_value()) return fail(err_no_snapshot());
  const SnapshotRef snapshot = std::move(**meta);
  // A snapshot without a version is refused like one with another version, since the sale is
  // priced from the snapshot but uploaded under the grant's catalogue version.
  if (!snapshot.catalog_version || *snapshot.catalog_version != grant.catalog_version) {
    return fail(make_error("snapshot_grant_mismatch",
                           "Katalog yangilangan. Internetga ulanib offline ruxsatni yangilang"));
  }

  // 11. Lines.
  std::vector<SaleLineRow> lines;
  lines.reserve(input.lines.size());
  std::map<std::string, QuotaDemand> demand;  // ordered by the bytes of variant_id
  std::int64_t total = 0;
  std::int64_t line_no = 0;
  {
    // One prepared read serves every line; it is put back before the writes.
    SnapshotItemReader items(conn, snapshot.snapshot_id);
    for (const auto& line : input.lines) {
      ++line_no;
      auto found = items.find(line.variant_id);
      if (!found) return fail(std::move(found).error());
      if (!found->has_value()) return fail(err_unknown_variant());
      SnapshotItem& item = **found;
      // The display name is built only where a message or a quota entry needs it.
      auto name = [&item] { return sale_format_name(item.product_name, item.variant_name); };
      if (item.has_modifiers) {
        return fail(line_error("offline_unsupported", name(), ": modifikatorli mahsulot offline sotilmaydi"));
      }
      if (line.qty < 1 || line.qty > kMaxQty) return fail(line_error("invalid_qty", name(), ": miqdor noto'g'ri"));
      // 1000 is one whole unit, so 1500 (one and a half) is refused here unless the item allows
      // fractions.
      if (!item.allow_fractional && line.qty % 1000 != 0) {
        return fail(line_error("fractional_not_allowed", name(), ": faqat butun miqdorda sotiladi"));
      }
      // Must come before the cast below, which would turn a negative price into a huge unsigned
      // number.
      if (item.price_amount < 0) return fail(line_error("invalid_items", name(), ": summa juda katta"));
      // Half a tiyin rounds up; 128 bits so price x qty never wraps.
      const U128 product = static_cast<U128>(item.price_amount) * static_cast<U128>(line.qty);
      // Price 333 and quantity 1500 give 499,500; adding 500 and dividing gives 500, where
      // quantity 1400 gives 466. Each line is rounded by itself, so the total is the sum of
      // rounded lines, not a rounded sum.
      const U128 line_total = (product + 500) / 1000;
      if (line_total > static_cast<U128>(kI64Max)) {
        return fail(line_error("invalid_items", name(), ": summa juda katta"));
      }
      const auto line_amount = static_cast<std::int64_t>(line_total);
      // Line amounts are never negative, so a total past the limit cannot come back under it and
      // the loop may stop at once.
      if (__builtin_add_overflow(total, line_amount, &total) || total > kMaxSaleTotal) {
        return fail(err_sale_total_too_large());
      }
      if (item.track_stock) {
        // Lines of the same variant are pooled: two lines of 1500 ask the quota for 3000 in one
        // update.
        auto it = demand.find(line.variant_id);
        if (it == demand.end()) it = demand.emplace(line.variant_id, QuotaDemand{0, name()}).first;
        // At most 200 lines of at most 10^8 each: the sum cannot overflow.
        it->second.qty += line.qty;
      }
      // These moves empty the item's names, and name() reads them by reference, so it must not be
      // called after this point.
      lines.push_back(SaleLineRow{line_no, line.variant_id, std::move(item.product_name),
                                  std::move(item.variant_name), std::move(item.unit), item.price_amount, line.qty,
                                  line_amount});
    }
  }

  // 12. Total.
  if (total != input.expected_total_amount) {
    // Prices come from the snapshot, never from the page. The error carries both amounts, the
    // computed one first.
    return fail(make_error("total_changed", "Narx o'zgargan. Savatni qayta tekshiring",
                           AmountMismatch{total, input.expected_total_amount}));
  }

  // 13. Payments.
  auto payments = validate_payments(input.payments, total);
  if (!payments) return fail(std::move(payments).error());

  // 14. Grant limits, from the running count rather than every earlier sale.
  auto used = running_grant_sales(conn, grant.grant_id);
  if (!used) return fail(std::move(used).error());
  // This sale would be one more: with max_sales 50, a count of 49 passes and 50 is refused.
  if (used->count >= grant.max_sales) {
    return fail(make_error("grant_sale_limit", "Offline savdolar soni chegarasiga yetdi. Internetga ulaning"));
  }
  // Landing exactly on the limit is allowed.
  if (saturating_add(used->total_amount, total) > grant.max_total_amount) {
    return fail(make_error("grant_amount_limit", "Offline savdo summasi chegarasiga yetdi. Internetga ulaning"));
  }

  // 15. Quotas: one conditional update per tracked variant.
  for (const auto& [variant_id, want] : demand) {
    // The test and the taking are one statement. With 5000 allowed and 3000 used, a demand of 2000
    // fits, while 2001 changes no row.
    auto changed = sqlite::execute_params(
        conn,
        "UPDATE offline_quota SET used_qty = used_qty + ?3 "
        "WHERE grant_id = ?1 AND variant_id = ?2 AND used_qty + ?3 <= allowed_qty",
        {grant.grant_id, variant_id, want.qty});
    if (!changed) return fail(map_guard_error(changed.error()));
    // No row changed means too little is left or the grant has no quota row for this variant; both
    // are answered as quota_exceeded. Variants go in byte order of their id, so the one named need
    // not be the first in the cart.
    if (*changed == 0) return fail(line_error("quota_exceeded", want.display_name, ": offline kvota tugadi"));
  }

  // 16. Sequence.
  auto seq = next_sale_seq(conn);
  if (!seq) return fail(std::move(seq).error());

  // 17. The upload record, written once and never changed.
  SaleRequest request{input.client_sale_id, *seq, grant.device_id, grant.grant_id, grant.shift_id,
                      snapshot.snapshot_id, grant.catalog_version, now, total, {}, *payments};
  request.lines.reserve(lines.size());
  // The record was built with an empty line list, filled here before it is written out. Names and
  // units stay out of it and are kept only in offline_sale_lines.
  for (const auto& l : lines) request.lines.push_back(SaleRequestLine{l.variant_id, l.qty, l.unit_price_amount});
  const std::string request_json = write_sale_request(request);

  // 18. Inserts.
  {
    // Fourteen values fill eighteen columns: ?11 is the sold, created and updated time, ?12 both
    // the total and the paid amount, and the status is a literal. The bind_each below must keep
    // this numbering.
    auto insert_sale = conn.prepare(
        "INSERT INTO offline_sales (client_sale_id, device_seq, tenant_id, device_id, branch_id, register_id, "
        "user_id, shift_id, grant_id, snapshot_id, sold_at_ms, total_amount, paid_amount, payload_hash, "
        "request_json, status, created_at_ms, updated_at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
        "?12, ?12, ?13, ?14, 'pending', ?11, ?11)");
    if (!insert_sale) return fail(map_guard_error(insert_sale.error()));
    auto bound = insert_sale->bind_each(input.client_sale_id, *seq, grant.tenant_id, grant.device_id,
                                        grant.branch_id, grant.register_id, grant.user_id, grant.shift_id,
                                        grant.grant_id, snapshot.snapshot_id, now, total, payload_hash, request_json);
    if (!bound) return fail(map_guard_error(bound.error()));
    if (auto r = insert_sale->run(); !r) return fail(map_guard_error(r.error()));
  }
  {
    auto insert_line = conn.prepare(
        "INSERT INTO offline_sale_lines (client_sale_id, line_no, variant_id, product_name, variant_name, unit, "
        "unit_price_amount, qty, line_total_amount) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    if (!insert_line) return fail(map_guard_error(insert_line.error()));
    for (const auto& l : lines) {
      // SQLite refuses new bindings on a statement that has run until it is reset; on the first
      // pass this changes nothing.
      insert_line->reset();
      auto b = insert_line->bind_each(input.client_sale_id, l.line_no, l.variant_id, l.product_name,
                                      l.variant_name, l.unit, l.unit_price_amount, l.qty, l.line_total_amount);
      if (!b) return fail(map_guard_error(b.error()));
      if (auto r = insert_line->run(); !r) return fail(map_guard_error(r.error()));
    }
  }
  for (const auto& p : *payments) {
    // An absent tendered or change amount is bound as an empty Value, not as zero, so it stays
    // distinct from a real zero.
    auto r = sqlite::execute_params(
        conn,
        "INSERT INTO offline_sale_payments (client_sale_id, method, amount, tendered_amount, change_amount) "
        "VALUES (?1, ?2, ?3, ?4, ?5)",
        {input.client_sale_id, p.method, p.amount,
         p.tendered_amount ? sqlite::Value(*p.tendered_amount) : sqlite::Value(),
         p.change_amount ? sqlite::Value(*p.change_amount) : sqlite::Value()});
    if (!r) return fail(map_guard_error(r.error()));
  }

  // 19. The clock never goes back behind a recorded sale.
  if (auto r = raise_clock_high_water(conn, now); !r) return fail(std::move(r).error());

  // 20-21. Read back, then commit.
  auto detail = sale_detail(conn, input.client_sale_id);
  // Reading back before the commit means a sale that cannot be shown is not kept either.
  if (!detail) return fail(std::move(detail).error());
  if (!detail->has_value()) return fail(err_sale_not_saved());
  // The last step that can fail. If it succeeds but the answer gets lost, sending the same request
  // again finds the sale by its id and returns it as a replay.
  if (auto c = tx->commit(); !c) return fail(map_guard_error(c.error()));
  return std::move(**detail);
}

}  // namespace pelvarok
