#include "shell/navigation.hpp"

#include <cctype>

#include "shell/app_config.hpp"

namespace pelvarok::shell {
namespace {

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool is_own_origin(std::string_view uri) {
  if (!uri.starts_with(kOrigin)) return false;
  const auto rest = uri.substr(kOrigin.size());
  // "zaviv://localhost.evil/" or "zaviv://localhost:1/" is another origin.
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool is_web_address(std::string_view uri) {
  const bool http = starts_with_nocase(uri, "http://") || starts_with_nocase(uri, "https://");
  // Something after the scheme, and nothing a program could read as an option.
  return http && uri.find_first_of(" \t\r\n") == std::string_view::npos &&
         uri.size() > (starts_with_nocase(uri, "https://") ? 8u : 7u);
}

bool is_desktop_link(std::string_view uri) {
  for (const std::string_view scheme : {"tel:", "mailto:", "geo:"}) {
    if (!starts_with_nocase(uri, scheme) || uri.size() == scheme.size()) continue;
    // One argument for the handler, nothing a program could split or read as an option.
    for (const char c : uri) {
      if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
    }
    return true;
  }
  return false;
}

NavigationVerdict navigation_verdict(std::string_view uri, bool new_window) {
  if (is_web_address(uri) || is_desktop_link(uri)) return NavigationVerdict::kOpenExternally;
  if (!new_window && is_own_origin(uri)) return NavigationVerdict::kAllow;
  return NavigationVerdict::kRefuse;
}

}  // namespace pelvarok::shell
