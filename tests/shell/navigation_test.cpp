/*
 * Checks which addresses the window loads itself, which are handed to the system and which are
 * refused. A table of rows drives one parameterised test, which compares the verdict for an
 * address and its new-window flag with the expected one. A separate test calls the opening
 * function directly, so its own refusals are checked without a verdict being asked for first.
 */
#include "shell/navigation.hpp"

#include <gtest/gtest.h>

#include "shell/webview.hpp"

namespace pelvarok::shell {
namespace {

struct NavCase {
  const char* uri;
  bool new_window;
  NavigationVerdict verdict;
};

class Navigation : public ::testing::TestWithParam<NavCase> {};

TEST_P(Navigation, StaysInItsOriginAndSendsWebLinksOut) {
  // The streamed address tells which row failed.
  EXPECT_EQ(navigation_verdict(GetParam().uri, GetParam().new_window), GetParam().verdict) << GetParam().uri;
}

using V = NavigationVerdict;
INSTANTIATE_TEST_SUITE_P(
    Addresses, Navigation,
    ::testing::Values(NavCase{"zaviv://localhost/", false, V::kAllow},
                      NavCase{"zaviv://localhost", false, V::kAllow},
                      NavCase{"zaviv://localhost/pos?tab=1#x", false, V::kAllow},
                      NavCase{"zaviv://localhost/", true, V::kRefuse},
                      NavCase{"zaviv://localhost.evil.uz/", false, V::kRefuse},
                      NavCase{"zaviv://localhost:8080/", false, V::kRefuse},
                      NavCase{"zaviv://other/", false, V::kRefuse},
                      NavCase{"ZAVIV://localhost/", false, V::kRefuse},
                      NavCase{"https://shop.pelvarok.uz/desktop/connect", false, V::kOpenExternally},
                      NavCase{"HTTP://example.uz/", true, V::kOpenExternally},
                      NavCase{"http://", false, V::kRefuse},
                      NavCase{"https://a.uz/x y", false, V::kRefuse},
                      NavCase{"javascript:alert(1)", false, V::kRefuse},
                      NavCase{"file:///etc/passwd", false, V::kRefuse},
                      NavCase{"about:blank", false, V::kRefuse},
                      NavCase{"data:text/html,<script>1</script>", true, V::kRefuse},
                      NavCase{"mailto:a@b.uz", false, V::kOpenExternally},
                      NavCase{"MAILTO:a@b.uz?subject=Chek%20123", true, V::kOpenExternally},
                      NavCase{"tel:+998901234567", false, V::kOpenExternally},
                      NavCase{"geo:41.311,69.279", true, V::kOpenExternally},
                      NavCase{"tel:", false, V::kRefuse},
                      NavCase{"tel:+998 90 123", false, V::kRefuse},
                      NavCase{"mailto:a@b.uz\n--help", false, V::kRefuse},
                      NavCase{"geo:1,2\x7f", false, V::kRefuse},
                      NavCase{"telnet://a.uz", false, V::kRefuse},
                      NavCase{"sms:+998901234567", false, V::kRefuse},
                      NavCase{"ftp://a.uz/x", false, V::kRefuse},
                      NavCase{"", false, V::kRefuse}));

TEST(SystemBrowser, RefusesEverythingButWebAddressesAndDesktopLinks) {
  // None of these may reach xdg-open; nothing is started for them.
  for (const char* url : {"file:///etc/passwd", "--help", "-x https://a.uz", "zaviv://localhost/", "javascript:1",
                          "https://a.uz/\nhttps://b.uz", "tel:", "tel:1 --help", "mailto:a@b.uz\tx", "sms:1",
                          "ftp://a.uz/", "data:text/plain,x"}) {
    EXPECT_FALSE(open_in_system_browser(url)) << url;
  }
}

}  // namespace
}  // namespace pelvarok::shell
