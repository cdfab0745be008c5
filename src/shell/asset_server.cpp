/*
 * Turns a request URI into a complete response from the table of built-in files. serve_asset
 * drives it: request_path reduces the URI to a path, a list of candidates finds the asset, and
 * content_type_for labels the decompressed bytes. For an HTML asset, complete_policy then builds
 * the security header and drop_module_preloads edits the body. The functions keep no state between
 * calls, and a missing or damaged asset becomes a plain-text response with status 500.
 */
#include "shell/asset_server.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

#include "base/text.hpp"
#include "shell/app_config.hpp"

namespace pelvarok::shell {
namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // i + 2 must still be a valid index: "%41" at the end of the text becomes "A", while "%4" is
    // copied unchanged. Decoded output is not scanned again, so "%2541" gives "%41".
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hex_value(s[i + 1]);
      const int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// The mime-sniffing patterns that matter for a web build: images and HTML.
std::string_view sniff(std::string_view bytes) {
  // The lengths are given because a literal with a NUL in it would otherwise end there: kIco would
  // become an empty pattern that matches everything.
  static constexpr std::string_view kPng("\x89PNG\r\n\x1a\n", 8);
  static constexpr std::string_view kIco("\x00\x00\x01\x00", 4);
  static constexpr std::string_view kJpeg("\xff\xd8\xff", 3);
  if (bytes.starts_with(kPng)) return "image/png";
  if (bytes.starts_with(kIco)) return "image/vnd.microsoft.icon";
  if (bytes.starts_with(kJpeg)) return "image/jpeg";
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return "image/gif";
  // Bytes 4 to 7 hold the RIFF size, which varies, so only the marks on both sides of it are
  // compared.
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return "image/webp";

  std::size_t i = 0;
  while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\n' ||
                              bytes[i] == '\r' || bytes[i] == '\f')) {
    ++i;
  }
  static constexpr std::array<std::string_view, 17> kHtmlStarts = {
      "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
      "<A", "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--"};
  const std::string_view rest = bytes.substr(i);
  for (std::string_view tag : kHtmlStarts) {
    // One byte must remain after the tag for the check below, so a text that is just "<p" does not
    // count as HTML.
    if (rest.size() <= tag.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < tag.size() && same; ++k) {
      // Only the input is upper-cased, so entries added to kHtmlStarts must be in upper case.
      same = std::toupper(static_cast<unsigned char>(rest[k])) == static_cast<unsigned char>(tag[k]);
    }
    // A tag name must end here, so "<Button" is no "<B".
    const char after = rest[tag.size()];
    if (same && (after == ' ' || after == '>')) return "text/html";
  }
  return {};
}

// The extension is compared as written, case included. No dot, or an extension missing from the
// table, gives text/html, which suits a client route such as "settings" that is answered with the
// page.
std::string_view type_for_extension(std::string_view path) {
  const auto dot = path.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
  struct Entry {
    std::string_view ext, type;
  };
  static constexpr std::array<Entry, 16> kTypes = {{
      {"css", "text/css"}, {"less", "text/css"}, {"sass", "text/css"}, {"styl", "text/css"},
      {"csv", "text/csv"}, {"html", "text/html"}, {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"}, {"mjs", "text/javascript"}, {"json", "application/json"},
      {"jsonld", "application/ld+json"}, {"mp4", "video/mp4"}, {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"}, {"txt", "text/plain"}, {"bin", "application/octet-stream"},
  }};
  for (const auto& e : kTypes) {
    if (e.ext == ext) return e.type;
  }
  return "text/html";
}

// Splits at runs of white space and yields no empty words. The views point into s, which must
// outlive them.
std::vector<std::string_view> split_sources(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    std::size_t j = i;
    while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j]))) ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// The value of attribute name in one tag's text ("<link a=b c='d'>"), or
// nothing when the tag lacks it.
std::optional<std::string_view> attribute(std::string_view tag, std::string_view name) {
  // A tag without white space has no attributes, and npos skips the loop. In "<link
  // rel=modulepreload>" the search stops at index 5, the name is read from 6 to 8, and the value
  // runs from 10 up to the ">".
  std::size_t i = tag.find_first_of(" \t\r\n\f");
  while (i != std::string_view::npos && i < tag.size()) {
    while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
    const std::size_t name_start = i;
    while (i < tag.size() && tag[i] != '=' && tag[i] != '>' && tag[i] != '/' &&
           !std::isspace(static_cast<unsigned char>(tag[i]))) {
      ++i;
    }
    const std::string_view attr = tag.substr(name_start, i - name_start);
    // A stray "/", ">" or "=" gives an empty name; stepping over it keeps the loop moving.
    if (attr.empty()) {
      ++i;
      continue;
    }
    std::string_view value;
    if (i < tag.size() && tag[i] == '=') {
      ++i;
      if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
        const char quote = tag[i++];
        const std::size_t end = tag.find(quote, i);
        // With an unclosed quote the value has no end, so the search gives up and
        // drop_module_preloads keeps the tag.
        if (end == std::string_view::npos) return std::nullopt;
        value = tag.substr(i, end - i);
        i = end + 1;
      } else {
        const std::size_t start = i;
        while (i < tag.size() && tag[i] != '>' && !std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
        value = tag.substr(start, i - start);
      }
    }
    // An attribute without "=" yields an empty value, which is not the same as nullopt. If a name
    // occurs twice, the first one counts.
    if (ascii_iequal(attr, name)) return value;
  }
  return std::nullopt;
}

}  // namespace

std::string drop_module_preloads(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  // Everything before copied has been written out or dropped, while at is where the search goes
  // on. Tags that stay are not copied one by one; they go out with the next append.
  std::size_t copied = 0;
  std::size_t at = 0;
  while ((at = html.find('<', at)) != std::string_view::npos) {
    const std::size_t close = html.find('>', at);
    if (close == std::string_view::npos) break;
    const std::string_view tag = html.substr(at, close + 1 - at);
    // The white space after the name keeps out longer tag names that begin with "link". The size
    // test comes first because index 5 is read.
    if (tag.size() > 5 && ascii_iequal(tag.substr(0, 5), "<link") &&
        std::isspace(static_cast<unsigned char>(tag[5]))) {
      const auto rel = attribute(tag, "rel");
      if (rel && ascii_iequal(*rel, "modulepreload")) {
        // The tag goes with the indentation before it and its line break.
        std::size_t start = at;
        while (start > copied && (html[start - 1] == ' ' || html[start - 1] == '\t')) --start;
        // Takes "\r\n", "\n" or a lone "\r", so at most one line break goes and blank lines after
        // the tag stay.
        std::size_t end = close + 1;
        if (end < html.size() && html[end] == '\r') ++end;
        if (end < html.size() && html[end] == '\n') ++end;
        out.append(html.substr(copied, start - copied));
        copied = end;
        at = end;
        continue;
      }
    }
    at = close + 1;
  }
  // Also carries the text from a "<" that is never closed, which ends the loop early.
  out.append(html.substr(copied));
  return out;
}

// Names are matched with case. The pointer leads into headers and holds only while that vector is
// unchanged.
const std::string* AssetResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return &value;
  }
  return nullptr;
}

std::string request_path(std::string_view uri) {
  // Remove "scheme://host"; what is left starts with "/" (or is empty).
  if (auto scheme_end = uri.find("://"); scheme_end != std::string_view::npos) {
    const auto path_start = uri.find_first_of("/?#", scheme_end + 3);
    uri = path_start == std::string_view::npos ? std::string_view{} : uri.substr(path_start);
  }
  // The cut comes before decoding, so an encoded "%3F" stays part of the path instead of starting
  // a query.
  if (auto cut = uri.find_first_of("?#"); cut != std::string_view::npos) uri = uri.substr(0, cut);
  if (uri.ends_with('/')) uri.remove_suffix(1);
  std::string path = to_lossy_utf8(percent_decode(uri));
  if (path.empty()) return "index.html";
  if (path.front() == '/') path.erase(0, 1);
  return path;
}

std::string content_type_for(std::string_view path, std::string_view bytes) {
  // This comes before sniffing, because an SVG that opens with "<!-- " would be taken for HTML.
  if (ends_with(path, ".svg")) return "image/svg+xml";
  if (auto sniffed = sniff(bytes); !sniffed.empty()) return std::string(sniffed);
  return std::string(type_for_extension(path));
}

// Splits the policy into directives, completes script-src and joins them again in their old order.
// With one hash h, "default-src 'none'" becomes "default-src 'none'; script-src 'self' h".
std::string complete_policy(std::string_view policy, std::span<const std::string_view> hashes) {
  struct Directive {
    std::string name;
    std::vector<std::string> sources;
  };
  std::vector<Directive> directives;
  std::size_t start = 0;
  // An empty policy or a trailing ";" gives a round without words, which adds no directive. After
  // the last directive, end + 1 passes the size and ends the loop.
  while (start <= policy.size()) {
    auto end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    const auto words = split_sources(policy.substr(start, end - start));
    if (!words.empty()) {
      Directive d{std::string(words.front()), {}};
      for (std::size_t k = 1; k < words.size(); ++k) d.sources.emplace_back(words[k]);
      directives.push_back(std::move(d));
    }
    start = end + 1;
  }
  auto script = std::find_if(directives.begin(), directives.end(),
                             [](const Directive& d) { return d.name == "script-src"; });
  if (script == directives.end()) {
    directives.push_back({"script-src", {}});
    // push_back may move the elements, so the iterator is taken anew.
    script = directives.end() - 1;
  }
  if (std::find(script->sources.begin(), script->sources.end(), "'self'") == script->sources.end()) {
    script->sources.insert(script->sources.begin(), "'self'");
  }
  for (auto hash : hashes) script->sources.emplace_back(hash);

  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) {
      out += ' ';
      out += s;
    }
  }
  return out;
}

AssetResponse serve_asset(const AssetTable& table, std::string_view uri, std::string_view policy) {
  AssetResponse response;
  const std::string path = request_path(uri);
  // "settings" is looked up as "/settings", "/settings.html", "/settings/index.html" and then
  // "/index.html"; the first hit wins, so an exact file goes before the page document.
  const std::array<std::string, 4> candidates = {path, path + ".html", path + "/index.html", "index.html"};
  const WebAsset* asset = nullptr;
  for (const auto& candidate : candidates) {
    if ((asset = find_asset(table, "/" + candidate)) != nullptr) break;
  }
  auto fail = [&](std::string body) {
    response.status = 500;
    response.content_type = "text/plain";
    response.headers = {{"Access-Control-Allow-Origin", std::string(kOrigin)},
                        {"Content-Type", response.content_type}};
    response.body = std::move(body);
    return response;
  };
  // Reached only when "/index.html" is not in the table either, since it is the last candidate.
  if (asset == nullptr) return fail("asset not found: " + path);
  auto bytes = decompress_asset(*asset);
  if (!bytes) return fail("asset damaged: " + std::string(asset->key));

  response.status = 200;
  response.content_type = content_type_for(path, *bytes);
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(kOrigin));
  response.headers.emplace_back("Content-Type", response.content_type);
  // The key of the asset found decides, not the requested path: "settings" answered from
  // "/index.html" must still carry the policy.
  if (ends_with(asset->key, ".html")) {
    const auto hashes = script_hashes_for(table, asset->key);
    response.headers.emplace_back("Content-Security-Policy", complete_policy(policy, hashes));
    response.body = drop_module_preloads(*bytes);
    return response;
  }
  response.body = std::move(*bytes);
  return response;
}

}  // namespace pelvarok::shell
