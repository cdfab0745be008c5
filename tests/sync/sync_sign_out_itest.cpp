// A cashier signs out while a sync pass is under way, on the secret store the
// program itself uses: libsecret over a real gnome-keyring in a session bus of
// its own. Whether the pass may still send the token it read is the store's
// own vouching rule, so it is that store the pass runs on.
#include "sync/sync_pass.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "keyring/libsecret_store.hpp"
#include "remote/device_session.hpp"
#include "support/private_session_bus.hpp"
#include "support/till_fixture.hpp"

namespace pelvarok {
namespace {

using testing::ScriptedReply;
using testing::TillFixture;

const bool kInner = testing::run_under_private_session_bus(testing::SessionBus::kStandard);

class KeyringEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string why;
    pid_ = testing::start_unlocked_keyring(&why);
    ASSERT_GT(pid_, 0) << why;
  }
  void TearDown() override { testing::stop_process(pid_); }

 private:
  pid_t pid_ = -1;
};

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new KeyringEnvironment);

constexpr std::int64_t kT0 = 1'700'000'000'000 + 3'600'000;
const std::string kSales(kSalesSyncPath);

// A pass keeps the token it read at its start. Once the cashier has signed
// out (here while the server holds the pass's upload, and is slow to end
// the session on its side), the pass sends the token no more.
TEST(SyncSignOut, ATokenReadBeforeASignOutIsNotSentAfterIt) {
  ASSERT_TRUE(kInner);
  TillFixture till(std::make_unique<LibsecretStore>());
  testing::FakeShopServer& server = till.server();
  till.pair_and_sign_in();
  till.seed_sales(1);
  const auto token = till.secret_store().get("session_token");
  ASSERT_TRUE(token.ok() && token->has_value()) << (token.ok() ? "no token" : token.error().display());
  const std::string bearer = "Bearer " + **token;
  ScriptedReply later;
  later.body = "{}";
  server.script("/api/v1/auth/logout", later);
  auto held = ScriptedReply::passthrough_after(std::chrono::milliseconds(0));
  held.before_answer = [&] { EXPECT_TRUE(sign_out(till.state().store, till.secret_store()).ok()); };
  server.script(kSales, held);
  server.clear_log();
  const SyncOutcome out = till.sync(kT0);
  EXPECT_EQ(out.synced, 1u);
  EXPECT_EQ(out.error, std::nullopt) << "the sign-out is no failure of the pass";
  EXPECT_FALSE(out.signed_out);
  bool after = false;
  for (const auto& request : server.requests()) {
    if (after && request.path != "/api/v1/auth/logout") {
      EXPECT_NE(request.header("authorization"), bearer) << request.path << " carried the token after the sign-out";
    }
    after = after || request.path == kSales;
  }
  EXPECT_TRUE(after);
}

}  // namespace
}  // namespace pelvarok
