/*
 * Tests the renderer that turns a receipt document into ESC/POS bytes, from the smallest step up.
 * Text is wrapped and paired in characters first, and only the finished rows are folded and
 * encoded to code page 866. The append functions add one line's bytes to the end of the caller's
 * string, so each check starts from a fresh one or from known content. The last tests run whole
 * documents through render_receipt, which puts the initial bytes in front and the job end behind.
 */
#include "fiscal/receipt_render.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/receipt_document.hpp"
#include "support/hex_bytes.hpp"

namespace pelvarok {
namespace {

using pelvarok::testing::hex_bytes;
using pelvarok::testing::hex_dump;

// Parses spaced hex into raw bytes, the reverse of dump. Expected values go through both, so
// spacing cannot cause a mismatch and a failure shows readable hex.
std::string hex(std::string_view text) { return hex_bytes(text); }
std::string dump(std::string_view bytes) { return hex_dump(bytes); }

std::string ascii_hex(std::string_view text) { return dump(text); }

// ---- encoding ------------------------------------------------------------

struct EncodeCase {
  // The name ends up in the gtest name, which accepts only letters, digits and underscores and
  // must be unique within the suite.
  const char* name;
  std::string text;
  std::string expected;  // hex
};

class EncodePrinterText : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodePrinterText, GivesCodePage866Bytes) {
  EXPECT_EQ(dump(encode_printer_text(GetParam().text)), dump(hex(GetParam().expected)));
}

// Folding runs first, then mapping: Ў becomes У and so byte 93, while line breaks disappear. A
// character without a mapping gives one 3F however many bytes it had. Є and box drawing have
// places in code page 866 but are expected as 3F too, so the encoder maps only part of the page.
// The literal "\xFF" "b" is split because b would otherwise be read as a hex digit.
INSTANTIATE_TEST_SUITE_P(
    Examples, EncodePrinterText,
    ::testing::Values(
        EncodeCase{"empty", "", ""},
        EncodeCase{"russian_part_of_test_heading", "Sinov cheki / Тестовый чек",
                   ascii_hex("Sinov cheki / ") + " 92 A5 E1 E2 AE A2 EB A9 20 E7 A5 AA"},
        EncodeCase{"uzbek_cyrillic_word_folds", "Ўзбекча", "93 A7 A1 A5 AA E7 A0"},
        EncodeCase{"uzbek_cyrillic_letters_fold", "ў қ ғ ҳ", "E3 20 AA 20 A3 20 E5"},
        EncodeCase{"uzbek_cyrillic_capitals_fold", "ЎҚҒҲ", "93 8A 83 95"},
        EncodeCase{"yo_and_numero", "Ёё№", "F0 F1 FC"},
        EncodeCase{"cyrillic_range_ends", "АЯапря", "80 9F A0 AF E0 EF"},
        EncodeCase{"turned_comma_and_em_dash", "o\u02BB \u2014", "6F 27 20 2D"},
        EncodeCase{"all_apostrophes", "`\u00B4\u02BB\u02BC\u2018\u2019", "27 27 27 27 27 27"},
        EncodeCase{"all_double_quotes", "\u00AB\u00BB\u201C\u201D", "22 22 22 22"},
        EncodeCase{"dashes_ellipsis_times", "\u2013\u2212\u2026\u00D7", "2D 2D 2E 78"},
        EncodeCase{"spaces_fold_to_space", "a\tb\u00A0c\u202Fd", "61 20 62 20 63 20 64"},
        EncodeCase{"line_breaks_dropped", "a\r\nb", "61 62"},
        EncodeCase{"unmapped_become_question_marks", "\u00E9\u20AC\u00B7", "3F 3F 3F"},
        EncodeCase{"ukrainian_and_box_drawing_not_mapped", "\u0404\u2500", "3F 3F"},
        EncodeCase{"four_byte_character_is_one_mark", "\xF0\x9F\x98\x80", "3F"},
        EncodeCase{"invalid_utf8_byte_is_one_mark", "a\xFF" "b", "61 3F 62"},
        // Text from a server or a customer must never become a printer command.
        EncodeCase{"escape_and_gs_cannot_pass", "\x1B@\x1DV", "3F 40 3F 56"},
        EncodeCase{"nul_and_delete_cannot_pass", std::string("a\0b\x7F", 4), "61 3F 62 3F"},
        EncodeCase{"other_controls_cannot_pass", "\x01\x08\x0B\x0C\x1F", "3F 3F 3F 3F 3F"},
        EncodeCase{"c1_controls_cannot_pass", "\u0085\u009B", "3F 3F"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(FoldPrinterChar, DropsOnlyLineBreaksAndKeepsOthersUnchanged) {
  EXPECT_EQ(fold_printer_char(U'\n'), std::nullopt);
  EXPECT_EQ(fold_printer_char(U'\r'), std::nullopt);
  EXPECT_EQ(fold_printer_char(U'\t'), U' ');
  EXPECT_EQ(fold_printer_char(U'\u040E'), U'\u0423');
  // Folding does not judge whether the printer has the character: this one passes through, and the
  // encoder turns it into 3F.
  EXPECT_EQ(fold_printer_char(U'\u00B7'), U'\u00B7');
  EXPECT_EQ(fold_printer_char(U'Q'), U'Q');
}

// ---- wrapping ------------------------------------------------------------

struct WrapCase {
  const char* name;
  std::string text;
  std::size_t width;
  std::vector<std::string> rows;
};

class WrapText : public ::testing::TestWithParam<WrapCase> {};

TEST_P(WrapText, BreaksIntoRows) { EXPECT_EQ(wrap_text(GetParam().text, GetParam().width), GetParam().rows); }

// Words are joined by single spaces while they fit. A word longer than the width starts on a new
// row and is cut, and its last piece can share a row, as in fg + space + hi = 5. Only LF splits
// segments, and an empty one still gives a row. Tab and CR stay inside a word and count, so ab CR
// c and d would need 6 columns and are parted.
INSTANTIATE_TEST_SUITE_P(
    Examples, WrapText,
    ::testing::Values(
        WrapCase{"long_word_then_short", "abcdefghij k", 5, {"abcde", "fghij", "k"}},
        WrapCase{"short_word_then_long", "ab cdefghij", 5, {"ab", "cdefg", "hij"}},
        WrapCase{"last_piece_shares_row", "abcdefg hi", 5, {"abcde", "fg hi"}},
        WrapCase{"exact_fit_with_space", "ab cd", 5, {"ab cd"}},
        WrapCase{"one_over", "ab cde", 5, {"ab", "cde"}},
        WrapCase{"letter_then_lf", "a\n", 5, {"a", ""}},
        WrapCase{"two_spaces", "  ", 5, {""}},
        WrapCase{"empty", "", 5, {""}},
        WrapCase{"runs_of_spaces_collapse", "  a   b  ", 5, {"a b"}},
        WrapCase{"lf_splits_segments", "a\n\nb", 5, {"a", "", "b"}},
        WrapCase{"tab_belongs_to_word", "a\tb c", 3, {"a\tb", "c"}},
        WrapCase{"cr_counts_as_a_character", "ab\rc d", 5, {"ab\rc", "d"}},
        WrapCase{"width_zero_is_one", "ab", 0, {"a", "b"}},
        WrapCase{"characters_not_bytes", "Ўзбекча ўқ", 10, {"Ўзбекча ўқ"}},
        WrapCase{"turned_comma_counts_one_character", "o\u02BB o\u02BB", 5, {"o\u02BB o\u02BB"}},
        WrapCase{"cyrillic_long_word_cut_by_characters", "ЁёЁёЁ", 2, {"Ёё", "Ёё", "Ё"}},
        WrapCase{"test_receipt_uzbek_line_at_32",
                 "O\u02BBzbekcha: o\u02BB g\u02BB sh ch \u2014 Ўзбекча: ў қ ғ ҳ", 32,
                 {"O\u02BBzbekcha: o\u02BB g\u02BB sh ch \u2014", "Ўзбекча: ў қ ғ ҳ"}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(WrapText, NoRowIsWiderThanTheWidth) {
  // The longest word has 33 letters, so it must be cut at each width tried. The text is ASCII,
  // which makes row.size() the number of characters.
  const std::string text = "Lorem ipsum dolor sit amet, consectetuerAdipiscingElitSedDiam nonummy nibh";
  for (std::size_t width = 1; width <= 20; ++width) {
    for (const auto& row : wrap_text(text, width)) EXPECT_LE(row.size(), width) << width << ": " << row;
  }
}

// ---- pairs ---------------------------------------------------------------

struct PairCase {
  const char* name;
  std::string left;
  std::string right;
  std::size_t columns;
  std::vector<std::string> rows;
};

class LayoutPair : public ::testing::TestWithParam<PairCase> {};

TEST_P(LayoutPair, AlignsTheRightText) {
  EXPECT_EQ(layout_pair(GetParam().left, GetParam().right, GetParam().columns), GetParam().rows);
}

// The right text joins the last row of the left when at least one space remains between them: 26 +
// 1 + 5 = 32 shares a row, while 27 + 1 + 5 = 33 does not and puts it right-aligned on the row
// below. A right text as wide as the paper or wider is not padded and wraps by itself. Empty texts
// still give a full row of spaces.
INSTANTIATE_TEST_SUITE_P(
    Examples, LayoutPair,
    ::testing::Values(
        PairCase{"item_row", "Patir non 2 x 4 000", "8 000", 32, {"Patir non 2 x 4 000" + std::string(8, ' ') + "8 000"}},
        PairCase{"total_row", "Jami", "8 000 so'm", 32, {"Jami" + std::string(18, ' ') + "8 000 so'm"}},
        PairCase{"item_row_at_48", "Patir non 2 x 4 000", "8 000", 48,
                 {"Patir non 2 x 4 000" + std::string(24, ' ') + "8 000"}},
        PairCase{"left_27_right_5_needs_two_rows", std::string(27, 'L'), "RRRRR", 32,
                 {std::string(27, 'L'), std::string(27, ' ') + "RRRRR"}},
        PairCase{"left_26_right_5_fits_one_space", std::string(26, 'L'), "RRRRR", 32,
                 {std::string(26, 'L') + " RRRRR"}},
        PairCase{"right_of_32_is_not_aligned", "Chegirma", std::string(32, 'R'), 32,
                 {"Chegirma", std::string(32, 'R')}},
        PairCase{"right_of_40_wraps_on_its_own", "Izoh", std::string(40, 'R'), 32,
                 {"Izoh", std::string(32, 'R'), std::string(8, 'R')}},
        PairCase{"wrapped_left_shares_last_row", "Juda uzun nomli mahsulot non va choy", "12 000", 32,
                 {"Juda uzun nomli mahsulot non va", "choy" + std::string(22, ' ') + "12 000"}},
        PairCase{"empty_texts_give_a_row_of_spaces", "", "", 32, {std::string(32, ' ')}},
        PairCase{"empty_left", "", "5 000", 32, {std::string(27, ' ') + "5 000"}},
        PairCase{"cyrillic_counted_by_characters", "Итого", "8 000", 16, {"Итого      8 000"}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- line blocks ---------------------------------------------------------

const std::string kCenterEnd = "1D 21 00 1B 45 00 1B 61 00";

// The row ends with 0A while centring still holds, and then size, bold and alignment are reset,
// even when only centring was on. Later lines can thus rely on plain left-aligned text.
TEST(CenterLine, PlainBoldAndBigBytes) {
  struct Case {
    bool bold, big;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {false, false, "1B 61 01 " + ascii_hex("Salom") + " 0A " + kCenterEnd},
      {true, false, "1B 61 01 1B 45 01 " + ascii_hex("Salom") + " 0A " + kCenterEnd},
      {false, true, "1B 61 01 1D 21 11 " + ascii_hex("Salom") + " 0A " + kCenterEnd},
      {true, true, "1B 61 01 1B 45 01 1D 21 11 " + ascii_hex("Salom") + " 0A " + kCenterEnd},
  };
  for (const auto& c : cases) {
    std::string out;
    append_center_line(out, "Salom", c.bold, c.big, 32);
    EXPECT_EQ(dump(out), dump(hex(c.expected))) << "bold=" << c.bold << " big=" << c.big;
  }
}

TEST(CenterLine, BigHalvesTheColumns) {
  // 25 letters: one row at 48 columns, but big text wraps at 24.
  const std::string word = "Pelvarok Zaviv do'koni ok";  // 25 characters
  std::string normal, big;
  append_center_line(normal, word, false, false, 48);
  // Adding " ok" to the first 22 characters would make 25, over the 24 that big text gets. The
  // size command is sent once and holds for both rows.
  append_center_line(big, word, false, true, 48);
  EXPECT_EQ(dump(normal), dump(hex("1B 61 01 " + ascii_hex(word) + " 0A " + kCenterEnd)));
  EXPECT_EQ(dump(big), dump(hex("1B 61 01 1D 21 11 " + ascii_hex("Pelvarok Zaviv do'koni") + " 0A " +
                                ascii_hex("ok") + " 0A " + kCenterEnd)));
  std::string big32;
  append_center_line(big32, "Pelvarok Zaviv", false, true, 32);  // 14 characters fit 16
  EXPECT_EQ(dump(big32), dump(hex("1B 61 01 1D 21 11 " + ascii_hex("Pelvarok Zaviv") + " 0A " + kCenterEnd)));
}

TEST(TextLine, BytesWithAndWithoutBold) {
  std::string plain, bold, empty, multi;
  append_text_line(plain, "Rahmat!", false, 32);
  append_text_line(bold, "Rahmat!", true, 32);
  append_text_line(empty, "", false, 32);
  // Wrapping has to split at the line feed before encoding, because the encoder drops it and would
  // leave ab on one row.
  append_text_line(multi, "a\nb", false, 32);
  EXPECT_EQ(dump(plain), dump(hex(ascii_hex("Rahmat!") + " 0A")));
  EXPECT_EQ(dump(bold), dump(hex("1B 45 01 " + ascii_hex("Rahmat!") + " 0A 1B 45 00")));
  EXPECT_EQ(dump(empty), "0A");
  EXPECT_EQ(dump(multi), "61 0A 62 0A");
}

TEST(PairLine, BytesWithAndWithoutBold) {
  std::string plain, bold;
  append_pair_line(plain, "Jami", "8 000 so'm", false, 32);
  append_pair_line(bold, "Jami", "8 000 so'm", true, 32);
  const std::string row = ascii_hex("Jami" + std::string(18, ' ') + "8 000 so'm") + " 0A";
  EXPECT_EQ(dump(plain), dump(hex(row)));
  EXPECT_EQ(dump(bold), dump(hex("1B 45 01 " + row + " 1B 45 00")));
}

TEST(PairLine, RightTextIsFoldedAndEncoded) {
  std::string out;
  append_pair_line(out, "Chegirma", "\u22125 000", false, 16);  // minus sign
  EXPECT_EQ(dump(out), dump(hex(ascii_hex("Chegirma  -5 000") + " 0A")));
}

TEST(DividerLine, FillsTheColumns) {
  for (unsigned columns : {32u, 48u}) {
    std::string out;
    append_divider_line(out, columns);
    EXPECT_EQ(out, std::string(columns, '-') + "\n");
  }
}

// ---- QR ------------------------------------------------------------------

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

std::string qr_bytes(std::string_view data) {
  // The length field also covers the three bytes 31 50 30 in front of the data.
  std::size_t stored = data.size() + 3;
  std::string out = hex("1B 61 01 1D 28 6B 04 00 31 41 32 00 1D 28 6B 03 00 31 43 06 1D 28 6B 03 00 31 45 31 1D 28 6B");
  // Low byte first: 700 bytes of data give 703, hex 2BF, sent as BF 02.
  out.push_back(static_cast<char>(stored & 0xFF));
  out.push_back(static_cast<char>(stored >> 8));
  out += hex("31 50 30");
  out += data;
  out += hex("1D 28 6B 03 00 31 51 30 0A 1B 61 00");
  return out;
}

TEST(QrLine, StoresTheDataWithItsLength) {
  struct Case {
    std::string data;
    std::string length;  // pL pH, hex
  };
  const std::vector<Case> cases = {
      {"x", "04 00"},
      {"https://pelvarok.uz", "16 00"},  // 19 bytes
      {std::string(253, 'a'), "00 01"},  // the length crosses into pH
      {std::string(700, 'q'), "BF 02"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_qr_line(out, c.data);
    EXPECT_EQ(dump(out), dump(qr_bytes(c.data))) << c.data.size();
    // The length starts at offset 31, after 3 + 9 + 8 + 8 + 3 bytes of commands. It is compared
    // with a literal because qr_bytes computes its own, and a sum wrong in both places would pass
    // the check above.
    EXPECT_EQ(dump(out.substr(31, 2)), c.length) << c.data.size();
  }
}

TEST(QrLine, MultibyteDataIsSentAsUtf8Unfolded) {
  std::string out;
  const std::string data = "Чек ўқ \u2014 №1";  // would fold and map if it were text
  append_qr_line(out, data);
  EXPECT_EQ(dump(out), dump(qr_bytes(data)));
  // These are 11 characters but 20 bytes, and the length counts bytes: 20 + 3 = 23, hex 17.
  EXPECT_EQ(data.size(), 20u);
  EXPECT_EQ(dump(out.substr(31, 2)), "17 00");
}

TEST(QrLine, EmptyOrOver700BytesAddsNothingAtAll) {
  // The limit is in bytes. 350 two-byte letters and an a are only 351 characters but 701 bytes, so
  // the last case is left out like the second.
  for (const std::string& data : {std::string(), std::string(701, 'q'), repeat("ж", 350) + "a"}) {
    // Text already in the buffer shows that a skipped code leaves it untouched, without even the
    // centring command.
    std::string out = "keep";
    append_qr_line(out, data);
    EXPECT_EQ(out, "keep") << data.size();
  }
}

// ---- feed and job end ----------------------------------------------------

TEST(FeedLine, ClampsAtTenLines) {
  // 10 is the last value kept and 11 the first one cut back to 0A. Zero still sends the command.
  const std::vector<std::pair<unsigned, std::string>> cases = {
      {0, "1B 64 00"}, {1, "1B 64 01"}, {10, "1B 64 0A"}, {11, "1B 64 0A"}, {25, "1B 64 0A"}, {255, "1B 64 0A"}};
  for (const auto& [lines, expected] : cases) {
    std::string out;
    append_feed_line(out, lines);
    EXPECT_EQ(dump(out), expected) << lines;
  }
}

TEST(JobEnd, DrawerBeforeFeedAndCutAfter) {
  struct Case {
    bool drawer, cut;
    const char* expected;
  };
  // The feed moves the last rows on before the paper is cut, so the cut must come after it.
  const std::vector<Case> cases = {
      {false, false, "1B 64 04"},
      {false, true, "1B 64 04 1D 56 42 00"},
      {true, false, "1B 70 00 19 FA 1B 64 04"},
      {true, true, "1B 70 00 19 FA 1B 64 04 1D 56 42 00"},
  };
  for (const auto& c : cases) {
    std::string out;
    // Drawer comes before cut in this call, while RenderOptions lists cut before open_drawer;
    // swapped flags would still compile.
    append_job_end(out, c.drawer, c.cut);
    EXPECT_EQ(dump(out), c.expected) << "drawer=" << c.drawer << " cut=" << c.cut;
  }
}

// ---- whole documents -----------------------------------------------------

TEST(RenderReceipt, EmptyDocumentIsInitFeedAndOptionalCut) {
  EXPECT_EQ(dump(render_receipt(Document{}, {32, true, false})), "1B 40 1B 74 11 1B 64 04 1D 56 42 00");
  EXPECT_EQ(dump(render_receipt(Document{}, {32, true, true})),
            "1B 40 1B 74 11 1B 70 00 19 FA 1B 64 04 1D 56 42 00");
  EXPECT_EQ(dump(render_receipt(Document{}, {48, false, false})), "1B 40 1B 74 11 1B 64 04");
}

TEST(RenderReceipt, EveryLineKindInDocumentOrder) {
  Document doc;
  // FeedLine 25 is clamped to 0A and the empty QR adds nothing, so the shop name follows the feed
  // at once. The ESC in the text line comes out as 3F. The closing FeedLine 0 stays a command of
  // its own, apart from the job end's feed of 4.
  doc.lines = {FeedLine{25},
               QrLine{""},
               CenterLine{"Do'kon", false, false},
               TextLine{"\x1B@ kod", true},
               PairLine{"Naqd", "10 000", false},
               DividerLine{},
               QrLine{"ab"},
               FeedLine{0}};
  const std::string expected =
      "1B 40 1B 74 11 "
      "1B 64 0A "
      "1B 61 01 " + ascii_hex("Do'kon") + " 0A " + kCenterEnd + " "
      "1B 45 01 3F 40 20 6B 6F 64 0A 1B 45 00 " +
      ascii_hex("Naqd" + std::string(22, ' ') + "10 000") + " 0A " +
      ascii_hex(std::string(32, '-')) + " 0A "
      "1B 61 01 1D 28 6B 04 00 31 41 32 00 1D 28 6B 03 00 31 43 06 1D 28 6B 03 00 31 45 31 "
      "1D 28 6B 05 00 31 50 30 61 62 1D 28 6B 03 00 31 51 30 0A 1B 61 00 "
      "1B 64 00 "
      "1B 70 00 19 FA 1B 64 04";
  EXPECT_EQ(dump(render_receipt(doc, {32, false, true})), dump(hex(expected)));
}

TEST(RenderReceipt, ColumnsDriveEveryLayout) {
  Document doc;
  // The column count reaches each of the three: 48 dashes, 34 spaces between 4 and 10 characters,
  // and 30 big letters split at half the width into 24 and 6.
  doc.lines = {DividerLine{}, PairLine{"Jami", "8 000 so'm", false}, CenterLine{std::string(30, 'w'), false, true}};
  const std::string at48 = "1B 40 1B 74 11 " + ascii_hex(std::string(48, '-')) + " 0A " +
                           ascii_hex("Jami" + std::string(34, ' ') + "8 000 so'm") + " 0A " +
                           "1B 61 01 1D 21 11 " + ascii_hex(std::string(24, 'w')) + " 0A " +
                           ascii_hex(std::string(6, 'w')) + " 0A " + kCenterEnd + " 1B 64 04";
  EXPECT_EQ(dump(render_receipt(doc, {48, false, false})), dump(hex(at48)));
}

}  // namespace
}  // namespace pelvarok
