#pragma once
// Unicode text helpers: trimming by the White_Space property, cutting a text to a number of
// characters, and writing one character as UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

namespace pelvarok {

// Removes Unicode white space (U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000) at both ends. The
// text is expected to be UTF-8; bytes that do not decode are kept as they are.
[[nodiscard]] std::string_view trim_unicode(std::string_view text);

// The first max_chars Unicode scalar values of a valid UTF-8 text.
[[nodiscard]] std::string_view first_chars(std::string_view text, std::size_t max_chars);

// Appends the UTF-8 bytes of one Unicode scalar value.
void append_utf8(std::string& out, char32_t cp);

}  // namespace pelvarok
