/*
 * Checks the rules that decide what a page may ask the proxy to send: the path, the method and the
 * headers. The three functions are called directly, with no server, pairing or session behind
 * them. Paths and methods get a yes or no, while headers that fail are dropped from the list and
 * the rest go on.
 */
#include "remote/api_proxy.hpp"

#include <gtest/gtest.h>

namespace pelvarok {
namespace {

struct PathCase {
  std::string label;
  std::string path;
  bool allowed;
};
class ApiPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(ApiPath, StaysInsideTheApi) { EXPECT_EQ(is_allowed_api_path(GetParam().path), GetParam().allowed); }

// The longest path is 2048 bytes: the prefix takes 8, so 2040 more pass and 2041 do not. Dots,
// double slashes and their escapes are refused only before the '?', but a space is refused in the
// query as well. The Nul case gives its length, 11, because a plain literal would end at the NUL
// and become an allowed path.
INSTANTIATE_TEST_SUITE_P(
    Table, ApiPath,
    ::testing::Values(
        PathCase{"PrefixAlone", "/api/v1/", true}, PathCase{"Plain", "/api/v1/products?page=2&q=non", true},
        PathCase{"Longest", "/api/v1/" + std::string(2040, 'a'), true},
        PathCase{"TooLong", "/api/v1/" + std::string(2041, 'a'), false},
        PathCase{"NoTrailingSlash", "/api/v1", false}, PathCase{"CapitalPrefix", "/API/v1/x", false},
        PathCase{"OtherApi", "/api/v2/x", false}, PathCase{"DotDot", "/api/v1/../admin", false},
        PathCase{"DotDotAtEnd", "/api/v1/a/..", false}, PathCase{"DoubleSlash", "/api/v1//x", false},
        PathCase{"Backslash", "/api/v1/..\\x", false}, PathCase{"LoneBackslash", "/api/v1/a\\b", false},
        PathCase{"EncodedDots", "/api/v1/%2e%2e/admin", false},
        PathCase{"EncodedDotsUpper", "/api/v1/%2E%2E/admin", false},
        PathCase{"EncodedSlash", "/api/v1/a%2Fb", false}, PathCase{"EncodedBackslash", "/api/v1/a%5cb", false},
        PathCase{"EncodedBackslashUpper", "/api/v1/a%5Cb", false},
        PathCase{"OtherEscapesPass", "/api/v1/products/%D0%BD%D0%BE%D0%BD", true},
        PathCase{"DotsInQueryPass", "/api/v1/products?q=...", true},
        PathCase{"SlashesInQueryPass", "/api/v1/go?next=https://x//y", true},
        PathCase{"EncodedDotsInQueryPass", "/api/v1/search?q=%2e%2e%2F", true},
        PathCase{"Space", "/api/v1/a b", false}, PathCase{"SpaceInQuery", "/api/v1/a?q=a b", false},
        PathCase{"Tab", "/api/v1/a\tb", false}, PathCase{"NoBreakSpace", "/api/v1/a\u00a0b", false},
        PathCase{"IdeographicSpace", "/api/v1/a\u3000b", false}, PathCase{"LineSeparator", "/api/v1/a\u2028", false},
        PathCase{"C1Control", "/api/v1/a\u0085", false}, PathCase{"Delete", "/api/v1/a\x7f", false},
        PathCase{"Nul", std::string("/api/v1/a\0b", 11), false}, PathCase{"Cyrillic", "/api/v1/mahsulot/нон", true}),
    [](const auto& param_info) { return param_info.param.label; });

TEST(ApiMethod, OnlyFiveUpperCaseMethods) {
  for (const char* ok : {"GET", "PUT", "POST", "PATCH", "DELETE"}) EXPECT_TRUE(is_allowed_api_method(ok)) << ok;
  // The match is exact: lower case, an empty string and a trailing space all fail.
  for (const char* bad : {"get", "HEAD", "OPTIONS", "TRACE", "CONNECT", "", "GET "}) {
    EXPECT_FALSE(is_allowed_api_method(bad)) << bad;
  }
}

TEST(PageHeaders, OnlyAcceptAndIdempotencyKeyWithCleanShortValuesPass) {
  // Names match in any letter case, but a leading space spoils one. A value may have 200
  // characters, not 201; a tab or the control character U+0085 drops it, while plain spaces and a
  // letter beyond ASCII pass.
  const PageHeaders in{{"Authorization", "Bearer stolen"},
                       {"ACCEPT", "application/json"},
                       {"Content-Type", "text/plain"},
                       {"Cookie", "a=b"},
                       {"idempotency-key", std::string(200, 'k')},
                       {"Idempotency-Key", std::string(201, 'k')},
                       {"accept", "text/html\tx"},
                       {"accept", "a\u0085b"},
                       {" accept", "x"},
                       {"Idempotency-Key", "with spaces and \u00fc"}};
  // Headers that pass keep the page's own spelling, and the two idempotency keys are not merged
  // into one.
  EXPECT_EQ(filter_page_headers(in), (PageHeaders{{"ACCEPT", "application/json"},
                                                  {"idempotency-key", std::string(200, 'k')},
                                                  {"Idempotency-Key", "with spaces and \u00fc"}}));
}

}  // namespace
}  // namespace pelvarok
