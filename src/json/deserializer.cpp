/*
 * Reads the narrower integer types and the header pair on top of the reader's own calls. Each
 * integer overload passes its type's largest value as the limit, so the range check happens before
 * any narrowing.
 */
#include "json/deserializer.hpp"

#include <limits>

#include "json/describe.hpp"
#include "json/value_reader.hpp"

namespace pelvarok::json {

bool read_value(Deserializer& d, std::uint8_t& out) {
  // The full 64-bit value lands in a local first, so the cast cannot lose bits (255 passes, 256 is
  // refused) and `out` keeps its old value on failure.
  std::uint64_t v = 0;
  if (!d.read_unsigned(v, 0xff, "u8")) return false;
  out = static_cast<std::uint8_t>(v);
  return true;
}

bool read_value(Deserializer& d, std::uint16_t& out) {
  std::uint64_t v = 0;
  if (!d.read_unsigned(v, 0xffff, "u16")) return false;
  out = static_cast<std::uint16_t>(v);
  return true;
}

bool read_value(Deserializer& d, std::uint32_t& out) {
  std::uint64_t v = 0;
  if (!d.read_unsigned(v, 0xffffffffULL, "u32")) return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}

bool read_value(Deserializer& d, std::uint64_t& out) {
  return d.read_unsigned(out, std::numeric_limits<std::uint64_t>::max(), "u64");
}

std::string array_form_text(std::string_view name, std::size_t fields) {
  return std::string(name) + " with " + std::to_string(fields) + (fields == 1 ? " element" : " elements");
}

// Checks run in element order, which decides the error: [1] fails on the type of its name, not on
// its length, and ["a","b","c"] reports length 3 only after both strings were read. `out.first`
// may already be overwritten when the second element fails.
bool read_value(Deserializer& d, std::pair<std::string, std::string>& out) {
  return d.read_with_value([&out](ValueDeserializer& v) {
    const nlohmann::json& pair = v.current();
    constexpr std::string_view kExpected = "a tuple of size 2";
    if (!pair.is_array()) return v.fail(invalid_type(describe_value(pair), kExpected));
    if (pair.empty()) return v.fail(invalid_length(0, kExpected));
    ValueDeserializer name(pair[0]);
    // The element has a reader of its own, so its error must be copied into `v`, or the outer
    // reader would have none recorded.
    if (!name.read_string(out.first)) return v.fail(*name.error());
    if (pair.size() < 2) return v.fail(invalid_length(1, kExpected));
    ValueDeserializer value(pair[1]);
    if (!value.read_string(out.second)) return v.fail(*value.error());
    if (pair.size() > 2) return v.fail(invalid_length(pair.size(), "fewer elements in array"));
    return true;
  });
}

}  // namespace pelvarok::json
