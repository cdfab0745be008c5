// The page's bridge and the core must agree on every argument: each call the
// page's own tests record ({member, command, args}) decodes here.

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "commands/dispatcher.hpp"

namespace pelvarok {
namespace {

using commands::decode_args;

TEST(BridgeFixture, EveryRecordedCallOfThePageDecodes) {
  const std::string path = std::string(PELVAROK_SOURCE_DIR) + "/web/tests/fixtures/bridge_commands.json";
  std::ifstream in(path);
  if (!in) GTEST_SKIP() << "no recorded bridge calls at " << path;
  std::stringstream text;
  text << in.rdbuf();
  auto calls = nlohmann::json::parse(text.str());
  ASSERT_TRUE(calls.is_array());
  ASSERT_FALSE(calls.empty());
  for (const auto& call : calls) {
    const auto command = call.at("command").get<std::string>();
    SCOPED_TRACE(call.value("member", std::string()) + " -> " + command);
    auto result = decode_args(command, call.at("args"));
    ASSERT_TRUE(result.has_value()) << "the core has no command " << command;
    EXPECT_TRUE(result->ok()) << result->error().text << "\n" << call.at("args").dump();
  }
}

}  // namespace
}  // namespace pelvarok
