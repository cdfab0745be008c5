#pragma once
// The command channel's protocol, independent of the web view: a request from
// the page is the JSON text {"cmd": name, "args": value}; built-in functions
// ("plugin:...") are answered here (only listening to events and stopping are
// granted), every other name goes to the command handler. Every request gets
// exactly one answer: unknown names, refused built-ins, malformed requests and
// throwing handlers included.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shell/responder.hpp"

namespace pelvarok::shell {

class Channel {
 public:
  // Returns false when the name is not a command (the call is then answered
  // "Command {name} not found"); when it returns true the handler has
  // answered the call or moved its responder on.
  using Handler = std::function<bool(CommandCall& call)>;

  explicit Channel(Handler handler) : handler_(std::move(handler)) {}

  void handle(std::string_view request_text, Responder::Sink sink);

  // Whether the page listens to this event now.
  [[nodiscard]] bool has_listener(std::string_view event) const;
  // A new document starts without listeners.
  void reset_listeners();

  [[nodiscard]] static bool valid_event_name(std::string_view event);

  // A fresh channel key for the bridge script (kChannelKeyLength hex digits).
  [[nodiscard]] static std::string make_key();
  // The request inside a message that begins with key; none for any other
  // message, which then gets no answer and runs nothing. Compared in
  // constant time.
  [[nodiscard]] static std::optional<std::string_view> unseal(std::string_view message, std::string_view key);

 private:
  void handle_builtin(CommandCall& call);

  Handler handler_;
  mutable std::mutex listeners_mutex_;                   // guards listeners_, next_listener_
  std::map<std::uint32_t, std::string> listeners_;       // id -> event
  std::uint32_t next_listener_ = 1;
};

}  // namespace pelvarok::shell
