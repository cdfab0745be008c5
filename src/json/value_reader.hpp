#pragma once
// Reads records from a JSON value (the command arguments): object keys are
// visited in ascending byte order, a key of no field is skipped unexamined,
// and messages carry no position.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "json/deserializer.hpp"

namespace pelvarok::json {

class ValueDeserializer final : public Deserializer {
 public:
  explicit ValueDeserializer(const nlohmann::json& value) : cur_(&value) {}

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

  // The record's fields from the elements of `array` starting at `first`
  // (the receipt line keeps its kind in element 0). A short array names the
  // missing field's position counted from `first`; a long one fails with
  // too_long_expected.
  bool read_record_elements(std::string_view name, const std::vector<FieldSpec>& fields,
                            const nlohmann::json& array, std::size_t first, std::string_view too_long_expected);

  [[nodiscard]] const nlohmann::json& current() const { return *cur_; }
  bool fail(std::string message);
  [[nodiscard]] const std::optional<std::string>& error() const { return error_; }

 private:
  bool at(const nlohmann::json& value, const std::function<bool(Deserializer&)>& read);
  bool unexpected(std::string_view expected);

  const nlohmann::json* cur_;
  std::optional<std::string> error_;
};

template <class T>
ReadResult<T> read_from_value(const nlohmann::json& value) {
  T out{};
  ValueDeserializer d(value);
  if (!read_value(d, out)) return fail(ReadError{d.error().value_or("invalid value")});
  return out;
}

}  // namespace pelvarok::json
