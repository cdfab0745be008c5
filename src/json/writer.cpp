/*
 * Builds compact JSON text straight into the caller's string. A stack of open objects and arrays,
 * each with a count of what it holds, decides where commas go: keys place them inside objects,
 * before_value places them inside arrays. Begin and end calls must pair up, since the end calls
 * pop that stack without checking it. Text goes through one escaping routine that measures first
 * and then fills, and a whole JSON tree is written by recursion over the same calls.
 */
#include "json/writer.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "json/describe.hpp"

namespace pelvarok::json {

namespace {

// How many bytes each byte grows by when escaped: a forwarded catalog is
// megabytes long, so its text is measured once and written into room made
// once, not grown a few bytes at a time.
constexpr std::array<std::uint8_t, 256> kGrowth = [] {
  std::array<std::uint8_t, 256> g{};
  // One control byte becomes six, so it grows by 5. The next line must come after this one, as it
  // lowers those with a two-character escape to 1.
  for (int c = 0; c < 0x20; ++c) g[c] = 5;  // \u00xx
  for (unsigned char c : {'\b', '\t', '\n', '\f', '\r', '"', '\\'}) g[c] = 1;
  return g;
}();

}  // namespace

std::size_t json_string_size(std::string_view s) {
  std::size_t size = s.size() + 2;
  for (const char ch : s) size += kGrowth[static_cast<unsigned char>(ch)];
  return size;
}

void append_json_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::size_t size = json_string_size(s);
  // Growth is never negative, so an equal size proves that nothing needs escaping and the text can
  // be copied in one go.
  const bool escaped = size != s.size() + 2;
  const std::size_t start = out.size();
  // The resize may move the buffer, so the write pointer is taken only afterwards, and s must not
  // point into out.
  out.resize(start + size);
  char* p = out.data() + start;
  *p++ = '"';
  if (!escaped) {
    std::memcpy(p, s.data(), s.size());
    p += s.size();
  } else {
    for (const char ch : s) {
      const auto c = static_cast<unsigned char>(ch);
      if (kGrowth[c] == 0) {
        *p++ = ch;
        continue;
      }
      *p++ = '\\';
      switch (c) {
        case '"': *p++ = '"'; break;
        case '\\': *p++ = '\\'; break;
        case '\b': *p++ = 'b'; break;
        case '\t': *p++ = 't'; break;
        case '\n': *p++ = 'n'; break;
        case '\f': *p++ = 'f'; break;
        case '\r': *p++ = 'r'; break;
        default:
          *p++ = 'u';
          *p++ = '0';
          *p++ = '0';
          *p++ = kHex[c >> 4];
          *p++ = kHex[c & 0x0F];
      }
    }
  }
  *p = '"';
}

void JsonWriter::before_value() {
  // Inside an object key() has already counted the member and placed its comma; a second one here
  // would follow the colon.
  if (levels_.empty() || levels_.back().is_object) return;
  if (levels_.back().count++ > 0) out_ += ',';
}

void JsonWriter::begin_object() {
  before_value();
  out_ += '{';
  levels_.push_back({true, 0});
}

void JsonWriter::end_object() {
  levels_.pop_back();
  out_ += '}';
}

void JsonWriter::begin_array() {
  before_value();
  out_ += '[';
  levels_.push_back({false, 0});
}

void JsonWriter::end_array() {
  levels_.pop_back();
  out_ += ']';
}

void JsonWriter::key(std::string_view name) {
  if (levels_.back().count++ > 0) out_ += ',';
  append_json_string(out_, name);
  out_ += ':';
}

void JsonWriter::string(std::string_view value) {
  before_value();
  append_json_string(out_, value);
}

void JsonWriter::integer(std::int64_t value) {
  before_value();
  // The longest 64-bit value takes 20 characters, sign included, so to_chars can't run out of
  // room.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, end);
}

void JsonWriter::unsigned_integer(std::uint64_t value) {
  before_value();
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, end);
}

void JsonWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

void JsonWriter::raw(std::string_view json_text) {
  before_value();
  out_.append(json_text);
}

void JsonWriter::value(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded: null(); return;
    case nlohmann::json::value_t::boolean: boolean(v.get<bool>()); return;
    case nlohmann::json::value_t::number_integer: integer(v.get<std::int64_t>()); return;
    case nlohmann::json::value_t::number_unsigned: unsigned_integer(v.get<std::uint64_t>()); return;
    case nlohmann::json::value_t::number_float: {
      double d = v.get<double>();
      // JSON has no NaN or infinity. The test precedes before_value because null() calls it too,
      // and an array element would otherwise be counted twice.
      if (!std::isfinite(d)) {
        null();
        return;
      }
      before_value();
      out_ += format_float(d);
      return;
    }
    case nlohmann::json::value_t::string: string(v.get_ref<const std::string&>()); return;
    case nlohmann::json::value_t::array:
      begin_array();
      for (const auto& e : v) value(e);
      end_array();
      return;
    case nlohmann::json::value_t::object:
      begin_object();
      for (auto it = v.begin(); it != v.end(); ++it) {
        key(it.key());
        value(it.value());
      }
      end_object();
      return;
    case nlohmann::json::value_t::binary:
      // JSON has no binary type, so the bytes become an array of numbers from 0 to 255.
      begin_array();
      for (auto b : v.get_binary()) unsigned_integer(b);
      end_array();
      return;
  }
}

}  // namespace pelvarok::json
