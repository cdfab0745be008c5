#pragma once
// The one JSON writer of the core: compact (no white space), keys in the
// order they are written, and texts escaped exactly as the stored sale and
// the hashed sale payload need it: only the double quote, the backslash and
// U+0000 to U+001F (\b \t \n \f \r, others as \u00xx in lower case); every
// other character, non-ASCII letters included, is copied as UTF-8.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelvarok::json {

// Appends s as a JSON string.
void append_json_string(std::string& out, std::string_view s);
// The bytes append_json_string adds for s, the two quotes included; counted
// without writing, so a caller can refuse a text before it costs its room.
[[nodiscard]] std::size_t json_string_size(std::string_view s);

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // An object member's key; the value follows with one of the calls below.
  void key(std::string_view name);

  void string(std::string_view value);
  void integer(std::int64_t value);
  void unsigned_integer(std::uint64_t value);
  void boolean(bool value);
  void null();
  // Any JSON value (a profile, an answer of the server); floats in their
  // shortest form, non-finite ones as null.
  void value(const nlohmann::json& value);
  // A text that already is one JSON value, copied unchanged.
  void raw(std::string_view json_text);

 private:
  void before_value();

  struct Level {
    bool is_object;
    std::size_t count;
  };
  std::string& out_;
  std::vector<Level> levels_;
};

// ---- values by type; records add their own overloads in namespace pelvarok ---------

inline void write_value(JsonWriter& w, std::string_view v) { w.string(v); }
inline void write_value(JsonWriter& w, const std::string& v) { w.string(v); }
inline void write_value(JsonWriter& w, const char* v) { w.string(v); }
inline void write_value(JsonWriter& w, bool v) { w.boolean(v); }
inline void write_value(JsonWriter& w, std::int64_t v) { w.integer(v); }
inline void write_value(JsonWriter& w, std::uint64_t v) { w.unsigned_integer(v); }
inline void write_value(JsonWriter& w, std::uint32_t v) { w.unsigned_integer(v); }
inline void write_value(JsonWriter& w, std::uint16_t v) { w.unsigned_integer(v); }
inline void write_value(JsonWriter& w, std::uint8_t v) { w.unsigned_integer(v); }
inline void write_value(JsonWriter& w, const nlohmann::json& v) { w.value(v); }

template <class T>
void write_value(JsonWriter& w, const std::optional<T>& v) {
  if (v) {
    write_value(w, *v);
  } else {
    w.null();
  }
}

template <class T>
void write_value(JsonWriter& w, const std::vector<T>& v) {
  w.begin_array();
  for (const auto& e : v) write_value(w, e);
  w.end_array();
}

// One object member: the key, then the value by its type.
template <class T>
void member(JsonWriter& w, std::string_view key, const T& v) {
  w.key(key);
  write_value(w, v);
}

// The compact text of one value.
template <class T>
std::string to_json_text(const T& v) {
  std::string out;
  JsonWriter w(out);
  write_value(w, v);
  return out;
}

}  // namespace pelvarok::json
