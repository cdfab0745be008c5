#pragma once
// Reads records straight from a JSON text (server reply bodies, the grant
// payload, stored settings) in one pass: keys in text order, a repeated key
// of the record refused, unknown keys read to their end and dropped, at most
// 128 levels of nesting, and nothing but white space after the value. Every
// message ends with " at line L column C", the place where reading stopped.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/deserializer.hpp"

namespace pelvarok::json {

class TextDeserializer final : public Deserializer {
 public:
  explicit TextDeserializer(std::string_view text) : text_(text) {}

  bool read_string(std::string& out) override;
  bool read_bool(bool& out) override;
  bool read_i64(std::int64_t& out) override;
  bool read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view type_name) override;
  bool read_any(nlohmann::json& out) override;
  bool take_null(bool& is_null) override;
  bool read_seq(const std::function<bool(Deserializer&)>& element) override;
  bool read_record(std::string_view name, const std::vector<FieldSpec>& fields) override;
  bool read_enum(const std::vector<std::string_view>& names, std::size_t& index) override;
  bool read_with_value(const std::function<bool(ValueDeserializer&)>& reader) override;

  // After the value: only white space may follow.
  bool finish();
  // The first error with its place, e.g. "missing field `token` at line 1 column 2".
  [[nodiscard]] std::string error_message() const;

 private:
  struct Number {
    enum class Kind { kUnsigned, kNegative, kFloat } kind = Kind::kUnsigned;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
  };

  void skip_ws();
  [[nodiscard]] int peek() const;
  // Fails with the first `consumed` bytes of the text read.
  bool fail_at(std::size_t consumed, std::string message);
  // Fails at the byte about to be read (or at the end of the text).
  bool fail_peek(std::string message);
  bool enter();
  template <class Element>
  bool list_elements(const Element& element);
  void leave() { ++remaining_depth_; }

  bool parse_string(std::string& out);
  bool parse_number(Number& out);
  bool parse_literal(std::string_view word);
  bool parse_value(nlohmann::json* out);  // out == nullptr: read and drop
  bool unexpected(std::string_view expected);

  std::string_view text_;
  std::size_t pos_ = 0;
  int remaining_depth_ = 128;
  std::optional<std::string> error_;
  std::size_t error_consumed_ = 0;
};

template <class T>
ReadResult<T> read_from_text(std::string_view text) {
  T out{};
  TextDeserializer d(text);
  if (!read_value(d, out) || !d.finish()) return fail(ReadError{d.error_message()});
  return out;
}

}  // namespace pelvarok::json
