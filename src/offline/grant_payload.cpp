/*
 * Parses the payload into one JSON document, then copies its members into an OfflineGrant through
 * read_field, which pairs each field number with a typed reader. A callback follows the parse with
 * a stack of open containers, because the finished document no longer shows that a key was
 * repeated. Both payload forms share the field numbers: the array form uses them as positions, the
 * object form finds them by name in kNames. A wrong type, an out-of-range number or a missing
 * required field gives nullopt, never a partly filled grant.
 */
#include "offline/grant_payload.hpp"

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelvarok {
namespace {

using nlohmann::json;

bool read_text(const json& v, std::string& out) {
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

// A JSON integer (no fraction, no exponent) within the signed 64-bit range.
bool read_i64(const json& v, std::int64_t& out) {
  // The parser stores negative integers as signed and the others as unsigned, so -5 is read here
  // and 5 by the next branch. 1.0 and 1e3 are stored as floats and fit neither.
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    out = v.get<std::int64_t>();
    return true;
  }
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
    out = static_cast<std::int64_t>(v.get<std::uint64_t>());
    return true;
  }
  return false;
}

bool read_u32(const json& v, std::uint32_t& out) {
  std::int64_t n = 0;
  if (!read_i64(v, n) || n < 0 || n > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) return false;
  out = static_cast<std::uint32_t>(n);
  return true;
}

// An entry is either a pair such as ["a", 3] or an object with both keys. Extra keys in the object
// are ignored, while a third array element is refused.
bool read_quota_entry(const json& v, QuotaEntry& out) {
  if (v.is_array()) {
    return v.size() == 2 && read_text(v[0], out.variant_id) && read_i64(v[1], out.qty);
  }
  if (!v.is_object()) return false;
  bool has_variant = false, has_qty = false;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (it.key() == "variant_id") {
      if (!read_text(it.value(), out.variant_id)) return false;
      has_variant = true;
    } else if (it.key() == "qty") {
      if (!read_i64(it.value(), out.qty)) return false;
      has_qty = true;
    }
  }
  return has_variant && has_qty;
}

bool read_quota(const json& v, std::vector<QuotaEntry>& out) {
  if (!v.is_array()) return false;  // null included
  for (const auto& e : v) {
    QuotaEntry entry;
    if (!read_quota_entry(e, entry)) return false;
    out.push_back(std::move(entry));
  }
  return true;
}

// The order is part of the format: a number here is the position in the array form and the index
// into kNames. kQuota must stay last, since the checks below treat everything before it as
// required.
enum Field { kV, kGrantId, kTenantId, kDeviceId, kBranchId, kRegisterId, kUserId, kShiftId, kIssuedAt,
             kOfflineUntil, kMaxSales, kMaxTotal, kCatalogVersion, kQuota, kFieldCount };

constexpr const char* kNames[kFieldCount] = {
    "v", "grant_id", "tenant_id", "device_id", "branch_id", "register_id", "user_id", "shift_id",
    "issued_at_ms", "offline_until_ms", "max_sales", "max_total_amount", "catalog_version", "quota"};

bool read_field(int field, const json& v, OfflineGrant& g) {
  switch (static_cast<Field>(field)) {
    case kV: return read_u32(v, g.v);
    case kGrantId: return read_text(v, g.grant_id);
    case kTenantId: return read_text(v, g.tenant_id);
    case kDeviceId: return read_text(v, g.device_id);
    case kBranchId: return read_text(v, g.branch_id);
    case kRegisterId: return read_text(v, g.register_id);
    case kUserId: return read_text(v, g.user_id);
    case kShiftId: return read_text(v, g.shift_id);
    case kIssuedAt: return read_i64(v, g.issued_at_ms);
    case kOfflineUntil: return read_i64(v, g.offline_until_ms);
    case kMaxSales: return read_i64(v, g.max_sales);
    case kMaxTotal: return read_i64(v, g.max_total_amount);
    case kCatalogVersion: return read_text(v, g.catalog_version);
    case kQuota: return read_quota(v, g.quota);
    case kFieldCount: break;
  }
  return false;
}

}  // namespace

std::optional<OfflineGrant> read_grant_payload(std::string_view bytes) {
  // serde-like strictness: a byte-order mark is not white space.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
  // The document parser keeps one value per key; the callback sees every key
  // as it is read, so a repeated key is caught on the way. Keys repeated
  // inside the value of an unknown key are not ours to judge: that value is
  // skipped unread.
  struct Frame {
    bool object;
    // Whether a key repeated in this container refuses the payload.
    bool judged;
    std::set<std::string> keys;
    std::string last_key;
  };
  bool repeated_key = false;
  std::vector<Frame> frames;
  auto is_field_name = [](const std::string& k) {
    for (const char* n : kNames) {
      if (k == n) return true;
    }
    return false;
  };
  json::parser_callback_t watch = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start: {
        bool judged = true;
        if (!frames.empty()) {
          const Frame& parent = frames.back();
          // Only a child of the root object is judged by its key; deeper containers inherit from
          // their parent. So {"x":{"a":1,"a":2}} is not refused for its repeat, but a second "qty"
          // inside an entry of "quota" is.
          judged = parent.judged && (frames.size() > 1 || !parent.object || is_field_name(parent.last_key));
        }
        frames.push_back(Frame{event == json::parse_event_t::object_start, judged, {}, {}});
        break;
      }
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        if (!frames.empty()) frames.pop_back();
        break;
      case json::parse_event_t::key:
        if (!frames.empty()) {
          Frame& f = frames.back();
          f.last_key = parsed.get<std::string>();
          // The root is judged, so an unknown key repeated there is refused too.
          if (f.judged && !f.keys.insert(f.last_key).second) repeated_key = true;
        }
        break;
      case json::parse_event_t::value: break;
    }
    // True keeps the value in the document; a repeat is only noted and refused after the parse.
    return true;
  };
  const json doc = json::parse(bytes.begin(), bytes.end(), watch, /*allow_exceptions=*/false);
  // A syntax error, including text after the value, leaves a discarded document instead of
  // throwing.
  if (doc.is_discarded() || repeated_key) return std::nullopt;

  OfflineGrant g;
  if (doc.is_array()) {
    // Every field in order; quota may be left off the end.
    if (doc.size() < kQuota || doc.size() > kFieldCount) return std::nullopt;
    for (std::size_t i = 0; i < doc.size(); ++i) {
      if (!read_field(static_cast<int>(i), doc[i], g)) return std::nullopt;
    }
    return g;
  }
  if (!doc.is_object()) return std::nullopt;
  bool seen[kFieldCount] = {};
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    for (int f = 0; f < kFieldCount; ++f) {
      if (it.key() == kNames[f]) {
        // A present field must read properly, so "quota": null is refused although quota may be
        // absent.
        if (!read_field(f, it.value(), g)) return std::nullopt;
        seen[f] = true;
      }
    }
  }
  for (int f = 0; f < kQuota; ++f) {
    if (!seen[f]) return std::nullopt;
  }
  return g;
}

}  // namespace pelvarok
