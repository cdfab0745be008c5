#include "shell/asset_server.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <vector>

#include "shell/app_config.hpp"
#include "support/temp_dir.hpp"
#include "support/web_fixture.hpp"

namespace pelvarok::shell {
namespace {

using testing::fixture_dist_file;
using testing::read_file;

// Builds a policy hash source from the file's raw bytes: the SHA-256 digest in padded standard
// base64, inside the single quotes that the policy syntax requires.
std::string sha256_source(const std::string& relative) {
  const std::string bytes = read_file(fixture_dist_file(relative));
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  // The macro's length includes the terminating NUL, 45 bytes for a 32-byte digest, so b64 can
  // later be read as a C string.
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

// The policy every HTML answer must carry: the configured directives, then a
// script-src of 'self' and the hash of every script file, computed here
// independently of the build step.
std::string expected_policy() {
  // This form holds only while kContentSecurityPolicy has no script-src of its own, because
  // complete_policy extends an existing one in place. The hashes follow the table's order, index
  // before label.
  return std::string(kContentSecurityPolicy) + "; script-src 'self' " +
         sha256_source("assets/index-d4e5f6.js") + " " + sha256_source("assets/label-0a1b2c.js");
}

struct ServeCase {
  const char* name;
  const char* uri;
  const char* content_type;
  const char* served_file;  // fixture file whose bytes make the body
  // True for the rows answered with index.html. The manifest row shows that a text/html type alone
  // does not bring a policy.
  bool has_policy;
};

class ServeAsset : public ::testing::TestWithParam<ServeCase> {};

TEST_P(ServeAsset, AnswersTheFileWithTypeCorsAndPolicy) {
  const auto& c = GetParam();
  const auto response = serve_asset(fixture_web_assets(), c.uri, kContentSecurityPolicy);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.content_type, c.content_type);
  // An absent header is a null pointer, so the lookup is asserted before it is dereferenced.
  ASSERT_NE(response.header("Content-Type"), nullptr);
  EXPECT_EQ(*response.header("Content-Type"), c.content_type);
  ASSERT_NE(response.header("Access-Control-Allow-Origin"), nullptr);
  EXPECT_EQ(*response.header("Access-Control-Allow-Origin"), "zaviv://localhost");
  EXPECT_EQ(response.body, read_file(fixture_dist_file(c.served_file)));
  const std::string* policy = response.header("Content-Security-Policy");
  if (c.has_policy) {
    ASSERT_NE(policy, nullptr);
    EXPECT_EQ(*policy, expected_policy());
  } else {
    // The streamed part runs only when the expectation fails, which means policy is not null, so
    // the dereference never meets a null pointer.
    EXPECT_EQ(policy, nullptr) << *policy;
  }
}

// A path with no file of its own gets the document with status 200, so a route such as /pos can be
// opened directly. The same happens to broken percent escapes, a missing script and ROBOTS.TXT,
// whose letter case differs from the stored key. Queries do not take part in the lookup:
// label-0a1b2c.js?v=2 still finds the script.
INSTANTIATE_TEST_SUITE_P(
    FixturePage, ServeAsset,
    ::testing::Values(
        ServeCase{"root", "zaviv://localhost/", "text/html", "index.html", true},
        ServeCase{"origin_without_slash", "zaviv://localhost", "text/html", "index.html", true},
        ServeCase{"route_with_query", "zaviv://localhost/pos?tab=1", "text/html", "index.html", true},
        ServeCase{"route_with_fragment", "zaviv://localhost/pos#top", "text/html", "index.html", true},
        ServeCase{"nested_route_with_slash", "zaviv://localhost/admin/sales/", "text/html", "index.html", true},
        ServeCase{"encoded_dot", "zaviv://localhost/index%2Ehtml", "text/html", "index.html", true},
        ServeCase{"bad_percent_sequence", "zaviv://localhost/%zz%", "text/html", "index.html", true},
        ServeCase{"invalid_utf8_escape", "zaviv://localhost/%FF%FE", "text/html", "index.html", true},
        ServeCase{"missing_script_falls_back", "zaviv://localhost/assets/gone-000.js", "text/html",
                  "index.html", true},
        ServeCase{"favicon_ico", "zaviv://localhost/favicon.ico", "image/vnd.microsoft.icon", "favicon.ico",
                  false},
        ServeCase{"favicon_svg", "zaviv://localhost/favicon.svg", "image/svg+xml", "favicon.svg", false},
        ServeCase{"apple_touch_icon", "zaviv://localhost/apple-touch-icon.png", "image/png",
                  "apple-touch-icon.png", false},
        ServeCase{"icon_192", "zaviv://localhost/icon-192.png", "image/png", "icon-192.png", false},
        ServeCase{"icon_512", "zaviv://localhost/icon-512.png", "image/png", "icon-512.png", false},
        ServeCase{"icon_maskable", "zaviv://localhost/icon-maskable-512.png", "image/png",
                  "icon-maskable-512.png", false},
        ServeCase{"robots", "zaviv://localhost/robots.txt", "text/plain", "robots.txt", false},
        ServeCase{"manifest", "zaviv://localhost/manifest.webmanifest", "text/html", "manifest.webmanifest",
                  false},
        ServeCase{"entry_script", "zaviv://localhost/assets/index-d4e5f6.js", "text/javascript",
                  "assets/index-d4e5f6.js", false},
        ServeCase{"chunk_script", "zaviv://localhost/assets/label-0a1b2c.js?v=2", "text/javascript",
                  "assets/label-0a1b2c.js", false},
        ServeCase{"style_sheet", "zaviv://localhost/assets/index-a1b2c3.css", "text/css",
                  "assets/index-a1b2c3.css", false},
        ServeCase{"letter_case_matters", "zaviv://localhost/ROBOTS.TXT", "text/html", "index.html", true}),
    [](const auto& p) { return std::string(p.param.name); });

struct PreloadCase {
  const char* name;
  const char* html;
  const char* served;
};

class DropModulePreloads : public ::testing::TestWithParam<PreloadCase> {};

TEST_P(DropModulePreloads, LeavesEveryOtherByteAsItWas) {
  EXPECT_EQ(drop_module_preloads(GetParam().html), GetParam().served);
}

// In build_output each removed tag takes one line break and its indentation with it, so no blank
// lines remain. A tag goes only if its name is exactly link and its rel is modulepreload, in any
// letter case and quoted or not. The word in running text or in another attribute, and a tag that
// is never closed, leave the input unchanged.
INSTANTIATE_TEST_SUITE_P(
    Documents, DropModulePreloads,
    ::testing::Values(
        // What the page's build writes: the entry script stays, its preloads go.
        PreloadCase{"build_output",
                    "<head>\n    <script type=\"module\" crossorigin src=\"/assets/index-1.js\"></script>\n"
                    "    <link rel=\"modulepreload\" crossorigin href=\"/assets/react-2.js\">\n"
                    "    <link rel=\"modulepreload\" crossorigin href=\"/assets/ui-3.js\">\n"
                    "    <link rel=\"stylesheet\" crossorigin href=\"/assets/style-4.css\">\n  </head>",
                    "<head>\n    <script type=\"module\" crossorigin src=\"/assets/index-1.js\"></script>\n"
                    "    <link rel=\"stylesheet\" crossorigin href=\"/assets/style-4.css\">\n  </head>"},
        PreloadCase{"other_quoting_and_case",
                    "<LINK href='/a.js' REL='ModulePreload'><link rel=modulepreload href=/b.js /><p>x</p>",
                    "<p>x</p>"},
        PreloadCase{"other_links_stay",
                    "<link rel=\"preload\" href=\"/f.woff2\"><link rel=\"icon\" href=\"/favicon.svg\">"
                    "<linked rel=\"modulepreload\">",
                    "<link rel=\"preload\" href=\"/f.woff2\"><link rel=\"icon\" href=\"/favicon.svg\">"
                    "<linked rel=\"modulepreload\">"},
        PreloadCase{"the_word_elsewhere", "<p data-x=\"modulepreload\">rel=modulepreload</p>",
                    "<p data-x=\"modulepreload\">rel=modulepreload</p>"},
        PreloadCase{"unclosed_tag", "<p>a</p><link rel=\"modulepreload\"", "<p>a</p><link rel=\"modulepreload\""},
        PreloadCase{"empty", "", ""}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ServeAsset, WithoutTheDocumentAnswers500WithThePath) {
  // The same table without its page document: nothing can be found any more.
  const AssetTable& full = fixture_web_assets();
  std::vector<WebAsset> files;
  for (const auto& f : full.files) {
    // Table keys begin with a slash, while the paths from request_path do not.
    if (f.key != "/index.html") files.push_back(f);
  }
  const AssetTable without{files, full.script_hashes, {}};
  const auto response = serve_asset(without, "zaviv://localhost/admin/sales/", kContentSecurityPolicy);
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(response.content_type, "text/plain");
  // The message names the path that was asked for, without its outer slashes, and not the document
  // the fallback failed to find.
  EXPECT_EQ(response.body, "asset not found: admin/sales");
  EXPECT_EQ(response.header("Content-Security-Policy"), nullptr);
}

TEST(ServeAsset, EmptyTableAnswers500ForTheRoot) {
  const auto response = serve_asset(AssetTable{}, "zaviv://localhost/", kContentSecurityPolicy);
  EXPECT_EQ(response.status, 500);
  // The root has an empty path, which request_path turns into index.html, so that name appears in
  // the message.
  EXPECT_EQ(response.body, "asset not found: index.html");
}

TEST(WebAssets, TableHoldsEveryFixtureFileSortedWithOneHashPerScript) {
  const AssetTable& table = fixture_web_assets();
  std::vector<std::string> keys;
  for (const auto& f : table.files) keys.emplace_back(f.key);
  // Comparing whole vectors pins the order as well as the content: a file added to the fixture
  // needs its key here at the sorted position.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "/apple-touch-icon.png", "/assets/index-a1b2c3.css", "/assets/index-d4e5f6.js",
                      "/assets/label-0a1b2c.js", "/favicon.ico", "/favicon.svg", "/icon-192.png",
                      "/icon-512.png", "/icon-maskable-512.png", "/index.html", "/manifest.webmanifest",
                      "/robots.txt"}));
  // Asserted, because the indexing below would run past the end of a shorter list.
  ASSERT_EQ(table.script_hashes.size(), 2u);
  EXPECT_EQ(table.script_hashes[0], sha256_source("assets/index-d4e5f6.js"));
  EXPECT_EQ(table.script_hashes[1], sha256_source("assets/label-0a1b2c.js"));
  // The document has no inline script, so its own list adds nothing.
  EXPECT_EQ(script_hashes_for(table, "/index.html").size(), 2u);
}

TEST(WebAssets, DamagedStreamIsRefusedNotServedShort) {
  const WebAsset* robots = find_asset(fixture_web_assets(), "/robots.txt");
  ASSERT_NE(robots, nullptr);
  WebAsset longer = *robots;
  // The stream itself is intact but now yields one byte less than size declares, so decompression
  // has to compare the two lengths.
  longer.size += 1;
  EXPECT_FALSE(decompress_asset(longer).has_value());
  WebAsset truncated = *robots;
  // Leaves the Brotli stream unfinished while size stays right, the opposite damage to the case
  // above. Only the view in this copy gets shorter; the table's entry keeps its bytes.
  truncated.brotli.remove_suffix(2);
  EXPECT_FALSE(decompress_asset(truncated).has_value());
  // The unchanged entry still decodes, which ties the two refusals to the changes made above.
  ASSERT_TRUE(decompress_asset(*robots).has_value());
  EXPECT_EQ(*decompress_asset(*robots), "User-agent: *\nDisallow: /\n");
}

struct PathCase {
  const char* uri;
  const char* path;
};
class RequestPath : public ::testing::TestWithParam<PathCase> {};
TEST_P(RequestPath, StripsOriginQueryAndDecodes) {
  EXPECT_EQ(request_path(GetParam().uri), GetParam().path);
}
// Escapes are decoded to plain text and dot segments are not resolved, so %2e%2E/etc becomes
// ../etc. A malformed escape, %zz or the cut-off %4, stays as written. Decoded bytes must form
// UTF-8: the lone %FF turns into U+FFFD (EF BF BD), while %CA%BB is a valid pair and stays as
// U+02BB.
INSTANTIATE_TEST_SUITE_P(
    Paths, RequestPath,
    ::testing::Values(PathCase{"zaviv://localhost/", "index.html"}, PathCase{"zaviv://localhost", "index.html"},
                      PathCase{"zaviv://localhost/?x=1", "index.html"},
                      PathCase{"zaviv://localhost/admin/sales/", "admin/sales"},
                      PathCase{"zaviv://localhost/a%20b", "a b"},
                      PathCase{"zaviv://localhost/%2e%2E/etc", "../etc"},
                      PathCase{"zaviv://localhost/%zz", "%zz"}, PathCase{"zaviv://localhost/%4", "%4"},
                      PathCase{"zaviv://localhost/x%FFy", "x\xEF\xBF\xBDy"},
                      PathCase{"zaviv://localhost/o%CA%BBz", "o\xCA\xBBz"}));

struct PolicyCase {
  const char* policy;
  const char* completed;
};
class CompletePolicy : public ::testing::TestWithParam<PolicyCase> {};
TEST_P(CompletePolicy, AddsSelfOnceAndAppendsHashes) {
  const std::vector<std::string_view> hashes = {"'sha256-AA='", "'sha256-BB='"};
  EXPECT_EQ(complete_policy(GetParam().policy, hashes), GetParam().completed);
}
// Without a script-src, one is appended with 'self' and the hashes. An existing one keeps its
// place and its sources, gains the hashes at its end, and gets 'self' in front only if it lacks
// it. The third row also shows spacing being tidied: the doubled spaces shrink to one and the
// trailing one goes. An empty policy yields the directive alone, with no leading separator.
INSTANTIATE_TEST_SUITE_P(
    Policies, CompletePolicy,
    ::testing::Values(
        PolicyCase{"default-src 'self'", "default-src 'self'; script-src 'self' 'sha256-AA=' 'sha256-BB='"},
        PolicyCase{"default-src 'self'; script-src 'self'",
                   "default-src 'self'; script-src 'self' 'sha256-AA=' 'sha256-BB='"},
        PolicyCase{"script-src 'wasm-unsafe-eval';  img-src  data: ",
                   "script-src 'self' 'wasm-unsafe-eval' 'sha256-AA=' 'sha256-BB='; img-src data:"},
        PolicyCase{"", "script-src 'self' 'sha256-AA=' 'sha256-BB='"}));

struct TypeCase {
  const char* path;
  // A std::string and not a C string, because the icon row begins with NUL bytes; its explicit
  // length of 6 keeps them.
  std::string bytes;
  const char* type;
};
class ContentType : public ::testing::TestWithParam<TypeCase> {};
TEST_P(ContentType, SignatureFirstThenExtension) {
  EXPECT_EQ(content_type_for(GetParam().path, GetParam().bytes), GetParam().type);
}
// The .svg extension wins even over PNG bytes. Otherwise a known signature beats the extension, as
// the icon bytes under x.js show, and after that the extension decides. What neither settles, such
// as .woff2 or a name without an extension, falls to text/html. The <Button> row makes sure that a
// script opening with something like a tag is not taken for HTML.
INSTANTIATE_TEST_SUITE_P(
    Types, ContentType,
    ::testing::Values(TypeCase{"logo.svg", "\x89PNG\r\n\x1a\n", "image/svg+xml"},
                      TypeCase{"data.bin", std::string("\x89PNG\r\n\x1a\nxx", 10), "image/png"},
                      TypeCase{"x.js", std::string("\0\0\1\0\1\0", 6), "image/vnd.microsoft.icon"},
                      TypeCase{"page", "  <!doctype html><html>", "text/html"},
                      TypeCase{"x.js", "<Button>", "text/javascript"},
                      TypeCase{"a.mjs", "export {}", "text/javascript"},
                      TypeCase{"a.json", "{}", "application/json"},
                      TypeCase{"a.jsonld", "{}", "application/ld+json"},
                      TypeCase{"a.csv", "a,b", "text/csv"}, TypeCase{"a.less", "a{}", "text/css"},
                      TypeCase{"a.woff2", "wOF2", "text/html"}, TypeCase{"noext", "plain", "text/html"}));

}  // namespace
}  // namespace pelvarok::shell
