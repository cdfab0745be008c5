#pragma once
// The web interface compiled into the program: a read-only table of
// brotli-compressed files keyed by path ("/index.html", "/assets/..."), the
// hashes of the script files for the content security policy, and the window
// icon as raw pixels. The tables are generated at build time
// (cmake/web_assets.cmake); nothing of the page is read from disk.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelvarok::shell {

struct WebAsset {
  std::string_view key;     // "/index.html": leading "/", exact case
  std::string_view brotli;  // one brotli stream
  std::size_t size = 0;     // bytes once decompressed
};

struct InlineScriptHashes {
  std::string_view key;                     // an HTML file
  std::span<const std::string_view> hashes; // its inline scripts, "'sha256-...'"
};

struct AssetTable {
  std::span<const WebAsset> files;                  // sorted by key
  std::span<const std::string_view> script_hashes;  // every ".js" file, "'sha256-...'"
  std::span<const InlineScriptHashes> inline_hashes;
};

struct WindowIcon {
  int width = 0;
  int height = 0;
  std::string_view rgba;  // width * height * 4 bytes, 8-bit RGBA; empty when none was built
  bool placeholder = true;
};

// The page built from web/dist; empty when web/dist was missing at build time.
const AssetTable& compiled_web_assets();
const WindowIcon& compiled_window_icon();

[[nodiscard]] const WebAsset* find_asset(const AssetTable& table, std::string_view key);
// The file's bytes, or nothing when the stream is damaged or of another size.
[[nodiscard]] std::optional<std::string> decompress_asset(const WebAsset& asset);
// Every script file's hash, then the inline-script hashes of the HTML file key.
[[nodiscard]] std::vector<std::string_view> script_hashes_for(const AssetTable& table, std::string_view key);

}  // namespace pelvarok::shell
