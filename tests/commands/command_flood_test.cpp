// A page that floods the core with asynchronous commands: every call is
// answered, in the order it came, while the process keeps a bounded number of
// threads (one thread per waiting call once brought the program down).

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/dispatcher.hpp"
#include "shell/channel.hpp"
#include "support/answer_box.hpp"
#include "support/command_harness.hpp"

namespace pelvarok::testing {
namespace {

std::size_t threads_of_this_process() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::stoul(line.substr(8));
  }
  return 0;
}

TEST(CommandFlood, TenThousandSyncCallsAreAnsweredInOrderWithFewThreads) {
  constexpr std::size_t kCalls = 10'000;
  CommandHarness h;
  shell::Channel channel(
      [&h](shell::CommandCall& call) { return commands::dispatch_command(call, commands::CommandEnv{&h.states(), nullptr}); },
      kWholeAnswers);

  const std::size_t before = threads_of_this_process();
  std::atomic<bool> flooding{true};
  std::atomic<std::size_t> most{before};
  std::thread watcher([&] {
    while (flooding) {
      const std::size_t now = threads_of_this_process();
      if (now > most) most = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });

  std::mutex m;
  std::condition_variable all_in;
  std::vector<std::size_t> order;
  std::size_t refused = 0;
  for (std::size_t i = 0; i < kCalls; ++i) {
    channel.handle(R"({"cmd":"sync_now","args":{}})", [&, i](std::string envelope) {
      std::lock_guard lock(m);
      order.push_back(i);
      if (envelope.rfind(R"({"ok":true,"value":{"online":false)", 0) != 0) ++refused;
      all_in.notify_all();
    });
  }
  {
    std::unique_lock lock(m);
    EXPECT_TRUE(all_in.wait_for(lock, std::chrono::seconds(100), [&] { return order.size() == kCalls; }))
        << order.size() << " of " << kCalls << " answered";
  }
  flooding = false;
  watcher.join();

  std::lock_guard lock(m);
  EXPECT_EQ(refused, 0u);
  bool in_order = true;
  for (std::size_t i = 0; i < order.size(); ++i) in_order = in_order && order[i] == i;
  EXPECT_TRUE(in_order);
  // Every call ran its own pass and told the page.
  EXPECT_EQ(h.take_log().size(), kCalls);
  EXPECT_LE(most.load(), before + 24) << "threads before the flood: " << before;
}

}  // namespace
}  // namespace pelvarok::testing
