#pragma once
// One call of the page and the way it is answered. Every call gets exactly one
// answer: resolve or reject may be called once from any thread; a Responder
// dropped without answering (a lost task, a handler that threw) rejects the
// call itself, so no Promise on the page waits for ever.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pelvarok::shell {

// The answer as the page's channel script reads it:
// {"ok":true,"value":<result>} or {"ok":false,"error":<value>}.
[[nodiscard]] std::string resolve_envelope(std::string_view result_json);
[[nodiscard]] std::string reject_envelope(std::string_view error_json);
// A JSON string literal for any text; invalid UTF-8 becomes U+FFFD.
[[nodiscard]] std::string json_string(std::string_view text);

// A value with one long text field (a forwarded catalog runs to megabytes),
// the text sent after the envelope rather than escaped inside it:
//   {"ok":true,"tail":"<field>","value":<head>}\n<text>
// The page would otherwise parse the text twice, once to unescape it out of
// the envelope and once as what it is, and keep both copies a while. The head
// holds the field as "" at its place, so the value put back together keeps
// its keys' order; its JSON has no raw line break (strings escape theirs), so
// the first one ends it. Bytes that are not UTF-8, in the head or the text,
// become U+FFFD, one per byte; a text the window cannot hand over as it is (a
// NUL byte) goes inside the envelope, escaped.
[[nodiscard]] std::string resolve_envelope_with_tail(std::string_view head_json, std::string_view field,
                                                     std::string tail);

// Every answer reaches its sink as valid UTF-8, whatever the command put in
// it: a byte that is not becomes U+FFFD.
class Responder {
 public:
  // Receives the envelope; called at most once, possibly from another thread.
  using Sink = std::function<void(std::string envelope)>;

  Responder() = default;
  Responder(std::string command, Sink sink);
  ~Responder();
  Responder(Responder&& other) noexcept;
  Responder& operator=(Responder&& other) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  // result_json: the command's result as JSON text ("null" for none).
  void resolve(std::string_view result_json);
  // head_json: the result without its long text field (see resolve_envelope_with_tail).
  void resolve_with_tail(std::string_view head_json, std::string_view field, std::string tail);
  // error_json: the rejection value as JSON text (an error object or a string).
  void reject(std::string_view error_json);
  // A plain text rejection, as the channel and the argument reading give.
  void reject_text(std::string_view message);

  [[nodiscard]] bool pending() const { return static_cast<bool>(sink_); }
  [[nodiscard]] const std::string& command() const { return command_; }

 private:
  void send(std::string envelope);
  std::string command_;
  Sink sink_;
};

// A command message: name, JSON arguments (an object from the page) and the
// one way to answer it.
struct CommandCall {
  std::string name;
  nlohmann::json args;
  Responder responder;
};

}  // namespace pelvarok::shell
