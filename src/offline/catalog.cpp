/*
 * Stores catalog snapshots and answers the till's reads from them. A store checks the items,
 * clears the old current flag, adds the new snapshot with its rows and prunes, all inside one
 * transaction. Reads for selling start in selling_scope, which ties the current grant to a current
 * snapshot of the same catalog version. The list and the code lookup then select the same eleven
 * columns, which map_offline_catalog_row reads by position, so the two queries and the mapper have
 * to change together.
 */
#include "offline/catalog.hpp"

#include <sodium.h>

#include <array>
#include <unordered_set>

#include "offline/db.hpp"
#include "offline/grant_clock.hpp"
#include "offline/grant_store.hpp"

namespace pelvarok {
namespace {

using sqlite::Value;

OfflineError store_error(const sqlite::DbError& e) { return map_guard_error(e); }

// load_offline_catalog tests `?3 IS NULL` for a first page, so an absent optional has to bind as
// SQL NULL and not as empty text.
Value opt_value(const std::optional<std::string>& v) { return v ? Value(*v) : Value(); }

// SQLite has no boolean storage type: the flags are integers, and any value but 0 reads as true.
sqlite::DbResult<bool> flag(const sqlite::Statement& row, int column) {
  auto v = row.get_i64(column);
  if (!v) return fail(v.error());
  return *v != 0;
}

}  // namespace

OfflineError err_invalid_snapshot(std::string_view message) { return make_error("invalid_snapshot", message); }

// The timestamp fills the first 48 bits and random bytes the rest, so ids sort as text by their
// millisecond, while two ids of the same millisecond have no set order.
std::string new_uuid_v7(std::int64_t unix_ms) {
  std::array<std::uint8_t, 16> b{};
  randombytes_buf(b.data(), b.size());
  const auto ms = static_cast<std::uint64_t>(unix_ms);
  // Big-endian, highest byte first: i = 0 shifts by 40 bits and i = 5 by none. A time of
  // 0x0123456789ab gives the bytes 01 23 45 67 89 ab, and so a text that starts with
  // 01234567-89ab-7. Low byte first would lose the time order.
  for (int i = 0; i < 6; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(ms >> (8 * (5 - i)));
  // The version goes into the high half of byte 6 and the variant into the top two bits of byte 8,
  // over random bits: 0xff becomes 0x7f in the first and 0xbf in the second.
  b[6] = static_cast<std::uint8_t>(0x70 | (b[6] & 0x0f));
  b[8] = static_cast<std::uint8_t>(0x80 | (b[8] & 0x3f));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 make groups of 8, 4, 4, 4 and 12 digits: 32 digits and 4
    // hyphens, the 36 characters reserved above.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 0x0f];
  }
  return out;
}

// An empty item list is accepted and makes an empty snapshot current. A price of 0 and one of
// exactly kMaxSnapshotPrice both pass the check.
Result<std::string> insert_catalog_snapshot(sqlite::Connection& conn, const CatalogSnapshotInput& input,
                                            std::int64_t fetched_at_ms) {
  if (input.tenant_id.empty() || input.branch_id.empty()) {
    return fail(err_invalid_snapshot("Tenant yoki filial ko'rsatilmagan"));
  }
  // Holds views into the strings of input.items, not copies, so the items must stay unchanged
  // while the set is in use.
  std::unordered_set<std::string_view> seen;
  for (const auto& item : input.items) {
    if (item.price_amount < 0 || item.price_amount > kMaxSnapshotPrice) {
      return fail(err_invalid_snapshot(item.product_name + ": narx noto'g'ri"));
    }
    if (!seen.insert(item.variant_id).second) {
      return fail(err_invalid_snapshot(item.product_name + ": variant takrorlangan"));
    }
  }

  // The id carries the time of storing, taken from the wall clock; the time of the fetch is kept
  // apart in fetched_at_ms.
  const std::string snapshot_id = new_uuid_v7(wall_clock_ms());
  // Has to run before the insert below: afterwards it would match the new row too and leave the
  // branch with no current snapshot.
  if (auto r = sqlite::execute_params(
          conn,
          "UPDATE catalog_snapshots SET is_current = 0 WHERE tenant_id = ?1 AND branch_id = ?2 AND is_current = 1",
          {Value(input.tenant_id), Value(input.branch_id)});
      !r) {
    return fail(store_error(r.error()));
  }
  if (auto r = sqlite::execute_params(
          conn,
          "INSERT INTO catalog_snapshots (snapshot_id, tenant_id, branch_id, catalog_version, fetched_at_ms, "
          "is_current) VALUES (?1, ?2, ?3, ?4, ?5, 1)",
          {Value(snapshot_id), Value(input.tenant_id), Value(input.branch_id), opt_value(input.catalog_version),
           Value(fetched_at_ms)});
      !r) {
    return fail(store_error(r.error()));
  }
  auto stmt = conn.prepare(
      "INSERT INTO catalog_items (snapshot_id, variant_id, product_id, product_name, variant_name, sku, barcode, "
      "unit, kind, price_amount, allow_fractional, track_stock, has_modifiers) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
      "?8, ?9, ?10, ?11, ?12, ?13)");
  if (!stmt) return fail(store_error(stmt.error()));
  for (const auto& item : input.items) {
    // The values follow the column list, ?1 to ?13. Flags go in as 1 or 0, the form that flag()
    // reads back.
    const Value values[] = {Value(snapshot_id),
                            Value(item.variant_id),
                            Value(item.product_id),
                            Value(item.product_name),
                            Value(item.variant_name),
                            opt_value(item.sku),
                            opt_value(item.barcode),
                            Value(item.unit),
                            Value(item.kind),
                            Value(item.price_amount),
                            Value(std::int64_t{item.allow_fractional ? 1 : 0}),
                            Value(std::int64_t{item.track_stock ? 1 : 0}),
                            Value(std::int64_t{item.has_modifiers ? 1 : 0})};
    auto bound = stmt->bind_all(values);
    auto ran = bound ? stmt->run() : sqlite::DbResult<std::int64_t>(fail(bound.error()));
    // Runs after a failure as well as a success. SQLite refuses new bindings on a statement that
    // has been stepped and not reset, so without it the next item could not be bound. The outcome
    // is already held in ran.
    stmt->reset();
    // A row that fails to bind or run comes back as invalid_snapshot with its variant id, not
    // through store_error. Earlier rows are already written by then, which is why the caller has
    // to roll back.
    if (!ran) {
      return fail(err_invalid_snapshot("Katalog qatori saqlanmadi (" + item.variant_id + "): " +
                                       ran.error().description));
    }
  }
  // Comes last, when the replaced snapshot has lost its current flag and can be deleted in the
  // same transaction. An error here fails the whole store.
  if (auto r = prune_snapshots(conn); !r) return fail(r.error());
  return snapshot_id;
}

Result<void> prune_snapshots(sqlite::Connection& conn) {
  // There is no tenant or branch in the filter, so a store for one branch also removes the
  // unreferenced old snapshots of the others.
  auto r = conn.exec(
      "DELETE FROM catalog_snapshots WHERE is_current = 0 AND snapshot_id NOT IN (SELECT snapshot_id FROM "
      "offline_sales)");
  if (!r) return fail(store_error(r.error()));
  return {};
}

Result<SnapshotMeta> replace_catalog_snapshot(sqlite::Connection& conn, const CatalogSnapshotInput& input,
                                              std::int64_t now) {
  {
    // A deferred transaction takes no lock until its first statement, so input that fails the
    // checks is turned away without locking the database for writing.
    auto tx = sqlite::Transaction::begin(conn, sqlite::Transaction::Kind::Deferred);
    if (!tx) return fail(store_error(tx.error()));
    auto id = insert_catalog_snapshot(conn, input, now);
    if (!id) return fail(id.error());  // the transaction rolls back as it ends
    if (auto c = tx->commit(); !c) return fail(store_error(c.error()));
  }
  // Read after the block has ended the transaction, so the answer describes committed rows, with
  // the item count taken from the table and not from the input.
  auto meta = current_snapshot_meta(conn, input.tenant_id, input.branch_id);
  if (!meta) return fail(meta.error());
  if (!meta->has_value()) return fail(make_error("storage_error", "Snapshot saqlangandan keyin topilmadi"));
  return std::move(**meta);
}

Result<std::optional<SnapshotMeta>> current_snapshot_meta(sqlite::Connection& conn, std::string_view tenant_id,
                                                          std::string_view branch_id) {
  auto stmt = conn.prepare(
      "SELECT s.snapshot_id, s.tenant_id, s.branch_id, s.catalog_version, s.fetched_at_ms, (SELECT count(*) FROM "
      "catalog_items i WHERE i.snapshot_id = s.snapshot_id) FROM catalog_snapshots s WHERE s.tenant_id = ?1 AND "
      "s.branch_id = ?2 AND s.is_current = 1");
  // The count is a subquery so that a snapshot without items still gives its row, with 0; an inner
  // join to catalog_items would drop it.
  if (!stmt) return fail(store_error(stmt.error()));
  if (auto b = stmt->bind(1, tenant_id); !b) return fail(store_error(b.error()));
  if (auto b = stmt->bind(2, branch_id); !b) return fail(store_error(b.error()));
  auto row = stmt->step();
  if (!row) return fail(store_error(row.error()));
  if (!*row) return std::optional<SnapshotMeta>();
  SnapshotMeta m;
  auto id = stmt->get_text(0);
  auto tenant = stmt->get_text(1);
  auto branch = stmt->get_text(2);
  // The version is nullable: a snapshot may be stored without one, and that is no read error.
  auto version = stmt->get_opt_text(3);
  auto fetched = stmt->get_i64(4);
  auto count = stmt->get_i64(5);
  if (!id) return fail(store_error(id.error()));
  if (!tenant) return fail(store_error(tenant.error()));
  if (!branch) return fail(store_error(branch.error()));
  if (!version) return fail(store_error(version.error()));
  if (!fetched) return fail(store_error(fetched.error()));
  if (!count) return fail(store_error(count.error()));
  m.snapshot_id = std::move(*id);
  m.tenant_id = std::move(*tenant);
  m.branch_id = std::move(*branch);
  m.catalog_version = std::move(*version);
  m.fetched_at_ms = *fetched;
  m.item_count = *count;
  return std::optional<SnapshotMeta>(std::move(m));
}

Result<std::optional<SnapshotRef>> current_snapshot_ref(sqlite::Connection& conn, std::string_view tenant_id,
                                                        std::string_view branch_id) {
  auto stmt = conn.prepare(
      "SELECT snapshot_id, catalog_version FROM catalog_snapshots WHERE tenant_id = ?1 AND branch_id = ?2 AND "
      "is_current = 1");
  if (!stmt) return fail(store_error(stmt.error()));
  if (auto b = stmt->bind(1, tenant_id); !b) return fail(store_error(b.error()));
  if (auto b = stmt->bind(2, branch_id); !b) return fail(store_error(b.error()));
  auto row = stmt->step();
  if (!row) return fail(store_error(row.error()));
  if (!*row) return std::optional<SnapshotRef>();
  auto id = stmt->get_text(0);
  auto version = stmt->get_opt_text(1);
  if (!id) return fail(store_error(id.error()));
  if (!version) return fail(store_error(version.error()));
  return std::optional<SnapshotRef>(SnapshotRef{std::move(*id), std::move(*version)});
}

// The id is copied, so the caller's text may go away, but the connection is held by reference and
// must outlive the reader.
SnapshotItemReader::SnapshotItemReader(sqlite::Connection& conn, std::string_view snapshot_id)
    : conn_(conn), snapshot_id_(snapshot_id) {}

Result<std::optional<SnapshotItem>> SnapshotItemReader::find(std::string_view variant_id) {
  if (!stmt_) {
    auto prepared = conn_.prepare(
        "SELECT variant_id, product_name, variant_name, unit, price_amount, allow_fractional, track_stock, "
        "has_modifiers FROM catalog_items WHERE snapshot_id = ?1 AND variant_id = ?2");
    if (!prepared) return fail(store_error(prepared.error()));
    stmt_ = std::move(*prepared);
  } else {
    // The previous find leaves the statement stepped, and SQLite takes new bindings only after a
    // reset.
    stmt_->reset();
  }
  sqlite::Statement& stmt = *stmt_;
  if (auto b = stmt.bind(1, std::string_view(snapshot_id_)); !b) return fail(store_error(b.error()));
  if (auto b = stmt.bind(2, variant_id); !b) return fail(store_error(b.error()));
  auto row = stmt.step();
  if (!row) return fail(store_error(row.error()));
  if (!*row) return std::optional<SnapshotItem>();
  SnapshotItem item;
  // Positions follow the SELECT above: texts in columns 0 to 3, the price in 4, flags in 5 to 7. A
  // changed order in the query or in these arrays would put a value into the wrong field without
  // any error.
  std::string* texts[] = {&item.variant_id, &item.product_name, &item.variant_name, &item.unit};
  for (int i = 0; i < 4; ++i) {
    auto t = stmt.get_text(i);
    if (!t) return fail(store_error(t.error()));
    *texts[i] = std::move(*t);
  }
  auto price = stmt.get_i64(4);
  if (!price) return fail(store_error(price.error()));
  item.price_amount = *price;
  bool* flags[] = {&item.allow_fractional, &item.track_stock, &item.has_modifiers};
  for (int i = 0; i < 3; ++i) {
    auto f = flag(stmt, 5 + i);
    if (!f) return fail(store_error(f.error()));
    *flags[i] = *f;
  }
  return std::optional<SnapshotItem>(std::move(item));
}

Result<std::optional<SnapshotItem>> lookup_snapshot_item(sqlite::Connection& conn, std::string_view snapshot_id,
                                                         std::string_view variant_id) {
  // The reader lives for this one call, so its statement is prepared anew each time; a loop over
  // many variants should keep a SnapshotItemReader instead.
  return SnapshotItemReader(conn, snapshot_id).find(variant_id);
}

sqlite::DbResult<OfflineCatalogItem> map_offline_catalog_row(const sqlite::Statement& row) {
  OfflineCatalogItem item;
  std::string* texts[] = {&item.variant_id, &item.product_id, &item.product_name, &item.variant_name};
  for (int i = 0; i < 4; ++i) {
    auto t = row.get_text(i);
    if (!t) return fail(t.error());
    *texts[i] = std::move(*t);
  }
  auto sku = row.get_opt_text(4);
  if (!sku) return fail(sku.error());
  item.sku = std::move(*sku);
  auto barcode = row.get_opt_text(5);
  if (!barcode) return fail(barcode.error());
  item.barcode = std::move(*barcode);
  auto unit = row.get_text(6);
  if (!unit) return fail(unit.error());
  item.unit = std::move(*unit);
  auto price = row.get_i64(7);
  if (!price) return fail(price.error());
  item.price_amount = *price;
  auto fractional = flag(row, 8);
  if (!fractional) return fail(fractional.error());
  item.allow_fractional = *fractional;
  auto track = flag(row, 9);
  if (!track) return fail(track.error());
  item.track_stock = *track;
  // NULL when the LEFT JOIN finds no quota line, which stays an empty optional and differs from 0,
  // a quota used up. With 10 allowed and 7 used the column holds 3.
  auto left = row.get_opt_i64(10);
  if (!left) return fail(left.error());
  item.quota_left = *left;
  return item;
}

Result<std::vector<OfflineCatalogItem>> collect_catalog_rows(sqlite::Statement& stmt) {
  std::vector<OfflineCatalogItem> items;
  for (;;) {
    auto row = stmt.step();
    // The rows gathered so far are dropped with the error, so a caller never takes part of a list
    // for the whole.
    if (!row) return fail(store_error(row.error()));
    if (!*row) return items;
    auto item = map_offline_catalog_row(stmt);
    if (!item) return fail(store_error(item.error()));
    items.push_back(std::move(*item));
  }
}

namespace {

// What the current grant sells from: its id and the current snapshot of its
// tenant and branch with its catalog version; none when nothing can be sold.
struct SellingScope {
  // Picks the quota lines that both queries below join to the items.
  std::string grant_id;
  std::string snapshot_id;
};

// An empty optional means there is no current grant, or no current snapshot that fits it. Both
// callers answer that with an empty list, not an error.
Result<std::optional<SellingScope>> selling_scope(sqlite::Connection& conn, const GrantKey& key) {
  auto grant = load_current_grant(conn, key);
  if (!grant) return fail(grant.error());
  if (!grant->has_value()) return std::optional<SellingScope>();
  const OfflineGrant& g = **grant;

  auto find = conn.prepare(
      "SELECT snapshot_id FROM catalog_snapshots WHERE tenant_id = ?1 AND branch_id = ?2 AND is_current = 1 AND "
      "catalog_version = ?3");
  // The version is part of the match: with a grant for version "7" and a current snapshot of
  // version "8" nothing is found. A snapshot stored without a version is not found either, since
  // NULL equals nothing in SQL.
  if (!find) return fail(store_error(find.error()));
  const Value keys[] = {Value(g.tenant_id), Value(g.branch_id), Value(g.catalog_version)};
  if (auto b = find->bind_all(keys); !b) return fail(store_error(b.error()));
  auto found = find->step();
  if (!found) return fail(store_error(found.error()));
  if (!*found) return std::optional<SellingScope>();
  auto snapshot_id = find->get_text(0);
  if (!snapshot_id) return fail(store_error(snapshot_id.error()));
  return std::optional<SellingScope>(SellingScope{g.grant_id, std::move(*snapshot_id)});
}

}  // namespace

// The inner query picks rowids and sort keys for one page; the outer one fetches those rows and
// their quotas. Keys compare as a tuple: after ("cola", "0.5 l", "b") come ("cola", "0.5 l", "c")
// and ("cola", "1 l", "a"), but not ("cola", "0.5 l", "a"). CROSS JOIN makes SQLite visit the page
// before the items, and the order is stated again outside because a join does not promise to keep
// it.
Result<std::vector<OfflineCatalogItem>> load_offline_catalog(sqlite::Connection& conn, const GrantKey& key,
                                                             const CatalogPage& page) {
  auto scope = selling_scope(conn, key);
  if (!scope) return fail(scope.error());
  if (!scope->has_value()) return std::vector<OfflineCatalogItem>();
  const std::string& snapshot_id = (*scope)->snapshot_id;

  // Without this check an unknown `after` would compare against NULLs, match no row and give an
  // empty page, which looks just like the end of the list.
  if (page.after) {
    auto known = lookup_snapshot_item(conn, snapshot_id, *page.after);
    if (!known) return fail(known.error());
    if (!known->has_value()) return fail(err_unknown_variant());
  }
  // The row value after the named item keeps each page to a top-N sort of
  // what is left. Each page still weighs every item left, so only the sort
  // keys and the row go through that sort: the page's rows are read whole,
  // and their quotas looked up, for the page's items alone (a fifth less
  // time a page at 40,000 items).
  auto stmt = conn.prepare(
      "SELECT i.variant_id, i.product_id, i.product_name, i.variant_name, i.sku, i.barcode, i.unit, "
      "i.price_amount, i.allow_fractional, i.track_stock, q.allowed_qty - q.used_qty FROM (SELECT s.rowid AS r, "
      "lower(s.product_name) AS k1, s.variant_name AS k2, s.variant_id AS k3 FROM catalog_items s WHERE "
      "s.snapshot_id = ?1 AND s.has_modifiers = 0 AND (?3 IS NULL OR (lower(s.product_name), s.variant_name, "
      "s.variant_id) > (SELECT lower(a.product_name), a.variant_name, a.variant_id FROM catalog_items a WHERE "
      "a.snapshot_id = ?1 AND a.variant_id = ?3)) ORDER BY k1, k2, k3 LIMIT ?4) p CROSS JOIN catalog_items i ON "
      "i.rowid = p.r LEFT JOIN offline_quota q ON q.grant_id = ?2 AND q.variant_id = i.variant_id ORDER BY p.k1, "
      "p.k2, p.k3");
  if (!stmt) return fail(store_error(stmt.error()));
  // In the order ?1 to ?4. SQLite reads a negative LIMIT as no limit, so -1 stands for a missing
  // one; a given limit is unsigned 32-bit and cannot turn negative in 64 bits. A limit of 0 gives
  // an empty page.
  const Value values[] = {Value(snapshot_id), Value((*scope)->grant_id), opt_value(page.after),
                          Value(page.limit ? std::int64_t{*page.limit} : std::int64_t{-1})};
  if (auto b = stmt->bind_all(values); !b) return fail(store_error(b.error()));
  return collect_catalog_rows(*stmt);
}

// An sku written with the Kelvin sign and then 12 becomes "k12" through replace, and a scanned
// "K12" becomes "k12" through lower, so they match. Barcodes get the ASCII folding only. An item
// without a barcode can still match by its sku. There is no limit: if the code is one item's
// barcode and another's sku, both come back.
Result<std::vector<OfflineCatalogItem>> find_offline_catalog_code(sqlite::Connection& conn, const GrantKey& key,
                                                                  std::string_view code) {
  auto scope = selling_scope(conn, key);
  if (!scope) return fail(scope.error());
  if (!scope->has_value()) return std::vector<OfflineCatalogItem>();
  // The page folds a sku with JavaScript's toLowerCase, which makes the
  // Kelvin sign (U+212A) an ASCII k; SQLite's lower() folds ASCII alone.
  auto stmt = conn.prepare(
      "SELECT i.variant_id, i.product_id, i.product_name, i.variant_name, i.sku, i.barcode, i.unit, "
      "i.price_amount, i.allow_fractional, i.track_stock, q.allowed_qty - q.used_qty FROM catalog_items i LEFT "
      "JOIN offline_quota q ON q.grant_id = ?2 AND q.variant_id = i.variant_id WHERE i.snapshot_id = ?1 AND "
      "i.has_modifiers = 0 AND (lower(i.barcode) = lower(?3) OR lower(replace(i.sku, char(8490), 'k')) = "
      "lower(?3)) ORDER BY lower(i.product_name), i.variant_name, i.variant_id");
  if (!stmt) return fail(store_error(stmt.error()));
  // ?3 is the code here, not the paging position it is in load_offline_catalog; ?1 and ?2 mean the
  // same in both.
  const Value values[] = {Value((*scope)->snapshot_id), Value((*scope)->grant_id), Value(std::string(code))};
  if (auto b = stmt->bind_all(values); !b) return fail(store_error(b.error()));
  return collect_catalog_rows(*stmt);
}

}  // namespace pelvarok
