#pragma once
// An answer read back as the page's channel script reads it, the tail put
// back into its field: the C++ twin of the page's answer reader.

#include <string_view>

#include <nlohmann/json.hpp>

namespace pelvarok::shell {

[[nodiscard]] nlohmann::json read_envelope(std::string_view text);

}  // namespace pelvarok::shell
