#include "shell/task_runtime.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <thread>

namespace pelvarok::shell {

WorkerPool::WorkerPool(std::string thread_name, std::chrono::seconds idle_timeout, std::size_t max_threads)
    : thread_name_(std::move(thread_name)), idle_timeout_(idle_timeout), max_threads_(max_threads) {}

void WorkerPool::submit(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  queue_.push_back(std::move(job));
  // Every queued job is handed to an idle worker of its own, the one idle
  // shortest, or gets a new worker while the pool is below its bound;
  // otherwise it waits for the next worker that finishes.
  if (!idle_.empty()) {
    Idle* idle = idle_.back();
    idle_.pop_back();
    idle->handed = true;
    idle->handed_one.notify_one();
    return;
  }
  if (threads_ < max_threads_) {
    ++threads_;
    lock.unlock();
    std::thread([this] { worker(); }).detach();
  }
}

std::size_t WorkerPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

void WorkerPool::worker() {
  pthread_setname_np(pthread_self(), thread_name_.substr(0, 15).c_str());
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      Idle me;
      idle_.push_back(&me);
      if (!me.handed_one.wait_for(lock, idle_timeout_, [&me] { return me.handed; })) {
        // Not handed a job in time: nobody can hand one any more once it is off the list.
        idle_.erase(std::find(idle_.begin(), idle_.end(), &me));
        --threads_;
        return;
      }
      // A worker that finished meanwhile may have taken the job: then this one is idle again.
      continue;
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
