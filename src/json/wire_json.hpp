#pragma once
// JSON forms of the shop server's records: the readers of reply bodies, and
// the two forms written for the page (DeviceContext, ServerReply).

#include <string>
#include <string_view>

#include "json/deserializer.hpp"
#include "json/writer.hpp"
#include "records/wire.hpp"

namespace pelvarok {

bool read_value(json::Deserializer& d, DeviceContext& r);
bool read_value(json::Deserializer& d, ServerReply& r);
bool read_value(json::Deserializer& d, SyncOutcome& r);
bool read_value(json::Deserializer& d, SyncStatus& r);
bool read_value(json::Deserializer& d, Paired& r);
bool read_value(json::Deserializer& d, Session& r);
bool read_value(json::Deserializer& d, Identity& r);
bool read_value(json::Deserializer& d, ConnectResult& r);
bool read_value(json::Deserializer& d, EnvelopeError& r);
bool read_value(json::Deserializer& d, Envelope& r);
bool read_value(json::Deserializer& d, SyncResult& r);
bool read_value(json::Deserializer& d, SyncResponse& r);
bool read_value(json::Deserializer& d, Variant& r);
bool read_value(json::Deserializer& d, Product& r);
bool read_value(json::Deserializer& d, Catalog& r);
bool read_value(json::Deserializer& d, GrantBundle& r);

void write_value(json::JsonWriter& w, const DeviceContext& r);
void write_value(json::JsonWriter& w, const ServerReply& r);
void write_value(json::JsonWriter& w, const SyncOutcome& r);
void write_value(json::JsonWriter& w, const SyncStatus& r);
void write_value(json::JsonWriter& w, const Paired& r);
void write_value(json::JsonWriter& w, const Session& r);
void write_value(json::JsonWriter& w, const Identity& r);
void write_value(json::JsonWriter& w, const ConnectResult& r);
void write_value(json::JsonWriter& w, const EnvelopeError& r);
void write_value(json::JsonWriter& w, const Envelope& r);
void write_value(json::JsonWriter& w, const SyncResult& r);
void write_value(json::JsonWriter& w, const SyncResponse& r);
void write_value(json::JsonWriter& w, const Variant& r);
void write_value(json::JsonWriter& w, const Product& r);
void write_value(json::JsonWriter& w, const Catalog& r);
void write_value(json::JsonWriter& w, const GrantBundle& r);

// Readers of reply bodies. The error message ends with " at line L column C".
[[nodiscard]] json::ReadResult<Paired> parse_paired(std::string_view body);
[[nodiscard]] json::ReadResult<Session> parse_session(std::string_view body);
[[nodiscard]] json::ReadResult<ConnectResult> parse_connect_result(std::string_view body);
[[nodiscard]] json::ReadResult<Envelope> parse_envelope(std::string_view body);
[[nodiscard]] json::ReadResult<GrantBundle> parse_grant_bundle(std::string_view body);
[[nodiscard]] json::ReadResult<SyncResponse> parse_sync_response(std::string_view body);
// Any one JSON value under the same discipline (the integrity and fiscal uploads' replies).
[[nodiscard]] json::ReadResult<nlohmann::json> parse_any_json(std::string_view body);

// The nine keys of the pairing, always all and in order, appended to w.
void write_device_context(const DeviceContext& context, json::JsonWriter& w);
// {"status":..,"content_type":..,"body":..,"total_count":..}
[[nodiscard]] std::string serialize_server_reply(ServerReply reply);

}  // namespace pelvarok
