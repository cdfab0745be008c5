// The secret store against a real gnome-keyring in a session bus of its own.
#include "keyring/secret_store.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "keyring/libsecret_store.hpp"
#include "support/private_session_bus.hpp"

namespace pelvarok {
namespace {

using testing::run_command;

// Globals of one file are initialised in the order they are written, so this runs before kEnv
// registers the keyring. The fixture's SetUp asserts the result, so no test body runs when it is
// false.
const bool kInner = testing::run_under_private_session_bus(testing::SessionBus::kStandard);

// One keyring process serves the whole run, so an item left behind by a test is still there for
// the next one. Several tests share the account session_token and count its items, so they have to
// remove what they write.
class KeyringEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string why;
    pid_ = testing::start_unlocked_keyring(&why);
    // A fatal failure in an environment's SetUp makes GoogleTest skip the tests, so none of them
    // runs without a keyring.
    ASSERT_GT(pid_, 0) << why;
  }
  void TearDown() override { testing::stop_process(pid_); }

 private:
  pid_t pid_ = -1;
};

// GoogleTest takes ownership of the environment and deletes it. Initialising this pointer is what
// makes the call run, and it has to run before RUN_ALL_TESTS.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new KeyringEnvironment);

// Every item that secret-tool finds for the account, as its "attribute.*" lines.
std::vector<std::string> items_for(const std::string& account) {
  // The single quotes keep an account with spaces one shell argument, so the account itself must
  // not contain a single quote. Standard error is merged in, so a line is parsed whichever stream
  // it was printed on.
  const std::string out = run_command("secret-tool search --all service uz.pelvarok.zaviv username '" + account +
                                      "' target default 2>&1");
  std::vector<std::string> items;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    // A line that starts with "[/" opens a new item, and the attribute lines after it are gathered
    // into that item: two such headers give two strings, no header an empty vector. The check on
    // items.empty() keeps back() from being called before the first header.
    if (line.rfind("[/", 0) == 0) {
      items.emplace_back();
    } else if (line.rfind("attribute.", 0) == 0 && !items.empty()) {
      items.back() += line + "\n";
    }
  }
  return items;
}

class LibsecretStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(kInner); }
  LibsecretStore store;
};

TEST_F(LibsecretStoreTest, NeverWrittenAccountIsAbsentAndDeletes) {
  // The result has two levels: ok() tells whether the keyring answered, and the optional inside
  // tells whether the item exists. An absent item is a successful answer, and removing it succeeds
  // as well.
  auto got = store.get("device_secret:never-written");
  ASSERT_TRUE(got.ok()) << got.error().display();
  EXPECT_FALSE(got->has_value());
  EXPECT_TRUE(store.remove("device_secret:never-written").ok());
}

TEST_F(LibsecretStoreTest, ItemCarriesExactlyTheThreeAttributes) {
  ASSERT_TRUE(store.set("session_token", "tok-1").ok());
  auto items = items_for("session_token");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0],
            "attribute.service = uz.pelvarok.zaviv\n"
            "attribute.target = default\n"
            "attribute.username = session_token\n");
  EXPECT_EQ(run_command("secret-tool lookup service uz.pelvarok.zaviv username session_token target default"),
            "tok-1");
  ASSERT_TRUE(store.remove("session_token").ok());
}

TEST_F(LibsecretStoreTest, SetTwiceKeepsOneItemWithTheSecondValue) {
  ASSERT_TRUE(store.set("session_token", "first").ok());
  ASSERT_TRUE(store.set("session_token", "second").ok());
  // The count comes from secret-tool because get() alone could not show a second item beside the
  // first.
  EXPECT_EQ(items_for("session_token").size(), 1u);
  auto got = store.get("session_token");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->value_or("<absent>"), "second");
  ASSERT_TRUE(store.remove("session_token").ok());
  EXPECT_FALSE(store.get("session_token")->has_value());
  EXPECT_TRUE(items_for("session_token").empty());
}

TEST_F(LibsecretStoreTest, DeviceSecretAccountIsTheIdExactlyAndKeptApart) {
  // The two ids differ in case and outer spaces alone, so an account name that was trimmed and
  // folded would make them one, and removing a would take b too.
  const std::string a = device_secret_account(" Dev-A ");
  const std::string b = device_secret_account("dev-a");
  EXPECT_EQ(a, "device_secret: Dev-A ");
  ASSERT_TRUE(store.set(a, "secret-a").ok());
  ASSERT_TRUE(store.set(b, "secret-b").ok());
  EXPECT_EQ(store.get(a)->value_or(""), "secret-a");
  EXPECT_EQ(store.get(b)->value_or(""), "secret-b");
  ASSERT_TRUE(store.remove(a).ok());
  EXPECT_FALSE(store.get(a)->has_value());
  EXPECT_EQ(store.get(b)->value_or(""), "secret-b");
  ASSERT_TRUE(store.remove(b).ok());
}

TEST_F(LibsecretStoreTest, ItemOfAnEarlierVersionIsFoundUpdatedAndDeleted) {
  // An earlier program stored its item with one more attribute of its own.
  int status = -1;
  // printf adds no newline, so the secret is exactly old-token. The item holds a fourth attribute,
  // and a Secret Service search matches items that have at least the attributes asked for.
  run_command("printf old-token | secret-tool store --label=old service uz.pelvarok.zaviv username session_token "
              "target default application rust-keyring",
              &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(store.get("session_token")->value_or(""), "old-token");
  ASSERT_TRUE(store.set("session_token", "new-token").ok());
  auto items = items_for("session_token");
  ASSERT_EQ(items.size(), 1u) << "the old item is updated, not joined by a second one";
  // The extra attribute survives set(), so the existing item was changed in place and not deleted
  // and created anew.
  EXPECT_NE(items[0].find("attribute.application = rust-keyring"), std::string::npos);
  EXPECT_EQ(store.get("session_token")->value_or(""), "new-token");
  ASSERT_TRUE(store.remove("session_token").ok());
  EXPECT_TRUE(items_for("session_token").empty());
}

TEST_F(LibsecretStoreTest, RemovingEveryDeviceSecretKeepsTheOtherAccounts) {
  ASSERT_TRUE(store.set(device_secret_account("dev-1"), "secret-1").ok());
  ASSERT_TRUE(store.set(device_secret_account("dev-2"), "secret-2").ok());
  ASSERT_TRUE(store.set("session_token", "tok").ok());
  ASSERT_TRUE(store.remove_device_secrets().ok());
  EXPECT_TRUE(items_for(device_secret_account("dev-1")).empty());
  EXPECT_TRUE(items_for(device_secret_account("dev-2")).empty());
  EXPECT_EQ(store.get("session_token")->value_or(""), "tok");
  ASSERT_TRUE(store.remove("session_token").ok());
}

// An owed removal counts as done for every reader at once, and the keyring
// carries it out: whoever listens hears of it once it has.
TEST_F(LibsecretStoreTest, AnOwedRemovalIsAbsentAtOnceAndHeardOfOnceConfirmed) {
  ASSERT_TRUE(store.set("session_token", "tok").ok());
  std::mutex mutex;
  std::condition_variable heard_cv;
  std::vector<SecretRemoval> heard;
  store.on_removal_confirmed([&](const SecretRemoval& removal) {
    std::lock_guard lock(mutex);
    heard.push_back(removal);
    heard_cv.notify_all();
  });
  store.remove_later("session_token");
  EXPECT_EQ(store.known_presence("session_token"), false);
  EXPECT_FALSE(store.get("session_token")->has_value());
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(heard_cv.wait_for(lock, std::chrono::seconds(120), [&] { return !heard.empty(); }));
    EXPECT_EQ(heard.front(), SecretRemoval::of("session_token"));
  }
  // The listener captures locals of this test by reference, while store is a fixture member that
  // outlives them, so the listener has to be detached before the body ends.
  store.on_removal_confirmed(nullptr);
  EXPECT_TRUE(items_for("session_token").empty());
}

// The removal of one value (the token a sync pass found refused) never
// takes a value written after it.
TEST_F(LibsecretStoreTest, ARemovalOfOneValueTakesThatValueOnly) {
  ASSERT_TRUE(store.set("session_token", "tok-A").ok());
  ASSERT_TRUE(store.set("session_token", "tok-B").ok());
  // Owed removals are carried out before any later call, so the reads below follow them.
  store.remove_later(SecretRemoval::of_value("session_token", secret_print("tok-A")));
  // tok-A was overwritten before its removal was owed, so its print does not match the stored
  // tok-B, which stays.
  EXPECT_EQ(store.get("session_token")->value_or(""), "tok-B");
  EXPECT_EQ(items_for("session_token").size(), 1u);
  store.remove_later(SecretRemoval::of_value("session_token", secret_print("tok-B")));
  EXPECT_FALSE(store.get("session_token")->has_value());
  EXPECT_TRUE(items_for("session_token").empty());
}

// A removal owed again while the keyring's confirmation of the same removal
// is being told (and its written-down row cleared) is a debt of its own: it
// is carried out and told after, or its row would outlive it and take, at
// the next start, a token written since.
TEST_F(LibsecretStoreTest, ARemovalOwedWhileTheSameOneIsConfirmedIsConfirmedOnItsOwn) {
  ASSERT_TRUE(store.set("session_token", "tok").ok());
  std::mutex mutex;
  std::condition_variable changed;
  int heard = 0;
  bool go = false;
  store.on_removal_confirmed([&](const SecretRemoval&) {
    std::unique_lock lock(mutex);
    ++heard;
    changed.notify_all();
    // Waiting here keeps the first confirmation unfinished while the test owes the second removal.
    // The wait gives up the mutex meanwhile, and go stays true once set, so the second call passes
    // straight through.
    changed.wait(lock, [&] { return go; });
  });
  store.remove_later("session_token");
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(120), [&] { return heard == 1; }));
  }
  store.remove_later("session_token");
  {
    std::unique_lock lock(mutex);
    go = true;
    changed.notify_all();
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(120), [&] { return heard == 2; }))
        << "the second removal was taken for the first";
  }
  store.on_removal_confirmed(nullptr);
}

TEST_F(LibsecretStoreTest, UnicodeValueComesBackByteForByte) {
  // The value mixes two-byte and three-byte UTF-8 sequences with an apostrophe, written as escapes
  // so that the encoding of the source file does not matter.
  const std::string value = "token \xd1\x87\xd0\xb5\xd0\xba o'zbek \xe2\x82\xac";
  ASSERT_TRUE(store.set("session_token", value).ok());
  EXPECT_EQ(store.get("session_token")->value_or(""), value);
  ASSERT_TRUE(store.remove("session_token").ok());
}

TEST_F(LibsecretStoreTest, CallsFromManyThreadsSeeEachOthersWrites) {
  std::vector<std::thread> threads;
  // Each thread writes its own element, and the elements are read after join(), so no lock is
  // needed.
  std::vector<int> failures(6, 0);
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([t, &failures] {
      LibsecretStore own;
      const std::string account = device_secret_account("thread-" + std::to_string(t));
      for (int round = 0; round < 3; ++round) {
        const std::string value = "v" + std::to_string(t) + "-" + std::to_string(round);
        if (!own.set(account, value).ok()) ++failures[t];
        auto got = own.get(account);
        if (!got.ok() || got->value_or("") != value) ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  // The last round is 2, so thread 3, for example, leaves "v3-2" behind, and its three writes must
  // have left one item.
  for (int t = 0; t < 6; ++t) {
    EXPECT_EQ(failures[t], 0) << "thread " << t;
    const std::string account = device_secret_account("thread-" + std::to_string(t));
    // A value written on another thread is visible here at once: nothing is cached.
    EXPECT_EQ(store.get(account)->value_or(""), "v" + std::to_string(t) + "-2");
    EXPECT_EQ(items_for(account).size(), 1u);
    ASSERT_TRUE(store.remove(account).ok());
  }
}

}  // namespace
}  // namespace pelvarok
