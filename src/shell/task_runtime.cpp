#include "shell/task_runtime.hpp"

#include <pthread.h>

#include <cstdio>
#include <exception>
#include <thread>

namespace pelvarok::shell {

WorkerPool::WorkerPool(std::string thread_name, std::chrono::seconds idle_timeout, std::size_t max_threads)
    : thread_name_(std::move(thread_name)), idle_timeout_(idle_timeout), max_threads_(max_threads) {}

void WorkerPool::submit(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  queue_.push_back(std::move(job));
  // A queued job without an idle worker of its own gets a new worker while
  // the pool is below its bound; otherwise it waits for the next free one.
  if (queue_.size() > idle_ && threads_ < max_threads_) {
    ++threads_;
    lock.unlock();
    std::thread([this] { worker(); }).detach();
    return;
  }
  lock.unlock();
  ready_.notify_one();
}

std::size_t WorkerPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

void WorkerPool::worker() {
  pthread_setname_np(pthread_self(), thread_name_.substr(0, 15).c_str());
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    const bool got = ready_.wait_for(lock, idle_timeout_, [this] { return !queue_.empty(); });
    --idle_;
    if (!got) {
      --threads_;
      return;
    }
    auto job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // release what the job owns before waiting again
    lock.lock();
  }
}

TaskRuntime::TaskRuntime()
    : workers_("pelvarok-task", std::chrono::seconds(60), kMaxWorkers),
      in_order_("pelvarok-order", std::chrono::seconds(60), 1),
      blocking_("pelvarok-block", std::chrono::seconds(10), kMaxBlocking) {}

TaskRuntime& TaskRuntime::shared() {
  static auto* runtime = new TaskRuntime();  // never destroyed: detached tasks may outlive main
  return *runtime;
}

void TaskRuntime::spawn(std::function<void()> task) { workers_.submit(reporting(std::move(task))); }

void TaskRuntime::spawn_in_order(std::function<void()> task) { in_order_.submit(reporting(std::move(task))); }

std::function<void()> TaskRuntime::reporting(std::function<void()> task) {
  return [task = std::move(task)]() mutable {
    try {
      task();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "pelvarok-desktop: a command task ended with an exception: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "pelvarok-desktop: a command task ended with an unknown exception\n");
    }
    task = nullptr;  // the task's responder answers here when the body forgot to
  };
}

}  // namespace pelvarok::shell
