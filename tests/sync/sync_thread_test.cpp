/*
 * Exercises the background sync loop with fake hooks, so that passes, update checks and emitted
 * events can be counted. The rule for when an update check is due is tested by itself, on a status
 * and a fixed clock. The thread tests share counters with the running thread under one mutex, hold
 * a pass open when wakes have to arrive in its middle, and drop their senders before joining.
 * Publishing an outcome and the JSON form of the events are tested on the calling thread.
 */
#include "sync/sync_thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "offline/db.hpp"
#include "support/memory_secret_store.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok {
namespace {

using namespace std::chrono_literals;

// Both values are in milliseconds and the clock never moves, so ages are exact: kNow - 29 *
// kMinute is 1,740,000 ms ago.
constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kNow = 1'700'000'000'000;

struct DueCase {
  const char* name;
  bool enabled;
  UpdatePhase phase;
  std::optional<std::int64_t> checked_at;
  bool required;
  bool available;
  bool due;
};

class UpdateCheckDue : public ::testing::TestWithParam<DueCase> {};

TEST_P(UpdateCheckDue, FollowsTheIntervalPhaseAndClockRules) {
  const auto& c = GetParam();
  UpdateStatus s = initial_update_status(c.enabled ? "key" : "");
  s.phase = c.phase;
  s.checked_at_ms = c.checked_at;
  s.required_by_server = c.required;
  if (c.available) s.available = AvailableUpdate{"0.3.0", std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(update_check_due(s, kNow), c.due);
}

// The normal interval is 30 minutes, edge included: 29 minutes is too early, 30 is due. A server
// demand shortens it to one minute, so 60,000 ms is due and 59,999 ms is not, but once a release
// is found the long interval applies again. A last check in the future, here by 1 ms, is due, or a
// clock put back would silence checks until it caught up. The checking, syncing, downloading and
// installing phases block a check; failed and restarting do not.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateCheckDue,
    ::testing::Values(
        DueCase{"never_checked", true, UpdatePhase::kIdle, std::nullopt, false, false, true},
        DueCase{"disabled", false, UpdatePhase::kIdle, std::nullopt, false, false, false},
        DueCase{"checked_29_minutes_ago", true, UpdatePhase::kIdle, kNow - 29 * kMinute, false, false, false},
        DueCase{"checked_30_minutes_ago", true, UpdatePhase::kIdle, kNow - 30 * kMinute, false, false, true},
        DueCase{"clock_put_back", true, UpdatePhase::kIdle, kNow + 1, false, false, true},
        DueCase{"required_after_1_minute", true, UpdatePhase::kIdle, kNow - kMinute, true, false, true},
        DueCase{"required_before_1_minute", true, UpdatePhase::kIdle, kNow - kMinute + 1, true, false, false},
        DueCase{"required_but_found", true, UpdatePhase::kIdle, kNow - 29 * kMinute, true, true, false},
        DueCase{"failed_phase", true, UpdatePhase::kFailed, kNow - 30 * kMinute, false, false, true},
        DueCase{"restarting_phase", true, UpdatePhase::kRestarting, std::nullopt, false, false, true},
        DueCase{"checking_phase", true, UpdatePhase::kChecking, std::nullopt, false, false, false},
        DueCase{"syncing_phase", true, UpdatePhase::kSyncing, std::nullopt, false, false, false},
        DueCase{"downloading_phase", true, UpdatePhase::kDownloading, kNow - 100 * kMinute, true, false, false},
        DueCase{"installing_phase", true, UpdatePhase::kInstalling, std::nullopt, false, false, false}),
    [](const auto& p) { return std::string(p.param.name); });

// The hooks run on the sync thread and capture this, so a test must join its thread before the
// fixture is destroyed.
class SyncThread : public ::testing::Test {
 protected:
  void SetUp() override {
    auto conn = open_offline_store(dir_.file("pelvarok-offline.db"));
    ASSERT_TRUE(conn.ok());
    state_ = std::make_shared<AppState>(std::make_unique<MemorySecretStore>(), nullptr, std::move(*conn),
                                        std::nullopt, initial_update_status("key"));
  }

  SyncDeps deps() {
    SyncDeps d;
    // The pass is counted before it is held, so wait_for_passes(n) means that pass n has begun,
    // not that it has ended.
    d.run_pass = [this](AppState&, std::int64_t) {
      std::unique_lock lock(mutex_);
      ++passes_;
      char name[32] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      thread_name_ = name;
      changed_.notify_all();
      // Waiting gives up the mutex, which lets the test read the counters and call release_pass
      // while the pass is stuck.
      changed_.wait(lock, [this] { return !hold_pass_; });
      return next_outcome_;
    };
    d.emit_sync = [this](const SyncOutcome& o) {
      std::lock_guard lock(mutex_);
      sync_events_.push_back(o);
    };
    d.emit_update = [this](const UpdateStatus& s) {
      std::lock_guard lock(mutex_);
      update_events_.push_back(s);
    };
    // The check time equals the fixed clock, so the age stays 0 and no second check falls due in
    // the same test.
    d.check_for_update = [this](AppState& state) {
      // As a real check ends: no update, checked now.
      set_update_none(UpdateCell::of(state), {}, kNow);
      std::lock_guard lock(mutex_);
      ++checks_;
    };
    d.now_ms = [] { return kNow; };
    // Far longer than the pauses in the tests, so a pass seen during a pause comes from a leftover
    // wake and not from the timer.
    d.wait = 10s;
    return d;
  }

  int passes() {
    std::lock_guard lock(mutex_);
    return passes_;
  }
  bool wait_for_passes(int n, std::chrono::milliseconds limit = 60s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return passes_ >= n; });
  }
  void release_pass() {
    std::lock_guard lock(mutex_);
    hold_pass_ = false;
    changed_.notify_all();
  }

  testing::TempDir dir_;
  std::shared_ptr<AppState> state_;
  std::mutex mutex_;  // guards everything below
  std::condition_variable changed_;
  int passes_ = 0;
  int checks_ = 0;
  bool hold_pass_ = false;
  std::string thread_name_;
  SyncOutcome next_outcome_;
  std::vector<SyncOutcome> sync_events_;
  std::vector<UpdateStatus> update_events_;
};

TEST_F(SyncThread, TenWakesDuringOnePassGiveExactlyOneMorePass) {
  auto [sender, receiver] = make_wake_channel();
  {
    std::lock_guard lock(mutex_);
    // Set before the thread starts, so the first pass is certain to be open when the ten wakes
    // arrive.
    hold_pass_ = true;
  }
  auto thread = start_sync_thread(state_, std::move(receiver), deps());
  ASSERT_TRUE(wait_for_passes(1)) << "the first pass runs at once, without a wake";
  for (int i = 0; i < 10; ++i) sender.send();
  release_pass();
  ASSERT_TRUE(wait_for_passes(2));
  // Gives a wrongly queued third pass time to show; with a 10 s wait the timer cannot start one.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(passes(), 2);
  sender.send();
  ASSERT_TRUE(wait_for_passes(3)) << "a wake during the wait ends it";
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(passes(), 3);
  { auto gone = std::move(sender); }  // the last sender goes: the thread ends
  thread.join();
  std::lock_guard lock(mutex_);
  EXPECT_EQ(thread_name_, "pelvarok-sync");
  EXPECT_EQ(sync_events_.size(), 3u);
  EXPECT_EQ(checks_, 1) << "due after the first pass only: the check set checked_at_ms";
}

TEST_F(SyncThread, PassesFollowEachOtherAfterTheWaitWithoutWakes) {
  auto [sender, receiver] = make_wake_channel();
  auto d = deps();
  // No wake is sent in this test, so passes two to four can only come from this timeout.
  d.wait = 100ms;
  auto thread = start_sync_thread(state_, std::move(receiver), d);
  ASSERT_TRUE(wait_for_passes(4));
  { auto gone = std::move(sender); }
  thread.join();
}

TEST_F(SyncThread, NoUpdateCheckWhileAnInstallationDownloads) {
  {
    std::lock_guard lock(state_->update_mutex);
    // checked_at_ms is still empty, which would make a check due after the first pass; only the
    // phase holds it back.
    state_->update.phase = UpdatePhase::kDownloading;
  }
  auto [sender, receiver] = make_wake_channel();
  auto thread = start_sync_thread(state_, std::move(receiver), deps());
  ASSERT_TRUE(wait_for_passes(1));
  sender.send();
  ASSERT_TRUE(wait_for_passes(2));
  { auto gone = std::move(sender); }
  thread.join();
  std::lock_guard lock(mutex_);
  EXPECT_EQ(checks_, 0);
}

TEST_F(SyncThread, WakeSyncNeverBlocksWhateverTheThreadDoes) {
  // No sender installed yet: nothing happens, nothing fails.
  wake_sync(*state_);
  auto [sender, receiver] = make_wake_channel();
  {
    std::lock_guard lock(state_->sync_wake_mutex);
    // This is a copy, so two senders now keep the thread alive, and both must go before the join.
    state_->sync_wake = sender;
  }
  {
    std::lock_guard lock(mutex_);
    hold_pass_ = true;
  }
  // Before the thread runs at all, and while its pass is stuck.
  const auto before = std::chrono::steady_clock::now();
  for (int i = 0; i < 1000; ++i) wake_sync(*state_);
  auto thread = start_sync_thread(state_, std::move(receiver), deps());
  ASSERT_TRUE(wait_for_passes(1));
  for (int i = 0; i < 1000; ++i) wake_sync(*state_);
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
  release_pass();
  ASSERT_TRUE(wait_for_passes(2));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(passes(), 2) << "two thousand wakes, one more pass";
  {
    std::lock_guard lock(state_->sync_wake_mutex);
    state_->sync_wake.reset();
  }
  { auto gone = std::move(sender); }
  thread.join();
}

struct PublishCase {
  const char* name;
  bool required_before;
  bool update_required;
  bool grant_renewed;
  bool update_event;
  bool required_after;
};

// Needs no thread: run_sync_and_publish is called directly, so the members are read without the
// mutex. SyncThread already derives from Test, hence WithParamInterface; TestWithParam would add a
// second Test base.
class SyncPublish : public SyncThread, public ::testing::WithParamInterface<PublishCase> {};

TEST_P(SyncPublish, KeepsTheOutcomeAndSpeaksAboutTheVersionOnlyWhenTheServerDid) {
  const auto& c = GetParam();
  state_->update.required_by_server = c.required_before;
  next_outcome_.online = true;
  next_outcome_.sent = 3;
  next_outcome_.synced = 2;
  next_outcome_.conflicts = 1;
  next_outcome_.update_required = c.update_required;
  next_outcome_.grant_renewed = c.grant_renewed;
  auto outcome = run_sync_and_publish(*state_, deps());
  EXPECT_EQ(outcome, next_outcome_);
  EXPECT_EQ(state_->last_sync, next_outcome_);
  ASSERT_EQ(sync_events_.size(), 1u);
  EXPECT_EQ(sync_events_[0], next_outcome_);
  EXPECT_EQ(state_->update.required_by_server, c.required_after);
  ASSERT_EQ(update_events_.size(), c.update_event ? 1u : 0u);
  if (c.update_event) {
    EXPECT_EQ(update_events_[0], state_->update);
  }
}

// With neither flag an earlier demand stands and no update event goes out. A renewed grant clears
// the demand, but when both flags arrive the demand wins: false becomes true in the last case.
INSTANTIATE_TEST_SUITE_P(Cases, SyncPublish,
                         ::testing::Values(PublishCase{"neither_flag", true, false, false, false, true},
                                           PublishCase{"server_demands", false, true, false, true, true},
                                           PublishCase{"renewal_clears_demand", true, false, true, true, false},
                                           PublishCase{"renewal_with_demand", false, true, true, true, true}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(SyncEvents, TravelAsJsonUnderTheirNames) {
  std::vector<std::pair<std::string, std::string>> sent;
  auto emit = [&](std::string_view event, std::string payload) { sent.emplace_back(event, payload); };
  SyncOutcome outcome;
  outcome.online = true;
  outcome.error = "x";
  sync_events_to(emit)(outcome);
  update_events_to(emit)(initial_update_status(""));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].first, "desktop://sync");
  EXPECT_EQ(sent[0].second,
            R"({"online":true,"sent":0,"synced":0,"conflicts":0,"grant_renewed":false,"signed_out":false,)"
            R"("update_required":false,"error":"x"})");
  EXPECT_EQ(sent[1].first, "desktop://update");
  // The payload is compared as text, so key order matters, and an absent value must appear as null
  // and not be left out. current_version is spelled out, so a new program version changes this
  // literal.
  EXPECT_EQ(sent[1].second,
            R"({"enabled":false,"current_version":"0.2.2","available":null,"required_by_server":false,)"
            R"("checked_at_ms":null,"phase":"idle","downloaded":0,"total":null,"error":null})");
}

}  // namespace
}  // namespace pelvarok
