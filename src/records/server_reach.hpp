#pragma once
// Whether the core's last request to the shop's server failed on the network.
// A till with nothing to send makes no request of its own between two grant
// renewals, so once the server was lost it would not learn that the server is
// back for up to ten minutes; while this says lost, a sync pass asks. Nor
// would it learn that the shop ended the session: so it also keeps when a
// sync pass last heard the shop answer a request that carried the session,
// and a pass that sends nothing asks once that is long enough ago.

#include <atomic>
#include <cstdint>
#include <limits>

namespace pelvarok {

class ServerReach {
 public:
  [[nodiscard]] bool lost() const { return lost_.load(); }
  // After a request: the server answered it (with any status), or it failed
  // on the network (remote's server_answered tells a failed request's case).
  void note(bool answered) { lost_.store(!answered); }

  // The time of the pass (its `now`) whose request carrying the session the
  // shop answered, with any status.
  void note_session_heard(std::int64_t at_ms) { session_heard_ms_.store(at_ms); }
  // Whether no pass heard the shop on the session within `interval_ms` of
  // now (a clock that went back counts as long ago).
  [[nodiscard]] bool session_unheard_for(std::int64_t now_ms, std::int64_t interval_ms) const {
    const std::int64_t heard = session_heard_ms_.load();
    if (heard == kNever || now_ms < heard) return true;
    return now_ms - heard >= interval_ms;
  }

 private:
  static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::min();
  std::atomic<bool> lost_{false};
  std::atomic<std::int64_t> session_heard_ms_{kNever};
};

}  // namespace pelvarok
