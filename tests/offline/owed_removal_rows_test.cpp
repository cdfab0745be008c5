/*
 * Notes owed secret removals through the fixture's conn, then loads them back to check order,
 * merging and clearing. The connection carries all state between calls: note_owed_removal stores a
 * removal with a time, clear_owed_removal takes it away, and owed() returns what is left for
 * comparison with an expected list. Keys that merely look like owed removals must be neither read
 * back nor disturbed.
 */
#include "offline/owed_removal_rows.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/seed_sales.hpp"
#include "support/store_fixture.hpp"

namespace pelvarok {
namespace {

using Removals = std::vector<SecretRemoval>;

class OwedRemovalRows : public testing::StoreFixture {
 protected:
  Removals owed() {
    auto r = load_owed_removals(conn);
    EXPECT_TRUE(r.ok()) << r.error().display();
    return r.ok() ? *r : Removals{};
  }
};

TEST_F(OwedRemovalRows, AreReadBackOldestFirstOnceEachUntilCleared) {
  const auto token = SecretRemoval::of("session_token");
  const auto device = SecretRemoval::of("device_secret:dev-1");
  const auto every = SecretRemoval::device_secrets();
  ASSERT_TRUE(note_owed_removal(conn, device, 10).ok());
  ASSERT_TRUE(note_owed_removal(conn, token, 20).ok());
  ASSERT_TRUE(note_owed_removal(conn, every, 30).ok());
  ASSERT_TRUE(note_owed_removal(conn, device, 40).ok());  // owed again: still one row
  // The removals of two values of one account are two rows, apart from that of any value.
  const auto token_a = SecretRemoval::of_value("session_token", secret_print("tok-A"));
  const auto token_b = SecretRemoval::of_value("session_token", secret_print("tok-B"));
  ASSERT_TRUE(note_owed_removal(conn, token_a, 50).ok());
  ASSERT_TRUE(note_owed_removal(conn, token_b, 60).ok());
  // The second note of device at 40 replaced its time of 10, so it now stands after token at 20
  // and every at 30 instead of first.
  EXPECT_EQ(owed(), (Removals{token, every, device, token_a, token_b}));

  ASSERT_TRUE(clear_owed_removal(conn, every).ok());
  ASSERT_TRUE(clear_owed_removal(conn, every).ok());  // not written down: no error
  ASSERT_TRUE(clear_owed_removal(conn, token_a).ok());
  EXPECT_EQ(owed(), (Removals{token, device, token_b}));
}

TEST_F(OwedRemovalRows, LeaveTheOtherCachedValuesAlone) {
  // The last two keys begin like an owed removal, yet neither may show up in owed().
  ASSERT_TRUE(conn.exec("INSERT INTO app_cache VALUES ('me', '{}', 1), ('owed', 'x', 1), "
                        "('owed_removal:account:', 'x', 1), ('owed_removal:print:abc:session_token', 'x', 1)")
                  .ok());
  ASSERT_TRUE(note_owed_removal(conn, SecretRemoval::of("session_token"), 5).ok());
  // Clearing the account "me" must not delete the cached value whose key is plainly "me".
  ASSERT_TRUE(clear_owed_removal(conn, SecretRemoval::of("me")).ok());
  EXPECT_EQ(owed(), (Removals{SecretRemoval::of("session_token")}));
  EXPECT_EQ(testing::query_i64(conn, "SELECT count(*) FROM app_cache WHERE key IN ('me', 'owed')"), 2);
}

}  // namespace
}  // namespace pelvarok
