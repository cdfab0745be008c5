/*
 * Turns release version text into a SemVer, orders two of them and writes one back as text.
 * parse_semver first cuts the text at its marks, then hands the three numbers to parse_number and
 * the dotted lists to parse_identifiers; the first error found is returned and no partial version
 * comes out. compare_semver stops at the first field that differs and uses compare_identifiers for
 * both lists. Identifiers stay strings throughout, so no integer type limits their length and
 * to_string gives back their exact spelling.
 */
#include "update/version.hpp"

#include <algorithm>

namespace pelvarok {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

Expected<std::uint64_t, std::string> parse_number(std::string_view part, const char* what) {
  if (part.empty()) return fail(std::string("empty ") + what + " version number");
  // Checked before the leading zero, so "0x" is reported as a bad character and "01" as a leading
  // zero; a single "0" passes both.
  if (!is_digits(part)) return fail(std::string("unexpected character in ") + what + " version number");
  if (part.size() > 1 && part[0] == '0') return fail(std::string("invalid leading zero in ") + what + " version number");
  std::uint64_t value = 0;
  for (char c : part) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, as the unsigned product would wrap silently. With value
    // 1844674407370955161 a digit 5 gives exactly UINT64_MAX and passes; for a digit 6 the limit
    // drops to 1844674407370955160 and the number is refused.
    if (value > (UINT64_MAX - digit) / 10) return fail(std::string("value of ") + what + " version number exceeds u64");
    value = value * 10 + digit;
  }
  return value;
}

Expected<std::vector<std::string>, std::string> parse_identifiers(std::string_view text, bool pre_release) {
  const char* what = pre_release ? "pre-release identifier" : "build metadata";
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const auto dot = text.find('.', start);
    // A trailing dot leaves start equal to the size, where substr gives an empty view instead of
    // throwing, so "rc." fails as an empty segment.
    auto id = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty()) return fail(std::string("empty identifier segment in ") + what);
    if (!std::all_of(id.begin(), id.end(), is_identifier_char)) {
      return fail(std::string("unexpected character in ") + what);
    }
    if (pre_release && is_digits(id) && id.size() > 1 && id[0] == '0') {
      return fail(std::string("invalid leading zero in ") + what);
    }
    out.emplace_back(id);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

// Identifier precedence: numeric ones by value and below alphanumeric ones,
// alphanumeric ones by ASCII order; a shorter list that is a prefix is lower.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool na = is_digits(a[i]), nb = is_digits(b[i]);
    if (na && nb) {
      // No leading zeros in pre-release numbers; build numbers may have them.
      auto ta = a[i].substr(std::min(a[i].find_first_not_of('0'), a[i].size() - 1));
      // For all zeros find_first_not_of returns npos, and min then keeps the last digit: "000"
      // becomes "0".
      auto tb = b[i].substr(std::min(b[i].find_first_not_of('0'), b[i].size() - 1));
      // Without leading zeros the longer number is the greater, so "9" is below "10" and no
      // conversion can overflow.
      if (ta.size() != tb.size()) return ta.size() <=> tb.size();
      if (auto c = ta.compare(tb); c != 0) return c <=> 0;
      // Same value, different spelling: "007" sorts below "7", so equal is left for identical
      // text.
      if (auto c = a[i].compare(b[i]); c != 0) return c <=> 0;
      continue;
    }
    if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
    if (auto c = a[i].compare(b[i]); c != 0) return c <=> 0;
  }
  return a.size() <=> b.size();
}

}  // namespace

std::string SemVer::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < pre.size(); ++i) out += (i == 0 ? "-" : ".") + pre[i];
  for (std::size_t i = 0; i < build.size(); ++i) out += (i == 0 ? "+" : ".") + build[i];
  return out;
}

Expected<SemVer, std::string> parse_semver(std::string_view text) {
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  if (text.empty()) return fail(std::string("empty string, expected a semver version"));
  SemVer v;
  std::string_view core = text;
  std::string_view pre, build;
  bool has_pre = false, has_build = false;
  // The plus is cut before the hyphen is looked for, since build metadata may hold hyphens:
  // "1.2.3+a-b" has no pre-release.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }
  const auto dot1 = core.find('.');
  if (dot1 == std::string_view::npos) return fail(std::string("unexpected end of input while parsing minor version number"));
  const auto dot2 = core.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos) return fail(std::string("unexpected end of input while parsing patch version number"));
  auto major = parse_number(core.substr(0, dot1), "major");
  if (!major) return fail(std::move(major.error()));
  auto minor = parse_number(core.substr(dot1 + 1, dot2 - dot1 - 1), "minor");
  if (!minor) return fail(std::move(minor.error()));
  auto patch = parse_number(core.substr(dot2 + 1), "patch");
  if (!patch) return fail(std::move(patch.error()));
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  // The flag decides, not whether pre is empty: "1.2.3-" must reach the identifier parser and fail
  // there.
  if (has_pre) {
    auto ids = parse_identifiers(pre, true);
    if (!ids) return fail(std::move(ids.error()));
    v.pre = std::move(*ids);
  }
  if (has_build) {
    auto ids = parse_identifiers(build, false);
    if (!ids) return fail(std::move(ids.error()));
    v.build = std::move(*ids);
  }
  return v;
}

std::strong_ordering compare_semver(const SemVer& a, const SemVer& b) {
  if (a.major != b.major) return a.major <=> b.major;
  if (a.minor != b.minor) return a.minor <=> b.minor;
  if (a.patch != b.patch) return a.patch <=> b.patch;
  // Needed before the list comparison, which puts an empty list lowest and would place 1.0.0 below
  // 1.0.0-rc.1.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto c = compare_identifiers(a.pre, b.pre); c != 0) return c;
  return compare_identifiers(a.build, b.build);
}

}  // namespace pelvarok
