// The page's kept state through the command channel.

#include <string>

#include <gtest/gtest.h>

#include "offline/page_state.hpp"
#include "records/command_args.hpp"
#include "support/command_harness.hpp"

namespace pelvarok {
namespace {

// The commands the page calls: a write answers null once kept, a read
// answers the text or null, and a refused write changes nothing.
TEST(PageStateCommands, WriteThenReadThroughTheChannel) {
  testing::CommandHarness harness;
  auto ok = [](const nlohmann::json& envelope) {
    EXPECT_EQ(envelope.at("ok"), true) << envelope.dump();
    return envelope.value("value", nlohmann::json());
  };
  EXPECT_EQ(ok(harness.call("page_state_read", std::string(R"({"key":"owed"})"))), nullptr);
  EXPECT_EQ(ok(harness.call("page_state_write", std::string(R"({"key":"owed","value":"{\"a\":1}"})"))), nullptr);
  EXPECT_EQ(ok(harness.call("page_state_read", std::string(R"({"key":"owed"})"))), "{\"a\":1}");
  const auto refused = harness.call("page_state_write", nlohmann::json{{"key", "owed"}, {"value", std::string(kMaxPageStateValueBytes + 1, 'v')}});
  EXPECT_EQ(refused.at("ok"), false);
  EXPECT_EQ(ok(harness.call("page_state_read", std::string(R"({"key":"owed"})"))), "{\"a\":1}");
  EXPECT_EQ(ok(harness.call("page_state_write", std::string(R"({"key":"owed","value":null})"))), nullptr);
  EXPECT_EQ(ok(harness.call("page_state_read", std::string(R"({"key":"owed"})"))), nullptr);
}

// A write past a bound is refused at once with its code and said in
// desktop_status, the field the page reads, until that key keeps again.
TEST(PageStateCommands, ARefusedWriteIsSaidInTheStatusUntilTheKeyKeeps) {
  testing::CommandHarness harness;
  auto write = [&](const std::string& key, const nlohmann::json& value) {
    return harness.call("page_state_write", nlohmann::json{{"key", key}, {"value", value}});
  };
  auto said = [&] { return harness.call("desktop_status", nlohmann::json::object()).at("value").at("page_state_error"); };
  for (std::size_t i = 0; i < kMaxPageStateKeys; ++i) ASSERT_EQ(write("k" + std::to_string(i), "v").at("ok"), true);
  EXPECT_EQ(said(), nullptr);
  const auto refused = write("one-more", "v");
  ASSERT_EQ(refused.at("ok"), false) << refused.dump();
  EXPECT_EQ(refused.at("error").at("code"), "page_state_full") << refused.dump();
  EXPECT_EQ(said(), "Sahifa holati to'ldi: 64 tadan ortiq kalit saqlanmaydi");
  ASSERT_EQ(write("k0", nullptr).at("ok"), true);
  EXPECT_EQ(said(), "Sahifa holati to'ldi: 64 tadan ortiq kalit saqlanmaydi") << "another key keeping is not this one";
  ASSERT_EQ(write("one-more", "v").at("ok"), true);
  EXPECT_EQ(said(), nullptr);
  EXPECT_EQ(harness.call("desktop_status", nlohmann::json::object()).at("value").at("page_state_set_aside"), nullptr);
}

}  // namespace
}  // namespace pelvarok
