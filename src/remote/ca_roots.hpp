#pragma once
// The public root certificates compiled into the program (cmake/ca_roots.cmake).

#include <span>
#include <string_view>

namespace pelvarok {

// One PEM text per certificate.
[[nodiscard]] std::span<const std::string_view> builtin_root_certificates();

}  // namespace pelvarok
