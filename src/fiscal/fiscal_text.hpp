#pragma once
// Small text rules of the fiscal module's messages and of the fiscal settings:
// Unicode-aware trimming, cutting by characters, digit checks and the
// percent-encoding of a path segment.

#include <cstddef>
#include <string>
#include <string_view>

namespace pelvarok::fiscal_text {

// Removes leading and trailing Unicode white space (the White_Space property).
[[nodiscard]] std::string_view trim_unicode(std::string_view text);
// The first max_chars Unicode scalar values of valid UTF-8 text.
[[nodiscard]] std::string first_chars(std::string_view text, std::size_t max_chars);
// True when text is exactly `count` ASCII digits.
[[nodiscard]] bool is_ascii_digits(std::string_view text, std::size_t count);
// Every byte but A-Z a-z 0-9 - _ ~ as %XX, so an id can never change which
// endpoint a path names ("." too: ".." would otherwise climb a segment).
[[nodiscard]] std::string percent_encode_segment(std::string_view segment);

}  // namespace pelvarok::fiscal_text
