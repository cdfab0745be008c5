/*
 * Turns parsed JSON replies into typed module records and turns three of those record types back
 * into JSON. Each record type has a table of fields, and one generic reader walks that table for
 * both accepted shapes, object and array. Strict converters check every value and pass the first
 * refusal up as plain text. The tables therefore fix the accepted keys, the array positions and
 * which fields may be left out.
 */
#include "fiscal/module_records_json.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace pelvarok {
namespace {

// The reader's words for a value it did not expect.
std::string describe(const nlohmann::json& v) {
  // Strings and floats go through dump, so a string appears in the message with its JSON quotes
  // and escapes.
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case nlohmann::json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case nlohmann::json::value_t::string: return "string " + v.dump();
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    case nlohmann::json::value_t::binary: return "bytes";
    case nlohmann::json::value_t::discarded: return "unit";
  }
  return "unit";
}

ReadResult<std::string> as_text(const nlohmann::json& v) {
  if (!v.is_string()) return fail("invalid type: " + describe(v) + ", expected a string");
  return v.get<std::string>();
}

ReadResult<std::int64_t> as_i64(const nlohmann::json& v) {
  // The unsigned case must come first, because is_number_integer is also true for unsigned values
  // and would let one above INT64_MAX be converted without a range check. The library's parser
  // stores non-negative integers as unsigned, so ordinary counts take this path.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) {
      return fail("invalid value: integer `" + std::to_string(u) + "`, expected i64");
    }
    return static_cast<std::int64_t>(u);
  }
  // Only signed values are left here. Floats are refused even when whole: 5.0 gives "invalid type:
  // floating point `5.0`, expected i64".
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return fail("invalid type: " + describe(v) + ", expected i64");
}

ReadResult<bool> as_bool(const nlohmann::json& v) {
  if (!v.is_boolean()) return fail("invalid type: " + describe(v) + ", expected a boolean");
  return v.get<bool>();
}

// One field of a record: its key, whether it is required, and how its value
// is stored into the record.
template <class R>
struct Field {
  std::string_view key;
  bool required;
  // Returns nothing on success and the refusal text on failure, the reverse of what an optional
  // result usually suggests.
  std::optional<std::string> (*assign)(R&, const nlohmann::json&);
};

// The member pointer is a template argument, so each field gets its own plain function whose
// address fits in the table. The record is changed only after the value has been converted.
template <class R, auto Member>
std::optional<std::string> assign_text(R& r, const nlohmann::json& v) {
  auto t = as_text(v);
  if (!t) return t.error();
  r.*Member = std::move(t).value();
  return std::nullopt;
}
template <class R, auto Member>
std::optional<std::string> assign_i64(R& r, const nlohmann::json& v) {
  auto t = as_i64(v);
  if (!t) return t.error();
  r.*Member = *t;
  return std::nullopt;
}
template <class R, auto Member>
std::optional<std::string> assign_bool(R& r, const nlohmann::json& v) {
  auto t = as_bool(v);
  if (!t) return t.error();
  r.*Member = *t;
  return std::nullopt;
}

// A record is read from an object (keys matched exactly, unknown keys
// skipped) or from an array of the field values in declaration order.
template <class R, std::size_t N>
ReadResult<R> read_record(const nlohmann::json& v, std::string_view name, const Field<R> (&fields)[N]) {
  // Starts from the record's defaults, which is what an absent optional field keeps. N comes from
  // the table's length, so adding a row to a table also changes the array length accepted here.
  R record{};
  const std::string expected = "struct " + std::string(name);
  if (v.is_object()) {
    for (const auto& field : fields) {
      // Fields are looked up in table order, so with several bad fields the earliest in the table
      // is the one reported.
      auto it = v.find(std::string(field.key));
      if (it == v.end()) {
        if (field.required) return fail("missing field `" + std::string(field.key) + "`");
        continue;
      }
      // Optional means that the key may be absent, not that it may be null: a null value still
      // reaches assign and is refused.
      if (auto err = field.assign(record, *it)) return fail(std::move(*err));
    }
    return record;
  }
  if (v.is_array()) {
    const std::size_t given = v.size();
    // Extra elements are refused before any is read. A DriveInfo array of 5 fails here because its
    // table has 4 rows.
    if (given > N) return fail("invalid length " + std::to_string(given) + ", expected fewer elements in array");
    for (std::size_t i = 0; i < N; ++i) {
      // A short array is fine as long as the fields it lacks are optional: ["x"] reads as a Drive
      // with only FactoryID set, while [] fails with "invalid length 0, expected struct Drive with
      // 3 elements".
      if (i >= given) {
        if (fields[i].required) {
          return fail("invalid length " + std::to_string(given) + ", expected " + expected + " with " +
                      std::to_string(N) + " elements");
        }
        continue;
      }
      if (auto err = fields[i].assign(record, v[i])) return fail(std::move(*err));
    }
    return record;
  }
  return fail("invalid type: " + describe(v) + ", expected " + expected);
}

// Every field is required, so a registration reply lacking any of them is refused as a whole
// instead of giving a partly filled receipt. Row order is also the element order for the array
// shape.
const Field<Registered> kRegisteredFields[] = {
    {"TerminalID", true, assign_text<Registered, &Registered::TerminalID>},
    {"ReceiptSeq", true, assign_i64<Registered, &Registered::ReceiptSeq>},
    {"DateTime", true, assign_text<Registered, &Registered::DateTime>},
    {"FiscalSign", true, assign_text<Registered, &Registered::FiscalSign>},
    {"QRCodeURL", true, assign_text<Registered, &Registered::QRCodeURL>},
};

const Field<Drive> kDriveFields[] = {
    {"FactoryID", true, assign_text<Drive, &Drive::FactoryID>},
    {"ReaderName", false, assign_text<Drive, &Drive::ReaderName>},
    {"AppletVersion", false, assign_text<Drive, &Drive::AppletVersion>},
};

// With no required field, an empty object or empty array reads as a record of defaults.
const Field<DriveInfo> kDriveInfoFields[] = {
    {"TerminalID", false, assign_text<DriveInfo, &DriveInfo::TerminalID>},
    {"AppletVersion", false, assign_text<DriveInfo, &DriveInfo::AppletVersion>},
    {"Locked", false, assign_bool<DriveInfo, &DriveInfo::Locked>},
    {"POSLocked", false, assign_bool<DriveInfo, &DriveInfo::POSLocked>},
};

// An absent key and one holding the default value look the same to the caller afterwards.
const Field<MemoryInfo> kMemoryInfoFields[] = {
    {"ReceiptSeq", false, assign_i64<MemoryInfo, &MemoryInfo::ReceiptSeq>},
    {"ReceiptsCount", false, assign_i64<MemoryInfo, &MemoryInfo::ReceiptsCount>},
    {"ZReportsCount", false, assign_i64<MemoryInfo, &MemoryInfo::ZReportsCount>},
    {"FirstUnacknowledgedReceiptTime", false, assign_text<MemoryInfo, &MemoryInfo::FirstUnacknowledgedReceiptTime>},
    {"LastOperationTime", false, assign_text<MemoryInfo, &MemoryInfo::LastOperationTime>},
};

}  // namespace

ReadResult<Registered> read_registered(const nlohmann::json& value) {
  return read_record(value, "Registered", kRegisteredFields);
}

ReadResult<Drive> read_drive(const nlohmann::json& value) { return read_record(value, "Drive", kDriveFields); }

// All or nothing: the first element that cannot be read fails the whole list. An empty array is a
// valid, empty list.
ReadResult<std::vector<Drive>> read_drive_list(const nlohmann::json& value) {
  if (!value.is_array()) return fail("invalid type: " + describe(value) + ", expected a sequence");
  std::vector<Drive> drives;
  drives.reserve(value.size());
  for (const auto& element : value) {
    auto drive = read_drive(element);
    if (!drive) return fail(std::move(drive).error());
    drives.push_back(std::move(drive).value());
  }
  return drives;
}

ReadResult<DriveInfo> read_drive_info(const nlohmann::json& value) {
  return read_record(value, "DriveInfo", kDriveInfoFields);
}

ReadResult<MemoryInfo> read_memory_info(const nlohmann::json& value) {
  return read_record(value, "MemoryInfo", kMemoryInfoFields);
}

// The ordered_json type keeps insertion order, where plain nlohmann::json would sort the keys, so
// the order of these assignments is the order of the output. The two overloads below rely on the
// same thing.
nlohmann::ordered_json module_record_json(const Drive& drive) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["FactoryID"] = drive.FactoryID;
  out["ReaderName"] = drive.ReaderName;
  out["AppletVersion"] = drive.AppletVersion;
  return out;
}

nlohmann::ordered_json module_record_json(const DriveInfo& info) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["TerminalID"] = info.TerminalID;
  out["AppletVersion"] = info.AppletVersion;
  out["Locked"] = info.Locked;
  out["POSLocked"] = info.POSLocked;
  return out;
}

nlohmann::ordered_json module_record_json(const MemoryInfo& memory) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["ReceiptSeq"] = memory.ReceiptSeq;
  out["ReceiptsCount"] = memory.ReceiptsCount;
  out["ZReportsCount"] = memory.ZReportsCount;
  out["FirstUnacknowledgedReceiptTime"] = memory.FirstUnacknowledgedReceiptTime;
  out["LastOperationTime"] = memory.LastOperationTime;
  return out;
}

}  // namespace pelvarok
