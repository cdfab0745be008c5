/*
 * Exercises the two ends of the wake channel, and wake_sync, which sends through the sender kept
 * in AppState. The tests tell the outcomes of a wait apart: a message came, the time ran out, or
 * no sender is left.
 */
#include "state/wake.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "offline/db.hpp"
#include "state/app_state.hpp"
#include "support/memory_secret_store.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok {
namespace {

using namespace std::chrono_literals;
using Wait = WakeReceiver::Wait;

TEST(WakeChannel, QueuedMessagesAreTakenOneThenDrained) {
  auto [sender, receiver] = make_wake_channel();
  EXPECT_EQ(receiver.wait_for(1ms), Wait::kTimedOut);
  for (int i = 0; i < 1000; ++i) sender.send();  // never blocks, however many
  EXPECT_EQ(receiver.wait_for(1ms), Wait::kWoken);
  // The wait above took one of the 1000 messages, so 999 are left.
  EXPECT_EQ(receiver.drain(), 999u);
  EXPECT_EQ(receiver.wait_for(1ms), Wait::kTimedOut);
}

TEST(WakeChannel, WaitEndsAsSoonAsAMessageArrives) {
  auto [sender, receiver] = make_wake_channel();
  std::thread later([s = sender] {
    std::this_thread::sleep_for(50ms);
    s.send();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(receiver.wait_for(30s), Wait::kWoken);
  // 10 s lies far above the 50 ms delay and far below the 30 s wait: a slow machine passes, a wait
  // that sleeps to its end fails.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  later.join();
}

TEST(WakeChannel, ReceiverLearnsWhenTheLastSenderIsGone) {
  auto [sender, receiver] = make_wake_channel();
  {
    WakeSender copy = sender;
    // From here copy is the only sender, so the end of its scope disconnects the channel.
    sender = WakeSender();
    copy.send();
    EXPECT_EQ(receiver.wait_for(1ms), Wait::kWoken);
    EXPECT_EQ(receiver.wait_for(1ms), Wait::kTimedOut) << "a copy still lives";
  }
  EXPECT_EQ(receiver.wait_for(30s), Wait::kDisconnected);
}

TEST(WakeChannel, SendingAfterTheReceiverIsGoneIsHarmless) {
  auto channel = make_wake_channel();
  WakeSender sender = channel.first;
  { WakeReceiver gone = std::move(channel.second); }
  sender.send();
  // A default-made sender was never tied to a channel, and sending through it must be harmless
  // too.
  WakeSender().send();
}

TEST(WakeSync, SendsThroughTheSenderInAppStateAndIsANoOpWithout) {
  testing::TempDir dir;
  auto conn = open_offline_store(dir.file("pelvarok-offline.db"));
  ASSERT_TRUE(conn.ok());
  AppState state(std::make_unique<MemorySecretStore>(), nullptr, std::move(*conn), std::nullopt, UpdateStatus{});
  wake_sync(state);  // no sender yet: nothing happens
  auto [sender, receiver] = make_wake_channel();
  state.sync_wake = sender;
  wake_sync(state);
  EXPECT_EQ(receiver.wait_for(1s), Wait::kWoken);
  // One call queues one message: the wait took it and nothing is left.
  EXPECT_EQ(receiver.drain(), 0u);
}

}  // namespace
}  // namespace pelvarok
