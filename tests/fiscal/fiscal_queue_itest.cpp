#include "fiscal/fiscal_queue.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "fakes/fake_fiscal_module.hpp"
#include "fiscal/app_store_access.hpp"
#include "fiscal/fiscal_client.hpp"
#include "fiscal/fiscal_document.hpp"
#include "fiscal/fiscal_settings.hpp"
#include "offline/db.hpp"
#include "support/store_fixture.hpp"

namespace pelvarok {
namespace {

using testing::FakeFiscalModule;
using testing::FakeReply;
using testing::kFakeFactoryId;
using namespace std::chrono_literals;

FiscalSaleInput sale(std::string order_id, std::int64_t amount = 15000) {
  FiscalSaleInput in;
  in.order_id = std::move(order_id);
  in.time = "2024-05-01 14:30:00";
  FiscalLine l;
  l.name = "Non";
  l.spic = "10202001001000000";
  l.package_code = "1504598";
  l.qty = 1000;
  l.line_amount = amount;
  l.vat_bp = 1200;
  in.lines = {l};
  in.cash_amount = amount;
  return in;
}

class FiscalQueue : public testing::FiscalStoreFixture {
 protected:
  void SetUp() override {
    FiscalStoreFixture::SetUp();
    if (HasFatalFailure()) return;
    configure(true, std::string(kFakeFactoryId));
  }
  void configure(bool enabled, std::optional<std::string> factory, std::string url = "") {
    auto s = save_fiscal_settings(conn, {enabled, url.empty() ? module.base_url() : url, factory, std::nullopt}, 1);
    ASSERT_TRUE(s.ok()) << s.error().display();
  }
  std::optional<std::string> column(const std::string& doc_key, const std::string& name) {
    auto s = conn.prepare("SELECT " + name + " FROM fiscal_receipts WHERE doc_key = ?1");
    EXPECT_TRUE(s.ok());
    EXPECT_TRUE(s->bind(1, std::string_view(doc_key)).ok());
    EXPECT_TRUE(*s->step());
    if (s->is_null(0)) return std::nullopt;
    auto t = s->get_text(0);
    if (t) return *t;
    return std::to_string(*s->get_i64(0));
  }
  std::int64_t rows() {
    auto s = conn.prepare("SELECT count(*) FROM fiscal_receipts");
    EXPECT_TRUE(s.ok() && *s->step());
    return *s->get_i64(0);
  }

  FakeFiscalModule module;
};

TEST_F(FiscalQueue, RegistersAndKeepsTheModulesAnswer) {
  full_receipts_pending().store(false);
  auto r = enqueue_fiscal_receipt(*store, sale("o-1"), 1000);
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(r->doc_key, "sale:o-1");
  EXPECT_EQ(r->operation, "sale");
  EXPECT_EQ(r->status, "registered");
  EXPECT_EQ(r->attempts, 1);
  EXPECT_EQ(r->total_amount, 15000);
  EXPECT_EQ(r->terminal_id, std::string(testing::kFakeTerminalId));
  EXPECT_EQ(r->receipt_seq, 101);
  ASSERT_TRUE(r->fiscal_time && r->fiscal_sign && r->qr_url);
  EXPECT_EQ(r->fiscal_time->size(), 14u);
  EXPECT_EQ(r->fiscal_sign->size(), 12u);
  EXPECT_NE(r->qr_url->find("r=101"), std::string::npos);
  EXPECT_FALSE(r->server_synced);
  EXPECT_EQ(r->created_at_ms, 1000);
  EXPECT_TRUE(full_receipts_pending().load());
  // The module got exactly the stored document.
  auto txids = module.registered_txids();
  ASSERT_EQ(txids.size(), 1u);
  EXPECT_EQ(module.receipt_of(txids[0]).dump(), *column("sale:o-1", "receipt_json"));
  EXPECT_EQ(column("sale:o-1", "txid"), txids[0]);
  auto got = get_fiscal_receipt(conn, "sale:o-1");
  ASSERT_TRUE(got.ok() && got->has_value());
  EXPECT_EQ(**got, *r);
}

TEST_F(FiscalQueue, SecondRegistrationMakesNoModuleCall) {
  auto first = enqueue_fiscal_receipt(*store, sale("o-1"), 1000);
  ASSERT_TRUE(first.ok());
  const auto calls = module.requests().size();
  auto second = enqueue_fiscal_receipt(*store, sale("o-1", 99999), 2000);
  ASSERT_TRUE(second.ok()) << second.error().display();
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(module.requests().size(), calls);
  auto retried = retry_fiscal_receipt(*store, "sale:o-1", 3000);
  ASSERT_TRUE(retried.ok());
  EXPECT_EQ(*retried, *first);
  EXPECT_EQ(module.requests().size(), calls);
}

TEST_F(FiscalQueue, RegisterFailureThenRetryResendsTheSameTxidOnly) {
  module.script(testing::kEpRegister, FakeReply::json(500, {{"Message", "FISCAL_DRIVE_BUSY"}}), 1);
  auto failed = enqueue_fiscal_receipt(*store, sale("o-1"), 1000);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().code, "fiscal_error");
  EXPECT_EQ(failed.error().message, "Fiskal modul xatosi: FISCAL_DRIVE_BUSY");
  auto row = get_fiscal_receipt(conn, "sale:o-1");
  ASSERT_TRUE(row.ok() && row->has_value());
  EXPECT_EQ((*row)->status, "failed");
  EXPECT_EQ((*row)->attempts, 1);
  EXPECT_EQ((*row)->error, "Fiskal modul xatosi: FISCAL_DRIVE_BUSY");
  const auto txid = column("sale:o-1", "txid");
  ASSERT_TRUE(txid.has_value());

  // Registering the same document again with other lines sends the stored one.
  auto retried = enqueue_fiscal_receipt(*store, sale("o-1", 777), 2000);
  ASSERT_TRUE(retried.ok()) << retried.error().display();
  EXPECT_EQ(retried->status, "registered");
  EXPECT_EQ(retried->attempts, 2);
  EXPECT_EQ(retried->error, std::nullopt);
  EXPECT_EQ(retried->total_amount, 15000);
  EXPECT_EQ(module.count(testing::kEpGetTxid), 1u);
  EXPECT_EQ(module.count(testing::kEpRegister), 2u);
  for (const auto& req : module.requests()) {
    if (req.path.starts_with(testing::kEpRegister)) {
      EXPECT_EQ(req.body, "{\"TXID\":\"" + *txid + "\"}");
    }
  }
}

TEST_F(FiscalQueue, ModuleDownLeavesAFailedRowWithoutTxid) {
  configure(true, std::string(kFakeFactoryId), "http://127.0.0.1:1");
  auto r = enqueue_fiscal_receipt(*store, sale("o-1"), 1000);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "fiscal_unavailable");
  EXPECT_EQ(r.error().message, std::string(kFiscalUnavailableMessage));
  EXPECT_EQ(column("sale:o-1", "status"), "failed");
  EXPECT_EQ(column("sale:o-1", "attempts"), "1");
  EXPECT_EQ(column("sale:o-1", "txid"), std::nullopt);
  EXPECT_EQ(column("sale:o-1", "error"), std::string(kFiscalUnavailableMessage));
}

TEST_F(FiscalQueue, SettingsGateComesFirst) {
  ASSERT_TRUE(enqueue_fiscal_receipt(*store, sale("o-1"), 1000).ok());
  configure(false, std::nullopt);
  for (auto r : {enqueue_fiscal_receipt(*store, sale("o-1"), 2000), retry_fiscal_receipt(*store, "sale:o-1", 2000)}) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "fiscal_disabled");
    EXPECT_EQ(r.error().message, "Fiskal chek bu kassada yoqilmagan");
  }
  // On, but the drive was taken away behind the settings' back.
  ASSERT_TRUE(conn.exec("UPDATE fiscal_settings SET enabled = 1, factory_id = NULL").ok());
  auto none = enqueue_fiscal_receipt(*store, sale("o-2"), 2000);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().code, "fiscal_invalid");
  EXPECT_EQ(none.error().message, "Fiskal modul tanlanmagan");
  EXPECT_EQ(rows(), 1);
}

TEST_F(FiscalQueue, RefusedInputsStoreNothing) {
  FiscalSaleInput bad = sale("o-1");
  bad.lines[0].spic = "123";
  auto r = enqueue_fiscal_receipt(*store, bad, 1000);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "fiscal_invalid");
  EXPECT_EQ(r.error().message, "Non: MXIK kodi 17 raqam bo'lishi kerak (mahsulot kartasida to'ldiring)");

  // A refund with neither sale id passes the document rules but not the table's.
  FiscalSaleInput refund = sale("x");
  refund.operation = Operation::kRefund;
  refund.order_id.reset();
  refund.return_id = "r-1";
  refund.refund = RefundRef{"T", 3, "20240501143000", "123456789012"};
  auto no_sale = enqueue_fiscal_receipt(*store, refund, 1000);
  ASSERT_FALSE(no_sale.ok());
  EXPECT_EQ(no_sale.error().code, "storage_error");
  EXPECT_TRUE(no_sale.error().message.starts_with("Lokal baza xatosi: ")) << no_sale.error().message;

  FiscalSaleInput free = sale("o-2");
  free.lines[0].discount_amount = free.lines[0].line_amount;
  free.cash_amount = 0;
  auto zero = enqueue_fiscal_receipt(*store, free, 1000);
  ASSERT_FALSE(zero.ok());
  EXPECT_EQ(zero.error().code, "storage_error");
  EXPECT_EQ(rows(), 0);
  EXPECT_TRUE(module.requests().empty());
}

TEST_F(FiscalQueue, RetryOfUnknownKeyIsNotFound) {
  auto r = retry_fiscal_receipt(*store, "sale:nope", 1000);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "not_found");
  EXPECT_EQ(r.error().message, "Fiskal chek topilmadi");
}

TEST_F(FiscalQueue, UnreadableStoredDocumentFailsTheAttempt) {
  ASSERT_TRUE(conn.exec("INSERT INTO fiscal_receipts (doc_key, operation, order_id, factory_id, receipt_json, "
                        "total_amount, created_at_ms, updated_at_ms) VALUES ('sale:b', 'sale', 'b', 'LG', '{', 5, 1, 1)")
                  .ok());
  auto r = retry_fiscal_receipt(*store, "sale:b", 1000);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "storage_error");
  EXPECT_NE(r.error().message.find("parse error"), std::string::npos) << r.error().message;
  EXPECT_EQ(column("sale:b", "status"), "failed");
  EXPECT_EQ(column("sale:b", "attempts"), "1");
  EXPECT_EQ(column("sale:b", "error"), r.error().message);
  EXPECT_TRUE(module.requests().empty());
}

TEST_F(FiscalQueue, RowKeepsItsDriveAfterASettingsChange) {
  module.script(testing::kEpRegister, FakeReply::json(500, {{"Message", "BUSY"}}), 1);
  ASSERT_FALSE(enqueue_fiscal_receipt(*store, sale("o-1"), 1000).ok());
  configure(true, "ANOTHER-DRIVE");
  auto r = retry_fiscal_receipt(*store, "sale:o-1", 2000);
  ASSERT_TRUE(r.ok()) << r.error().display();
  auto log = module.requests();
  EXPECT_EQ(log.back().path, std::string(testing::kEpRegister) + std::string(kFakeFactoryId));
}

TEST_F(FiscalQueue, RegisteredRowCannotBeChangedOrDeleted) {
  ASSERT_TRUE(enqueue_fiscal_receipt(*store, sale("o-1"), 1000).ok());
  for (std::string sql : {"UPDATE fiscal_receipts SET status = 'failed' WHERE doc_key = 'sale:o-1'",
                          "UPDATE fiscal_receipts SET fiscal_sign = '000000000000' WHERE doc_key = 'sale:o-1'",
                          "UPDATE fiscal_receipts SET receipt_seq = 5 WHERE doc_key = 'sale:o-1'",
                          "UPDATE fiscal_receipts SET receipt_seq = NULL WHERE doc_key = 'sale:o-1'",
                          "DELETE FROM fiscal_receipts WHERE doc_key = 'sale:o-1'"}) {
    auto r = sqlite::execute_params(conn, sql, {});
    ASSERT_FALSE(r.ok()) << sql;
    auto e = map_guard_error(r.error());
    EXPECT_EQ(e.code, "immutable_sale") << sql;
    EXPECT_EQ(e.message, "Lokal jurnal himoyasi bu amalni rad etdi") << sql;
  }
  // Forwarding marks stay possible.
  EXPECT_TRUE(sqlite::execute_params(conn, "UPDATE fiscal_receipts SET server_synced = 1 WHERE doc_key = 'sale:o-1'", {})
                  .ok());
  EXPECT_EQ(column("sale:o-1", "status"), "registered");
}

TEST_F(FiscalQueue, ConcurrentAttemptsAskForOneTxidAndRegisterOnce) {
  module.set_delay(testing::kEpGetTxid, 300ms);
  std::vector<Result<FiscalReceipt>> results;
  std::mutex results_mutex;
  std::vector<std::thread> threads;
  // The document is stored before its TXID is asked for.
  const auto document_stored = [&] {
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (module.count(testing::kEpGetTxid) < 1 && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(1ms);
    }
  };
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      // Half of them register the document, half retry it once it exists.
      auto r = i % 2 == 0 ? enqueue_fiscal_receipt(*store, sale("o-1", 15000 + i), 1000 + i)
                          : (document_stored(), retry_fiscal_receipt(*store, "sale:o-1", 1000 + i));
      std::lock_guard lock(results_mutex);
      results.push_back(std::move(r));
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_EQ(results.size(), 4u);
  for (auto& r : results) {
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(r->status, "registered");
    EXPECT_EQ(r->receipt_seq, results[0]->receipt_seq);
    EXPECT_EQ(r->fiscal_sign, results[0]->fiscal_sign);
    EXPECT_EQ(r->attempts, 1);
  }
  EXPECT_EQ(module.count(testing::kEpGetTxid), 1u);
  EXPECT_EQ(module.count(testing::kEpRegister), 1u);
}

TEST_F(FiscalQueue, TxidStoredMeanwhileByAnotherProgramIsReusedNotOverwritten) {
  // Another program on the same store file asked for a TXID for this document too.
  auto other_client = new_fiscal_client(module.base_url());
  auto receipt = build_fiscal_receipt(sale("o-1"));
  ASSERT_TRUE(receipt.ok());
  auto theirs = get_txid(other_client, kFakeFactoryId, *receipt);
  ASSERT_TRUE(theirs.ok());

  // Held far longer than the other program's write below takes, however busy the machine.
  module.set_delay(testing::kEpGetTxid, 5s);
  std::optional<Result<FiscalReceipt>> ours;
  std::thread attempt([&] { ours.emplace(enqueue_fiscal_receipt(*store, sale("o-1"), 1000)); });
  while (module.count(testing::kEpGetTxid) < 2) std::this_thread::sleep_for(5ms);
  {
    auto other = open_offline_store(dir.file("pelvarok-offline.db"));
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(sqlite::execute_params(*other, "UPDATE fiscal_receipts SET txid = ?1 WHERE doc_key = 'sale:o-1'",
                                       {sqlite::Value(*theirs)})
                    .ok());
  }
  attempt.join();
  ASSERT_TRUE(ours->ok()) << ours->error().display();
  EXPECT_EQ(column("sale:o-1", "txid"), *theirs);
  EXPECT_EQ(module.registered_txids(), std::vector<std::string>{std::string(*theirs)});
}

TEST_F(FiscalQueue, ListClampsTheLimitAndFiltersByStatus) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(enqueue_fiscal_receipt(*store, sale("ok-" + std::to_string(i)), 100 + i).ok());
  module.script(testing::kEpGetTxid, FakeReply::json(500, {{"Message", "X"}}));
  for (int i = 0; i < 2; ++i) ASSERT_FALSE(enqueue_fiscal_receipt(*store, sale("bad-" + std::to_string(i)), 200 + i).ok());

  auto all = list_fiscal_receipts(conn, std::nullopt, 10000);
  ASSERT_TRUE(all.ok());
  ASSERT_EQ(all->size(), 5u);
  EXPECT_EQ((*all)[0].doc_key, "sale:bad-1");  // newest first
  EXPECT_EQ((*all)[4].doc_key, "sale:ok-0");
  auto one = list_fiscal_receipts(conn, std::nullopt, 0);
  ASSERT_TRUE(one.ok());
  ASSERT_EQ(one->size(), 1u);
  auto failed = list_fiscal_receipts(conn, std::string("failed"), 50);
  ASSERT_TRUE(failed.ok());
  ASSERT_EQ(failed->size(), 2u);
  for (const auto& r : *failed) EXPECT_EQ(r.status, "failed");
  EXPECT_EQ(get_fiscal_receipt(conn, "sale:none")->has_value(), false);
}

TEST(FiscalQueueOnAppStore, RegistersThroughTheApplicationsStoreLock) {
  testing::TempDir dir;
  FakeFiscalModule module;
  auto c = open_offline_store(dir.file("pelvarok-offline.db"));
  ASSERT_TRUE(c.ok());
  ASSERT_TRUE(save_fiscal_settings(*c, {true, module.base_url(), std::string(kFakeFactoryId), std::nullopt}, 1).ok());
  StoreLock lock(std::move(c).value());
  AppStoreAccess store(lock);
  auto r = enqueue_fiscal_receipt(store, sale("o-1"), 1000);
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(r->status, "registered");
  auto guard = lock.lock();
  auto listed = list_fiscal_receipts(guard.conn(), std::nullopt, 10);
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0], *r);
}

}  // namespace
}  // namespace pelvarok
