/*
 * Checks that a cashier is signed out once the stored offline grant has lapsed, and only then.
 * Each test stores a signed grant under the store mutex, releases the mutex, then calls the
 * sign-out with the store, the secrets, the key slot and a chosen time. The table runs through a
 * wrapper around the in-memory secrets that notes whether the store mutex was held during a call,
 * since a slow keyring must not block the store.
 */
#include "state/grant_sign_out.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "offline/db.hpp"
#include "offline/grant_store.hpp"
#include "support/grant_signer.hpp"
#include "support/memory_secret_store.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok {
namespace {

using testing::GrantSigner;
using testing::sample_grant;
using testing::TempDir;

// All times are milliseconds counted from this issue time.
constexpr std::int64_t kIssued = 1'700'000'000'000;

// A secret store that checks, at each call, whether the store mutex is held:
// another thread tries to take it and reports whether it got it in time.
class WatchingSecrets : public SecretStore {
 public:
  explicit WatchingSecrets(StoreLock& store) : store_(store) {}
  Result<std::optional<std::string>> get(std::string_view account) override {
    note_call();
    return inner.get(account);
  }
  Result<void> set(std::string_view account, std::string_view value) override {
    note_call();
    return inner.set(account, value);
  }
  Result<void> remove(std::string_view account) override {
    note_call();
    return inner.remove(account);
  }
  Result<void> remove_device_secrets() override {
    note_call();
    return inner.remove_device_secrets();
  }
  using SecretStore::remove_later;
  void remove_later(const SecretRemoval& removal) override {
    note_call();
    // Counts only removals that are owed for later; a direct remove would leave this at zero and
    // fail the table.
    ++removals;
    inner.remove_later(removal);
  }
  std::optional<bool> known_presence(std::string_view account) override {
    note_call();
    return inner.known_presence(account);
  }
  // This method and the next two are passed on without a probe, so calls to them do not show in
  // the count.
  void on_removal_confirmed(std::function<void(const SecretRemoval&)> confirmed) override {
    inner.on_removal_confirmed(std::move(confirmed));
  }
  void vouch_for(std::string_view account, std::optional<std::string> print) override {
    inner.vouch_for(account, std::move(print));
  }
  bool still_counts(std::string_view account, std::string_view value) override {
    return inner.still_counts(account, value);
  }
  MemorySecretStore inner;
  int removals = 0;
  int calls_under_the_store_mutex = 0;

 private:
  // The probing thread drops the mutex at once if it gets it, and the join makes its answer
  // visible before it is read. In these tests nobody else competes for the store, so a failed try
  // means that the caller itself holds it.
  void note_call() {
    bool free = false;
    std::thread probe([&] { free = store_.try_lock().has_value(); });
    probe.join();
    if (!free) ++calls_under_the_store_mutex;
  }
  StoreLock& store_;
};

struct SignOutCase {
  const char* name;
  bool key_pinned;
  const char* grant;  // "none", "active", "expired", "rollback", "tampered"
  bool token_present;
  bool expected;
};

class SignOutIfInactive : public ::testing::TestWithParam<SignOutCase> {};

TEST_P(SignOutIfInactive, DeletesTheTokenOnlyWhenTheGrantIsNoLongerActive) {
  const auto& c = GetParam();
  TempDir dir;
  auto opened = open_offline_store(dir.file("pelvarok-offline.db"));
  ASSERT_TRUE(opened.ok());
  StoreLock store(std::move(*opened));
  GrantSigner signer;
  // One hour after issue, which is inside the sample grant's term unless a case changes it.
  const std::int64_t now = kIssued + 3'600'000;
  {
    // The guard ends with this scope: the sign-out takes the store itself and would otherwise wait
    // on this thread forever.
    auto guard = store.lock();
    if (std::string(c.grant) != "none") {
      OfflineGrant g = sample_grant("grant-1", kIssued);
      // The end is exclusive: a grant that runs until exactly now is already expired.
      if (std::string(c.grant) == "expired") g.offline_until_ms = now;
      ASSERT_TRUE(store_grant(guard.conn(), signer.token_for(g), signer.key(), kIssued).ok());
      if (std::string(c.grant) == "rollback") {
        // Puts the highest time seen 300'001 ms, just over five minutes, ahead of now, so the
        // clock appears to have gone back although the grant's own term still runs.
        ASSERT_TRUE(raise_clock_high_water(guard.conn(), now + 300'001).ok());
      }
      if (std::string(c.grant) == "tampered") {
        // The row stays but its token no longer verifies, which is a different case from having no
        // grant.
        ASSERT_TRUE(guard->exec("UPDATE offline_grants SET token = 'x' || token").ok());
      }
    }
  }
  WatchingSecrets secrets(store);
  if (c.token_present) {
    // Written to the inner store directly, so the setup does not pass through the probe.
    ASSERT_TRUE(secrets.inner.set("session_token", "tok").ok());
  }
  GrantKeySlot key(c.key_pinned ? std::optional<GrantKey>(signer.key()) : std::nullopt);

  int ended = 0;
  auto r = sign_out_if_grant_inactive(store, secrets, key, now, [&] { ++ended; });
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(*r, c.expected);
  // The token is left only if it was there and nobody was signed out; the case without a token
  // expects zero either way.
  EXPECT_EQ(secrets.inner.items().count("session_token"), c.token_present && !c.expected ? 1u : 0u);
  EXPECT_EQ(secrets.removals, c.expected ? 1 : 0);
  EXPECT_EQ(ended, c.expected ? 1 : 0) << "what leaves with the session is told once";
  EXPECT_EQ(secrets.calls_under_the_store_mutex, 0) << "a keyring that does not answer would hold the store";
}

// Signing out takes a pinned key, a stored token that verifies, a grant no longer active and a
// session token to remove. When the grant cannot be judged, as with no key or a tampered token,
// the session stays.
INSTANTIATE_TEST_SUITE_P(
    Table, SignOutIfInactive,
    ::testing::Values(SignOutCase{"no_pinned_key", false, "expired", true, false},
                      SignOutCase{"no_current_grant", true, "none", true, false},
                      SignOutCase{"invalid_stored_token", true, "tampered", true, false},
                      SignOutCase{"active_grant", true, "active", true, false},
                      SignOutCase{"expired_without_token", true, "expired", false, false},
                      SignOutCase{"expired_with_token", true, "expired", true, true},
                      SignOutCase{"clock_rolled_back_with_token", true, "rollback", true, true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SignOutIfInactiveErrors, AFailingKeyringStillSignsOutAndTheMarkFailureIsReturned) {
  TempDir dir;
  auto opened = open_offline_store(dir.file("pelvarok-offline.db"));
  ASSERT_TRUE(opened.ok());
  StoreLock store(std::move(*opened));
  GrantSigner signer;
  OfflineGrant g = sample_grant("grant-1", kIssued);
  {
    auto guard = store.lock();
    ASSERT_TRUE(store_grant(guard.conn(), signer.token_for(g), signer.key(), kIssued).ok());
  }
  GrantKeySlot key(signer.key());
  MemorySecretStore secrets;
  ASSERT_TRUE(secrets.set("session_token", "tok").ok());
  // The removal is owed to the keyring, not waited for: the cashier is out
  // whether or not it answers now.
  secrets.fail_with("bus is gone");
  // The time is the grant's own end, so it has just expired. No callback is passed, as it is
  // optional.
  auto r = sign_out_if_grant_inactive(store, secrets, key, g.offline_until_ms);
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_TRUE(*r);
  // The token counts as absent although the keyring is still failing, so the session cannot come
  // back while the removal is owed.
  EXPECT_EQ(secrets.known_presence("session_token"), false);

  // The keyring has to answer again before the token can be put back for the second half.
  secrets.fail_with(std::nullopt);
  ASSERT_TRUE(secrets.set("session_token", "tok").ok());
  {
    auto guard = store.lock();
    // Without this table the clock mark cannot be stored, which makes the storage step fail while
    // the keyring works.
    ASSERT_TRUE(guard->exec("DROP TABLE clock_state").ok());
  }
  auto mark = sign_out_if_grant_inactive(store, secrets, key, g.offline_until_ms);
  ASSERT_FALSE(mark.ok());
  EXPECT_EQ(mark.error().code, "storage_error");
  // A storage failure is returned before the token is touched, so the cashier stays signed in.
  EXPECT_EQ(secrets.items().count("session_token"), 1u);
}

}  // namespace
}  // namespace pelvarok
