/*
 * Senders and receiver share one mutex-guarded block of counts. A send raises the queued count and
 * notifies the receiver, which takes wakes off one at a time or all at once. Each sender with a
 * channel is counted from construction to release, so the receiver can tell a quiet channel from
 * an abandoned one.
 */
#include "state/wake.hpp"

#include <condition_variable>
#include <mutex>

#include "state/app_state.hpp"

namespace pelvarok {
namespace detail {

struct WakeShared {
  std::mutex mutex;  // guards the three fields below
  std::condition_variable arrived;
  std::size_t queued = 0;
  std::size_t senders = 0;
  bool receiver_alive = true;
};

}  // namespace detail

WakeSender::WakeSender(std::shared_ptr<detail::WakeShared> shared) : shared_(std::move(shared)) {
  if (shared_) {
    std::lock_guard lock(shared_->mutex);
    ++shared_->senders;
  }
}

WakeSender::WakeSender(const WakeSender& other) : WakeSender(other.shared_) {}

WakeSender& WakeSender::operator=(const WakeSender& other) {
  if (this != &other) {
    // The copy counts itself as a sender; the move then hands that registration over without
    // changing the count again.
    WakeSender copy(other);
    *this = std::move(copy);
  }
  return *this;
}

WakeSender& WakeSender::operator=(WakeSender&& other) noexcept {
  if (this != &other) {
    release();
    // Moving the pointer empties other, so its destructor does not lower the count a second time.
    shared_ = std::move(other.shared_);
  }
  return *this;
}

WakeSender::~WakeSender() { release(); }

void WakeSender::release() {
  if (!shared_) return;
  {
    std::lock_guard lock(shared_->mutex);
    --shared_->senders;
  }
  // When the last sender goes, a waiting receiver must wake to see it instead of sleeping out its
  // timeout.
  shared_->arrived.notify_all();
  shared_.reset();
}

void WakeSender::send() const {
  if (!shared_) return;
  {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->receiver_alive) return;
    ++shared_->queued;
  }
  shared_->arrived.notify_one();
}

WakeReceiver::WakeReceiver(std::shared_ptr<detail::WakeShared> shared) : shared_(std::move(shared)) {}

WakeReceiver::~WakeReceiver() {
  if (!shared_) return;
  std::lock_guard lock(shared_->mutex);
  shared_->receiver_alive = false;
  shared_->queued = 0;
}

WakeReceiver::Wait WakeReceiver::wait_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(shared_->mutex);
  shared_->arrived.wait_for(lock, timeout, [&] { return shared_->queued > 0 || shared_->senders == 0; });
  // Queued wakes come before disconnection: with queued 1 and senders 0 this call answers kWoken
  // and the next kDisconnected.
  if (shared_->queued > 0) {
    --shared_->queued;
    return Wait::kWoken;
  }
  return shared_->senders == 0 ? Wait::kDisconnected : Wait::kTimedOut;
}

std::size_t WakeReceiver::drain() {
  std::lock_guard lock(shared_->mutex);
  const std::size_t n = shared_->queued;
  shared_->queued = 0;
  return n;
}

std::pair<WakeSender, WakeReceiver> make_wake_channel() {
  auto shared = std::make_shared<detail::WakeShared>();
  return {WakeSender(shared), WakeReceiver(shared)};
}

void wake_sync(AppState& state) {
  std::optional<WakeSender> sender;
  {
    std::lock_guard lock(state.sync_wake_mutex);
    sender = state.sync_wake;
  }
  if (sender) sender->send();
}

}  // namespace pelvarok
