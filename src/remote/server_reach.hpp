#pragma once
// Whether the core's last request to the shop's server failed on the network.
// A till with nothing to send makes no request of its own between two grant
// renewals, so once the server was lost it would not learn that the server is
// back for up to ten minutes; while this says lost, a sync pass asks.

#include <atomic>

#include "error.hpp"

namespace pelvarok {

class ServerReach {
 public:
  [[nodiscard]] bool lost() const { return lost_.load(); }
  // After a request: the server answered it (with any status), or it failed on the network.
  void note(bool answered) { lost_.store(!answered); }
  // After a request that failed with error: lost when it failed on the network, else the server answered.
  void note_failure(const OfflineError& error);

 private:
  std::atomic<bool> lost_{false};
};

}  // namespace pelvarok
