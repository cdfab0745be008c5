/*
 * Turns a manifest body into a newer release for this computer, none, or an error text.
 * evaluate_manifest is the path through it: the running version is parsed, read_release_manifest
 * checks and copies the fields, select_package picks the entry by the caller's keys, and
 * compare_semver decides last whether the release counts. The URL builder and the URL check also
 * serve the update check before anything is fetched. The functions share no state and hand
 * failures back as text; the first one met ends the reading.
 */
#include "update/manifest.hpp"

#include <cstdio>

#include "base/unicode_text.hpp"

namespace pelvarok {
namespace {

using nlohmann::json;

// Supplies the type word for the error texts; the three JSON number types all read as "number".
const char* kind_name(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return "number";
    case json::value_t::string: return "string";
    case json::value_t::array: return "array";
    case json::value_t::object: return "object";
    case json::value_t::binary:
    case json::value_t::discarded: return "value";
  }
  return "value";
}

// An optional text key: absent and null both read as none.
Expected<std::optional<std::string>, std::string> optional_text(const json& obj, const char* key,
                                                                const char* where = "") {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) {
    return fail(std::string("invalid type: ") + kind_name(*it) + ", expected a string for `" + where + key + "`");
  }
  return std::optional<std::string>{it->get<std::string>()};
}

// A missing url or signature is no error here; select_package decides whether the entry is usable.
// The where prefix gives the message the full key, such as `platforms.linux-x86_64.url`.
Expected<PlatformEntry, std::string> read_entry(const json& obj, const std::string& where) {
  PlatformEntry entry;
  auto url = optional_text(obj, "url", where.c_str());
  if (!url) return fail(std::move(url.error()));
  // Runs for the entries of other platforms as well, so one malformed URL refuses the whole
  // manifest.
  if (*url) {
    if (auto ok = check_absolute_url(**url); !ok) return fail(std::move(ok.error()));
  }
  auto signature = optional_text(obj, "signature", where.c_str());
  if (!signature) return fail(std::move(signature.error()));
  entry.url = std::move(*url);
  entry.signature = std::move(*signature);
  return entry;
}

// Reads exactly count digits and moves pos only on success: "0307" with count 4 gives 307. On
// failure out may hold a partial number.
bool read_digits(std::string_view s, std::size_t& pos, std::size_t count, int& out) {
  if (pos + count > s.size()) return false;
  out = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  pos += count;
  return true;
}

bool expect_char(std::string_view s, std::size_t& pos, std::string_view allowed) {
  if (pos >= s.size() || allowed.find(s[pos]) == std::string_view::npos) return false;
  ++pos;
  return true;
}

// The month must already be 1 to 12, as it indexes the table. February gets 29 days in 2000 and
// 2024, but 28 in 1900.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

std::string two(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

// The JSON reader's message without its own prefix, followed by the place
// when the reader knows it (a number out of range names no place).
std::string json_failure_text(const json::exception& e) {
  std::string what = e.what();
  std::string line, column, message = what;
  const std::string marker = "parse error at line ";
  if (auto at = what.find(marker); at != std::string::npos) {
    auto rest = what.substr(at + marker.size());
    auto comma = rest.find(", column ");
    auto colon = rest.find(": ");
    if (comma != std::string::npos && colon != std::string::npos && comma < colon) {
      line = rest.substr(0, comma);
      column = rest.substr(comma + 9, colon - comma - 9);
      message = rest.substr(colon + 2);
    }
  } else if (auto bracket = what.find("] "); bracket != std::string::npos) {
    // Other errors only lose the bracketed exception name in front.
    message = what.substr(bracket + 2);
  }
  if (!line.empty()) message += " at line " + line + " column " + column;
  return message;
}

}  // namespace

std::optional<std::string> update_manifest_url(std::optional<std::string_view> base,
                                               std::optional<std::string_view> fallback, bool https_only) {
  std::optional<std::string> result;
  // A blank base counts as absent and lets the fallback in. " shop// " becomes
  // "shop/downloads/desktop/latest.json" before the scheme test.
  if (base && !trim_unicode(*base).empty()) {
    auto trimmed = trim_unicode(*base);
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    result = std::string(trimmed) + std::string(kManifestPath);
  } else if (fallback && !trim_unicode(*fallback).empty()) {
    result = std::string(trim_unicode(*fallback));
  }
  if (result && https_only && result->compare(0, 8, "https://") != 0) return std::nullopt;
  return result;
}

// A value of the wrong type reads as none, where optional_text would report an error.
std::optional<std::string> extract_download_page(const nlohmann::json& manifest) {
  if (!manifest.is_object()) return std::nullopt;
  auto it = manifest.find("download_page");
  if (it == manifest.end() || !it->is_string()) return std::nullopt;
  const auto& page = it->get_ref<const std::string&>();
  if (page.compare(0, 8, "https://") == 0 || page.compare(0, 7, "http://") == 0) return page;
  return std::nullopt;
}

// Works from left to right: scheme, forbidden characters, then, only after "//", host and port.
// "shop:8080" passes, since "shop" counts as the scheme and no host is looked for.
Expected<void, std::string> check_absolute_url(std::string_view url) {
  std::size_t i = 0;
  auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (url.empty() || !is_alpha(url[0])) return fail(std::string("relative URL without a base"));
  while (i < url.size() && (is_alpha(url[i]) || (url[i] >= '0' && url[i] <= '9') || url[i] == '+' ||
                            url[i] == '-' || url[i] == '.')) {
    ++i;
  }
  if (i >= url.size() || url[i] != ':') return fail(std::string("relative URL without a base"));
  for (char c : url) {
    // The cast keeps the bytes of non-ASCII text, negative where char is signed, from counting as
    // control characters.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return fail(std::string("invalid character in URL"));
  }
  const auto rest = url.substr(i + 1);
  if (rest.substr(0, 2) != "//") return {};  // e.g. "mailto:": absolute, no host
  // The count leaves out the two slashes: in "//shop:80/x" the next slash is at 9, so 7
  // characters, "shop:80", are taken.
  auto authority = rest.substr(2, rest.find_first_of("/?#", 2) == std::string_view::npos
                                      ? std::string_view::npos
                                      : rest.find_first_of("/?#", 2) - 2);
  // User info goes first, so the colon in "user:word@shop" is not taken for the port separator.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  std::string_view host = authority, port;
  // Brackets protect the colons of an IPv6 host: "[::1]:443" splits into "[::1]" and "443".
  if (!authority.empty() && authority[0] == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return fail(std::string("invalid IPv6 address"));
    host = authority.substr(0, close + 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return fail(std::string("invalid IPv6 address"));
      port = authority.substr(close + 2);
    }
  } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return fail(std::string("empty host"));
  if (host.find_first_of("<>^|%\\\"") != std::string_view::npos) return fail(std::string("invalid domain character"));
  // An empty port, as in "shop:", is accepted. The length and digit tests come before stoul, which
  // would throw on text without digits or on a huge number; 70000 passes them and fails the range.
  if (!port.empty()) {
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos ||
        std::stoul(std::string(port)) > 65535) {
      return fail(std::string("invalid port number"));
    }
  }
  return {};
}

// Checks the form of the whole text first and the ranges second, so a malformed end is reported
// before a month of 13. "2025-03-07T09:05:00.120Z" becomes "2025-03-07 9:05:00.12 +00:00:00": the
// hour loses its leading zero, while month, day, minute and second keep two digits.
Expected<std::string, std::string> format_pub_date(std::string_view s) {
  std::size_t pos = 0;
  int year, month, day, hour, minute, second;
  if (!read_digits(s, pos, 4, year)) return fail(std::string("the 'year' component could not be parsed"));
  if (!expect_char(s, pos, "-")) return fail(std::string("a character literal was not valid"));
  if (!read_digits(s, pos, 2, month)) return fail(std::string("the 'month' component could not be parsed"));
  if (!expect_char(s, pos, "-")) return fail(std::string("a character literal was not valid"));
  if (!read_digits(s, pos, 2, day)) return fail(std::string("the 'day' component could not be parsed"));
  if (!expect_char(s, pos, "Tt ")) return fail(std::string("a character literal was not valid"));
  if (!read_digits(s, pos, 2, hour)) return fail(std::string("the 'hour' component could not be parsed"));
  if (!expect_char(s, pos, ":")) return fail(std::string("a character literal was not valid"));
  if (!read_digits(s, pos, 2, minute)) return fail(std::string("the 'minute' component could not be parsed"));
  if (!expect_char(s, pos, ":")) return fail(std::string("a character literal was not valid"));
  if (!read_digits(s, pos, 2, second)) return fail(std::string("the 'second' component could not be parsed"));
  std::string fraction;
  // The fraction stays text, so leading zeros survive: ".050" ends as "05".
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') fraction.push_back(s[pos++]);
    if (fraction.empty()) return fail(std::string("the 'subsecond' component could not be parsed"));
    if (fraction.size() > 9) fraction.resize(9);  // nanoseconds are the finest the form keeps
  }
  int offset_sign = 1, offset_hour = 0, offset_minute = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    offset_sign = s[pos] == '-' ? -1 : 1;
    ++pos;
    if (!read_digits(s, pos, 2, offset_hour)) return fail(std::string("the 'offset hour' component could not be parsed"));
    if (!expect_char(s, pos, ":")) return fail(std::string("a character literal was not valid"));
    if (!read_digits(s, pos, 2, offset_minute)) {
      return fail(std::string("the 'offset minute' component could not be parsed"));
    }
  } else {
    // An offset is required; a time without one is refused.
    return fail(std::string("the 'offset hour' component could not be parsed"));
  }
  if (pos != s.size()) return fail(std::string("unexpected trailing characters; the end of input was expected"));
  if (month < 1 || month > 12) return fail(std::string("the 'month' component is out of range"));
  if (day < 1 || day > days_in_month(year, month)) return fail(std::string("the 'day' component is out of range"));
  if (hour > 23) return fail(std::string("the 'hour' component is out of range"));
  if (minute > 59) return fail(std::string("the 'minute' component is out of range"));
  // A leap second, written as 60, is refused.
  if (second > 59) return fail(std::string("the 'second' component is out of range"));
  if (offset_hour > 23) return fail(std::string("the 'offset hour' component is out of range"));
  if (offset_minute > 59) return fail(std::string("the 'offset minute' component is out of range"));

  while (fraction.size() > 1 && fraction.back() == '0') fraction.pop_back();
  // The loop leaves one digit, so ".000" is already "0"; a missing fraction gets the same form.
  if (fraction.empty()) fraction = "0";
  char year_text[16];
  std::snprintf(year_text, sizeof year_text, "%04d", year);
  // A zero offset prints with a plus, so "-00:00" becomes "+00:00:00".
  const bool negative = offset_sign < 0 && (offset_hour != 0 || offset_minute != 0);
  return std::string(year_text) + "-" + two(month) + "-" + two(day) + " " + std::to_string(hour) + ":" + two(minute) +
         ":" + two(second) + "." + fraction + " " + (negative ? "-" : "+") + two(offset_hour) + ":" +
         two(offset_minute) + ":00";
}

// Fields are checked in a fixed order and the first failure is returned, so a bad version hides a
// bad date. The parsed document stays whole in raw for the later FoundUpdate.
Expected<ReleaseManifest, std::string> read_release_manifest(std::string_view body) {
  ReleaseManifest m;
  try {
    m.raw = json::parse(body.begin(), body.end());
  } catch (const json::exception& e) {
    // Not only syntax: a number such as 1e400 is refused as out of range.
    return fail(json_failure_text(e));
  }
  if (!m.raw.is_object()) {
    return fail(std::string("invalid type: ") + kind_name(m.raw) + ", expected a release manifest object");
  }
  // The name is only checked for its type; its value is not kept separately.
  if (auto name = optional_text(m.raw, "name"); !name) return fail(std::move(name.error()));
  auto version = m.raw.find("version");
  if (version == m.raw.end()) return fail(std::string("missing field `version`"));
  // An explicit null ends here as a wrong type, unlike in the optional fields.
  if (!version->is_string()) {
    return fail(std::string("invalid type: ") + kind_name(*version) + ", expected a string for `version`");
  }
  auto parsed = parse_semver(version->get_ref<const std::string&>());
  if (!parsed) return fail(std::move(parsed.error()));
  m.version = std::move(*parsed);
  auto notes = optional_text(m.raw, "notes");
  if (!notes) return fail(std::move(notes.error()));
  m.notes = std::move(*notes);
  auto date = optional_text(m.raw, "pub_date");
  if (!date) return fail(std::move(date.error()));
  if (*date) {
    auto formatted = format_pub_date(**date);
    if (!formatted) return fail("invalid value for `pub_date`: " + formatted.error());
    m.pub_date = std::move(*formatted);
  }
  auto platforms = m.raw.find("platforms");
  if (platforms != m.raw.end() && !platforms->is_null()) {
    if (!platforms->is_object()) {
      return fail(std::string("invalid type: ") + kind_name(*platforms) + ", expected a map for `platforms`");
    }
    // Set before the loop so that an empty object still counts as present; select_package then
    // fails instead of using the top level.
    m.platforms.emplace();
    for (const auto& [key, value] : platforms->items()) {
      if (!value.is_object()) {
        return fail(std::string("invalid type: ") + kind_name(value) + ", expected an entry for `platforms." + key + "`");
      }
      auto entry = read_entry(value, "platforms." + key + ".");
      if (!entry) return fail(std::move(entry.error()));
      m.platforms->emplace_back(key, std::move(*entry));
    }
  } else {
    // An absent or null platforms means a single package described at the top level.
    auto entry = read_entry(m.raw, "");
    if (!entry) return fail(std::move(entry.error()));
    m.top_level = std::move(*entry);
  }
  return m;
}

// The order is a preference, since select_package takes the first usable match: "x86_64" with
// "appimage" gives "linux-x86_64-appimage", then "linux-x86_64".
std::vector<std::string> platform_keys(std::string_view arch, std::optional<std::string_view> package_kind) {
  std::vector<std::string> keys;
  if (package_kind && !package_kind->empty()) {
    keys.push_back("linux-" + std::string(arch) + "-" + std::string(*package_kind));
  }
  keys.push_back("linux-" + std::string(arch));
  return keys;
}

Expected<PackageLocation, std::string> select_package(const ReleaseManifest& manifest,
                                                      const std::vector<std::string>& keys) {
  if (!manifest.platforms) {
    if (!manifest.top_level.url) return fail(std::string("the `url` field was not set on the updater response"));
    if (!manifest.top_level.signature) {
      return fail(std::string("the `signature` field was not set on the updater response"));
    }
    return PackageLocation{*manifest.top_level.url, *manifest.top_level.signature};
  }
  // The keys form the outer loop, so their order wins over that of the manifest. An entry lacking
  // url or signature is passed over and the next key gets its chance.
  for (const auto& key : keys) {
    for (const auto& [name, entry] : *manifest.platforms) {
      if (name == key && entry.url && entry.signature) return PackageLocation{*entry.url, *entry.signature};
    }
  }
  std::string list = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) list += (i ? ", \"" : "\"") + keys[i] + "\"";
  list += "]";
  return fail("None of the fallback platforms `" + list + "` were found in the response `platforms` object");
}

Expected<std::optional<FoundUpdate>, std::string> evaluate_manifest(std::string_view body,
                                                                    const ManifestContext& context) {
  auto current = parse_semver(context.current_version);
  if (!current) return fail(std::move(current.error()));
  auto manifest = read_release_manifest(body);
  if (!manifest) return fail(std::move(manifest.error()));
  auto package = select_package(*manifest, context.platform_keys);
  if (!package) return fail(std::move(package.error()));
  // An equal or older release is a success without a value, not an error.
  if (compare_semver(manifest->version, *current) != std::strong_ordering::greater) {
    return std::optional<FoundUpdate>{};
  }
  FoundUpdate found;
  found.version = manifest->version.to_string();
  found.notes = manifest->notes;
  found.pub_date = manifest->pub_date;
  // The package and the text fields are copies of their own, so emptying raw here does not disturb
  // them.
  found.manifest = std::move(manifest->raw);
  found.download_url = std::move(package->url);
  found.signature = std::move(package->signature);
  found.current_version = context.current_version;
  // The install hook receives only this release and the package, so signature and key must travel
  // with it.
  found.public_key = context.public_key;
  found.timeout = context.timeout;
  return std::optional<FoundUpdate>{std::move(found)};
}

}  // namespace pelvarok
