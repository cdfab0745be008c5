#include "fiscal/fiscal_forwarding.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fakes/fake_fiscal_module.hpp"
#include "fiscal/fiscal_queue.hpp"
#include "fiscal/fiscal_settings.hpp"
#include "offline/db.hpp"
#include "support/store_fixture.hpp"

namespace pelvarok {
namespace {

using testing::FakeFiscalModule;
using testing::kFakeFactoryId;

// The shop server as the forwarding sees it: every POST is logged and answered
// by `answer` (a reply, or the network_error of a failed request).
struct ScriptedServer {
  struct Post {
    std::string base_url, path, token, body;
  };
  std::vector<Post> posts;
  std::function<Result<ServerReply>(std::size_t index)> answer = [](std::size_t) {
    return Result<ServerReply>(ServerReply{200, "application/json", "{\"ok\":true}", std::nullopt});
  };

  FiscalServerLink link() {
    return FiscalServerLink{
        [this](const std::string& base_url, std::string_view path, const std::string& token, const std::string& body) {
          posts.push_back({base_url, std::string(path), token, body});
          return answer(posts.size() - 1);
        },
        // Any JSON value of a 2xx reply is an acceptance; otherwise the
        // server's error envelope, or its generic error.
        [](const ServerReply& reply) -> Result<void> {
          if (reply.status >= 200 && reply.status <= 299) {
            auto v = nlohmann::json::parse(reply.body, nullptr, false);
            if (v.is_discarded()) return fail(make_error("bad_response", "Server javobi tushunarsiz: EOF while parsing a value at line 1 column 0"));
            return {};
          }
          auto v = nlohmann::json::parse(reply.body, nullptr, false);
          if (!v.is_discarded() && v.is_object() && v.contains("error") && v["error"].is_object()) {
            return fail(make_error(v["error"].value("code", ""), v["error"].value("message", "")));
          }
          return fail(make_error("server_error", "Server xatosi (" + std::to_string(reply.status) + ")"));
        }};
  }
};

ServerReply reply(std::uint16_t status, std::string body) { return {status, "application/json", std::move(body), std::nullopt}; }
std::string envelope(const std::string& code, const std::string& message) {
  return nlohmann::json{{"error", {{"code", code}, {"message", message}}}}.dump();
}

class Forwarding : public testing::FiscalStoreFixture {
 protected:
  // A registered receipt of an online sale, created at `created`.
  void add(const std::string& id, std::int64_t created, const std::string& status = "registered",
           const std::string& ids = "order_id") {
    std::string sql = "INSERT INTO fiscal_receipts (doc_key, operation, " + ids +
                      ", factory_id, receipt_json, total_amount, status, terminal_id, receipt_seq, fiscal_time, "
                      "fiscal_sign, qr_url, created_at_ms, updated_at_ms) VALUES ('sale:" + id + "', 'sale', " +
                      (ids == "order_id" ? "'" + id + "'" : "'" + id + "', 'r-" + id + "'") +
                      ", 'LG', '{}', 1500, '" + status + "', " +
                      (status == "registered" ? "'UZ1', 7, '20240501143000', '123456789012', 'https://q/7'"
                                              : "NULL, NULL, NULL, NULL, NULL") +
                      ", " + std::to_string(created) + ", 1)";
    ASSERT_TRUE(conn.exec(sql).ok()) << sql;
  }
  std::vector<std::string> forwarded() {
    std::vector<std::string> out;
    auto s = conn.prepare("SELECT doc_key FROM fiscal_receipts WHERE server_synced = 1 ORDER BY created_at_ms");
    while (*s->step()) out.push_back(*s->get_text(0));
    return out;
  }
  std::optional<std::string> server_error(const std::string& key) {
    auto r = get_fiscal_receipt(conn, key);
    return (*r)->server_error;
  }
  Result<std::int64_t> upload() { return upload_fiscal_receipts(*store, "https://shop.test", "tok-1", server.link()); }

  ScriptedServer server;
};

std::string order_id_of(const std::string& body) { return nlohmann::json::parse(body)["order_id"]; }

TEST_F(Forwarding, HundredTwentyReceiptsGoFiftyFiftyTwentyOldestFirst) {
  for (int i = 0; i < 120; ++i) add("o" + std::to_string(1000 + i), 5000 - i);  // later ids are older
  add("pending", 1, "pending");
  add("failed", 2, "failed");
  std::vector<std::int64_t> counts;
  for (int pass = 0; pass < 4; ++pass) {
    auto n = upload();
    ASSERT_TRUE(n.ok()) << n.error().display();
    counts.push_back(*n);
  }
  EXPECT_EQ(counts, (std::vector<std::int64_t>{50, 50, 20, 0}));
  ASSERT_EQ(server.posts.size(), 120u);
  EXPECT_EQ(order_id_of(server.posts[0].body), "o1119");
  EXPECT_EQ(order_id_of(server.posts[49].body), "o1070");
  EXPECT_EQ(order_id_of(server.posts[119].body), "o1000");
  EXPECT_EQ(server.posts[0].path, "/api/v1/device/fiscal-receipts");
  EXPECT_EQ(server.posts[0].token, "tok-1");
  EXPECT_EQ(server.posts[0].base_url, "https://shop.test");
  EXPECT_EQ(forwarded().size(), 120u);
}

TEST_F(Forwarding, BodyLeavesOutAbsentIds) {
  add("o1", 10);
  add("c1", 20, "registered", "client_sale_id, return_id");
  ASSERT_TRUE(upload().ok());
  ASSERT_EQ(server.posts.size(), 2u);
  EXPECT_EQ(server.posts[0].body,
            R"({"order_id":"o1","operation":"sale","terminal_id":"UZ1","receipt_seq":7,"fiscal_sign":"123456789012",)"
            R"("fiscal_time":"20240501143000","qr_url":"https://q/7","total_amount":1500})");
  EXPECT_EQ(server.posts[1].body,
            R"({"client_sale_id":"c1","return_id":"r-c1","operation":"sale","terminal_id":"UZ1","receipt_seq":7,)"
            R"("fiscal_sign":"123456789012","fiscal_time":"20240501143000","qr_url":"https://q/7","total_amount":1500})");
}

TEST_F(Forwarding, UnauthorizedStopsTheRunAndWritesNothingForIt) {
  for (int i = 0; i < 5; ++i) add("o" + std::to_string(i), 10 + i);
  server.answer = [](std::size_t i) -> Result<ServerReply> {
    if (i == 2) return reply(401, envelope("unauthorized", "Sessiya tugagan"));
    return reply(200, "{}");
  };
  auto n = upload();
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().code, "unauthorized");
  EXPECT_EQ(n.error().message, "Sessiya tugagan");
  EXPECT_EQ(server.posts.size(), 3u);
  EXPECT_EQ(forwarded(), (std::vector<std::string>{"sale:o0", "sale:o1"}));
  EXPECT_EQ(server_error("sale:o2"), std::nullopt);
}

TEST_F(Forwarding, NetworkFailureStopsAtOnce) {
  for (int i = 0; i < 3; ++i) add("o" + std::to_string(i), 10 + i);
  server.answer = [](std::size_t) -> Result<ServerReply> {
    return fail(make_error("network_error", "Server bilan aloqa yo'q"));
  };
  auto n = upload();
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().code, "network_error");
  EXPECT_EQ(n.error().message, "Server bilan aloqa yo'q");
  EXPECT_EQ(server.posts.size(), 1u);
  EXPECT_TRUE(forwarded().empty());
  EXPECT_EQ(server_error("sale:o0"), std::nullopt);
}

TEST_F(Forwarding, RefusalsAreKeptAndSentAgainUntilAccepted) {
  add("empty", 10);
  add("refused", 20);
  add("html", 30);
  server.answer = [](std::size_t i) -> Result<ServerReply> {
    if (i == 0) return reply(200, "");
    if (i == 1) return reply(422, envelope("fiscal_mismatch", "Chek summasi buyurtmaga mos emas"));
    if (i == 2) return reply(500, "<html>oops</html>");
    return reply(201, "null");
  };
  auto first = upload();
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, 0);
  EXPECT_EQ(server_error("sale:empty"), "Server javobi tushunarsiz: EOF while parsing a value at line 1 column 0");
  EXPECT_EQ(server_error("sale:refused"), "Chek summasi buyurtmaga mos emas");
  EXPECT_EQ(server_error("sale:html"), "Server xatosi (500)");
  EXPECT_TRUE(forwarded().empty());

  auto second = upload();
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, 3);
  EXPECT_EQ(forwarded().size(), 3u);
  for (auto key : {"sale:empty", "sale:refused", "sale:html"}) EXPECT_EQ(server_error(key), std::nullopt);
}

TEST_F(Forwarding, RefusedReceiptsDoNotHoldBackNewerOnes) {
  for (int i = 0; i < 50; ++i) add("old" + std::to_string(i), 10 + i);
  for (int i = 0; i < 5; ++i) add("new" + std::to_string(i), 1000 + i);
  server.answer = [](std::size_t) -> Result<ServerReply> { return reply(409, envelope("conflict", "Qabul qilinmadi")); };
  ASSERT_TRUE(upload().ok());  // all 50 oldest refused
  server.answer = [](std::size_t) -> Result<ServerReply> { return reply(200, "{}"); };
  server.posts.clear();
  auto n = upload();
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 50);
  ASSERT_EQ(server.posts.size(), 50u);
  EXPECT_EQ(order_id_of(server.posts[0].body), "new0");  // never refused go first
  EXPECT_EQ(order_id_of(server.posts[5].body), "old0");
}

// ---- full receipts ----

class FullReceipts : public Forwarding {
 protected:
  void SetUp() override {
    Forwarding::SetUp();
    ASSERT_TRUE(save_fiscal_settings(conn, {true, module.base_url(), std::string(kFakeFactoryId), std::nullopt}, 1).ok());
    full_receipts_pending().store(true);
    last_full_receipts_sync_ms().store(kNeverSynced);
  }
  FakeFiscalModule module;
};

TEST_F(FullReceipts, AskedAfterStartRegistrationFiveMinutesOrAClockSetBack) {
  struct Step {
    std::string what;
    std::int64_t now;
    bool registration_before;
    bool asked;
  };
  const std::int64_t t0 = 1'700'000'000'000;
  const std::vector<Step> steps = {
      {"first pass after start", t0, false, true},
      {"30 s later", t0 + 30'000, false, false},
      {"after a registration", t0 + 60'000, true, true},
      {"4:59.999 after that", t0 + 60'000 + 299'999, false, false},
      {"five minutes after that", t0 + 60'000 + 300'000, false, true},
      {"clock set back an hour", t0 - 3'600'000, false, true},
      {"right after, same clock", t0 - 3'600'000 + 1, false, false},
  };
  std::size_t asked_so_far = 0;
  for (const auto& step : steps) {
    if (step.registration_before) full_receipts_pending().store(true);
    auto n = sync_full_receipts(*store, step.now);
    ASSERT_TRUE(n.ok()) << step.what << ": " << n.error().display();
    if (step.asked) ++asked_so_far;
    EXPECT_EQ(module.count(testing::kEpFullSync), asked_so_far) << step.what;
    EXPECT_FALSE(full_receipts_pending().load()) << step.what;
  }
}

TEST_F(FullReceipts, CountComesFromTheModuleAndAFailureIsNotRepeatedAtOnce) {
  module.script(testing::kEpFullSync, testing::FakeReply::json(200, {{"SuccessfulsCount", 12}}), 1);
  auto n = sync_full_receipts(*store, 1000);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 12);
  full_receipts_pending().store(true);
  module.script(testing::kEpFullSync, testing::FakeReply::json(500, {{"Message", "DB_LOCKED"}}), 1);
  auto failed = sync_full_receipts(*store, 2000);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().code, "fiscal_error");
  EXPECT_EQ(failed.error().message, "Fiskal modul xatosi: DB_LOCKED");
  auto next = sync_full_receipts(*store, 3000);
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(*next, 0);
  EXPECT_EQ(module.count(testing::kEpFullSync), 2u);
}

TEST_F(FullReceipts, SwitchedOffOrNoDriveNeverAsks) {
  for (auto settings : {FiscalSettings{false, module.base_url(), std::string(kFakeFactoryId), std::nullopt},
                        FiscalSettings{false, module.base_url(), std::nullopt, std::nullopt}}) {
    ASSERT_TRUE(save_fiscal_settings(conn, settings, 2).ok());
    auto n = sync_full_receipts(*store, 1000);
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(*n, 0);
  }
  ASSERT_TRUE(conn.exec("UPDATE fiscal_settings SET enabled = 1, factory_id = NULL").ok());
  EXPECT_EQ(*sync_full_receipts(*store, 1000), 0);
  EXPECT_TRUE(module.requests().empty());
  EXPECT_TRUE(full_receipts_pending().load());  // still owed for when it is switched on
}

}  // namespace
}  // namespace pelvarok
