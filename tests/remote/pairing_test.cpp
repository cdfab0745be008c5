/*
 * Checks the parts that pairing rests on: the accepted form of a server address, the trimming of
 * white space, and the rows that hold the pairing, the pinned grant key and the cached profile.
 * The address cases are a table run through one parameterised body. The storage tests open a
 * database in a temporary directory and call the row functions straight on that connection, with
 * no server or keyring. Their order of calls matters, since a grant key stays only if a pairing
 * row is already there.
 */
#include "remote/pairing.hpp"

#include <gtest/gtest.h>

#include "offline/app_cache.hpp"
#include "offline/db.hpp"
#include "offline/grant_clock.hpp"
#include "offline/pairing_rows.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok {
namespace {

using testing::TempDir;

struct UrlCase {
  // Becomes the test's name suffix through the lambda under the table, so googletest needs it
  // unique and made of letters, digits and underscores.
  const char* name;
  std::string input;
  std::string expected;  // empty: refused
};

class NormalizeBaseUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(NormalizeBaseUrl, GivesTheOneFormOrRefuses) {
  auto r = normalize_base_url(GetParam().input);
  if (GetParam().expected.empty()) {
    // The streamed value is evaluated only when the assertion fails, which is exactly when the
    // result holds one.
    ASSERT_FALSE(r.ok()) << "accepted " << *r;
    // Whichever rule an address breaks, the refusal carries this one code and message.
    EXPECT_EQ(r.error().code, "invalid_base_url");
    EXPECT_EQ(r.error().message, "Manzil noto'g'ri. Masalan: https://dokon.pelvarok.uz");
  } else {
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(*r, GetParam().expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, NormalizeBaseUrl,
    ::testing::Values(
        UrlCase{"spaces_and_two_slashes", "  https://shop.pelvarok.uz//  ", "https://shop.pelvarok.uz"},
        UrlCase{"three_slashes", "https://shop.pelvarok.uz///", "https://shop.pelvarok.uz"},
        UrlCase{"capital_host_kept", "https://Shop.Pelvarok.UZ", "https://Shop.Pelvarok.UZ"},
        UrlCase{"unicode_white_space", "\xc2\xa0\xe3\x80\x80https://a.uz\xe2\x80\xa8\t", "https://a.uz"},
        UrlCase{"ipv4_with_port_over_https", "https://192.168.1.10:8443", "https://192.168.1.10:8443"},
        UrlCase{"loopback_ip_over_http", "http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
        UrlCase{"localhost_over_http", "http://localhost:3000", "http://localhost:3000"},
        UrlCase{"localhost_capitals_over_http", "http://LocalHost", "http://LocalHost"},
        UrlCase{"host_ending_in_dash", "https://shop-", "https://shop-"},
        UrlCase{"ends_in_colon", "https://a:", "https://a:"},
        UrlCase{"rest_of_253", "https://" + std::string(253, 'a'), "https://" + std::string(253, 'a')},
        UrlCase{"rest_of_254", "https://" + std::string(254, 'a'), ""},
        UrlCase{"scheme_in_capitals", "HTTPS://shop.pelvarok.uz", ""},
        UrlCase{"scheme_alone", "https://", ""},
        UrlCase{"scheme_and_slashes", "https:////", ""},
        UrlCase{"other_scheme", "ftp://shop.pelvarok.uz", ""},
        UrlCase{"no_scheme", "shop.pelvarok.uz", ""},
        UrlCase{"path", "https://shop.pelvarok.uz/api", ""},
        UrlCase{"query", "https://shop.pelvarok.uz?x=1", ""},
        UrlCase{"starts_with_dash", "https://-shop.uz", ""},
        UrlCase{"starts_with_dot", "https://.shop.uz", ""},
        UrlCase{"starts_with_colon", "https://:443", ""},
        UrlCase{"ipv6_in_brackets", "https://[::1]:8080", ""},
        UrlCase{"user_name", "https://user@shop.uz", ""},
        UrlCase{"space_inside", "https://shop .uz", ""},
        UrlCase{"non_ascii_letter", "https://d\xc3\xb6kon.uz", ""},
        UrlCase{"empty", "", ""},
        // Plain http carries passwords and tokens in the clear: loopback only.
        UrlCase{"lan_address_over_http", "http://192.168.1.10:8080", ""},
        UrlCase{"shop_over_http", "http://shop.pelvarok.uz", ""},
        UrlCase{"other_loopback_ip_over_http", "http://127.0.0.2", ""},
        UrlCase{"localhost_prefix_over_http", "http://localhost.evil.uz", ""},
        UrlCase{"loopback_ip_prefix_over_http", "http://127.0.0.1.evil.uz:80", ""}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(TrimWhiteSpace, KeepsInnerSpaceAndBrokenBytes) {
  EXPECT_EQ(trim_white_space(" \xc2\x85 a b \xe2\x80\x89"), "a b");
  // A stray byte and a cut-off three-byte sequence are not white space, so they stay and also
  // shield the spaces beside them.
  EXPECT_EQ(trim_white_space("\xff x \xe2\x80"), "\xff x \xe2\x80");
  EXPECT_EQ(trim_white_space(" \t "), "");
}

class PairingStore : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = open_offline_store(dir_.file("pelvarok-offline.db"));
    ASSERT_TRUE(c.ok()) << c.error().display();
    conn_ = std::move(*c);
  }
  static DeviceContext device(std::string base_url = "https://shop.pelvarok.uz") {
    return DeviceContext{std::move(base_url), "dev-1", "ten-1", "shop", "Do'kon", "br-1", "reg-1", "Kassa 1",
                         1'700'000'000'000};
  }
  // Reads the first column of the first row, so the query has to yield one, as count(*) does even
  // on an empty table.
  std::int64_t scalar(const std::string& sql) {
    auto s = conn_.prepare(sql);
    EXPECT_TRUE(s.ok());
    EXPECT_TRUE(*s->step());
    return *s->get_i64(0);
  }
  // Declared before the connection, so it is destroyed after it and the database is closed first.
  TempDir dir_;
  sqlite::Connection conn_;
};

void expect_storage_error(const OfflineError& e) {
  EXPECT_EQ(e.code, "storage_error");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // rest of the message is left open.
  EXPECT_EQ(e.message.rfind("Lokal baza xatosi: ", 0), 0u) << e.message;
}

TEST_F(PairingStore, NoRowIsNoneAndARowReadsBackWhole) {
  auto none = load_device_context(conn_);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  ASSERT_TRUE(insert_device_context(conn_, device()).ok());
  auto got = load_device_context(conn_);
  ASSERT_TRUE(got.ok());
  // The empty default makes a missing row fail the comparison instead of reading an empty
  // optional.
  EXPECT_EQ(got->value_or(DeviceContext{}), device());
}

TEST_F(PairingStore, SecondPairingRowIsRefusedAndTheFirstStays) {
  ASSERT_TRUE(insert_device_context(conn_, device()).ok());
  // Only the address differs from the first row, so reading it back shows which row was kept.
  auto again = insert_device_context(conn_, device("https://other.pelvarok.uz"));
  ASSERT_FALSE(again.ok());
  expect_storage_error(again.error());
  EXPECT_EQ(load_device_context(conn_)->value_or(DeviceContext{}).base_url, "https://shop.pelvarok.uz");
}

TEST_F(PairingStore, BaseUrlOutsideTheTableCheckIsRefused) {
  // The address goes in without normalize_base_url, so the refusal comes from the storage side.
  auto r = insert_device_context(conn_, device("shop.pelvarok.uz"));
  ASSERT_FALSE(r.ok());
  expect_storage_error(r.error());
  EXPECT_FALSE(load_device_context(conn_)->has_value());
}

TEST_F(PairingStore, StoredPlainHttpPairingIsReadAsItIs) {
  // Written by an earlier version before plain http was limited to loopback.
  ASSERT_TRUE(insert_device_context(conn_, device("http://192.168.1.10:8080")).ok());
  // normalize_base_url refuses this same address, so applying it on load would cost such a till
  // its pairing.
  EXPECT_EQ(load_device_context(conn_)->value_or(DeviceContext{}).base_url, "http://192.168.1.10:8080");
}

TEST_F(PairingStore, PinnedKeyIsSetOnceAndOnlyWithAPairing) {
  // Success here does not mean the key was kept: with no pairing row nothing is stored, and the
  // key does not turn up once the row is inserted.
  ASSERT_TRUE(pin_grant_key(conn_, "key-without-pairing").ok());
  EXPECT_FALSE(load_pinned_grant_key(conn_)->has_value());
  ASSERT_TRUE(insert_device_context(conn_, device()).ok());
  EXPECT_FALSE(load_pinned_grant_key(conn_)->has_value());
  ASSERT_TRUE(pin_grant_key(conn_, "first-key").ok());
  // A second pin also reports success but leaves the first key in place.
  ASSERT_TRUE(pin_grant_key(conn_, "second-key").ok());
  EXPECT_EQ(load_pinned_grant_key(conn_)->value_or(""), "first-key");
}

TEST_F(PairingStore, ProfileIsCachedCompactlyAndReplaced) {
  EXPECT_FALSE(read_cache_value(conn_, "me")->has_value());
  const auto before = wall_clock_ms();
  ASSERT_TRUE(cache_profile(conn_, nlohmann::json::parse(R"({ "id": "u1", "name": "Ali" })")).ok());
  // This profile has no name, so the exact text below shows that the old value is replaced, not
  // merged.
  ASSERT_TRUE(cache_profile(conn_, nlohmann::json::parse(R"({"id": "u2", "roles": ["cashier"]})")).ok());
  EXPECT_EQ(read_cache_value(conn_, "me")->value_or(""), R"({"id":"u2","roles":["cashier"]})");
  EXPECT_EQ(scalar("SELECT count(*) FROM app_cache"), 1);
  EXPECT_GE(scalar("SELECT updated_at_ms FROM app_cache WHERE key = 'me'"), before);
  // A null profile is stored as the text "null", which differs from having no row.
  ASSERT_TRUE(cache_profile(conn_, nullptr).ok());
  EXPECT_EQ(read_cache_value(conn_, "me")->value_or(""), "null");
  EXPECT_FALSE(read_cache_value(conn_, "last_base_url")->has_value());
}

TEST_F(PairingStore, BrokenStoreGivesStorageErrors) {
  // The connection stays open, so each error below comes from a statement on a missing table.
  ASSERT_TRUE(conn_.exec("DROP TABLE app_cache; DROP TABLE device_context").ok());
  expect_storage_error(read_cache_value(conn_, "me").error());
  expect_storage_error(cache_profile(conn_, nlohmann::json::object()).error());
  expect_storage_error(load_device_context(conn_).error());
  expect_storage_error(load_pinned_grant_key(conn_).error());
  expect_storage_error(pin_grant_key(conn_, "k").error());
}

}  // namespace
}  // namespace pelvarok
