// The real program while the desktop's gnome-keyring stops and starts again
// under it, as a session's keyring does after a crash: the program goes on
// with the keyring that runs now, without a restart of its own, and what it
// owed the keyring while none was there is carried out once one is back.
//
// The bus would start a keyring of its own for a call to the Secret
// Service's name while nobody owns it, in the environment the bus was started
// with (not this test's home). So the test queues for the name itself before
// it stops the keyring: the name passes to the test's stand-in at once, and
// from it to the next keyring, and is never without an owner. A call that
// reaches the stand-in is refused at once, as a call to a keyring that is
// gone fails.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/fake_shop_server.hpp"
#include "remote/server_request.hpp"
#include "state/state_access.hpp"
#include "support/device_calls.hpp"
#include "support/keyring_stand_in.hpp"
#include "support/page_hands.hpp"
#include "support/private_session_bus.hpp"
#include "support/program_driver.hpp"
#include "support/real_program.hpp"
#include "support/store_peer.hpp"
#include "support/virtual_display.hpp"

namespace pelvarok::testing {
namespace {

using nlohmann::json;

constexpr const char* kLogoutPath = "/api/v1/auth/logout";
// Only a hung run waits this long for a condition.
constexpr std::chrono::seconds kHung{120};

// Counts the calls to the Secret Service as they pass the bus: a connection
// of its own that the bus makes a monitor of.
class KeyringCalls {
 public:
  KeyringCalls() {
    connection_ = new_bus_connection();
    if (connection_ == nullptr) return;
    GError* error = nullptr;
    filter_ = g_dbus_connection_add_filter(connection_, &KeyringCalls::seen, this, nullptr);
    const gchar* rules[] = {"type='method_call',interface='org.freedesktop.Secret.Service'", nullptr};
    GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
                                                  g_variant_new("(^asu)", rules, 0u), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (reply == nullptr) {
      g_clear_error(&error);
      return;
    }
    g_variant_unref(reply);
    watching_ = true;
  }
  ~KeyringCalls() {
    if (connection_ == nullptr) return;
    g_dbus_connection_remove_filter(connection_, filter_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  KeyringCalls(const KeyringCalls&) = delete;
  KeyringCalls& operator=(const KeyringCalls&) = delete;

  [[nodiscard]] bool watching() const { return watching_; }
  [[nodiscard]] int count() const { return count_.load(); }

 private:
  // Takes the calls it watches; lets the answer to BecomeMonitor through.
  static GDBusMessage* seen(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
    ++static_cast<KeyringCalls*>(self)->count_;
    g_object_unref(message);
    return nullptr;
  }

  GDBusConnection* connection_ = nullptr;
  guint filter_ = 0;
  bool watching_ = false;
  std::atomic<int> count_{0};
};

class KeyringRestart : public KeyringProgramTest {
 protected:
  json invoke(const std::string& cmd, const json& args = json::object()) { return driver_->invoke(cmd, args); }
  // A command's answer. Signing out loads the page afresh, and a script that
  // was running in it then ends without the command's answer: a reading is
  // asked again until the page answers it, one way or the other.
  json settled(const std::string& cmd, const json& args = json::object()) {
    json answer;
    eventually([&] { return (answer = invoke(cmd, args)).contains("ok") || answer.contains("err"); }, kHung);
    if (!answer.contains("ok") && !answer.contains("err")) ADD_FAILURE() << cmd << " never answered: " << answer;
    return answer;
  }
  json status() {
    const json answer = settled("desktop_status");
    return answer.contains("ok") && answer["ok"].is_object() ? answer["ok"] : json::object();
  }
  json pair() {
    return invoke("device_pair", pairing_args(shop_.base_url()));
  }
  json sign_in() {
    return invoke("device_sign_in", sign_in_args());
  }
  json me() { return settled("api_fetch", profile_fetch_args()); }
  static ::testing::AssertionResult answered(const json& answer) {
    if (answer.contains("ok")) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << answer;
  }

  // Stops the keyring, runs while_gone while none runs, and starts it again
  // on the same home, where it finds what the first one kept.
  void restart_keyring(const std::function<void()>& while_gone) {
    ASSERT_EQ(pelvarok::testing::restart_keyring(keyring_, home_.path(), [&](const KeyringStandIn&) { while_gone(); }), "");
  }

  // The session token of the last request to the shop that carried one.
  std::string last_token() const {
    std::string token;
    for (const auto& request : shop_.requests()) {
      if (auto auth = request.header("authorization"); auth && auth->starts_with("Bearer ")) token = auth->substr(7);
    }
    return token;
  }
  // Requests to the shop that carried the token.
  std::size_t carried(const std::string& token) const {
    std::size_t n = 0;
    for (const auto& request : shop_.requests()) n += request.header("authorization") == "Bearer " + token;
    return n;
  }

  // A grant that holds now: its lapse would sign the cashier out (and load
  // the page afresh) in the middle of a case.
  void grant_valid_now() {
    GrantSpec grant;
    grant.issued_at_ms = now_ms() - 60'000;
    grant.offline_until_ms = now_ms() + 24 * 3'600'000LL;
    shop_.set_grant(grant);
  }

  std::string store_file() const { return home_.path() + "/.local/share/uz.pelvarok.zaviv/pelvarok-offline.db"; }
  // Whether the store has written the token's removal down: the sign-out's
  // own change, made before it asks the keyring anything.
  bool removal_owed() const {
    int exit_status = -1;
    const std::string out =
        run_sqlite3(store_file(), "SELECT count(*) FROM app_cache WHERE key LIKE 'owed_removal:%';", &exit_status);
    return exit_status == 0 && !out.empty() && out.front() != '0';
  }

  // The keyring stops answering; once the sign-out that sign_out starts has
  // written its change down and a call has reached the stopped keyring (the
  // sign-out's read of the token, which comes next, waits behind it), a
  // second keyring on the same home queues for its name, and the first one is
  // killed: the call in flight is never answered, and the second keyring owns
  // the name from then on. signed_out waits for the sign-out's end, read from
  // what the program shows, never from an answer a reload can eat. Then:
  // signed out, and A's token gone from the keyring, from the shop's requests
  // after that, and from the next start.
  void sign_out_while_the_keyring_restarts(const std::function<void()>& sign_out,
                                           const std::function<void()>& signed_out) {
    const std::string token = last_token();
    ASSERT_FALSE(token.empty()) << "A's session reached the shop";
    ASSERT_FALSE(removal_owed());
    ASSERT_EQ(::kill(keyring_, SIGSTOP), 0);
    const pid_t first = keyring_;
    KeyringCalls calls;
    ASSERT_TRUE(calls.watching());
    shop_.clear_log();
    sign_out();
    ASSERT_TRUE(eventually([&] { return removal_owed() && calls.count() > 0; }, kHung))
        << "the sign-out wrote its change down and a call reached the keyring";
    EXPECT_EQ(shop_.count(kLogoutPath), 0u) << "the logout went before the token's read came back";
    // Its own runtime folder: the second keyring must not talk to the first one.
    const std::string run = home_.path() + "/run2";
    ::mkdir(run.c_str(), 0700);
    const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
    ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    std::string why;
    const pid_t second = start_unlocked_keyring(&why);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ASSERT_GT(second, 0) << why;
    ASSERT_TRUE(eventually([] { return queued_for_the_keyring().size() == 2; }, kHung))
        << "the second keyring queues for the name";
    ::kill(first, SIGKILL);
    int ended = 0;
    ::waitpid(first, &ended, 0);
    keyring_ = second;
    signed_out();
    if (HasFatalFailure()) return;
    const std::size_t before_the_answer = carried(token);

    EXPECT_EQ(status().value("signed_in", json()), false) << status();
    ASSERT_TRUE(answered(me()));
    EXPECT_FALSE(shop_.requests_to("/api/v1/me").back().header("authorization").has_value());
    EXPECT_TRUE(eventually(
        [] {
          const auto accounts = keyring_accounts();
          return std::find(accounts.begin(), accounts.end(), std::string(kSessionTokenAccount)) == accounts.end();
        },
        kHung))
        << "A's token is removed by the keyring that took over";

    ASSERT_TRUE(kill_program_now(driver_));
    driver_ = std::make_unique<ProgramDriver>(DriverOptions{home_.path(), {}, home_.file("output.log"), 90});
    ASSERT_TRUE(driver_->running());
    ASSERT_TRUE(driver_->start_session());
    EXPECT_EQ(status().value("signed_in", json()), false) << status();
    EXPECT_EQ(settled("cached_me"), json({{"ok", nullptr}}));
    ASSERT_TRUE(answered(me()));
    EXPECT_FALSE(shop_.requests_to("/api/v1/me").back().header("authorization").has_value());
    EXPECT_EQ(carried(token), before_the_answer) << "A's token was sent after the sign-out answered";
  }

  FakeShopServer shop_;
};

TEST_F(KeyringRestart, TheTillGoesOnWithTheKeyringThatStartedAgain) {
  grant_valid_now();
  ASSERT_TRUE(driver_->start_session());
  ASSERT_TRUE(answered(pair()));
  ASSERT_TRUE(answered(sign_in()));
  ASSERT_EQ(keyring_accounts().size(), 2u);

  // While no keyring runs, the till is unpaired: its secrets' removals are owed.
  restart_keyring([&] {
    EXPECT_TRUE(answered(invoke("device_unpair")));
    const json now = status();
    EXPECT_EQ(now["device"], nullptr) << now;
    EXPECT_EQ(now["signed_in"], false) << now;
  });
  if (HasFatalFailure()) return;
  EXPECT_TRUE(eventually([] { return keyring_accounts().empty(); }, kHung))
      << "the owed removals are carried out by the keyring that came back";

  // Pairing, signing in and out use that keyring.
  shop_.clear_log();
  const json paired = pair();
  ASSERT_TRUE(answered(paired));
  const std::string device_secret = "device_secret:" + paired["ok"]["device_id"].get<std::string>();
  EXPECT_EQ(keyring_accounts(), std::vector<std::string>{device_secret});
  ASSERT_TRUE(answered(sign_in()));
  EXPECT_EQ(status()["signed_in"], true);
  ASSERT_TRUE(answered(me()));
  EXPECT_TRUE(shop_.requests_to("/api/v1/me").back().header("authorization").has_value());

  ASSERT_TRUE(answered(invoke("device_sign_out")));
  EXPECT_EQ(status()["signed_in"], false);
  EXPECT_TRUE(eventually([&] { return keyring_accounts() == std::vector<std::string>{device_secret}; },
                         kHung))
      << "the token's removal is carried out";
  ASSERT_TRUE(answered(me()));
  EXPECT_FALSE(shop_.requests_to("/api/v1/me").back().header("authorization").has_value());
}

TEST_F(KeyringRestart, ASignOutHoldsWhenTheKeyringRestartsDuringIt) {
  grant_valid_now();
  ASSERT_TRUE(driver_->start_session());
  ASSERT_TRUE(answered(pair()));
  ASSERT_TRUE(answered(sign_in()));
  ASSERT_TRUE(answered(me()));
  json answer;
  std::thread command;
  sign_out_while_the_keyring_restarts([&] { command = std::thread([&] { answer = invoke("device_sign_out"); }); },
                                      [&] {
                                        command.join();
                                        ASSERT_TRUE(answered(answer)) << "the sign-out answers that it signed out";
                                      });
  if (command.joinable()) command.join();
}

TEST_F(KeyringRestart, ASignOutFromThePagesMenuHoldsWhenTheKeyringRestartsDuringIt) {
  grant_valid_now();
  ASSERT_TRUE(driver_->start_session());
  ASSERT_TRUE(answered(pair()));
  auto act = [&](const std::string& steps) {
    const json r = driver_->page(std::string(kHandsBase) + kPageHands + steps + "\nreturn 'done';");
    ASSERT_EQ(r, "done") << r.dump();
  };
  auto click_then_leave = [&](const std::string& steps) {
    const json r = driver_->page(std::string(kHandsBase) + kPageHands + steps + "\nreturn 'done';");
    const bool left = r.is_object() && r.value("message", "").find("unload") != std::string::npos;
    ASSERT_TRUE(r == "done" || left) << r.dump();
  };
  click_then_leave(kLeaveForSignIn);
  ASSERT_TRUE(eventually([&] { return driver_->page(kOnSignInPage) == true; }, kHung));
  act(kSignInAndOpenShift);
  ASSERT_FALSE(HasFatalFailure());
  sign_out_while_the_keyring_restarts(
      [&] {
        // Signing out loads the sign-in page afresh: the click goes after the script
        // has answered, and a page that is gone before its answer arrived clicked too.
        click_then_leave(R"JS(
          const account = await until(() => document.querySelector('[aria-label="Akkaunt"]'), "Akkaunt");
          account.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0, pointerType: "mouse" }));
          const logout = await until(() => button("Chiqish"), "Chiqish");
          window.__signing_out = true;
          setTimeout(() => logout.click(), 100);
        )JS");
      },
      [&] {
        ASSERT_TRUE(eventually(
            [&] {
              return driver_->page("return !window.__signing_out && location.pathname === '/login' && "
                                   "document.readyState === 'complete';") == true;
            },
            kHung))
            << "the window goes to the sign-in page";
        act(R"JS(await see("Boshqa usullar");)JS");
      });
}

using SessionsAtTheShop = KeyringRestart;

// A sign-in over A's session ends A's at the shop as a sign-out does: the
// shop refuses A's token afterwards, the till holds the new session, and no
// token is written to the program's output.
TEST_F(SessionsAtTheShop, ASignInOverASessionEndsItThere) {
  grant_valid_now();
  ASSERT_TRUE(driver_->start_session());
  ASSERT_TRUE(answered(pair()));
  ASSERT_TRUE(answered(sign_in()));
  ASSERT_TRUE(answered(me()));
  const std::string a = last_token();
  ASSERT_FALSE(a.empty());

  ASSERT_TRUE(answered(sign_in()));
  ASSERT_TRUE(answered(me()));
  const std::string b = last_token();
  EXPECT_NE(b, a);
  const auto logouts = shop_.requests_to(kLogoutPath);
  ASSERT_EQ(logouts.size(), 1u);
  EXPECT_EQ(logouts[0].header("authorization"), "Bearer " + a);
  auto refused = send_server_request(shop_.base_url(), "GET", "/api/v1/me", a, std::nullopt, {});
  ASSERT_TRUE(refused.ok()) << refused.error().display();
  EXPECT_EQ(refused->status, 401) << "the shop still takes A's token";
  EXPECT_EQ(status().value("signed_in", json()), true);
  const std::string output = read_file(home_.file("output.log"));
  EXPECT_EQ(output.find(a), std::string::npos);
  EXPECT_EQ(output.find(b), std::string::npos);
}

// The program's threads now.
std::size_t threads_of(pid_t pid) {
  std::size_t n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++n;
  }
  return n;
}

// Their names, for the message of a failure.
std::string thread_names(pid_t pid) {
  std::string names;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::string name = read_file(it->path().string() + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    names += " " + name;
  }
  return names;
}

// The keyring stops answering and starts again twenty times under the
// program. Each time the page's reads pile up behind it, each holding a
// worker of the program's task pool, until the keyring answers again and is
// restarted. The page's reads that keep coming after it are far fewer: once
// the workers the burst added have idled out, the program holds no more
// threads than before.
TEST_F(KeyringRestart, TwentyRestartsLeaveNoThreadBehind) {
  grant_valid_now();
  ASSERT_TRUE(driver_->start_session());
  ASSERT_TRUE(answered(pair()));
  ASSERT_TRUE(answered(sign_in()));
  ASSERT_TRUE(answered(me()));
  const pid_t program = running_program(*driver_);
  ASSERT_GT(program, 0);
  const std::size_t before = threads_of(program);
  const std::string named_before = thread_names(program);
  const std::string burst = "for (let i = 0; i < 8; ++i) window.__ZAVIV_IPC__.invoke('api_fetch', " +
                            profile_fetch_args().dump() + ").catch(() => undefined);\nreturn 'sent';";
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(::kill(keyring_, SIGSTOP), 0);
    {
      KeyringCalls calls;
      ASSERT_TRUE(calls.watching());
      ASSERT_EQ(driver_->page(burst), "sent");
      ASSERT_TRUE(eventually([&] { return calls.count() > 0 && threads_of(program) >= before + 4; }, kHung))
          << "the page's reads wait on the keyring, restart " << i + 1;
    }
    ASSERT_EQ(::kill(keyring_, SIGCONT), 0);
    restart_keyring([] {});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(answered(me()));
    ASSERT_TRUE(shop_.requests_to("/api/v1/me").back().header("authorization").has_value())
        << "the keyring that started again gives the token, restart " << i + 1;
  }
  EXPECT_TRUE(eventually(
      [&] {
        (void)me();
        return threads_of(program) <= before;
      },
      kHung))
      << threads_of(program) << " threads:" << thread_names(program) << "\n" << before << " before:" << named_before;
}

}  // namespace
}  // namespace pelvarok::testing
