/*
 * Converts between byte strings and hexadecimal dumps, in both directions.
 */
#include "support/hex_bytes.hpp"

#include <stdexcept>

namespace pelvarok::testing {

std::string hex_bytes(std::string_view text) {
  std::string out;
  int high = -1;
  for (char ch : text) {
    int v;
    if (ch >= '0' && ch <= '9') {
      v = ch - '0';
    } else if (ch >= 'A' && ch <= 'F') {
      v = ch - 'A' + 10;
    } else if (ch == ' ') {
      // Skipping leaves a pending high digit in place, so "1 B" reads the same as "1B".
      continue;
    } else {
      throw std::invalid_argument("not a hex digit in a byte dump");
    }
    if (high < 0) {
      high = v;
    } else {
      // For "1B" high is 1 and v is 11, giving 1 * 16 + 11 = 27.
      out.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd number of hex digits in a byte dump");
  return out;
}

std::string hex_dump(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that bytes from 0x80 up don't become negative indexes into kDigits.
  for (unsigned char b : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

}  // namespace pelvarok::testing
