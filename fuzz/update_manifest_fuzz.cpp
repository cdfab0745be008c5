// Feeds arbitrary bytes to the release manifest reader, as the update check
// and the sync thread's check do with the server's file. Every input must end
// in a found release, no update, or a failure text; nothing may escape.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const pelvarok::ManifestContext context{"0.2.2", pelvarok::platform_keys("x86_64", "appimage"), "KEY",
                                                 std::chrono::milliseconds(30000)};
  auto outcome = pelvarok::evaluate_manifest(text, context);
  if (!outcome) {
    if (outcome.error().empty()) __builtin_trap();
    return 0;
  }
  if (!outcome->has_value()) return 0;
  // A found release is newer than the running one and names its package.
  const auto& found = **outcome;
  auto version = pelvarok::parse_semver(found.version);
  auto current = pelvarok::parse_semver(context.current_version);
  if (!version || !current || pelvarok::compare_semver(*version, *current) != std::strong_ordering::greater) {
    __builtin_trap();
  }
  if (found.download_url.empty()) __builtin_trap();
  return 0;
}
