// A secret the keyring holds is used only while the offline store holds what
// it belongs to. The real program with the real gnome-keyring: cashier A
// signs out while the keyring has stopped answering (the removal is owed and
// written down), the program dies, and the keyring comes back still holding
// A's token; then the store is lost in part or whole. Or A stays signed in,
// the program dies, and the profile in the store is edited to another
// cashier's: the store no longer vouches for whose token it is. Whichever shop the
// till is paired with next, no request carries A's token, nobody counts as
// signed in until someone signs in, and A's secrets leave the keyring.
// Beside it, a sync pass held at the server while A signs out and B signs in
// must not end B's session, then or after a restart.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "fakes/fake_shop_server.hpp"
#include "keyring/libsecret_store.hpp"
#include "keyring/secret_store.hpp"
#include "state/state_access.hpp"
#include "support/device_calls.hpp"
#include "support/keyring_peek.hpp"
#include "support/private_session_bus.hpp"
#include "support/program_driver.hpp"
#include "support/real_program.hpp"
#include "support/sale_fixture.hpp"
#include "support/store_peer.hpp"
#include "support/temp_dir.hpp"
#include "support/virtual_display.hpp"
#include "sync/sync_pass.hpp"

namespace pelvarok::testing {
namespace {

using nlohmann::json;

constexpr const char* kLogoutPath = "/api/v1/auth/logout";
constexpr std::chrono::seconds kHung{120};

enum class Loss { kFileDeleted, kTruncated, kOwedRowDeleted, kCashierChanged };

struct LossCase {
  Loss loss;
  bool same_shop;  // paired next with the shop A signed in at, or with another
};

class VouchedSecrets : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.ok()) << display_.error();
    std::string why;
    keyring_ = start_unlocked_keyring_at(home_.path(), &why);
    ASSERT_GT(keyring_, 0) << why;
    for (FakeShopServer* shop : {&shop_, &other_}) {
      GrantSpec grant;
      grant.issued_at_ms = now_ms() - 60'000;
      grant.offline_until_ms = now_ms() + 24 * 3'600'000LL;
      shop->set_grant(grant);
    }
    // The other shop has served a till before: its tokens are not the first shop's.
    (void)other_.open_session("dev-elsewhere");
    start_program();
  }
  void TearDown() override {
    if (stopped_) ::kill(keyring_, SIGCONT);
    driver_.reset();
    if (keyring_ > 0) stop_process(keyring_, 3000);
  }

  void start_program() {
    driver_ = std::make_unique<ProgramDriver>(DriverOptions{home_.path(), {}, home_.file("output.log"), 90});
    ASSERT_TRUE(driver_->running());
    ASSERT_TRUE(driver_->start_session());
  }
  void restart_after_a_crash() {
    ASSERT_TRUE(kill_program_now(driver_));
    start_program();
  }

  json invoke(const std::string& cmd, const json& args = json::object()) { return driver_->invoke(cmd, args); }
  json status() { return invoke("desktop_status")["ok"]; }
  json pair(FakeShopServer& shop) {
    return invoke("device_pair", pairing_args(shop.base_url()));
  }
  json sign_in() {
    return invoke("device_sign_in", sign_in_args());
  }
  json me() {
    return invoke("api_fetch", profile_fetch_args());
  }
  static std::optional<std::string> kept(const std::string& account) {
    auto value = secret_get(kSecretServiceName, account);
    EXPECT_TRUE(value.ok()) << value.error().display();
    return value.ok() ? *value : std::nullopt;
  }
  // Requests to either shop that carried the token.
  std::size_t carried(const std::string& token) const {
    std::size_t n = 0;
    for (const FakeShopServer* shop : {&shop_, &other_}) {
      for (const auto& request : shop->requests()) n += request.header("authorization") == "Bearer " + token;
    }
    return n;
  }
  std::string store_file() const { return home_.path() + "/.local/share/uz.pelvarok.zaviv/pelvarok-offline.db"; }

  void lose(Loss loss) {
    const std::string db = store_file();
    if (loss == Loss::kOwedRowDeleted || loss == Loss::kCashierChanged) {
      int exit_status = -1;
      const std::string out = run_sqlite3(
          db,
          loss == Loss::kOwedRowDeleted
              ? "DELETE FROM app_cache WHERE key LIKE 'owed_removal:%';"
              // The shell passes the statement in double quotes: the profile's text is
              // matched without them ("user-1" is its user's id alone).
              : "UPDATE app_cache SET value = replace(value, 'user-1', 'user-2') WHERE key = 'me'; "
                "SELECT value FROM app_cache WHERE key = 'me';",
          &exit_status);
      ASSERT_EQ(exit_status, 0) << out;
      if (loss == Loss::kCashierChanged) ASSERT_NE(out.find("\"id\":\"user-2\""), std::string::npos) << out;
      return;
    }
    for (const char* suffix : {"", "-wal", "-shm"}) {
      if (loss == Loss::kFileDeleted) {
        std::filesystem::remove(db + suffix);
      } else if (std::filesystem::exists(db + suffix)) {
        std::ofstream(db + suffix, std::ios::trunc);
      }
    }
  }

  void run(const LossCase& c);

  VirtualDisplay display_;
  TempDir home_;
  pid_t keyring_ = -1;
  bool stopped_ = false;
  FakeShopServer shop_;
  FakeShopServer other_;
  std::unique_ptr<ProgramDriver> driver_;
};

void VouchedSecrets::run(const LossCase& c) {
  const json paired = pair(shop_);
  ASSERT_TRUE(paired.contains("ok")) << paired;
  const std::string device_account = device_secret_account(paired["ok"]["device_id"].get<std::string>());
  ASSERT_TRUE(sign_in().contains("ok"));
  const std::optional<std::string> token = kept(std::string(kSessionTokenAccount));
  const std::optional<std::string> device_secret = kept(device_account);
  ASSERT_TRUE(token && device_secret);

  if (c.loss == Loss::kCashierChanged) {
    ASSERT_TRUE(kill_program_now(driver_));
  } else {
    // The keyring stops while the server answers the sign-out: the token's
    // removal is owed when the program dies.
    auto stop = ScriptedReply::passthrough_after(std::chrono::milliseconds(0));
    stop.before_answer = [this] { stopped_ = ::kill(keyring_, SIGSTOP) == 0; };
    shop_.script(kLogoutPath, stop);
    ASSERT_TRUE(invoke("device_sign_out").contains("ok"));
    ASSERT_TRUE(kill_program_now(driver_));
    ASSERT_EQ(::kill(keyring_, SIGCONT), 0);
    stopped_ = false;
  }
  // Whatever the keyring made of the calls it held, it comes back with A's token.
  ASSERT_TRUE(secret_set(kSecretServiceName, kSessionTokenAccount, *token).ok());
  lose(c.loss);
  ASSERT_FALSE(HasFatalFailure());
  shop_.clear_log();
  start_program();
  ASSERT_FALSE(HasFatalFailure());

  const bool still_paired = c.loss == Loss::kOwedRowDeleted || c.loss == Loss::kCashierChanged;
  EXPECT_EQ(status()["signed_in"], false) << status();
  EXPECT_EQ(invoke("cached_me")["ok"], nullptr);
  EXPECT_EQ(status()["device"].is_object(), still_paired);
  EXPECT_TRUE(eventually([&] { return !kept(std::string(kSessionTokenAccount)); }, kHung)) << "A's token is kept";
  if (still_paired) {
    EXPECT_TRUE(me().contains("ok"));
    EXPECT_EQ(kept(device_account), device_secret) << "the pairing the store holds keeps its secret";
    ASSERT_TRUE(invoke("device_unpair").contains("ok"));
  } else {
    EXPECT_TRUE(eventually([&] { return !kept(device_account); }, kHung))
        << "the device secret of a pairing the store lost is kept";
  }

  FakeShopServer& next = c.same_shop ? shop_ : other_;
  const json again = pair(next);
  ASSERT_TRUE(again.contains("ok")) << again;
  const std::string device_id = again["ok"]["device_id"];
  EXPECT_EQ(kept(device_secret_account(device_id)), next.device_secret(device_id));
  if (device_secret_account(device_id) != device_account) {
    EXPECT_FALSE(kept(device_account)) << "the old device secret outlives the new pairing";
  }
  EXPECT_EQ(status()["signed_in"], false);
  EXPECT_TRUE(me().contains("ok"));
  const auto asked = next.requests_to("/api/v1/me");
  ASSERT_FALSE(asked.empty());
  EXPECT_FALSE(asked.back().header("authorization").has_value()) << "a token reached the shop before a sign-in";
  EXPECT_EQ(carried(*token), 0u) << "A's token reached a shop after the store was lost";
  EXPECT_EQ(status()["signed_in"], false);

  // Someone signs in: from then on the till is signed in, with a token of its own.
  ASSERT_TRUE(sign_in().contains("ok"));
  EXPECT_EQ(status()["signed_in"], true);
  EXPECT_NE(kept(std::string(kSessionTokenAccount)), token);
}

TEST_F(VouchedSecrets, AStoreFileDeletedLendsNoTokenToAnotherShop) { run({Loss::kFileDeleted, false}); }
TEST_F(VouchedSecrets, AStoreFileDeletedLendsNoTokenToTheSameShop) { run({Loss::kFileDeleted, true}); }
TEST_F(VouchedSecrets, AStoreFileTruncatedLendsNoTokenToAnotherShop) { run({Loss::kTruncated, false}); }
TEST_F(VouchedSecrets, AStoreFileTruncatedLendsNoTokenToTheSameShop) { run({Loss::kTruncated, true}); }
TEST_F(VouchedSecrets, AnOwedRemovalRowDeletedLendsNoTokenToAnotherShop) { run({Loss::kOwedRowDeleted, false}); }
TEST_F(VouchedSecrets, AnOwedRemovalRowDeletedLendsNoTokenToTheSameShop) { run({Loss::kOwedRowDeleted, true}); }
TEST_F(VouchedSecrets, AProfileOfAnotherCashierLendsNoTokenToTheSameShop) { run({Loss::kCashierChanged, true}); }

// A pass reads A's token and is held at the server; A signs out and B signs
// in; the server then answers the pass that A's token is no longer taken.
// B stays signed in, with B's token, and after a restart too.
TEST_F(VouchedSecrets, APassThatReadTheLastCashiersTokenNeverSignsOutTheNextOne) {
  ASSERT_TRUE(pair(shop_).contains("ok"));
  ASSERT_TRUE(sign_in().contains("ok"));
  ASSERT_TRUE(eventually([&] { return status()["grant"].is_object(); }, kHung)) << status();
  const std::optional<std::string> token_a = kept(std::string(kSessionTokenAccount));
  ASSERT_TRUE(token_a);

  std::mutex mutex;
  std::condition_variable changed;
  bool held = false;
  bool go = false;
  auto unauthorized = ScriptedReply::envelope(401, "unauthorized", "Sessiya tugagan");
  unauthorized.before_answer = [&] {
    std::unique_lock lock(mutex);
    held = true;
    changed.notify_all();
    changed.wait(lock, [&] { return go; });
  };
  shop_.script(std::string(kSalesSyncPath), unauthorized);
  const json sale = invoke("journal_record_sale", {{"input", {{"client_sale_id", sale_id(7)},
                                                               {"expected_total_amount", 500000},
                                                               {"lines", json::array({{{"variant_id", "var-1"},
                                                                                       {"qty", 1000}}})},
                                                               {"payments", json::array({{{"method", "cash"},
                                                                                          {"amount", 500000}}})}}}});
  ASSERT_TRUE(sale.contains("ok")) << sale;
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, kHung, [&] { return held; })) << "no pass reached the server";
  }
  ASSERT_TRUE(invoke("device_sign_out").contains("ok"));
  ASSERT_TRUE(sign_in().contains("ok"));
  const std::optional<std::string> token_b = kept(std::string(kSessionTokenAccount));
  ASSERT_TRUE(token_b && token_b != token_a);
  {
    std::lock_guard lock(mutex);
    go = true;
  }
  changed.notify_all();

  // The pass after it sends the sale again, with B's token.
  ASSERT_TRUE(eventually([&] { return carried(*token_b) > 0 && shop_.stored_sales() == 1; }, kHung));
  EXPECT_EQ(status()["signed_in"], true) << status();
  EXPECT_EQ(kept(std::string(kSessionTokenAccount)), token_b);

  restart_after_a_crash();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(eventually([&] { return status()["signed_in"] == true; }, kHung)) << status();
  EXPECT_EQ(kept(std::string(kSessionTokenAccount)), token_b);
  // The sync thread's first pass may carry B's token too: what counts is that
  // B's session serves the page after the restart.
  shop_.clear_log();
  EXPECT_TRUE(me().contains("ok"));
  EXPECT_GE(carried(*token_b), 1u);
}

}  // namespace
}  // namespace pelvarok::testing
