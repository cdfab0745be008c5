/*
 * Fills a store with a signed grant and a matching catalog snapshot, and turns a store's state
 * into text for comparison. A test picks its items, installs them with the grant, sells under ids
 * from sale_id(), and compares store_fingerprint() before and after an operation. Database errors
 * in these steps end the run through die(), so callers get no error to check.
 */
#include "support/sale_fixture.hpp"

#include <cstdio>
#include <cstdlib>

#include "offline/catalog.hpp"
#include "offline/grant_store.hpp"

namespace pelvarok::testing {
namespace {

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "sale fixture: %s\n", what.c_str());
  std::abort();
}

// Writes each value followed by a bar and each row by a newline: 1, NULL and an empty text become
// "1|null||". NULL is tested first so that it stays distinct from an empty text.
std::string dump(sqlite::Connection& conn, const std::string& sql) {
  auto stmt = conn.prepare(sql);
  if (!stmt) die(stmt.error().description);
  std::string out;
  for (;;) {
    auto row = stmt->step();
    // A failed step ends the run, while a false row only means that the rows are used up; mixing
    // the two would pass off a broken read as a short table.
    if (!row) die(row.error().description);
    if (!*row) break;
    for (int i = 0; i < stmt->column_count(); ++i) {
      if (stmt->is_null(i)) {
        out += "null";
      } else if (auto v = stmt->get_i64(i)) {
        out += std::to_string(*v);
      } else if (auto t = stmt->get_text(i)) {
        out += *t;
      }
      out += '|';
    }
    out += '\n';
  }
  return out;
}

}  // namespace

std::vector<FixtureItem> standard_items() {
  return {
      {"v-1", "Non", "", 5000, false, true, false},            // tracked, quota 5000
      {"v-2", "Sut", "1 l", 12000, false, true, false},        // tracked, quota 0
      {"v-3", "Guruch", "", 999, true, false, false},          // fractional
      {"v-4", "Shakar", "", 1001, true, false, false},         // fractional
      {"v-mod", "Osh", "Katta", 30000, false, false, true},   // has modifiers
      {"v-free", "Paket", "", 0, false, false, false},         // free
      {"v-max", "Oltin", "", 10'000'000'000'000, true, false, false},
      {"v-nq", "Choy", "Yashil", 2000, false, true, false},    // tracked without a quota row
      {"v-plain", "Suv", "0,5 l", 3000, false, false, false},
  };
}

// The number appears in id, name and price, so items are told apart by each of them: i = 1 gives
// item-00001, "Mahsulot item-00001", 1001.
std::vector<FixtureItem> many_items(int count) {
  std::vector<FixtureItem> items;
  items.reserve(static_cast<std::size_t>(count));
  for (int i = 1; i <= count; ++i) {
    char id[32];
    std::snprintf(id, sizeof id, "item-%05d", i);
    items.push_back({id, std::string("Mahsulot ") + id, "", 1000 + i, false, false, false});
  }
  return items;
}

void install_grant_and_snapshot(sqlite::Connection& conn, const GrantSigner& signer, const OfflineGrant& grant,
                                const std::vector<FixtureItem>& items) {
  {
    // The block ends this transaction before the snapshot is written, so the grant is already
    // committed when replace_catalog_snapshot() runs.
    auto tx = sqlite::Transaction::begin(conn, sqlite::Transaction::Kind::Immediate);
    if (!tx) die(tx.error().description);
    // The grant's issue time serves as the present moment here and for the snapshot below, which
    // keeps the fixture independent of the real clock.
    auto stored = store_grant(conn, signer.token_for(grant), signer.key(), grant.issued_at_ms);
    if (!stored) die(stored.error().display());
    if (auto c = tx->commit(); !c) die(c.error().description);
  }
  CatalogSnapshotInput input;
  // Tenant, branch and version come from the grant so that the snapshot belongs to it.
  input.tenant_id = grant.tenant_id;
  input.branch_id = grant.branch_id;
  input.catalog_version = grant.catalog_version;
  for (const auto& it : items) {
    SnapshotItemInput item;
    item.variant_id = it.variant_id;
    item.product_id = "p-" + it.variant_id;
    item.product_name = it.product_name;
    item.variant_name = it.variant_name;
    item.unit = it.allow_fractional ? "kg" : "pcs";
    item.kind = "goods";
    item.price_amount = it.price_amount;
    item.allow_fractional = it.allow_fractional;
    item.track_stock = it.track_stock;
    item.has_modifiers = it.has_modifiers;
    input.items.push_back(std::move(item));
  }
  auto meta = replace_catalog_snapshot(conn, input, grant.issued_at_ms);
  if (!meta) die(meta.error().display());
}

// The same n gives the same id. It is written in hex, so 255 ends in 0000000000ff; values from 0
// to 2^48 - 1 fit the twelve digits.
std::string sale_id(std::int64_t n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "00000000-0000-4000-8000-%012llx", static_cast<unsigned long long>(n));
  return buf;
}

// The fixed row order keeps equal stores equal in text, and "#" keeps the tables apart even when
// one is empty. Of grants and snapshots only the current ones are read, and of offline_sales four
// columns, so a change in its attempts alone does not show.
std::string store_fingerprint(sqlite::Connection& conn) {
  return dump(conn, "SELECT name, value FROM device_counters ORDER BY name") + "#" +
         dump(conn, "SELECT grant_id, variant_id, allowed_qty, used_qty FROM offline_quota ORDER BY 1, 2") + "#" +
         dump(conn, "SELECT high_water_ms FROM clock_state") + "#" +
         dump(conn, "SELECT grant_id, token FROM offline_grants WHERE is_current = 1") + "#" +
         dump(conn, "SELECT snapshot_id FROM catalog_snapshots WHERE is_current = 1") + "#" +
         dump(conn, "SELECT client_sale_id, device_seq, status, request_json FROM offline_sales ORDER BY 2") + "#" +
         dump(conn, "SELECT * FROM offline_sale_lines ORDER BY 1, 2") + "#" +
         dump(conn, "SELECT * FROM offline_sale_payments ORDER BY 1, 2");
}

}  // namespace pelvarok::testing
