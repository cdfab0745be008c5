#pragma once
// The task runtime of the asynchronous commands: detached tasks on worker
// threads that grow with demand, so a task that waits long (a browser login
// waits up to 5 minutes) never holds up the others; plus a separate pool for
// blocking jobs whose caller waits for the result.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>

namespace pelvarok::shell {

// Worker threads are started when no idle one is free and end after a spell
// of idleness; nobody joins them.
class WorkerPool {
 public:
  WorkerPool(std::string thread_name, std::chrono::seconds idle_timeout);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> job);
  [[nodiscard]] std::size_t thread_count() const;

 private:
  void worker();

  std::string thread_name_;
  std::chrono::seconds idle_timeout_;
  mutable std::mutex mutex_;  // guards queue_, idle_, threads_
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::size_t idle_ = 0;
  std::size_t threads_ = 0;
};

class TaskRuntime {
 public:
  // The one runtime of the process, created on first use and never destroyed
  // (detached tasks may still run while the process ends).
  static TaskRuntime& shared();

  // Starts a detached task; nobody waits for it and it is never cancelled.
  // An exception that escapes the task is reported to standard error.
  void spawn(std::function<void()> task);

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

 private:
  TaskRuntime();
  WorkerPool workers_;
  WorkerPool blocking_;
};

}  // namespace pelvarok::shell
