#pragma once
// Records that travel between the core and the shop's server, and the two
// forms this side writes for the page (DeviceContext, ServerReply). Fields are
// in declaration order, which is also their JSON order and the order of the
// elements of a record's array form.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelvarok {

// The pairing of this computer with one cash register.
struct DeviceContext {
  std::string base_url;
  std::string device_id;
  std::string tenant_id;
  std::string tenant_slug;
  std::string tenant_name;
  std::string branch_id;
  std::string register_id;
  std::string register_name;
  std::int64_t paired_at_ms = 0;
  bool operator==(const DeviceContext&) const = default;
};

// One answer of the shop's server; also the answer of `api_fetch`.
struct ServerReply {
  std::uint16_t status = 0;
  std::string content_type;
  std::string body;
  // The "X-Total-Count" header when it holds a non-negative integer, else none.
  std::optional<std::uint64_t> total_count;
  bool operator==(const ServerReply&) const = default;
};

// The result of one sync pass; also the payload of "desktop://sync".
struct SyncOutcome {
  bool online = false;
  std::uint64_t sent = 0;
  std::uint64_t synced = 0;
  std::uint64_t conflicts = 0;
  bool grant_renewed = false;
  bool signed_out = false;
  bool update_required = false;
  std::optional<std::string> error;
  bool operator==(const SyncOutcome&) const = default;
};

// Row 1 of sync_state.
struct SyncStatus {
  std::optional<std::int64_t> last_attempt_ms;
  std::optional<std::int64_t> last_success_ms;
  std::optional<std::int64_t> last_grant_ms;
  std::optional<std::string> last_error;
  bool operator==(const SyncStatus&) const = default;
};

struct Paired {
  std::string device_id;
  std::string device_secret;
  std::string tenant_id;
  std::string tenant_slug;
  std::string tenant_name;
  std::string branch_id;
  std::string register_id;
  std::string register_name;
  bool operator==(const Paired&) const = default;
};

struct Session {
  std::string token;
  nlohmann::json me;  // the profile, any JSON value (null included)
  bool operator==(const Session&) const = default;
};

struct Identity {
  std::string device_id;
  std::string tenant_id;
  std::string tenant_slug;
  std::string tenant_name;
  std::string branch_id;
  std::string register_id;
  std::string register_name;
  bool operator==(const Identity&) const = default;
};

struct ConnectResult {
  std::string token;
  nlohmann::json me;
  Identity device;
  std::optional<std::string> device_secret;
  bool operator==(const ConnectResult&) const = default;
};

struct EnvelopeError {
  std::string code;
  std::string message;
  bool operator==(const EnvelopeError&) const = default;
};

// The body of a reply whose status lies outside 200 to 299.
struct Envelope {
  EnvelopeError error;
  bool operator==(const Envelope&) const = default;
};

struct SyncResult {
  std::string client_sale_id;
  std::string status;
  std::optional<std::string> order_id;
  std::optional<std::int64_t> order_number;
  std::optional<std::string> conflict_code;
  std::optional<std::string> conflict_message;
  bool operator==(const SyncResult&) const = default;
};

struct SyncResponse {
  std::vector<SyncResult> results;
  bool operator==(const SyncResponse&) const = default;
};

struct Variant {
  std::string id;
  std::string name;
  std::optional<std::string> sku;
  std::optional<std::string> barcode;
  std::int64_t price_amount = 0;
  bool operator==(const Variant&) const = default;
};

struct Product {
  std::string id;
  std::string name;
  std::string kind;
  std::string unit;
  bool allow_fractional = false;
  bool track_stock = false;
  std::vector<std::string> modifier_group_ids;
  std::vector<Variant> variants;
  bool operator==(const Product&) const = default;
};

struct Catalog {
  std::string branch_id;
  std::vector<Product> products;
  bool operator==(const Catalog&) const = default;
};

// The server's reply to a grant request.
struct GrantBundle {
  std::string token;
  std::string public_key;
  std::string catalog_version;
  Catalog catalog;
  bool operator==(const GrantBundle&) const = default;
};

}  // namespace pelvarok
