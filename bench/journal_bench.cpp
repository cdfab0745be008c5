// The page's road of an offline sale (take the store lock, record, release) on
// a real store file with the store's own pragmas, against an honest baseline
// measured in the same run: a bare durable transaction that writes exactly
// the rows the sale wrote (the same sale row with its request_json and
// payload hash, the same line and payment rows) into a copy of the same store.
//
// Each cell starts from a store that already holds `earlier` sales of the
// current grant (5 lines each, as a typical cart) and a catalog of `catalog`
// items; the baseline's store is a byte copy of it. The sale and its baseline
// alternate sale by sale, so a change in the disk's speed falls on both.
// With `sync` a loop beside each store claims and settles sales as the sync
// pass does (a batch claimed, uploaded without the lock, settled in one
// transaction), through that store's lock, which the sale and the baseline
// take too.
//
// Each cell reports p50, p95, p99 and max in microseconds, and each as a
// ratio to the baseline of the same cell; a table of all cells follows.
// JOURNAL_BENCH_SALES sets the measured sales per cell (default 1000).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>
#include <tuple>

#include "json/offline_json.hpp"
#include "offline/db.hpp"
#include "offline/journal.hpp"
#include "offline/record_sale.hpp"
#include "state/app_state.hpp"
#include "support/sale_fixture.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSeedLines = 5;

int measured_sales() {
  const char* env = std::getenv("JOURNAL_BENCH_SALES");
  const int n = env != nullptr ? std::atoi(env) : 0;
  return n > 0 ? n : 1000;
}

struct Percentiles {
  double p50 = 0, p95 = 0, p99 = 0, max = 0;
};

Percentiles percentiles(std::vector<double> us) {
  std::sort(us.begin(), us.end());
  auto at = [&](double q) { return us[std::min(us.size() - 1, static_cast<std::size_t>(q * us.size()))]; };
  return {at(0.50), at(0.95), at(0.99), us.back()};
}

struct Cell {
  int lines, catalog, earlier;
  bool sync;
  Percentiles sale, base;
};
std::vector<Cell>& cells() {
  static std::vector<Cell> all;
  return all;
}

OfflineGrant bench_grant() {
  OfflineGrant g = testing::sample_grant("grant-bench", testing::kSaleT0);
  g.max_sales = 1'000'000;
  g.max_total_amount = 9'000'000'000'000'000;
  g.quota = {};
  return g;
}

std::string item_id(int item) {
  char id[32];
  std::snprintf(id, sizeof id, "item-%05d", item);
  return id;
}

RecordSaleInput cart(std::int64_t n, int lines, int catalog_size) {
  RecordSaleInput in;
  in.client_sale_id = testing::sale_id(n);
  std::int64_t total = 0;
  for (int i = 0; i < lines; ++i) {
    const int item = 1 + static_cast<int>((n * 7919 + i * 104729) % catalog_size);
    in.lines.push_back({item_id(item), 1000});
    total += 1000 + item;
  }
  in.expected_total_amount = total;
  in.payments = {{"card", total, std::nullopt}};
  return in;
}

void must(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "journal_bench: %s\n", what.c_str());
    std::abort();
  }
}

// Sales of the grant as record_sale leaves them, written in one transaction:
// the rows a long offline day has put in the journal before the measured sales.
void seed_earlier_sales(sqlite::Connection& conn, const OfflineGrant& g, int count, int catalog) {
  auto tx = sqlite::Transaction::begin(conn, sqlite::Transaction::Kind::Immediate);
  must(tx.ok(), "seed begin");
  std::string snapshot;
  {
    auto stmt = conn.prepare("SELECT snapshot_id FROM catalog_snapshots WHERE is_current = 1");
    must(stmt.ok() && *stmt->step(), "seed snapshot");
    snapshot = *stmt->get_text(0);
  }
  for (int s = 1; s <= count; ++s) {
    const RecordSaleInput in = cart(1'000'000 + s, kSeedLines, catalog);
    SaleRequest request{in.client_sale_id, s, g.device_id, g.grant_id, g.shift_id, snapshot, g.catalog_version,
                        testing::kSaleT0 + s, in.expected_total_amount, {}, {}};
    for (const auto& l : in.lines) request.lines.push_back({l.variant_id, l.qty, 1000});
    request.payments.push_back({"card", in.expected_total_amount, std::nullopt, std::nullopt});
    auto sale = sqlite::execute_params(
        conn,
        "INSERT INTO offline_sales (client_sale_id, device_seq, tenant_id, device_id, branch_id, register_id, "
        "user_id, shift_id, grant_id, snapshot_id, sold_at_ms, total_amount, paid_amount, payload_hash, "
        "request_json, status, created_at_ms, updated_at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
        "?10, ?11, ?12, ?12, ?13, ?14, 'pending', ?11, ?11)",
        {in.client_sale_id, std::int64_t{s}, g.tenant_id, g.device_id, g.branch_id, g.register_id, g.user_id,
         g.shift_id, g.grant_id, snapshot, testing::kSaleT0 + s, in.expected_total_amount, sale_payload_hash(in),
         write_sale_request(request)});
    must(sale.ok(), "seed sale");
    for (int i = 0; i < kSeedLines; ++i) {
      auto line = sqlite::execute_params(
          conn, "INSERT INTO offline_sale_lines VALUES (?1, ?2, ?3, ?4, '', 'pcs', 1000, 1000, 1000)",
          {in.client_sale_id, std::int64_t{i + 1}, in.lines[i].variant_id, "Mahsulot " + in.lines[i].variant_id});
      must(line.ok(), "seed line");
    }
    auto pay = sqlite::execute_params(conn, "INSERT INTO offline_sale_payments VALUES (?1, 'card', ?2, NULL, NULL)",
                                      {in.client_sale_id, in.expected_total_amount});
    must(pay.ok(), "seed payment");
  }
  must(sqlite::execute_params(conn, "INSERT INTO device_counters (name, value) VALUES ('sale_seq', ?1)",
                              {std::int64_t{count}})
           .ok(),
       "seed counter");
  must(tx->commit().ok(), "seed commit");
}

// One store per (catalog, earlier sales), made once and copied for each cell.
const testing::GrantSigner& template_signer() {
  static testing::GrantSigner signer;
  return signer;
}

std::string template_store(int catalog, int earlier) {
  static testing::TempDir dir;
  static std::map<std::pair<int, int>, std::string> made;
  auto key = std::make_pair(catalog, earlier);
  if (auto it = made.find(key); it != made.end()) return it->second;
  const std::string path = dir.file("c" + std::to_string(catalog) + "-e" + std::to_string(earlier) + ".db");
  {
    auto conn = open_offline_store(path);
    must(conn.ok(), "template store");
    testing::install_grant_and_snapshot(*conn, template_signer(), bench_grant(), testing::many_items(catalog));
    seed_earlier_sales(*conn, bench_grant(), earlier, catalog);
    must(conn->exec("PRAGMA wal_checkpoint(TRUNCATE)").ok(), "checkpoint");
  }
  made[key] = path;
  return path;
}

// The rows one sale wrote, read back from the till's store (untimed), as the
// values the baseline binds.
struct SaleRows {
  std::vector<sqlite::Value> sale;
  std::vector<std::vector<sqlite::Value>> lines, payments;
};

std::vector<std::vector<sqlite::Value>> read_rows(sqlite::Connection& conn, const std::string& sql,
                                                  const std::string& id) {
  auto stmt = conn.prepare(sql);
  must(stmt.ok() && stmt->bind(1, std::string_view(id)).ok(), "read back");
  std::vector<std::vector<sqlite::Value>> rows;
  for (;;) {
    auto row = stmt->step();
    must(row.ok(), "read back step");
    if (!*row) break;
    std::vector<sqlite::Value> values;
    for (int c = 0; c < stmt->column_count(); ++c) {
      if (stmt->is_null(c)) {
        values.emplace_back();
      } else if (auto i = stmt->get_i64(c)) {
        values.emplace_back(*i);
      } else {
        values.emplace_back(*stmt->get_text(c));
      }
    }
    rows.push_back(std::move(values));
  }
  return rows;
}

SaleRows rows_of(sqlite::Connection& conn, const std::string& id) {
  SaleRows r;
  auto sale = read_rows(conn, "SELECT * FROM offline_sales WHERE client_sale_id = ?1", id);
  must(sale.size() == 1, "sale row");
  r.sale = std::move(sale.front());
  r.lines = read_rows(conn, "SELECT * FROM offline_sale_lines WHERE client_sale_id = ?1 ORDER BY line_no", id);
  r.payments = read_rows(conn, "SELECT * FROM offline_sale_payments WHERE client_sale_id = ?1", id);
  return r;
}

std::string insert_sql(const char* table, std::size_t columns) {
  std::string sql = std::string("INSERT INTO ") + table + " VALUES (";
  for (std::size_t i = 1; i <= columns; ++i) sql += (i > 1 ? ", ?" : "?") + std::to_string(i);
  return sql + ")";
}

// The baseline: the same rows in one immediate, durable transaction, no checks.
// Kept out of line so an instruction count can be taken of it alone.
[[gnu::noinline]] void bare_insert_sale(sqlite::Connection& conn, const SaleRows& rows) {
  auto tx = sqlite::Transaction::begin(conn, sqlite::Transaction::Kind::Immediate);
  must(tx.ok(), "baseline begin");
  must(sqlite::execute_params(conn, insert_sql("offline_sales", rows.sale.size()), rows.sale).ok(), "baseline sale");
  if (!rows.lines.empty()) {
    auto line = conn.prepare(insert_sql("offline_sale_lines", rows.lines.front().size()));
    must(line.ok(), "baseline line");
    for (const auto& l : rows.lines) {
      line->reset();
      must(line->bind_all(l).ok() && line->run().ok(), "baseline line");
    }
  }
  for (const auto& p : rows.payments) {
    must(sqlite::execute_params(conn, insert_sql("offline_sale_payments", p.size()), p).ok(), "baseline payment");
  }
  must(tx->commit().ok(), "baseline commit");
}

// What a sync pass does to the journal: claim a batch under the lock, upload
// it without the lock, then settle the batch in one transaction.
class SyncLoop {
 public:
  explicit SyncLoop(StoreLock& store) : thread_([this, &store] { run(store); }) {}
  ~SyncLoop() { stop(); }
  SyncLoop(const SyncLoop&) = delete;
  SyncLoop& operator=(const SyncLoop&) = delete;

  // Stops and joins the loop; answers the sales it settled.
  std::int64_t stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return settled_;
  }

 private:
  void run(StoreLock& store) {
    std::int64_t order = 0;
    while (!stop_.load()) {
      std::vector<ClaimedSale> batch;
      {
        StoreGuard guard = store.lock();
        auto claimed = claim_pending_batch(guard.conn(), 50, testing::kSaleT0 + 10);
        if (claimed) batch = std::move(*claimed);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the server's round trip
      if (batch.empty()) continue;
      StoreGuard guard = store.lock();
      auto tx = sqlite::Transaction::begin(guard.conn(), sqlite::Transaction::Kind::Immediate);
      if (!tx) continue;
      for (const auto& sale : batch) {
        ++order;
        (void)mark_sale_synced(guard.conn(), sale.client_sale_id, "order-" + std::to_string(order), order,
                               testing::kSaleT0 + 10);
      }
      if (tx->commit()) settled_ += static_cast<std::int64_t>(batch.size());
    }
  }

  std::atomic<bool> stop_{false};
  std::int64_t settled_ = 0;
  std::thread thread_;  // last: starts once the members above exist
};

void BM_Sale(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const int catalog = static_cast<int>(state.range(1));
  const int earlier = static_cast<int>(state.range(2));
  const bool with_sync = state.range(3) != 0;
  const int sales = measured_sales();

  const std::string source = template_store(catalog, earlier);
  testing::TempDir dir;
  const std::string till_path = dir.file("pelvarok-offline.db");
  const std::string base_path = dir.file("baseline.db");
  std::filesystem::copy_file(source, till_path);
  std::filesystem::copy_file(source, base_path);
  auto till_conn = open_offline_store(till_path);
  auto base = open_offline_store(base_path);
  must(till_conn.ok() && base.ok(), "cell stores");
  StoreLock store(std::move(till_conn).value());
  StoreLock base_store(std::move(base).value());
  const GrantKey key = template_signer().key();

  // Both stores get the same loop beside them, so the lock it holds and the
  // disk flushes it causes fall on the sale and its baseline alike.
  std::unique_ptr<SyncLoop> till_sync, base_sync;
  if (with_sync) {
    till_sync = std::make_unique<SyncLoop>(store);
    base_sync = std::make_unique<SyncLoop>(base_store);
  }

  std::vector<double> sale_us, base_us;
  sale_us.reserve(sales);
  base_us.reserve(sales);
  for (auto _ : state) {
    for (int n = 1; n <= sales; ++n) {
      const RecordSaleInput in = cart(n, lines, catalog);
      auto start = Clock::now();
      {
        StoreGuard guard = store.lock();
        auto r = record_sale(guard.conn(), key, in, testing::kSaleT0 + 1000 + n);
        if (!r) {
          state.SkipWithError(r.error().display().c_str());
          break;
        }
      }
      sale_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      SaleRows rows;
      {
        StoreGuard guard = store.lock();
        rows = rows_of(guard.conn(), in.client_sale_id);
      }
      start = Clock::now();
      {
        StoreGuard guard = base_store.lock();
        bare_insert_sale(guard.conn(), rows);
      }
      base_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
  }
  const std::int64_t settled = till_sync ? till_sync->stop() : 0;
  if (base_sync) base_sync->stop();
  if (sale_us.size() != static_cast<std::size_t>(sales)) return;
  const Percentiles s = percentiles(sale_us), b = percentiles(base_us);
  state.counters["p50_us"] = s.p50;
  state.counters["p99_us"] = s.p99;
  state.counters["p50_x"] = s.p50 / b.p50;
  state.counters["p95_x"] = s.p95 / b.p95;
  state.counters["p99_x"] = s.p99 / b.p99;
  state.counters["max_x"] = s.max / b.max;
  if (with_sync) state.counters["settled"] = static_cast<double>(settled);
  cells().push_back({lines, catalog, earlier, with_sync, s, b});
}

BENCHMARK(BM_Sale)
    ->ArgNames({"lines", "catalog", "earlier", "sync"})
    ->ArgsProduct({{1, 20, 200}, {1000, 50000}, {100, 2000, 20000}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void print_table() {
  if (cells().empty()) return;
  std::printf("\n%d measured sales per cell; times in microseconds; x = sale / baseline of the same cell\n",
              measured_sales());
  std::printf("%5s %7s %7s %4s | %8s %8s %8s %8s | %8s %8s %8s %8s | %6s %6s %6s %6s\n", "lines", "catalog",
              "earlier", "sync", "p50", "p95", "p99", "max", "base50", "base95", "base99", "basemax", "p50x",
              "p95x", "p99x", "maxx");
  auto sorted = cells();
  std::sort(sorted.begin(), sorted.end(), [](const Cell& a, const Cell& b) {
    return std::tie(a.sync, a.lines, a.catalog, a.earlier) < std::tie(b.sync, b.lines, b.catalog, b.earlier);
  });
  for (const Cell& c : sorted) {
    std::printf("%5d %7d %7d %4s | %8.0f %8.0f %8.0f %8.0f | %8.0f %8.0f %8.0f %8.0f | %6.2f %6.2f %6.2f %6.2f\n",
                c.lines, c.catalog, c.earlier, c.sync ? "yes" : "no", c.sale.p50, c.sale.p95, c.sale.p99,
                c.sale.max, c.base.p50, c.base.p95, c.base.p99, c.base.max, c.sale.p50 / c.base.p50,
                c.sale.p95 / c.base.p95, c.sale.p99 / c.base.p99, c.sale.max / c.base.max);
  }
}

}  // namespace
}  // namespace pelvarok

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  pelvarok::print_table();
  return 0;
}
