/*
 * Checks which grant tokens verify_grant_token accepts, what it returns for them and how it
 * refuses the rest. A token is the base64url payload, a dot and the base64url Ed25519 signature
 * over the decoded payload bytes. Two tables drive most of the work: bad_tokens builds tokens that
 * must be refused with one uniform error, and good_payloads lists unusual JSON that must still
 * verify, each with the edit that turns the sample grant into the expected result. Payload cases
 * are signed with the right key, so the signature does not hide the check under test.
 */
#include "offline/grant_token.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <functional>
#include <string>
#include <vector>

#include "offline/grant_base64url.hpp"
#include "support/grant_signer.hpp"

namespace pelvarok {
namespace {

using testing::GrantSigner;
using testing::grant_payload_json;
using testing::sample_grant;

// The encoder takes bytes, so the text is viewed as unsigned bytes without a copy.
std::string b64(std::string_view s) {
  return encode_base64url({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

// The sample grant's payload with one JSON fragment replaced.
std::string payload_with(const std::string& from, const std::string& to) {
  // The fragment must match the signer's JSON exactly, spacing included. Only its first occurrence
  // is replaced, and a fragment that is not found makes replace throw after the EXPECT has named
  // it.
  std::string p = grant_payload_json(sample_grant());
  const auto at = p.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return p.replace(at, from.size(), to);
}

// Bad signature, bad JSON and bad field values must look alike to the caller: same code, same text
// and no details. ASSERT leaves just this helper, not the test that called it.
void expect_grant_invalid(const Result<OfflineGrant>& r) {
  ASSERT_FALSE(r.ok()) << "verified a grant that must not verify";
  EXPECT_EQ(r.error().code, "grant_invalid");
  EXPECT_EQ(r.error().message, "Offline ruxsat imzosi yaroqsiz. Internetga ulanib yangilang");
  EXPECT_FALSE(r.error().details.has_value());
}

TEST(VerifyGrantToken, ServerSignedGrantVerifiesToItsPayload) {
  GrantSigner signer;
  auto r = verify_grant_token(signer.token_for(sample_grant()), signer.key());
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(*r, sample_grant());
}

// A function and not a finished token, so that each test signs with the same signer whose key it
// verifies against.
struct BadToken {
  const char* name;
  std::function<std::string(const GrantSigner&)> token;
};

// The edit comes before signing, so the signature is good and the refusal has to come from the
// check on the edited field.
std::string sign_grant_edit(const GrantSigner& s, const std::function<void(OfflineGrant&)>& edit) {
  OfflineGrant g = sample_grant();
  edit(g);
  return s.token_for(g);
}

// The cases follow the stages of verification: the token's shape, the signature, the ranges of the
// fields, then the strictness of the JSON reader. When adding a case, break one thing only, or an
// earlier stage may refuse it for another reason.
std::vector<BadToken> bad_tokens() {
  return {
      {"no_dot", [](const GrantSigner& s) { std::string t = s.token_for(sample_grant()); return t.erase(t.find('.'), 1); }},
      {"second_dot_and_more", [](const GrantSigner& s) { return s.token_for(sample_grant()) + ".AAAA"; }},
      {"empty", [](const GrantSigner&) { return std::string(); }},
      {"signature_63_bytes",
       [](const GrantSigner& s) {
         const std::string p = grant_payload_json(sample_grant());
         auto sig = s.sign(p);
         // The span covers the first 63 of the 64 signature bytes.
         return b64(p) + "." + encode_base64url(std::span<const std::uint8_t>(sig.data(), 63));
       }},
      {"signature_65_bytes",
       [](const GrantSigner& s) {
         const std::string p = grant_payload_json(sample_grant());
         auto sig = s.sign(p);
         std::vector<std::uint8_t> longer(sig.begin(), sig.end());
         // The first 64 bytes are still a good signature, so a verifier that ignored the extra
         // byte would let this through.
         longer.push_back(0);
         return b64(p) + "." + encode_base64url(longer);
       }},
      {"signed_over_base64_text",
       [](const GrantSigner& s) {
         // A signature over the encoded text instead of the decoded bytes. The key is right, so
         // what differs is the message that was signed.
         const std::string p64 = b64(grant_payload_json(sample_grant()));
         return p64 + "." + encode_base64url(s.sign(p64));
       }},
      {"signed_by_another_key",
       [](const GrantSigner&) { return GrantSigner(99).token_for(sample_grant()); }},
      {"payload_edited_after_signing",
       [](const GrantSigner& s) {
         const std::string p = grant_payload_json(sample_grant());
         std::string edited = p;
         // Raises max_total_amount from 100000000 to 900000000, the one place where these nine
         // digits occur. The signature below still covers the unedited text.
         edited.replace(edited.find("100000000"), 9, "900000000");
         return b64(edited) + "." + encode_base64url(s.sign(p));
       }},
      {"payload_in_standard_base64",
       [](const GrantSigner& s) {
         std::string t = s.token_for_payload(grant_payload_json(sample_grant()) + "   ?>>");
         const auto dot = t.find('.');
         // The two alphabets differ in two characters: base64url has - and _ where standard base64
         // has + and /. Respelling stops at the dot, so the signature half stays as it was.
         for (std::size_t i = 0; i < dot; ++i) {
           if (t[i] == '-') t[i] = '+';
           if (t[i] == '_') t[i] = '/';
         }
         return t;
       }},
      {"signature_s_plus_l",
       [](const GrantSigner& s) {
         // S + L still satisfies the equation; strict Ed25519 refuses S >= L.
         const std::string p = grant_payload_json(sample_grant());
         auto sig = s.sign(p);
         static const std::uint8_t kL[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                             0xa2, 0xde, 0xf9, 0xde, 0x14, 0, 0, 0, 0, 0, 0, 0, 0,
                                             0, 0, 0, 0, 0, 0, 0, 0x10};
         // Adds L to S, which fills signature bytes 32 to 63 with the lowest byte first. Each
         // round keeps the low 8 bits and carries the rest: 0x20 + 0xed is 0x10d, so 0x0d is
         // stored and 1 carried on. S and L are both below 2^253, so the sum fits in 32 bytes and
         // no carry is lost at the end.
         unsigned carry = 0;
         for (int i = 0; i < 32; ++i) {
           carry += sig[32 + i] + kL[i];
           sig[32 + i] = static_cast<std::uint8_t>(carry);
           carry >>= 8;
         }
         return b64(p) + "." + encode_base64url(sig);
       }},
      {"version_2", [](const GrantSigner& s) { return sign_grant_edit(s, [](OfflineGrant& g) { g.v = 2; }); }},
      {"version_0", [](const GrantSigner& s) { return sign_grant_edit(s, [](OfflineGrant& g) { g.v = 0; }); }},
      {"issued_equals_until",
       [](const GrantSigner& s) {
         // The window must have a positive length, so an end equal to the start is already
         // refused.
         return sign_grant_edit(s, [](OfflineGrant& g) { g.offline_until_ms = g.issued_at_ms; });
       }},
      {"until_before_issued",
       [](const GrantSigner& s) {
         return sign_grant_edit(s, [](OfflineGrant& g) { g.offline_until_ms = g.issued_at_ms - 1; });
       }},
      {"max_sales_negative", [](const GrantSigner& s) { return sign_grant_edit(s, [](OfflineGrant& g) { g.max_sales = -1; }); }},
      {"max_total_negative",
       [](const GrantSigner& s) { return sign_grant_edit(s, [](OfflineGrant& g) { g.max_total_amount = -1; }); }},
      {"empty_grant_id", [](const GrantSigner& s) { return sign_grant_edit(s, [](OfflineGrant& g) { g.grant_id.clear(); }); }},
      {"empty_tenant_id", [](const GrantSigner& s) { return sign_grant_edit(s, [](OfflineGrant& g) { g.tenant_id.clear(); }); }},
      {"empty_catalog_version",
       [](const GrantSigner& s) { return sign_grant_edit(s, [](OfflineGrant& g) { g.catalog_version.clear(); }); }},
      {"quota_qty_negative",
       [](const GrantSigner& s) { return sign_grant_edit(s, [](OfflineGrant& g) { g.quota[1].qty = -1; }); }},
      {"quota_null",
       [](const GrantSigner& s) { return s.token_for_payload(payload_with(R"("quota":[)", R"("quota":null,"x":[)")); }},
      {"quota_entry_missing_qty",
       [](const GrantSigner& s) { return s.token_for_payload(payload_with(R"(,"qty":5000)", "")); }},
      {"grant_id_twice",
       [](const GrantSigner& s) {
         // Both values would be acceptable alone. Refusing the repeat avoids depending on whether
         // a reader keeps the first or the last one.
         return s.token_for_payload(payload_with(R"("grant_id":"grant-1",)", R"("grant_id":"grant-1","grant_id":"grant-2",)"));
       }},
      {"quota_entry_key_twice",
       [](const GrantSigner& s) { return s.token_for_payload(payload_with(R"("qty":5000)", R"("qty":5000,"qty":1)")); }},
      {"trailing_bytes", [](const GrantSigner& s) { return s.token_for_payload(grant_payload_json(sample_grant()) + " x"); }},
      {"two_values", [](const GrantSigner& s) { return s.token_for_payload(grant_payload_json(sample_grant()) + "{}"); }},
      {"byte_order_mark", [](const GrantSigner& s) { return s.token_for_payload("\xEF\xBB\xBF" + grant_payload_json(sample_grant())); }},
      {"missing_shift_id",
       [](const GrantSigner& s) { return s.token_for_payload(payload_with(R"("shift_id":"shift-1",)", "")); }},
      {"integer_with_fraction",
       [](const GrantSigner& s) { return s.token_for_payload(payload_with(R"("max_sales":100)", R"("max_sales":100.0)")); }},
      {"integer_with_exponent",
       [](const GrantSigner& s) { return s.token_for_payload(payload_with(R"("max_sales":100)", R"("max_sales":1e2)")); }},
      {"integer_beyond_64_bits",
       [](const GrantSigner& s) {
         // This is 2^63, one more than the largest 64-bit signed value, which good_payloads
         // accepts. The version case after it uses 2^32 + 1, which would turn into the valid
         // version 1 if it were cut to 32 bits.
         return s.token_for_payload(payload_with(R"("max_total_amount":100000000)", R"("max_total_amount":9223372036854775808)"));
       }},
      {"version_beyond_32_bits",
       [](const GrantSigner& s) { return s.token_for_payload(payload_with(R"("v":1)", R"("v":4294967297)")); }},
      {"number_as_text",
       [](const GrantSigner& s) { return s.token_for_payload(payload_with(R"("max_sales":100)", R"("max_sales":"100")")); }},
      {"text_as_number",
       [](const GrantSigner& s) { return s.token_for_payload(payload_with(R"("user_id":"user-1")", R"("user_id":7)")); }},
      {"array_form_with_15_elements",
       [](const GrantSigner& s) {
         // The array form has 14 places, of which the last, the quota, may be left out. 15
         // elements are too many, and the 12 of the next case lack the catalog version. The values
         // themselves are in range, so the length is what gets refused.
         return s.token_for_payload(R"([1,"g","t","d","b","r","u","s",1,2,0,0,"c",[],"extra"])");
       }},
      {"array_form_without_catalog_version",
       [](const GrantSigner& s) { return s.token_for_payload(R"([1,"g","t","d","b","r","u","s",1,2,0,0])"); }},
      {"payload_not_json", [](const GrantSigner& s) { return s.token_for_payload("grant"); }},
  };
}

class RefusedToken : public ::testing::TestWithParam<BadToken> {};

TEST_P(RefusedToken, IsGrantInvalid) {
  GrantSigner signer;
  expect_grant_invalid(verify_grant_token(GetParam().token(signer), signer.key()));
}

// The name becomes part of the test's name, so gtest needs it to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, RefusedToken, ::testing::ValuesIn(bad_tokens()),
                         [](const auto& p) { return std::string(p.param.name); });

struct GoodPayload {
  const char* name;
  std::string payload;
  std::function<void(OfflineGrant&)> expected_edit;  // applied to sample_grant()
};

std::vector<GoodPayload> good_payloads() {
  // These mark the limits of the strict rules above. Repeated keys are refused in the grant and
  // its quota entries but tolerated inside an unknown key, whose content is skipped. Key order and
  // outer white space do not matter, and a missing quota means an empty one. In the array form a
  // quota entry may be an array or an object, even side by side.
  return {
      {"max_sales_zero", payload_with(R"("max_sales":100)", R"("max_sales":0)"), [](OfflineGrant& g) { g.max_sales = 0; }},
      {"no_quota_key", payload_with(R"(,"quota":[{"variant_id":"v-1","qty":5000},{"variant_id":"v-2","qty":0}])", ""),
       [](OfflineGrant& g) { g.quota.clear(); }},
      {"unknown_key_with_repeats_inside", payload_with(R"("v":1,)", R"("v":1,"note":{"a":1,"a":2},)"),
       [](OfflineGrant&) {}},
      {"keys_in_another_order_and_white_space", " \n" + payload_with(R"("v":1,"grant_id":"grant-1")", R"("grant_id":"grant-1" , "v" : 1)") + " \t\r\n",
       [](OfflineGrant&) {}},
      {"array_form_with_quota",
       R"([1,"grant-1","tenant-1","device-1","branch-1","register-1","user-1","shift-1",1700000000000,1700043200000,100,100000000,"cat-1",[["v-1",5000],{"qty":0,"variant_id":"v-2"}]])",
       [](OfflineGrant&) {}},
      {"array_form_without_quota",
       R"([1,"grant-1","tenant-1","device-1","branch-1","register-1","user-1","shift-1",1700000000000,1700043200000,100,100000000,"cat-1"])",
       [](OfflineGrant& g) { g.quota.clear(); }},
      {"largest_integers",
       payload_with(R"("max_total_amount":100000000)", R"("max_total_amount":9223372036854775807)"),
       [](OfflineGrant& g) { g.max_total_amount = INT64_MAX; }},
  };
}

class AcceptedPayload : public ::testing::TestWithParam<GoodPayload> {};

TEST_P(AcceptedPayload, VerifiesToTheExpectedGrant) {
  GrantSigner signer;
  // The payload text is signed exactly as written, so the verifier sees its spacing and key order
  // unchanged.
  auto r = verify_grant_token(signer.token_for_payload(GetParam().payload), signer.key());
  ASSERT_TRUE(r.ok()) << r.error().display() << " for " << GetParam().payload;
  OfflineGrant expected = sample_grant();
  // Starting from the full sample grant means that fields a case does not touch are compared as
  // well.
  GetParam().expected_edit(expected);
  EXPECT_EQ(*r, expected);
}

INSTANTIATE_TEST_SUITE_P(Table, AcceptedPayload, ::testing::ValuesIn(good_payloads()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(VerifyGrantToken, EmptyDeviceAndShiftAndRepeatedQuotaVariantVerify) {
  // Left to later steps: storing such a grant fails on the quota key.
  GrantSigner signer;
  OfflineGrant g = sample_grant();
  g.device_id.clear();
  g.shift_id.clear();
  // Verification checks neither for repeated variants nor for empty variant ids; both entries for
  // v-1 come back in their order.
  g.quota = {{"v-1", 1}, {"v-1", 2}, {"", 0}};
  auto r = verify_grant_token(signer.token_for(g), signer.key());
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(*r, g);
}

TEST(VerifyGrantToken, SmallOrderKeyRefusesEvenASignatureThatSatisfiesTheEquation) {
  // With A the neutral element, [S]B - [k]A = [S]B for every message, so
  // R = [r]B and S = r satisfy the equation; only the small-order rule stops it.
  auto neutral = parse_grant_public_key(encode_base64url(std::array<std::uint8_t, 32>{1}));
  // The key is a 1 followed by 31 zero bytes, the encoding of the neutral element. Parsing accepts
  // it, so the refusal has to come from verification.
  ASSERT_TRUE(neutral.ok());
  std::array<std::uint8_t, 32> r{};
  crypto_core_ed25519_scalar_random(r.data());
  std::array<std::uint8_t, 64> sig{};
  // Writes R into the first half of the signature. The noclamp variant is needed because clamping
  // would multiply by a changed scalar, and R would no longer match the S copied in below. The
  // random scalar is already below L, so the rule against large S does not refuse it first.
  ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(sig.data(), r.data()), 0);
  std::copy(r.begin(), r.end(), sig.begin() + 32);
  const std::string payload = grant_payload_json(sample_grant());
  expect_grant_invalid(verify_grant_token(b64(payload) + "." + encode_base64url(sig), *neutral));
  // And a real server signature does not verify under it either.
  expect_grant_invalid(verify_grant_token(GrantSigner().token_for(sample_grant()), *neutral));
}

}  // namespace
}  // namespace pelvarok
