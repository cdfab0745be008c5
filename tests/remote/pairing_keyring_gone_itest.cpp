// Pairing while the desktop's keyring daemon goes away. A secret is read
// first and the main loop keeps running while the pairing runs on a worker,
// as in the program: libsecret's connection then follows the bus name, and
// the next call starts a fresh daemon whose keyring is locked and asks for
// its password in a prompt that nobody answers. Pairing must still end, with
// the keyring error.
#include "remote/device_session.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "keyring/libsecret_store.hpp"
#include "support/private_session_bus.hpp"
#include "support/till_fixture.hpp"
#include "support/virtual_display.hpp"

namespace pelvarok {
namespace {

using testing::FakeShopServer;
using testing::TillFixture;

// The usual session bus: the Secret Service is started again on demand.
const bool kInner = testing::run_under_private_session_bus(testing::SessionBus::kStandard);

constexpr const char* kPair = "/api/v1/device/pair";

// Services the bus starts (the keyring, its prompter) see the display, as on a desktop session.
bool give_bus_services_the_display(const std::string& display) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return false;
  }
  GVariantBuilder env;
  g_variant_builder_init(&env, G_VARIANT_TYPE("a{ss}"));
  g_variant_builder_add(&env, "{ss}", "DISPLAY", display.c_str());
  g_variant_builder_add(&env, "{ss}", "NO_AT_BRIDGE", "1");
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "UpdateActivationEnvironment",
                                                g_variant_new("(a{ss})", &env), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                                                nullptr, &error);
  g_object_unref(bus);
  if (reply == nullptr) {
    g_clear_error(&error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

class KeyringGoneDuringPairing : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(kInner); }
  TillFixture till;
  LibsecretStore secrets;
};

TEST_F(KeyringGoneDuringPairing, EndsWithTheKeyringErrorAndKeepsNothing) {
  // A display, so the fresh daemon's password prompt really opens and waits.
  testing::VirtualDisplay display;
  ASSERT_TRUE(display.ok()) << display.error();
  ASSERT_TRUE(give_bus_services_the_display(display.display()));
  std::string why;
  pid_t keyring = testing::start_unlocked_keyring(&why);
  ASSERT_GT(keyring, 0) << why;
  ASSERT_TRUE(secrets.get(kSessionTokenAccount).ok());

  // The daemon ends while the shop holds the pairing request.
  auto hold = testing::ScriptedReply::passthrough_after(std::chrono::milliseconds(0));
  hold.before_answer = [&keyring] {
    testing::stop_process(keyring, 3000);
    keyring = -1;
  };
  till.server().script(kPair, hold);

  struct Outcome {
    std::atomic<bool> done{false};
    std::optional<Result<DeviceContext>> result;
  };
  auto outcome = std::make_shared<Outcome>();
  std::thread([this, outcome] {
    outcome->result.emplace(pair_device(till.state().store, secrets, till.server().base_url(),
                                        FakeShopServer::kPairingCode, "Kassa 2", 1'700'000'000'000));
    outcome->done = true;
    g_main_context_wakeup(nullptr);
  }).detach();
  // Far beyond the bound the secret store keeps; only a hung run gets here.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(100);
  const guint tick = g_timeout_add(200, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!outcome->done && std::chrono::steady_clock::now() < limit) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  if (!outcome->done) {
    ADD_FAILURE() << "device_pair still waits after 100 s";
    std::fflush(nullptr);
    std::_Exit(1);  // the hung call still uses this fixture
  }
  const auto& d = *outcome->result;
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().code, "keychain_error") << d.error().display();
  EXPECT_TRUE(d.error().message.starts_with("Kompyuterning parollar omboriga kirib bo'lmadi: ")) << d.error().message;
  EXPECT_EQ(till.server().count(kPair), 1u);
  EXPECT_EQ(till.i64("SELECT count(*) FROM device_context"), 0);
}

}  // namespace
}  // namespace pelvarok
