#pragma once
// The command channel's protocol, independent of the web view: a request from
// the page is the JSON text {"cmd": name, "args": value}; built-in functions
// ("plugin:...") are answered here (only listening to events and stopping are
// granted), every other name goes to the command handler. Every request gets
// exactly one answer: unknown names, refused built-ins, malformed requests and
// throwing handlers included.
//
// An answer longer than kAnswerPartBytes reaches the page in parts, each one
// message: the window hands a message to the page in one piece, and a catalog
// of megabytes held the page for a frame of hundreds of milliseconds. The
// first part comes as the answer:
//   {"ok":"part","id":<answer>,"count":<parts>}\n<text>
// and the page asks for each next one in turn, {"cmd":"plugin:answer|part",
// "args":{"id":<answer>,"index":<i>}}, answered
//   {"ok":"part","id":<answer>,"index":<i>}\n<text>
// The page joins the texts into the envelope. Parts are cut between UTF-8
// characters, so each is a text of its own. A part asked out of turn, or of
// an answer unknown or given up, is refused, and the answer's other parts
// are dropped; so are those of a page left for a new document. The parts are
// answers in the window's one queue: an event emitted before the answer comes
// before its first part; one emitted after may come between its parts.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/responder.hpp"

namespace pelvarok::shell {

class Channel {
 public:
  // Returns false when the name is not a command (the call is then answered
  // "Command {name} not found"); when it returns true the handler has
  // answered the call or moved its responder on.
  using Handler = std::function<bool(CommandCall& call)>;

  // The window's parts.
  static constexpr std::size_t kAnswerPartBytes = std::size_t{1} << 19;

  // An answer longer than part_bytes goes in parts of at most that many bytes.
  Channel(Handler handler, std::size_t part_bytes) : handler_(std::move(handler)), part_bytes_(part_bytes) {}

  void handle(std::string_view request_text, Responder::Sink sink);

  // Whether the page listens to this event now.
  [[nodiscard]] bool has_listener(std::string_view event) const;
  // A new document starts without listeners and without parts to ask for.
  void reset_listeners();

  [[nodiscard]] static bool valid_event_name(std::string_view event);

  // A fresh channel key for the bridge script (kChannelKeyLength hex digits).
  [[nodiscard]] static std::string make_key();
  // The request inside a message that begins with key; none for any other
  // message, which then gets no answer and runs nothing. Compared in
  // constant time.
  [[nodiscard]] static std::optional<std::string_view> unseal(std::string_view message, std::string_view key);

 protected:
  // The answers whose parts wait to be asked for, which a subclass may count
  // (the channel's tests do). Shared with the sinks, which may answer after
  // the channel is gone.
  struct Parts {
    struct Answer {
      std::vector<std::string> texts;  // a part is let go of once given
      std::size_t next = 1;            // the first part came as the answer
    };
    std::mutex mutex;  // guards answers, next_id
    std::map<std::uint64_t, Answer> answers;
    std::uint64_t next_id = 1;
  };
  std::shared_ptr<Parts> parts_ = std::make_shared<Parts>();

 private:
  void handle_builtin(CommandCall& call);
  // The sink that cuts a long answer into parts before it reaches `sink`.
  Responder::Sink parted(Responder::Sink sink);
  void answer_part(const nlohmann::json& args, const Responder::Sink& sink);

  Handler handler_;
  std::size_t part_bytes_;
  mutable std::mutex listeners_mutex_;                   // guards listeners_, next_listener_
  std::map<std::uint32_t, std::string> listeners_;       // id -> event
  std::uint32_t next_listener_ = 1;
};

}  // namespace pelvarok::shell
