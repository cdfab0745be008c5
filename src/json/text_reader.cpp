/*
 * Reads JSON text in a single forward pass and fills typed targets without building a tree, unless
 * a caller asks for one. The cursor, the remaining nesting depth and the first error are shared by
 * the methods: a method that fails records its message and returns false, and callers pass that
 * false straight up. read_record drives the field readers, which call back into this class, and
 * values of unknown keys are parsed and dropped. A caller ends with finish, which refuses text
 * left after the value.
 */
#include "json/text_reader.hpp"

#include <charconv>
#include <limits>

#include "base/unicode_text.hpp"
#include "json/describe.hpp"
#include "json/value_reader.hpp"

namespace pelvarok::json {

using nlohmann::json;

namespace {

// Takes an int because peek returns -1 at the end of the text. That is no digit, so the digit
// loops stop there without a separate bounds check.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Both letter cases are accepted: 'b' and 'B' give 11. A character that is no hexadecimal digit
// gives -1.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the valid UTF-8 sequence at the start of s, or 0.
std::size_t utf8_sequence_length(std::string_view s) {
  // char may be signed, and then 0xC2 would compare as a negative number, so the bytes are widened
  // as unsigned.
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  // s must not be empty. parse_string calls this only with the cursor inside the text.
  unsigned char c = b(0);
  std::size_t len = 0;
  std::uint32_t cp = 0;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII. ASCII bytes
  // themselves also give 0; the caller handles them before it gets here.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: for C3 A9 the start value 3 becomes 3 * 64 + 41 = 233,
    // which is U+00E9.
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  // Refuses values that would fit in two bytes, and the surrogate range, which UTF-8 does not
  // allow.
  if (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
  // Refuses values that would fit in three bytes, and those beyond the last code point, as with F4
  // 90 80 80.
  if (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
  return len;
}

}  // namespace

// Only the four characters JSON counts as whitespace are skipped; others, such as a form feed, are
// left for the caller to refuse.
void TextDeserializer::skip_ws() {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++pos_;
  }
}

// The unsigned cast keeps a 0xFF byte at 255, so it cannot be mistaken for the -1 that marks the
// end.
int TextDeserializer::peek() const {
  return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1;
}

// Only the first error is kept, so outer methods may fail again without hiding the original cause.
// The result is always false, which lets callers report and return in one statement.
bool TextDeserializer::fail_at(std::size_t consumed, std::string message) {
  if (!error_) {
    error_ = std::move(message);
    // fail_peek passes one past the cursor, which at the end of the text would exceed its size;
    // error_message indexes up to this count.
    error_consumed_ = consumed > text_.size() ? text_.size() : consumed;
  }
  return false;
}

// Counts the byte under the cursor as consumed, so the column names that byte: in "[1 2]" the 2 is
// at index 3 and is reported as column 4.
bool TextDeserializer::fail_peek(std::string message) { return fail_at(pos_ + 1, std::move(message)); }

std::string TextDeserializer::error_message() const {
  if (!error_) return {};
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < error_consumed_; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return *error_ + " at line " + std::to_string(line) + " column " + std::to_string(error_consumed_ - line_start);
}

// Bounds the recursion so that deeply nested text cannot exhaust the stack. With 3 left, two
// brackets can be open and the third is refused. Callers enter before moving past the bracket, so
// the error points at it, and a successful read calls leave at the closing bracket.
bool TextDeserializer::enter() {
  if (--remaining_depth_ <= 0) {
    ++remaining_depth_;
    return fail_peek("recursion limit exceeded");
  }
  return true;
}

// The elements of a list whose `[` was just taken, up to and including its
// `]`: commas between elements, none before the first or after the last.
template <class Element>
bool TextDeserializer::list_elements(const Element& element) {
  // The flag makes the comma a separator that is expected only from the second element on, so
  // "[,1]" reaches the element reader and fails there.
  bool first = true;
  while (true) {
    skip_ws();
    if (peek() == -1) return fail_at(text_.size(), "EOF while parsing a list");
    if (peek() == ']') {
      ++pos_;
      leave();
      return true;
    }
    if (!first) {
      if (peek() != ',') return fail_peek("expected `,` or `]`");
      ++pos_;
      skip_ws();
      // Without this test "[1,]" would reach the element reader and be reported as a bad value
      // instead of a trailing comma.
      if (peek() == ']') return fail_peek("trailing comma");
    }
    first = false;
    // The callback must take exactly one value, or record an error and return false; the loop then
    // looks for a comma or the bracket.
    if (!element()) return false;
  }
}

// Call this after the value has been read. Trailing whitespace is fine, but "1 2" fails at the 2,
// and an error recorded earlier still counts.
bool TextDeserializer::finish() {
  if (error_) return false;
  skip_ws();
  if (pos_ < text_.size()) return fail_peek("trailing characters");
  return true;
}

// The cursor must be on the opening quote, which is skipped unchecked. On success it ends just
// past the closing quote; on failure out may hold the part decoded so far.
bool TextDeserializer::parse_string(std::string& out) {
  out.clear();
  ++pos_;  // the opening quote
  const std::size_t n = text_.size();
  while (true) {
    if (pos_ >= n) return fail_at(n, "EOF while parsing a string");
    const auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c == '\\') {
      ++pos_;
      if (pos_ >= n) return fail_at(n, "EOF while parsing a string");
      // The cursor moves past the escape letter at once, so an error reported at pos_ includes
      // that letter.
      char e = text_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          // Reads four hexadecimal digits, shifting in four bits for each: "00e9" gives 0xE9. A
          // bad digit is reported at its own position.
          auto read_hex4 = [&](std::uint32_t& v) {
            v = 0;
            for (int k = 0; k < 4; ++k) {
              if (pos_ >= n) return fail_at(n, "EOF while parsing a string");
              int h = hex_value(text_[pos_]);
              if (h < 0) return fail_at(pos_ + 1, "invalid escape");
              v = (v << 4) | static_cast<std::uint32_t>(h);
              ++pos_;
            }
            return true;
          };
          std::uint32_t cp = 0;
          if (!read_hex4(cp)) return false;
          // A low surrogate means something only after a high one, so finding it first is an
          // error.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_at(pos_, "lone trailing surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            // The bounds test comes first, as two more characters are about to be indexed.
            if (pos_ + 1 >= n || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
              return fail_at(pos_, "lone leading surrogate in hex escape");
            }
            pos_ += 2;
            std::uint32_t low = 0;
            if (!read_hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail_at(pos_, "lone leading surrogate in hex escape");
            // Joins the ten payload bits of both halves: D83D and DE00 give 0x10000 + (0x3D << 10)
            // + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, cp);
          break;
        }
        default: return fail_at(pos_, "invalid escape");
      }
      continue;
    }
    // Raw control characters, including a line break, must be written as escapes inside a string.
    if (c < 0x20) return fail_at(pos_ + 1, "control character (\\u0000-\\u001F) found while parsing a string");
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++pos_;
      continue;
    }
    // A longer sequence is checked as a whole and then copied unchanged, so out receives only
    // valid UTF-8.
    std::size_t len = utf8_sequence_length(text_.substr(pos_));
    if (len == 0) return fail_at(pos_ + 1, "invalid unicode code point");
    out.append(text_.substr(pos_, len));
    pos_ += len;
  }
}

// The cursor must be on a minus sign or a digit, as the callers have checked with peek. The
// grammar is walked first and the conversion comes afterwards, because from_chars alone would
// accept forms that JSON forbids, such as "01".
bool TextDeserializer::parse_number(Number& out) {
  const std::size_t n = text_.size();
  const std::size_t start = pos_;
  const bool negative = text_[pos_] == '-';
  if (negative) ++pos_;
  if (pos_ >= n) return fail_at(n, "EOF while parsing a value");
  // A zero must stand alone before the fraction or exponent: "0.5" passes and "05" fails.
  if (text_[pos_] == '0') {
    ++pos_;
    if (is_digit(peek())) return fail_peek("invalid number");
  } else if (is_digit(text_[pos_])) {
    while (is_digit(peek())) ++pos_;
  } else {
    return fail_peek("invalid number");
  }
  const std::size_t int_end = pos_;
  bool is_float = false;
  bool negative_exponent = false;
  if (peek() == '.') {
    ++pos_;
    if (pos_ >= n) return fail_at(n, "EOF while parsing a value");
    if (!is_digit(peek())) return fail_peek("invalid number");
    while (is_digit(peek())) ++pos_;
    is_float = true;
  }
  if (peek() == 'e' || peek() == 'E') {
    ++pos_;
    if (peek() == '+' || peek() == '-') {
      // Remembered for the range check below, which cannot tell from the error code whether the
      // value was too large or too small.
      negative_exponent = text_[pos_] == '-';
      ++pos_;
    }
    if (pos_ >= n) return fail_at(n, "EOF while parsing a value");
    if (!is_digit(peek())) return fail_peek("invalid number");
    while (is_digit(peek())) ++pos_;
    is_float = true;
  }
  if (!is_float) {
    // The unsigned conversion accepts no minus sign, so it starts after the sign and the sign is
    // applied separately.
    const char* digits = text_.data() + start + (negative ? 1 : 0);
    std::uint64_t magnitude = 0;
    auto [ptr, ec] = std::from_chars(digits, text_.data() + int_end, magnitude);
    if (ec == std::errc() && ptr == text_.data() + int_end) {
      if (!negative) {
        out.kind = Number::Kind::kUnsigned;
        out.u = magnitude;
        return true;
      }
      constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
      // "-0" becomes an unsigned zero, so read_unsigned accepts it. "-0.0" has a fraction and
      // stays a float.
      if (magnitude == 0) {
        out.kind = Number::Kind::kUnsigned;
        out.u = 0;
        return true;
      }
      if (magnitude <= kMinMagnitude) {
        out.kind = Number::Kind::kNegative;
        // The magnitude 2^63 has no positive int64_t counterpart, so the minimum is given directly
        // and not through a negation that would overflow.
        out.i = magnitude == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                           : -static_cast<std::int64_t>(magnitude);
        return true;
      }
    }
    // Too large for a 64-bit integer: it is read as a floating-point number.
  }
  double value = 0;
  auto [ptr, ec] = std::from_chars(text_.data() + start, text_.data() + pos_, value);
  if (ec == std::errc::result_out_of_range) {
    // Underflow reads as zero; only magnitudes beyond the double range are refused.
    if (!negative_exponent) return fail_at(pos_, "number out of range");
    // Keeps the sign, so "-1e-400" reads as negative zero.
    value = negative ? -0.0 : 0.0;
  } else if (ec != std::errc() || ptr != text_.data() + pos_) {
    return fail_at(pos_, "invalid number");
  }
  out.kind = Number::Kind::kFloat;
  out.f = value;
  return true;
}

// Stops after the last letter of the word, so "nullx" passes here and the x is refused by
// whichever check comes next.
bool TextDeserializer::parse_literal(std::string_view word) {
  for (char w : word) {
    if (pos_ >= text_.size()) return fail_at(text_.size(), "EOF while parsing a value");
    if (text_[pos_] != w) return fail_peek("expected ident");
    ++pos_;
  }
  return true;
}

// With a null out the value goes through the same checks but nothing is stored; this is how
// unknown members are skipped. Nested values are read by recursion, bounded by enter.
bool TextDeserializer::parse_value(json* out) {
  skip_ws();
  const int c = peek();
  switch (c) {
    case -1: return fail_at(text_.size(), "EOF while parsing a value");
    case 'n':
      if (!parse_literal("null")) return false;
      if (out) *out = nullptr;
      return true;
    case 't':
      if (!parse_literal("true")) return false;
      if (out) *out = true;
      return true;
    case 'f':
      if (!parse_literal("false")) return false;
      if (out) *out = false;
      return true;
    case '"': {
      std::string s;
      if (!parse_string(s)) return false;
      if (out) *out = std::move(s);
      return true;
    }
    case '[': {
      if (!enter()) return false;
      ++pos_;
      // Set before the elements are read, so an empty list becomes an empty array and not null.
      if (out) *out = json::array();
      return list_elements([&] {
        if (!out) return parse_value(nullptr);
        json element;
        if (!parse_value(&element)) return false;
        out->push_back(std::move(element));
        return true;
      });
    }
    case '{': {
      if (!enter()) return false;
      ++pos_;
      if (out) *out = json::object();
      skip_ws();
      if (peek() == '}') {
        ++pos_;
        leave();
        return true;
      }
      while (true) {
        if (peek() == -1) return fail_at(text_.size(), "EOF while parsing an object");
        if (peek() != '"') return fail_peek("key must be a string");
        std::string key;
        if (!parse_string(key)) return false;
        skip_ws();
        if (peek() == -1) return fail_at(text_.size(), "EOF while parsing an object");
        if (peek() != ':') return fail_peek("expected `:`");
        ++pos_;
        if (out) {
          json member;
          if (!parse_value(&member)) return false;
          (*out)[key] = std::move(member);  // a repeated key: the later value wins
        } else if (!parse_value(nullptr)) {
          return false;
        }
        skip_ws();
        if (peek() == -1) return fail_at(text_.size(), "EOF while parsing an object");
        if (peek() == '}') {
          ++pos_;
          leave();
          return true;
        }
        if (peek() != ',') return fail_peek("expected `,` or `}`");
        ++pos_;
        skip_ws();
        // After a comma another key must follow; the closing brace is caught here so that the
        // message names the comma.
        if (peek() == '}') return fail_peek("trailing comma");
        if (peek() == -1) return fail_at(text_.size(), "EOF while parsing a value");
      }
    }
    default:
      if (c == '-' || is_digit(c)) {
        Number num;
        if (!parse_number(num)) return false;
        if (out) {
          // The three kinds are stored as different number types, so that readers of the tree can
          // still tell 5 from 5.0.
          switch (num.kind) {
            case Number::Kind::kUnsigned: *out = num.u; break;
            case Number::Kind::kNegative: *out = num.i; break;
            case Number::Kind::kFloat: *out = num.f; break;
          }
        }
        return true;
      }
      return fail_peek("expected value");
  }
}

// Reads the value that does not fit and fails with its description. A list or
// an object is named at its opening bracket without being read.
bool TextDeserializer::unexpected(std::string_view expected) {
  skip_ws();
  const int c = peek();
  if (c == '[') return fail_peek(invalid_type("sequence", expected));
  if (c == '{') return fail_peek(invalid_type("map", expected));
  json value;
  // A value that is itself malformed, such as "tru", is reported as a syntax error and not as a
  // wrong type.
  if (!parse_value(&value)) return false;
  return fail_at(pos_, invalid_type(describe_value(value), expected));
}

bool TextDeserializer::read_string(std::string& out) {
  skip_ws();
  if (peek() != '"') return unexpected("a string");
  return parse_string(out);
}

bool TextDeserializer::read_bool(bool& out) {
  skip_ws();
  if (peek() == 't') {
    if (!parse_literal("true")) return false;
    out = true;
    return true;
  }
  if (peek() == 'f') {
    if (!parse_literal("false")) return false;
    out = false;
    return true;
  }
  return unexpected("a boolean");
}

// The type follows the spelling: 5.0 is refused as a float though its value is whole, and
// 9223372036854775808 is an integer one beyond the range.
bool TextDeserializer::read_i64(std::int64_t& out) {
  skip_ws();
  const int c = peek();
  if (c != '-' && !is_digit(c)) return unexpected("i64");
  Number num;
  if (!parse_number(num)) return false;
  switch (num.kind) {
    case Number::Kind::kUnsigned:
      if (num.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return fail_at(pos_, invalid_value(describe_integer(num.u), "i64"));
      }
      out = static_cast<std::int64_t>(num.u);
      return true;
    case Number::Kind::kNegative: out = num.i; return true;
    case Number::Kind::kFloat: return fail_at(pos_, invalid_type(describe_float(num.f), "i64"));
  }
  return false;
}

// The caller passes the limit and the name of its type, so narrower widths can share this code:
// with a max of 255, the number 256 is refused under that type's name.
bool TextDeserializer::read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view type_name) {
  skip_ws();
  const int c = peek();
  if (c != '-' && !is_digit(c)) return unexpected(type_name);
  Number num;
  if (!parse_number(num)) return false;
  switch (num.kind) {
    case Number::Kind::kUnsigned:
      if (num.u > max) return fail_at(pos_, invalid_value(describe_integer(num.u), type_name));
      out = num.u;
      return true;
    // A negative integer counts as a bad value, whereas a float counts as a wrong type, so the two
    // messages differ.
    case Number::Kind::kNegative: return fail_at(pos_, invalid_value(describe_integer(num.i), type_name));
    case Number::Kind::kFloat: return fail_at(pos_, invalid_type(describe_float(num.f), type_name));
  }
  return false;
}

bool TextDeserializer::read_any(json& out) { return parse_value(&out); }

// The return value tells only whether the text was readable; is_null gives the answer. When the
// next value is something other than null, true is returned with the cursor on that value, ready
// to be read.
bool TextDeserializer::take_null(bool& is_null) {
  skip_ws();
  is_null = false;
  if (peek() != 'n') return true;
  if (!parse_literal("null")) return false;
  is_null = true;
  return true;
}

bool TextDeserializer::read_seq(const std::function<bool(Deserializer&)>& element) {
  skip_ws();
  if (peek() != '[') return unexpected("a sequence");
  if (!enter()) return false;
  ++pos_;
  // The matching leave is in list_elements, which runs it at the closing bracket.
  return list_elements([&] { return element(*this); });
}

// Objects are matched by key in any order, arrays by position in fields. Values go straight into
// the targets, so a failed read can leave a record partly filled.
bool TextDeserializer::read_record(std::string_view name, const std::vector<FieldSpec>& fields) {
  skip_ws();
  const int c = peek();
  if (c == '{') {
    if (!enter()) return false;
    ++pos_;
    std::vector<bool> seen(fields.size(), false);
    skip_ws();
    if (peek() == '}') {
      ++pos_;
    } else {
      while (true) {
        if (peek() == -1) return fail_at(text_.size(), "EOF while parsing an object");
        if (peek() != '"') return fail_peek("key must be a string");
        std::string key;
        if (!parse_string(key)) return false;
        // Kept so that a repeated key is reported at the end of the key, before the colon is
        // looked at.
        const std::size_t key_end = pos_;
        std::size_t index = fields.size();
        for (std::size_t i = 0; i < fields.size(); ++i) {
          if (fields[i].key == key) {
            index = i;
            break;
          }
        }
        // Only declared fields are tested; an unknown key may repeat. This is stricter than
        // parse_value, where the later value replaces the earlier one.
        if (index < fields.size() && seen[index]) return fail_at(key_end, duplicate_field(key));
        skip_ws();
        if (peek() == -1) return fail_at(text_.size(), "EOF while parsing an object");
        if (peek() != ':') return fail_peek("expected `:`");
        ++pos_;
        if (index == fields.size()) {
          if (!parse_value(nullptr)) return false;
        } else {
          seen[index] = true;
          if (!fields[index].read(*this)) return false;
        }
        skip_ws();
        if (peek() == -1) return fail_at(text_.size(), "EOF while parsing an object");
        if (peek() == '}') {
          ++pos_;
          break;
        }
        if (peek() != ',') return fail_peek("expected `,` or `}`");
        ++pos_;
        skip_ws();
        if (peek() == '}') return fail_peek("trailing comma");
        if (peek() == -1) return fail_at(text_.size(), "EOF while parsing a value");
      }
    }
    // Runs after the closing brace, and for "{}" as well. The first required field missing in list
    // order is named; other absent fields keep whatever their targets held.
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!seen[i] && fields[i].presence == Presence::kRequired) return fail_at(pos_, missing_field(fields[i].key));
    }
    leave();
    return true;
  }
  if (c == '[') {
    if (!enter()) return false;
    ++pos_;
    std::size_t read_count = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      skip_ws();
      if (peek() == -1) return fail_at(text_.size(), "EOF while parsing a list");
      if (peek() == ']') {
        // A short array is accepted only if the fields still to come may be missing. The cursor
        // stays on the bracket, so the loop tests the remaining fields one after another.
        if (fields[i].presence == Presence::kDefault || fields[i].presence == Presence::kOptionalOrShort) continue;
        // i is the number of elements found: one element for two required fields is reported as
        // length 1.
        return fail_peek(invalid_length(i, array_form_text(name, fields.size())));
      }
      if (read_count > 0) {
        if (peek() != ',') return fail_peek("expected `,` or `]`");
        ++pos_;
        skip_ws();
        if (peek() == ']') return fail_peek("trailing comma");
      }
      if (!fields[i].read(*this)) return false;
      ++read_count;
    }
    skip_ws();
    if (peek() == -1) return fail_at(text_.size(), "EOF while parsing a list");
    // More elements than fields is an error, unlike unknown keys in an object. A lone comma before
    // the bracket gets its own message.
    if (peek() == ',') {
      ++pos_;
      skip_ws();
      if (peek() == ']') return fail_peek("trailing comma");
      return fail_peek("trailing characters");
    }
    if (peek() != ']') return fail_peek("trailing characters");
    ++pos_;
    leave();
    return true;
  }
  return unexpected(name);
}

// A plain string is matched here without building a tree; any other form is left to the value
// reader. index is set only when a name matches.
bool TextDeserializer::read_enum(const std::vector<std::string_view>& names, std::size_t& index) {
  skip_ws();
  if (peek() != '"') {
    return read_with_value([&](ValueDeserializer& v) { return v.read_enum(names, index); });
  }
  std::string name;
  if (!parse_string(name)) return false;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) {
      index = i;
      return true;
    }
  }
  return fail_at(pos_, unknown_variant(name, names));
}

// Parses the whole value first, for readers that must look at one part before the rest, such as a
// tag inside an object. Syntax errors keep their exact place, but the inner reader knows no text
// position, so its errors are reported at the end of the value.
bool TextDeserializer::read_with_value(const std::function<bool(ValueDeserializer&)>& reader) {
  json value;
  if (!parse_value(&value)) return false;
  ValueDeserializer inner(value);
  if (!reader(inner)) return fail_at(pos_, inner.error().value_or("invalid value"));
  return true;
}

}  // namespace pelvarok::json
