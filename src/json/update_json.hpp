#pragma once
// JSON form of the update state (the "desktop://update" payload).

#include "json/deserializer.hpp"
#include "json/writer.hpp"
#include "records/update_status.hpp"

namespace pelvarok {

bool read_value(json::Deserializer& d, UpdatePhase& r);
bool read_value(json::Deserializer& d, AvailableUpdate& r);
bool read_value(json::Deserializer& d, UpdateStatus& r);

void write_value(json::JsonWriter& w, UpdatePhase r);
void write_value(json::JsonWriter& w, const AvailableUpdate& r);
void write_value(json::JsonWriter& w, const UpdateStatus& r);

}  // namespace pelvarok
