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

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/fake_shop_server.hpp"
#include "state/state_access.hpp"
#include "support/device_calls.hpp"
#include "support/private_session_bus.hpp"
#include "support/program_driver.hpp"
#include "support/real_program.hpp"
#include "support/virtual_display.hpp"

namespace pelvarok::testing {
namespace {

using nlohmann::json;

constexpr const char* kSecretService = "org.freedesktop.secrets";
// Only a hung run waits this long for a condition.
constexpr std::chrono::seconds kHung{120};

// The owner of the Secret Service's name first, then those queued for it.
std::vector<std::string> queued_for_the_keyring() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return {};
  }
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "ListQueuedOwners",
                                                g_variant_new("(s)", kSecretService), G_VARIANT_TYPE("(as)"),
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  g_object_unref(bus);
  std::vector<std::string> names;
  if (reply == nullptr) {
    g_clear_error(&error);  // nobody owns it
    return names;
  }
  GVariantIter* iter = nullptr;
  const gchar* name = nullptr;
  g_variant_get(reply, "(as)", &iter);
  while (g_variant_iter_next(iter, "&s", &name)) names.emplace_back(name);
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  return names;
}

// A connection of its own in the queue for the Secret Service's name; it
// exports nothing, so GDBus refuses every call that reaches it.
class StandIn {
 public:
  StandIn() {
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        g_getenv("DBUS_SESSION_BUS_ADDRESS"),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection_ == nullptr) {
      g_clear_error(&error);
      return;
    }
    GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", kSecretService, 0u), G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (reply == nullptr) {
      g_clear_error(&error);
      return;
    }
    g_variant_unref(reply);
    name_ = g_dbus_connection_get_unique_name(connection_);
  }
  ~StandIn() { leave(); }
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  [[nodiscard]] const std::string& name() const { return name_; }
  void leave() {
    if (connection_ == nullptr) return;
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    connection_ = nullptr;
  }

 private:
  GDBusConnection* connection_ = nullptr;
  std::string name_;
};

class KeyringRestart : public KeyringProgramTest {
 protected:
  json invoke(const std::string& cmd, const json& args = json::object()) { return driver_->invoke(cmd, args); }
  json status() { return invoke("desktop_status")["ok"]; }
  json pair() {
    return invoke("device_pair", pairing_args(shop_.base_url()));
  }
  json sign_in() {
    return invoke("device_sign_in", sign_in_args());
  }
  json me() {
    return invoke("api_fetch", profile_fetch_args());
  }
  static ::testing::AssertionResult answered(const json& answer) {
    if (answer.contains("ok")) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << answer;
  }

  // Stops the keyring, runs while_gone while none runs, and starts it again
  // on the same home, where it finds what the first one kept.
  void restart_keyring(const std::function<void()>& while_gone) {
    StandIn stand_in;
    ASSERT_FALSE(stand_in.name().empty()) << "the stand-in could not queue for the name";
    ASSERT_EQ(queued_for_the_keyring().size(), 2u);
    stop_process(keyring_, 3000);
    keyring_ = -1;
    ASSERT_TRUE(eventually([&] { return queued_for_the_keyring() == std::vector<std::string>{stand_in.name()}; },
                           kHung))
        << "the name passes to the stand-in";
    while_gone();
    std::string why;
    keyring_ = start_unlocked_keyring(&why);
    ASSERT_GT(keyring_, 0) << why;
    ASSERT_TRUE(eventually([] { return queued_for_the_keyring().size() == 2; }, kHung))
        << "the new keyring queues for the name";
    stand_in.leave();
    ASSERT_TRUE(eventually(
        [&] {
          const auto names = queued_for_the_keyring();
          return names.size() == 1 && names.front() != stand_in.name();
        },
        kHung));
  }

  FakeShopServer shop_;
};

TEST_F(KeyringRestart, TheTillGoesOnWithTheKeyringThatStartedAgain) {
  // A grant that holds now: its lapse would sign the cashier out.
  GrantSpec grant;
  grant.issued_at_ms = now_ms() - 60'000;
  grant.offline_until_ms = now_ms() + 24 * 3'600'000LL;
  shop_.set_grant(grant);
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

}  // namespace
}  // namespace pelvarok::testing
