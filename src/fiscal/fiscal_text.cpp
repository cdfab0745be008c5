/*
 * Cuts, trims, checks and encodes text without splitting a UTF-8 character. Trimming and cutting
 * share one decoder that reports both the character and its byte length, which is how they advance
 * through the text.
 */
#include "fiscal/fiscal_text.hpp"

#include <cstdint>

namespace pelvarok::fiscal_text {
namespace {

// Decodes the scalar value at text[i] (valid UTF-8 assumed, as every text
// here has passed the lossy conversion); n gets its length in bytes.
std::uint32_t decode_at(std::string_view text, std::size_t i, std::size_t& n) {
  auto c = static_cast<unsigned char>(text[i]);
  std::uint32_t cp = c;
  n = 1;
  if (c >= 0xF0) { n = 4; cp = c & 0x07; }
  else if (c >= 0xE0) { n = 3; cp = c & 0x0F; }
  else if (c >= 0xC0) { n = 2; cp = c & 0x1F; }
  // A sequence cut off by the end of the text counts as a single byte, so callers never step past
  // the end.
  if (i + n > text.size()) { n = 1; return c; }
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return cp;
}

bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

// The result is a view into the caller's text and lives only as long as that text. Text made
// wholly of white space gives an empty view.
std::string_view trim_unicode(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t n = 0;
    if (!is_white_space(decode_at(text, begin, n))) break;
    begin += n;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Walking backwards lands on a character's last byte, so continuation bytes are stepped over
    // to reach its lead byte. U+00A0 is C2 A0: from A0 this moves to C2, and decoding there yields
    // the white space.
    std::size_t start = end - 1;
    while (start > begin && is_continuation(text[start])) --start;
    std::size_t n = 0;
    if (!is_white_space(decode_at(text, start, n))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string first_chars(std::string_view text, std::size_t max_chars) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < text.size() && count < max_chars; ++count) {
    std::size_t n = 0;
    decode_at(text, i, n);
    i += n;
  }
  return std::string(text.substr(0, i));
}

bool is_ascii_digits(std::string_view text, std::size_t count) {
  if (text.size() != count) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string percent_encode_segment(std::string_view segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(segment.size());
  for (char ch : segment) {
    // The unsigned value keeps the shift below from giving a negative table index for bytes above
    // 7F. Encoding goes byte by byte: "a/b" becomes "a%2Fb", and a two-byte character becomes two
    // %XX groups.
    auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

}  // namespace pelvarok::fiscal_text
