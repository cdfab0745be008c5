#pragma once
// The release manifest: where it is fetched from, how it is read, which
// package entry serves this computer, and what the page is shown of it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "records/update_release.hpp"
#include "update/version.hpp"

namespace pelvarok {

inline constexpr std::string_view kManifestPath = "/downloads/desktop/latest.json";
// Asked only when the computer knows no shop address.
inline constexpr std::string_view kBuiltInManifestUrl = "https://downloads.pelvarok.uz/downloads/desktop/latest.json";
inline constexpr std::string_view kNoManifestAddress = "Yangilanish manzili yo'q (do'konga ulaning)";

// The manifest address for a shop base URL (trimmed, trailing "/" removed,
// manifest path appended), else the trimmed fallback; none when neither is
// given or, with https_only, when the result does not begin with "https://".
std::optional<std::string> update_manifest_url(std::optional<std::string_view> base,
                                               std::optional<std::string_view> fallback, bool https_only);

// The manifest's "download_page" when it is a text beginning with "https://"
// or "http://".
std::optional<std::string> extract_download_page(const nlohmann::json& manifest);

// Checks that a text is an absolute URL; the error is the parser's text.
Expected<void, std::string> check_absolute_url(std::string_view url);

// An RFC 3339 date-time in the display form "2025-03-07 9:05:00.0 +00:00:00";
// the error is the date parser's text.
Expected<std::string, std::string> format_pub_date(std::string_view rfc3339);

struct PlatformEntry {
  std::optional<std::string> url;
  std::optional<std::string> signature;
};

struct ReleaseManifest {
  SemVer version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // display form
  std::optional<std::vector<std::pair<std::string, PlatformEntry>>> platforms;
  PlatformEntry top_level;  // read only when platforms is absent
  nlohmann::json raw;
};

// Reads a manifest body. Errors are the texts the cashier sees.
Expected<ReleaseManifest, std::string> read_release_manifest(std::string_view body);

// The platform keys this program looks up, in order: "linux-<arch>-<kind>",
// then "linux-<arch>"; without a package kind only the second.
std::vector<std::string> platform_keys(std::string_view arch, std::optional<std::string_view> package_kind);

struct PackageLocation {
  std::string url;
  std::string signature;
};
Expected<PackageLocation, std::string> select_package(const ReleaseManifest& manifest,
                                                      const std::vector<std::string>& keys);

// What the check makes of a manifest body: a newer release for this platform,
// or none. The platform entry is looked up before the versions are compared,
// so a manifest without one fails even when it is not newer.
struct ManifestContext {
  std::string current_version;
  std::vector<std::string> platform_keys;
  std::string public_key;
  std::chrono::milliseconds timeout{30000};
};
Expected<std::optional<FoundUpdate>, std::string> evaluate_manifest(std::string_view body,
                                                                    const ManifestContext& context);

}  // namespace pelvarok
