#pragma once
// Small text helpers shared by the store, the server client and the printer.

#include <string>
#include <string_view>

namespace pelvarok {

[[nodiscard]] bool is_valid_utf8(std::string_view bytes);
// Every byte sequence that is not valid UTF-8 becomes U+FFFD.
[[nodiscard]] std::string to_lossy_utf8(std::string_view bytes);

}  // namespace pelvarok
