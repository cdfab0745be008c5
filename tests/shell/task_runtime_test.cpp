#include "shell/task_runtime.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "shell/responder.hpp"
#include "support/answer_box.hpp"

namespace pelvarok::shell {
namespace {

// Tasks that wait for each other can only finish when they all run at once:
// the pool holds as many long waits as it has workers.
TEST(TaskRuntime, AsManyLongWaitingTasksAsWorkersRunAtOnce) {
  constexpr int kTasks = static_cast<int>(TaskRuntime::kMaxWorkers);
  std::mutex m;
  std::condition_variable cv;
  int arrived = 0;
  int finished = 0;
  for (int i = 0; i < kTasks; ++i) {
    TaskRuntime::shared().spawn([&] {
      std::unique_lock lock(m);
      ++arrived;
      cv.notify_all();
      cv.wait_for(lock, std::chrono::seconds(20), [&] { return arrived == kTasks; });
      ++finished;
      cv.notify_all();
    });
  }
  std::unique_lock lock(m);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return finished == kTasks; }));
  EXPECT_EQ(arrived, kTasks);
}

// Beyond the bound, tasks wait in the queue instead of starting threads, and
// the lane runs its tasks one after another in the order given.
TEST(TaskRuntime, ThreadsStayBoundedUnderAFloodAndTheLaneKeepsOrder) {
  constexpr int kTasks = 2000;
  std::mutex m;
  std::condition_variable cv;
  int done = 0;
  std::size_t most = 0;
  std::vector<int> lane;
  for (int i = 0; i < kTasks; ++i) {
    TaskRuntime::shared().spawn([&] {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      std::lock_guard lock(m);
      most = std::max(most, TaskRuntime::shared().worker_count());
      ++done;
      cv.notify_all();
    });
    TaskRuntime::shared().spawn_in_order([&, i] {
      std::lock_guard lock(m);
      lane.push_back(i);
      ++done;
      cv.notify_all();
    });
  }
  std::unique_lock lock(m);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return done == 2 * kTasks; }));
  EXPECT_LE(most, TaskRuntime::kMaxWorkers);
  EXPECT_LE(TaskRuntime::shared().thread_count(), TaskRuntime::kMaxWorkers + 1 + TaskRuntime::kMaxBlocking);
  ASSERT_EQ(lane.size(), static_cast<std::size_t>(kTasks));
  for (int i = 0; i < kTasks; ++i) ASSERT_EQ(lane[i], i);
}

// A burst of long waits (calls stalled behind a keyring that restarts) grows
// the pool; once it is over, the quick calls that keep coming are taken by the
// workers idle the shortest time, so the ones the burst added idle out and
// end, and the pool is back to what the trickle needs.
TEST(WorkerPool, WorkersABurstAddedEndOnceItIsOverThoughCallsKeepComing) {
  constexpr std::size_t kBurst = 8;
  WorkerPool pool("test-pool", std::chrono::seconds(1), 16);
  std::mutex m;
  std::condition_variable cv;
  std::size_t waiting = 0;
  bool release = false;
  for (std::size_t i = 0; i < kBurst; ++i) {
    pool.submit([&] {
      std::unique_lock lock(m);
      ++waiting;
      cv.notify_all();
      cv.wait(lock, [&] { return release; });
    });
  }
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return waiting == kBurst; }));
    release = true;
  }
  cv.notify_all();
  ASSERT_EQ(pool.thread_count(), kBurst);
  // A quick call every 50 ms: far more often than a worker's idle second.
  std::atomic<int> done{0};
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (pool.thread_count() > 1 && std::chrono::steady_clock::now() < limit) {
    pool.submit([&] { ++done; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(pool.thread_count(), 1u) << "after " << done.load() << " quick calls";
}

TEST(TaskRuntime, BlockingJobHandsBackItsResultAndItsException) {
  EXPECT_EQ(TaskRuntime::shared().run_blocking([] { return std::string("synced"); }), "synced");
  EXPECT_THROW(TaskRuntime::shared().run_blocking([]() -> int { throw std::runtime_error("pass failed"); }),
               std::runtime_error);
  // A blocking job waited for from inside a task does not hold up other tasks.
  testing::AnswerBox box;
  TaskRuntime::shared().spawn([sink = box.sink()] {
    const int v = TaskRuntime::shared().run_blocking([] { return 7; });
    Responder("update_install", sink).resolve(std::to_string(v));
  });
  ASSERT_TRUE(box.wait_for(1));
  EXPECT_EQ(box.answers()[0], nlohmann::json::parse(R"({"ok":true,"value":7})"));
}

TEST(TaskRuntime, ATaskThatThrowsStillAnswersItsCallAndTheRuntimeGoesOn) {
  testing::AnswerBox box;
  TaskRuntime::shared().spawn([responder = std::make_shared<Responder>("sync_now", box.sink())] {
    throw std::runtime_error("unexpected");
  });
  ASSERT_TRUE(box.wait_for(1));
  EXPECT_EQ(box.answers()[0], nlohmann::json::parse(R"({"ok":false,"error":"Command sync_now ended without an answer"})"));
  std::atomic<bool> ran{false};
  TaskRuntime::shared().spawn([&] { ran = true; });
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!ran && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace pelvarok::shell
