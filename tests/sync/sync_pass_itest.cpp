#include "sync/sync_pass.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "offline/record_sale.hpp"
#include "remote/api_proxy.hpp"
#include "remote/device_session.hpp"
#include "remote/grant_renewal.hpp"
#include "remote/pairing.hpp"
#include "support/seed_sales.hpp"
#include "support/till_fixture.hpp"

namespace pelvarok {
namespace {

using testing::GrantSpec;
using testing::ScriptedReply;
using testing::TillFixture;

constexpr std::int64_t kIssued = 1'700'000'000'000;
constexpr std::int64_t kT0 = kIssued + 3'600'000;
const std::string kSales(kSalesSyncPath);
const std::string kEvents(kIntegrityEventsPath);
const std::string kGrant(kOfflineGrantPath);
const std::string kMe(kSignedInUserPath);
const std::string kFiscal = "/api/v1/device/fiscal-receipts";

std::string sale_id(int n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "sale-%04d", n);
  return buf;
}

SyncStatus sync_state(TillFixture& till) {
  auto guard = lock_store(till.state().store);
  auto s = read_sync_state(guard.conn());
  if (!s) fatal(s.error().display());
  return *s;
}

class SyncPass : public ::testing::Test {
 protected:
  TillFixture till;
  testing::FakeShopServer& server = till.server();
  void paired() { till.pair_and_sign_in(); }
  std::size_t sales_in(const testing::LoggedRequest& r) {
    return nlohmann::json::parse(r.body)["sales"].size();
  }
  std::int64_t in_status(const std::string& status) {
    return till.i64("SELECT count(*) FROM offline_sales WHERE status = '" + status + "'");
  }
  bool has_token() { return till.secrets().items().count("session_token") == 1; }
};

TEST_F(SyncPass, WithoutPairingOrTokenNothingHappensButTheAttemptIsRecorded) {
  for (bool pair : {false, true}) {
    TillFixture t;
    if (pair) t.pair();
    t.exec("DROP TRIGGER offline_sales_immutable");
    t.server().clear_log();
    auto out = t.sync(kT0);
    EXPECT_EQ(out, SyncOutcome{});
    EXPECT_TRUE(t.server().requests().empty());
    EXPECT_EQ(t.i64("SELECT count(*) FROM integrity_events"), 0);  // the check did not run
    EXPECT_EQ(sync_state(t), (SyncStatus{kT0, std::nullopt, std::nullopt, std::nullopt}));
  }
}

// A keyring that fails the token's read is no lost connection: the pass says
// the shop is as reachable as the last request found it, with the keyring's
// message, and asks the shop nothing.
TEST_F(SyncPass, AKeyringThatFailsIsNoLostConnection) {
  paired();
  for (bool lost : {false, true}) {
    till.state().server_reach.note(!lost);
    till.secrets().fail_with("The name :1.12 was not provided by any .service files");
    server.clear_log();
    const SyncOutcome out = till.sync(kT0);
    EXPECT_EQ(out.online, !lost);
    ASSERT_TRUE(out.error.has_value());
    EXPECT_NE(out.error->find("Kompyuterning parollar omboriga kirib bo'lmadi"), std::string::npos) << *out.error;
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(sync_state(till).last_success_ms, std::nullopt);
    till.secrets().fail_with(std::nullopt);
  }
}

TEST_F(SyncPass, UploadsPendingSalesInBatchesOfFiftyAndRecordsEveryVerdict) {
  paired();
  till.seed_sales(120);
  auto out = till.sync(kT0);
  EXPECT_EQ(out, (SyncOutcome{true, 120, 120, 0, true, false, false, std::nullopt}));
  auto batches = server.requests_to(kSales);
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(sales_in(batches[0]), 50u);
  EXPECT_EQ(sales_in(batches[1]), 50u);
  EXPECT_EQ(sales_in(batches[2]), 20u);
  // The stored request texts, joined as they are.
  std::string expected = R"({"sales":[)";
  for (int i = 101; i <= 120; ++i) expected += (i > 101 ? "," : "") + testing::sale_request_json(sale_id(i), i);
  EXPECT_EQ(batches[2].body, expected + "]}");
  EXPECT_EQ(batches[0].header("authorization"), "Bearer " + till.secrets().items().at("session_token"));
  EXPECT_EQ(in_status("synced"), 120);
  for (int i : {1, 77, 120}) {
    auto order = server.order_of(sale_id(i));
    ASSERT_TRUE(order.has_value());
    EXPECT_EQ(till.text("SELECT server_order_id || '#' || server_order_number FROM offline_sales WHERE "
                        "client_sale_id = '" + sale_id(i) + "'"),
              order->first + "#" + std::to_string(order->second));
  }
  EXPECT_EQ(sync_state(till), (SyncStatus{kT0, kT0, kT0, std::nullopt}));
}

TEST_F(SyncPass, ConflictsKeepTheServersReasonOrTheDefaults) {
  paired();
  till.seed_sales(5);
  server.set_conflict(sale_id(2), "out_of_stock", "Qoldiq yetarli emas");
  server.set_conflict(sale_id(3), "", "");
  auto out = till.sync(kT0);
  EXPECT_EQ(out.synced, 3u);
  EXPECT_EQ(out.conflicts, 2u);
  EXPECT_EQ(till.text("SELECT conflict_code || '|' || conflict_message FROM offline_sales WHERE client_sale_id = '" +
                      sale_id(2) + "'"),
            "out_of_stock|Qoldiq yetarli emas");
  EXPECT_EQ(till.text("SELECT conflict_code || '|' || conflict_message FROM offline_sales WHERE client_sale_id = '" +
                      sale_id(3) + "'"),
            "conflict|Server savdoni qabul qilmadi");
}

struct UnsettledCase {
  std::string label;
  std::optional<std::string> result;  // none: the sale is left out of the reply
  std::string last_error;
};
class UnsettledSale : public SyncPass, public ::testing::WithParamInterface<UnsettledCase> {};

TEST_P(UnsettledSale, GoesBackToPendingWithItsReasonAndThePassEnds) {
  paired();
  till.seed_sales(3);
  server.set_result_override(sale_id(2), GetParam().result);
  auto out = till.sync(kT0);
  // The first batch settles two sales, the second only holds the unsettled
  // one again and settles nothing, which ends the repetition.
  EXPECT_EQ(out.sent, 4u);
  EXPECT_EQ(out.synced, 2u);
  EXPECT_EQ(out.conflicts, 0u);
  EXPECT_FALSE(out.error.has_value());
  EXPECT_EQ(server.count(kSales), 2u);
  EXPECT_EQ(till.sale_status(sale_id(2)), "pending");
  EXPECT_EQ(till.sale_error(sale_id(2)), GetParam().last_error);
  EXPECT_EQ(till.i64("SELECT attempts FROM offline_sales WHERE client_sale_id = 'sale-0002'"), 2);
  EXPECT_EQ(in_status("sending"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnsettledSale,
    ::testing::Values(
        UnsettledCase{"Missing", std::nullopt, "server bu savdo uchun javob bermadi"},
        UnsettledCase{"SyncedWithoutNumber", R"({"client_sale_id":"sale-0002","status":"synced","order_id":"o-2"})",
                      "server javobi to'liq emas"},
        UnsettledCase{"SyncedWithoutOrder", R"({"client_sale_id":"sale-0002","status":"synced","order_number":2})",
                      "server javobi to'liq emas"},
        UnsettledCase{"OtherStatus", R"({"client_sale_id":"sale-0002","status":"queued"})",
                      "server bu savdo uchun javob bermadi"}),
    [](const auto& param_info) { return param_info.param.label; });

TEST_F(SyncPass, ServerThatSettlesNothingGetsOneBatchPerPass) {
  paired();
  till.seed_sales(70);
  ScriptedReply empty;
  empty.body = R"({"results":[]})";
  server.script_always(kSales, empty);
  auto out = till.sync(kT0);
  EXPECT_EQ(server.count(kSales), 1u);
  EXPECT_EQ(out.sent, 50u);
  EXPECT_TRUE(out.online);
  EXPECT_FALSE(out.error.has_value());
  EXPECT_EQ(in_status("pending"), 70);
  EXPECT_EQ(till.sale_error(sale_id(1)), "server bu savdo uchun javob bermadi");
  EXPECT_EQ(till.sale_error(sale_id(51)), "<null>");
}

TEST_F(SyncPass, OnlyTheFirstResultForASaleCounts) {
  paired();
  till.seed_sales(1);
  ScriptedReply twice;
  twice.body = R"({"results":[{"client_sale_id":"sale-0001","status":"conflict","conflict_code":"dup"},)"
               R"({"client_sale_id":"sale-0001","status":"synced","order_id":"o","order_number":1}]})";
  server.script(kSales, twice);
  auto out = till.sync(kT0);
  EXPECT_EQ(out.conflicts, 1u);
  EXPECT_EQ(out.synced, 0u);
  EXPECT_EQ(till.sale_status(sale_id(1)), "conflict");
}

struct UploadFailure {
  std::string label;
  ScriptedReply reply;
  std::string error;
  bool online;
  bool signed_out;
  bool update_required;
};
ScriptedReply dropped() {
  ScriptedReply r;
  r.drop = true;
  return r;
}
ScriptedReply ok_body(std::string body) {
  ScriptedReply r;
  r.body = std::move(body);
  return r;
}
ScriptedReply broken_body() {
  ScriptedReply r;
  r.pass = true;
  r.break_body = true;
  return r;
}
class FailedUpload : public SyncPass, public ::testing::WithParamInterface<UploadFailure> {};

TEST_P(FailedUpload, ReturnsTheWholeBatchToPendingWithTheErrorAndEndsThePass) {
  const auto& c = GetParam();
  paired();
  till.seed_sales(60);
  server.script(kSales, c.reply);
  auto out = till.sync(kT0);
  EXPECT_EQ(out, (SyncOutcome{c.online, 50, 0, 0, false, c.signed_out, c.update_required, c.error}));
  EXPECT_EQ(in_status("pending"), 60);
  EXPECT_EQ(till.sale_error(sale_id(50)), c.error);
  EXPECT_EQ(till.sale_error(sale_id(51)), "<null>");
  EXPECT_EQ(server.count(kSales), 1u);
  EXPECT_EQ(server.count(kGrant), 0u);
  EXPECT_EQ(has_token(), !c.signed_out);
  EXPECT_EQ(till.sessions_ended(), c.signed_out ? 1 : 0) << "what leaves with the session is told once";
  EXPECT_EQ(sync_state(till), (SyncStatus{kT0, std::nullopt, std::nullopt, c.error}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailedUpload,
    ::testing::Values(
        UploadFailure{"Dropped", dropped(), "Server bilan aloqa yo'q: Network Error", false, false, false},
        UploadFailure{"Gateway", ScriptedReply::envelope(502, "bad_gateway", "x"), "Server javob bermayapti (502)",
                      false, false, false},
        UploadFailure{"Unauthorized", ScriptedReply::envelope(401, "unauthorized", "Sessiya tugagan. Qaytadan kiring"),
                      "Sessiya tugagan. Qaytadan kiring", true, true, false},
        UploadFailure{"UpdateRequired",
                      ScriptedReply::envelope(426, "desktop_update_required", "Ilovani yangilang"),
                      "Ilovani yangilang", true, false, true}),
    [](const auto& param_info) { return param_info.param.label; });

// A body cut off mid-way is a network failure (not online); a complete body
// that is no SyncResponse is an answer (online). Their texts come from the
// agent and the reader, so they are checked by their start.
TEST_F(SyncPass, UnreadableRepliesReturnTheBatchWithTheirOwnMessages) {
  struct Case {
    ScriptedReply reply;
    std::string prefix;
    bool online;
  };
  for (const auto& c : {Case{broken_body(), "Javob o'qilmadi: ", false},
                        Case{ok_body(R"({"result":[]})"), "Server javobi tushunarsiz: missing field `results`", true}}) {
    TillFixture t;
    t.pair_and_sign_in();
    t.seed_sales(2);
    t.server().script(kSales, c.reply);
    auto out = t.sync(kT0);
    ASSERT_TRUE(out.error.has_value());
    EXPECT_TRUE(out.error->starts_with(c.prefix)) << *out.error;
    EXPECT_EQ(t.sale_error(sale_id(1)), *out.error);
    EXPECT_EQ(t.sale_status(sale_id(2)), "pending");
    EXPECT_EQ(out.online, c.online);
  }
}

TEST_F(SyncPass, UpdateRequiredFromTheRenewalIsReportedToo) {
  paired();
  server.script(kGrant, ScriptedReply::envelope(426, "desktop_update_required", "Ilovani yangilang"));
  auto out = till.sync(kT0);
  EXPECT_TRUE(out.update_required);
  EXPECT_TRUE(out.online);
  EXPECT_FALSE(out.grant_renewed);
  EXPECT_EQ(out.error, "Ilovani yangilang");
}

TEST_F(SyncPass, IntegrityEventsAreReportedOnceAndMarked) {
  paired();
  till.exec("DROP TRIGGER offline_sales_immutable");
  auto out = till.sync(kT0);
  EXPECT_FALSE(out.error.has_value());
  auto reports = server.requests_to(kEvents);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].body, R"({"events":[{"detail":"offline_sales_immutable","detected_at_ms":)" +
                                 std::to_string(kT0) + R"(,"kind":"guard_trigger_missing"}]})");
  EXPECT_EQ(till.i64("SELECT reported_at_ms FROM integrity_events"), kT0);
  till.sync(kT0 + 1000);
  EXPECT_EQ(server.count(kEvents), 1u);
}

struct ReportCase {
  int status;
  bool pass_goes_on;
};
class IntegrityReportAnswer : public SyncPass, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(IntegrityReportAnswer, NotFoundIsIgnoredAnyOtherRefusalEndsThePass) {
  paired();
  till.seed_sales(3);
  till.exec("DROP TRIGGER fiscal_receipts_no_delete");
  server.script(kEvents, ScriptedReply::envelope(GetParam().status, "oops", "Hisobot qabul qilinmadi"));
  auto out = till.sync(kT0);
  EXPECT_EQ(till.i64("SELECT count(*) FROM integrity_events WHERE reported_at_ms IS NULL"), 1);
  EXPECT_TRUE(out.online);  // the server answered
  if (GetParam().pass_goes_on) {
    EXPECT_FALSE(out.error.has_value());
    EXPECT_EQ(out.synced, 3u);
  } else {
    EXPECT_EQ(out.error, "Hisobot qabul qilinmadi");
    EXPECT_EQ(server.count(kSales), 0u);
    EXPECT_EQ(in_status("pending"), 3);
  }
}
INSTANTIATE_TEST_SUITE_P(Table, IntegrityReportAnswer,
                         ::testing::Values(ReportCase{404, true}, ReportCase{500, false}, ReportCase{403, false}));

TEST_F(SyncPass, AnsweredIntegrityReportAloneMeansOnline) {
  paired();
  ASSERT_TRUE(till.sync(kT0).grant_renewed);
  till.exec("DROP TRIGGER offline_sales_immutable");
  auto out = till.sync(kT0 + 1000);
  EXPECT_EQ(out, (SyncOutcome{true, 0, 0, 0, false, false, false, std::nullopt}));
  EXPECT_EQ(sync_state(till).last_success_ms, kT0 + 1000);
}

// With no sale to send and no renewal due, a pass asks the server nothing,
// unless the till's last request to it failed on the network: then it reads
// the signed-in user's record, whose reply of any status tells it that the
// server is back. The server refusing that read is not the sync's error (the
// shop's server takes a batch of 1 to 50 sales only, so an empty batch would
// be refused); only its word that the session is over counts.
struct NothingToSendCase {
  std::string label;
  bool page_lost;    // a page request failed on the network before the pass
  bool page_back;    // and a later one was answered
  bool server_down;  // the server is still away during the pass
  std::optional<ScriptedReply> answer;  // how the server takes the read; none: as usual
  bool asks;                            // the pass reads the user's record
  SyncOutcome outcome;
  bool asks_next;  // and the next pass, with the server there
};
void PrintTo(const NothingToSendCase& c, std::ostream* os) { *os << c.label; }
class NothingToSend : public SyncPass, public ::testing::WithParamInterface<NothingToSendCase> {};

TEST_P(NothingToSend, APassAsksTheServerOnlyWhileTheLastRequestWasLost) {
  const auto& c = GetParam();
  paired();
  ASSERT_TRUE(till.sync(kT0).grant_renewed);
  auto page_request = [&] { return handle_api_fetch(till.state(), "GET", "/api/v1/products", std::nullopt, {}); };
  if (c.page_lost) {
    server.set_unreachable(true);
    auto failed = page_request();
    ASSERT_FALSE(failed.ok());
    ASSERT_EQ(failed.error().code, "network_error");
    server.set_unreachable(false);
  }
  if (c.page_back) ASSERT_TRUE(page_request().ok());
  server.clear_log();
  server.set_unreachable(c.server_down);
  if (c.answer) server.script(kMe, *c.answer);
  const std::string token = till.secrets().items().at("session_token");

  const auto out = till.sync(kT0 + 1000);
  EXPECT_EQ(out, c.outcome);
  const auto asked = server.requests();
  EXPECT_EQ(!asked.empty(), c.asks);
  for (const auto& request : asked) {  // a lost GET is sent twice
    EXPECT_EQ(request.method + " " + request.target, "GET /api/v1/me");
    EXPECT_EQ(request.body, "");
    EXPECT_EQ(request.header("authorization"), "Bearer " + token);
  }
  EXPECT_EQ(sync_state(till).last_success_ms, out.online && !out.error ? kT0 + 1000 : kT0);
  EXPECT_EQ(sync_state(till).last_error, out.error);
  EXPECT_EQ(has_token(), !c.outcome.signed_out);

  server.set_unreachable(false);
  server.clear_log();
  till.sync(kT0 + 2000);
  EXPECT_EQ(server.count(kMe) > 0, c.asks_next);
  EXPECT_EQ(server.count(kSales), 0u);
}

const std::string kLost = "Server bilan aloqa yo'q: Network Error";
const SyncOutcome kBack{true, 0, 0, 0, false, false, false, std::nullopt};
INSTANTIATE_TEST_SUITE_P(
    Table, NothingToSend,
    ::testing::Values(
        NothingToSendCase{"NeverLost", false, false, false, std::nullopt, false, SyncOutcome{}, false},
        NothingToSendCase{"LostThenAnsweredSince", true, true, false, std::nullopt, false, SyncOutcome{}, false},
        NothingToSendCase{"LostAndBack", true, false, false, std::nullopt, true, kBack, false},
        NothingToSendCase{"StillLost", true, false, true, std::nullopt, true,
                          SyncOutcome{false, 0, 0, 0, false, false, false, kLost}, true},
        NothingToSendCase{"BackRefusingTheRead", true, false, false,
                          ScriptedReply::envelope(400, "validation_error", "sales: 1 to 50 items"), true, kBack, false},
        NothingToSendCase{"BackFailingTheRead", true, false, false,
                          ScriptedReply::envelope(500, "internal", "Server xatosi"), true, kBack, false},
        NothingToSendCase{"BackWithAPageInstead", true, false, false,
                          ScriptedReply{.status = 404, .body = "<html>yo'q</html>", .content_type = "text/html"}, true,
                          kBack, false},
        NothingToSendCase{"BackWithTheSessionEnded", true, false, false,
                          ScriptedReply::envelope(401, "unauthorized", "Sessiya tugagan. Qaytadan kiring"), true,
                          SyncOutcome{true, 0, 0, 0, false, true, false, "Sessiya tugagan. Qaytadan kiring"}, false}),
    [](const auto& param_info) { return param_info.param.label; });

// The shop may end a session with nothing waiting to be sent (an
// administrator revokes it): a pass that sends nothing still reads the
// signed-in user's record once no pass has heard the shop on the session for
// the interval, and meets the 401 there. Between two such reads, a pass (the
// page's "sync now") asks nothing.
TEST_F(SyncPass, WithNothingToSendAPassLearnsOfASessionTheShopEnded) {
  paired();
  ASSERT_TRUE(till.sync(kT0).grant_renewed);
  const std::string token = till.secrets().items().at("session_token");
  server.clear_log();
  EXPECT_EQ(till.sync(kT0 + kSessionCheckIntervalMs - 1), SyncOutcome{});
  EXPECT_TRUE(server.requests().empty()) << "the renewal heard the shop on the session";

  const std::int64_t asks = kT0 + kSessionCheckIntervalMs;
  EXPECT_EQ(till.sync(asks), kBack);
  const auto read = server.requests();
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].method + " " + read[0].target, "GET /api/v1/me");
  EXPECT_EQ(read[0].header("authorization"), "Bearer " + token);
  server.clear_log();
  EXPECT_EQ(till.sync(asks + kSessionCheckIntervalMs - 1), SyncOutcome{});
  EXPECT_TRUE(server.requests().empty());

  server.revoke_session(token);
  EXPECT_EQ(till.sync(asks + kSessionCheckIntervalMs),
            (SyncOutcome{true, 0, 0, 0, false, true, false, "Sessiya tugagan. Qaytadan kiring"}));
  EXPECT_FALSE(has_token());
  EXPECT_EQ(till.i64("SELECT count(*) FROM app_cache WHERE key = 'session_print'"), 0);
  EXPECT_EQ(till.sessions_ended(), 1) << "what leaves with the session is told once";
  server.clear_log();
  EXPECT_EQ(till.sync(asks + 3 * kSessionCheckIntervalMs), SyncOutcome{});
  EXPECT_TRUE(server.requests().empty()) << "nobody is signed in to ask about";
}

// A pass's own answered request also ends the asking: once the sales sold
// meanwhile are through, the passes after it ask nothing again.
TEST_F(SyncPass, SalesThatReachTheServerEndTheAsking) {
  paired();
  ASSERT_TRUE(till.sync(kT0).grant_renewed);
  server.set_unreachable(true);
  ASSERT_FALSE(handle_api_fetch(till.state(), "GET", "/api/v1/me", std::nullopt, {}).ok());
  till.seed_sales(1);
  EXPECT_EQ(till.sync(kT0 + 1000).error, kLost);
  server.set_unreachable(false);
  EXPECT_EQ(till.sync(kT0 + 2000).synced, 1u);
  server.clear_log();
  EXPECT_EQ(till.sync(kT0 + 3000), SyncOutcome{});
  EXPECT_TRUE(server.requests().empty());
}

struct RenewalCase {
  std::string label;
  std::int64_t later;  // the second pass's time relative to the first
  int sales;           // sales pending before the second pass
  bool renewed;
};
class RenewalWhenDue : public SyncPass, public ::testing::WithParamInterface<RenewalCase> {};

TEST_P(RenewalWhenDue, FollowsTheIntervalTheClockAndTheSyncedSales) {
  paired();
  ASSERT_TRUE(till.sync(kT0).grant_renewed);
  till.seed_sales(GetParam().sales);
  auto out = till.sync(kT0 + GetParam().later);
  EXPECT_EQ(out.grant_renewed, GetParam().renewed);
  EXPECT_EQ(server.count(kGrant), GetParam().renewed ? 2u : 1u);
  // A pass that neither renews nor sends asks the shop about the session, whose answer says it is online.
  EXPECT_TRUE(out.online);
  EXPECT_EQ(server.count(kMe), GetParam().renewed || GetParam().sales > 0 ? 0u : 1u);
  EXPECT_EQ(sync_state(till).last_grant_ms, GetParam().renewed ? kT0 + GetParam().later : kT0);
  EXPECT_EQ(sync_state(till).last_success_ms, kT0 + GetParam().later);
}
INSTANTIATE_TEST_SUITE_P(Table, RenewalWhenDue,
                         ::testing::Values(RenewalCase{"JustBeforeTheInterval", 599'999, 0, false},
                                           RenewalCase{"AtTheInterval", 600'000, 0, true},
                                           RenewalCase{"ClockBehindTheLastRenewal", -1, 0, true},
                                           RenewalCase{"SaleSyncedMeanwhile", 1'000, 1, true}),
                         [](const auto& param_info) { return param_info.param.label; });

// The computer is unpaired while the server still holds its answer to the
// renewal: that answer belongs to a shop the till has left and must not make
// the old grant current again.
TEST_F(SyncPass, RenewalAnsweredAfterUnpairingStoresNothing) {
  paired();
  ASSERT_TRUE(till.sync(kT0).grant_renewed);
  const auto old_key = till.state().grant_key.copy();
  ASSERT_TRUE(old_key.has_value());
  // Held far longer than the unpairing below takes, however busy the machine.
  server.script(kGrant, ScriptedReply::passthrough_after(std::chrono::seconds(5)));

  SyncOutcome out;
  std::thread pass([&] { out = till.sync(kT0 + kGrantRenewalIntervalMs); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (server.count(kGrant) < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const bool held = server.count(kGrant) == 2;
  const auto unpaired = handle_device_unpair(till.state());
  pass.join();
  ASSERT_TRUE(held) << "the renewal never reached the server";
  ASSERT_TRUE(unpaired.ok()) << unpaired.error().display();

  EXPECT_FALSE(out.grant_renewed);
  EXPECT_EQ(out.error, std::optional<std::string>("Kompyuter kassaga ulanmagan. Boshqaruv panelidan ulash kodini oling"));
  EXPECT_EQ(till.i64("SELECT count(*) FROM offline_grants WHERE is_current = 1"), 0);
  EXPECT_EQ(till.i64("SELECT count(*) FROM catalog_snapshots"), 1) << "only the first renewal's";
  EXPECT_FALSE(till.state().grant_key.copy().has_value());
  EXPECT_EQ(sync_state(till).last_grant_ms, kT0);
  // Even with the old shop's key at hand, there is no grant to sell under.
  const RecordSaleInput sale{"3f2b8c1e-4d5a-4b6c-8d7e-9f0a1b2c3d4e", 500000, {{"var-1", 1000}}, {{"cash", 500000, 500000}}};
  auto guard = lock_store(till.state().store);
  auto sold = record_sale(guard.conn(), *old_key, sale, kT0 + kGrantRenewalIntervalMs);
  ASSERT_FALSE(sold.ok());
  EXPECT_EQ(sold.error().code, "no_grant");
}

TEST_F(SyncPass, ExpiredGrantSignsTheCashierOut) {
  paired();
  GrantSpec short_grant;
  short_grant.offline_until_ms = kT0 + 3'600'000;
  server.set_grant(short_grant);
  ASSERT_TRUE(till.sync(kT0).grant_renewed);
  EXPECT_TRUE(has_token());
  auto out = till.sync(kT0 + 2 * 3'600'000);
  EXPECT_TRUE(out.signed_out);
  EXPECT_FALSE(out.error.has_value());
  EXPECT_FALSE(has_token());
}

// A journal write that fails while a batch is being settled must not leave
// the rest of the batch "sending" (out of reach of every claim) until the
// program is started again.
TEST_F(SyncPass, FailedSettlingReleasesTheRestOfTheBatchAtOnce) {
  paired();
  till.seed_sales(5);
  till.exec("CREATE TRIGGER test_disk_says_no BEFORE UPDATE OF status ON offline_sales "
            "WHEN NEW.status = 'synced' AND OLD.client_sale_id = 'sale-0003' "
            "BEGIN SELECT RAISE(ABORT, 'disk says no'); END;");
  auto out = till.sync(kT0);
  EXPECT_EQ(out.synced, 2u);
  EXPECT_EQ(out.error, "Lokal baza xatosi: disk says no");
  EXPECT_EQ(in_status("sending"), 0);
  EXPECT_EQ(in_status("synced"), 2);
  for (int i : {3, 4, 5}) {
    EXPECT_EQ(till.sale_status(sale_id(i)), "pending");
    EXPECT_EQ(till.sale_error(sale_id(i)), "Lokal baza xatosi: disk says no");
  }
}

// When the batch's commit itself fails, none of its verdicts was kept: no
// sale may count as synced and none may stay "sending".
TEST_F(SyncPass, FailedCommitOfTheVerdictsReturnsTheWholeBatch) {
  paired();
  till.seed_sales(4);
  till.exec("CREATE TABLE test_parent (id INTEGER PRIMARY KEY);"
            "CREATE TABLE test_child (parent INTEGER REFERENCES test_parent (id) DEFERRABLE INITIALLY DEFERRED);"
            "CREATE TRIGGER test_break_commit AFTER UPDATE OF status ON offline_sales WHEN NEW.status = 'synced' "
            "BEGIN INSERT INTO test_child VALUES (42); END;");
  auto out = till.sync(kT0);
  EXPECT_EQ(out.synced, 0u);
  EXPECT_EQ(out.error, "Lokal baza xatosi: FOREIGN KEY constraint failed");
  EXPECT_EQ(in_status("pending"), 4);
  EXPECT_EQ(till.sale_error(sale_id(4)), "Lokal baza xatosi: FOREIGN KEY constraint failed");
  EXPECT_EQ(server.stored_sales(), 4u);  // the server has them; the next pass gets the same orders back
  till.exec("DROP TRIGGER test_break_commit");
  auto again = till.sync(kT0 + 1000);
  EXPECT_EQ(again.synced, 4u);
  EXPECT_EQ(till.text("SELECT server_order_id FROM offline_sales WHERE client_sale_id = 'sale-0001'"),
            server.order_of(sale_id(1))->first);
}

// A full disk while a batch is settled fails the verdicts and the release of
// the batch alike, leaving the sales "sending". The very next pass, once the
// disk has room again, returns them to the queue and sends them: nothing lost,
// nothing doubled, and no restart needed.
TEST_F(SyncPass, SalesAFailedReleaseLeftSendingGoOutWithTheNextPass) {
  paired();
  till.seed_sales(6);
  till.exec("CREATE TABLE test_disk (full INTEGER NOT NULL); INSERT INTO test_disk VALUES (1);"
            "CREATE TRIGGER test_disk_full BEFORE UPDATE OF status ON offline_sales "
            "WHEN OLD.status = 'sending' AND (SELECT full FROM test_disk) = 1 "
            "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;");
  auto out = till.sync(kT0);
  EXPECT_EQ(out.synced, 0u);
  EXPECT_EQ(out.error, "Lokal baza xatosi: database or disk is full");
  EXPECT_EQ(in_status("sending"), 6);
  EXPECT_EQ(server.stored_sales(), 6u);

  till.exec("UPDATE test_disk SET full = 0");
  auto again = till.sync(kT0 + 1000);
  EXPECT_EQ(again.error, std::nullopt);
  EXPECT_EQ(again.sent, 6u);
  EXPECT_EQ(again.synced, 6u);
  EXPECT_EQ(in_status("synced"), 6);
  EXPECT_EQ(server.stored_sales(), 6u);
  for (int i = 1; i <= 6; ++i) {
    EXPECT_EQ(till.text("SELECT server_order_id FROM offline_sales WHERE client_sale_id = '" + sale_id(i) + "'"),
              server.order_of(sale_id(i))->first);
  }
}

struct FiscalCase {
  std::string label;
  ScriptedReply reply;
  bool renewed;
  bool signed_out;
};
class FiscalForwarding : public SyncPass, public ::testing::WithParamInterface<FiscalCase> {};

TEST_P(FiscalForwarding, OnlyUnauthorizedEndsThePass) {
  paired();
  till.exec("INSERT INTO fiscal_receipts (doc_key, operation, order_id, factory_id, receipt_json, total_amount, "
            "status, terminal_id, receipt_seq, fiscal_sign, qr_url, created_at_ms, updated_at_ms) VALUES "
            "('doc-1', 'sale', 'order-1', 'F-1', '{}', 1000, 'registered', 'T-1', 1, 'sign', 'https://qr', 1, 1)");
  server.script(kFiscal, GetParam().reply);
  auto out = till.sync(kT0);
  EXPECT_EQ(server.count(kFiscal), 1u);
  EXPECT_EQ(out.grant_renewed, GetParam().renewed);
  EXPECT_EQ(out.signed_out, GetParam().signed_out);
  EXPECT_EQ(has_token(), !GetParam().signed_out);
  EXPECT_EQ(server.count(kGrant), GetParam().renewed ? 1u : 0u);
}
INSTANTIATE_TEST_SUITE_P(
    Table, FiscalForwarding,
    ::testing::Values(FiscalCase{"Accepted", ok_body("{}"), true, false},
                      FiscalCase{"NetworkDown", dropped(), true, false},
                      FiscalCase{"Refused", ScriptedReply::envelope(422, "bad_receipt", "Chek noto'g'ri"), true, false},
                      FiscalCase{"Unauthorized", ScriptedReply::envelope(401, "unauthorized", "Kiring"), false, true}),
    [](const auto& param_info) { return param_info.param.label; });

// Connections dropped before or after the server acted, gateway errors and
// bodies broken mid-way, at random: passes repeated until the journal is
// empty must leave every sale on the server exactly once, under the order the
// server made of it first.
TEST(SyncPassFaults, RepeatedPassesDrainTheJournalAndTheServerHoldsEverySaleOnce) {
  TillFixture till;
  till.pair_and_sign_in();
  constexpr int kCount = 300;
  till.seed_sales(kCount);
  till.server().set_random_faults(kSales, 0.35, 20261213);
  int passes = 0;
  for (; passes < 200; ++passes) {
    auto out = till.sync(kT0 + passes * 1000);
    EXPECT_EQ(till.i64("SELECT count(*) FROM offline_sales WHERE status = 'sending'"), 0);
    if (till.i64("SELECT count(*) FROM offline_sales WHERE status <> 'synced'") == 0) break;
  }
  ASSERT_LT(passes, 200);
  EXPECT_EQ(till.server().stored_sales(), static_cast<std::size_t>(kCount));
  auto receipts = till.server().sale_receipts();
  int resent = 0;
  for (int i = 1; i <= kCount; ++i) {
    auto order = till.server().order_of(sale_id(i));
    ASSERT_TRUE(order.has_value()) << sale_id(i);
    EXPECT_EQ(till.text("SELECT server_order_id FROM offline_sales WHERE client_sale_id = '" + sale_id(i) + "'"),
              order->first);
    if (receipts[sale_id(i)] > 1) ++resent;
  }
  EXPECT_GT(resent, 0);  // the faults did hit sales the server had already taken
}

}  // namespace
}  // namespace pelvarok
