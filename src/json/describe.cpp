/*
 * Builds the texts that go into a reader's error messages. Two layers work together: the
 * describe_* functions turn a found value into a phrase, and the invalid_* functions and their
 * neighbours set such a phrase, a length or a key into a full sentence. A string "abc" where a
 * bool was due thus becomes `invalid type: string "abc"` plus the expected text. Each function
 * returns a new string and shares no state, so they can be called in any order.
 */
#include "json/describe.hpp"

#include <charconv>
#include <cmath>

namespace pelvarok::json {

std::string format_float(double value) {
  // NaN and the infinities must leave before the last step: their text holds neither a point nor
  // an `e`, so `inf` would come out as `inf.0`.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string text(buf, ec == std::errc() ? end : buf);
  // A whole number such as 100.0 leaves to_chars as "100" and would read like an integer, so it
  // becomes "100.0"; "1e-07" already shows its kind and stays.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::string describe_integer(std::int64_t value) { return "integer `" + std::to_string(value) + "`"; }
std::string describe_integer(std::uint64_t value) { return "integer `" + std::to_string(value) + "`"; }
std::string describe_float(double value) { return "floating point `" + format_float(value) + "`"; }
std::string describe_bool(bool value) { return value ? "boolean `true`" : "boolean `false`"; }

std::string describe_string(std::string_view value) {
  std::string out = "string \"";
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

std::string describe_value(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return describe_bool(value.get<bool>());
    case nlohmann::json::value_t::number_integer: return describe_integer(value.get<std::int64_t>());
    // nlohmann keeps parsed non-negative integers as unsigned, so this case needs its own 64-bit
    // type: 18446744073709551615 read as signed would print as -1.
    case nlohmann::json::value_t::number_unsigned: return describe_integer(value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float: return describe_float(value.get<double>());
    case nlohmann::json::value_t::string: return describe_string(value.get_ref<const std::string&>());
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    case nlohmann::json::value_t::binary: return "byte array";
    case nlohmann::json::value_t::discarded: return "null";
  }
  return "null";
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }
std::string duplicate_field(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }

// The wording depends on how many names there are: `void` against sale and refund ends in
// "expected `sale` or `refund`", while three or more names become a comma list after "one of". The
// names appear in the order given.
std::string unknown_variant(std::string_view name, const std::vector<std::string_view>& names) {
  std::string out = "unknown variant `" + std::string(name) + "`, expected ";
  if (names.empty()) return out + "nothing";
  if (names.size() == 1) return out + "`" + std::string(names[0]) + "`";
  if (names.size() == 2) return out + "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  out += "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += "`" + std::string(names[i]) + "`";
  }
  return out;
}

}  // namespace pelvarok::json
