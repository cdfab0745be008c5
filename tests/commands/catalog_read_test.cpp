// Reading a large offline catalog leaves the window's main thread free: the
// thread that hands the page's calls to the dispatcher answers the next call
// while the catalog is still being read, and the catalog arrives whole and in
// the core's order once the store is free.

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "commands/dispatcher.hpp"
#include "shell/channel.hpp"
#include "state/state_access.hpp"
#include "support/answer_box.hpp"
#include "support/command_harness.hpp"
#include "support/sale_fixture.hpp"

namespace pelvarok::testing {
namespace {

using nlohmann::json;

constexpr int kItems = 40'000;

TEST(CatalogRead, TheMainThreadAnswersAnotherCallWhileFortyThousandItemsAreRead) {
  CommandHarness h;
  const GrantSigner signer;
  {
    auto guard = h.state().store.lock();
    install_grant_and_snapshot(guard.conn(), signer, sample_grant("grant-1", now_ms() - 60'000), many_items(kItems));
  }
  h.state().grant_key.replace(signer.key());

  shell::Channel channel(
      [&](shell::CommandCall& call) { return commands::dispatch_command(call, commands::CommandEnv{&h.states(), nullptr}); },
      kWholeAnswers);
  AnswerBox catalog;
  AnswerBox other;
  // The store is busy (a sale being recorded, a sync pass): the catalog's
  // read waits for it, and must not hold the main thread while it waits.
  std::optional<StoreGuard> busy(h.state().store.lock());
  std::thread main_thread([&] {
    channel.handle(R"({"cmd":"offline_catalog","args":{}})", catalog.sink());
    channel.handle(R"({"cmd":"update_status","args":{}})", other.sink());
  });
  const bool answered = other.wait_for(1, std::chrono::seconds(30));
  const std::size_t catalogs_meanwhile = catalog.count();
  busy.reset();
  main_thread.join();
  ASSERT_TRUE(answered) << "the main thread stayed inside the catalog's read";
  EXPECT_EQ(catalogs_meanwhile, 0u);
  EXPECT_EQ(other.answers()[0]["ok"], true) << other.answers()[0];

  ASSERT_TRUE(catalog.wait_for(1, std::chrono::seconds(60)));
  const json answer = catalog.answers()[0];
  ASSERT_EQ(answer["ok"], true) << answer.dump().substr(0, 300);
  const json& items = answer["value"];
  ASSERT_EQ(items.size(), static_cast<std::size_t>(kItems));
  // The core's order (by name) puts item-00001 first and item-40000 last.
  EXPECT_EQ(items.front()["variant_id"], "item-00001");
  EXPECT_EQ(items.back()["variant_id"], "item-40000");
  EXPECT_EQ(items.back()["price_amount"], 1000 + kItems);
  EXPECT_EQ(catalog.count(), 1u);
}

}  // namespace
}  // namespace pelvarok::testing
