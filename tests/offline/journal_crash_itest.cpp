// Crash safety of recording: a child process records sales and is killed with
// SIGKILL at random moments; after every restart the journal must hold every
// sale whose answer was returned, no partial sale and no reused number.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "offline/db.hpp"
#include "offline/record_sale.hpp"
#include "support/sale_fixture.hpp"
#include "support/seed_sales.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace pelvarok {
namespace {

constexpr const char* kDirVar = "PELVAROK_CRASH_DIR";
constexpr const char* kStartVar = "PELVAROK_CRASH_START";

long answered_size(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

// Fewer kills than this would not land at enough different moments.
constexpr int kLeastRounds = 25;

// A tenth of the test's time limit (which the build sets beside that limit):
// the last round, the checks after it and a slower machine than this one
// still fit in the rest.
std::chrono::seconds kill_budget() {
  const char* limit = std::getenv("PELVAROK_TEST_TIME_LIMIT");
  const long seconds = limit ? std::atol(limit) : 0;
  return std::chrono::seconds(seconds > 0 ? seconds / 10 : 60);
}

OfflineGrant crash_grant() {
  OfflineGrant g = testing::sample_grant("grant-crash", testing::kSaleT0);
  g.max_sales = 1'000'000;
  g.max_total_amount = 1'000'000'000'000;
  return g;
}

// Runs only inside the child the parent starts; records until it is killed.
TEST(JournalCrashChild, RecordsSalesUntilKilled) {
  const char* dir = std::getenv(kDirVar);
  const char* start = std::getenv(kStartVar);
  if (!dir || !start) GTEST_SKIP() << "runs only as the crash test's child";
  auto conn = open_offline_store(std::string(dir) + "/pelvarok-offline.db");
  ASSERT_TRUE(conn.ok()) << conn.error().display();
  testing::GrantSigner signer;
  const GrantKey key = signer.key();
  int answered = ::open((std::string(dir) + "/answered").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(answered, 0);
  ::write(STDOUT_FILENO, "ready\n", 6);
  for (std::int64_t n = std::atoll(start);; ++n) {
    RecordSaleInput in{testing::sale_id(n), 6000, {{"v-plain", 2000}}, {{"cash", 6000, 10000}}};
    auto r = record_sale(*conn, key, in, testing::kSaleT0 + 1000 + n);
    ASSERT_TRUE(r.ok()) << r.error().display();
    // Written only after the answer came back, exactly as the page would see it.
    const std::string line = r->client_sale_id + " " + std::to_string(r->device_seq) + "\n";
    ASSERT_EQ(::write(answered, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
}

TEST(JournalCrash, KilledRecorderNeverLosesAnAnsweredSaleNorLeavesAPartOfOne) {
  testing::TempDir dir;
  const std::string path = dir.file("pelvarok-offline.db");
  {
    auto conn = open_offline_store(path);
    ASSERT_TRUE(conn.ok());
    testing::GrantSigner signer;
    testing::install_grant_and_snapshot(*conn, signer, crash_grant(), testing::standard_items());
  }
  std::mt19937 rng(20261213);
  std::uniform_int_distribution<int> delay_us(0, 40'000);
  std::int64_t total_sales = 0;
  const int most_rounds = std::getenv("PELVAROK_CRASH_ROUNDS") ? std::atoi(std::getenv("PELVAROK_CRASH_ROUNDS")) : 200;
  // The kills follow the time the test has: a sanitizer build on a busy
  // machine does fewer rounds instead of running into the test's limit.
  const auto kill_until = std::chrono::steady_clock::now() + kill_budget();
  int rounds = 0;
  for (int round = 0; round < most_rounds; ++round) {
    if (round >= kLeastRounds && std::chrono::steady_clock::now() > kill_until) break;
    rounds = round + 1;
    const std::string dir_env = std::string(kDirVar) + "=" + dir.path();
    const std::string start_env = std::string(kStartVar) + "=" + std::to_string(1 + round * 100'000);
    std::vector<std::string> env_strings{dir_env, start_env, "ASAN_OPTIONS=detect_leaks=0"};
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe", filter = "--gtest_filter=JournalCrashChild.*";
    char* argv[] = {self.data(), filter.data(), nullptr};
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // Kill only once the child has answered a sale of this round, at a random
    // moment after that, so every kill lands among the writes whatever the
    // machine's speed (a sanitizer build is many times slower).
    char buf[6] = {};
    ASSERT_EQ(::read(out[0], buf, 6), 6) << "child did not start";
    const auto before = answered_size(dir.file("answered"));
    // The limit only ends a hung child.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (answered_size(dir.file("answered")) == before && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself in round " << round;

    auto conn = open_offline_store(path);  // the restart
    ASSERT_TRUE(conn.ok()) << conn.error().display();
    auto& c = *conn;
    // One read of the whole journal per round: looking every answered sale up
    // on its own grows with the square of the rounds and outlasts the time
    // limit of a sanitizer build on a small machine.
    std::unordered_map<std::string, std::int64_t> stored;
    {
      auto st = c.prepare("SELECT client_sale_id, device_seq FROM offline_sales");
      ASSERT_TRUE(st.ok());
      while (true) {
        auto more = st->step();
        ASSERT_TRUE(more.ok());
        if (!*more) break;
        stored.emplace(*st->get_text(0), *st->get_i64(1));
      }
    }
    std::ifstream answered(dir.file("answered"));
    std::string id;
    std::int64_t seq = 0;
    while (answered >> id >> seq) {
      const auto found = stored.find(id);
      ASSERT_NE(found, stored.end()) << "answered sale " << id << " lost in round " << round;
      EXPECT_EQ(found->second, seq);
    }
    const std::int64_t sales = testing::query_i64(c, "SELECT count(*) FROM offline_sales");
    ASSERT_EQ(testing::query_i64(c, "SELECT count(*) FROM offline_sales s WHERE (SELECT count(*) FROM "
                                    "offline_sale_lines l WHERE l.client_sale_id = s.client_sale_id) <> 1 OR "
                                    "(SELECT count(*) FROM offline_sale_payments p WHERE p.client_sale_id = "
                                    "s.client_sale_id) <> 1"),
              0) << "partial sale in round " << round;
    ASSERT_EQ(testing::query_i64(c, "SELECT count(*) FROM offline_sale_lines"), sales);
    // Numbers are handed out without gaps or repeats, and the counter is never behind.
    if (sales > 0) {
      ASSERT_EQ(testing::query_i64(c, "SELECT max(device_seq) FROM offline_sales"), sales);
      ASSERT_EQ(testing::query_i64(c, "SELECT value FROM device_counters WHERE name = 'sale_seq'"), sales);
    }
    ASSERT_EQ(testing::query_text(c, "PRAGMA integrity_check"), "ok");
    total_sales = sales;
  }
  // Every round answered at least one sale before its kill.
  EXPECT_GE(total_sales, rounds);
  std::printf("%lld sales recorded across %d kills\n", static_cast<long long>(total_sales), rounds);
}

}  // namespace
}  // namespace pelvarok
