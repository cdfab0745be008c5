#include "shell/channel.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <exception>

#include "base/error.hpp"
#include "shell/app_config.hpp"
#include "shell/bridge_script.hpp"

namespace pelvarok::shell {
namespace {

constexpr std::string_view kListen = "plugin:event|listen";

}  // namespace

bool Channel::valid_event_name(std::string_view event) {
  return !event.empty() && std::all_of(event.begin(), event.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

std::string Channel::make_key() {
  if (sodium_init() < 0) fatal("libsodium cannot start");
  std::array<unsigned char, kChannelKeyLength / 2> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  std::string hex(kChannelKeyLength + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  hex.pop_back();
  sodium_memzero(bytes.data(), bytes.size());
  return hex;
}

std::optional<std::string_view> Channel::unseal(std::string_view message, std::string_view key) {
  if (key.size() != kChannelKeyLength || message.size() < key.size()) return std::nullopt;
  if (sodium_memcmp(message.data(), key.data(), key.size()) != 0) return std::nullopt;
  return message.substr(key.size());
}

void Channel::handle(std::string_view request_text, Responder::Sink sink) {
  nlohmann::json request = nlohmann::json::parse(request_text, nullptr, false);
  const auto* cmd = request.is_object() && request.contains("cmd") ? &request["cmd"] : nullptr;
  if (cmd == nullptr || !cmd->is_string()) {
    Responder(std::string{}, std::move(sink)).reject_text("invalid IPC request: expected {\"cmd\": string, \"args\": value}");
    return;
  }
  CommandCall call{cmd->get<std::string>(), nlohmann::json::object(), {}};
  if (auto it = request.find("args"); it != request.end()) call.args = std::move(*it);
  call.responder = Responder(call.name, std::move(sink));

  if (call.name.starts_with("plugin:")) {
    handle_builtin(call);
    return;
  }
  try {
    if (!handler_(call)) call.responder.reject_text("Command " + call.name + " not found");
  } catch (const std::exception& e) {
    if (call.responder.pending()) call.responder.reject_text(e.what());
  } catch (...) {
    if (call.responder.pending()) call.responder.reject_text("Command " + call.name + " failed");
  }
}

void Channel::handle_builtin(CommandCall& call) {
  const bool granted = std::find(kGrantedBuiltins.begin(), kGrantedBuiltins.end(), call.name) !=
                       kGrantedBuiltins.end();
  if (!granted) {
    call.responder.reject_text("Command " + call.name + " not allowed by ACL");
    return;
  }
  const auto* event = call.args.is_object() && call.args.contains("event") ? &call.args["event"] : nullptr;
  if (event == nullptr || !event->is_string() || !valid_event_name(event->get_ref<const std::string&>())) {
    call.responder.reject_text("invalid args `event` for command `" + call.name.substr(call.name.find('|') + 1) +
                               "`: Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
    return;
  }
  std::lock_guard lock(listeners_mutex_);
  if (call.name == kListen) {
    const std::uint32_t id = next_listener_++;
    listeners_.emplace(id, event->get<std::string>());
    call.responder.resolve(std::to_string(id));
    return;
  }
  // The other granted built-in, unlisten: an id that is not (or no longer)
  // listening is fine.
  const auto* id = call.args.contains("id") ? &call.args["id"] : nullptr;
  if (id == nullptr || !id->is_number_unsigned()) {
    call.responder.reject_text("invalid args `id` for command `unlisten`: expected a listener id");
    return;
  }
  listeners_.erase(id->get<std::uint32_t>());
  call.responder.resolve("null");
}

bool Channel::has_listener(std::string_view event) const {
  std::lock_guard lock(listeners_mutex_);
  return std::any_of(listeners_.begin(), listeners_.end(), [&](const auto& l) { return l.second == event; });
}

void Channel::reset_listeners() {
  std::lock_guard lock(listeners_mutex_);
  listeners_.clear();
}

}  // namespace pelvarok::shell
