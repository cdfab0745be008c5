/*
 * Checks what runs before the window opens: the webview workaround decision, the choice of data
 * directory, the cleaning of XDG variables, the making of private directories and the requeueing
 * of sales left in sending. The rules are tabled against functions that take their inputs as
 * arguments, and further tests drive the same rules through the real process environment. That
 * environment is shared by the whole test process, so each test sets the variables it depends on
 * before it calls the code. The sales test runs on a real store file in a temporary directory.
 */
#include "startup.hpp"

#include "offline/journal.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "offline/db.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok {
namespace {

using testing::file_mode;
using testing::TempDir;

// One row gives the two inputs, the two decisions expected from them and the state of the dmabuf
// variable after applying. Null and the empty string are different inputs here: null means the
// variable does not exist.
struct WorkaroundCase {
  const char* label;
  const char* webkit_defaults;  // null: unset
  const char* dmabuf;           // null: unset
  bool sets_dmabuf;
  bool tweaks_cache;
  const char* dmabuf_after;  // null: still unset
};

class Workarounds : public ::testing::TestWithParam<WorkaroundCase> {
 protected:
  // Null removes the variable and does not blank it, so a row can tell unset from empty. The
  // overwrite flag of 1 makes the row win over a value inherited from the shell.
  static void set_or_unset(const char* name, const char* value) {
    if (value == nullptr) {
      ::unsetenv(name);
    } else {
      ::setenv(name, value, 1);
    }
  }
};

TEST_P(Workarounds, DecidesAndAppliesFromTheEnvironment) {
  const auto& c = GetParam();
  // The decision is checked first on the row's plain values, so a failure here points at the rule
  // and one further down at reading or writing the environment.
  const auto decided = decide_webview_workarounds(c.webkit_defaults, c.dmabuf);
  EXPECT_EQ(decided.set_dmabuf_off, c.sets_dmabuf);
  EXPECT_EQ(decided.tweak_cache, c.tweaks_cache);

  // Both variables are put in the row's state, the null ones too, because a leftover value would
  // change what the apply step decides.
  set_or_unset("PELVAROK_WEBKIT_DEFAULTS", c.webkit_defaults);
  set_or_unset("WEBKIT_DISABLE_DMABUF_RENDERER", c.dmabuf);
  apply_webview_workarounds();
  // The pointer leads into the environment itself, so it is compared before the variable is unset
  // below.
  const char* after = std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  if (c.dmabuf_after == nullptr) {
    EXPECT_EQ(after, nullptr) << after;
  } else {
    ASSERT_NE(after, nullptr);
    EXPECT_STREQ(after, c.dmabuf_after);
  }
  ::unsetenv("PELVAROK_WEBKIT_DEFAULTS");
  ::unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
}

// Only the exact text 1 keeps the webkit defaults: true, 01, a leading blank, empty and 0 all
// still get the workarounds. The dmabuf variable is written only when it is unset, so an existing
// 0 or even an empty value survives. With no defaults and an empty dmabuf, for example, the cache
// is tweaked but the variable stays empty.
INSTANTIATE_TEST_SUITE_P(
    Environment, Workarounds,
    ::testing::Values(WorkaroundCase{"nothing_set", nullptr, nullptr, true, true, "1"},
                      WorkaroundCase{"defaults_kept", "1", nullptr, false, false, nullptr},
                      WorkaroundCase{"defaults_kept_dmabuf_zero", "1", "0", false, false, "0"},
                      WorkaroundCase{"true_is_not_one", "true", nullptr, true, true, "1"},
                      WorkaroundCase{"leading_zero", "01", nullptr, true, true, "1"},
                      WorkaroundCase{"leading_blank", " 1", nullptr, true, true, "1"},
                      WorkaroundCase{"empty_defaults", "", nullptr, true, true, "1"},
                      WorkaroundCase{"dmabuf_zero_left", nullptr, "0", false, true, "0"},
                      WorkaroundCase{"dmabuf_empty_left", nullptr, "", false, true, ""},
                      WorkaroundCase{"defaults_zero_dmabuf_set", "0", "1", false, true, "1"}),
    [](const auto& p) { return std::string(p.param.label); });

struct DataDirCase {
  const char* label;
  const char* xdg;
  const char* home;
  const char* passwd_home;
  const char* expected;  // null: no data directory
};
class DataDir : public ::testing::TestWithParam<DataDirCase> {};
TEST_P(DataDir, FollowsTheXdgRules) {
  const auto& c = GetParam();
  // The three candidates come in as arguments, so these rules run without touching the environment
  // or the passwd entry of whoever runs the test.
  const auto dir = user_data_dir(c.xdg, c.home, c.passwd_home);
  if (c.expected == nullptr) {
    EXPECT_FALSE(dir.has_value()) << *dir;
  } else {
    ASSERT_TRUE(dir.has_value());
    EXPECT_EQ(*dir, c.expected);
  }
}
// An absolute XDG value is used as it is. Otherwise the home directory, or the passwd home when
// HOME is null or empty, gets /.local/share appended. A trailing slash is not doubled: /home/k/
// gives /home/k/.local/share. A relative XDG value with no home at all gives no directory, never a
// path relative to the working directory.
INSTANTIATE_TEST_SUITE_P(
    Rules, DataDir,
    ::testing::Values(DataDirCase{"absolute_xdg", "/srv/data", "/home/k", "/pw", "/srv/data"},
                      DataDirCase{"relative_xdg_ignored", "data", "/home/k", "/pw", "/home/k/.local/share"},
                      DataDirCase{"dot_relative_xdg_ignored", "./data", "/home/k", "/pw", "/home/k/.local/share"},
                      DataDirCase{"empty_xdg_ignored", "", "/home/k", "/pw", "/home/k/.local/share"},
                      DataDirCase{"no_xdg", nullptr, "/home/k/", "/pw", "/home/k/.local/share"},
                      DataDirCase{"no_home_uses_passwd", nullptr, nullptr, "/pw", "/pw/.local/share"},
                      DataDirCase{"empty_home_uses_passwd", nullptr, "", "/pw", "/pw/.local/share"},
                      DataDirCase{"nothing_known", "rel", nullptr, nullptr, nullptr}),
    [](const auto& p) { return std::string(p.param.label); });

TEST(AppDataDir, RelativeXdgFromTheEnvironmentFallsBackToHome) {
  TempDir home;
  ::setenv("HOME", home.path().c_str(), 1);
  ::setenv("XDG_DATA_HOME", "data", 1);
  // The value data is relative, so it counts as not set and the path is built from HOME.
  EXPECT_EQ(app_data_dir(), home.path() + "/.local/share/uz.pelvarok.zaviv");
  ::setenv("XDG_DATA_HOME", "", 1);
  EXPECT_EQ(app_data_dir(), home.path() + "/.local/share/uz.pelvarok.zaviv");
  ::setenv("XDG_DATA_HOME", (home.path() + "/xdg").c_str(), 1);
  // An absolute value replaces the whole HOME/.local/share part, and only the application's own
  // directory is appended.
  EXPECT_EQ(app_data_dir(), home.path() + "/xdg/uz.pelvarok.zaviv");
  ::unsetenv("XDG_DATA_HOME");
}

TEST(SanitizeXdg, RelativeAndEmptyBaseDirectoriesAreRemovedAbsoluteOnesKept) {
  ::setenv("XDG_DATA_HOME", "data", 1);
  ::setenv("XDG_CACHE_HOME", "", 1);
  ::setenv("XDG_CONFIG_HOME", "/etc/xdg-test", 1);
  ::setenv("XDG_STATE_HOME", "./state", 1);
  sanitize_xdg_environment();
  // Null, not an empty string, is expected: the variable has to be gone, so that later readers in
  // this process fall back to their own defaults.
  EXPECT_EQ(std::getenv("XDG_DATA_HOME"), nullptr);
  EXPECT_EQ(std::getenv("XDG_CACHE_HOME"), nullptr);
  EXPECT_EQ(std::getenv("XDG_STATE_HOME"), nullptr);
  ASSERT_NE(std::getenv("XDG_CONFIG_HOME"), nullptr);
  EXPECT_STREQ(std::getenv("XDG_CONFIG_HOME"), "/etc/xdg-test");
  ::unsetenv("XDG_CONFIG_HOME");
}

TEST(CreatePrivateDir, EveryNewDirectoryIsPrivateFromTheStart) {
  TempDir root;
  ::umask(022);
  // Three levels are missing. Under umask 022 a directory made with mode 0777 would come out as
  // 0755, so 0700 on every level shows that the parents get the private mode as well as the last
  // one.
  const std::string dir = root.path() + "/a/b/uz.pelvarok.zaviv";
  // An empty optional means success; a failure carries its text.
  EXPECT_EQ(create_private_dir(dir), std::nullopt);
  EXPECT_EQ(file_mode(root.path() + "/a"), 0700);
  EXPECT_EQ(file_mode(root.path() + "/a/b"), 0700);
  EXPECT_EQ(file_mode(dir), 0700);
  EXPECT_EQ(create_private_dir(dir), std::nullopt);  // existing is fine
}

TEST(CreatePrivateDir, AFileInTheWayIsAnError) {
  TempDir root;
  testing::write_file(root.file("taken"), "x");
  // The parent is a regular file, so the directory cannot be made. The message names the full path
  // that was asked for, not the part that is in the way.
  const auto error = create_private_dir(root.file("taken") + "/uz.pelvarok.zaviv");
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(*error, root.file("taken") + "/uz.pelvarok.zaviv: Not a directory");
}

TEST(RequeueInterruptedSales, OnlySendingGoesBackToPendingWithTheStartTime) {
  TempDir dir;
  auto opened = open_offline_store(dir.file("pelvarok-offline.db"));
  ASSERT_TRUE(opened.ok()) << opened.error().diagnostic();
  auto store = std::move(opened).value();
  ASSERT_TRUE(store.exec("INSERT INTO catalog_snapshots VALUES ('snap-1', 't', 'b', NULL, 1, 1)").ok());
  // The parameters are the id, the device sequence, the status and the three columns that differ
  // by status. Both timestamps are fixed at 1, so a row touched by the recovery shows a different
  // update time.
  const char* insert =
      "INSERT INTO offline_sales (client_sale_id, device_seq, tenant_id, device_id, branch_id, register_id, "
      "user_id, shift_id, grant_id, snapshot_id, sold_at_ms, total_amount, paid_amount, payload_hash, "
      "request_json, status, conflict_code, server_order_id, synced_at_ms, created_at_ms, updated_at_ms) "
      "VALUES (?1, ?2, 't', 'd', 'b', 'r', 'u', 's', 'g', 'snap-1', 1, 0, 0, 'h', '{}', ?3, ?4, ?5, ?6, 1, 1)";
  using sqlite::Value;
  const Value none{};
  ASSERT_TRUE(sqlite::execute_params(store, insert, {Value{"s-pending"}, Value{std::int64_t{1}}, Value{"pending"}, none, none, none}).ok());
  ASSERT_TRUE(sqlite::execute_params(store, insert, {Value{"s-sending-1"}, Value{std::int64_t{2}}, Value{"sending"}, none, none, none}).ok());
  ASSERT_TRUE(sqlite::execute_params(store, insert, {Value{"s-sending-2"}, Value{std::int64_t{3}}, Value{"sending"}, none, none, none}).ok());
  ASSERT_TRUE(sqlite::execute_params(store, insert, {Value{"s-synced"}, Value{std::int64_t{4}}, Value{"synced"}, none, Value{"o-1"}, Value{std::int64_t{5}}}).ok());
  ASSERT_TRUE(sqlite::execute_params(store, insert, {Value{"s-conflict"}, Value{std::int64_t{5}}, Value{"conflict"}, Value{"stale"}, none, none}).ok());

  auto changed = recover_sending_sales(store, 1700000000123);
  ASSERT_TRUE(changed.ok()) << changed.error().diagnostic();
  // Two of the five rows are in sending, so the count covers changed rows only.
  EXPECT_EQ(*changed, 2);

  // Ordering by the device sequence makes the list below comparable as a whole.
  auto rows = store.prepare("SELECT client_sale_id, status, updated_at_ms FROM offline_sales ORDER BY device_seq");
  ASSERT_TRUE(rows.ok());
  std::vector<std::string> seen;
  while (*rows->step()) {
    seen.push_back(*rows->get_text(0) + " " + *rows->get_text(1) + " " + std::to_string(*rows->get_i64(2)));
  }
  // The first row already had the status pending, so its unchanged time of 1 is what proves that
  // it was not rewritten.
  EXPECT_EQ(seen, (std::vector<std::string>{"s-pending pending 1", "s-sending-1 pending 1700000000123",
                                            "s-sending-2 pending 1700000000123", "s-synced synced 1",
                                            "s-conflict conflict 1"}));
}

}  // namespace
}  // namespace pelvarok
