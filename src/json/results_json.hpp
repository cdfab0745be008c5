#pragma once
// The command layer's own records: the desktop status and the error object.

#include <string>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "json/deserializer.hpp"
#include "json/writer.hpp"
#include "records/command_results.hpp"

namespace pelvarok {

bool read_value(json::Deserializer& d, DesktopStatus& r);
void write_value(json::JsonWriter& w, const DesktopStatus& r);

// The answer text of `desktop_status`; "device" is the pairing or null.
[[nodiscard]] std::string write_desktop_status(const DesktopStatus& status);

// The rejection value of a failed command: {"code","message"} and "details"
// {"expected_amount","actual_amount"} only when the error carries them.
[[nodiscard]] nlohmann::json error_to_json(const OfflineError& error);
// The same object as compact text, keys in the order code, message, details.
void write_value(json::JsonWriter& w, const OfflineError& error);
[[nodiscard]] std::string error_to_json_text(const OfflineError& error);

}  // namespace pelvarok
