// The UTF-8 check that decides whether a forwarded reply reaches the page as
// it came: every kind of bad sequence, wherever it falls against the eight
// bytes the check takes at a time.
#include "base/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pelvarok {
namespace {

struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
};

class Utf8Check : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Check, MatchesTheLossyFormAtEveryPlace) {
  // The same bytes after 0 to 17 ASCII letters and before a few more: a bad
  // byte is found whether it starts, ends or straddles an eight-byte word.
  for (std::size_t before = 0; before <= 17; ++before) {
    for (std::size_t after : {0, 3, 9}) {
      const std::string text = std::string(before, 'a') + GetParam().bytes + std::string(after, 'z');
      EXPECT_EQ(is_valid_utf8(text), GetParam().valid) << before << " before, " << after << " after";
      EXPECT_EQ(to_lossy_utf8(text) == text, GetParam().valid) << before << " before, " << after << " after";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8Check,
    ::testing::Values(Utf8Case{"ascii_only", "", true}, Utf8Case{"cyrillic", "сум", true},
                      Utf8Case{"four_bytes", "\xF0\x9F\xA7\xBE", true}, Utf8Case{"nul_is_text", std::string("\0", 1), true},
                      Utf8Case{"lone_continuation", "\x80", false}, Utf8Case{"ff", "\xFF", false},
                      Utf8Case{"cut_two_bytes", "\xD1", false}, Utf8Case{"cut_four_bytes", "\xF0\x9F\xA7", false},
                      Utf8Case{"overlong", "\xC0\xAF", false}, Utf8Case{"surrogate", "\xED\xA0\x80", false},
                      Utf8Case{"above_unicode", "\xF4\x90\x80\x80", false}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace pelvarok
