#include "shell/channel.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>
#include <thread>

#include "shell/bridge_script.hpp"
#include "support/answer_box.hpp"
#include "support/read_envelope.hpp"

namespace pelvarok::shell {
namespace {

using nlohmann::json;
using testing::AnswerBox;
using testing::kWholeAnswers;

// A handler with a few test commands showing every way a command can end.
bool test_commands(CommandCall& call) {
  if (call.name == "echo") {
    call.responder.resolve(call.args.dump());
    return true;
  }
  if (call.name == "fail_object") {
    call.responder.reject(R"({"code":"not_paired","message":"Offline ruxsat hali olinmagan"})");
    return true;
  }
  if (call.name == "throws") throw std::runtime_error("body blew up");
  if (call.name == "drops") {
    Responder lost = std::move(call.responder);  // never answered, then destroyed
    return true;
  }
  if (call.name == "later") {
    std::thread([r = std::move(call.responder)]() mutable { r.resolve(R"("from a worker")"); }).detach();
    return true;
  }
  if (call.name == "twice") {
    call.responder.resolve("1");
    call.responder.resolve("2");
    return true;
  }
  return false;
}

// The channel with a count of the answers whose parts wait to be asked for.
class CountingChannel : public Channel {
 public:
  using Channel::Channel;
  std::size_t parted_answers() const {
    std::lock_guard lock(parts_->mutex);
    return parts_->answers.size();
  }
};

struct ChannelCase {
  const char* name;
  const char* request;
  const char* envelope;  // the one answer, as the page's script receives it
};

class ChannelAnswers : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(ChannelAnswers, EveryRequestGetsExactlyOneAnswer) {
  Channel channel(test_commands, kWholeAnswers);
  AnswerBox box;
  channel.handle(GetParam().request, box.sink());
  ASSERT_TRUE(box.wait_for(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a second answer would show now
  ASSERT_EQ(box.count(), 1u);
  EXPECT_EQ(box.answers()[0], json::parse(GetParam().envelope));
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ChannelAnswers,
    ::testing::Values(
        ChannelCase{"echo", R"({"cmd":"echo","args":{"a":[1,"x"]}})", R"({"ok":true,"value":{"a":[1,"x"]}})"},
        ChannelCase{"args_default_to_object", R"({"cmd":"echo"})", R"({"ok":true,"value":{}})"},
        ChannelCase{"error_object_intact", R"({"cmd":"fail_object","args":{}})",
                    R"({"ok":false,"error":{"code":"not_paired","message":"Offline ruxsat hali olinmagan"}})"},
        ChannelCase{"unknown_name", R"({"cmd":"no_such_command","args":{}})",
                    R"({"ok":false,"error":"Command no_such_command not found"})"},
        ChannelCase{"throwing_handler", R"({"cmd":"throws","args":{}})",
                    R"({"ok":false,"error":"body blew up"})"},
        ChannelCase{"dropped_responder", R"({"cmd":"drops","args":{}})",
                    R"({"ok":false,"error":"Command drops ended without an answer"})"},
        ChannelCase{"answered_from_another_thread", R"({"cmd":"later","args":{}})",
                    R"({"ok":true,"value":"from a worker"})"},
        ChannelCase{"second_answer_dropped", R"({"cmd":"twice","args":{}})", R"({"ok":true,"value":1})"},
        ChannelCase{"window_builtin_refused", R"({"cmd":"plugin:window|close","args":{}})",
                    R"({"ok":false,"error":"Command plugin:window|close not allowed by ACL"})"},
        ChannelCase{"updater_builtin_refused", R"({"cmd":"plugin:updater|check","args":{}})",
                    R"({"ok":false,"error":"Command plugin:updater|check not allowed by ACL"})"},
        ChannelCase{"emit_builtin_refused", R"({"cmd":"plugin:event|emit","args":{"event":"desktop://sync"}})",
                    R"({"ok":false,"error":"Command plugin:event|emit not allowed by ACL"})"},
        ChannelCase{"listen_bad_event_name", R"({"cmd":"plugin:event|listen","args":{"event":"a b"}})",
                    R"({"ok":false,"error":"invalid args `event` for command `listen`: Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."})"},
        ChannelCase{"listen_without_event", R"({"cmd":"plugin:event|listen","args":{}})",
                    R"({"ok":false,"error":"invalid args `event` for command `listen`: Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."})"},
        ChannelCase{"not_json", "{cmd:", R"({"ok":false,"error":"invalid IPC request: expected {\"cmd\": string, \"args\": value}"})"},
        ChannelCase{"name_not_text", R"({"cmd":7})",
                    R"({"ok":false,"error":"invalid IPC request: expected {\"cmd\": string, \"args\": value}"})"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ChannelListeners, ListenGivesIdsAndUnlistenStopsOnlyThatOne) {
  Channel channel(test_commands, kWholeAnswers);
  AnswerBox box;
  channel.handle(R"({"cmd":"plugin:event|listen","args":{"event":"desktop://sync"}})", box.sink());
  channel.handle(R"({"cmd":"plugin:event|listen","args":{"event":"desktop://sync"}})", box.sink());
  ASSERT_TRUE(box.wait_for(2));
  const auto first = box.answers()[0]["value"].get<std::uint32_t>();
  const auto second = box.answers()[1]["value"].get<std::uint32_t>();
  EXPECT_NE(first, second);
  EXPECT_TRUE(channel.has_listener("desktop://sync"));
  EXPECT_FALSE(channel.has_listener("desktop://update"));

  channel.handle(R"({"cmd":"plugin:event|unlisten","args":{"event":"desktop://sync","id":)" +
                     std::to_string(first) + "}}",
                 box.sink());
  ASSERT_TRUE(box.wait_for(3));
  EXPECT_EQ(box.answers()[2], json::parse(R"({"ok":true,"value":null})"));
  EXPECT_TRUE(channel.has_listener("desktop://sync"));  // the second one still listens

  channel.reset_listeners();  // a new document
  EXPECT_FALSE(channel.has_listener("desktop://sync"));
}

// A long answer reaches the page in parts asked for one by one; joined, they
// are the envelope, and no part ends inside a UTF-8 character.
class ChannelParts : public ::testing::Test {
 protected:
  static constexpr std::size_t kPart = 24;
  // The texts the channel sent, in order (answers of an echo come at once).
  std::vector<std::string> sent;
  CountingChannel channel{test_commands, kPart};
  Responder::Sink sink() {
    return [this](std::string text) { sent.push_back(std::move(text)); };
  }
  void ask_part(const json& args) { channel.handle(json{{"cmd", "plugin:answer|part"}, {"args", args}}.dump(), sink()); }
  // The head line of a part and the text after it.
  static std::pair<json, std::string> split(const std::string& text) {
    const auto end = text.find('\n');
    if (end == std::string::npos) return {json(), text};
    return {json::parse(text.substr(0, end)), text.substr(end + 1)};
  }
  static bool utf8(const std::string& text) { return json::parse(json_string(text)) == text; }
  static constexpr const char* kEcho = R"({"cmd":"echo","args":{"text":"Mahsulot — сум 🧾 ✓ So'm, bir necha satr"}})";
};

TEST_F(ChannelParts, JoinedInTurnTheyAreTheEnvelope) {
  channel.handle(R"({"cmd":"echo","args":{}})", sink());  // short: one answer, as before
  channel.handle(kEcho, sink());
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], R"({"ok":true,"value":{}})");
  const auto [head, first] = split(sent[1]);
  ASSERT_EQ(head["ok"], "part");
  const auto id = head["id"].get<std::uint64_t>();
  const auto count = head["count"].get<std::size_t>();
  std::string envelope = first;
  for (std::size_t i = 1; i < count; ++i) {
    EXPECT_EQ(channel.parted_answers(), 1u);
    ask_part({{"id", id}, {"index", i}});
    const auto [got, text] = split(sent.back());
    EXPECT_EQ(got, (json{{"ok", "part"}, {"id", id}, {"index", i}}));
    EXPECT_LE(text.size(), kPart);
    EXPECT_TRUE(utf8(text)) << i;
    envelope += text;
  }
  EXPECT_GE(count, 4u);
  EXPECT_EQ(json::parse(envelope), json::parse(R"({"ok":true,"value":{"text":"Mahsulot — сум 🧾 ✓ So'm, bir necha satr"}})"));
  EXPECT_EQ(channel.parted_answers(), 0u);  // the last part given lets the answer go
  ask_part({{"id", id}, {"index", count}});
  EXPECT_EQ(read_envelope(sent.back()), json::parse(R"({"ok":false,"error":"the answer's part is not there: ask the command again"})"));
}

// A part asked out of turn, twice, of an unknown answer, or without its
// numbers is refused; the answer asked out of turn gives no more parts, and a
// new document lets go of every answer.
TEST_F(ChannelParts, AnOddAskIsRefusedAndTheAnswerDropped) {
  const json refused = json::parse(R"({"ok":false,"error":"the answer's part is not there: ask the command again"})");
  channel.handle(kEcho, sink());
  const auto id = split(sent.back()).first["id"].get<std::uint64_t>();
  for (const json& odd : {json{{"id", id + 100}, {"index", 1}}, json{{"index", 1}}, json("x"),
                          json{{"id", -1}, {"index", 1}}}) {
    ask_part(odd);
    EXPECT_EQ(read_envelope(sent.back()), refused) << odd;
  }
  ask_part({{"id", id}, {"index", 1}});  // the answer is still whole: none of those named it with a part
  EXPECT_EQ(split(sent.back()).first["index"], 1);
  ask_part({{"id", id}, {"index", 3}});  // a part lost on the way
  EXPECT_EQ(read_envelope(sent.back()), refused);
  ask_part({{"id", id}, {"index", 2}});
  EXPECT_EQ(read_envelope(sent.back()), refused);
  EXPECT_EQ(channel.parted_answers(), 0u);

  channel.handle(kEcho, sink());
  channel.handle(kEcho, sink());
  EXPECT_EQ(channel.parted_answers(), 2u);
  channel.reset_listeners();
  EXPECT_EQ(channel.parted_answers(), 0u);
}

// Parts end between characters even where a part's room ends inside one.
TEST(ChannelPartsCut, NeverInsideACharacter) {
  std::vector<std::string> sent;
  Channel channel(test_commands, 5);
  channel.handle(R"({"cmd":"echo","args":{"t":"🧾🧾сум"}})", [&](std::string t) { sent.push_back(std::move(t)); });
  ASSERT_EQ(sent.size(), 1u);
  const auto end = sent[0].find('\n');
  const json head = json::parse(sent[0].substr(0, end));
  std::vector<std::string> texts{sent[0].substr(end + 1)};
  for (std::size_t i = 1; i < head["count"].get<std::size_t>(); ++i) {
    channel.handle(json{{"cmd", "plugin:answer|part"}, {"args", {{"id", head["id"]}, {"index", i}}}}.dump(),
                   [&](std::string t) { texts.push_back(t.substr(t.find('\n') + 1)); });
  }
  std::string joined;
  for (const auto& t : texts) {
    EXPECT_EQ(json::parse(json_string(t)), t);
    EXPECT_LE(t.size(), 5u);
    joined += t;
  }
  EXPECT_EQ(json::parse(joined)["value"]["t"], "🧾🧾сум");
}

// Only a message that begins with this start's key reaches the channel; the
// bridge script carries the key and nothing else does.
TEST(ChannelKey, OnlyMessagesOpeningWithTheKeyAreRead) {
  const std::string key = Channel::make_key();
  ASSERT_EQ(key.size(), kChannelKeyLength);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(Channel::make_key(), key);  // a new one at every start

  const std::string request = R"({"cmd":"echo","args":{}})";
  EXPECT_EQ(Channel::unseal(key + request, key), std::optional<std::string_view>(request));
  std::string other_key = key;
  other_key[kChannelKeyLength - 1] = other_key.back() == '0' ? '1' : '0';
  for (const std::string& message :
       {request, other_key + request, key.substr(0, 10) + request, key.substr(0, kChannelKeyLength - 1), std::string()}) {
    EXPECT_EQ(Channel::unseal(message, key), std::nullopt) << message;
  }
  EXPECT_EQ(Channel::unseal(request, ""), std::nullopt);  // no key is no pass

  const std::string script = bridge_script(key);
  EXPECT_NE(script.find("'" + key + "'"), std::string::npos);
  EXPECT_EQ(script.find(kChannelKeyMark), std::string::npos);
}

TEST(ResponderText, RejectionTextsAreJsonStringsEvenForBadUtf8) {
  EXPECT_EQ(json_string("a\"b\\c\n"), R"("a\"b\\c\n")");
  EXPECT_EQ(json_string("x\xFFy"), "\"x\xEF\xBF\xBDy\"");
  EXPECT_EQ(json_string("</script><script>alert(1)</script>"), R"("</script><script>alert(1)</script>")");
}

// The text after the envelope is handed over byte for byte; what the window
// could not carry as it is goes escaped inside the envelope instead.
struct TailCase {
  const char* name;
  std::string tail;
  std::string answer;      // the exact text the page receives
  std::string read_back;   // the body as the page reads it back
};

const std::string kHead = R"({"status":200,"content_type":"application/json","body":"","total_count":3})";
const std::string kTailed = R"({"ok":true,"tail":"body","value":)" + kHead + "}\n";
const std::string kInside = R"({"ok":true,"value":{"status":200,"content_type":"application/json","body":)";

class ResponderTail : public ::testing::TestWithParam<TailCase> {};

TEST_P(ResponderTail, TheTextFollowsTheEnvelopeOrIsEscapedInside) {
  const auto& c = GetParam();
  const std::string answer = resolve_envelope_with_tail(kHead, "body", c.tail);
  EXPECT_EQ(answer, c.answer);
  const json read = read_envelope(answer);
  EXPECT_EQ(read["ok"], true);
  EXPECT_EQ(read["value"]["status"], 200);
  EXPECT_EQ(read["value"]["total_count"], 3);
  EXPECT_EQ(read["value"]["body"], c.read_back);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, ResponderTail,
    ::testing::Values(
        TailCase{"json_with_breaks_and_quotes", "{\"a\":\"x\\\"y\"}\n{\"ok\":false}\n",
                 kTailed + "{\"a\":\"x\\\"y\"}\n{\"ok\":false}\n", "{\"a\":\"x\\\"y\"}\n{\"ok\":false}\n"},
        TailCase{"uzbek_russian_and_emoji", "So'm — сум ✓ 🧾", kTailed + "So'm — сум ✓ 🧾", "So'm — сум ✓ 🧾"},
        TailCase{"empty", "", kTailed, ""},
        TailCase{"nul_byte", std::string("a\0b", 3), kInside + R"("a\u0000b","total_count":3}})",
                 std::string("a\0b", 3)},
        // One U+FFFD a bad byte; the text is then fit to follow the envelope.
        TailCase{"bad_utf8", "x\xFFy\xED\xA0\x80", kTailed + "x\xEF\xBF\xBDy\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
                 "x\xEF\xBF\xBDy\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        TailCase{"nul_and_bad_utf8", std::string("a\0\xFF", 3), kInside + "\"a\\u0000\xEF\xBF\xBD\",\"total_count\":3}}",
                 std::string("a\0\xEF\xBF\xBD", 5)}),
    [](const auto& p) { return std::string(p.param.name); });

// A head whose text is not UTF-8 (a server's Content-Type "application/json\xFF")
// is answered all the same, with U+FFFD in place of the byte, whether the body
// follows the envelope or, holding a NUL, goes inside it; and no answer of any
// kind reaches the window with a byte that is not UTF-8.
struct BadHeadCase {
  const char* name;
  std::string tail;
  std::string answer;
};
class ResponderBadHead : public ::testing::TestWithParam<BadHeadCase> {};

TEST_P(ResponderBadHead, IsAnsweredWithUFFFDInPlaceOfTheByte) {
  const auto& c = GetParam();
  std::vector<std::string> sent;
  Responder responder("api_fetch", [&](std::string envelope) { sent.push_back(std::move(envelope)); });
  responder.resolve_with_tail("{\"status\":200,\"content_type\":\"application/json\xFF\",\"body\":\"\"}", "body", c.tail);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], c.answer);
  EXPECT_EQ(read_envelope(sent[0])["value"]["content_type"], "application/json\xEF\xBF\xBD");
}

INSTANTIATE_TEST_SUITE_P(
    Heads, ResponderBadHead,
    ::testing::Values(
        BadHeadCase{"body_after_the_envelope", "{}",
                    "{\"ok\":true,\"tail\":\"body\",\"value\":{\"status\":200,\"content_type\":\"application/json\xEF\xBF\xBD\",\"body\":\"\"}}\n{}"},
        BadHeadCase{"body_with_a_nul_inside",
                    std::string("{\0}", 3),
                    "{\"ok\":true,\"value\":{\"status\":200,\"content_type\":\"application/json\xEF\xBF\xBD\",\"body\":\"{\\u0000}\"}}"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ResponderAnswer, EveryKindReachesTheSinkAsUtf8) {
  std::vector<std::string> sent;
  auto sink = [&](std::string envelope) { sent.push_back(std::move(envelope)); };
  Responder(std::string("a"), sink).resolve("\"x\xFFy\"");
  Responder(std::string("b"), sink).reject("{\"code\":\"c\",\"message\":\"m\xC3\"}");
  EXPECT_EQ(sent, (std::vector<std::string>{"{\"ok\":true,\"value\":\"x\xEF\xBF\xBDy\"}",
                                            "{\"ok\":false,\"error\":{\"code\":\"c\",\"message\":\"m\xEF\xBF\xBD\"}}"}));
}

TEST(ResponderTail, AnAnswerWithoutATailReadsAsItIs) {
  EXPECT_EQ(read_envelope(R"({"ok":true,"value":"line\nbreak"})"), json::parse(R"({"ok":true,"value":"line\nbreak"})"));
  EXPECT_EQ(read_envelope("{\"ok\":false,\n\"error\":\"x\"}"), json::parse(R"({"ok":false,"error":"x"})"));
}

}  // namespace
}  // namespace pelvarok::shell
