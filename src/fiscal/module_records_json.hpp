#pragma once
// Reading the fiscal module's replies (capitalised keys, matched exactly) into
// the module records, and writing those records back with the same keys.
// A refusal is the JSON reader's message, which the client prefixes.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "records/fiscal_module.hpp"

namespace pelvarok {

template <class T>
using ReadResult = Expected<T, std::string>;

ReadResult<Registered> read_registered(const nlohmann::json& value);
ReadResult<Drive> read_drive(const nlohmann::json& value);
ReadResult<std::vector<Drive>> read_drive_list(const nlohmann::json& value);
ReadResult<DriveInfo> read_drive_info(const nlohmann::json& value);
ReadResult<MemoryInfo> read_memory_info(const nlohmann::json& value);

// Every field under its capitalised key, in declaration order, defaults included.
nlohmann::ordered_json module_record_json(const Drive& drive);
nlohmann::ordered_json module_record_json(const DriveInfo& info);
nlohmann::ordered_json module_record_json(const MemoryInfo& memory);

}  // namespace pelvarok
