/*
 * Converts the server and device records to and from JSON text or values. Each record has a
 * read_value that binds key names to fields and a write_value that emits the same keys in the same
 * order, so a change to one needs the same change in the other. The parse functions at the end
 * take a reply body, fill a fresh record through its read_value and return either the record or an
 * error with its position.
 */
#include "json/wire_json.hpp"

#include "json/text_reader.hpp"

namespace pelvarok {

using json::Deserializer;
using json::JsonWriter;
using json::member;
using json::opt;
using json::req;

// The order of this list matters as well as the names: ValueDeserializer also accepts a record as
// an array and then matches elements to fields by position, so base_url is element 0 and
// paired_at_ms element 8. The same holds for the other records here, and a new field in the middle
// moves all later ones.
bool read_value(Deserializer& d, DeviceContext& r) {
  return d.read_record("struct DeviceContext",
                       {req("base_url", r.base_url), req("device_id", r.device_id), req("tenant_id", r.tenant_id),
                        req("tenant_slug", r.tenant_slug), req("tenant_name", r.tenant_name),
                        req("branch_id", r.branch_id), req("register_id", r.register_id),
                        req("register_name", r.register_name), req("paired_at_ms", r.paired_at_ms)});
}

// Only total_count may be left out of an object; a reply without status, content_type or body is
// refused with a missing field message.
bool read_value(Deserializer& d, ServerReply& r) {
  return d.read_record("struct ServerReply", {req("status", r.status), req("content_type", r.content_type),
                                              req("body", r.body), opt("total_count", r.total_count)});
}

// error is the only optional key. The counts and flags must all be present, even when they are
// zero or false.
bool read_value(Deserializer& d, SyncOutcome& r) {
  return d.read_record("struct SyncOutcome",
                       {req("online", r.online), req("sent", r.sent), req("synced", r.synced),
                        req("conflicts", r.conflicts), req("grant_renewed", r.grant_renewed),
                        req("signed_out", r.signed_out), req("update_required", r.update_required),
                        opt("error", r.error)});
}

// No key is required, so an empty object {} is a valid status. ValueDeserializer does not touch
// the field of an absent key, so r keeps what it held before the call; read_from_value starts from
// a value-initialized record for this reason.
bool read_value(Deserializer& d, SyncStatus& r) {
  return d.read_record("struct SyncStatus",
                       {opt("last_attempt_ms", r.last_attempt_ms), opt("last_success_ms", r.last_success_ms),
                        opt("last_grant_ms", r.last_grant_ms), opt("last_error", r.last_error)});
}

// Holds the seven keys of Identity plus a required device_secret. The secret is second in the
// list, so in array form tenant_id is element 2 here but element 1 in Identity.
bool read_value(Deserializer& d, Paired& r) {
  return d.read_record("struct Paired",
                       {req("device_id", r.device_id), req("device_secret", r.device_secret),
                        req("tenant_id", r.tenant_id), req("tenant_slug", r.tenant_slug),
                        req("tenant_name", r.tenant_name), req("branch_id", r.branch_id),
                        req("register_id", r.register_id), req("register_name", r.register_name)});
}

// Both keys are required. A reply that carries a token but no me fails as a whole, and no
// half-filled Session reaches the caller of parse_session.
bool read_value(Deserializer& d, Session& r) {
  return d.read_record("struct Session", {req("token", r.token), req("me", r.me)});
}

// Has no device_secret key, so one found in the input is dropped as unknown and does not cause an
// error.
bool read_value(Deserializer& d, Identity& r) {
  return d.read_record("struct Identity",
                       {req("device_id", r.device_id), req("tenant_id", r.tenant_id),
                        req("tenant_slug", r.tenant_slug), req("tenant_name", r.tenant_name),
                        req("branch_id", r.branch_id), req("register_id", r.register_id),
                        req("register_name", r.register_name)});
}

// device_secret is optional here, while Paired requires it. Code that uses a ConnectResult must
// handle a reply that has none.
bool read_value(Deserializer& d, ConnectResult& r) {
  return d.read_record("struct ConnectResult", {req("token", r.token), req("me", r.me), req("device", r.device),
                                                opt("device_secret", r.device_secret)});
}

// Both keys are required, so an error with a code but no message is refused.
bool read_value(Deserializer& d, EnvelopeError& r) {
  return d.read_record("struct EnvelopeError", {req("code", r.code), req("message", r.message)});
}

// Because error is required, a body without that key does not parse as an Envelope. A successful
// parse therefore shows that the key was there.
bool read_value(Deserializer& d, Envelope& r) { return d.read_record("struct Envelope", {req("error", r.error)}); }

// Only client_sale_id and status are required. The order and conflict keys are each optional on
// their own, and nothing here checks that they agree with status.
bool read_value(Deserializer& d, SyncResult& r) {
  return d.read_record("struct SyncResult",
                       {req("client_sale_id", r.client_sale_id), req("status", r.status),
                        opt("order_id", r.order_id), opt("order_number", r.order_number),
                        opt("conflict_code", r.conflict_code), opt("conflict_message", r.conflict_message)});
}

// A body without results fails and does not pass as a response with no results.
bool read_value(Deserializer& d, SyncResponse& r) {
  return d.read_record("struct SyncResponse", {req("results", r.results)});
}

// sku and barcode may be absent; price_amount may not.
bool read_value(Deserializer& d, Variant& r) {
  return d.read_record("struct Variant", {req("id", r.id), req("name", r.name), opt("sku", r.sku),
                                          opt("barcode", r.barcode), req("price_amount", r.price_amount)});
}

// Every key is required, so a product with no modifier groups still has to carry
// modifier_group_ids. One bad product fails the whole catalog that holds it, since a failed read
// stops the reads around it.
bool read_value(Deserializer& d, Product& r) {
  return d.read_record("struct Product",
                       {req("id", r.id), req("name", r.name), req("kind", r.kind), req("unit", r.unit),
                        req("allow_fractional", r.allow_fractional), req("track_stock", r.track_stock),
                        req("modifier_group_ids", r.modifier_group_ids), req("variants", r.variants)});
}

bool read_value(Deserializer& d, Catalog& r) {
  return d.read_record("struct Catalog", {req("branch_id", r.branch_id), req("products", r.products)});
}

// The token, the key and the catalog are read as one unit: if any of them is missing or malformed,
// parse_grant_bundle returns an error and none of the others.
bool read_value(Deserializer& d, GrantBundle& r) {
  return d.read_record("struct GrantBundle", {req("token", r.token), req("public_key", r.public_key),
                                              req("catalog_version", r.catalog_version),
                                              req("catalog", r.catalog)});
}

// Takes the record first and the writer second, the reverse of write_value. The write_value
// overload below forwards here, so both give the same members and a new field is added only once.
void write_device_context(const DeviceContext& r, JsonWriter& w) {
  w.begin_object();
  member(w, "base_url", r.base_url);
  member(w, "device_id", r.device_id);
  member(w, "tenant_id", r.tenant_id);
  member(w, "tenant_slug", r.tenant_slug);
  member(w, "tenant_name", r.tenant_name);
  member(w, "branch_id", r.branch_id);
  member(w, "register_id", r.register_id);
  member(w, "register_name", r.register_name);
  member(w, "paired_at_ms", r.paired_at_ms);
  w.end_object();
}

void write_value(JsonWriter& w, const DeviceContext& r) { write_device_context(r, w); }

// total_count goes through member like the required fields, with no test here for whether it is
// set.
void write_value(JsonWriter& w, const ServerReply& r) {
  w.begin_object();
  member(w, "status", r.status);
  member(w, "content_type", r.content_type);
  member(w, "body", r.body);
  member(w, "total_count", r.total_count);
  w.end_object();
}

// Takes its own copy of the reply, so a caller that no longer needs a large body can move it in.
std::string serialize_server_reply(ServerReply reply) { return json::to_json_text(reply); }

void write_value(JsonWriter& w, const SyncOutcome& r) {
  w.begin_object();
  member(w, "online", r.online);
  member(w, "sent", r.sent);
  member(w, "synced", r.synced);
  member(w, "conflicts", r.conflicts);
  member(w, "grant_renewed", r.grant_renewed);
  member(w, "signed_out", r.signed_out);
  member(w, "update_required", r.update_required);
  member(w, "error", r.error);
  w.end_object();
}

void write_value(JsonWriter& w, const SyncStatus& r) {
  w.begin_object();
  member(w, "last_attempt_ms", r.last_attempt_ms);
  member(w, "last_success_ms", r.last_success_ms);
  member(w, "last_grant_ms", r.last_grant_ms);
  member(w, "last_error", r.last_error);
  w.end_object();
}

// The output includes device_secret, so this text must be handled as a secret wherever it is
// stored or logged.
void write_value(JsonWriter& w, const Paired& r) {
  w.begin_object();
  member(w, "device_id", r.device_id);
  member(w, "device_secret", r.device_secret);
  member(w, "tenant_id", r.tenant_id);
  member(w, "tenant_slug", r.tenant_slug);
  member(w, "tenant_name", r.tenant_name);
  member(w, "branch_id", r.branch_id);
  member(w, "register_id", r.register_id);
  member(w, "register_name", r.register_name);
  w.end_object();
}

void write_value(JsonWriter& w, const Session& r) {
  w.begin_object();
  member(w, "token", r.token);
  member(w, "me", r.me);
  w.end_object();
}

// Writes the same seven keys as Paired but no secret.
void write_value(JsonWriter& w, const Identity& r) {
  w.begin_object();
  member(w, "device_id", r.device_id);
  member(w, "tenant_id", r.tenant_id);
  member(w, "tenant_slug", r.tenant_slug);
  member(w, "tenant_name", r.tenant_name);
  member(w, "branch_id", r.branch_id);
  member(w, "register_id", r.register_id);
  member(w, "register_name", r.register_name);
  w.end_object();
}

// Passes on both the token and device_secret, so the text is as sensitive as that of Paired.
void write_value(JsonWriter& w, const ConnectResult& r) {
  w.begin_object();
  member(w, "token", r.token);
  member(w, "me", r.me);
  member(w, "device", r.device);
  member(w, "device_secret", r.device_secret);
  w.end_object();
}

void write_value(JsonWriter& w, const EnvelopeError& r) {
  w.begin_object();
  member(w, "code", r.code);
  member(w, "message", r.message);
  w.end_object();
}

// Puts the error under a single outer key, the shape that the Envelope reader requires.
void write_value(JsonWriter& w, const Envelope& r) {
  w.begin_object();
  member(w, "error", r.error);
  w.end_object();
}

// The six keys follow the order of the reader, required ones first.
void write_value(JsonWriter& w, const SyncResult& r) {
  w.begin_object();
  member(w, "client_sale_id", r.client_sale_id);
  member(w, "status", r.status);
  member(w, "order_id", r.order_id);
  member(w, "order_number", r.order_number);
  member(w, "conflict_code", r.conflict_code);
  member(w, "conflict_message", r.conflict_message);
  w.end_object();
}

void write_value(JsonWriter& w, const SyncResponse& r) {
  w.begin_object();
  member(w, "results", r.results);
  w.end_object();
}

// price_amount comes last, after the two optional keys, as in the reader.
void write_value(JsonWriter& w, const Variant& r) {
  w.begin_object();
  member(w, "id", r.id);
  member(w, "name", r.name);
  member(w, "sku", r.sku);
  member(w, "barcode", r.barcode);
  member(w, "price_amount", r.price_amount);
  w.end_object();
}

// Both lists are written through member, which picks the form from the type of the field.
void write_value(JsonWriter& w, const Product& r) {
  w.begin_object();
  member(w, "id", r.id);
  member(w, "name", r.name);
  member(w, "kind", r.kind);
  member(w, "unit", r.unit);
  member(w, "allow_fractional", r.allow_fractional);
  member(w, "track_stock", r.track_stock);
  member(w, "modifier_group_ids", r.modifier_group_ids);
  member(w, "variants", r.variants);
  w.end_object();
}

void write_value(JsonWriter& w, const Catalog& r) {
  w.begin_object();
  member(w, "branch_id", r.branch_id);
  member(w, "products", r.products);
  w.end_object();
}

// catalog is written in place as a nested value, after the version that goes with it.
void write_value(JsonWriter& w, const GrantBundle& r) {
  w.begin_object();
  member(w, "token", r.token);
  member(w, "public_key", r.public_key);
  member(w, "catalog_version", r.catalog_version);
  member(w, "catalog", r.catalog);
  w.end_object();
}

// Like the other parse functions, this accepts the body only if the record is complete and nothing
// but white space follows it: a valid object followed by x is an error. Unknown keys are skipped,
// so a reply may gain new keys without breaking the parse.
json::ReadResult<Paired> parse_paired(std::string_view body) { return json::read_from_text<Paired>(body); }
json::ReadResult<Session> parse_session(std::string_view body) { return json::read_from_text<Session>(body); }
json::ReadResult<ConnectResult> parse_connect_result(std::string_view body) {
  return json::read_from_text<ConnectResult>(body);
}
// An error result may mean that the body is valid JSON of another shape, such as {"results": []},
// and not only that it is malformed.
json::ReadResult<Envelope> parse_envelope(std::string_view body) { return json::read_from_text<Envelope>(body); }
json::ReadResult<GrantBundle> parse_grant_bundle(std::string_view body) {
  return json::read_from_text<GrantBundle>(body);
}
json::ReadResult<SyncResponse> parse_sync_response(std::string_view body) {
  return json::read_from_text<SyncResponse>(body);
}
// Applies no list of keys, so a body of any shape can succeed, even a bare number. The limit on
// nesting and the refusal of trailing text still hold.
json::ReadResult<nlohmann::json> parse_any_json(std::string_view body) {
  return json::read_from_text<nlohmann::json>(body);
}

}  // namespace pelvarok
