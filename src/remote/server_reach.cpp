#include "remote/server_reach.hpp"

#include "remote/server_request.hpp"

namespace pelvarok {

// A reply too long to take was still the server's answer.
void ServerReach::note_failure(const OfflineError& error) {
  note(error.code != "network_error" || is_reply_too_big(error));
}

}  // namespace pelvarok
