#pragma once
// Opening the shop's page in the desktop's browser.

#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace pelvarok {

[[nodiscard]] OfflineError err_browser_open(std::string_view opener_text);

// Opens a web address in the desktop's browser.
using BrowserOpener = std::function<Result<void>(const std::string& url)>;
// Hands the URL to xdg-open as one argument (no shell ever sees it).
Result<void> open_in_browser(const std::string& url);

}  // namespace pelvarok
