#pragma once
// Catalog snapshots: the copy of a tenant's and branch's catalog that lets
// the till sell offline. At most one snapshot per tenant and branch is
// current; old ones go at the next store unless a sale references them.
// Every function runs under the store mutex, taken by its caller.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "offline/grant_key.hpp"
#include "offline/sqlite.hpp"
#include "records/offline.hpp"

namespace pelvarok {

inline constexpr std::int64_t kMaxSnapshotPrice = 10'000'000'000'000;  // 10^13 tiyin

// Checks every item before the first write; inside the caller's transaction
// (the caller rolls back on an error, since the old snapshot may already have
// lost its current flag). Answers the new snapshot_id.
Result<std::string> insert_catalog_snapshot(sqlite::Connection& conn, const CatalogSnapshotInput& input,
                                            std::int64_t fetched_at_ms);
// In its own transaction: the new snapshot becomes current at one commit, or
// nothing changes.
Result<SnapshotMeta> replace_catalog_snapshot(sqlite::Connection& conn, const CatalogSnapshotInput& input,
                                              std::int64_t now);
Result<std::optional<SnapshotMeta>> current_snapshot_meta(sqlite::Connection& conn, std::string_view tenant_id,
                                                          std::string_view branch_id);
// The current snapshot's id and catalog version only: what a sale needs, without
// counting the items (a count walks every item of a large catalog).
struct SnapshotRef {
  std::string snapshot_id;
  std::optional<std::string> catalog_version;
};
Result<std::optional<SnapshotRef>> current_snapshot_ref(sqlite::Connection& conn, std::string_view tenant_id,
                                                        std::string_view branch_id);
Result<std::optional<SnapshotItem>> lookup_snapshot_item(sqlite::Connection& conn, std::string_view snapshot_id,
                                                         std::string_view variant_id);
// The same point read for many variants of one snapshot, one after another
// (a cart's lines): the statement is prepared at the first find and kept for
// the next ones. Each find answers exactly what lookup_snapshot_item would.
class SnapshotItemReader {
 public:
  SnapshotItemReader(sqlite::Connection& conn, std::string_view snapshot_id);
  Result<std::optional<SnapshotItem>> find(std::string_view variant_id);

 private:
  sqlite::Connection& conn_;
  std::string snapshot_id_;
  std::optional<sqlite::Statement> stmt_;
};
// Deletes every snapshot that is neither current nor referenced by a sale.
Result<void> prune_snapshots(sqlite::Connection& conn);

// What the current grant allows to sell from the current snapshot of its
// tenant and branch, ordered by product name (ASCII case folded) then variant
// name (the variant id settles a tie), each with the quota left (none without
// a quota line). A page holds the items after `after` in that order, at most
// `limit`: a page's text is what the page's script takes in one piece, and a
// whole catalog of 40,000 items would hold the window's frames for a second.
// An `after` that the current snapshot does not hold is unknown_variant (the
// snapshot was replaced between two pages).
struct CatalogPage {
  std::optional<std::string> after;
  std::optional<std::uint32_t> limit;
};
Result<std::vector<OfflineCatalogItem>> load_offline_catalog(sqlite::Connection& conn, const GrantKey& key,
                                                             const CatalogPage& page = {});
// The items of that same list, in its order, whose barcode or sku is `code`
// without regard to ASCII case: every item the page's lookup of a scanned
// code could pick (it tries the code as given, then in lower case, against
// barcodes as they are and skus in lower case), so the page picks from these
// what it would pick from the whole list. A code of other than ASCII letters
// is folded differently by the page; it asks only with ASCII codes.
Result<std::vector<OfflineCatalogItem>> find_offline_catalog_code(sqlite::Connection& conn, const GrantKey& key,
                                                                  std::string_view code);

sqlite::DbResult<OfflineCatalogItem> map_offline_catalog_row(const sqlite::Statement& row);
// Every row of the prepared, bound offline-catalog statement in order; the
// first row that fails to step or read ends it.
Result<std::vector<OfflineCatalogItem>> collect_catalog_rows(sqlite::Statement& stmt);

[[nodiscard]] OfflineError err_invalid_snapshot(std::string_view message);

// A time-ordered UUID (version 7), lower-case and hyphenated.
[[nodiscard]] std::string new_uuid_v7(std::int64_t unix_ms);

}  // namespace pelvarok
