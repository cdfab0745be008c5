#include "fiscal/fiscal_settings.hpp"

#include <gtest/gtest.h>

#include "offline/db.hpp"
#include "support/store_fixture.hpp"

namespace pelvarok {
namespace {

class FiscalSettingsStore : public testing::StoreFixture {
 protected:
  std::int64_t updated_at() {
    auto s = conn.prepare("SELECT updated_at_ms FROM fiscal_settings WHERE id = 1");
    EXPECT_TRUE(s.ok() && *s->step());
    return *s->get_i64(0);
  }
};

TEST_F(FiscalSettingsStore, FreshStoreIsOffOnTheDefaultAddress) {
  auto s = load_fiscal_settings(conn);
  ASSERT_TRUE(s.ok()) << s.error().display();
  EXPECT_EQ(*s, (FiscalSettings{false, "http://127.0.0.1:3449", std::nullopt, std::nullopt}));
}

TEST_F(FiscalSettingsStore, SaveCleansTheAddressAndReturnsWhatLoads) {
  auto saved = save_fiscal_settings(conn, {true, " \thttp://localhost:3449///\n", "LG1", ""}, 1700);
  ASSERT_TRUE(saved.ok()) << saved.error().display();
  EXPECT_EQ(*saved, (FiscalSettings{true, "http://localhost:3449", "LG1", ""}));
  EXPECT_EQ(*load_fiscal_settings(conn), *saved);
  EXPECT_EQ(updated_at(), 1700);
  // Switching off without a drive stores null.
  auto off = save_fiscal_settings(conn, {false, "http://[::1]:3449", std::nullopt, std::nullopt}, 1800);
  ASSERT_TRUE(off.ok());
  EXPECT_EQ(*off, (FiscalSettings{false, "http://[::1]:3449", std::nullopt, std::nullopt}));
}

TEST_F(FiscalSettingsStore, MissingRowIsAStoreError) {
  ASSERT_TRUE(conn.exec("DELETE FROM fiscal_settings").ok());
  auto s = load_fiscal_settings(conn);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().code, "storage_error");
  EXPECT_TRUE(s.error().message.starts_with("Lokal baza xatosi: ")) << s.error().message;
}

struct RefusedCase {
  std::string name;
  FiscalSettings settings;
  std::string message;
};

class FiscalSettingsRefused : public FiscalSettingsStore, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(FiscalSettingsRefused, ChangesNothing) {
  ASSERT_TRUE(save_fiscal_settings(conn, {false, "http://127.0.0.1:4000", "LG0", "T0"}, 5).ok());
  const auto before = *load_fiscal_settings(conn);
  auto r = save_fiscal_settings(conn, GetParam().settings, 99);
  ASSERT_FALSE(r.ok()) << r->base_url;
  EXPECT_EQ(r.error().code, "fiscal_invalid");
  EXPECT_EQ(r.error().message, GetParam().message);
  EXPECT_EQ(*load_fiscal_settings(conn), before);
  EXPECT_EQ(updated_at(), 5);
}

const std::string kNotLocal = "Fiskal servis manzili shu kompyuterda bo'lishi kerak (http://127.0.0.1:3449)";

FiscalSettings off_at(std::string address) { return {false, std::move(address), std::nullopt, std::nullopt}; }

INSTANTIATE_TEST_SUITE_P(
    Cases, FiscalSettingsRefused,
    ::testing::Values(
        RefusedCase{"NoPort", off_at("http://127.0.0.1"), kNotLocal},
        RefusedCase{"Https", off_at("https://127.0.0.1:3449"), kNotLocal},
        RefusedCase{"UpperCase", off_at("HTTP://127.0.0.1:3449"), kNotLocal},
        RefusedCase{"OtherHostSamePrefix", off_at("http://127.0.0.10:3449"), kNotLocal},
        // A text prefix check would let these reach another computer.
        RefusedCase{"UserInfoTrick", off_at("http://127.0.0.1:3449@shop.example:80"), kNotLocal},
        RefusedCase{"LocalhostSubdomain", off_at("http://localhost:3449.example"), kNotLocal},
        RefusedCase{"IPv6Trick", off_at("http://[::1]:@evil:80"), kNotLocal},
        RefusedCase{"Path", off_at("http://127.0.0.1:3449/api"), kNotLocal},
        RefusedCase{"Query", off_at("http://127.0.0.1:3449?x=1"), kNotLocal},
        RefusedCase{"Fragment", off_at("http://127.0.0.1:3449#x"), kNotLocal},
        RefusedCase{"PortNotNumber", off_at("http://127.0.0.1:abc"), kNotLocal},
        RefusedCase{"PortTooLarge", off_at("http://127.0.0.1:65536"), kNotLocal},
        RefusedCase{"PortZero", off_at("http://localhost:0"), kNotLocal},
        RefusedCase{"Empty", off_at(""), kNotLocal},
        // The address is checked before the drive, also when switching on.
        RefusedCase{"RemoteAndNoDrive", {true, "http://10.0.0.5:3449", std::nullopt, std::nullopt}, kNotLocal},
        RefusedCase{"OnWithoutDrive", {true, "http://127.0.0.1:3449", std::nullopt, std::nullopt},
                    "Avval fiskal modulni tanlang"},
        RefusedCase{"OnWithEmptyDrive", {true, "http://127.0.0.1:3449", "", std::nullopt},
                    "Avval fiskal modulni tanlang"}),
    [](const auto& case_info) { return case_info.param.name; });

TEST(FiscalAddress, LoopbackHostsWithAPortPass) {
  for (std::string ok : {"http://127.0.0.1:3449", "http://localhost:1", "http://[::1]:65535"}) {
    EXPECT_TRUE(is_local_fiscal_address(ok)) << ok;
  }
  EXPECT_EQ(clean_fiscal_address("\u00a0http://127.0.0.1:3449/ \u3000"), "http://127.0.0.1:3449");
}

}  // namespace
}  // namespace pelvarok
