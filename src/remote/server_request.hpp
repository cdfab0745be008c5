#pragma once
// Requests to the shop's server: one request with the repeat rule and the
// cashier-facing texts of every failure, and the typed reading of a reply.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "records/wire.hpp"
#include "remote/http_agent.hpp"

namespace pelvarok {

// Sends request (a second time after a transport failure when may_repeat
// allows it) and turns every failure into network_error, but a request the
// agent refused to send (invalid_request: nothing went out). Any status but
// 502 and 504 is a reply for the caller to judge.
Result<AgentReply> send_with_retry(HttpAgent& agent, const OutgoingRequest& request);

Result<ServerReply> send_server_request(HttpAgent& agent, const OutgoingRequest& request);
// Through the process-wide agent. Never call it while holding the store lock.
Result<ServerReply> send_server_request(std::string_view base_url, std::string_view method, std::string_view path,
                                        std::optional<std::string_view> token, std::optional<std::string_view> body,
                                        std::span<const std::pair<std::string, std::string>> headers);

// Whether error is the failed read of a reply longer than kMaxReplyBytes.
[[nodiscard]] bool is_reply_too_big(const OfflineError& error);
// Whether the server answered the request that failed with error: every
// failure but a network one came after a reply, and a reply too long to take
// was still the server's answer.
[[nodiscard]] bool server_answered(const OfflineError& error);

// The error a reply outside 200..299 stands for: the server's own code and
// message from its envelope, else server_error "Server xatosi ({status})".
[[nodiscard]] OfflineError error_from_reply(const ServerReply& reply);

// A 2xx reply read as T (bad_response "Server javobi tushunarsiz: {}" when
// it does not read); any other status becomes error_from_reply.
// T is one of ConnectResult, GrantBundle, SyncResponse, Paired, Session and
// nlohmann::json (any one JSON value). A Session or ConnectResult whose token
// holds a control character is a bad_response too: it could not go out as a
// header.
template <class T>
Result<T> decode_server_reply(ServerReply reply);

template <>
Result<ConnectResult> decode_server_reply<ConnectResult>(ServerReply reply);
template <>
Result<GrantBundle> decode_server_reply<GrantBundle>(ServerReply reply);
template <>
Result<SyncResponse> decode_server_reply<SyncResponse>(ServerReply reply);
template <>
Result<Paired> decode_server_reply<Paired>(ServerReply reply);
template <>
Result<Session> decode_server_reply<Session>(ServerReply reply);
template <>
Result<nlohmann::json> decode_server_reply<nlohmann::json>(ServerReply reply);

}  // namespace pelvarok
