#include "shell/responder.hpp"

#include <utility>

#include "base/text.hpp"

namespace pelvarok::shell {

std::string json_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string resolve_envelope(std::string_view result_json) {
  std::string out = R"({"ok":true,"value":)";
  out += result_json;
  out += '}';
  return out;
}

std::string reject_envelope(std::string_view error_json) {
  std::string out = R"({"ok":false,"error":)";
  out += error_json;
  out += '}';
  return out;
}

std::string resolve_envelope_with_tail(std::string_view head_json, std::string_view field, std::string tail) {
  if (!is_valid_utf8(tail)) tail = to_lossy_utf8(tail);
  if (tail.find('\0') != std::string::npos) {
    // The head is read back here, and a text in it that is not UTF-8 would
    // make the reading throw: the call would end without an answer.
    auto value = nlohmann::ordered_json::parse(is_valid_utf8(head_json) ? std::string(head_json) : to_lossy_utf8(head_json));
    value[std::string(field)] = std::move(tail);
    return resolve_envelope(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  std::string out = R"({"ok":true,"tail":)";
  out += json_string(field);
  out += R"(,"value":)";
  out.reserve(out.size() + head_json.size() + 2 + tail.size());
  out += head_json;
  out += "}\n";
  out += tail;
  return out;
}

Responder::Responder(std::string command, Sink sink) : command_(std::move(command)), sink_(std::move(sink)) {}

Responder::~Responder() {
  if (sink_) reject_text("Command " + command_ + " ended without an answer");
}

Responder::Responder(Responder&& other) noexcept
    : command_(std::move(other.command_)), sink_(std::exchange(other.sink_, nullptr)) {}

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    if (sink_) reject_text("Command " + command_ + " ended without an answer");
    command_ = std::move(other.command_);
    sink_ = std::exchange(other.sink_, nullptr);
  }
  return *this;
}

void Responder::send(std::string envelope) {
  // Taken out first: a second answer finds no sink and is dropped.
  Sink sink = std::exchange(sink_, nullptr);
  if (!sink) return;
  // The window reads an answer as UTF-8 and makes nothing of one that is not:
  // the page's call would settle with no text at all. The envelope's own
  // bytes are ASCII, so a bad byte can only stand inside one of its texts,
  // where U+FFFD keeps the JSON whole.
  if (!is_valid_utf8(envelope)) envelope = to_lossy_utf8(envelope);
  sink(std::move(envelope));
}

void Responder::resolve(std::string_view result_json) { send(resolve_envelope(result_json)); }
void Responder::resolve_with_tail(std::string_view head_json, std::string_view field, std::string tail) {
  send(resolve_envelope_with_tail(head_json, field, std::move(tail)));
}
void Responder::reject(std::string_view error_json) { send(reject_envelope(error_json)); }
void Responder::reject_text(std::string_view message) { reject(json_string(message)); }

}  // namespace pelvarok::shell
