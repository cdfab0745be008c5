/*
 * Takes the page's requests as JSON text and answers them through a sink. unseal checks and
 * removes the channel key, and handle expects the bare JSON: it passes part requests to
 * answer_part, names starting with "plugin:" to handle_builtin and other names to handler_.
 * Answers to the last two go through parted, which keeps the rest of a long one in parts_ until
 * answer_part hands it out in order. The listeners and the stored parts have separate mutexes, and
 * reset_listeners empties both.
 */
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
constexpr std::string_view kAnswerPart = "plugin:answer|part";

// The length of `text`'s first part: at most `limit` bytes (at least one
// character), never ending inside a UTF-8 character.
std::size_t part_length(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  // Steps back from a continuation byte to the start of its character: with limit 4, "abc€" is cut
  // after 3 bytes, because byte 4 lies inside the "€".
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  // The first character alone is longer than the limit. It is taken whole, since a length of 0
  // would keep the loop in parted from ending.
  if (end == 0) {
    end = 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return end;
}

// The bridge script recognises a part by this exact beginning and splits at the first newline, so
// the field order and the "\n" must stay.
std::string part_head(std::uint64_t id, std::string_view key, std::size_t n) {
  return R"({"ok":"part","id":)" + std::to_string(id) + ",\"" + std::string(key) + "\":" + std::to_string(n) + "}\n";
}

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
  // sodium_bin2hex also writes a closing NUL, hence one extra character, which pop_back removes.
  std::string hex(kChannelKeyLength + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  hex.pop_back();
  sodium_memzero(bytes.data(), bytes.size());
  return hex;
}

// sodium_memcmp takes the same time wherever the bytes differ, but needs equal lengths, so both
// sizes are checked first. The result is a view into message.
std::optional<std::string_view> Channel::unseal(std::string_view message, std::string_view key) {
  if (key.size() != kChannelKeyLength || message.size() < key.size()) return std::nullopt;
  if (sodium_memcmp(message.data(), key.data(), key.size()) != 0) return std::nullopt;
  return message.substr(key.size());
}

Responder::Sink Channel::parted(Responder::Sink sink) {
  // Captures parts_ and the limit instead of this, so the sink does not reach back into the
  // Channel object.
  return [parts = parts_, limit = part_bytes_, sink = std::move(sink)](std::string envelope) {
    if (envelope.size() <= limit) {
      sink(std::move(envelope));
      return;
    }
    Parts::Answer answer;
    for (std::string_view rest = envelope; !rest.empty();) {
      const std::size_t n = part_length(rest, limit);
      answer.texts.emplace_back(rest.substr(0, n));
      rest.remove_prefix(n);
    }
    std::string first = std::move(answer.texts[0]);
    const std::size_t count = answer.texts.size();
    std::uint64_t id = 0;
    {
      // The remaining parts are stored before the first is sent, because the page may ask for the
      // next one at once. The lock is released before sink runs.
      std::lock_guard lock(parts->mutex);
      id = parts->next_id++;
      parts->answers.emplace(id, std::move(answer));
    }
    sink(part_head(id, "count", count) + first);
  };
}

void Channel::answer_part(const nlohmann::json& args, const Responder::Sink& sink) {
  const auto number = [&](const char* key) -> std::optional<std::uint64_t> {
    const auto it = args.is_object() ? args.find(key) : args.end();
    if (it == args.end() || !it->is_number_unsigned()) return std::nullopt;
    return it->get<std::uint64_t>();
  };
  const auto id = number("id");
  const auto index = number("index");
  std::string text;
  {
    std::lock_guard lock(parts_->mutex);
    auto& answers = parts_->answers;
    const auto it = id ? answers.find(*id) : answers.end();
    // Covers an unknown id, a missing or malformed number, and an index that was skipped or
    // repeated.
    if (it == answers.end() || !index || *index != it->second.next) {
      // Asked out of turn: the page has lost its place and takes none of the rest.
      if (it != answers.end()) answers.erase(it);
      Responder(std::string(kAnswerPart), sink).reject_text("the answer's part is not there: ask the command again");
      return;
    }
    auto& answer = it->second;
    text = part_head(*id, "index", *index) + std::move(answer.texts[answer.next]);
    // The last part removes the whole answer; before that, the slot just sent is emptied, so each
    // part can be fetched only once.
    if (++answer.next == answer.texts.size()) answers.erase(it);
    else answer.texts[*index] = std::string();
  }
  sink(std::move(text));
}

void Channel::handle(std::string_view request_text, Responder::Sink sink) {
  // With false as the last argument a syntax error throws nothing; it gives a discarded value,
  // which fails the is_object test.
  nlohmann::json request = nlohmann::json::parse(request_text, nullptr, false);
  const auto* cmd = request.is_object() && request.contains("cmd") ? &request["cmd"] : nullptr;
  if (cmd == nullptr || !cmd->is_string()) {
    Responder(std::string{}, std::move(sink)).reject_text("invalid IPC request: expected {\"cmd\": string, \"args\": value}");
    return;
  }
  // Answered with the plain sink: through parted, a full part plus its head would exceed the limit
  // and be split again.
  if (*cmd == kAnswerPart) {
    answer_part(request.value("args", nlohmann::json()), sink);
    return;
  }
  CommandCall call{cmd->get<std::string>(), nlohmann::json::object(), {}};
  if (auto it = request.find("args"); it != request.end()) call.args = std::move(*it);
  call.responder = Responder(call.name, parted(std::move(sink)));

  if (call.name.starts_with("plugin:")) {
    handle_builtin(call);
    return;
  }
  try {
    // A false from handler_ means the name is unknown. After a throw, pending is asked first,
    // since the handler may already have answered.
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
    // The message shows the name after the "|", so "plugin:event|listen" appears as "listen".
    call.responder.reject_text("invalid args `event` for command `" + call.name.substr(call.name.find('|') + 1) +
                               "`: Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
    return;
  }
  std::lock_guard lock(listeners_mutex_);
  if (call.name == kListen) {
    // The script files its handler under this id, so the counter only moves forward and an id is
    // not given out again after unlisten.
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
  {
    std::lock_guard lock(listeners_mutex_);
    listeners_.clear();
  }
  // Half-fetched answers go as well. Neither id counter is set back, so a late request with an old
  // id finds nothing instead of a newer entry.
  std::lock_guard lock(parts_->mutex);
  parts_->answers.clear();
}

}  // namespace pelvarok::shell
