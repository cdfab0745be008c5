#include "remote/server_request.hpp"

#include "base/text.hpp"
#include "json/wire_json.hpp"

namespace pelvarok {
namespace {

bool is_gateway_failure(std::uint16_t status) { return status == 502 || status == 504; }

OfflineError gateway_error(std::uint16_t status) {
  return make_error("network_error", "Server javob bermayapti (" + std::to_string(status) + ")");
}

template <class T>
Result<T> decode_with(ServerReply reply, json::ReadResult<T> (*reader)(std::string_view)) {
  const ServerReply consumed = std::move(reply);
  if (consumed.status < 200 || consumed.status > 299) return fail(error_from_reply(consumed));
  auto record = reader(consumed.body);
  if (!record) return fail(make_error("bad_response", "Server javobi tushunarsiz: " + record.error().message));
  return std::move(*record);
}

constexpr std::string_view kReadFailedPrefix = "Javob o'qilmadi: ";

// C0, DEL and C1 (U+0080 to U+009F, two bytes in UTF-8).
bool holds_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
  }
  return false;
}

// The session token goes out as a header line of every later request: one
// holding a line break would add lines of the server's choosing to them. It is
// refused here, before anything of the reply is kept.
template <class T>
Result<T> with_sendable_token(Result<T> record) {
  if (record && holds_control_character(record->token)) {
    wipe_secret(record->token);
    return fail(make_error("bad_response", "Server javobi tushunarsiz: the token holds a control character"));
  }
  return record;
}

}  // namespace

bool is_reply_too_big(const OfflineError& error) {
  return error.code == "network_error" && error.message.size() == kReadFailedPrefix.size() + kReplyTooBigText.size() &&
         error.message.starts_with(kReadFailedPrefix) && error.message.ends_with(kReplyTooBigText);
}

bool server_answered(const OfflineError& error) { return error.code != "network_error" || is_reply_too_big(error); }

Result<AgentReply> send_with_retry(HttpAgent& agent, const OutgoingRequest& request) {
  AttemptOutcome outcome = send_request_once(agent, request);
  // Never more than two sends in all, counting curl's own re-send. One that
  // waited its whole deadline is not sent again: whoever waits for it (a
  // customer at the till) would wait two, for a server that holds requests.
  if (auto* first = std::get_if<TransportFailure>(&outcome);
      first && first->sends < 2 && !first->deadline_spent && may_repeat(request.method, request.headers)) {
    outcome = send_request_once(agent, request);
  }
  // Nothing went out, and nothing would the second time either.
  if (auto* refused = std::get_if<RefusedRequest>(&outcome)) {
    return fail(make_error("invalid_request", "So'rov yuborilmadi: " + refused->text));
  }
  if (auto* failure = std::get_if<TransportFailure>(&outcome)) {
    return fail(make_error("network_error", "Server bilan aloqa yo'q: " + failure->kind));
  }
  // A gateway that could not reach the shop is an outage, whatever it says.
  if (auto* broken = std::get_if<ReadFailure>(&outcome)) {
    if (is_gateway_failure(broken->status)) return fail(gateway_error(broken->status));
    return fail(make_error("network_error", std::string(kReadFailedPrefix) + broken->text));
  }
  auto& reply = std::get<AgentReply>(outcome);
  if (is_gateway_failure(reply.status)) return fail(gateway_error(reply.status));
  return std::move(reply);
}

Result<ServerReply> send_server_request(HttpAgent& agent, const OutgoingRequest& request) {
  auto reply = send_with_retry(agent, request);
  if (!reply) return fail(std::move(reply).error());
  std::optional<std::uint64_t> total;
  if (reply->total_count) total = static_cast<std::uint64_t>(*reply->total_count);
  return ServerReply{reply->status, std::move(reply->content_type), std::move(reply->body), total};
}

Result<ServerReply> send_server_request(std::string_view base_url, std::string_view method, std::string_view path,
                                        std::optional<std::string_view> token, std::optional<std::string_view> body,
                                        std::span<const std::pair<std::string, std::string>> headers) {
  return send_server_request(build_http_agent(), OutgoingRequest{base_url, method, path, token, body, headers});
}

OfflineError error_from_reply(const ServerReply& reply) {
  auto envelope = parse_envelope(reply.body);
  if (envelope) return make_error(envelope->error.code, envelope->error.message);
  return make_error("server_error", "Server xatosi (" + std::to_string(reply.status) + ")");
}

template <>
Result<ConnectResult> decode_server_reply<ConnectResult>(ServerReply reply) {
  return with_sendable_token(decode_with(std::move(reply), &parse_connect_result));
}
template <>
Result<GrantBundle> decode_server_reply<GrantBundle>(ServerReply reply) {
  return decode_with(std::move(reply), &parse_grant_bundle);
}
template <>
Result<SyncResponse> decode_server_reply<SyncResponse>(ServerReply reply) {
  return decode_with(std::move(reply), &parse_sync_response);
}
template <>
Result<Paired> decode_server_reply<Paired>(ServerReply reply) {
  return decode_with(std::move(reply), &parse_paired);
}
template <>
Result<Session> decode_server_reply<Session>(ServerReply reply) {
  return with_sendable_token(decode_with(std::move(reply), &parse_session));
}
template <>
Result<nlohmann::json> decode_server_reply<nlohmann::json>(ServerReply reply) {
  return decode_with(std::move(reply), &parse_any_json);
}

}  // namespace pelvarok
