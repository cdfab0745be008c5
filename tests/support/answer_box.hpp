#pragma once
// Collects the answers of command calls as the page's channel script would
// receive them, from any thread, and counts them: each call must be answered
// exactly once.

#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/responder.hpp"
#include "support/read_envelope.hpp"

namespace pelvarok::testing {

// The part size of a channel whose answers a box takes whole: the channel
// cuts only an answer longer than it.
inline constexpr std::size_t kWholeAnswers = std::numeric_limits<std::size_t>::max();

class AnswerBox {
 public:
  shell::Responder::Sink sink() {
    return [this](std::string envelope) {
      std::lock_guard lock(mutex_);
      envelopes_.push_back(std::move(envelope));
      changed_.notify_all();
    };
  }

  // Waits until at least n answers arrived (or the time is up).
  bool wait_for(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return envelopes_.size() >= n; });
  }

  std::vector<nlohmann::json> answers() {
    std::lock_guard lock(mutex_);
    std::vector<nlohmann::json> out;
    for (const auto& e : envelopes_) out.push_back(shell::read_envelope(e));
    return out;
  }

  std::size_t count() {
    std::lock_guard lock(mutex_);
    return envelopes_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> envelopes_;
};

}  // namespace pelvarok::testing
