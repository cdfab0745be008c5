/*
 * Checks the helpers a browser login is built from, one call at a time, with no server, socket or
 * store. The random values and the challenge go into the connect URL together with the device name
 * or id; the query decoder and the code lookup read what the browser brings back; the page
 * renderer makes the answer it sees. Decoding and device names are checked through tables of
 * cases. The tests share no changing state, so their order does not matter.
 */
#include "remote/browser_login.hpp"

#include <gtest/gtest.h>

#include "remote/login_listener.hpp"
#include "remote/login_values.hpp"

namespace pelvarok {
namespace {

TEST(Pkce, ChallengeFollowsTheS256Example) {
  // The worked example of RFC 7636, appendix B.
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Pkce, RandomValuesAreUnpaddedBase64UrlOfTheirLength) {
  // Base64url carries 6 bits a character: 32 bytes are 256 bits and need 43 characters, 16 bytes
  // are 128 bits and need 22. The "=" of padding is missing from the allowed set below, so padding
  // would fail too.
  for (auto [bytes, chars] : {std::pair{32u, 43u}, std::pair{16u, 22u}}) {
    auto a = random_login_state(bytes);
    auto b = random_login_state(bytes);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(a->size(), chars);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(a->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
  }
}

struct DecodeCase {
  const char* in;
  const char* out;
};

class QueryDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(QueryDecoding, TurnsPlusAndPercentEscapesIntoText) {
  EXPECT_EQ(decode_query_component(GetParam().in), GetParam().out);
}

// A "%" without two hex digits behind it stays as it is, and reading goes on with the next
// character: in "%%41" the first "%" is kept and "%41" becomes "A". %FF decodes to a byte that is
// not valid UTF-8, so U+FFFD takes its place.
INSTANTIATE_TEST_SUITE_P(Cases, QueryDecoding,
                         ::testing::Values(DecodeCase{"a+b", "a b"}, DecodeCase{"%41%62", "Ab"},
                                           DecodeCase{"%c3%b6", "\xC3\xB6"}, DecodeCase{"%", "%"},
                                           DecodeCase{"%4", "%4"}, DecodeCase{"%zz1", "%zz1"},
                                           DecodeCase{"%%41", "%A"}, DecodeCase{"100%", "100%"},
                                           DecodeCase{"%FF", "\xEF\xBF\xBD"}, DecodeCase{"", ""}));

TEST(QueryPairs, LaterPairsWinAndPiecesWithoutEqualsAreSkipped) {
  // Pieces are split at "&" and then at their first "=" before decoding, so the code keeps its
  // second "=" and its "+" turns into a blank. An empty key or an empty value still makes a pair.
  auto pairs = parse_query_pairs("state=one&flag&state=tw%6F&code=a+b=c&=empty&x=");
  EXPECT_EQ(pairs, (std::map<std::string, std::string>{{"state", "two"}, {"code", "a b=c"}, {"", "empty"}, {"x", ""}}));
  EXPECT_EQ(find_code_param(pairs), "a b=c");
  EXPECT_EQ(find_code_param(parse_query_pairs("error=access_denied")), std::nullopt);
  EXPECT_TRUE(parse_query_pairs("").empty());
}

TEST(QueryEncoding, KeepsOnlyTheUnreservedCharacters) {
  EXPECT_EQ(encode_query_value("Zaviv kompyuteri"), "Zaviv%20kompyuteri");
  EXPECT_EQ(encode_query_value("\xC3\xB6"), "%C3%B6");
  EXPECT_EQ(encode_query_value("Ko'cha-1_a.b~c"), "Ko%27cha-1_a.b~c");
  EXPECT_EQ(encode_query_value("a&b=c/d?e#f+g"), "a%26b%3Dc%2Fd%3Fe%23f%2Bg");
}

struct NameCase {
  const char* name;
  // For computer and host, a null pointer means the source does not exist, which is not the same
  // as an empty string.
  const char* computer;
  const char* host;
  std::optional<std::string> file;
  std::string expected;
};

// Lives at namespace scope because NameCase keeps a bare pointer into it; a temporary string would
// be gone before the test runs.
const std::string kSeventyLetters(70, 'k');

class DeviceName : public ::testing::TestWithParam<NameCase> {};

TEST_P(DeviceName, TakesTheFirstSourceTrimmedAndShortened) {
  const auto& c = GetParam();
  EXPECT_EQ(device_name_from(c.computer, c.host, c.file), c.expected);
}

// An empty computer name ends the search with the default, while one that is not valid UTF-8 is
// passed over for the host name. The limit of 60 counts characters, not bytes: 61 two-byte letters
// are cut to 60, which are 120 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceName,
    ::testing::Values(
        NameCase{"computer_name_trimmed", "  Kassa 1 \t", "host", std::string("file"), "Kassa 1"},
        NameCase{"empty_computer_name_stops_the_search", "", "host", std::string("file"), "Zaviv kompyuteri"},
        NameCase{"host_name", nullptr, "\u00a0kassa-2\n", std::string("file"), "kassa-2"},
        NameCase{"hostname_file", nullptr, nullptr, std::string("till-3\n"), "till-3"},
        NameCase{"nothing", nullptr, nullptr, std::nullopt, "Zaviv kompyuteri"},
        NameCase{"blank_file", nullptr, nullptr, std::string(" \n"), "Zaviv kompyuteri"},
        NameCase{"invalid_utf8_skipped", "\xFF\xFE", "host-4", std::nullopt, "host-4"},
        NameCase{"seventy_cut_to_sixty", kSeventyLetters.c_str(), nullptr, std::nullopt, std::string(60, 'k')},
        NameCase{"sixty_two_byte_letters", nullptr, nullptr, []{ std::string s; for (int i = 0; i < 61; ++i) s += "\xC3\xB6"; return s; }(),
                 []{ std::string s; for (int i = 0; i < 60; ++i) s += "\xC3\xB6"; return s; }()}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(LoginPage, IsOneStaticDocumentWithAStrictPolicy) {
  auto page = render_login_page("Kirish tasdiqlandi", "Pelvarok Zaviv ilovasiga qayting. Bu oynani yopishingiz mumkin.");
  EXPECT_EQ(page.status, 200);
  auto header = [&](const std::string& name) {
    // A missing header gives an empty string, which fails the comparisons below.
    for (auto& [n, v] : page.headers) {
      if (n == name) return v;
    }
    return std::string();
  };
  EXPECT_EQ(header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(header("Content-Security-Policy"), "default-src 'none'; style-src 'unsafe-inline'");
  EXPECT_EQ(page.body,
            "<!doctype html><html lang=\"uz\"><head><meta charset=\"utf-8\"><title>Kirish tasdiqlandi</title>"
            "<meta name=\"viewport\" content=\"width=device-width\"></head><body style=\"font-family:system-ui,"
            "sans-serif;display:grid;place-items:center;min-height:90vh;margin:0;background:#f6f7f9\"><main "
            "style=\"text-align:center;padding:2rem\"><h1 style=\"font-size:1.4rem\">Kirish tasdiqlandi</h1><p>"
            "Pelvarok Zaviv ilovasiga qayting. Bu oynani yopishingiz mumkin.</p></main></body></html>");
}

TEST(ConnectUrl, CarriesTheDeviceIdWhenPairedAndTheEncodedNameOtherwise) {
  EXPECT_EQ(build_connect_url("https://shop.uz", 40123, "st", "ch", std::nullopt, "Zaviv kompyuteri"),
            "https://shop.uz/desktop/connect?port=40123&state=st&challenge=ch&name=Zaviv%20kompyuteri");
  EXPECT_EQ(build_connect_url("https://shop.uz", 1, "st", "ch", std::string("dev-7"), "ignored"),
            "https://shop.uz/desktop/connect?port=1&state=st&challenge=ch&device_id=dev-7");
}

}  // namespace
}  // namespace pelvarok
