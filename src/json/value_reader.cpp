/*
 * Reads records by walking an already parsed JSON tree with one cursor, cur_. A scalar read checks
 * the kind of the value under the cursor; sequences and records move the cursor to each child
 * through at, which runs a callback on this same object and then puts the cursor back. The first
 * failure is kept in error_, and the false result passes up through the callers.
 */
#include "json/value_reader.hpp"

#include <limits>

#include "json/describe.hpp"

namespace pelvarok::json {

using nlohmann::json;

// Keeps only the first message, so an error raised while callers unwind cannot hide the cause. The
// constant false lets a caller write return fail(...).
bool ValueDeserializer::fail(std::string message) {
  if (!error_) error_ = std::move(message);
  return false;
}

bool ValueDeserializer::unexpected(std::string_view expected) {
  return fail(invalid_type(describe_value(*cur_), expected));
}

// Each level keeps its parent in a local variable, so nested records restore the cursor in reverse
// order, also when read fails.
bool ValueDeserializer::at(const json& value, const std::function<bool(Deserializer&)>& read) {
  const json* saved = cur_;
  cur_ = &value;
  bool ok = read(*this);
  cur_ = saved;
  return ok;
}

bool ValueDeserializer::read_string(std::string& out) {
  if (!cur_->is_string()) return unexpected("a string");
  out = cur_->get_ref<const std::string&>();
  return true;
}

bool ValueDeserializer::read_bool(bool& out) {
  if (!cur_->is_boolean()) return unexpected("a boolean");
  out = cur_->get<bool>();
  return true;
}

bool ValueDeserializer::read_i64(std::int64_t& out) {
  // The unsigned test has to come first, because is_number_integer is true for unsigned values
  // too. A float such as 1.0 passes neither test and is refused.
  if (cur_->is_number_unsigned()) {
    auto v = cur_->get<std::uint64_t>();
    // 9223372036854775807 passes; 9223372036854775808 would turn negative in the cast.
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return fail(invalid_value(describe_integer(v), "i64"));
    }
    out = static_cast<std::int64_t>(v);
    return true;
  }
  if (cur_->is_number_integer()) {
    out = cur_->get<std::int64_t>();
    return true;
  }
  return unexpected("i64");
}

bool ValueDeserializer::read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view type_name) {
  if (cur_->is_number_unsigned()) {
    auto v = cur_->get<std::uint64_t>();
    if (v > max) return fail(invalid_value(describe_integer(v), type_name));
    out = v;
    return true;
  }
  // Reached for integers stored as signed, which can still be zero or more when the tree was built
  // in code.
  if (cur_->is_number_integer()) {
    auto v = cur_->get<std::int64_t>();
    // The sign is tested before the cast, since -1 would become 18446744073709551615 and pass when
    // max is that large.
    if (v < 0 || static_cast<std::uint64_t>(v) > max) return fail(invalid_value(describe_integer(v), type_name));
    out = static_cast<std::uint64_t>(v);
    return true;
  }
  return unexpected(type_name);
}

bool ValueDeserializer::read_any(json& out) {
  out = *cur_;
  return true;
}

bool ValueDeserializer::take_null(bool& is_null) {
  is_null = cur_->is_null();
  return true;
}

// An empty array succeeds without a call. On a failure, the elements before it have already been
// handled.
bool ValueDeserializer::read_seq(const std::function<bool(Deserializer&)>& element) {
  if (!cur_->is_array()) return unexpected("a sequence");
  for (const json& e : *cur_) {
    if (!at(e, element)) return false;
  }
  return true;
}

bool ValueDeserializer::read_record(std::string_view name, const std::vector<FieldSpec>& fields) {
  if (cur_->is_object()) {
    std::vector<bool> seen(fields.size(), false);
    // nlohmann keeps object members in a std::map, so this visits keys in
    // ascending byte order whatever order the page wrote them in.
    for (auto it = cur_->begin(); it != cur_->end(); ++it) {
      const std::string& key = it.key();
      for (std::size_t i = 0; i < fields.size(); ++i) {
        // A key that matches no field runs through the whole loop and is ignored.
        if (fields[i].key != key) continue;
        if (seen[i]) return fail(duplicate_field(key));
        seen[i] = true;
        if (!at(it.value(), fields[i].read)) return false;
        break;
      }
    }
    // Runs after all present keys are read, so a bad value is reported before a missing field.
    // Among several missing fields, the first in list order is named.
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!seen[i] && fields[i].presence == Presence::kRequired) return fail(missing_field(fields[i].key));
    }
    return true;
  }
  if (cur_->is_array()) return read_record_elements(name, fields, *cur_, 0, "fewer elements in array");
  return unexpected(name);
}

bool ValueDeserializer::read_record_elements(std::string_view name, const std::vector<FieldSpec>& fields,
                                             const json& array, std::size_t first,
                                             std::string_view too_long_expected) {
  // Avoids unsigned wraparound: an array of 1 element with first = 2 gives 0.
  const std::size_t count = array.size() > first ? array.size() - first : 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i < count) {
      if (!at(array[first + i], fields[i].read)) return false;
      continue;
    }
    // Only these two kinds may be missing from a short array. With three required fields and one
    // element, the loop stops at i = 1 and reports length 1.
    if (fields[i].presence == Presence::kDefault || fields[i].presence == Presence::kOptionalOrShort) continue;
    return fail(invalid_length(i, array_form_text(name, fields.size())));
  }
  // Elements before first are not counted: 4 elements with first = 1 give 3, too many for two
  // fields.
  if (count > fields.size()) return fail(invalid_length(count, too_long_expected));
  return true;
}

// Accepts a bare name, "idle", or an object with that name as its single key and null as its
// value, {"idle": null}.
bool ValueDeserializer::read_enum(const std::vector<std::string_view>& names, std::size_t& index) {
  auto find = [&](const std::string& name) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) {
        index = i;
        return true;
      }
    }
    return fail(unknown_variant(name, names));
  };
  if (cur_->is_string()) return find(cur_->get_ref<const std::string&>());
  if (cur_->is_object()) {
    // Also refuses an empty object, which begin() below could not be read from.
    if (cur_->size() != 1) return fail(invalid_value("map", "map with a single key"));
    auto it = cur_->begin();
    if (!find(it.key())) return false;
    // index is already set here, so callers must rely on the result and not on index.
    if (!it.value().is_null()) return fail(invalid_type(describe_value(it.value()), "unit"));
    return true;
  }
  return unexpected("string or map");
}

bool ValueDeserializer::read_with_value(const std::function<bool(ValueDeserializer&)>& reader) {
  // Gives the reader the concrete type, and with it current() and read_record_elements.
  return reader(*this);
}

}  // namespace pelvarok::json
