// A cable pulled out at the till, in the real window: the program runs in a
// network namespace of its own, joined to this computer by a veth pair, with
// its loopback kept. The fake shop listens on the host's end of the pair; the
// till reaches it through 127.0.0.1 in the namespace, carried over the pair by
// a relay of this test. The default route is removed and the shop cut while
// the cashier does nothing: the idle till turns to the offline cashier by
// itself, sells once offline, and once route and shop are back the shop holds
// exactly that one sale, and nothing else was sent by itself.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>
#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/fake_shop_server.hpp"
#include "state/state_access.hpp"
#include "support/loopback.hpp"
#include "support/page_hands.hpp"
#include "support/private_session_bus.hpp"
#include "support/program_driver.hpp"
#include "support/real_program.hpp"
#include "support/temp_dir.hpp"
#include "support/virtual_display.hpp"

namespace pelvarok::testing {
namespace {

using nlohmann::json;

// A network namespace with a veth pair to this computer: 10.a.b.c+1 on the
// host's end, +2 inside, a default route through the host's end, and its
// own loopback up. Made with `ip` and removed with it (which removes the pair).
class TillNetwork {
 public:
  TillNetwork() {
    const unsigned pid = static_cast<unsigned>(::getpid());
    name_ = "pvz-lost-" + std::to_string(pid);
    host_link_ = "pvh" + std::to_string(pid % 1000000);
    const std::string inner_link = "pvn" + std::to_string(pid % 1000000);
    // A /30 of 10.64.0.0/10 named by the process id, so two runs side by side never meet.
    const std::string net = "10." + std::to_string(64 + ((pid >> 14) & 63)) + "." + std::to_string((pid >> 6) & 255) + ".";
    const unsigned base = (pid & 63) << 2;
    host_address_ = net + std::to_string(base + 1);
    inner_address_ = net + std::to_string(base + 2);
    for (const std::string& step : {
             "ip netns add " + name_,
             "ip link add " + host_link_ + " type veth peer name " + inner_link,
             "ip link set " + inner_link + " netns " + name_,
             "ip addr add " + host_address_ + "/30 dev " + host_link_,
             "ip link set " + host_link_ + " up",
             "ip -n " + name_ + " addr add " + inner_address_ + "/30 dev " + inner_link,
             "ip -n " + name_ + " link set " + inner_link + " up",
             "ip -n " + name_ + " link set lo up",
             default_route("add"),
         }) {
      if (!run(step)) return;
    }
    made_ = true;
  }
  ~TillNetwork() {
    leave();
    // The namespace goes with the end of the pair inside it, and the pair with it.
    run("ip netns del " + name_ + " 2>/dev/null");
    run("ip link del " + host_link_ + " 2>/dev/null");
  }
  TillNetwork(const TillNetwork&) = delete;
  TillNetwork& operator=(const TillNetwork&) = delete;

  [[nodiscard]] bool ok() const { return made_; }
  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] const std::string& host_address() const { return host_address_; }

  // This thread (and what it starts from now on) inside the namespace.
  bool enter() {
    home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int inner = ::open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
    const bool entered = home_ >= 0 && inner >= 0 && ::setns(inner, CLONE_NEWNET) == 0;
    if (inner >= 0) ::close(inner);
    return entered;
  }
  void leave() {
    if (home_ < 0) return;
    (void)::setns(home_, CLONE_NEWNET);
    ::close(home_);
    home_ = -1;
  }

  bool remove_default_route() { return run(default_route("del")); }
  bool restore_default_route() { return run(default_route("add")); }

 private:
  std::string default_route(const std::string& verb) const {
    return "ip -n " + name_ + " route " + verb + " default via " + host_address_;
  }
  bool run(const std::string& command) {
    int status = 0;
    const std::string out = run_command(command + " 2>&1", &status);
    if (status != 0) error_ = command + ": " + out;
    return status == 0;
  }

  std::string name_, host_link_, host_address_, inner_address_, error_;
  bool made_ = false;
  int home_ = -1;
};

// Inside the namespace, 127.0.0.1 at a port of its own, each connection
// carried over the veth pair to the shop on the host's end: the program
// speaks plain HTTP to loopback only, and its requests still cross the pair.
class Relay {
 public:
  Relay(const std::string& address, std::uint16_t port) {
    to_.sin_family = AF_INET;
    to_.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &to_.sin_addr);
    const LoopbackListener listener = listen_on_loopback(16);
    fd_ = listener.fd;
    port_ = listener.port;
    if (fd_ >= 0) acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~Relay() {
    stopping_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    std::lock_guard lock(mutex);
    for (const auto& [a, b] : pairs_) {
      ::shutdown(a, SHUT_RDWR);
      ::shutdown(b, SHUT_RDWR);
    }
    for (auto& t : pumps_) t.join();
    for (const auto& [a, b] : pairs_) {
      ::close(a);
      ::close(b);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }

 private:
  void accept_loop() {
    while (!stopping_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      const int in = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (in < 0) continue;
      const int out = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      std::lock_guard lock(mutex);
      pairs_.emplace_back(in, out);
      if (out < 0 || ::connect(out, reinterpret_cast<const sockaddr*>(&to_), sizeof to_) != 0) {
        ::shutdown(in, SHUT_RDWR);
        continue;
      }
      pumps_.emplace_back([in, out] { pump(in, out); });
    }
  }
  // Bytes both ways until either side ends; then both are ended.
  static void pump(int a, int b) {
    char buf[16384];
    for (;;) {
      pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) break;
      bool ended = false;
      for (int i = 0; i < 2 && !ended; ++i) {
        if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = ::recv(p[i].fd, buf, sizeof buf, 0);
        if (n <= 0) {
          ended = true;
          break;
        }
        for (ssize_t sent = 0; sent < n;) {
          const ssize_t w = ::send(p[1 - i].fd, buf + sent, static_cast<std::size_t>(n - sent), MSG_NOSIGNAL);
          if (w <= 0) {
            ended = true;
            break;
          }
          sent += w;
        }
      }
      if (ended) break;
    }
    ::shutdown(a, SHUT_RDWR);
    ::shutdown(b, SHUT_RDWR);
  }

  sockaddr_in to_{};
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex;  // guards pairs_ and pumps_
  std::vector<std::pair<int, int>> pairs_;
  std::vector<std::thread> pumps_;
};

class LostRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "taking the window's route away needs root (ip netns): not run here";
    network_ = std::make_unique<TillNetwork>();
    if (!network_->ok()) {
      GTEST_SKIP() << "taking the window's route away needs network namespaces and veth pairs, which this machine refused: "
                   << network_->error();
    }
    shop_ = std::make_unique<FakeShopServer>(network_->host_address());
    GrantSpec grant;
    grant.issued_at_ms = now_ms() - 60'000;
    grant.offline_until_ms = now_ms() + 24 * 3'600'000LL;
    shop_->set_grant(grant);
    // From here on this thread, the relay, the display, the keyring, the driver and the program are inside.
    ASSERT_TRUE(network_->enter());
    relay_ = std::make_unique<Relay>(network_->host_address(), shop_->port());
    ASSERT_GT(relay_->port(), 0);
    display_ = std::make_unique<VirtualDisplay>();
    ASSERT_TRUE(display_->ok()) << display_->error();
    std::string why;
    keyring_ = start_unlocked_keyring_at(home_.path(), &why);
    ASSERT_GT(keyring_, 0) << why;
    driver_ = std::make_unique<ProgramDriver>(DriverOptions{home_.path(), {}, home_.file("output.log"), 90});
    ASSERT_TRUE(driver_->running());
  }

  void TearDown() override {
    driver_.reset();
    if (keyring_ > 0) stop_process(keyring_, 3000);
    display_.reset();
    relay_.reset();
    network_.reset();
    shop_.reset();
  }

  json invoke(const std::string& cmd, const json& args) { return driver_->invoke(cmd, args); }
  json status() { return invoke("desktop_status", json::object())["ok"]; }
  bool page_says(const std::string& text) {
    return driver_->page("return document.body.innerText.includes(" + json(text).dump() + ");") == true;
  }

  void act(const std::string& steps) {
    const json r = driver_->page(std::string(kHandsBase) + kPageHands + steps + "\nreturn 'done';");
    ASSERT_EQ(r, "done") << r.dump() << "\n" << read_file(home_.file("output.log"));
  }

  void pair_sign_in_and_open_shift() {
    ASSERT_TRUE(driver_->start_session());
    ASSERT_TRUE(invoke("device_pair", {{"base_url", "http://127.0.0.1:" + std::to_string(relay_->port())},
                                       {"code", FakeShopServer::kPairingCode},
                                       {"name", "Kassa 1"}})
                    .contains("ok"));
    act(kLeaveForSignIn);
    ASSERT_TRUE(eventually([&] { return driver_->page(kOnSignInPage) == true; }, std::chrono::seconds(60)));
    act(kSignInAndOpenShift);
    act(R"JS(await see("Non");)JS");
  }

  TempDir home_;
  std::unique_ptr<TillNetwork> network_;
  std::unique_ptr<FakeShopServer> shop_;
  std::unique_ptr<Relay> relay_;
  std::unique_ptr<VirtualDisplay> display_;
  pid_t keyring_ = -1;
  std::unique_ptr<ProgramDriver> driver_;
};

TEST_F(LostRoute, AnIdleTillTurnsOfflineSellsOnceAndTheShopGetsThatSaleAlone) {
  ASSERT_NO_FATAL_FAILURE(pair_sign_in_and_open_shift());
  ASSERT_TRUE(eventually([&] { return status()["grant"].is_object(); }, std::chrono::seconds(60))) << status();
  ASSERT_TRUE(driver_->page("return navigator.onLine;") == true) << "the window starts with its route";

  // The cable is pulled out: the shop is gone and so is the route; the cashier does nothing.
  shop_->set_unreachable(true);
  const auto pulled = std::chrono::steady_clock::now();
  ASSERT_TRUE(network_->remove_default_route()) << network_->error();
  ASSERT_TRUE(eventually([&] { return page_says("Offline rejim"); }, std::chrono::seconds(30)))
      << "the idle till still shows the online cashier 30 s after its route went\n"
      << read_file(home_.file("output.log"));
  const auto offline_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - pulled).count();
  RecordProperty("offline_after_ms", static_cast<int>(offline_ms));
  std::printf("the offline cashier came %lld ms after the route went\n", static_cast<long long>(offline_ms));
  EXPECT_TRUE(driver_->page("return navigator.onLine;") == false);

  // One sale at the offline cashier, from the core's catalog.
  act(R"JS(
    await click("Non");
    await click("To'lov (F4)");
    await click("To'lovni tasdiqlash");
    await see("Offline savdo № 1");
    await click("Yangi savdo");
  )JS");
  EXPECT_EQ(status()["journal"]["pending"], 1) << status();
  EXPECT_EQ(shop_->stored_sales(), 0u);

  // Route and shop are back: the journal's sale arrives once, and the online cashier returns.
  ASSERT_TRUE(network_->restore_default_route()) << network_->error();
  shop_->set_unreachable(false);
  ASSERT_TRUE(eventually([&] { return status()["journal"]["synced"] == 1; }, std::chrono::seconds(120))) << status();
  act(R"JS(
    await gone("Offline rejim", 60000);
    await see("Smena № 1");
  )JS");
  EXPECT_EQ(shop_->stored_sales(), 1u);
  for (const auto& [sale, times] : shop_->sale_receipts()) EXPECT_EQ(times, 1) << sale;
  // Nothing of the online cashier was held back and sent later: no online sale ever reached the shop.
  EXPECT_EQ(shop_->till_sales(), 0u);
  EXPECT_TRUE(shop_->requests_to("/api/v1/store/pos/sales").empty());
}

}  // namespace
}  // namespace pelvarok::testing
