// The secret store while the desktop's keyring stops and starts again under
// it, as a session's gnome-keyring does after a crash. The keyring is a real
// gnome-keyring of the test's own, on a session bus where nothing is started
// on demand: between its two runs the Secret Service is simply gone, and the
// second run finds the first one's items on disk.
#include "keyring/secret_store.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "keyring/libsecret_store.hpp"
#include "support/private_session_bus.hpp"

namespace pelvarok {
namespace {

const bool kInner = testing::run_under_private_session_bus(testing::SessionBus::kNoServices);

// Only a hung run waits this long.
constexpr std::chrono::seconds kHung{120};

// What the keyring itself holds for the account, read by another client.
std::string held(const std::string& account) {
  return testing::run_command("secret-tool lookup service uz.pelvarok.zaviv username '" + account +
                              "' target default 2>/dev/null");
}

TEST(KeyringRestart, TheStoreUsesTheKeyringThatStartedAgainAndCarriesOutWhatItOwed) {
  ASSERT_TRUE(kInner);
  std::string why;
  pid_t keyring = testing::start_unlocked_keyring(&why);
  ASSERT_GT(keyring, 0) << why;
  const std::string device = device_secret_account("dev-1");
  std::mutex mutex;
  std::condition_variable heard_cv;
  std::vector<SecretRemoval> heard;
  LibsecretStore store;  // after what its listener uses, so it goes first
  store.on_removal_confirmed([&](const SecretRemoval& removal) {
    std::lock_guard lock(mutex);
    heard.push_back(removal);
    heard_cv.notify_all();
  });
  ASSERT_TRUE(store.set("session_token", "tok-a").ok());
  ASSERT_TRUE(store.set(device, "secret-1").ok());

  testing::stop_process(keyring);
  // Gone: a removal is owed, and a call answers the keyring's error.
  store.remove_later("session_token");
  auto lost = store.get(device);
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.error().code, "keychain_error");

  keyring = testing::start_unlocked_keyring(&why);
  ASSERT_GT(keyring, 0) << why;
  ASSERT_EQ(held("session_token"), "tok-a") << "the keyring that came back holds the owed token";
  {
    // Nobody calls: the store carries out what it owes on its own.
    std::unique_lock lock(mutex);
    EXPECT_TRUE(heard_cv.wait_for(lock, kHung, [&] { return !heard.empty(); }));
    EXPECT_EQ(heard, std::vector<SecretRemoval>{SecretRemoval::of("session_token")});
  }
  EXPECT_EQ(held("session_token"), "");

  // Every call works again, with the keyring that runs now.
  auto found = store.get(device);
  ASSERT_TRUE(found.ok()) << found.error().display();
  EXPECT_EQ(found->value_or("<absent>"), "secret-1");
  ASSERT_TRUE(store.set("session_token", "tok-b").ok());
  EXPECT_EQ(held("session_token"), "tok-b");
  ASSERT_TRUE(store.remove("session_token").ok());
  ASSERT_TRUE(store.remove(device).ok());
  EXPECT_EQ(held(device), "");
  store.on_removal_confirmed(nullptr);
  testing::stop_process(keyring);
}

}  // namespace
}  // namespace pelvarok
