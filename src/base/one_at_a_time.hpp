#pragma once
// A scope that runs only while no other scope holds the same process-wide
// flag: the first takes the flag and gives it back when it ends; one that
// finds the flag taken has not entered and must give up.

#include <atomic>

namespace pelvarok {

class OneAtATime {
 public:
  explicit OneAtATime(std::atomic<bool>& running) : running_(running), entered_(!running.exchange(true)) {}
  ~OneAtATime() {
    if (entered_) running_.store(false);
  }
  OneAtATime(const OneAtATime&) = delete;
  OneAtATime& operator=(const OneAtATime&) = delete;

  [[nodiscard]] bool entered() const { return entered_; }

 private:
  std::atomic<bool>& running_;
  bool entered_;
};

}  // namespace pelvarok
