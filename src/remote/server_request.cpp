#include "remote/server_request.hpp"

namespace pelvarok {

Result<AgentReply> send_with_retry(HttpAgent& agent, const OutgoingRequest& request) {
  AttemptOutcome outcome = send_request_once(agent, request);
  if (std::holds_alternative<TransportFailure>(outcome) && may_repeat(request.method, request.headers)) {
    outcome = send_request_once(agent, request);
  }
  if (auto* failure = std::get_if<TransportFailure>(&outcome)) {
    return fail(make_error("network_error", "Server bilan aloqa yo'q: " + failure->kind));
  }
  // A gateway that could not reach the shop is an outage, whatever it says.
  auto gateway = [](std::uint16_t status) { return status == 502 || status == 504; };
  if (auto* broken = std::get_if<ReadFailure>(&outcome)) {
    if (gateway(broken->status)) {
      return fail(make_error("network_error", "Server javob bermayapti (" + std::to_string(broken->status) + ")"));
    }
    return fail(make_error("network_error", "Javob o'qilmadi: " + broken->text));
  }
  auto& reply = std::get<AgentReply>(outcome);
  if (gateway(reply.status)) {
    return fail(make_error("network_error", "Server javob bermayapti (" + std::to_string(reply.status) + ")"));
  }
  return std::move(reply);
}

}  // namespace pelvarok
