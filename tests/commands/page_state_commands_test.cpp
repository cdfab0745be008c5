// The page's kept state through the command channel.

#include <string>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace pelvarok
