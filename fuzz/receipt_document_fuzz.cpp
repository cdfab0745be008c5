// Reads arbitrary JSON values as a receipt document. A document that reads
// must write back to a value that reads as the same document.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/receipt_document_json.hpp"
#include "json/value_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return 0;
  auto doc = pelvarok::json::read_from_value<pelvarok::Document>(value);
  if (!doc.ok()) return 0;
  auto again = pelvarok::json::read_from_value<pelvarok::Document>(
      nlohmann::json::parse(pelvarok::json::to_json_text(*doc)));
  if (!again.ok() || !(*again == *doc)) __builtin_trap();
  return 0;
}
