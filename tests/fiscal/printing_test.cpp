#include "fiscal/printing.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/hex_bytes.hpp"

namespace pelvarok {
namespace {

using pelvarok::testing::hex_bytes;
using pelvarok::testing::hex_dump;

std::string text(std::string_view ascii) { return hex_dump(ascii); }

// The test receipt's bytes, written out by hand from the layout rules.
const std::string kInit = "1B 40 1B 74 11";
const std::string kCenterEnd = "1D 21 00 1B 45 00 1B 61 00";
const std::string kHeading = "1B 61 01 1B 45 01 1D 21 11 " + text("Pelvarok Zaviv") + " 0A " + kCenterEnd;
const std::string kSubheading = "1B 61 01 " + text("Sinov cheki / ") + " 92 A5 E1 E2 AE A2 EB A9 20 E7 A5 AA 0A " + kCenterEnd;
const std::string kUzbekLatin = "4F 27 7A 62 65 6B 63 68 61 3A 20 6F 27 20 67 27 20 73 68 20 63 68 20 2D";
const std::string kUzbekCyrillic = "93 A7 A1 A5 AA E7 A0 3A 20 E3 20 AA 20 A3 20 E5";
const std::string kQr =
    "1B 61 01 1D 28 6B 04 00 31 41 32 00 1D 28 6B 03 00 31 43 06 1D 28 6B 03 00 31 45 31 "
    "1D 28 6B 16 00 31 50 30 " + text("https://pelvarok.uz") + " 1D 28 6B 03 00 31 51 30 0A 1B 61 00";

TEST(TestReceipt, GoldenBytesOn58mmPaperWithCut) {
  const std::string expected =
      kInit + " " + kHeading + " " + kSubheading + " " + text(std::string(32, '-')) + " 0A " +
      // The Uzbek line wraps at 32: the second row begins with the Cyrillic word.
      kUzbekLatin + " 0A " + kUzbekCyrillic + " 0A " +
      text("Patir non 2 x 4 000" + std::string(8, ' ') + "8 000") + " 0A " +
      "1B 45 01 " + text("Jami" + std::string(18, ' ') + "8 000 so'm") + " 0A 1B 45 00 " +
      text(std::string(32, '-')) + " 0A " + text("Qog'oz: 58 mm, versiya 0.2.2") + " 0A " + kQr + " " +
      "1B 64 04 1D 56 42 00";
  PrinterSettings settings{"XP-58", 58, true, true, true};
  // Even with the drawer allowed, the test receipt is never a cash sale.
  EXPECT_EQ(hex_dump(render_receipt(make_test_document(58), render_options_for(settings, false))),
            hex_dump(hex_bytes(expected)));
}

TEST(TestReceipt, GoldenBytesOn80mmPaperWithoutCut) {
  const std::string expected =
      kInit + " " + kHeading + " " + kSubheading + " " + text(std::string(48, '-')) + " 0A " +
      kUzbekLatin + " 20 " + kUzbekCyrillic + " 0A " +
      text("Patir non 2 x 4 000" + std::string(24, ' ') + "8 000") + " 0A " +
      "1B 45 01 " + text("Jami" + std::string(34, ' ') + "8 000 so'm") + " 0A 1B 45 00 " +
      text(std::string(48, '-')) + " 0A " + text("Qog'oz: 80 mm, versiya 0.2.2") + " 0A " + kQr + " " +
      "1B 64 04";
  PrinterSettings settings{"TM-T20", 80, false, false, true};
  EXPECT_EQ(hex_dump(render_receipt(make_test_document(80), render_options_for(settings, false))),
            hex_dump(hex_bytes(expected)));
}

TEST(RenderOptionsFor, ColumnsByWidthAndDrawerOnlyForCashWhenAllowed) {
  struct Case {
    std::uint8_t width;
    bool cut, open_drawer, cash_sale;
    RenderOptions expected;
  };
  const Case cases[] = {
      {58, true, false, true, {32, true, false}},   // cash sale, drawer not allowed
      {80, false, true, false, {48, false, false}}, // drawer allowed, not a cash sale
      {80, true, true, true, {48, true, true}},
      {0, true, false, false, {32, true, false}},   // below 59 is narrow paper
      {59, true, false, false, {48, true, false}},
  };
  for (const auto& c : cases) {
    auto got = render_options_for(PrinterSettings{"P", c.width, c.cut, c.open_drawer, true}, c.cash_sale);
    EXPECT_EQ(got.columns, c.expected.columns) << int(c.width);
    EXPECT_EQ(got.cut, c.expected.cut) << int(c.width);
    EXPECT_EQ(got.open_drawer, c.expected.open_drawer) << int(c.width) << c.cash_sale;
  }
}

}  // namespace
}  // namespace pelvarok
