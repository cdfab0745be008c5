// Decodes arbitrary JSON payloads for every command: the first byte picks the
// command, the rest is the payload. Decoding must answer, never crash.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "commands/dispatcher.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto& names = pelvarok::commands::command_names();
  const auto command = names[data[0] % names.size()];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  auto payload = nlohmann::json::parse(text, nullptr, false);
  if (payload.is_discarded()) return 0;
  auto result = pelvarok::commands::decode_args(command, payload);
  if (!result) __builtin_trap();
  if (!result->ok() && result->error().text.rfind("invalid args `", 0) != 0) __builtin_trap();
  return 0;
}
