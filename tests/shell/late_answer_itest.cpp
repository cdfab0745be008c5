// The real program answering its page long after the page asked: the web view
// reads each message of the channel into a script engine that it lets go of
// once the channel has been quiet for about ten seconds, so a command that
// waits on a slow shop server is answered after its message's engine was
// dropped. The window must live through every such answer and go on.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "fakes/fake_shop_server.hpp"
#include "support/private_session_bus.hpp"
#include "support/program_driver.hpp"
#include "support/real_program.hpp"
#include "support/temp_dir.hpp"
#include "support/virtual_display.hpp"

namespace pelvarok::testing {
namespace {

using nlohmann::json;

// Longer than the web view keeps the engine of a quiet channel (ten seconds,
// looked at once a second), with room for a main loop that runs its timers
// late on a busy machine.
constexpr std::chrono::seconds kQuiet{13};

// Rounds of a burst of quick answers and one held reply. The crash these
// answers once caused showed within two or three rounds; every round costs
// the quiet above.
constexpr int kRounds = 3;

// Pairing asks the keyring before it asks the server.
class LateAnswers : public KeyringProgramTest {
 protected:
  std::string log() const { return read_file(home_.file("output.log")); }

  FakeShopServer shop_;
};

TEST_F(LateAnswers, TheWindowLivesThroughAnswersGivenLongAfterTheCommandsWerePosted) {
  ASSERT_TRUE(driver_->start_session());
  const std::string pair_path = "/api/v1/device/pair";
  const json pair_args = {{"base_url", shop_.base_url()}, {"code", "XATO-0000"}, {"name", "Kassa 1"}};
  const json refused = {{"err", {{"code", "pairing_code_invalid"}, {"message", "Ulash kodi noto'g'ri"}}}};
  // A page at work: a burst of calls, their answers and refusals, all read
  // and answered while the channel is busy.
  auto burst = [&](int round) {
    const json answers = driver_->page(R"(
      const ipc = window.__ZAVIV_IPC__;
      const calls = [];
      for (let i = 0; i < 24; i++) {
        const cmd = ['journal_counts', 'update_status', 'fiscal_settings_get', 'no_such_command'][i % 4];
        calls.push(ipc.invoke(cmd, {i, text: 'So\'m — сум ✓ '.repeat(i)}).then(() => 'ok', (e) => typeof e));
      }
      return await Promise.all(calls);
    )");
    ASSERT_TRUE(answers.is_array() && answers.size() == 24) << "round " << round << ": " << answers;
    for (std::size_t i = 0; i < answers.size(); ++i) {
      EXPECT_EQ(answers[i], i % 4 == 3 ? "string" : "ok") << "round " << round << ", call " << i;
    }
  };
  const int total = kRounds;
  for (int round = 0; round < total; ++round) {
    burst(round);
    // The server holds the pairing's reply for longer than the web view keeps
    // the engine of a quiet channel; nothing else is posted meanwhile.
    ScriptedReply held = ScriptedReply::envelope(400, "pairing_code_invalid", "Ulash kodi noto'g'ri");
    held.delay = kQuiet;
    shop_.script(pair_path, held);
    ASSERT_EQ(driver_->invoke("device_pair", pair_args), refused) << "round " << round << "\n" << log();
  }
  // The page goes on after the last slow answer.
  burst(total);
  EXPECT_EQ(shop_.count(pair_path), static_cast<std::size_t>(total));
}

}  // namespace
}  // namespace pelvarok::testing
