#pragma once
// Where the window may go: the page never leaves its own origin; an http(s)
// link opens in the system browser, a phone, mail or map link (tel:, mailto:,
// geo:) in the desktop's handler for it; everything else is refused.

#include <string_view>

namespace pelvarok::shell {

enum class NavigationVerdict { kAllow, kOpenExternally, kRefuse };

[[nodiscard]] bool is_own_origin(std::string_view uri);
[[nodiscard]] bool is_web_address(std::string_view uri);  // http:// or https://, any case
// tel:, mailto: or geo: (any case) with something after the colon and no
// blank or control character.
[[nodiscard]] bool is_desktop_link(std::string_view uri);
[[nodiscard]] NavigationVerdict navigation_verdict(std::string_view uri, bool new_window);

}  // namespace pelvarok::shell
