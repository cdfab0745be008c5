#pragma once
// JSON form of the receipt document: lines are objects tagged by "kind", or
// arrays whose first element is the kind.

#include "json/deserializer.hpp"
#include "json/writer.hpp"
#include "records/receipt_document.hpp"

namespace pelvarok {

bool read_value(json::Deserializer& d, Line& r);
bool read_value(json::Deserializer& d, Document& r);

void write_value(json::JsonWriter& w, const Line& r);
void write_value(json::JsonWriter& w, const Document& r);

}  // namespace pelvarok
