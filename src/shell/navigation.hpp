#pragma once
// Where the window may go: the page never leaves its own origin; an http(s)
// link opens in the system browser; everything else is refused.

#include <string_view>

namespace pelvarok::shell {

enum class NavigationVerdict { kAllow, kOpenExternally, kRefuse };

[[nodiscard]] bool is_own_origin(std::string_view uri);
[[nodiscard]] bool is_web_address(std::string_view uri);  // http:// or https://, any case
[[nodiscard]] NavigationVerdict navigation_verdict(std::string_view uri, bool new_window);

}  // namespace pelvarok::shell
