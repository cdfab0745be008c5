#pragma once
// How the readers name a value they did not expect, and the message forms
// they share.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelvarok::json {

// std::to_chars' round-trip form of a double, always with a decimal point or
// an exponent: 2.0 is "2.0", 2.5 is "2.5", 1e300 is "1e+300", 2^64 is
// "18446744073709551616.0".
[[nodiscard]] std::string format_float(double value);

[[nodiscard]] std::string describe_integer(std::int64_t value);
[[nodiscard]] std::string describe_integer(std::uint64_t value);
[[nodiscard]] std::string describe_float(double value);  // floating point `2.5`
[[nodiscard]] std::string describe_bool(bool value);     // boolean `true`
// string "a\"b": the text in double quotes, inner quotes and backslashes escaped.
[[nodiscard]] std::string describe_string(std::string_view value);
// null, boolean, integer, floating point, string, "sequence" or "map".
[[nodiscard]] std::string describe_value(const nlohmann::json& value);

[[nodiscard]] std::string invalid_type(std::string_view found, std::string_view expected);
[[nodiscard]] std::string invalid_value(std::string_view found, std::string_view expected);
[[nodiscard]] std::string invalid_length(std::size_t length, std::string_view expected);
[[nodiscard]] std::string missing_field(std::string_view key);
[[nodiscard]] std::string duplicate_field(std::string_view key);
// unknown variant `X`, expected `a` or `b` / `a` / one of `a`, `b`, `c`
[[nodiscard]] std::string unknown_variant(std::string_view name, const std::vector<std::string_view>& names);

}  // namespace pelvarok::json
