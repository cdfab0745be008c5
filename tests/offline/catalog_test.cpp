/*
 * Checks how catalog snapshots are stored, pruned and read back for offline selling, on a database
 * file in a temporary directory. replace_catalog_snapshot writes a snapshot with its items and
 * makes it the current one of its tenant and branch. load_offline_catalog and
 * find_offline_catalog_code then list its items, provided that a stored grant verifies and covers
 * the same scope and catalog version. Listing tests therefore store a grant as well as a snapshot.
 * The tables of refused snapshots and of empty listings run on fixtures derived from the common
 * one and share its connection and signer.
 */
#include "offline/catalog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "offline/db.hpp"
#include "offline/grant_store.hpp"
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

// The time in milliseconds is passed into the calls, so stored times can be compared exactly;
// later snapshots use kNow + 1 and kNow + 2 to have a definite order.
constexpr std::int64_t kNow = 1'700'000'100'000;

// Lower-case hex in 8-4-4-4-12 groups, version 7, the RFC variant. (std::regex
// would do, but GCC warns inside <regex> in the sanitizer build.)
bool is_uuid_v7(const std::string& s) {
  // The length is settled first, so the fixed indexes used below are within the string.
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  // Index 14 opens the third group (8 + 1 + 4 + 1) and holds the version digit. Index 19 opens the
  // fourth and holds the variant, whose top bits 10 leave just 8, 9, a and b.
  return s[14] == '7' && (s[19] == '8' || s[19] == '9' || s[19] == 'a' || s[19] == 'b');
}

SnapshotItemInput item(std::string variant_id, std::string product_name, std::int64_t price = 150'000,
                       std::string variant_name = "") {
  SnapshotItemInput i;
  i.variant_id = std::move(variant_id);
  // Read from i.variant_id because the parameter has already been moved from. The variant
  // "v-apple" gets the product "p-v-apple".
  i.product_id = "p-" + i.variant_id;
  i.product_name = std::move(product_name);
  i.variant_name = std::move(variant_name);
  i.unit = "pcs";
  i.kind = "goods";
  i.price_amount = price;
  return i;
}

// The defaults match what sample_grant covers. The tests of empty listings change the version or
// the branch to step outside the grant.
CatalogSnapshotInput snapshot(std::vector<SnapshotItemInput> items, std::optional<std::string> version = "cat-1",
                              std::string tenant = "tenant-1", std::string branch = "branch-1") {
  return CatalogSnapshotInput{std::move(tenant), std::move(branch), std::move(version), std::move(items)};
}

class Catalog : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = open_offline_store(dir_.file("pelvarok-offline.db"));
    ASSERT_TRUE(c.ok()) << c.error().display();
    conn_ = std::move(*c);
  }
  // An ASSERT in a helper returns from the helper and not from the test, so the caller goes on
  // after a failure here. On such an early return the transaction is destroyed without a commit.
  void store_grant_now(const OfflineGrant& g) {
    auto tx = sqlite::Transaction::begin(conn_, sqlite::Transaction::Kind::Immediate);
    ASSERT_TRUE(tx.ok());
    auto r = store_grant(conn_, signer_.token_for(g), signer_.key(), kNow);
    ASSERT_TRUE(r.ok()) << r.error().display();
    ASSERT_TRUE(tx->commit().ok());
  }
  // A sale that references the snapshot, so pruning must keep it.
  void sale_on(const std::string& snapshot_id) {
    // The sale's id is derived from the snapshot's, so this can add one sale for each snapshot.
    // The sequence number is one more than the count of sales already stored.
    ASSERT_TRUE(sqlite::execute_params(
                    conn_,
                    "INSERT INTO offline_sales (client_sale_id, device_seq, tenant_id, device_id, branch_id, "
                    "register_id, user_id, shift_id, grant_id, snapshot_id, sold_at_ms, total_amount, paid_amount, "
                    "payload_hash, request_json, status, created_at_ms, updated_at_ms) VALUES ('s-' || ?1, "
                    "(SELECT count(*) + 1 FROM offline_sales), 't', 'd', 'b', 'r', 'u', 's', 'g', ?1, 1, 0, 0, "
                    "'h', '{}', 'pending', 1, 1)",
                    {sqlite::Value(snapshot_id)})
                    .ok());
  }
  // Each row reads "snapshot:tenant:is_current", so a trailing 1 marks the current one. Rows are
  // ordered by tenant and then by fetch time, which lets the tests compare the whole list.
  std::vector<std::string> snapshot_rows() {
    std::vector<std::string> rows;
    auto s = conn_.prepare("SELECT snapshot_id || ':' || tenant_id || ':' || is_current FROM catalog_snapshots "
                           "ORDER BY tenant_id, fetched_at_ms");
    while (*s->step()) rows.push_back(*s->get_text(0));
    return rows;
  }
  // Members are destroyed in reverse order, so the connection goes before the directory that holds
  // its file.
  TempDir dir_;
  sqlite::Connection conn_;
  GrantSigner signer_;
};

TEST_F(Catalog, ReplaceStoresACurrentSnapshotAndAnswersItsSummary) {
  auto with_modifiers = item("v-3", "Lavash", 2'000'000);
  with_modifiers.has_modifiers = true;
  with_modifiers.sku = "SKU-3";
  auto meta = replace_catalog_snapshot(conn_, snapshot({item("v-1", "Non"), item("v-2", "Choy"), with_modifiers}), kNow);
  ASSERT_TRUE(meta.ok()) << meta.error().display();
  EXPECT_TRUE(is_uuid_v7(meta->snapshot_id)) << meta->snapshot_id;
  EXPECT_EQ(meta->tenant_id, "tenant-1");
  EXPECT_EQ(meta->branch_id, "branch-1");
  EXPECT_EQ(meta->catalog_version, std::optional<std::string>("cat-1"));
  EXPECT_EQ(meta->fetched_at_ms, kNow);
  EXPECT_EQ(meta->item_count, 3) << "items with modifiers count";
  // If no snapshot were found, value_or would give a default SnapshotMeta, which differs from the
  // stored one, so the comparison fails without reading an empty optional.
  EXPECT_EQ(current_snapshot_meta(conn_, "tenant-1", "branch-1")->value_or(SnapshotMeta{}), *meta);

  auto found = lookup_snapshot_item(conn_, meta->snapshot_id, "v-3");
  ASSERT_TRUE(found.ok());
  // The lookup finds an item with modifiers, although the offline list leaves such items out. The
  // sku set above is not among the fields it returns.
  EXPECT_EQ(found->value_or(SnapshotItem{}),
            (SnapshotItem{"v-3", "Lavash", "", "pcs", 2'000'000, false, false, true}));
  // The lookup needs both keys to match: first an unknown variant in a known snapshot, then a
  // known variant under another snapshot id.
  EXPECT_FALSE(lookup_snapshot_item(conn_, meta->snapshot_id, "v-9")->has_value());
  EXPECT_FALSE(lookup_snapshot_item(conn_, "other-snapshot", "v-1")->has_value());
}

TEST_F(Catalog, EmptySnapshotIsStoredWithoutVersion) {
  // No items and no version are both valid input: the snapshot is stored with a count of 0, and
  // its version stays absent instead of turning into an empty string.
  auto meta = replace_catalog_snapshot(conn_, snapshot({}, std::nullopt), kNow);
  ASSERT_TRUE(meta.ok()) << meta.error().display();
  EXPECT_EQ(meta->item_count, 0);
  EXPECT_FALSE(meta->catalog_version.has_value());
}

TEST_F(Catalog, NoCurrentSnapshotForTheScopeIsNone) {
  // The stored snapshot is current for tenant-1 and branch-1, and changing either half of that
  // pair finds nothing.
  ASSERT_TRUE(replace_catalog_snapshot(conn_, snapshot({item("v-1", "Non")}), kNow).ok());
  EXPECT_FALSE(current_snapshot_meta(conn_, "tenant-1", "branch-2")->has_value());
  EXPECT_FALSE(current_snapshot_meta(conn_, "tenant-2", "branch-1")->has_value());
}

TEST_F(Catalog, StoringAgainKeepsOneCurrentAndPrunesWhatNoSaleReferences) {
  auto first = replace_catalog_snapshot(conn_, snapshot({item("v-1", "Non")}), kNow);
  // The content is the same as before, yet a new snapshot with its own id is stored. No sale
  // refers to the first, so it is deleted in the same call.
  auto second = replace_catalog_snapshot(conn_, snapshot({item("v-1", "Non")}), kNow + 1);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(snapshot_rows(), std::vector<std::string>{second->snapshot_id + ":tenant-1:1"});
  EXPECT_EQ(query_i64(conn_, "SELECT count(*) FROM catalog_items"), 1) << "the old items went with it";

  // The sale keeps the second snapshot alive when the third replaces it: its row stays with
  // is_current 0 beside the new row with 1.
  sale_on(second->snapshot_id);
  auto third = replace_catalog_snapshot(conn_, snapshot({item("v-1", "Non")}), kNow + 2);
  ASSERT_TRUE(third.ok());
  EXPECT_EQ(snapshot_rows(),
            (std::vector<std::string>{second->snapshot_id + ":tenant-1:0", third->snapshot_id + ":tenant-1:1"}));
}

TEST_F(Catalog, LeftoversOfOtherTenantsAndBranchesArePrunedToo) {
  auto a = replace_catalog_snapshot(conn_, snapshot({item("v-1", "Non")}), kNow);
  ASSERT_TRUE(a.ok());
  // The last two values are the fetch time and is_current. old-b is neither current nor sold from
  // and is the one to go; old-c is saved by the sale added below, and cur-d by being current.
  ASSERT_TRUE(conn_.exec("INSERT INTO catalog_snapshots VALUES ('old-b', 'tenant-2', 'branch-9', NULL, 1, 0);"
                         "INSERT INTO catalog_snapshots VALUES ('old-c', 'tenant-3', 'branch-1', NULL, 2, 0);"
                         "INSERT INTO catalog_snapshots VALUES ('cur-d', 'tenant-4', 'branch-1', NULL, 3, 1);")
                  .ok());
  sale_on("old-c");
  ASSERT_TRUE(replace_catalog_snapshot(conn_, snapshot({item("v-1", "Non")}, "cat-1", "tenant-5"), kNow).ok());
  // The filter leaves out the snapshot just stored for tenant-5, whose id is new on each run: it
  // has dashes like any UUID and belongs to tenant-5, so both conditions are false. The remaining
  // ids come in the order tenant-1, tenant-3, tenant-4.
  EXPECT_EQ(query_text(conn_, "SELECT group_concat(snapshot_id, ',') FROM (SELECT snapshot_id FROM "
                              "catalog_snapshots WHERE snapshot_id NOT LIKE '%-%-%-%' OR tenant_id <> 'tenant-5' "
                              "ORDER BY tenant_id)"),
            a->snapshot_id + ",old-c,cur-d");
}

struct BadSnapshot {
  const char* name;
  CatalogSnapshotInput input;
  std::string message;  // exact, or a prefix when it ends in "*"
};

// Prices and repeats are reported by product name, the repeat by its second product: Qahva, not
// Non. A unit or kind outside the list is refused by a CHECK of the table, so that message names
// the variant and ends in SQLite's own text, of which the beginning alone is compared. A row that
// is both a repeat and badly priced is reported for its price.
std::vector<BadSnapshot> bad_snapshots() {
  auto box = item("v-box", "Quti");
  box.unit = "box";
  auto gift = item("v-gift", "Sovg'a");
  gift.kind = "gift";
  return {
      {"empty_tenant", snapshot({item("v-1", "Non")}, "cat-1", ""), "Tenant yoki filial ko'rsatilmagan"},
      {"empty_branch", snapshot({item("v-1", "Non")}, "cat-1", "tenant-1", ""), "Tenant yoki filial ko'rsatilmagan"},
      {"negative_price", snapshot({item("v-1", "Non"), item("v-2", "Choy", -1)}), "Choy: narx noto'g'ri"},
      {"price_above_ten_to_thirteen", snapshot({item("v-1", "Non", 10'000'000'000'001)}), "Non: narx noto'g'ri"},
      {"variant_twice_names_the_second", snapshot({item("v-1", "Non"), item("v-2", "Choy"), item("v-1", "Qahva")}),
       "Qahva: variant takrorlangan"},
      {"bad_price_reported_before_repeat", snapshot({item("v-1", "Non"), item("v-1", "Sut", -1)}),
       "Sut: narx noto'g'ri"},
      {"unit_outside_the_list", snapshot({item("v-1", "Non"), box}), "Katalog qatori saqlanmadi (v-box): CHECK*"},
      {"kind_outside_the_list", snapshot({gift}), "Katalog qatori saqlanmadi (v-gift): CHECK*"},
  };
}

class RefusedSnapshot : public Catalog, public ::testing::WithParamInterface<BadSnapshot> {};

TEST_P(RefusedSnapshot, IsInvalidSnapshotAndTheOldOneStaysCurrent) {
  store_grant_now(sample_grant());
  ASSERT_TRUE(replace_catalog_snapshot(conn_, snapshot({item("v-1", "Non")}), kNow).ok());
  // The fingerprint is taken after a good snapshot is in place, so an equal one later shows that
  // the refused call changed nothing in what it covers.
  const std::string before = store_fingerprint(conn_);
  auto r = replace_catalog_snapshot(conn_, GetParam().input, kNow + 1);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "invalid_snapshot");
  const std::string& m = GetParam().message;
  // The star is cut off before the comparison: "CHECK*" accepts any message that goes on after
  // "CHECK". back() needs a message that is not empty, and each row of the table has one.
  if (m.back() == '*') {
    EXPECT_EQ(r.error().message.rfind(m.substr(0, m.size() - 1), 0), 0u) << r.error().message;
  } else {
    EXPECT_EQ(r.error().message, m);
  }
  // In the unit_outside_the_list row the valid v-1 comes before the refused v-box, so this also
  // fails if part of a snapshot is kept.
  EXPECT_EQ(store_fingerprint(conn_), before);
  // A transaction left open by the failed call would make the next attempt to begin one on this
  // connection fail.
  EXPECT_FALSE(conn_.in_transaction());
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedSnapshot, ::testing::ValuesIn(bad_snapshots()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Catalog, BoundaryPricesAndBlankScopeAreAccepted) {
  // Both ends of the price range are inclusive. A tenant and branch of one space pass because just
  // an empty string counts as missing; nothing is trimmed.
  auto meta = replace_catalog_snapshot(
      conn_, snapshot({item("v-0", "Bepul", 0), item("v-max", "Oltin", kMaxSnapshotPrice)}, "cat-1", " ", " "), kNow);
  ASSERT_TRUE(meta.ok()) << meta.error().display();
  EXPECT_EQ(meta->item_count, 2);
}

TEST_F(Catalog, OfflineCatalogListsSellableItemsInOrderWithQuotaLeft) {
  OfflineGrant g = sample_grant();
  // A quota line of 0 differs from having no line: v-plum must show 0 left, while the variants
  // without a line show no value at all.
  g.quota = {{"v-apple", 5000}, {"v-plum", 0}};
  store_grant_now(g);
  // The use is written straight into the table, with no sale behind it, so 5000 - 2000 leaves the
  // 3000 expected for v-apple below.
  ASSERT_TRUE(conn_.exec("UPDATE offline_quota SET used_qty = 2000 WHERE variant_id = 'v-apple'").ok());
  auto apple = item("v-apple", "apelsin", 120'000, "katta");
  apple.track_stock = true;
  apple.sku = "A-1";
  apple.barcode = "4780000000011";
  auto apple_small = item("v-apple-s", "Apelsin", 80'000, "Kichik");  // "K" sorts before "k" byte by byte
  auto banana = item("v-banana", "banan", 90'000);
  banana.track_stock = true;
  auto plum = item("v-plum", "Olxo'ri", 50'000);
  plum.unit = "kg";
  plum.allow_fractional = true;
  auto cyr = item("v-cyr", "\xd0\x90\xd0\xb9\xd1\x80\xd0\xb0\xd0\xbd", 30'000);  // Cyrillic: not folded, sorts last
  auto lavash = item("v-lavash", "Lavash", 40'000);
  lavash.has_modifiers = true;
  ASSERT_TRUE(replace_catalog_snapshot(conn_, snapshot({banana, cyr, plum, lavash, apple, apple_small}), kNow).ok());

  auto list = load_offline_catalog(conn_, signer_.key());
  ASSERT_TRUE(list.ok()) << list.error().display();
  std::vector<std::string> order;
  for (const auto& i : *list) order.push_back(i.variant_id);
  // apelsin and Apelsin fold to the same text, so the variant name decides and Kichik precedes
  // katta. Then come banan, Olxo'ri and the Cyrillic name, whose first byte is above all of ASCII.
  // v-lavash is missing because it has modifiers.
  EXPECT_EQ(order, (std::vector<std::string>{"v-apple-s", "v-apple", "v-banana", "v-plum", "v-cyr"}));
  EXPECT_EQ((*list)[1], (OfflineCatalogItem{"v-apple", "p-v-apple", "apelsin", "katta", "A-1", "4780000000011", "pcs",
                                            120'000, false, true, 3000}));
  EXPECT_EQ((*list)[2].quota_left, std::nullopt) << "tracked stock without a quota line";
  EXPECT_EQ((*list)[0].quota_left, std::nullopt);
  // The value follows the quota line and not track_stock: plum is not marked as tracked here and
  // still reports what is left.
  EXPECT_EQ((*list)[3].quota_left, std::optional<std::int64_t>(0));
  EXPECT_EQ((*list)[3].unit, "kg");
  EXPECT_TRUE((*list)[3].allow_fractional);
}

// Pages of every size, each after the last item of the one before, give the
// whole list in the same order, names that fold to the same text included; a
// cursor the current snapshot no longer holds is refused, not read as the end.
TEST_F(Catalog, OfflineCatalogReadInPagesIsTheWholeListInOrder) {
  store_grant_now(sample_grant());
  std::vector<SnapshotItemInput> items = {item("v-c", "Non"), item("v-a", "non"), item("v-b", "Non"), item("v-e", "Choy"),
                                          item("v-d", "non", 1000, "katta"), item("v-f", "Zira")};
  auto lavash = item("v-lavash", "Lavash");
  lavash.has_modifiers = true;
  items.push_back(lavash);
  ASSERT_TRUE(replace_catalog_snapshot(conn_, snapshot(items), kNow).ok());
  auto whole = load_offline_catalog(conn_, signer_.key());
  ASSERT_TRUE(whole.ok()) << whole.error().display();
  std::vector<std::string> expected;
  for (const auto& i : *whole) expected.push_back(i.variant_id);
  // Seven items went in and the one with modifiers is left out. The fixed count keeps the
  // comparisons below from passing on an empty list.
  ASSERT_EQ(expected.size(), 6u);

  // The sizes cover both ways of ending. With 6 the first page is full and an empty second one
  // ends the read; with 4 the second page has two items; with 7 the first page is already short.
  for (std::uint32_t limit : {1u, 2u, 4u, 6u, 7u}) {
    std::vector<std::string> read;
    std::optional<std::string> after;
    // The bound stops a cursor that does not advance from looping forever. The longest proper
    // read, one item at a time, takes seven pages: six full and one empty.
    for (int pages = 0; pages < 10; ++pages) {
      auto page = load_offline_catalog(conn_, signer_.key(), CatalogPage{after, limit});
      ASSERT_TRUE(page.ok()) << page.error().display();
      ASSERT_LE(page->size(), static_cast<std::size_t>(limit));
      for (const auto& i : *page) read.push_back(i.variant_id);
      // A short page is the last one. Leaving here also keeps back() from being called on an empty
      // page, since the limit is at least 1.
      if (page->size() < static_cast<std::size_t>(limit)) break;
      after = page->back().variant_id;
    }
    EXPECT_EQ(read, expected) << "pages of " << limit;
  }

  auto lost = load_offline_catalog(conn_, signer_.key(), CatalogPage{std::string("v-lost"), 2});
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.error().code, "unknown_variant");
  EXPECT_EQ(lost.error().message, "Mahsulot offline katalogda topilmadi");
}

// A scanned code looked up in the core while the page still reads the pages:
// every item the page's lookup could pick from the whole list (barcodes as
// they are and the code also in lower case, skus in lower case) comes, in the
// list's order and with the list's fields, and nothing else.
TEST_F(Catalog, OfflineCatalogCodeAnswersEveryItemThePageCouldPickInOrder) {
  OfflineGrant g = sample_grant();
  g.quota = {{"v-zira", 7000}};
  store_grant_now(g);
  const auto coded = [](std::string id, std::string name, std::optional<std::string> barcode,
                        std::optional<std::string> sku) {
    auto i = item(std::move(id), std::move(name));
    i.barcode = std::move(barcode);
    i.sku = std::move(sku);
    i.track_stock = true;
    return i;
  };
  auto lavash = coded("v-lavash", "Lavash", "abc-1", std::nullopt);
  // Its barcode equals a code looked up below, yet it is in none of the expected answers, because
  // an item with modifiers cannot be sold offline.
  lavash.has_modifiers = true;
  ASSERT_TRUE(replace_catalog_snapshot(
                  conn_,
                  snapshot({coded("v-zira", "Zira", std::nullopt, "Abc-1"), coded("v-choy", "Choy", "abc-1", std::nullopt),
                            coded("v-non", "Non", "4780000000011", "NON-1"), coded("v-anor", "anor", "ABC-1", "x"),
                            coded("v-behi", "Behi", std::nullopt, "abc-1x"), lavash,
                            // the Kelvin sign: "kbc-1" to the page's folding, which SQLite's lower() leaves
                            coded("v-olma", "Olma", std::nullopt, "\xE2\x84\xAA" "BC-1"),
                            // a letter outside ASCII: the page's folding makes it no ASCII code
                            coded("v-uzum", "Uzum", std::nullopt, "\xC3\x84" "BC-1")}),
                  kNow)
                  .ok());
  auto whole = load_offline_catalog(conn_, signer_.key());
  ASSERT_TRUE(whole.ok()) << whole.error().display();

  // The three spellings of abc-1 find the same items: v-anor by barcode ABC-1, v-choy by barcode
  // abc-1 and v-zira by sku Abc-1. "abc" shows that a prefix is not enough, and "abc_1" and "abc%"
  // would match something if the code were used as a LIKE pattern.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"abc-1", {"v-anor", "v-choy", "v-zira"}},
      {"ABC-1", {"v-anor", "v-choy", "v-zira"}},
      {"aBc-1", {"v-anor", "v-choy", "v-zira"}},
      {"4780000000011", {"v-non"}},
      {"non-1", {"v-non"}},
      {"KBC-1", {"v-olma"}},
      {"abc-1x", {"v-behi"}},
      {"abc", {}},
      {"abc_1", {}},
      {"abc%", {}},
      {"\xC3\xA4" "bc-1", {}},
  };
  for (const auto& [code, ids] : cases) {
    auto found = find_offline_catalog_code(conn_, signer_.key(), code);
    ASSERT_TRUE(found.ok()) << found.error().display();
    // The expected items are picked out of the full list, so the comparison covers the order and
    // all the fields, quota included.
    std::vector<OfflineCatalogItem> expected;
    for (const auto& i : *whole) {
      if (std::find(ids.begin(), ids.end(), i.variant_id) != ids.end()) expected.push_back(i);
    }
    // An id missing from the full list would shorten the expected answer unnoticed, so the sizes
    // are compared first.
    ASSERT_EQ(expected.size(), ids.size()) << code;
    EXPECT_EQ(*found, expected) << code;
  }
  // v-zira sorts last of the three, and nothing of its 7000 has been used.
  EXPECT_EQ(find_offline_catalog_code(conn_, signer_.key(), "abc-1")->back().quota_left, 7000);
}

// One way to end up with nothing to sell. arrange takes the base fixture because the derived one
// is declared after this struct.
struct EmptyCatalogCase {
  const char* name;
  std::function<void(Catalog&, sqlite::Connection&)> arrange;
};

class EmptyOfflineCatalog : public Catalog, public ::testing::WithParamInterface<EmptyCatalogCase> {
 public:
  // store_grant_now is protected, and the lambdas in the table are not members, so they need this
  // public way in. Their cast to EmptyOfflineCatalog is valid because the test passes its own
  // fixture.
  void grant() { store_grant_now(sample_grant()); }
};

TEST_P(EmptyOfflineCatalog, ListsNothing) {
  GetParam().arrange(*this, conn_);
  // All stored items get the code looked up below, so an empty answer comes from the missing
  // coverage and not from a code that matches nothing.
  ASSERT_TRUE(conn_.exec("UPDATE catalog_items SET barcode = '478'").ok());
  auto list = load_offline_catalog(conn_, signer_.key());
  ASSERT_TRUE(list.ok()) << list.error().display();
  // Having nothing to offer is a success with an empty list; the errors are kept for a bad grant
  // or a broken store.
  EXPECT_TRUE(list->empty());
  auto coded = find_offline_catalog_code(conn_, signer_.key(), "478");
  ASSERT_TRUE(coded.ok()) << coded.error().display();
  EXPECT_TRUE(coded->empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, EmptyOfflineCatalog,
    ::testing::Values(
        EmptyCatalogCase{"no_current_grant",
                         [](Catalog&, sqlite::Connection& c) {
                           ASSERT_TRUE(replace_catalog_snapshot(c, snapshot({item("v-1", "Non")}), kNow).ok());
                         }},
        EmptyCatalogCase{"grant_for_another_catalog_version",
                         [](Catalog& fixture, sqlite::Connection& c) {
                           static_cast<EmptyOfflineCatalog&>(fixture).grant();
                           ASSERT_TRUE(replace_catalog_snapshot(c, snapshot({item("v-1", "Non")}, "cat-2"), kNow).ok());
                         }},
        EmptyCatalogCase{"snapshot_without_version",
                         [](Catalog& fixture, sqlite::Connection& c) {
                           static_cast<EmptyOfflineCatalog&>(fixture).grant();
                           // The grant names a version, and a snapshot that has none does not
                           // count as a match.
                           ASSERT_TRUE(replace_catalog_snapshot(c, snapshot({item("v-1", "Non")}, std::nullopt), kNow).ok());
                         }},
        EmptyCatalogCase{"snapshot_of_another_branch",
                         [](Catalog& fixture, sqlite::Connection& c) {
                           static_cast<EmptyOfflineCatalog&>(fixture).grant();
                           ASSERT_TRUE(replace_catalog_snapshot(c, snapshot({item("v-1", "Non")}, "cat-1", "tenant-1", "branch-2"), kNow).ok());
                         }},
        EmptyCatalogCase{"empty_snapshot",
                         [](Catalog& fixture, sqlite::Connection& c) {
                           static_cast<EmptyOfflineCatalog&>(fixture).grant();
                           // Here tenant, branch and version all match the grant, and the list is
                           // empty just because the snapshot has no items.
                           ASSERT_TRUE(replace_catalog_snapshot(c, snapshot({}), kNow).ok());
                         }}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Catalog, OfflineCatalogWithATamperedGrantIsGrantInvalid) {
  store_grant_now(sample_grant());
  ASSERT_TRUE(replace_catalog_snapshot(conn_, snapshot({item("v-1", "Non")}), kNow).ok());
  // Dropping the first character spoils the stored token, and the grant is verified again when the
  // catalog is read. The answer is then an error and not an empty list.
  ASSERT_TRUE(conn_.exec("UPDATE offline_grants SET token = substr(token, 2)").ok());
  auto list = load_offline_catalog(conn_, signer_.key());
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error(), err_grant_invalid());
  // No item has this code, so the error shows that the grant is judged even when the lookup would
  // find nothing.
  auto coded = find_offline_catalog_code(conn_, signer_.key(), "478");
  ASSERT_FALSE(coded.ok());
  EXPECT_EQ(coded.error(), err_grant_invalid());
}

TEST_F(Catalog, BrokenStoreIsStorageError) {
  // The summary is asked for with no snapshot stored and fails all the same, so reading it depends
  // on the items table too. SQLite's own text follows the fixed prefix, which is why the beginning
  // alone is compared.
  ASSERT_TRUE(conn_.exec("DROP TABLE catalog_items").ok());
  auto r = current_snapshot_meta(conn_, "tenant-1", "branch-1");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "storage_error");
  EXPECT_EQ(r.error().message.rfind("Lokal baza xatosi: ", 0), 0u);
}

}  // namespace
}  // namespace pelvarok
