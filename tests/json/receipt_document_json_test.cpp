// The receipt document's reader: kind-tagged lines in object and array form.

#include <string>

#include <gtest/gtest.h>

#include "json/receipt_document_json.hpp"
#include "json/value_reader.hpp"

namespace pelvarok {
namespace {

// Reads a document and writes it back, or gives the reader's message. No command is involved, so
// the message stands without the "invalid args" wrapping. Malformed JSON makes the parse throw
// instead of returning an error.
std::string read_doc(const std::string& text) {
  auto r = json::read_from_value<Document>(nlohmann::json::parse(text));
  if (!r) return "error: " + r.error().message;
  // Writing the result back shows the defaults: a centre line sent with only its text returns with
  // `bold` and `big` as false.
  return json::to_json_text(*r);
}

// Takes the JSON text of one element, not necessarily an object, so rows can also pass an array, a
// string or `null`.
std::string one_line(const std::string& line) { return R"({"lines":[)" + line + "]}"; }

struct LineCase {
  const char* name;
  std::string line;
  std::string expected;  // the document written back, or "error: " and the message
};

// Has to share the namespace of LineCase for GoogleTest to find it; otherwise the row is shown as
// raw bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class ReceiptLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(ReceiptLines, ReadToTheLineOrTheExactMessage) {
  const auto& c = GetParam();
  EXPECT_EQ(read_doc(one_line(c.line)), c.expected) << c.line;
}

// The expected side can reuse the input wrapper because the writer produces the same text around a
// line, without spaces.
std::string doc(const std::string& line) { return one_line(line); }
std::string err(const std::string& message) { return "error: " + message; }

// The order is part of the exact message, so adding or moving a kind in the reader means changing
// this text too.
const std::string kKinds = "one of `center`, `text`, `pair`, `divider`, `qr`, `feed`";

// Array lengths leave out the kind. `["pair","Jami"]` is reported as length 1 of 3 because only
// the left text follows the kind, and `["pair","Jami","9"]` passes since `bold` has a default.
// `["center","A",true,false,1]` has four elements after the kind where three are allowed. In
// object form the kind may stand anywhere, and a divider ignores its other keys, even a `lines` of
// 300 that a feed would refuse.
INSTANTIATE_TEST_SUITE_P(
    Table, ReceiptLines,
    ::testing::Values(
        LineCase{"center_defaults", R"({"kind":"center","text":"Pelvarok"})",
                 doc(R"({"kind":"center","text":"Pelvarok","bold":false,"big":false})")},
        LineCase{"kind_anywhere", R"({"big":true,"text":"A","kind":"center","bold":true})",
                 doc(R"({"kind":"center","text":"A","bold":true,"big":true})")},
        LineCase{"text_bold_null", R"({"kind":"text","text":"a","bold":null})",
                 err("invalid type: null, expected a boolean")},
        LineCase{"text_not_a_string", R"({"kind":"text","text":5})", err("invalid type: integer `5`, expected a string")},
        LineCase{"pair_without_texts", R"({"kind":"pair"})", err("missing field `left`")},
        LineCase{"pair_without_right", R"({"kind":"pair","left":"Jami"})", err("missing field `right`")},
        LineCase{"divider_ignores_keys", R"({"kind":"divider","text":"x","lines":300})", doc(R"({"kind":"divider"})")},
        LineCase{"qr_without_data", R"({"kind":"qr"})", err("missing field `data`")},
        LineCase{"qr_empty_data", R"({"kind":"qr","data":""})", doc(R"({"kind":"qr","data":""})")},
        LineCase{"feed_without_lines", R"({"kind":"feed"})", err("missing field `lines`")},
        LineCase{"feed_zero", R"({"kind":"feed","lines":0})", doc(R"({"kind":"feed","lines":0})")},
        LineCase{"feed_300", R"({"kind":"feed","lines":300})", err("invalid value: integer `300`, expected u8")},
        LineCase{"feed_negative", R"({"kind":"feed","lines":-1})", err("invalid value: integer `-1`, expected u8")},
        LineCase{"feed_fraction", R"({"kind":"feed","lines":2.0})",
                 err("invalid type: floating point `2.0`, expected u8")},
        LineCase{"feed_text", R"({"kind":"feed","lines":"2"})", err(R"(invalid type: string "2", expected u8)")},
        LineCase{"no_kind", R"({"text":"a"})", err("missing field `kind`")},
        LineCase{"kind_not_text", R"({"kind":1})", err("invalid type: integer `1`, expected variant identifier")},
        LineCase{"kind_null", R"({"kind":null,"text":"a"})", err("invalid type: null, expected variant identifier")},
        LineCase{"kind_capitalised", R"({"kind":"Center","text":"a"})", err("unknown variant `Center`, expected " + kKinds)},
        LineCase{"line_not_object", R"("center")",
                 err(R"(invalid type: string "center", expected internally tagged enum Line)")},
        LineCase{"line_null", "null", err("invalid type: null, expected internally tagged enum Line")},
        LineCase{"array_pair_short", R"(["pair","Jami"])",
                 err("invalid length 1, expected struct variant Line::Pair with 3 elements")},
        LineCase{"array_pair_without_bold", R"(["pair","Jami","9"])",
                 doc(R"({"kind":"pair","left":"Jami","right":"9","bold":false})")},
        LineCase{"array_center_full", R"(["center","A",true,false])",
                 doc(R"({"kind":"center","text":"A","bold":true,"big":false})")},
        LineCase{"array_center_too_long", R"(["center","A",true,false,1])",
                 err("invalid length 4, expected 3 elements in sequence")},
        LineCase{"array_feed_empty", R"(["feed"])", err("invalid length 0, expected struct variant Line::Feed with 1 element")},
        LineCase{"array_qr_empty", R"(["qr"])", err("invalid length 0, expected struct variant Line::Qr with 1 element")},
        LineCase{"array_text_short", R"(["text"])", err("invalid length 0, expected struct variant Line::Text with 2 elements")},
        LineCase{"array_divider", R"(["divider"])", doc(R"({"kind":"divider"})")},
        LineCase{"empty_array_has_no_kind", "[]", err("missing field `kind`")},
        LineCase{"array_unknown_kind", R"(["logo"])", err("unknown variant `logo`, expected " + kKinds)}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Covers the document around the lines, which the table keeps fixed.
TEST(ReceiptDocument, DocumentFormsAndFailures) {
  // The outer array is the document in positional form and the inner one is its `lines`, here
  // empty. A document without lines is therefore valid.
  EXPECT_EQ(read_doc("[[]]"), R"({"lines":[]})");
  EXPECT_EQ(read_doc("{}"), "error: missing field `lines`");
  // Null is not taken as an empty list, and it gives a different message from the absent key
  // above.
  EXPECT_EQ(read_doc(R"({"lines":null})"), "error: invalid type: null, expected a sequence");
  EXPECT_EQ(read_doc("5"), "error: invalid type: integer `5`, expected struct Document");
  // One bad line fails the whole document.
  EXPECT_EQ(read_doc(R"({"lines":[{"kind":"divider"},{"kind":"feed","lines":999}]})"),
            "error: invalid value: integer `999`, expected u8");
}

}  // namespace
}  // namespace pelvarok
