#pragma once
// The task runtime of the asynchronous commands: detached tasks on a bounded
// pool of worker threads with a queue, so that a flood of calls from the page
// waits its turn instead of starting a thread per call; one lane for tasks
// that must run one after another in the order given; and a separate pool for
// blocking jobs whose caller waits for the result.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace pelvarok::shell {

// Worker threads are started when no idle one is free, up to max_threads;
// beyond that, jobs wait in the queue and run in the order given. Workers end
// after a spell of idleness; nobody joins them. A job goes to the worker that
// became idle last: after a burst of long waits (calls stalled behind a
// keyring that restarts) the calls that keep coming are enough for a few
// workers, and the rest idle out, instead of each taking a turn and none ever
// idling long enough to end.
class WorkerPool {
 public:
  WorkerPool(std::string thread_name, std::chrono::seconds idle_timeout, std::size_t max_threads);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> job);
  [[nodiscard]] std::size_t thread_count() const;

 private:
  void worker();

  std::string thread_name_;
  std::chrono::seconds idle_timeout_;
  std::size_t max_threads_;
  // An idle worker waiting for a job to be handed to it.
  struct Idle {
    std::condition_variable handed_one;
    bool handed = false;
  };

  mutable std::mutex mutex_;  // guards queue_, idle_, threads_ and every Idle
  std::deque<std::function<void()>> queue_;
  std::vector<Idle*> idle_;  // the idle workers, the one idle shortest last
  std::size_t threads_ = 0;
};

class TaskRuntime {
 public:
  // Enough for every long wait a till has at once (a browser login, a slow
  // server, a print job) with room for the quick calls beside them.
  static constexpr std::size_t kMaxWorkers = 16;
  static constexpr std::size_t kMaxBlocking = 4;

  // The one runtime of the process, created on first use and never destroyed
  // (detached tasks may still run while the process ends).
  static TaskRuntime& shared();

  // Starts a detached task; nobody waits for it and it is never cancelled.
  // An exception that escapes the task is reported to standard error.
  void spawn(std::function<void()> task);
  // Starts a detached task on the one lane whose tasks run one after another,
  // in the order given, apart from the workers: a task that would only wait
  // for its turn (say, for the sync pass before it) holds no worker meanwhile.
  void spawn_in_order(std::function<void()> task);

  // Runs job on the blocking pool and waits for its result.
  template <class F>
  auto run_blocking(F job) -> decltype(job()) {
    using R = decltype(job());
    auto packaged = std::make_shared<std::packaged_task<R()>>(std::move(job));
    auto result = packaged->get_future();
    blocking_.submit([packaged] { (*packaged)(); });
    return result.get();
  }

  [[nodiscard]] std::size_t worker_count() const { return workers_.thread_count(); }
  // Every thread of the runtime now: workers, the lane, the blocking pool.
  [[nodiscard]] std::size_t thread_count() const {
    return workers_.thread_count() + in_order_.thread_count() + blocking_.thread_count();
  }

 private:
  TaskRuntime();
  static std::function<void()> reporting(std::function<void()> task);
  WorkerPool workers_;
  WorkerPool in_order_;
  WorkerPool blocking_;
};

}  // namespace pelvarok::shell
