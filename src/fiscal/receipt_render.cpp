/*
 * Turns a receipt document into one string of ESC/POS commands and code page 866 text.
 * render_receipt initialises the printer, passes the document's lines in order to the append
 * function for their kind, and closes with the drawer pulse, feed and cut. Text is first laid out
 * as UTF-8 rows counted in characters, and only then folded and encoded, one byte per kept
 * character. Commands are written as raw bytes past that encoder, which would turn their control
 * bytes into '?'. Bold, size and alignment live in the printer, so a block that changes them sets
 * them back before it ends.
 */
#include "fiscal/receipt_render.hpp"

#include <algorithm>
#include <type_traits>
#include <variant>

#include "base/text.hpp"
#include "base/unicode_text.hpp"
#include "records/receipt_document.hpp"

namespace pelvarok {
namespace {

constexpr char kEsc = '\x1B';
constexpr char kGs = '\x1D';
constexpr char kLf = '\x0A';

// Text is counted in Unicode scalar values; bytes that are not UTF-8 count as
// one U+FFFD each (and later print as '?').
std::u32string decode(std::string_view text) {
  // The loop below reads continuation bytes without checking bounds, so it depends on this step
  // giving well-formed UTF-8.
  std::string valid = to_lossy_utf8(text);
  std::u32string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size();) {
    auto c = static_cast<unsigned char>(valid[i]);
    // n is the number of continuation bytes, and each adds six bits. For U+02BB, bytes CA BB, n is
    // 1 and the value is (0x0A << 6) | 0x3B = 0x2BB.
    std::size_t n = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    char32_t cp = n == 0 ? c : n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k <= n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
    out.push_back(cp);
    i += n + 1;
  }
  return out;
}

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : text) append_utf8(out, cp);
  return out;
}

// The code page 866 byte of an already folded character.
char cp866_byte(char32_t c) {
  // Control characters never reach the printer as themselves: ESC, GS and the
  // rest would let receipt text from a server or a customer issue commands.
  if (c < 0x20 || c == 0x7F) return '?';
  if (c < 0x80) return static_cast<char>(c);
  // The Cyrillic letters lie in two blocks of the page: capitals and the lower case up to U+043F
  // run from 0x80 to 0xAF, the rest of the lower case from 0xE0. So U+043F gives 0xAF, but the
  // next letter, U+0440, gives 0xE0.
  if (c >= 0x0410 && c <= 0x042F) return static_cast<char>(0x80 + (c - 0x0410));
  if (c >= 0x0430 && c <= 0x043F) return static_cast<char>(0xA0 + (c - 0x0430));
  if (c >= 0x0440 && c <= 0x044F) return static_cast<char>(0xE0 + (c - 0x0440));
  if (c == 0x0401) return '\xF0';
  if (c == 0x0451) return '\xF1';
  if (c == 0x2116) return '\xFC';
  return '?';
}

void append_rows(std::string& out, const std::vector<std::string>& rows) {
  for (const auto& row : rows) {
    out += encode_printer_text(row);
    // The row end is added after encoding, because the encoder drops a line feed found inside
    // text.
    out.push_back(kLf);
  }
}

void append_bytes(std::string& out, std::initializer_list<unsigned char> bytes) {
  for (unsigned char b : bytes) out.push_back(static_cast<char>(b));
}

}  // namespace

// Fills rows word by word, cutting only at U+0020, so an amount written with no-break spaces stays
// together unless it is wider than a row. Runs of spaces shrink to one, and spaces at the start of
// a row vanish. With width 5, "ab cdefghi" gives "ab", "cdefg", "hi": a long word starts on a
// fresh row before it is cut.
std::vector<std::string> wrap_text(std::string_view text, std::size_t width) {
  if (width == 0) width = 1;
  std::vector<std::string> rows;
  std::u32string all = decode(text);
  std::size_t seg_start = 0;
  while (true) {
    std::size_t seg_end = all.find(U'\n', seg_start);
    std::u32string_view segment =
        std::u32string_view(all).substr(seg_start, seg_end == std::u32string::npos ? std::u32string::npos
                                                                                   : seg_end - seg_start);
    std::u32string row;
    std::size_t pos = 0;
    while (pos < segment.size()) {
      if (segment[pos] == U' ') {
        ++pos;
        continue;
      }
      std::size_t word_end = segment.find(U' ', pos);
      if (word_end == std::u32string_view::npos) word_end = segment.size();
      std::u32string_view word = segment.substr(pos, word_end - pos);
      pos = word_end;
      while (true) {
        // Room is what remains after the joining space. A full row gives 0 instead of letting the
        // unsigned subtraction wrap round, and since a word has at least one character, 0 forces a
        // new row.
        std::size_t room = row.empty() ? width : (row.size() + 1 > width ? 0 : width - row.size() - 1);
        if (word.size() <= room) break;
        // An empty row here means the word alone is longer than width, so taking width characters
        // off its front stays in range. The remainder goes round the loop again.
        if (row.empty()) {
          row.assign(word.substr(0, width));
          word.remove_prefix(width);
        }
        rows.push_back(encode_utf8(row));
        row.clear();
      }
      if (!row.empty()) row.push_back(U' ');
      row.append(word);
    }
    // Pushed even when empty, so blank lines survive and the result has at least one row, which
    // layout_pair needs for its rows.back().
    rows.push_back(encode_utf8(row));
    if (seg_end == std::u32string::npos) break;
    seg_start = seg_end + 1;
  }
  return rows;
}

std::vector<std::string> layout_pair(std::string_view left, std::string_view right, std::size_t columns) {
  // Measured in characters, not bytes: a Cyrillic letter takes two bytes in UTF-8 but one column
  // on paper.
  std::size_t r = decode(right).size();
  std::vector<std::string> rows = wrap_text(left, columns);
  // A right text that fills the row or more leaves no place for a space, so it is wrapped under
  // the left text, starting at the left margin.
  if (r >= columns) {
    std::vector<std::string> right_rows = wrap_text(right, columns);
    rows.insert(rows.end(), right_rows.begin(), right_rows.end());
    return rows;
  }
  std::string last = std::move(rows.back());
  rows.pop_back();
  std::size_t l = decode(last).size();
  // The extra 1 is the space that must part the texts. On 32 columns "Jami" (4) and "8 000 so'm"
  // (10) need 15, so they share a row with 18 spaces between; a last left row of 25 would need 36
  // and sends the right text to its own row after 22 spaces.
  if (l + r + 1 <= columns) {
    last.append(columns - l - r, ' ');
    last.append(right);
    rows.push_back(std::move(last));
  } else {
    rows.push_back(std::move(last));
    std::string row(columns - r, ' ');
    row.append(right);
    rows.push_back(std::move(row));
  }
  return rows;
}

// A character becomes one character or is dropped, never several. Widths are counted before
// folding, so spelling U+2026 out as three dots would push a row past the columns it was laid out
// for.
std::optional<char32_t> fold_printer_char(char32_t c) {
  switch (c) {
    case 0x000A:
    case 0x000D:
      return std::nullopt;
    case 0x0009:
    case 0x00A0:
    case 0x202F:
      return U' ';
    case 0x0060:
    case 0x00B4:
    case 0x02BB:
    case 0x02BC:
    case 0x2018:
    case 0x2019:
      return U'\'';
    case 0x00AB:
    case 0x00BB:
    case 0x201C:
    case 0x201D:
      return U'"';
    case 0x2013:
    case 0x2014:
    case 0x2212:
      return U'-';
    case 0x2026:
      return U'.';
    case 0x00D7:
      return U'x';
    case 0x040E:
      return U'\u0423';
    case 0x045E:
      return U'\u0443';
    case 0x0492:
      return U'\u0413';
    case 0x0493:
      return U'\u0433';
    case 0x049A:
      return U'\u041A';
    case 0x049B:
      return U'\u043A';
    case 0x04B2:
      return U'\u0425';
    case 0x04B3:
      return U'\u0445';
    // Characters without a case pass through unchanged; cp866_byte then decides whether the page
    // has them.
    default:
      return c;
  }
}

std::string encode_printer_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : decode(text)) {
    if (auto folded = fold_printer_char(c)) out.push_back(cp866_byte(*folded));
  }
  return out;
}

void append_center_line(std::string& out, std::string_view text, bool bold, bool big, unsigned columns) {
  append_bytes(out, {0x1B, 0x61, 0x01});
  if (bold) append_bytes(out, {0x1B, 0x45, 0x01});
  if (big) append_bytes(out, {0x1D, 0x21, 0x11});
  // Big text is double width, so a row holds half as many characters: 16 of 32 columns, or 24 of
  // 48.
  append_rows(out, wrap_text(text, big ? columns / 2 : columns));
  // Size, bold and alignment are reset whether or not they were set, so the next line starts plain
  // and at the left.
  append_bytes(out, {0x1D, 0x21, 0x00, 0x1B, 0x45, 0x00, 0x1B, 0x61, 0x00});
}

void append_text_line(std::string& out, std::string_view text, bool bold, unsigned columns) {
  if (bold) append_bytes(out, {0x1B, 0x45, 0x01});
  append_rows(out, wrap_text(text, columns));
  if (bold) append_bytes(out, {0x1B, 0x45, 0x00});
}

void append_pair_line(std::string& out, std::string_view left, std::string_view right, bool bold,
                      unsigned columns) {
  if (bold) append_bytes(out, {0x1B, 0x45, 0x01});
  append_rows(out, layout_pair(left, right, columns));
  if (bold) append_bytes(out, {0x1B, 0x45, 0x00});
}

void append_divider_line(std::string& out, unsigned columns) {
  out.append(columns, '-');
  out.push_back(kLf);
}

void append_qr_line(std::string& out, std::string_view data) {
  std::size_t n = data.size();
  // Empty or oversized data adds no bytes, not even the alignment command; the receipt goes on
  // without a code.
  if (n == 0 || n > kMaxQrBytes) return;
  append_bytes(out, {0x1B, 0x61, 0x01});
  // The printer needs this order: model, module size and error correction first, then the data is
  // stored, and only the last command prints the symbol.
  append_bytes(out, {0x1D, 0x28, 0x6B, 0x04, 0x00, 0x31, 0x41, 0x32, 0x00});
  append_bytes(out, {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x43, 0x06});
  append_bytes(out, {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x45, 0x31});
  // The length field also counts the three bytes ahead of the data and is sent low byte first. For
  // 700 bytes of data it is 703, sent as BF 02. The printer takes that many bytes as data, so they
  // go out unencoded.
  std::size_t stored = n + 3;
  append_bytes(out, {0x1D, 0x28, 0x6B, static_cast<unsigned char>(stored & 0xFF),
                     static_cast<unsigned char>(stored >> 8), 0x31, 0x50, 0x30});
  out.append(data);
  append_bytes(out, {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x51, 0x30});
  out.push_back(kLf);
  append_bytes(out, {0x1B, 0x61, 0x00});
}

void append_feed_line(std::string& out, unsigned lines) {
  out.push_back(kEsc);
  out.push_back('d');
  // The count travels as one byte; without the cap, 300 would be cut to 44, while now it becomes
  // 10.
  out.push_back(static_cast<char>(std::min(lines, kMaxFeedLines)));
}

void append_job_end(std::string& out, bool open_drawer, bool cut) {
  // The pulse comes before the feed and the cut, so the drawer does not wait for them.
  if (open_drawer) append_bytes(out, {0x1B, 0x70, 0x00, 0x19, 0xFA});
  append_bytes(out, {0x1B, 0x64, 0x04});
  if (cut) {
    out.push_back(kGs);
    append_bytes(out, {0x56, 0x42, 0x00});
  }
}

std::string render_receipt(const Document& document, const RenderOptions& options) {
  const unsigned columns = options.columns;
  std::string out;
  // ESC @ (initialise), ESC t 17 (code page 866).
  append_bytes(out, {0x1B, 0x40, 0x1B, 0x74, 0x11});
  for (const Line& line : document.lines) {
    std::visit(
        [&](const auto& piece) {
          using Piece = std::decay_t<decltype(piece)>;
          if constexpr (std::is_same_v<Piece, CenterLine>) {
            append_center_line(out, piece.text, piece.bold, piece.big, columns);
          } else if constexpr (std::is_same_v<Piece, TextLine>) {
            append_text_line(out, piece.text, piece.bold, columns);
          } else if constexpr (std::is_same_v<Piece, PairLine>) {
            append_pair_line(out, piece.left, piece.right, piece.bold, columns);
          } else if constexpr (std::is_same_v<Piece, DividerLine>) {
            append_divider_line(out, columns);
          } else if constexpr (std::is_same_v<Piece, QrLine>) {
            append_qr_line(out, piece.data);
          } else {
            // A new kind of line added to the variant stops the build here until it gets a branch
            // of its own.
            static_assert(std::is_same_v<Piece, FeedLine>);
            append_feed_line(out, piece.lines);
          }
        },
        line);
  }
  append_job_end(out, options.open_drawer, options.cut);
  return out;
}

}  // namespace pelvarok
