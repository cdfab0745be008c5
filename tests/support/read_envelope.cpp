/*
 * Parses an answer whose raw text after the first newline belongs in the value field named by
 * "tail": {"ok":true,"tail":"t","value":{}} and then abc give {"ok":true,"value":{"t":"abc"}}.
 */
#include "support/read_envelope.hpp"

namespace pelvarok::shell {

nlohmann::json read_envelope(std::string_view text) {
  const auto end = text.find('\n');
  if (!text.starts_with(R"({"ok":true,"tail":)") || end == std::string_view::npos) return nlohmann::json::parse(text);
  auto envelope = nlohmann::json::parse(text.substr(0, end));
  envelope["value"][envelope["tail"].get<std::string>()] = std::string(text.substr(end + 1));
  envelope.erase("tail");
  return envelope;
}

}  // namespace pelvarok::shell
