/*
 * Pins down how a sale or refund input becomes a fiscal receipt: the exact JSON bytes, the
 * document key, the refusal messages, the accepted limits, the VAT and the payment type. Nearly
 * every test starts from a fresh, valid sale() or refund(), alters a field or two and passes the
 * result to build_fiscal_receipt, so an outcome can be traced to that alteration. The
 * parameterized suites keep the alteration as a callable in a table row and apply it inside the
 * test body. No state is shared between tests.
 */
#include "fiscal/fiscal_document.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace pelvarok {
namespace {

// Gives a line that passes every rule, so a case only has to break what it is about. Units, VAT
// rate, discount, owner type and barcode keep their struct defaults; the golden receipts show the
// first four written as 1, 0, 0 and 0.
FiscalLine line(std::string name, std::int64_t amount) {
  FiscalLine l;
  l.name = std::move(name);
  l.spic = "10202001001000000";
  l.package_code = "1504598";
  l.qty = 1000;
  l.line_amount = amount;
  return l;
}

// A sale of two lines (10,000 and 11,200 with 12% VAT, 1,200 off) paid 20,000 in cash.
FiscalSaleInput sale() {
  FiscalSaleInput in;
  in.operation = Operation::kSale;
  in.order_id = "ord-1";
  in.time = "2024-05-01 14:30:00";
  FiscalLine bread = line("Non", 10000);
  bread.barcode = "4780000000017";
  FiscalLine tea = line("Choy \"Ahmad\" 100g", 11200);
  // Rates are in basis points: 1200 is written as VATPercent 12. VAT is taken from the amount left
  // after the discount, 11200 - 1200 = 10000, which gives 10000 * 1200 / 11200 = 1071 after
  // truncation.
  tea.vat_bp = 1200;
  tea.discount_amount = 1200;
  tea.units = 1489;
  tea.owner_type = 1;
  tea.qty = 2500;
  in.lines = {bread, tea};
  // Exactly the total, 10000 + (11200 - 1200), so neither the underpayment rule nor the change
  // limit is touched. Cases that alter line amounts or discounts usually have to set this again.
  in.cash_amount = 20000;
  return in;
}

FiscalSaleInput refund() {
  FiscalSaleInput in;
  in.operation = Operation::kRefund;
  in.return_id = "ret-9";
  in.client_sale_id = "c-1";
  in.time = "2024-05-02 09:00:05";
  in.lines = {line("Non", 10000)};
  // An empty barcode leaves the Barcode key out of the item altogether, as the refund golden bytes
  // show; it is not written as an empty string.
  in.lines[0].barcode = "";
  in.card_amount = 10000;
  in.refund = RefundRef{"UZ191211501001", 42, "20240501143000", "123456789012"};
  return in;
}

TEST(FiscalReceiptDocument, SaleGoldenBytes) {
  auto doc = build_fiscal_receipt(sale());
  // The streamed message is evaluated only when the assertion fails, so error() is not called on a
  // successful result. The other assertions here that stream error() or a dereferenced result rely
  // on the same thing.
  ASSERT_TRUE(doc.ok()) << doc.error().display();
  // Compares whole bytes, so key order, spacing and escaping all count. Keys come out in
  // alphabetical order, Price stays at 11200 before the discount, and order_id does not appear in
  // the receipt. The tea line has no barcode and so no Barcode key.
  EXPECT_EQ(write_fiscal_receipt(*doc),
            R"({"Items":[{"Amount":1000,"Barcode":"4780000000017","Discount":0,"Labels":[],"Name":"Non","Other":0,)"
            R"("OwnerType":0,"PackageCode":"1504598","Price":10000,"SPIC":"10202001001000000","Units":1,"VAT":0,)"
            R"("VATPercent":0},{"Amount":2500,"Discount":1200,"Labels":[],"Name":"Choy \"Ahmad\" 100g","Other":0,)"
            R"("OwnerType":1,"PackageCode":"1504598","Price":11200,"SPIC":"10202001001000000","Units":1489,"VAT":1071,)"
            R"("VATPercent":12}],"Operation":0,"PaymentType":1,"ReceivedCard":0,"ReceivedCash":20000,)"
            R"("Time":"2024-05-01 14:30:00","Type":0})");
  EXPECT_EQ(*fiscal_receipt_total(sale()), 20000);
}

TEST(FiscalReceiptDocument, RefundGoldenBytes) {
  auto doc = build_fiscal_receipt(refund());
  ASSERT_TRUE(doc.ok()) << doc.error().display();
  // RefundInfo appears only in this receipt, and its ReceiptSeq is a number while FiscalSign stays
  // a string. The return and client sale ids are left out, just as order_id is for a sale.
  EXPECT_EQ(write_fiscal_receipt(*doc),
            R"({"Items":[{"Amount":1000,"Discount":0,"Labels":[],"Name":"Non","Other":0,"OwnerType":0,)"
            R"("PackageCode":"1504598","Price":10000,"SPIC":"10202001001000000","Units":1,"VAT":0,"VATPercent":0}],)"
            R"("Operation":1,"PaymentType":2,"ReceivedCard":10000,"ReceivedCash":0,)"
            R"("RefundInfo":{"DateTime":"20240501143000","FiscalSign":"123456789012","ReceiptSeq":42,)"
            R"("TerminalID":"UZ191211501001"},"Time":"2024-05-02 09:00:05","Type":0})");
}

TEST(FiscalReceiptDocument, NameIsCutTo250CharactersButMessagesQuoteItWhole) {
  FiscalSaleInput in = sale();
  std::string name;
  // Each letter takes two bytes in UTF-8, so the name is 600 bytes long. A cut counted in bytes
  // would keep only 125 letters and fail the check below.
  for (int i = 0; i < 300; ++i) name += "ш";
  in.lines[0].name = name;
  auto doc = build_fiscal_receipt(in);
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ((*doc)["Items"][0]["Name"].get<std::string>(), name.substr(0, 500));  // 250 two-byte letters
  // Breaks a rule whose message quotes the name. All 300 letters must come back, so the cut
  // applies to the written Name field and not to the text used in errors.
  in.lines[0].spic = "1";
  auto refused = build_fiscal_receipt(in);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, name + ": MXIK kodi 17 raqam bo'lishi kerak (mahsulot kartasida to'ldiring)");
}

TEST(FiscalReceiptDocument, BarcodeOfOneSpaceIsKept) {
  FiscalSaleInput in = sale();
  in.lines[0].barcode = " ";
  auto doc = build_fiscal_receipt(in);
  ASSERT_TRUE(doc.ok());
  // Only a truly empty barcode is dropped; whitespace is neither trimmed nor treated as empty.
  EXPECT_EQ((*doc)["Items"][0]["Barcode"], " ");
}

// ---- document keys ----

struct KeyCase {
  // Becomes the last part of the test's name through the generator lambda, so it must be unique
  // within its table and hold only characters GoogleTest accepts there, such as letters and
  // digits.
  std::string name;
  std::function<void(FiscalSaleInput&)> change;
  std::string key;  // empty: refused
};

class DocumentKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(DocumentKeys, KeyOrRefusal) {
  FiscalSaleInput in = sale();
  // Clears the only id that sale() sets, so each row starts with no ids and states exactly the
  // ones it needs.
  in.order_id.reset();
  GetParam().change(in);
  auto key = fiscal_doc_key(in);
  if (GetParam().key.empty()) {
    ASSERT_FALSE(key.ok()) << *key;
    EXPECT_EQ(key.error().code, "fiscal_invalid");
    EXPECT_EQ(key.error().message,
              "Hujjat aniqlanmadi: savdo uchun order_id yoki client_sale_id, qaytarish uchun return_id kerak");
    auto built = build_fiscal_receipt(in);
    ASSERT_FALSE(built.ok());
    // The builder must pass on the key function's error unchanged. In the RefundWithoutReturnId
    // row the refund reference is missing as well, so this also fixes that the key is checked
    // before the reference.
    EXPECT_EQ(built.error(), key.error());
  } else {
    ASSERT_TRUE(key.ok()) << key.error().display();
    EXPECT_EQ(*key, GetParam().key);
  }
}

// A sale needs exactly one of order_id and client_sale_id and no return_id, while a refund needs
// return_id and ignores the other two. Presence is what counts, not content: an empty order_id
// still yields "sale:", which is not an empty string and so is not mistaken for a refusal row.
INSTANTIATE_TEST_SUITE_P(
    Ids, DocumentKeys,
    ::testing::Values(
        KeyCase{"OnlineSale", [](auto& in) { in.order_id = "o 1"; }, "sale:o 1"},
        KeyCase{"OfflineSale", [](auto& in) { in.client_sale_id = "C-9"; }, "offline:C-9"},
        KeyCase{"EmptyIdCountsAsPresent", [](auto& in) { in.order_id = ""; }, "sale:"},
        KeyCase{"SaleWithBothIds", [](auto& in) { in.order_id = "o"; in.client_sale_id = "c"; }, ""},
        KeyCase{"SaleWithNeither", [](auto&) {}, ""},
        KeyCase{"SaleWithReturnId", [](auto& in) { in.order_id = "o"; in.return_id = "r"; }, ""},
        KeyCase{"RefundWithAnyOtherIds",
                [](auto& in) { in.operation = Operation::kRefund; in.return_id = "r1"; in.order_id = "o"; in.client_sale_id = "c"; },
                "refund:r1"},
        KeyCase{"RefundWithoutReturnId", [](auto& in) { in.operation = Operation::kRefund; in.order_id = "o"; }, ""}),
    [](const auto& case_info) { return case_info.param.name; });

// ---- one row per refusal, in the order the rules run ----

struct RefusalCase {
  std::string name;
  std::function<void(FiscalSaleInput&)> change;
  std::string message;
};

class DocumentRefusals : public ::testing::TestWithParam<RefusalCase> {};

// Only the first broken rule is reported. Rows that break two rules at once, such as NegativeCard
// with its empty spic, fix the order between them, so reordering checks in the builder can fail
// here even if each check still works.
TEST_P(DocumentRefusals, FirstFailingRuleAnswers) {
  FiscalSaleInput in = sale();
  GetParam().change(in);
  auto doc = build_fiscal_receipt(in);
  ASSERT_FALSE(doc.ok()) << write_fiscal_receipt(*doc);
  EXPECT_EQ(doc.error().code, "fiscal_invalid");
  EXPECT_EQ(doc.error().message, GetParam().message);
  EXPECT_FALSE(doc.error().details.has_value());
}

// Each line has amount 1, so the receipt total equals n. The accepted case of 1000 lines therefore
// pays 1000.
std::vector<FiscalLine> many_lines(std::size_t n) { return std::vector<FiscalLine>(n, line("x", 1)); }
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();

// Amounts are in hundredths of a so'm: the total is 20000, and paying 30001 leaves 10001 over,
// just past the 100 so'm limit of 10000. LinesSumOverflows still overflows after the second line's
// 1200 discount, because kMax + (kMax - 1200) does not fit in 64 bits.
INSTANTIATE_TEST_SUITE_P(
    Rules, DocumentRefusals,
    ::testing::Values(
        // The empty list is refused before the (also broken) time is looked at.
        RefusalCase{"NoLines", [](auto& in) { in.lines.clear(); in.time = "x"; }, "Chekda mahsulot yo'q"},
        RefusalCase{"TooManyLines", [](auto& in) { in.lines = many_lines(1001); }, "Chekda juda ko'p qator"},
        RefusalCase{"TimeWithT", [](auto& in) { in.time = "2024-05-01T14:30:00"; }, "Chek vaqti noto'g'ri"},
        RefusalCase{"Time20Bytes", [](auto& in) { in.time = "2024-05-01 14:30:000"; }, "Chek vaqti noto'g'ri"},
        RefusalCase{"NegativeCard", [](auto& in) { in.card_amount = -1; in.lines[0].spic = ""; },
                    "To'lov summasi manfiy bo'lmaydi"},
        RefusalCase{"SpicWithTrailingSpace", [](auto& in) { in.lines[1].spic = "10202001001000000 "; },
                    "Choy \"Ahmad\" 100g: MXIK kodi 17 raqam bo'lishi kerak (mahsulot kartasida to'ldiring)"},
        RefusalCase{"PackageCode21Digits", [](auto& in) { in.lines[0].package_code = std::string(21, '1'); },
                    "Non: qadoq kodi yo'q (mahsulot kartasida to'ldiring)"},
        RefusalCase{"PackageCodeEmpty", [](auto& in) { in.lines[0].package_code = ""; },
                    "Non: qadoq kodi yo'q (mahsulot kartasida to'ldiring)"},
        RefusalCase{"ZeroQty", [](auto& in) { in.lines[0].qty = 0; }, "Non: miqdor va summa musbat bo'lishi kerak"},
        RefusalCase{"ZeroAmount", [](auto& in) { in.lines[0].line_amount = 0; },
                    "Non: miqdor va summa musbat bo'lishi kerak"},
        RefusalCase{"NegativeDiscount", [](auto& in) { in.lines[0].discount_amount = -1; },
                    "Non: chegirma summadan katta"},
        RefusalCase{"DiscountAboveAmount", [](auto& in) { in.lines[0].discount_amount = 10001; },
                    "Non: chegirma summadan katta"},
        RefusalCase{"VatNotWholePercent", [](auto& in) { in.lines[0].vat_bp = 1250; },
                    "Non: QQS stavkasi butun foiz bo'lishi kerak"},
        RefusalCase{"VatAbove100", [](auto& in) { in.lines[0].vat_bp = 10100; },
                    "Non: QQS stavkasi butun foiz bo'lishi kerak"},
        RefusalCase{"OwnerType3", [](auto& in) { in.lines[0].owner_type = 3; }, "Non: egalik turi noto'g'ri"},
        RefusalCase{"LinesSumOverflows",
                    [](auto& in) { in.lines[0].line_amount = kMax; in.lines[1].line_amount = kMax; },
                    "Chek summasi juda katta"},
        RefusalCase{"PaymentsSumOverflows", [](auto& in) { in.cash_amount = kMax; in.card_amount = kMax; },
                    "To'lov summasi juda katta"},
        RefusalCase{"PaidTooLittle", [](auto& in) { in.cash_amount = 19999; },
                    "Qabul qilingan pul chek summasidan kam"},
        RefusalCase{"ChangeAbove100Som", [](auto& in) { in.cash_amount = 30001; in.refund = RefundRef{}; },
                    "Qabul qilingan pul chek summasidan 100 so'mdan ortiq (qaytim chekka kirmaydi)"},
        RefusalCase{"SaleWithRefundRef", [](auto& in) { in.refund = RefundRef{"T", 1, "20240501143000", "123456789012"}; },
                    "Savdo chekida qaytarish ma'lumoti bo'lmaydi"},
        RefusalCase{"RefundWithoutRef",
                    [](auto& in) { in.operation = Operation::kRefund; in.return_id = "r"; },
                    "Qaytarish uchun asl fiskal chek kerak"},
        RefusalCase{"RefundSeqZero",
                    [](auto& in) { in.operation = Operation::kRefund; in.return_id = "r";
                                   // return_id has to be set in these refund rows, or the missing
                                   // document key would be refused instead of the reference.
                                   in.refund = RefundRef{"T", 0, "20240501143000", "123456789012"}; },
                    "Asl fiskal chek ma'lumoti noto'g'ri"},
        RefusalCase{"RefundSignElevenDigits",
                    [](auto& in) { in.operation = Operation::kRefund; in.return_id = "r";
                                   // Eleven digits, one short of the twelve used in the accepted
                                   // references.
                                   in.refund = RefundRef{"T", 1, "20240501143000", "12345678901"}; },
                    "Asl fiskal chek ma'lumoti noto'g'ri"},
        RefusalCase{"RefundTimeWithSeparators",
                    [](auto& in) { in.operation = Operation::kRefund; in.return_id = "r";
                                   // The reference wants its time as fourteen bare digits, unlike
                                   // the receipt's own time, which needs its separators.
                                   in.refund = RefundRef{"T", 1, "2024-05-01 14:30", "123456789012"}; },
                    "Asl fiskal chek ma'lumoti noto'g'ri"}),
    [](const auto& case_info) { return case_info.param.name; });

// ---- accepted edges ----

struct AcceptCase {
  std::string name;
  std::function<void(FiscalSaleInput&)> change;
};

class DocumentAccepts : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(DocumentAccepts, Builds) {
  FiscalSaleInput in = sale();
  GetParam().change(in);
  auto doc = build_fiscal_receipt(in);
  EXPECT_TRUE(doc.ok()) << doc.error().display();
}

// These rows sit right at the limits whose far side is refused above: 1000 lines, a 20-digit
// package code, a discount equal to the amount, and 30000 - 20000 = 10000 of change. Month13Hour99
// shows that the time is checked for its shape and not as a real calendar date.
INSTANTIATE_TEST_SUITE_P(
    Edges, DocumentAccepts,
    ::testing::Values(
        AcceptCase{"ThousandLines", [](auto& in) { in.lines = many_lines(1000); in.cash_amount = 1000; }},
        AcceptCase{"Month13Hour99", [](auto& in) { in.time = "2024-13-01 99:30:00"; }},
        AcceptCase{"PackageCode20Digits", [](auto& in) { in.lines[0].package_code = std::string(20, '9'); }},
        AcceptCase{"PackageCodeOneDigit", [](auto& in) { in.lines[0].package_code = "7"; }},
        AcceptCase{"DiscountEqualsAmount", [](auto& in) { in.lines[0].discount_amount = 10000; in.cash_amount = 10000; }},
        AcceptCase{"ChangeOf100Som", [](auto& in) { in.cash_amount = 30000; }},
        AcceptCase{"RefundEmptyTerminal",
                   [](auto& in) { in.operation = Operation::kRefund; in.return_id = "r";
                                  // An empty terminal id is accepted, although the sequence
                                  // number, sign and time of the same reference are checked.
                                  in.refund = RefundRef{"", 1, "20240501143000", "123456789012"}; }}),
    [](const auto& case_info) { return case_info.param.name; });

// ---- VAT ----

struct VatCase {
  // The amount with VAT already inside it. The test adds no discount, so it is also the line
  // amount and the cash paid.
  std::int64_t net;
  std::int64_t vat_bp;
  std::int64_t vat;
  std::int64_t percent;
};

class ContainedVat : public ::testing::TestWithParam<VatCase> {};

// Checks the formula net * vat_bp / (10000 + vat_bp) twice, by a direct call and through the built
// receipt, so the two cannot drift apart.
TEST_P(ContainedVat, IsTruncatedNeverRoundedUp) {
  const auto& c = GetParam();
  EXPECT_EQ(contained_vat(c.net, c.vat_bp), c.vat);
  FiscalSaleInput in = sale();
  in.lines = {line("x", c.net)};
  in.lines[0].vat_bp = c.vat_bp;
  in.cash_amount = c.net;
  auto doc = build_fiscal_receipt(in);
  ASSERT_TRUE(doc.ok()) << doc.error().display();
  EXPECT_EQ((*doc)["Items"][0]["VAT"].get<std::int64_t>(), c.vat);
  EXPECT_EQ((*doc)["Items"][0]["VATPercent"].get<std::int64_t>(), c.percent);
}

// 10001 at 100% gives 5000.5 and must stay 5000, and 1 at 12% gives 0. For kMax the exact result
// ends in .75, so both rounding and a 64-bit product would give a wrong number.
INSTANTIATE_TEST_SUITE_P(Rates, ContainedVat,
                         ::testing::Values(VatCase{11200, 1200, 1200, 12}, VatCase{10000, 1200, 1071, 12},
                                           VatCase{10000, 10000, 5000, 100}, VatCase{10001, 10000, 5000, 100},
                                           VatCase{1, 1200, 0, 12}, VatCase{10000, 0, 0, 0},
                                           VatCase{10000, 100, 99, 1},
                                           // The product needs more than 64 bits.
                                           VatCase{kMax, 1200, 988218432520154550, 12}));

// ---- payment type ----

struct PaymentCase {
  std::int64_t cash;
  std::int64_t card;
  int type;
};

class PaymentType : public ::testing::TestWithParam<PaymentCase> {};

// Cash alone gives 1, card alone gives 2 and both together give 4. Each row must cover the 1000000
// total without going more than 10000 over it; 1010000 in cash sits exactly on that limit.
TEST_P(PaymentType, FollowsWhichAmountsArePositive) {
  FiscalSaleInput in = sale();
  in.lines = {line("x", 1000000)};
  in.cash_amount = GetParam().cash;
  in.card_amount = GetParam().card;
  auto doc = build_fiscal_receipt(in);
  ASSERT_TRUE(doc.ok()) << doc.error().display();
  EXPECT_EQ((*doc)["PaymentType"], GetParam().type);
  EXPECT_EQ((*doc)["ReceivedCash"], GetParam().cash);
  EXPECT_EQ((*doc)["ReceivedCard"], GetParam().card);
}

INSTANTIATE_TEST_SUITE_P(Amounts, PaymentType,
                         ::testing::Values(PaymentCase{1010000, 0, 1}, PaymentCase{0, 1000000, 2},
                                           PaymentCase{500000, 500000, 4}, PaymentCase{1, 1000000, 4}));

TEST(PaymentTypeWithZeroTotal, BothZeroGivesFour) {
  FiscalSaleInput in = sale();
  in.lines = {line("x", 5000)};
  // A line amount of zero is refused, so a discount equal to the amount is the way to reach a zero
  // total, and only then can both payments be zero. The type is then 4, the same as for a mixed
  // payment, and not 1 or 2.
  in.lines[0].discount_amount = 5000;
  in.cash_amount = 0;
  auto doc = build_fiscal_receipt(in);
  ASSERT_TRUE(doc.ok()) << doc.error().display();
  EXPECT_EQ((*doc)["PaymentType"], 4);
}

}  // namespace
}  // namespace pelvarok
