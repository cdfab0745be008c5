#pragma once
// One reading discipline for every record, whatever it is read from: the text
// of a server reply (TextDeserializer) or a JSON value handed over by the
// command channel (ValueDeserializer). A record describes its fields once
// (FieldSpec) and both readers walk that description; they differ only where
// their sources differ (key order, duplicate keys, positions in a text).
//
// Every read_* call reads the value at the reader's current place. It returns
// false after the reader has recorded its first error; nothing is read after
// that, and the caller unwinds by returning false too.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace pelvarok::json {

class ValueDeserializer;

// What a field does when its key or its array element is missing.
enum class Presence {
  kRequired,          // missing key: "missing field"; short array: "invalid length"
  kOptional,          // missing key: none; short array: "invalid length"
  kOptionalOrShort,   // missing key or short array: none
  kDefault,           // missing key or short array: the member keeps its default
};

class Deserializer;

struct FieldSpec {
  std::string_view key;
  Presence presence;
  std::function<bool(Deserializer&)> read;  // reads the value into the record's member
};

class Deserializer {
 public:
  virtual ~Deserializer() = default;

  virtual bool read_string(std::string& out) = 0;
  virtual bool read_bool(bool& out) = 0;
  virtual bool read_i64(std::int64_t& out) = 0;
  // An unsigned integer from 0 to max; type_name ("u8", "u32", "u64") names it in messages.
  virtual bool read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view type_name) = 0;
  // Any well-formed value, taken whole.
  virtual bool read_any(nlohmann::json& out) = 0;
  // Consumes a null and sets is_null; any other value is left in place.
  virtual bool take_null(bool& is_null) = 0;
  // A list: element() is called with the reader placed on each element in turn.
  virtual bool read_seq(const std::function<bool(Deserializer&)>& element) = 0;
  // A record in its object or array form; name is "struct Paired" and the like.
  virtual bool read_record(std::string_view name, const std::vector<FieldSpec>& fields) = 0;
  // A unit enumeration: its name as a string, or {"name": null}. Sets index into names.
  virtual bool read_enum(const std::vector<std::string_view>& names, std::size_t& index) = 0;
  // Hands the value at the current place, whole, to a reader of JSON values
  // (for the few shapes that only the value reader knows, such as the receipt line).
  virtual bool read_with_value(const std::function<bool(ValueDeserializer&)>& reader) = 0;
};

// The first error of a reader: the full message, position included for texts.
struct ReadError {
  std::string message;
  bool operator==(const ReadError&) const = default;
};

template <class T>
using ReadResult = Expected<T, ReadError>;

// ---- field readers by member type -----------------------------------------------------

inline bool read_value(Deserializer& d, std::string& out) { return d.read_string(out); }
inline bool read_value(Deserializer& d, bool& out) { return d.read_bool(out); }
inline bool read_value(Deserializer& d, std::int64_t& out) { return d.read_i64(out); }
inline bool read_value(Deserializer& d, nlohmann::json& out) { return d.read_any(out); }
bool read_value(Deserializer& d, std::uint8_t& out);
bool read_value(Deserializer& d, std::uint16_t& out);
bool read_value(Deserializer& d, std::uint32_t& out);
bool read_value(Deserializer& d, std::uint64_t& out);

// A header pair: an array of exactly two strings (name, value).
bool read_value(Deserializer& d, std::pair<std::string, std::string>& out);

template <class T>
bool read_value(Deserializer& d, std::optional<T>& out) {
  bool is_null = false;
  if (!d.take_null(is_null)) return false;
  if (is_null) {
    out.reset();
    return true;
  }
  T value{};
  if (!read_value(d, value)) return false;
  out = std::move(value);
  return true;
}

template <class T>
bool read_value(Deserializer& d, std::vector<T>& out) {
  out.clear();
  return d.read_seq([&out](Deserializer& e) {
    T value{};
    if (!read_value(e, value)) return false;
    out.push_back(std::move(value));
    return true;
  });
}

template <class T>
FieldSpec field(std::string_view key, Presence presence, T& member) {
  return FieldSpec{key, presence, [&member](Deserializer& d) { return read_value(d, member); }};
}
template <class T>
FieldSpec req(std::string_view key, T& member) {
  return field(key, Presence::kRequired, member);
}
template <class T>
FieldSpec opt(std::string_view key, std::optional<T>& member) {
  return field(key, Presence::kOptional, member);
}
template <class T>
FieldSpec opt_or_short(std::string_view key, std::optional<T>& member) {
  return field(key, Presence::kOptionalOrShort, member);
}
template <class T>
FieldSpec def(std::string_view key, T& member) {
  return field(key, Presence::kDefault, member);
}

// "struct X with N elements" ("element" for one): the expected text of a short array.
[[nodiscard]] std::string array_form_text(std::string_view name, std::size_t fields);

}  // namespace pelvarok::json
