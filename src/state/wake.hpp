#pragma once
// The sync thread's wake channel: any number of senders, one receiver.
// Sending never blocks and never fails; the receiver waits with a timeout,
// drains what queued up meanwhile, and learns when no sender is left.

#include <chrono>
#include <cstddef>
#include <memory>
#include <utility>

namespace pelvarok {

struct AppState;

namespace detail {
struct WakeShared;
}

class WakeSender {
 public:
  WakeSender() = default;  // sends nowhere
  explicit WakeSender(std::shared_ptr<detail::WakeShared> shared);
  WakeSender(const WakeSender& other);
  WakeSender& operator=(const WakeSender& other);
  WakeSender(WakeSender&& other) noexcept = default;
  WakeSender& operator=(WakeSender&& other) noexcept;
  ~WakeSender();

  // Queues one empty wake message; a message to a receiver that is gone is dropped.
  void send() const;

 private:
  void release();
  std::shared_ptr<detail::WakeShared> shared_;
};

class WakeReceiver {
 public:
  enum class Wait { kWoken, kTimedOut, kDisconnected };

  explicit WakeReceiver(std::shared_ptr<detail::WakeShared> shared);
  WakeReceiver(WakeReceiver&&) noexcept = default;
  WakeReceiver& operator=(WakeReceiver&&) noexcept = default;
  WakeReceiver(const WakeReceiver&) = delete;
  WakeReceiver& operator=(const WakeReceiver&) = delete;
  ~WakeReceiver();

  // Takes one message, waiting up to timeout. kDisconnected: no message
  // queued and no sender left.
  Wait wait_for(std::chrono::milliseconds timeout);
  // Takes every queued message; answers how many.
  std::size_t drain();

 private:
  std::shared_ptr<detail::WakeShared> shared_;
};

std::pair<WakeSender, WakeReceiver> make_wake_channel();

// Asks the sync thread for a pass: copies the sender out of AppState under
// its mutex, releases the mutex, then sends. Never blocks, never fails.
void wake_sync(AppState& state);

}  // namespace pelvarok
