#pragma once
// Semantic versions of releases: parsing (leading "v" characters dropped),
// ordering and the normalised text the page is shown.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace pelvarok {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers, in order
  std::vector<std::string> build;  // build metadata identifiers, in order

  // major.minor.patch[-pre][+build]
  [[nodiscard]] std::string to_string() const;
};

// Error: the parser's text, naming what was wrong.
Expected<SemVer, std::string> parse_semver(std::string_view text);

// Release order: numbers, then a pre-release below its release with the
// identifiers compared by their precedence rules, then build metadata (none
// below some, identifiers compared like pre-release ones), so that versions
// differing only in build metadata are not equal.
std::strong_ordering compare_semver(const SemVer& a, const SemVer& b);

}  // namespace pelvarok
