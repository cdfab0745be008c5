#pragma once
// Answers the web view's requests for the page's own origin from the
// compiled-in file table: the fallback chain that lets every client route get
// the page document, the content type, the CORS header and, for HTML, the
// content security policy completed with the script hashes. Pure: no GTK.

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/web_assets.hpp"

namespace pelvarok::shell {

struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;  // in sending order
  std::string body;

  [[nodiscard]] const std::string* header(std::string_view name) const;
};

// The path of a request: origin, query and fragment removed, one trailing "/"
// removed, percent-decoded (invalid UTF-8 becomes U+FFFD), no leading "/";
// the empty path becomes "index.html".
[[nodiscard]] std::string request_path(std::string_view uri);

// The content type from the requested path and the first bytes of the file.
[[nodiscard]] std::string content_type_for(std::string_view path, std::string_view bytes);

// policy with its script-src created when absent, 'self' added unless listed,
// then every hash appended; directives joined by "; ".
[[nodiscard]] std::string complete_policy(std::string_view policy, std::span<const std::string_view> hashes);

// html without its <link rel="modulepreload"> tags. The shell's web view
// keeps no memory cache, so a preloaded script is never handed to the module
// loader: each one would be fetched and decompressed a second time. The
// module graph itself asks for every script once.
[[nodiscard]] std::string drop_module_preloads(std::string_view html);

// HTML comes without module preloads (drop_module_preloads).
[[nodiscard]] AssetResponse serve_asset(const AssetTable& table, std::string_view uri,
                                        std::string_view policy);

}  // namespace pelvarok::shell
