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

NavigationVerdict navigation_verdict(std::string_view uri, bool new_window) {
  if (is_web_address(uri)) return NavigationVerdict::kOpenExternally;
  if (!new_window && is_own_origin(uri)) return NavigationVerdict::kAllow;
  return NavigationVerdict::kRefuse;
}

}  // namespace pelvarok::shell
