// The grant limits decided from the running count must be exactly those of a
// full count of the grant's sales, at every sale of a long run in which the
// store is reopened, another connection writes, sales are settled beside the
// till, deleted once synced, written and rolled back, and the grant changes.
#include "offline/grant_sales_tally.hpp"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "offline/db.hpp"
#include "offline/grant_store.hpp"
#include "offline/journal.hpp"
#include "offline/record_sale.hpp"
#include "support/sale_fixture.hpp"
#include "support/seed_sales.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok {
namespace {

using testing::kSaleT0;
using testing::query_i64;
using testing::sale_id;

constexpr std::int64_t kNow = kSaleT0 + 60'000;

// One letter per event:
//   s  a sale of 3,000          b  a sale of 30,000        q  a sale of a tracked item (quota 5 units)
//   R  the store closed and opened again (a restart)
//   o  another connection records a sale of the current grant
//   O  another connection deletes the newest synced sale of the current grant
//   D  this connection settles what is pending and deletes the newest synced sale
//   U  this connection writes a sale of the current grant, counts, and rolls back
//   2  grant-2 becomes current     1  grant-1 becomes current again
struct Script {
  const char* name;
  const char* events;
  std::vector<std::string> reaches;  // decisions besides "ok" the run must meet
};

const Script kScripts[] = {
    // Up to the sale limit of grant-1 (30) and past it, across restarts.
    {"count_limit_across_restarts", "ssssssssssRssssssssssRsssssssssssssR", {"grant_sale_limit"}},
    // Up to the amount limit (200,000) with large sales, then small ones that still fit.
    {"amount_limit", "bbbbbbRbsssb", {"grant_amount_limit"}},
    // Deletes of synced sales bring the count back under the limit, on this
    // connection and on another one.
    {"deletes_free_room", "sssssssssssssssssssssssssssssssDssOssDDsssOOsssRDss", {"grant_sale_limit"}},
    // Sales written by another connection count at once.
    {"other_connection_sells", "sosossooRsoosssssssssssssssoosssss", {"grant_sale_limit"}},
    // A sale counted inside a transaction that then rolls back never counts,
    // the first count of a connection included.
    {"rolled_back_sales", "sUsUUsssssssssssssssssssssssssUsssss", {"grant_sale_limit"}},
    {"rolled_back_first_count", "sRUssssssssssssssssssssssssssssssss", {"grant_sale_limit"}},
    // Grants change under a running count; each keeps its own.
    {"grant_changes", "ssss2ssssssssss1ssss2s1sss2Rss1bbbbbbb", {"grant_sale_limit", "grant_amount_limit"}},
    // The tracked item's quota and the limits together.
    {"quota_and_limits", "qqqqqqsqRqbbbbbbb", {"grant_amount_limit", "quota_exceeded"}},
};

class GrantSalesTally : public ::testing::TestWithParam<Script> {
 protected:
  void SetUp() override {
    path = dir.file("pelvarok-offline.db");
    reopen();
    grant1 = testing::sample_grant("grant-1", kSaleT0);
    grant1.max_sales = 30;
    grant1.max_total_amount = 200'000;
    grant2 = testing::sample_grant("grant-2", kSaleT0);
    grant2.max_sales = 8;
    grant2.max_total_amount = 1'000'000;
    testing::install_grant_and_snapshot(conn, signer, grant1, testing::standard_items());
    current = &grant1;
  }

  void reopen() {
    conn = Connection();
    auto c = open_offline_store(path);
    ASSERT_TRUE(c.ok()) << c.error().display();
    conn = std::move(c).value();
  }

  void make_current(const OfflineGrant& g) {
    auto tx = sqlite::Transaction::begin(conn, sqlite::Transaction::Kind::Immediate);
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(store_grant(conn, signer.token_for(g), signer.key(), kSaleT0).ok());
    ASSERT_TRUE(tx->commit().ok());
    current = &g;
  }

  // What the limits and quota answer when every earlier sale is counted.
  std::string full_count_decision(std::int64_t total, bool tracked) {
    auto used = count_grant_sales(conn, current->grant_id);
    EXPECT_TRUE(used.ok());
    if (used->count >= current->max_sales) return "grant_sale_limit";
    if (used->total_amount + total > current->max_total_amount) return "grant_amount_limit";
    if (tracked) {
      auto stmt = conn.prepare(
          "SELECT count(*) FROM offline_quota WHERE grant_id = ?1 AND variant_id = 'v-1' "
          "AND used_qty + 1000 <= allowed_qty");
      EXPECT_TRUE(stmt->bind(1, std::string_view(current->grant_id)).ok());
      EXPECT_TRUE(*stmt->step());
      if (*stmt->get_i64(0) == 0) return "quota_exceeded";
    }
    return "ok";
  }

  RecordSaleInput cart(char kind) {
    ++next_id;
    if (kind == 'q') return {sale_id(next_id), 5000, {{"v-1", 1000}}, {{"cash", 5000, std::nullopt}}};
    const std::int64_t qty = kind == 'b' ? 10'000 : 1000;
    const std::int64_t total = qty * 3;
    return {sale_id(next_id), total, {{"v-plain", qty}}, {{"card", total, std::nullopt}}};
  }

  // As a sync pass leaves them: most synced, every fifth a conflict.
  void settle_pending(Connection& c) {
    auto batch = claim_pending_batch(c, 50, kNow);
    ASSERT_TRUE(batch.ok());
    for (const auto& sale : *batch) {
      ++settled;
      if (settled % 5 == 0) {
        ASSERT_TRUE(mark_sale_conflict(c, sale.client_sale_id, "stock", "m", kNow).ok());
      } else {
        ASSERT_TRUE(mark_sale_synced(c, sale.client_sale_id, "order-" + sale.client_sale_id, settled, kNow).ok());
      }
    }
  }

  // Deletes the newest synced sale of the current grant; false when there is none.
  bool delete_newest_synced(Connection& c) {
    auto r = sqlite::execute_params(
        c,
        "DELETE FROM offline_sales WHERE rowid = (SELECT max(rowid) FROM offline_sales "
        "WHERE grant_id = ?1 AND status = 'synced')",
        {current->grant_id});
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().description);
    return r.ok() && *r == 1;
  }

  Connection other_connection() {
    auto c = open_offline_store(path);
    EXPECT_TRUE(c.ok());
    return std::move(c).value();
  }

  testing::TempDir dir;
  std::string path;
  testing::GrantSigner signer;
  OfflineGrant grant1, grant2;
  const OfflineGrant* current = nullptr;
  Connection conn;
  std::int64_t next_id = 0;
  std::int64_t settled = 0;
};

TEST_P(GrantSalesTally, DecidesAsTheFullCountAtEverySale) {
  const Script script = GetParam();
  std::mutex store_mutex;  // the store lock the till and the sync thread share
  // Stopped and joined however the body ends, a failed assertion included.
  std::jthread sync_loop([&](const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      {
        std::lock_guard<std::mutex> hold(store_mutex);
        settle_pending(conn);
      }
      std::this_thread::yield();
    }
  });

  std::map<std::string, int> decisions;
  int step = 0;
  for (const char* e = script.events; *e != '\0'; ++e, ++step) {
    std::lock_guard<std::mutex> hold(store_mutex);
    SCOPED_TRACE(std::string("event ") + std::to_string(step) + " '" + *e + "'");
    switch (*e) {
      case 's':
      case 'b':
      case 'q': {
        const RecordSaleInput in = cart(*e);
        const std::string expected = full_count_decision(in.expected_total_amount, *e == 'q');
        auto r = record_sale(conn, signer.key(), in, kNow + step);
        const std::string got = r.ok() ? "ok" : r.error().code;
        ASSERT_EQ(got, expected) << (r.ok() ? "" : r.error().display());
        ++decisions[got];
        break;
      }
      case 'R':
        reopen();
        break;
      case 'o': {
        Connection other = other_connection();
        const RecordSaleInput in = cart('s');
        (void)record_sale(other, signer.key(), in, kNow + step);
        break;
      }
      case 'O': {
        Connection other = other_connection();
        settle_pending(other);
        ASSERT_TRUE(delete_newest_synced(other));
        break;
      }
      case 'D':
        settle_pending(conn);
        ASSERT_TRUE(delete_newest_synced(conn));
        break;
      case 'U': {
        auto tx = sqlite::Transaction::begin(conn, sqlite::Transaction::Kind::Immediate);
        ASSERT_TRUE(tx.ok());
        ++next_id;
        ASSERT_TRUE(sqlite::execute_params(
                        conn,
                        "INSERT INTO offline_sales (client_sale_id, device_seq, tenant_id, device_id, branch_id, "
                        "register_id, user_id, shift_id, grant_id, snapshot_id, sold_at_ms, total_amount, "
                        "paid_amount, payload_hash, request_json, status, created_at_ms, updated_at_ms) "
                        "SELECT ?1, 1000000 + ?2, tenant_id, device_id, branch_id, register_id, user_id, shift_id, "
                        "grant_id, snapshot_id, sold_at_ms, 150000, 150000, 'h', '{}', 'pending', 1, 1 "
                        "FROM offline_sales WHERE grant_id = ?3 LIMIT 1",
                        {sale_id(next_id), next_id, current->grant_id})
                        .ok());
        auto inside = running_grant_sales(conn, current->grant_id);
        ASSERT_TRUE(inside.ok());
        EXPECT_EQ(inside->count, count_grant_sales(conn, current->grant_id)->count);
        tx->rollback();
        break;
      }
      case '1':
        make_current(grant1);
        break;
      case '2':
        make_current(grant2);
        break;
      default:
        FAIL() << "unknown event";
    }
  }
  sync_loop.request_stop();
  sync_loop.join();

  for (const OfflineGrant* g : {&grant1, &grant2}) {
    auto running = running_grant_sales(conn, g->grant_id);
    auto full = count_grant_sales(conn, g->grant_id);
    ASSERT_TRUE(running.ok() && full.ok());
    EXPECT_EQ(running->count, full->count) << g->grant_id;
    EXPECT_EQ(running->total_amount, full->total_amount) << g->grant_id;
  }
  // Each script reaches what it was written for, so no case passes unexercised.
  EXPECT_GT(decisions["ok"], 0);
  for (const auto& code : script.reaches) EXPECT_GT(decisions[code], 0) << code;
}

INSTANTIATE_TEST_SUITE_P(Scripts, GrantSalesTally, ::testing::ValuesIn(kScripts),
                         [](const ::testing::TestParamInfo<Script>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace pelvarok
