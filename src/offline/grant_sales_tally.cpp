#include "offline/grant_sales_tally.hpp"

#include <sqlite3.h>

#include <cstring>
#include <string>

#include "offline/db.hpp"

namespace pelvarok {
namespace {

// The index on grant_id carries the rowid, so "the grant's sales after the
// last one seen" is a short range of it.
constexpr std::string_view kAllOfGrant =
    "SELECT count(*), coalesce(sum(total_amount), 0), coalesce(max(rowid), 0) FROM offline_sales "
    "WHERE grant_id = ?1";
constexpr std::string_view kAddedSince =
    "SELECT count(*), coalesce(sum(total_amount), 0), coalesce(max(rowid), ?2) FROM offline_sales "
    "WHERE grant_id = ?1 AND rowid > ?2";

struct GrantSalesTally {
  bool valid = false;
  bool hooked = false;
  bool uncommitted_insert = false;  // a sale written by the open transaction
  std::string grant_id;
  std::int64_t data_version = 0;
  std::int64_t last_rowid = 0;
  GrantSalesTotals totals;
};

// Rowids are handed out as the largest plus one: once a sale is deleted a
// new one may take a number already seen, so any delete starts over. A sale
// inserted and then rolled back may have been counted by a read in between.
void on_row_change(void* data, int op, const char*, const char* table, sqlite3_int64) {
  if (table == nullptr || std::strcmp(table, "offline_sales") != 0) return;
  auto* tally = static_cast<GrantSalesTally*>(data);
  if (op == SQLITE_DELETE) tally->valid = false;
  if (op == SQLITE_INSERT) tally->uncommitted_insert = true;
}

int on_commit(void* data) {
  static_cast<GrantSalesTally*>(data)->uncommitted_insert = false;
  return 0;  // the commit goes ahead
}

void on_rollback(void* data) {
  auto* tally = static_cast<GrantSalesTally*>(data);
  if (tally->uncommitted_insert) tally->valid = false;
  tally->uncommitted_insert = false;
}

struct RangeRead {
  GrantSalesTotals totals;
  std::int64_t last_rowid = 0;
};

Result<RangeRead> read_range(Connection& conn, std::string_view sql, std::string_view grant_id,
                             std::int64_t after_rowid) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return fail(map_guard_error(stmt.error()));
  if (auto b = stmt->bind(1, grant_id); !b) return fail(map_guard_error(b.error()));
  if (stmt->parameter_count() == 2) {
    if (auto b = stmt->bind(2, after_rowid); !b) return fail(map_guard_error(b.error()));
  }
  auto row = stmt->step();
  if (!row) return fail(map_guard_error(row.error()));
  if (!*row) return fail(map_guard_error({SQLITE_ERROR, "Query returned no rows"}));
  auto n = stmt->get_i64(0);
  auto sum = stmt->get_i64(1);
  auto last = stmt->get_i64(2);
  if (!n) return fail(map_guard_error(n.error()));
  if (!sum) return fail(map_guard_error(sum.error()));
  if (!last) return fail(map_guard_error(last.error()));
  return RangeRead{{*n, *sum}, *last};
}

Result<std::int64_t> read_data_version(Connection& conn) { return read_pragma_integer(conn, "PRAGMA data_version"); }

}  // namespace

Result<GrantSalesTotals> running_grant_sales(Connection& conn, std::string_view grant_id) {
  GrantSalesTally& tally = conn.companion<GrantSalesTally>();
  if (!tally.hooked) {
    sqlite3_update_hook(conn.raw(), &on_row_change, &tally);
    sqlite3_commit_hook(conn.raw(), &on_commit, &tally);
    sqlite3_rollback_hook(conn.raw(), &on_rollback, &tally);
    tally.hooked = true;
    // A transaction already open may have written sales the hooks never saw.
    tally.uncommitted_insert = conn.in_transaction();
  }
  // Read before the sales: a write by another connection between the two
  // then only costs one more full read next time, never a missed sale.
  auto version = read_data_version(conn);
  if (!version) {
    tally.valid = false;
    return fail(std::move(version).error());
  }
  if (tally.valid && tally.grant_id == grant_id && tally.data_version == *version) {
    auto added = read_range(conn, kAddedSince, grant_id, tally.last_rowid);
    if (!added) {
      tally.valid = false;
      return fail(std::move(added).error());
    }
    GrantSalesTotals sum = tally.totals;
    // A sum past the 64-bit range is left to the full read, which fails on it
    // exactly as count_grant_sales does.
    if (!__builtin_add_overflow(sum.count, added->totals.count, &sum.count) &&
        !__builtin_add_overflow(sum.total_amount, added->totals.total_amount, &sum.total_amount)) {
      tally.totals = sum;
      tally.last_rowid = added->last_rowid;
      return sum;
    }
  }
  tally.valid = false;
  auto all = read_range(conn, kAllOfGrant, grant_id, 0);
  if (!all) return fail(std::move(all).error());
  tally.grant_id = std::string(grant_id);
  tally.data_version = *version;
  tally.last_rowid = all->last_rowid;
  tally.totals = all->totals;
  tally.valid = true;
  return all->totals;
}

}  // namespace pelvarok
