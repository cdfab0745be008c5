// Pairing, sign-in and unpairing through the command channel while the
// desktop's keyring answers only after the secret store has given up on it
// (the program's own 25 s: a held call never answers, so only a sound call
// slowed by a busy machine would feel a shorter one).
// The keyring is a fake Secret Service on the test's own session bus that
// holds the writes or removals it is told to until the test lets them go,
// and then carries them out: a call already sent is not taken back by giving
// up on it. Whatever a command answered, the commands after it must find
// the state it answered, or be told otherwise.

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "fakes/fake_secret_service.hpp"
#include "fakes/fake_shop_server.hpp"
#include "keyring/libsecret_store.hpp"
#include "keyring/secret_store.hpp"
#include "support/command_harness.hpp"
#include "support/device_calls.hpp"
#include "support/private_session_bus.hpp"

namespace pelvarok::testing {
namespace {

using nlohmann::json;

// No keyring is started on demand on this bus: the fake is the only one.
const bool kInner = run_under_private_session_bus(SessionBus::kNoServices);

// GLib's criticals (a task answered twice, say) seen in this run.
std::atomic<int> g_criticals{0};
GLogWriterOutput count_criticals(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
  if ((level & G_LOG_LEVEL_CRITICAL) != 0) ++g_criticals;
  return g_log_writer_default(level, fields, count, nullptr);
}
const bool kCounting = [] {
  g_log_set_writer_func(count_criticals, nullptr, nullptr);
  return true;
}();
// Only a hung run waits this long for a command.
constexpr std::chrono::seconds kHung{120};

constexpr const char* kPairPath = "/api/v1/device/pair";
constexpr const char* kSessionPath = "/api/v1/auth/device-session";

// One for the whole run: libsecret keeps its session with the first service it meets.
FakeSecretService& the_keyring() {
  static FakeSecretService keyring;
  return keyring;
}

class LateKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kInner);
    ASSERT_TRUE(keyring.ok()) << keyring.error();
    keyring.clear();
    ASSERT_TRUE(kCounting);
    harness = std::make_unique<CommandHarness>(nullptr, std::make_unique<LibsecretStore>());
  }
  // Whatever a failed test left held is let go before the store goes.
  void TearDown() override {
    keyring.release();
    EXPECT_EQ(g_criticals.load(), 0) << "GLib reported a critical";
  }

  // The keyring starts holding these calls while the shop holds the request
  // to path: the call the command makes after the shop's answer is the held one.
  void hold_during(const std::string& path, std::set<std::string> methods) {
    auto reply = ScriptedReply::passthrough_after(std::chrono::milliseconds(0));
    reply.before_answer = [this, methods] { keyring.hold(methods); };
    shop.script(path, reply);
  }

  json call(const std::string& cmd, const json& args = json::object()) { return harness->call(cmd, args, kHung); }
  json pair() {
    return call("device_pair", pairing_args(shop.base_url()));
  }
  json sign_in() {
    return call("device_sign_in", sign_in_args());
  }
  // The page's own request for the profile; whether it carried a session token.
  json me() {
    return call("api_fetch", profile_fetch_args());
  }
  bool me_sent_a_token() {
    const auto sent = shop.requests_to("/api/v1/me");
    return !sent.empty() && sent.back().header("authorization").has_value();
  }
  json status() { return call("desktop_status")["value"]; }
  static ::testing::AssertionResult succeeded(const json& answer) {
    if (answer.value("ok", false)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << answer;
  }
  std::map<std::string, std::string> stored() { return keyring.items(std::string(kSecretServiceName)); }
  // Whether done comes to hold before a hung run's limit.
  static bool settles(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + kHung;
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  FakeSecretService& keyring = the_keyring();
  FakeShopServer shop;
  std::unique_ptr<CommandHarness> harness;
};

// The commands the window's main thread answers never ask the keyring: with
// every call held, they answer from what the till already knows.
TEST_F(LateKeyring, AKeyringThatHoldsEveryCallHoldsNoCommandOfTheWindow) {
  ASSERT_TRUE(succeeded(pair()));
  ASSERT_TRUE(succeeded(sign_in()));
  keyring.hold({"OpenSession", "SearchItems", "GetSecrets", "GetSecret", "CreateItem", "SetSecret", "Delete"});
  const json now = status();
  EXPECT_EQ(now["signed_in"], true) << now;
  EXPECT_NE(now["device"], nullptr);
  EXPECT_EQ(call("cached_me")["value"], json::parse(FakeShopServer::kMe));
  EXPECT_EQ(keyring.held(), 0u) << "the keyring was asked";
}

TEST_F(LateKeyring, ASignInWhoseTokenLandsLateStaysSignedOut) {
  ASSERT_TRUE(succeeded(pair()));
  hold_during(kSessionPath, {"CreateItem", "SetSecret"});
  const json failed = sign_in();
  ASSERT_EQ(failed["ok"], false) << failed;
  EXPECT_EQ(failed["error"]["code"], "keychain_error");
  ASSERT_TRUE(keyring.wait_held(1, kHung)) << "the token's write went out and waits in the keyring";
  // The window's status does not wait for the keyring that still holds the write.
  EXPECT_EQ(status()["signed_in"], false);

  keyring.release();  // the late write lands in the keyring now
  ASSERT_TRUE(succeeded(me()));
  EXPECT_FALSE(me_sent_a_token()) << "the token that landed late is not the till's";
  EXPECT_EQ(status()["signed_in"], false);
  EXPECT_TRUE(settles([&] { return stored().count(std::string(kSessionTokenAccount)) == 0; }))
      << "the token that landed late is removed again";
  EXPECT_EQ(call("cached_me")["value"], nullptr);

  // A sign-in that succeeds afterwards keeps its own token.
  ASSERT_TRUE(succeeded(sign_in()));
  ASSERT_TRUE(succeeded(me()));
  EXPECT_TRUE(me_sent_a_token());
  EXPECT_EQ(status()["signed_in"], true);
  EXPECT_EQ(stored().count(std::string(kSessionTokenAccount)), 1u);
}

// The page's request reads the token, and the keyring holds the read; the
// cashier signs out meanwhile and the sign-out answers. The read, answered
// after it, reads nothing: the request goes out without the token.
TEST_F(LateKeyring, AReadHeldAtTheKeyringWhileTheSignOutAnswersSendsNoToken) {
  ASSERT_TRUE(succeeded(pair()));
  ASSERT_TRUE(succeeded(sign_in()));
  json fetched;
  std::thread page;
  auto reply = ScriptedReply::passthrough_after(std::chrono::milliseconds(0));
  // The sign-out has read the token for the server: the page's read is the next.
  reply.before_answer = [&] {
    keyring.hold({"GetSecrets", "GetSecret"});
    page = std::thread([&] { fetched = me(); });
    EXPECT_TRUE(keyring.wait_held(1, kHung)) << "the page's read waits in the keyring";
  };
  shop.script("/api/v1/auth/logout", reply);
  EXPECT_TRUE(succeeded(call("device_sign_out")));
  keyring.release();  // the read comes back with the token now
  page.join();
  ASSERT_TRUE(succeeded(fetched));
  EXPECT_FALSE(me_sent_a_token()) << "a token read before the sign-out was sent after it";
  EXPECT_EQ(status()["signed_in"], false);
}

TEST_F(LateKeyring, APairingWhoseSecretLandsLateLeavesNoSecretBehind) {
  hold_during(kPairPath, {"CreateItem"});
  const json failed = pair();
  ASSERT_EQ(failed["ok"], false) << failed;
  EXPECT_EQ(failed["error"]["code"], "keychain_error");
  ASSERT_TRUE(keyring.wait_held(1, kHung)) << "the device secret's write went out and waits in the keyring";
  EXPECT_EQ(shop.count(kPairPath), 1u);  // the shop registered the device
  EXPECT_EQ(status()["device"], nullptr);

  keyring.release();  // the first device's secret lands now
  const json paired = pair();
  ASSERT_EQ(paired["ok"], true) << paired;
  const std::string device_id = paired["value"]["device_id"];
  std::map<std::string, std::string> expected{{device_secret_account(device_id), *shop.device_secret(device_id)}};
  EXPECT_EQ(stored(), expected) << "one device secret: the pairing's that succeeded";
  ASSERT_TRUE(succeeded(sign_in()));
}

TEST_F(LateKeyring, AnUnpairingWhoseRemovalsLandLateLeavesAnUnpairedTill) {
  ASSERT_TRUE(succeeded(pair()));
  ASSERT_TRUE(succeeded(sign_in()));
  keyring.hold({"Delete"});
  const json unpaired = call("device_unpair");
  EXPECT_EQ(unpaired, json::parse(R"({"ok":true,"value":null})"));
  ASSERT_TRUE(keyring.wait_held(1, kHung)) << "a removal went out and waits in the keyring";
  json now = status();
  EXPECT_EQ(now["paired"], false);
  EXPECT_EQ(now["device"], nullptr);
  EXPECT_EQ(now["signed_in"], false);
  EXPECT_EQ(me()["error"]["code"], "not_paired");

  keyring.release();  // the removals land now
  const json paired = pair();
  ASSERT_EQ(paired["ok"], true) << paired;
  const json signed_in = sign_in();
  ASSERT_EQ(signed_in["ok"], true) << "the new pairing's secret is there: " << signed_in;
  const std::string device_id = paired["value"]["device_id"];
  auto kept = stored();
  EXPECT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept.count(device_secret_account(device_id)), 1u);
  EXPECT_EQ(kept.count(std::string(kSessionTokenAccount)), 1u);
  ASSERT_TRUE(succeeded(me()));
  EXPECT_TRUE(me_sent_a_token());
}

}  // namespace
}  // namespace pelvarok::testing
