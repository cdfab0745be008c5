// What the program answered holds after a crash, whatever the keyring did
// meanwhile. The keyring is our fake Secret Service on the test's own session
// bus, which holds the calls it is told to (a stopped keyring, or one waiting
// on a prompt nobody answers) and carries them out when let go. In each case
// the keyring stalls, a command answers, the program is killed with SIGKILL
// as a till dies at a power cut, the keyring comes back and carries out what
// it held, and the program starts again: the till must be signed out (and
// unpaired where the command unpaired it), with no session token left in the
// keyring and no device secret of a pairing that is gone, and the old token
// must never reach the server again.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "fakes/fake_secret_service.hpp"
#include "fakes/fake_shop_server.hpp"
#include "keyring/secret_store.hpp"
#include "state/state_access.hpp"
#include "support/build_paths.hpp"
#include "support/private_session_bus.hpp"
#include "support/program_driver.hpp"
#include "support/real_program.hpp"
#include "support/sale_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/virtual_display.hpp"

namespace pelvarok::testing {
namespace {

using nlohmann::json;

// Every method of the Secret Service that the program calls.
const std::set<std::string> kEveryCall = {"OpenSession", "SearchItems", "GetSecrets", "GetSecret", "CreateItem",
                                          "SetSecret",   "Delete",      "Unlock",     "ReadAlias"};

constexpr const char* kPairPath = "/api/v1/device/pair";
constexpr const char* kSessionPath = "/api/v1/auth/device-session";
constexpr const char* kLogoutPath = "/api/v1/auth/logout";
constexpr const char* kGrantPath = "/api/v1/device/offline-grant";

// Only a hung run waits this long for a condition.
constexpr std::chrono::seconds kHung{120};

class KeyringCrash;

struct CrashCase {
  const char* name;
  // Runs the stalled command; answers what it answered.
  std::function<json(KeyringCrash&)> command;
  bool answered_ok;   // else keychain_error
  bool stays_paired;  // the pairing the till had before the command
};

class KeyringCrash : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(display_.ok()) << display_.error();
    use_home(home_.path());
    // After the display, whose session bus it serves on.
    keyring_ = std::make_unique<FakeSecretService>();
    ASSERT_TRUE(keyring_->ok()) << keyring_->error();
    grant_valid_now();
    start_program();
  }
  void TearDown() override {
    if (keyring_) keyring_->release();
    driver_.reset();
  }

  void start_program() {
    driver_ = std::make_unique<ProgramDriver>(DriverOptions{home_.path(), {}, home_.file("output.log"), 90});
    ASSERT_TRUE(driver_->running());
    ASSERT_TRUE(driver_->start_session());
  }

  void grant_valid_now() {
    GrantSpec grant;
    grant.issued_at_ms = now_ms() - 60'000;
    grant.offline_until_ms = now_ms() + 24 * 3'600'000LL;
    shop_.set_grant(grant);
  }

  json invoke(const std::string& cmd, const json& args = json::object()) { return driver_->invoke(cmd, args); }
  // What desktop_status answers. A sign-out the page learns of (the sync
  // pass's) loads the page afresh, and a script running in it then ends
  // without the command's answer: asked again until the page answers.
  json status() {
    json answer;
    eventually([&] { return (answer = invoke("desktop_status")).contains("ok") && answer["ok"].is_object(); },
               kHung);
    if (!answer.contains("ok") || !answer["ok"].is_object()) {
      ADD_FAILURE() << "desktop_status never answered: " << answer;
      return json::object();
    }
    return answer["ok"];
  }
  json pair() {
    return invoke("device_pair",
                  {{"base_url", shop_.base_url()}, {"code", FakeShopServer::kPairingCode}, {"name", "Kassa 1"}});
  }
  json sign_in() { return invoke("device_sign_in", {{"email", FakeShopServer::kEmail}, {"password", FakeShopServer::kPassword}}); }
  std::map<std::string, std::string> stored() const { return keyring_->items(std::string(kSecretServiceName)); }

  // The keyring stalls while the shop holds the request to path: the
  // keyring calls the command makes after the shop's answer are the held ones.
  void stall_during(const std::string& path, std::set<std::string> methods) {
    auto reply = ScriptedReply::passthrough_after(std::chrono::milliseconds(0));
    reply.before_answer = [this, methods] { keyring_->hold(methods); };
    shop_.script(path, reply);
  }

  // Paired and signed in, the grant in the store: a till at work.
  void at_work() {
    ASSERT_TRUE(pair().contains("ok"));
    ASSERT_TRUE(sign_in().contains("ok"));
    ASSERT_TRUE(eventually([&] { return status()["grant"].is_object(); }, kHung)) << status();
  }

  void run(const CrashCase& c);

  VirtualDisplay display_;
  TempDir home_;
  std::unique_ptr<FakeSecretService> keyring_;
  FakeShopServer shop_;
  std::unique_ptr<ProgramDriver> driver_;
};

// The cases' one course; each case is a test of its own below, so that each
// runs with its own time limit beside the others.
void KeyringCrash::run(const CrashCase& c) {
  const json answer = c.command(*this);
  if (HasFatalFailure()) return;
  if (c.answered_ok) {
    ASSERT_TRUE(answer.contains("ok")) << answer;
  } else {
    ASSERT_EQ(answer["err"]["code"], "keychain_error") << answer;
  }
  const json before = status();
  ASSERT_EQ(before.value("signed_in", json()), false) << before;
  const json device = before.value("device", json());
  const std::string device_id = device.is_object() ? device.value("device_id", std::string()) : "";
  ASSERT_TRUE(keyring_->wait_held(1, kHung)) << "the keyring holds a call of the command's";

  ASSERT_TRUE(kill_program_now(driver_));
  keyring_->release();  // the keyring is back, and what it held lands now
  shop_.clear_log();
  grant_valid_now();  // a server that would gladly renew the grant
  start_program();

  // Once the keyring has settled, it keeps no token and no device secret of
  // a pairing that is gone.
  const bool settled = eventually(
      [&] {
        const auto items = stored();
        if (items.count(std::string(kSessionTokenAccount)) != 0) return false;
        for (const auto& [account, secret] : items) {
          const bool current = c.stays_paired && account == device_secret_account(device_id);
          if (account.starts_with(kDeviceSecretPrefix) && !current) return false;
        }
        return true;
      },
      std::chrono::seconds(60));
  std::string accounts;
  for (const auto& [account, secret] : stored()) accounts += account + " ";
  EXPECT_TRUE(settled) << "left in the keyring: " << accounts;

  const json after = status();
  EXPECT_EQ(after.value("signed_in", json()), false) << after;
  EXPECT_EQ(after.value("device", json()).is_object(), c.stays_paired) << after;
  EXPECT_EQ(invoke("cached_me"), json({{"ok", nullptr}}));
  const json me = invoke("api_fetch", {{"method", "GET"}, {"path", "/api/v1/me"}, {"body", nullptr},
                                       {"headers", json::array()}});
  if (c.stays_paired) {
    EXPECT_TRUE(me.contains("ok")) << me;
    EXPECT_GE(shop_.count("/api/v1/me"), 1u);
  } else {
    EXPECT_EQ(me["err"]["code"], "not_paired") << me;
  }
  for (const auto& request : shop_.requests()) {
    EXPECT_FALSE(request.header("authorization").has_value()) << request.path << " carried a token";
  }
  if (c.stays_paired) {
    // The pairing itself still works: the cashier signs in again.
    EXPECT_TRUE(sign_in().contains("ok"));
  }
}

const CrashCase kCases[] = {
  // The token's removal is owed when the program dies.
  CrashCase{"SignOut",
            [](KeyringCrash& t) {
              t.at_work();
              t.stall_during(kLogoutPath, kEveryCall);
              return t.invoke("device_sign_out");
            },
            true, true},
  // The token's and the device secret's removals are owed.
  CrashCase{"Unpair",
            [](KeyringCrash& t) {
              t.at_work();
              t.keyring_->hold(kEveryCall);
              return t.invoke("device_unpair");
            },
            true, false},
  // The grant the server sends has lapsed already: the sync pass signs
  // the cashier out while the keyring stalls.
  CrashCase{"LapsedGrantSignOut",
            [](KeyringCrash& t) {
              t.at_work();
              GrantSpec lapsed;
              lapsed.grant_id = "grant-2";
              lapsed.issued_at_ms = now_ms() - 120'000;
              lapsed.offline_until_ms = now_ms() - 60'000;
              t.shop_.set_grant(lapsed);
              t.stall_during(kGrantPath, kEveryCall);
              // A sale the server takes makes the next pass renew the grant at once.
              const json sale = t.invoke(
                  "journal_record_sale",
                  {{"input",
                    {{"client_sale_id", sale_id(7)},
                     {"expected_total_amount", 500000},
                     {"lines", json::array({{{"variant_id", "var-1"}, {"qty", 1000}}})},
                     {"payments", json::array({{{"method", "cash"}, {"amount", 500000}}})}}}});
              EXPECT_TRUE(sale.contains("ok")) << sale;
              EXPECT_TRUE(eventually([&] { return t.shop_.count(kGrantPath) >= 2; }, kHung));
              EXPECT_TRUE(eventually([&] { return t.status()["signed_in"] == false; }, kHung));
              return sale;
            },
            true, true},
  // The token's write goes out and lands only after the sign-in was
  // answered with the keyring's error.
  CrashCase{"SignInWhoseTokenLandsLate",
            [](KeyringCrash& t) {
              EXPECT_TRUE(t.pair().contains("ok"));
              t.stall_during(kSessionPath, {"CreateItem", "SetSecret"});
              return t.sign_in();
            },
            false, true},
  // The device secret's write lands only after the pairing was answered
  // with the keyring's error.
  CrashCase{"PairingWhoseSecretLandsLate",
            [](KeyringCrash& t) {
              t.stall_during(kPairPath, {"CreateItem"});
              return t.pair();
            },
            false, false}};

TEST_F(KeyringCrash, ASignOutHoldsWhenItsRemovalWasOwed) { run(kCases[0]); }
TEST_F(KeyringCrash, AnUnpairingHoldsWhenItsRemovalsWereOwed) { run(kCases[1]); }
TEST_F(KeyringCrash, TheSignOutOfALapsedGrantHoldsWhenItsRemovalWasOwed) { run(kCases[2]); }
TEST_F(KeyringCrash, ASignInAnsweredWithAnErrorStaysFailedWhenItsTokenLandsLate) { run(kCases[3]); }
TEST_F(KeyringCrash, APairingAnsweredWithAnErrorLeavesNoDeviceSecretWhenItLandsLate) { run(kCases[4]); }

}  // namespace
}  // namespace pelvarok::testing
