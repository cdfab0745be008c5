// One sync pass uploading 10,000 pending sales to the fake shop server on
// loopback. Besides the rate, it splits the pass's time: the core's own work
// on the sales (claiming, building the bodies, settling the verdicts) against
// the fake server's handling of the same requests, measured in the same run.

#include <benchmark/benchmark.h>

#include <memory>

#include "support/till_fixture.hpp"
#include "sync/sync_pass.hpp"

namespace {

using pelvarok::SalesTimings;
using pelvarok::testing::TillFixture;

constexpr int kSales = 10'000;
constexpr std::int64_t kNow = 1'700'003'600'000;

double ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_SyncUploadTenThousandSales(benchmark::State& state) {
  double total_ms = 0, core_ms = 0, fake_ms = 0, exchange_ms = 0, claim_ms = 0, build_ms = 0, settle_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto till = std::make_unique<TillFixture>();
    till->pair_and_sign_in();
    // Renew once before, so the measured pass is about sales only.
    (void)till->sync(kNow - 1000);
    till->seed_sales(kSales);
    const auto fake_before = till->server().handling_time();
    SalesTimings timings;
    state.ResumeTiming();

    auto& app = till->state();
    const auto started = std::chrono::steady_clock::now();
    auto out = pelvarok::run_sync_pass(app.store, till->secrets(), app.grant_key, app.server_reach, kNow, &timings);
    const auto elapsed = std::chrono::steady_clock::now() - started;

    state.PauseTiming();
    if (out.synced != static_cast<std::uint64_t>(kSales) || out.error) {
      state.SkipWithError("the pass did not sync every sale");
      break;
    }
    total_ms += ms(elapsed);
    core_ms += ms(timings.claim + timings.build + timings.settle);
    claim_ms += ms(timings.claim);
    build_ms += ms(timings.build);
    settle_ms += ms(timings.settle);
    exchange_ms += ms(timings.exchange);
    fake_ms += ms(till->server().handling_time() - fake_before);
    till.reset();
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["sales_per_s"] = benchmark::Counter(kSales * n / (total_ms / 1000.0));
  state.counters["pass_ms"] = total_ms / n;
  state.counters["core_ms"] = core_ms / n;
  state.counters["claim_ms"] = claim_ms / n;
  state.counters["build_ms"] = build_ms / n;
  state.counters["settle_ms"] = settle_ms / n;
  state.counters["fake_ms"] = fake_ms / n;
  state.counters["exchange_ms"] = exchange_ms / n;  // agent + loopback + fake, reply reading included
  state.counters["core_share_of_core_plus_fake"] = core_ms / (core_ms + fake_ms);
}
BENCHMARK(BM_SyncUploadTenThousandSales)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
