#pragma once
// Whether the core's last request to the shop's server failed on the network.
// A till with nothing to send makes no request of its own between two grant
// renewals, so once the server was lost it would not learn that the server is
// back for up to ten minutes; while this says lost, a sync pass asks.

#include <atomic>

namespace pelvarok {

class ServerReach {
 public:
  [[nodiscard]] bool lost() const { return lost_.load(); }
  // After a request: the server answered it (with any status), or it failed
  // on the network (remote's server_answered tells a failed request's case).
  void note(bool answered) { lost_.store(!answered); }

 private:
  std::atomic<bool> lost_{false};
};

}  // namespace pelvarok
