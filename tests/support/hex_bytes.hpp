#pragma once
// Byte strings written and shown as hexadecimal dumps ("1B 40 ..."), so that
// golden printer output reads like a dump and a failing comparison shows where
// the bytes part.

#include <string>
#include <string_view>

namespace pelvarok::testing {

// "1B 40" -> the two bytes; blanks are ignored, anything else but upper-case hex digits throws.
std::string hex_bytes(std::string_view text);
// The bytes as upper-case pairs separated by one blank.
std::string hex_dump(std::string_view bytes);

}  // namespace pelvarok::testing
