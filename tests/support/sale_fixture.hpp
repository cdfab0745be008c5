#pragma once
// A store ready to sell offline: a verified grant from the test signer and a
// current catalog snapshot of its tenant and branch. Used by the journal's
// tests, its crash test and its benchmark.

#include <cstdint>
#include <string>
#include <vector>

#include "offline/grant_key.hpp"
#include "offline/sqlite.hpp"
#include "records/offline.hpp"
#include "support/grant_signer.hpp"

namespace pelvarok::testing {

inline constexpr std::int64_t kSaleT0 = 1'700'000'000'000;  // the grant's issue time

// One catalog item in a short form: id, price, and the flags that matter.
struct FixtureItem {
  std::string variant_id;
  std::string product_name;
  std::string variant_name;
  std::int64_t price_amount = 0;
  bool allow_fractional = false;
  bool track_stock = false;
  bool has_modifiers = false;
};

// The items the journal tests sell (quota of the sample grant: v-1 5000, v-2 0).
std::vector<FixtureItem> standard_items();
// `count` plain items "item-00001"... priced 1000..., for large catalogs.
std::vector<FixtureItem> many_items(int count);

// Stores `grant` (signed by `signer`) as current and a snapshot of `items`
// with the grant's catalog version as current; aborts the test run on failure.
void install_grant_and_snapshot(sqlite::Connection& conn, const GrantSigner& signer, const OfflineGrant& grant,
                                const std::vector<FixtureItem>& items);

// A fresh sale id (hyphenated UUID text) numbered n.
std::string sale_id(std::int64_t n);

// Counters, quotas, the mark, the current grant and snapshot and the journal,
// as one comparable text: what a refused operation must leave unchanged.
std::string store_fingerprint(sqlite::Connection& conn);

}  // namespace pelvarok::testing
