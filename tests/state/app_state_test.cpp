/*
 * Checks the shared application state: its starting values and the locks that threads must
 * respect. The store connection is reached through a mutex guard, while the grant key sits in its
 * own slot with its own lock, so a key can be read while another thread holds the store. A renewal
 * takes the store mutex first and the key's write lock second. The tests start real threads and
 * use promises or joins to fix the order of events, so they do not depend on sleeps.
 */
#include "state/app_state.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "fiscal/printer_backend.hpp"
#include "offline/db.hpp"
#include "state/state_access.hpp"
#include "support/grant_signer.hpp"
#include "support/memory_secret_store.hpp"
#include "support/seed_sales.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok {
namespace {

using testing::GrantSigner;
using testing::TempDir;

// A backend that prints nowhere: AppState only holds it.
class NoPrinters : public PrinterBackend {
 public:
  std::vector<PrinterInfo> list_system_printers() override { return {}; }
  Result<void> submit_print_job(std::string_view p, std::string_view, std::span<const std::uint8_t>) override {
    return fail(err_printer_missing(p));
  }
};

// Returns null when the store cannot be opened, so callers assert on the pointer before using it.
// The database file lies in the given directory: declare the directory before the state, so that
// the connection closes before the directory goes.
std::unique_ptr<AppState> make_state(const TempDir& dir, std::optional<GrantKey> key = std::nullopt) {
  auto conn = open_offline_store(dir.file("pelvarok-offline.db"));
  if (!conn) return nullptr;
  return std::make_unique<AppState>(std::make_unique<MemorySecretStore>(), std::make_unique<NoPrinters>(),
                                    std::move(*conn), std::move(key), initial_update_status("RWQyNTUxOSBrZXk="));
}

TEST(InitialUpdateStatus, EnabledOnlyWithANonBlankKey) {
  // Blank means more than ASCII spaces: the last value is a multi-byte character and still leaves
  // updates disabled.
  for (const char* blank : {"", " \n\t", "\xe2\x80\x83"}) EXPECT_FALSE(initial_update_status(blank).enabled) << blank;
  // Blanks around a key do not disable updates; only a key with nothing else in it does.
  const UpdateStatus s = initial_update_status(" key ");
  EXPECT_TRUE(s.enabled);
  EXPECT_EQ(s.current_version, "0.2.2");
  EXPECT_EQ(s.phase, UpdatePhase::kIdle);
  EXPECT_FALSE(s.available.has_value());
  EXPECT_FALSE(s.required_by_server);
  EXPECT_FALSE(s.checked_at_ms.has_value());
  EXPECT_EQ(s.downloaded, 0u);
  EXPECT_FALSE(s.total.has_value());
  EXPECT_FALSE(s.error.has_value());
}

TEST(AppStateFields, StartEmpty) {
  TempDir dir;
  auto state = make_state(dir);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->last_sync, SyncOutcome{});
  EXPECT_FALSE(state->sync_wake.has_value());
  EXPECT_FALSE(state->pending_update.has_value());
  EXPECT_FALSE(state->login_cancel.load());
  EXPECT_FALSE(state->grant_key.copy().has_value());
  EXPECT_TRUE(state->update.enabled);
  auto guard = lock_state_store(*state);
  // A newly created store file is already at schema 6 when the state receives it.
  EXPECT_EQ(*read_schema_version(guard.conn()), 6u);
}

TEST(AppStateLocks, StoreMutexMakesEachHoldersStatementsAtomic) {
  TempDir dir;
  auto state = make_state(dir);
  ASSERT_NE(state, nullptr);
  {
    // The inner scope releases the mutex before the threads start. Held any longer, it would block
    // the workers while this thread waits in join.
    auto guard = lock_state_store(*state);
    ASSERT_TRUE(guard->exec("INSERT INTO device_counters VALUES ('n', 0)").ok());
  }
  // Read, then write in a second statement: only a held mutex keeps increments from being lost.
  auto work = [&] {
    for (int i = 0; i < 200; ++i) {
      // The guard is taken anew for each increment, so the threads interleave between increments
      // but not inside one. Without it two threads could both read 7 and both write 8, losing one.
      auto guard = lock_state_store(*state);
      const auto n = testing::query_i64(guard.conn(), "SELECT value FROM device_counters WHERE name = 'n'");
      ASSERT_TRUE(sqlite::execute_params(guard.conn(), "UPDATE device_counters SET value = ?1 WHERE name = 'n'",
                                         {sqlite::Value(n + 1)})
                      .ok());
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(work);
  for (auto& t : threads) t.join();
  auto guard = lock_state_store(*state);
  // Four threads with 200 increments each give 800; a lost update, or a worker that stopped at a
  // failed assertion, leaves less.
  EXPECT_EQ(testing::query_i64(guard.conn(), "SELECT value FROM device_counters WHERE name = 'n'"), 800);
}

TEST(AppStateLocks, KeyIsReadWhileRenewalHoldsTheStoreAndWaitsForTheWriteLock) {
  TempDir dir;
  GrantSigner old_signer(1), new_signer(2);
  auto state = make_state(dir, old_signer.key());
  ASSERT_NE(state, nullptr);
  // Renewal: store mutex first, then the key's write lock.
  auto renewal_holds_store = std::make_shared<std::promise<void>>();
  auto finish_renewal = std::make_shared<std::promise<void>>();
  // The promises are shared and captured by value, so the thread holds its own references to them.
  // The rest is captured by reference and must live until the join.
  std::thread renewal([&, held = renewal_holds_store, go = finish_renewal] {
    auto guard = state->store.lock();
    held->set_value();
    // Keeps the store mutex held until the test has finished its read of the key.
    go->get_future().wait();
    state->grant_key.replace(new_signer.key());
  });
  renewal_holds_store->get_future().wait();
  // A command reads the key without the store: it must not wait for the renewal.
  auto command = std::async(std::launch::async, [&] { return read_grant_key(*state); });
  // The renewal gives up the store only after finish_renewal, which is set further down. A read
  // that needed the store would therefore not be ready, and the time limit reports that as a
  // failure.
  ASSERT_EQ(command.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  auto key = command.get();
  ASSERT_TRUE(key.ok());
  // The replacement has not run yet, so the old key is the only right answer.
  EXPECT_EQ(*key, old_signer.key());
  finish_renewal->set_value();
  renewal.join();
  // The join comes first, so the replacement is complete before this read.
  EXPECT_EQ(*read_grant_key(*state), new_signer.key());
}

TEST(AppStateLocks, UnpairingLeavesNoKeyUntilTheNextRenewal) {
  TempDir dir;
  GrantSigner signer;
  auto state = make_state(dir, signer.key());
  ASSERT_NE(state, nullptr);
  ASSERT_TRUE(read_grant_key(*state).ok());
  // Unpairing empties the slot; a read then gives the not_paired error and not an old key.
  state->grant_key.replace(std::nullopt);
  auto r = read_grant_key(*state);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "not_paired");
  EXPECT_EQ(r.error().message, "Offline ruxsat hali olinmagan. Internetga ulanib kiring");
}

TEST(AppStateLocks, FiscalStoreStepsRunUnderTheStoreMutexOneAtATime) {
  TempDir dir;
  auto state = make_state(dir);
  ASSERT_NE(state, nullptr);
  StoreLockAccess access(state->store);
  // Starts as true, so a probe that never ran would fail the check below.
  bool free_inside = true;
  auto r = access.with_connection([&](sqlite::Connection& conn) -> Result<void> {
    // Another thread does the probing, because a plain mutex must not be tried by the thread that
    // already holds it.
    std::thread probe([&] { free_inside = state->store.try_lock().has_value(); });
    probe.join();
    if (!conn.exec("INSERT INTO device_counters VALUES ('x', 1)").ok()) return fail(make_error("storage_error", "x"));
    return {};
  });
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(free_inside);
  EXPECT_TRUE(state->store.try_lock().has_value()) << "released after the step";
  auto failed = access.with_connection([](sqlite::Connection&) -> Result<void> { return fail(err_sale_missing()); });
  ASSERT_FALSE(failed.ok());
  // The step's own error comes back unchanged, and the next check shows that the failing path
  // releases the mutex too.
  EXPECT_EQ(failed.error(), err_sale_missing());
  EXPECT_TRUE(state->store.try_lock().has_value());
}

TEST(AppStateLocks, LoginCancelStaysSetUntilCleared) {
  TempDir dir;
  auto state = make_state(dir);
  ASSERT_NE(state, nullptr);
  state->login_cancel.store(true);
  // Reading the flag does not consume it; only an explicit store of false clears it.
  EXPECT_TRUE(state->login_cancel.load());
  state->login_cancel.store(false);
  EXPECT_FALSE(state->login_cancel.load());
}

}  // namespace
}  // namespace pelvarok
