/*
 * Runs the update manifest functions against tables of cases and compares exact results, including
 * the failure text. Three suites call one function each, for the manifest address, the download
 * page and the release date. The fourth builds complete manifests by changing a valid base, then
 * evaluates them as an application running version 0.2.2. Where a refusal needs no reason the
 * expected value is an empty optional; where it does, the result object is first checked with ok()
 * and then its value or error() is compared. The last test carries one manifest through evaluation
 * and on to the download page lookup.
 */
#include "update/manifest.hpp"

#include <gtest/gtest.h>

namespace pelvarok {
namespace {

using nlohmann::json;
// Expected at the end of an address built from a base. A fallback is already a full address and
// never gets this suffix.
constexpr const char* kPath = "/downloads/desktop/latest.json";

// An absent `base` or `fallback` means the setting was not given, which is a different input from
// a blank string. An absent `expected` means that no address may be returned.
struct UrlCase {
  const char* name;
  std::optional<std::string> base;
  std::optional<std::string> fallback;
  bool https_only;
  std::optional<std::string> expected;
};

class ManifestUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(ManifestUrl, FollowsTheShopAddressOrTheFallbackOverHttpsOnly) {
  const auto& c = GetParam();
  // The views point into the strings held by the test parameter, which outlives the call. An
  // absent setting stays absent here instead of turning into an empty view.
  std::optional<std::string_view> base, fallback;
  if (c.base) base = *c.base;
  if (c.fallback) fallback = *c.fallback;
  EXPECT_EQ(update_manifest_url(base, fallback, c.https_only), c.expected);
}

// Written without a trailing slash, so that kShop + kPath has exactly one slash at the join.
const std::string kShop = "https://shop.pelvarok.uz";
const std::string kFallback = "https://downloads.example.uz/downloads/desktop/latest.json";

// The base loses its surrounding blanks first and its trailing slashes after that: in "  \t" +
// kShop + "///\n" the newline hides the slashes until it is gone. Only an absent or blank base
// leads to the fallback. A base that is present but refused, such as an http one or "///", gives
// no address even though kFallback is valid. The fallback is trimmed of blanks too, but keeps its
// own trailing slash. The https check is case-sensitive, and a query in the base is treated as
// plain text with the path added behind it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestUrl,
    ::testing::Values(
        UrlCase{"bare_base", kShop, kFallback, true, kShop + kPath},
        UrlCase{"blanks_and_trailing_slashes", "  \t" + kShop + "///\n", kFallback, true, kShop + kPath},
        UrlCase{"unicode_blanks", "\u00a0\u3000" + kShop + "/\u2003", kFallback, true, kShop + kPath},
        UrlCase{"base_path_kept", kShop + "/tenant/a/", kFallback, true, kShop + "/tenant/a" + kPath},
        UrlCase{"base_query_kept_as_text", kShop + "?x=1", kFallback, true, kShop + "?x=1" + kPath},
        UrlCase{"http_base_refused_without_fallback", std::string("http://shop.pelvarok.uz"), kFallback, true,
                std::nullopt},
        UrlCase{"capital_https_refused", std::string("HTTPS://shop.pelvarok.uz"), kFallback, true, std::nullopt},
        UrlCase{"http_allowed_when_not_https_only", std::string("http://shop.pelvarok.uz/"), kFallback, false,
                std::string("http://shop.pelvarok.uz") + kPath},
        UrlCase{"blank_base_uses_trimmed_fallback", std::string("   "), " " + kFallback + " ", true, kFallback},
        UrlCase{"no_base_uses_fallback_unchanged", std::nullopt, kShop + "/", true, kShop + "/"},
        UrlCase{"nothing_given", std::nullopt, std::nullopt, true, std::nullopt},
        UrlCase{"blank_fallback", std::nullopt, std::string(" \t "), true, std::nullopt},
        UrlCase{"http_fallback_refused", std::nullopt, std::string("http://downloads.example.uz/latest.json"), true,
                std::nullopt},
        UrlCase{"only_slashes", std::string("///"), kFallback, true, std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });

// `manifest` is already parsed JSON, so a case can hold a wrong type or no object at all. An
// absent `expected` means the page is not offered.
struct PageCase {
  const char* name;
  json manifest;
  std::optional<std::string> expected;
};

class DownloadPage : public ::testing::TestWithParam<PageCase> {};

TEST_P(DownloadPage, IsShownOnlyForWebAddresses) { EXPECT_EQ(extract_download_page(GetParam().manifest), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadPage,
    ::testing::Values(PageCase{"https", json{{"download_page", "https://p.uz/d "}}, std::string("https://p.uz/d ")},
                      PageCase{"http", json{{"download_page", "http://p.uz/d"}}, std::string("http://p.uz/d")},
                      PageCase{"ftp", json{{"download_page", "ftp://p.uz/d"}}, std::nullopt},
                      PageCase{"leading_blank", json{{"download_page", " https://p.uz/d"}}, std::nullopt},
                      PageCase{"capitals", json{{"download_page", "HTTPS://p.uz/d"}}, std::nullopt},
                      PageCase{"number", json{{"download_page", 5}}, std::nullopt},
                      PageCase{"other_case_key", json{{"Download_Page", "https://p.uz"}}, std::nullopt},
                      PageCase{"missing", json::object(), std::nullopt},
                      PageCase{"not_an_object", json::array({"https://p.uz"}), std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });

// Exactly one of `shown` and `error` is set in a row. There is no name field, so the test
// framework numbers the cases by position, and a row inserted in the middle renumbers those after
// it.
struct DateCase {
  const char* input;
  const char* shown;  // nullptr: refused
  const char* error;
};

class PubDate : public ::testing::TestWithParam<DateCase> {};

TEST_P(PubDate, IsShownWithItsOwnOffsetOrRefusedWithTheParserText) {
  const auto& c = GetParam();
  auto r = format_pub_date(c.input);
  if (c.shown) {
    // Stops the test here on failure, because the next line reads a value that a failed result
    // does not have.
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, c.shown);
  } else {
    ASSERT_FALSE(r.ok()) << c.input;
    EXPECT_EQ(r.error(), c.error);
  }
}

// The shown text keeps the date's own offset and does not convert it to UTC. The hour loses its
// leading zero (09:05:00 becomes 9:05:00), and the fraction loses trailing zeros but keeps at
// least one digit: .250 becomes .25 and a missing fraction becomes .0. Lowercase t and z and a
// blank separator are accepted, and -00:00 is shown as +00:00:00. 29 February passes for 2024, a
// leap year, and fails for 2025. Refusals name the part where parsing stopped, so a change in
// parsing order can change the expected text.
INSTANTIATE_TEST_SUITE_P(
    Cases, PubDate,
    ::testing::Values(DateCase{"2025-03-07T09:05:00Z", "2025-03-07 9:05:00.0 +00:00:00", nullptr},
                      DateCase{"2025-03-07T14:30:15.250+05:00", "2025-03-07 14:30:15.25 +05:00:00", nullptr},
                      DateCase{"2024-05-01T09:30:00.000000000-03:30", "2024-05-01 9:30:00.0 -03:30:00", nullptr},
                      DateCase{"2024-02-29t00:00:00.123456789z", "2024-02-29 0:00:00.123456789 +00:00:00", nullptr},
                      DateCase{"2024-12-31 23:59:59-00:00", "2024-12-31 23:59:59.0 +00:00:00", nullptr},
                      DateCase{"2025-02-29T00:00:00Z", nullptr, "the 'day' component is out of range"},
                      DateCase{"2025-13-01T00:00:00Z", nullptr, "the 'month' component is out of range"},
                      DateCase{"2025-01-01T24:00:00Z", nullptr, "the 'hour' component is out of range"},
                      DateCase{"2025-01-01T00:00:00", nullptr, "the 'offset hour' component could not be parsed"},
                      DateCase{"2025-01-01", nullptr, "a character literal was not valid"},
                      DateCase{"25-01-01T00:00:00Z", nullptr, "the 'year' component could not be parsed"},
                      DateCase{"2025-01-01T00:00:00.Z", nullptr, "the 'subsecond' component could not be parsed"},
                      DateCase{"2025-01-01T00:00:00Z trailing", nullptr,
                               "unexpected trailing characters; the end of input was expected"}));

// A manifest with the fields the cases below change.
json manifest(json changes) {
  // Unchanged, this is a complete release newer than the 0.2.2 the tests run as. It has no
  // `platforms`, so the top-level `url` and `signature` are the ones that count.
  json m = {{"version", "0.3.0"},
            {"notes", "Tezroq sinxronlash"},
            {"pub_date", "2025-03-07T09:05:00Z"},
            {"url", "https://dl.pelvarok.uz/zaviv-0.3.0.AppImage"},
            {"signature", "c2ln"}};
  // manifest({}) passes a JSON null, and iterating over null visits nothing, so the base comes
  // back as it is.
  for (auto& [k, v] : changes.items()) {
    // A null removes the field, which is how the cases for missing fields are made. A manifest
    // holding a literal null can therefore not be built with this helper.
    if (v.is_null()) {
      m.erase(k);
    } else {
      // Replaces the entire value or adds a new key; nested objects such as `platforms` are not
      // merged.
      m[k] = v;
    }
  }
  return m;
}

// The pointers select one of three outcomes. A set `error` means evaluation fails with that text;
// both `error` and `version` null means it succeeds without an update; a set `version` alone means
// an update is found. `url` and `signature` are compared only in the last outcome, so the other
// rows leave them empty.
struct EvaluateCase {
  const char* name;
  std::string body;
  const char* error;      // the failure text, or nullptr
  const char* version;    // the found version, nullptr for no update
  const char* url;        // the chosen package address
  const char* signature;  // the chosen signature
};

class ManifestEvaluation : public ::testing::TestWithParam<EvaluateCase> {};

TEST_P(ManifestEvaluation, FindsANewerReleaseForThisPlatformOrNamesTheFault) {
  const auto& c = GetParam();
  // The keys run from specific to general: "linux-x86_64-appimage", then "linux-x86_64". That
  // order decides which `platforms` entry wins, and it also appears in the expected error text.
  ManifestContext context{"0.2.2", platform_keys("x86_64", "appimage"), "KEY", std::chrono::milliseconds(30000)};
  auto r = evaluate_manifest(c.body, context);
  if (c.error) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
    return;
  }
  ASSERT_TRUE(r.ok()) << r.error();
  // Success without a value means that the manifest was valid but offers nothing newer.
  if (!c.version) {
    EXPECT_FALSE(r->has_value());
    return;
  }
  ASSERT_TRUE(r->has_value());
  // The first star opens the result and the second the optional inside it; both were checked
  // above.
  const auto& found = **r;
  EXPECT_EQ(found.version, c.version);
  EXPECT_EQ(found.download_url, c.url);
  EXPECT_EQ(found.signature, c.signature);
  EXPECT_EQ(found.current_version, "0.2.2");
  EXPECT_EQ(found.public_key, "KEY");
  // Compared as parsed JSON, so key order and spacing do not matter. The manifest must be kept
  // whole, including fields that evaluation itself does not use.
  EXPECT_EQ(found.manifest, json::parse(c.body));
}

// The two entries differ in both address and signature, so the result shows which one was chosen
// and that both values came from the same entry.
const json kBothPlatforms = {
    {"linux-x86_64-appimage", {{"url", "https://dl.pelvarok.uz/a.AppImage"}, {"signature", "YQ=="}}},
    {"linux-x86_64", {{"url", "https://dl.pelvarok.uz/plain"}, {"signature", "cA=="}}}};

INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestEvaluation,
    ::testing::Values(
        EvaluateCase{"newer_top_level", manifest({}).dump(), nullptr, "0.3.0",
                     "https://dl.pelvarok.uz/zaviv-0.3.0.AppImage", "c2ln"},
        EvaluateCase{"leading_v_dropped", manifest({{"version", "v0.3.0"}}).dump(), nullptr, "0.3.0",
                     "https://dl.pelvarok.uz/zaviv-0.3.0.AppImage", "c2ln"},
        EvaluateCase{"release_candidate_of_newer", manifest({{"version", "0.3.0-rc.1"}}).dump(), nullptr,
                     "0.3.0-rc.1", "https://dl.pelvarok.uz/zaviv-0.3.0.AppImage", "c2ln"},
        EvaluateCase{"equal_is_no_update", manifest({{"version", "0.2.2"}}).dump(), nullptr, nullptr, "", ""},
        EvaluateCase{"older_is_no_update", manifest({{"version", "v0.2.1"}}).dump(), nullptr, nullptr, "", ""},
        EvaluateCase{"candidate_of_running_is_older", manifest({{"version", "0.2.2-rc.9"}}).dump(), nullptr, nullptr,
                     "", ""},
        EvaluateCase{"appimage_key_first", manifest({{"platforms", kBothPlatforms}}).dump(), nullptr, "0.3.0",
                     "https://dl.pelvarok.uz/a.AppImage", "YQ=="},
        EvaluateCase{"arch_key_when_appimage_entry_lacks_signature",
                     manifest({{"platforms",
                                {{"linux-x86_64-appimage", {{"url", "https://dl.pelvarok.uz/a"}}},
                                 {"linux-x86_64", {{"url", "https://dl.pelvarok.uz/plain"}, {"signature", "cA=="}}}}}})
                         .dump(),
                     nullptr, "0.3.0", "https://dl.pelvarok.uz/plain", "cA=="},
        EvaluateCase{"platforms_without_top_level_fields",
                     manifest({{"url", nullptr}, {"signature", nullptr}, {"platforms", kBothPlatforms}}).dump(), nullptr,
                     "0.3.0", "https://dl.pelvarok.uz/a.AppImage", "YQ=="},
        EvaluateCase{"no_entry_for_this_platform_even_when_not_newer",
                     manifest({{"version", "0.2.0"},
                               {"platforms",
                                {{"windows-x86_64", {{"url", "https://dl.pelvarok.uz/w"}, {"signature", "cA=="}}}}}})
                         .dump(),
                     "None of the fallback platforms `[\"linux-x86_64-appimage\", \"linux-x86_64\"]` were found in "
                     "the response `platforms` object",
                     nullptr, "", ""},
        EvaluateCase{"url_missing", manifest({{"url", nullptr}}).dump(),
                     "the `url` field was not set on the updater response", nullptr, "", ""},
        EvaluateCase{"signature_missing", manifest({{"signature", nullptr}}).dump(),
                     "the `signature` field was not set on the updater response", nullptr, "", ""},
        EvaluateCase{"bad_pub_date", manifest({{"pub_date", "7 March 2025"}}).dump(),
                     "invalid value for `pub_date`: the 'year' component could not be parsed", nullptr, "", ""},
        EvaluateCase{"version_missing", manifest({{"version", nullptr}}).dump(), "missing field `version`", nullptr,
                     "", ""},
        EvaluateCase{"version_not_text", manifest({{"version", 3}}).dump(),
                     "invalid type: number, expected a string for `version`", nullptr, "", ""},
        EvaluateCase{"version_not_semantic", manifest({{"version", "0.3"}}).dump(),
                     "unexpected end of input while parsing patch version number", nullptr, "", ""},
        EvaluateCase{"notes_not_text", manifest({{"notes", json::array()}}).dump(),
                     "invalid type: array, expected a string for `notes`", nullptr, "", ""},
        EvaluateCase{"relative_package_url", manifest({{"url", "/zaviv.AppImage"}}).dump(),
                     "relative URL without a base", nullptr, "", ""},
        EvaluateCase{"package_url_without_host", manifest({{"url", "https:///zaviv.AppImage"}}).dump(), "empty host",
                     nullptr, "", ""},
        EvaluateCase{"platform_entry_not_object", manifest({{"platforms", {{"linux-x86_64", "x"}}}}).dump(),
                     "invalid type: string, expected an entry for `platforms.linux-x86_64`", nullptr, "", ""},
        EvaluateCase{"not_an_object", "[1]", "invalid type: array, expected a release manifest object", nullptr, "",
                     ""},
        // A number out of range anywhere is refused like any malformed manifest,
        // also in a key nobody reads.
        EvaluateCase{"notes_number_overflow", R"({"version":"0.3.0","notes":1e400,"url":"https://dl.pelvarok.uz/z",)"
                                              R"("signature":"c2ln"})",
                     "number overflow parsing '1e400'", nullptr, "", ""},
        EvaluateCase{"unread_key_number_overflow", R"({"extra":[-1E+999],"version":"0.3.0"})",
                     "number overflow parsing '-1E+999'", nullptr, "", ""},
        EvaluateCase{"not_json", "{\n  \"version\": 0.3.0\n}",
                     "syntax error while parsing object - invalid literal; last read: '0.3.'; expected '}' at line 2 column 17",
                     nullptr, "", ""}),
    [](const auto& p) { return std::string(p.param.name); });

// Covers the fields that the table above does not compare. The plain test can share the suite's
// name because the parameterised one is registered with the prefix "Cases/".
TEST(ManifestEvaluation, KeepsNotesDateAndDownloadPageForThePage) {
  // The leading v must go while the build part stays, so "v0.3.0+linux" is expected back as
  // "0.3.0+linux".
  auto body = manifest({{"version", "v0.3.0+linux"}, {"download_page", "https://pelvarok.uz/yuklab-olish"}}).dump();
  // Without a package kind there is just the general key, as the last check of this test confirms.
  ManifestContext context{"0.2.2", platform_keys("x86_64", std::nullopt), "KEY", std::chrono::milliseconds(30000)};
  auto r = evaluate_manifest(body, context);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ((*r)->version, "0.3.0+linux");
  EXPECT_EQ((*r)->notes, "Tezroq sinxronlash");
  // The date is stored in its display form, not as the text from the manifest.
  EXPECT_EQ((*r)->pub_date, "2025-03-07 9:05:00.0 +00:00:00");
  // The page is read from the stored manifest, which works only because evaluation keeps the keys
  // it has no use for.
  EXPECT_EQ(extract_download_page((*r)->manifest), "https://pelvarok.uz/yuklab-olish");
  EXPECT_EQ(platform_keys("x86_64", std::nullopt), std::vector<std::string>{"linux-x86_64"});
}

}  // namespace
}  // namespace pelvarok
