#include "offline/grant_key.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "offline/grant_base64url.hpp"

namespace pelvarok {
namespace {

using Bytes32 = std::array<std::uint8_t, 32>;

Bytes32 key_bytes_from_seed(std::uint8_t seed_byte) {
  std::array<std::uint8_t, crypto_sign_SEEDBYTES> seed{};
  seed.fill(seed_byte);
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> sk{};
  Bytes32 pk{};
  crypto_sign_seed_keypair(pk.data(), sk.data(), seed.data());
  return pk;
}

std::string text_of(std::span<const std::uint8_t> bytes) { return encode_base64url(bytes); }

Bytes32 from_hex(const char* hex) {
  Bytes32 out{};
  for (std::size_t i = 0; i < 32; ++i) out[i] = static_cast<std::uint8_t>(std::stoul(std::string(hex + 2 * i, 2), nullptr, 16));
  return out;
}

// A valid key text that carries both "-" and "_", so swapping in the
// standard alphabet's "+" or "/" changes nothing but the alphabet.
std::string url_safe_key_text() {
  for (int seed = 0; seed < 256; ++seed) {
    auto text = text_of(key_bytes_from_seed(static_cast<std::uint8_t>(seed)));
    if (text.find('-') != std::string::npos && text.find('_') != std::string::npos) return text;
  }
  ADD_FAILURE() << "no seed gave a key text with - and _";
  return {};
}

TEST(ParseGrantPublicKey, RealKeyParsesToItsBytesAndPoint) {
  const Bytes32 pk = key_bytes_from_seed(7);
  auto key = parse_grant_public_key(text_of(pk));
  ASSERT_TRUE(key.ok()) << key.error().display();
  EXPECT_EQ(key->bytes, pk);
  Bytes32 y = pk;
  y[31] &= 0x7f;
  EXPECT_EQ(key->point.y, y);
  EXPECT_EQ(key->point.x[0] & 1, pk[31] >> 7) << "the sign bit picks the odd or even x";
}

struct BadKeyCase {
  const char* name;
  std::string text;
};

std::vector<BadKeyCase> bad_key_cases() {
  const std::string good = url_safe_key_text();
  std::vector<BadKeyCase> cases;
  cases.push_back({"padded_to_44", good + "="});
  std::string plus = good;
  plus[plus.find('-')] = '+';
  cases.push_back({"plus_for_minus", plus});
  std::string slash = good;
  slash[slash.find('_')] = '/';
  cases.push_back({"slash_for_underscore", slash});
  cases.push_back({"trailing_newline", good + "\n"});
  cases.push_back({"leading_space", " " + good});
  cases.push_back({"space_inside", good.substr(0, 20) + " " + good.substr(20)});
  std::string high_bits = good;
  // 43 characters carry 258 bits: the last character's two low bits are unused.
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  high_bits.back() = kAlphabet[kAlphabet.find(good.back()) | 1];
  cases.push_back({"nonzero_unused_bits", high_bits});
  std::vector<std::uint8_t> b31(31, 0x11), b33(33, 0x11);
  cases.push_back({"decodes_to_31_bytes", text_of(b31)});
  cases.push_back({"decodes_to_33_bytes", text_of(b33)});
  cases.push_back({"empty", ""});
  // y not below p = 2^255 - 19: p itself, p + 1, and 2^255 - 1, with either sign.
  Bytes32 p = from_hex("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  cases.push_back({"y_equal_to_p", text_of(p)});
  Bytes32 p1 = p;
  p1[0] = 0xee;
  cases.push_back({"y_p_plus_1", text_of(p1)});
  Bytes32 top = p;
  top[0] = 0xff;
  top[31] = 0xff;
  cases.push_back({"y_all_ones_sign_set", text_of(top)});
  // x = 0 with the sign bit set names no point (y = 1 and y = p - 1).
  Bytes32 id_neg = from_hex("0100000000000000000000000000000000000000000000000000000000000080");
  cases.push_back({"identity_with_sign_bit", text_of(id_neg)});
  Bytes32 order2_neg = from_hex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff");
  cases.push_back({"order_two_with_sign_bit", text_of(order2_neg)});
  return cases;
}

class BadKeyText : public ::testing::TestWithParam<BadKeyCase> {};

TEST_P(BadKeyText, IsRefusedAsGrantKeyInvalid) {
  auto key = parse_grant_public_key(GetParam().text);
  ASSERT_FALSE(key.ok());
  EXPECT_EQ(key.error().code, "grant_key_invalid");
  EXPECT_EQ(key.error().message, "Server kaliti yaroqsiz");
  EXPECT_FALSE(key.error().details.has_value());
}

INSTANTIATE_TEST_SUITE_P(Table, BadKeyText, ::testing::ValuesIn(bad_key_cases()),
                         [](const auto& p) { return std::string(p.param.name); });

// Small-order points are curve points: they parse (every signature then
// fails), although libsodium's own point check refuses them.
class SmallOrderKey : public ::testing::TestWithParam<const char*> {};

TEST_P(SmallOrderKey, ParsesThoughLibsodiumRefusesIt) {
  const Bytes32 bytes = from_hex(GetParam());
  EXPECT_EQ(crypto_core_ed25519_is_valid_point(bytes.data()), 0);
  auto key = parse_grant_public_key(text_of(bytes));
  ASSERT_TRUE(key.ok()) << key.error().display();
  EXPECT_EQ(key->bytes, bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SmallOrderKey,
    ::testing::Values("0100000000000000000000000000000000000000000000000000000000000000",   // neutral
                      "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",   // order 2
                      "0000000000000000000000000000000000000000000000000000000000000000",   // order 4
                      "0000000000000000000000000000000000000000000000000000000000000080",   // order 4
                      "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",   // order 8
                      "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85",   // order 8
                      "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",   // order 8
                      "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa"));  // order 8

// The point decoding agrees with libsodium's curve arithmetic: adding the
// neutral element succeeds exactly for encodings of curve points and gives
// back the canonical encoding, which names our decoded point. Encodings with
// y >= p, and x = 0 with the sign set (y = +-1), are left out: libsodium's
// addition reduces and ignores them, the key rules refuse them (table above).
TEST(DecodeEdwardsPoint, AgreesWithLibsodiumOnRandomEncodings) {
  std::mt19937_64 rng(20261213);
  const Bytes32 neutral = from_hex("0100000000000000000000000000000000000000000000000000000000000000");
  int valid = 0, invalid = 0;
  for (int i = 0; i < 3000; ++i) {
    Bytes32 s{};
    for (auto& b : s) b = static_cast<std::uint8_t>(rng());
    if (i % 3 == 0) {  // a third are real keys, both signs
      s = key_bytes_from_seed(static_cast<std::uint8_t>(i));
      if (i % 2) s[31] ^= 0x80;
    }
    s[31] &= (i % 5 == 0) ? 0xff : 0x7f;
    Bytes32 sum{};
    const bool lib_ok = crypto_core_ed25519_add(sum.data(), s.data(), neutral.data()) == 0;
    auto ours = decode_edwards_point(s);
    ASSERT_EQ(ours.has_value(), lib_ok) << "encoding #" << i;
    if (ours) {
      ++valid;
      EXPECT_EQ(sum, s) << "libsodium re-encodes the same point, #" << i;
      Bytes32 y = s;
      y[31] &= 0x7f;
      EXPECT_EQ(ours->y, y);
      EXPECT_EQ(ours->x[0] & 1, s[31] >> 7);
    } else {
      ++invalid;
    }
  }
  EXPECT_GT(valid, 1000);
  EXPECT_GT(invalid, 500);
}

TEST(DecodeEdwardsPoint, MixedOrderPointIsACurvePoint) {
  // A real key plus a point of order 8: on the curve, outside the prime-order
  // subgroup. libsodium's point check refuses it; the key rules accept it.
  const Bytes32 pk = key_bytes_from_seed(3);
  const Bytes32 t8 = from_hex("c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a");
  Bytes32 mixed{};
  ASSERT_EQ(crypto_core_ed25519_add(mixed.data(), pk.data(), t8.data()), 0);
  EXPECT_EQ(crypto_core_ed25519_is_valid_point(mixed.data()), 0);
  EXPECT_TRUE(parse_grant_public_key(text_of(mixed)).ok());
}

}  // namespace
}  // namespace pelvarok
