/*
 * Runs a fixed list of queries on one connection and appends each query's text and rows to one
 * string, so two states of a store can be compared with ==. The ORDER BY clauses keep equal
 * contents from differing by row order alone.
 */
#include "support/store_fingerprint.hpp"

#include <sqlite3.h>

namespace pelvarok::testing {
namespace {

void dump(sqlite3* db, const char* sql, std::string& out) {
  out += sql;
  out += "\n";
  sqlite3_stmt* stmt = nullptr;
  // A query that does not prepare, say for a missing table, leaves its error in the text instead
  // of stopping the dump.
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    out += "<cannot read: " + std::string(sqlite3_errmsg(db)) + ">\n";
    return;
  }
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      const unsigned char* text = sqlite3_column_text(stmt, i);
      // NULL stays distinct from empty text: a row of 7 and NULL reads "7|<null>|".
      out += text ? reinterpret_cast<const char*>(text) : "<null>";
      out += '|';
    }
    out += '\n';
  }
  sqlite3_finalize(stmt);
}

}  // namespace

std::string store_fingerprint(sqlite::Connection& conn) {
  std::string out;
  for (const char* sql : {
           "SELECT * FROM device_counters ORDER BY name",
           "SELECT * FROM offline_grants ORDER BY grant_id",
           "SELECT * FROM offline_quota ORDER BY grant_id, variant_id",
           "SELECT * FROM clock_state",
           "SELECT * FROM catalog_snapshots ORDER BY snapshot_id",
           "SELECT * FROM catalog_items ORDER BY snapshot_id, variant_id",
           "SELECT client_sale_id, device_seq, status, snapshot_id FROM offline_sales ORDER BY device_seq",
       }) {
    dump(conn.raw(), sql, out);
  }
  return out;
}

}  // namespace pelvarok::testing
