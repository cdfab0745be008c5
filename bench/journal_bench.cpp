// The page's road of an offline sale (take the store lock, record, release)
// over 2,000 sequential sales on a real store file with the store's own
// pragmas, against a baseline measured in the same run: a bare transaction
// that inserts the same rows into the same schema. Also the same while a
// sync loop claims and settles sales beside it.
//
// Each case reports p50, p95, p99 and max latency in microseconds and each as
// a ratio to the baseline of the same cart size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include "app_state.hpp"
#include "offline/db.hpp"
#include "offline/journal.hpp"
#include "offline/record_sale.hpp"
#include "support/sale_fixture.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok {
namespace {

constexpr int kSales = 2000;
using Clock = std::chrono::steady_clock;

struct Percentiles {
  double p50 = 0, p95 = 0, p99 = 0, max = 0;
};

Percentiles percentiles(std::vector<double> us) {
  std::sort(us.begin(), us.end());
  auto at = [&](double q) { return us[std::min(us.size() - 1, static_cast<std::size_t>(q * us.size()))]; };
  return {at(0.50), at(0.95), at(0.99), us.back()};
}

std::map<int, Percentiles>& baselines() {
  static std::map<int, Percentiles> b;
  return b;
}

void report(benchmark::State& state, const Percentiles& p, int lines) {
  state.counters["p50_us"] = p.p50;
  state.counters["p95_us"] = p.p95;
  state.counters["p99_us"] = p.p99;
  state.counters["max_us"] = p.max;
  auto it = baselines().find(lines);
  if (it != baselines().end()) {
    state.counters["p50_x"] = p.p50 / it->second.p50;
    state.counters["p95_x"] = p.p95 / it->second.p95;
    state.counters["p99_x"] = p.p99 / it->second.p99;
    state.counters["max_x"] = p.max / it->second.max;
  }
}

OfflineGrant bench_grant() {
  OfflineGrant g = testing::sample_grant("grant-bench", testing::kSaleT0);
  g.max_sales = 1'000'000;
  g.max_total_amount = 9'000'000'000'000'000;
  g.quota = {};
  return g;
}

RecordSaleInput cart(std::int64_t n, int lines, int catalog_size) {
  RecordSaleInput in;
  in.client_sale_id = testing::sale_id(n);
  std::int64_t total = 0;
  for (int i = 0; i < lines; ++i) {
    const int item = 1 + static_cast<int>((n * 7919 + i * 104729) % catalog_size);
    in.lines.push_back({[&] {
                          char id[32];
                          std::snprintf(id, sizeof id, "item-%05d", item);
                          return std::string(id);
                        }(),
                        1000});
    total += 1000 + item;
  }
  in.expected_total_amount = total;
  in.payments = {{"card", total, std::nullopt}};
  return in;
}

// The baseline: the same rows, the same schema and pragmas, no checks.
void BM_BareTransaction(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  testing::TempDir dir;
  auto conn = open_offline_store(dir.file("pelvarok-offline.db"));
  if (!conn || !conn->exec("INSERT INTO catalog_snapshots VALUES ('snap', 't', 'b', 'c', 1, 1)").ok()) {
    state.SkipWithError("store");
    return;
  }
  std::vector<double> us;
  us.reserve(kSales);
  for (auto _ : state) {
    for (int n = 1; n <= kSales; ++n) {
      const auto start = Clock::now();
      auto tx = sqlite::Transaction::begin(*conn, sqlite::Transaction::Kind::Immediate);
      const std::string id = testing::sale_id(n);
      (void)sqlite::execute_params(
          *conn,
          "INSERT INTO offline_sales (client_sale_id, device_seq, tenant_id, device_id, branch_id, register_id, "
          "user_id, shift_id, grant_id, snapshot_id, sold_at_ms, total_amount, paid_amount, payload_hash, "
          "request_json, status, created_at_ms, updated_at_ms) VALUES (?1, ?2, 't', 'd', 'b', 'r', 'u', 's', 'g', "
          "'snap', 1, 100, 100, 'h', '{}', 'pending', 1, 1)",
          {id, std::int64_t{n}});
      auto line = conn->prepare(
          "INSERT INTO offline_sale_lines VALUES (?1, ?2, 'v', 'Mahsulot', '', 'pcs', 1000, 1000, 1000)");
      for (int i = 1; i <= lines; ++i) {
        line->reset();
        (void)line->bind(1, std::string_view(id));
        (void)line->bind(2, std::int64_t{i});
        (void)line->run();
      }
      (void)sqlite::execute_params(*conn, "INSERT INTO offline_sale_payments VALUES (?1, 'card', 100, NULL, NULL)",
                                   {id});
      (void)tx->commit();
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
  }
  const Percentiles p = percentiles(us);
  baselines()[lines] = p;
  report(state, p, -1);
}

void record_run(benchmark::State& state, bool with_sync) {
  const int lines = static_cast<int>(state.range(0));
  const int catalog = static_cast<int>(state.range(1));
  testing::TempDir dir;
  auto opened = open_offline_store(dir.file("pelvarok-offline.db"));
  if (!opened) {
    state.SkipWithError("store");
    return;
  }
  testing::GrantSigner signer;
  testing::install_grant_and_snapshot(*opened, signer, bench_grant(), testing::many_items(catalog));
  StoreLock store(std::move(opened).value());
  const GrantKey key = signer.key();

  std::atomic<bool> stop{false};
  std::atomic<std::int64_t> settled{0};
  std::thread sync_loop;
  if (with_sync) {
    // What a sync pass does to the journal: claim a batch, settle each sale.
    sync_loop = std::thread([&] {
      std::int64_t order = 0;
      while (!stop.load()) {
        std::vector<ClaimedSale> batch;
        {
          StoreGuard guard = store.lock();
          auto claimed = claim_pending_batch(guard.conn(), 50, testing::kSaleT0 + 10);
          if (claimed) batch = std::move(*claimed);
        }
        for (const auto& sale : batch) {
          StoreGuard guard = store.lock();
          ++order;
          (void)mark_sale_synced(guard.conn(), sale.client_sale_id, "order-" + std::to_string(order), order,
                                 testing::kSaleT0 + 10);
          ++settled;
        }
        if (batch.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  std::vector<double> us;
  us.reserve(kSales);
  for (auto _ : state) {
    for (int n = 1; n <= kSales; ++n) {
      const RecordSaleInput in = cart(n, lines, catalog);
      const auto start = Clock::now();
      {
        StoreGuard guard = store.lock();
        auto r = record_sale(guard.conn(), key, in, testing::kSaleT0 + 1000 + n);
        if (!r) {
          state.SkipWithError(r.error().display().c_str());
          break;
        }
      }
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
  }
  stop = true;
  if (sync_loop.joinable()) sync_loop.join();
  if (us.size() != static_cast<std::size_t>(kSales)) return;
  report(state, percentiles(us), lines);
  if (with_sync) state.counters["settled"] = static_cast<double>(settled.load());
}

void BM_RecordSale(benchmark::State& state) { record_run(state, false); }
void BM_RecordSaleWithSync(benchmark::State& state) { record_run(state, true); }

// The baselines run first so every ratio has its denominator.
BENCHMARK(BM_BareTransaction)->Arg(1)->Arg(20)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordSale)
    ->ArgsProduct({{1, 20, 200}, {1000, 50000}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordSaleWithSync)
    ->ArgsProduct({{1, 20, 200}, {1000, 50000}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelvarok

BENCHMARK_MAIN();
