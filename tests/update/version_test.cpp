/*
 * Checks parse_semver and compare_semver through two tables. One parses both versions of a pair
 * and compares them in both directions; the other parses a single text and expects either its
 * normalised form or an exact error message.
 */
#include "update/version.hpp"

#include <gtest/gtest.h>

namespace pelvarok {
namespace {

struct OrderCase {
  const char* a;
  const char* b;
  int expected;  // sign of compare(a, b)
};

class SemVerOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(SemVerOrder, RanksReleasesBySemanticVersionRules) {
  const auto& c = GetParam();
  auto a = parse_semver(c.a);
  auto b = parse_semver(c.b);
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_TRUE(b.ok()) << b.error();
  const auto forward = compare_semver(*a, *b);
  const auto backward = compare_semver(*b, *a);
  const int sign = forward < 0 ? -1 : (forward > 0 ? 1 : 0);
  EXPECT_EQ(sign, c.expected) << c.a << " vs " << c.b;
  // Swapping the arguments must flip the sign, and equal versions must give 0 both ways.
  EXPECT_EQ(backward < 0 ? -1 : (backward > 0 ? 1 : 0), -c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SemVerOrder,
    ::testing::Values(OrderCase{"0.3.0", "0.2.2", 1}, OrderCase{"v0.3.0", "0.2.2", 1},
                      OrderCase{"vv0.2.2", "0.2.2", 0}, OrderCase{"0.2.1", "0.2.2", -1},
                      OrderCase{"0.2.10", "0.2.9", 1}, OrderCase{"1.0.0", "0.99.99", 1},
                      OrderCase{"0.3.0-rc.1", "0.3.0", -1}, OrderCase{"0.3.0-rc.1", "0.2.2", 1},
                      OrderCase{"0.2.2-rc.1", "0.2.2", -1}, OrderCase{"1.0.0-alpha", "1.0.0-alpha.1", -1},
                      OrderCase{"1.0.0-alpha.1", "1.0.0-alpha.beta", -1}, OrderCase{"1.0.0-beta.2", "1.0.0-beta.11", -1},
                      OrderCase{"1.0.0-beta.11", "1.0.0-rc.1", -1}, OrderCase{"1.0.0-rc.1", "1.0.0-RC.1", 1},
                      OrderCase{"0.2.2+build.5", "0.2.2", 1}, OrderCase{"0.2.2+build.5", "0.2.2+build.10", -1},
                      OrderCase{"0.2.2+001", "0.2.2+1", -1}, OrderCase{"0.2.2+a", "0.2.2+a", 0},
                      OrderCase{"18446744073709551615.0.0", "18446744073709551614.9.9", 1}));

// A row sets either normalised or error and leaves the other null.
struct TextCase {
  const char* input;
  const char* normalised;  // nullptr: refused
  const char* error;
};

class SemVerText : public ::testing::TestWithParam<TextCase> {};

TEST_P(SemVerText, ParsesIntoTheNormalisedFormOrNamesTheFault) {
  const auto& c = GetParam();
  auto v = parse_semver(c.input);
  if (c.normalised) {
    ASSERT_TRUE(v.ok()) << v.error();
    EXPECT_EQ(v->to_string(), c.normalised);
  } else {
    ASSERT_FALSE(v.ok()) << c.input;
    // The whole message is compared, so a change of wording in the parser breaks these rows.
    EXPECT_EQ(v.error(), c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SemVerText,
    ::testing::Values(TextCase{"v0.3.0", "0.3.0", nullptr}, TextCase{"vvv1.2.3-rc.1+exp.sha.5114f85", "1.2.3-rc.1+exp.sha.5114f85", nullptr},
                      TextCase{"0.3.0-x-y.z--", "0.3.0-x-y.z--", nullptr},
                      TextCase{"", nullptr, "empty string, expected a semver version"},
                      TextCase{"v", nullptr, "empty string, expected a semver version"},
                      TextCase{"1.2", nullptr, "unexpected end of input while parsing patch version number"},
                      TextCase{"1", nullptr, "unexpected end of input while parsing minor version number"},
                      TextCase{"01.2.3", nullptr, "invalid leading zero in major version number"},
                      TextCase{"1.x.3", nullptr, "unexpected character in minor version number"},
                      TextCase{"1.2.3.4", nullptr, "unexpected character in patch version number"},
                      TextCase{" 1.2.3", nullptr, "unexpected character in major version number"},
                      TextCase{"V1.2.3", nullptr, "unexpected character in major version number"},
                      TextCase{"1.2.3-", nullptr, "empty identifier segment in pre-release identifier"},
                      TextCase{"1.2.3-rc..1", nullptr, "empty identifier segment in pre-release identifier"},
                      TextCase{"1.2.3-rc.01", nullptr, "invalid leading zero in pre-release identifier"},
                      TextCase{"1.2.3-rc_1", nullptr, "unexpected character in pre-release identifier"},
                      TextCase{"1.2.3+", nullptr, "empty identifier segment in build metadata"},
                      TextCase{"1.2.3+a+b", nullptr, "unexpected character in build metadata"},
                      TextCase{"18446744073709551616.0.0", nullptr, "value of major version number exceeds u64"}));

}  // namespace
}  // namespace pelvarok
