#pragma once
// Where a fake's thread holds a request until the test lets it go (or the hold
// lapses, so that no server's thread outlives its test): the moment a test
// sees at a fake (a sale's request read, or booked with its reply not yet
// sent), kept for as long as the test acts meanwhile.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace pelvarok::testing {

class Gate {
 public:
  // Only a hung run holds a request this long.
  static constexpr std::chrono::seconds kLapse{120};

  // Runs on the fake's thread: says that the request arrived, then waits.
  void hold() {
    std::unique_lock lock(mutex_);
    arrived_ = true;
    cv_.notify_all();
    cv_.wait_for(lock, kLapse, [this] { return open_; });
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    cv_.notify_all();
  }
  [[nodiscard]] bool arrived() const {
    std::lock_guard lock(mutex_);
    return arrived_;
  }
  // Whether a request arrived within `within`.
  [[nodiscard]] bool wait_arrived(std::chrono::seconds within) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, within, [this] { return arrived_; });
  }
  ~Gate() { open(); }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool arrived_ = false;
  bool open_ = false;
};

}  // namespace pelvarok::testing
