#pragma once
// A receipt to print: an ordered list of lines, each one kind of piece of the
// receipt. JSON form: an object tagged by "kind" ("center", "text", "pair",
// "divider", "qr", "feed").

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace pelvarok {

struct CenterLine {
  std::string text;
  bool bold = false;
  bool big = false;
  bool operator==(const CenterLine&) const = default;
};

struct TextLine {
  std::string text;
  bool bold = false;
  bool operator==(const TextLine&) const = default;
};

struct PairLine {
  std::string left;
  std::string right;
  bool bold = false;
  bool operator==(const PairLine&) const = default;
};

struct DividerLine {
  bool operator==(const DividerLine&) const = default;
};

struct QrLine {
  std::string data;
  bool operator==(const QrLine&) const = default;
};

struct FeedLine {
  std::uint8_t lines = 0;
  bool operator==(const FeedLine&) const = default;
};

// Alternatives in declaration order: center, text, pair, divider, qr, feed.
using Line = std::variant<CenterLine, TextLine, PairLine, DividerLine, QrLine, FeedLine>;

struct Document {
  std::vector<Line> lines;
  bool operator==(const Document&) const = default;
};

}  // namespace pelvarok
