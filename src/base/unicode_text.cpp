/*
 * Works on UTF-8 in place: the trimming and cutting functions return views into the caller's text,
 * which must outlive them, and allocate nothing. Both step by the length that a lead byte
 * announces. Trimming also decodes each end character to test it, while cutting only counts.
 */
#include "base/unicode_text.hpp"

namespace pelvarok {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Length of the UTF-8 sequence that a lead byte starts; 0 for a byte that
// cannot start one.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

// The caller passes a len of 1 to 4 from sequence_length and has checked that pos + len stays
// inside the text.
char32_t decode_at(std::string_view text, std::size_t pos, std::size_t len) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  switch (len) {
    case 1: return b(0);
    case 2: return (char32_t(b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return (char32_t(b(0) & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return (char32_t(b(0) & 0x07) << 18) | (char32_t(b(1) & 0x3F) << 12) | (char32_t(b(2) & 0x3F) << 6) |
                    (b(3) & 0x3F);
  }
}

}  // namespace

std::string_view trim_unicode(std::string_view text) {
  // From the front: decode forwards while the character is white space.
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t len = sequence_length(static_cast<unsigned char>(text[start]));
    if (len == 0 || start + len > text.size() || !is_white_space(decode_at(text, start, len))) break;
    start += len;
  }
  // From the back: find the lead byte of the last character.
  std::size_t end = text.size();
  while (end > start) {
    // Steps back over at most three continuation bytes, since a sequence has no more than four
    // bytes, and never before start.
    std::size_t lead = end - 1;
    while (lead > start && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80 && end - lead < 4) --lead;
    const std::size_t len = sequence_length(static_cast<unsigned char>(text[lead]));
    // The sequence must end exactly at end. For C2 A0 the lead is C2, len is 2 and the decoded
    // value is 0xA0, so both bytes go.
    if (len == 0 || lead + len != end || !is_white_space(decode_at(text, lead, len))) break;
    end = lead;
  }
  return text.substr(start, end - start);
}

std::string_view first_chars(std::string_view text, std::size_t max_chars) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < max_chars && pos < text.size(); ++n) {
    const std::size_t len = sequence_length(static_cast<unsigned char>(text[pos]));
    // A byte that cannot start a sequence counts as one character, so the loop always advances.
    pos += len == 0 ? 1 : len;
  }
  // A lead byte cut off at the end of the text can push pos past it, hence the clamp.
  return text.substr(0, pos < text.size() ? pos : text.size());
}

// Each branch writes the shortest form. U+20AC takes the third one: 0xE0 | 2, 0x80 | 2 and 0x80 |
// 0x2C give E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace pelvarok
