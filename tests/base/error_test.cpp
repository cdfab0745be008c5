/*
 * Pins the texts and codes an OfflineError carries: its one-line display form, its diagnostic form
 * with and without details, and what the ready-made constructors put in it. The first two tests
 * build errors directly with make_error, while the constructors share one parameterised test that
 * takes one ConstructorCase at a time. Texts are compared whole, so rewording a message means
 * changing its row too.
 */
#include "base/error.hpp"

#include <gtest/gtest.h>

namespace pelvarok {
namespace {

TEST(OfflineError, DisplayFormIsCodeColonMessageOnOneLine) {
  auto e = make_error("grant_key_invalid", "Server kaliti yaroqsiz");
  EXPECT_EQ(e.display(), "grant_key_invalid: Server kaliti yaroqsiz");
}

TEST(OfflineError, DiagnosticNamesRecordAndFields) {
  // Without details the diagnostic still names the field and writes None; with them the record is
  // wrapped in Some. The quotes around code and message belong to the text.
  EXPECT_EQ(make_error("no_grant", "x").diagnostic(),
            "OfflineError { code: \"no_grant\", message: \"x\", details: None }");
  EXPECT_EQ(make_error("total_changed", "y", AmountMismatch{100, 90}).diagnostic(),
            "OfflineError { code: \"total_changed\", message: \"y\", details: Some(AmountMismatch { "
            "expected_amount: 100, actual_amount: 90 }) }");
}

// An error as its constructor built it, beside the literal code and message it must hold. Several
// rows share a code, such as storage_error, so the message tells them apart.
struct ConstructorCase {
  const char* name;
  OfflineError error;
  const char* code;
  const char* message;
};

class SharedConstructors : public ::testing::TestWithParam<ConstructorCase> {};

TEST_P(SharedConstructors, GiveTheirCodeAndMessageWithoutDetails) {
  const auto& c = GetParam();
  EXPECT_EQ(c.error.code, c.code);
  EXPECT_EQ(c.error.message, c.message);
  EXPECT_FALSE(c.error.details.has_value());
}

// A row's name becomes part of its test's name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    All, SharedConstructors,
    ::testing::Values(
        ConstructorCase{"json_with_position", error_from_json_failure("key must be a string", 1, 7), "storage_error",
                        "key must be a string at line 1 column 7"},
        ConstructorCase{"json_without_position", error_from_json_failure("out of memory"), "storage_error",
                        "out of memory"},
        ConstructorCase{"fiscal_not_found", err_fiscal_receipt_not_found(), "not_found", "Fiskal chek topilmadi"},
        ConstructorCase{"fiscal_not_chosen", err_fiscal_module_not_chosen(), "fiscal_invalid",
                        "Fiskal modul tanlanmagan"},
        ConstructorCase{"port_not_opened", err_login_port_not_opened("Address in use \"x\"\nmore"), "login_listener",
                        "Kirish uchun lokal port ochilmadi: Address in use \"x\"\nmore"},
        ConstructorCase{"port_unknown", err_login_port_unknown(), "login_listener", "Lokal port aniqlanmadi"},
        ConstructorCase{"no_device_secret", err_no_device_secret(), "bad_response",
                        "Server qurilma kalitini qaytarmadi"},
        ConstructorCase{"sale_missing", err_sale_missing(), "storage_error", "Savdo topilmadi"},
        ConstructorCase{"no_grant", err_no_grant(), "no_grant",
                        "Offline savdo ruxsati yo'q. Internetga ulanib smenani yangilang"},
        ConstructorCase{"no_snapshot", err_no_snapshot(), "no_snapshot", "Katalog yuklanmagan. Internetga ulaning"},
        ConstructorCase{"unknown_variant", err_unknown_variant(), "unknown_variant",
                        "Mahsulot offline katalogda topilmadi"},
        ConstructorCase{"total_too_large", err_sale_total_too_large(), "invalid_items", "Savdo summasi juda katta"},
        ConstructorCase{"not_saved", err_sale_not_saved(), "storage_error", "Savdo saqlanmadi"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace pelvarok
