#pragma once
// Requests to the shop's server: one request with the repeat rule and the
// cashier-facing texts of every failure, and the typed reading of a reply.

#include <optional>
#include <string_view>

#include "remote/http_agent.hpp"
#include "result.hpp"

namespace pelvarok {

// Sends request (a second time after a transport failure when may_repeat
// allows it) and turns every failure into network_error. Any status but 502
// and 504 is a reply for the caller to judge.
Result<AgentReply> send_with_retry(HttpAgent& agent, const OutgoingRequest& request);

}  // namespace pelvarok
