#pragma once
// Puts journal rows straight into a store, as a recorded sale leaves them, so
// that tests of the sync side and the integrity check need no grant or catalog.

#include <cstdint>
#include <string>

#include "offline/sqlite.hpp"

namespace pelvarok::testing {

// The JSON text a recorded sale stores for upload; small but of the real shape.
std::string sale_request_json(const std::string& client_sale_id, std::int64_t device_seq);

// Inserts one sale in status "pending" (and the snapshot row it refers to when
// missing). Aborts the test run on failure: a seed that fails is a broken test.
void seed_sale(sqlite::Connection& conn, const std::string& client_sale_id, std::int64_t device_seq,
               std::int64_t sold_at_ms = 1'700'000'000'000);

// Seeds `count` sales "sale-0001"... with device_seq first_seq, first_seq + 1, ...
void seed_sales(sqlite::Connection& conn, int count, std::int64_t first_seq = 1);

// Moves a seeded sale along the status machine to `status` by allowed steps.
void move_sale_to(sqlite::Connection& conn, const std::string& client_sale_id, const std::string& status);

// A single integer the query answers (first row, first column); aborts on failure.
std::int64_t query_i64(sqlite::Connection& conn, const std::string& sql);
// A single text (or "<null>").
std::string query_text(sqlite::Connection& conn, const std::string& sql);

}  // namespace pelvarok::testing
