#include "shell/responder.hpp"

#include <utility>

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
  if (sink) sink(std::move(envelope));
}

void Responder::resolve(std::string_view result_json) { send(resolve_envelope(result_json)); }
void Responder::reject(std::string_view error_json) { send(reject_envelope(error_json)); }
void Responder::reject_text(std::string_view message) { reject(json_string(message)); }

}  // namespace pelvarok::shell
