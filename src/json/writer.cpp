#include "json/writer.hpp"

#include <charconv>
#include <cmath>

#include "json/describe.hpp"

namespace pelvarok::json {

void append_json_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0x0F];
    }
  }
  out.append(s.substr(run));
  out += '"';
}

void JsonWriter::before_value() {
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
      begin_array();
      for (auto b : v.get_binary()) unsigned_integer(b);
      end_array();
      return;
  }
}

}  // namespace pelvarok::json
