// The cashier's screens against the size of the shop's catalog: the released
// till program in its real window, on a private Xvfb and session bus with an
// unlocked keyring, against the C++ fake shop server on loopback. Only the
// catalog's size changes between the columns (1,000 / 10,000 / 40,000 items
// by default); every figure is also printed as a ratio to the first column,
// measured in the same run. The online catalog of the largest shops is cut to
// 30,000 items, since one of 40,000 is longer than the 10 MiB a reply may hold.
//
// Every size is measured warm: a first run, thrown away, takes the machine's
// cold start, and the sizes then alternate over the rounds (forwards, then
// backwards), so the ratios compare like runs. The last column gives the
// largest size against the first within each round, beside the same load.
//
// The cashier's hands are WebDriver key events (the scanner is a burst of keys
// ending in Enter, sent where the focus is: the search field); a few steps
// inside a dialog are clicks. What is timed is the screen itself, read from the
// X server: a step lasts from its first key until the last change of the screen
// before it stays still, once the page says the step is done (the line is in
// the cart, the tiles are there) and has drawn a frame since. The caret, the
// short notices at the top and the scroll bars are hidden from the screen while
// measuring, so a blinking caret, a notice fading out or WebKitGTK's overlay
// scroll bar, which shows when a list's length changes and fades for about two
// seconds after, is no change of the cashier's screen.
//
// Going offline has four figures: the first tiles (the catalog's first page),
// the catalog's last item scanned as soon as those are there, the time until
// every item is loaded and the longest frame until then.
//
// Frame gaps are read in the page: a requestAnimationFrame loop notes how long
// each frame took to come; a main thread busy for 2 s is a 2 s frame. A sale's
// frames are counted from F4 until the next scanned line is in the cart. The
// online sales are the same steps while the page reads the catalog again for
// its stock; the fake shop takes each sale's quantities off that stock, as a
// shop's server does, so the catalog read again differs from the one shown.
//
// Memory is the proportional set size of every process of the program: its
// own, WebKit's web process and its network process, as the start-up bench
// counts them.
//
// The page's first loads are weighed by the page's own build (npm run build):
// the window loads lazily imported chunks from its own scheme, of which it
// keeps no record that a driver could read.
//
//   CATALOG_BENCH_SIZES   catalog sizes, comma-separated (default 1000,10000,40000)
//   CATALOG_BENCH_RUNS    repetitions of each timed step in a round (default 3)
//   CATALOG_BENCH_ROUNDS  rounds over every size (default 2)
//   CATALOG_BENCH_FRAMES  set: when each sale's steps came, and the step each frame over 100 ms began in
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/fake_shop_server.hpp"
#include "state/state_access.hpp"
#include "support/page_hands.hpp"
#include "support/page_shop.hpp"
#include "support/private_session_bus.hpp"
#include "support/program_driver.hpp"
#include "support/shop_catalog.hpp"
#include "support/temp_dir.hpp"
#include "support/virtual_display.hpp"
#include "x_screen.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
using pelvarok::bench::Frame;
using pelvarok::bench::Rect;
using pelvarok::bench::ScreenReader;
using namespace pelvarok::testing;

constexpr std::size_t kOnlineCap = 30'000;
constexpr auto kQuiet = std::chrono::milliseconds(1500);
constexpr auto kStepLimit = std::chrono::seconds(180);

double ms_since(Clock::time_point t0, Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(t - t0).count();
}

// WebDriver's codes of the keys the cashier presses.
const std::string kEnter = "\xEE\x80\x87";
const std::string kBackspace = "\xEE\x80\x83";
const std::string kControl = "\xEE\x80\x89";
const std::string kF4 = "\xEE\x80\xB4";

// --- the screen, watched from a thread of its own ------------------------------
// Every look at the screen is compared with the one before; the time of the
// last change is kept. A typed digit changes a few dozen pixels, so any
// change counts: the caret is hidden while measuring.
class ScreenWatch {
 public:
  explicit ScreenWatch(const std::string& display) : screen_(display) {
    if (screen_.ok()) thread_ = std::thread([this] { loop(); });
  }
  ~ScreenWatch() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  ScreenWatch(const ScreenWatch&) = delete;
  ScreenWatch& operator=(const ScreenWatch&) = delete;

  [[nodiscard]] bool ok() const { return screen_.ok(); }

  // Forgets earlier changes: from now on, only changes after t0 count.
  void reset(Clock::time_point t0) {
    std::lock_guard lock(mutex_);
    t0_ = t0;
    last_change_.reset();
    changes_.clear();
  }
  // The time from t0 to the last change seen before `at`; none when there was none.
  std::optional<double> last_change_before(Clock::time_point at) {
    std::lock_guard lock(mutex_);
    std::optional<double> found;
    for (const auto& c : changes_) {
      if (c <= at) found = ms_since(t0_, c);
    }
    return found;
  }
  // Waits until the screen has not changed for `quiet`, counted from the later
  // of the last change and `from` (when the page said the step was done); the
  // time from t0 to the last change, or none when the screen never changed.
  std::optional<double> settle(std::chrono::milliseconds quiet, std::chrono::seconds limit, Clock::time_point from) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      {
        std::lock_guard lock(mutex_);
        const auto since = std::max(last_change_.value_or(t0_), from);
        if (Clock::now() - since >= quiet) {
          if (!last_change_) return std::nullopt;
          return ms_since(t0_, *last_change_);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }
  [[nodiscard]] double look_ms() const { return look_ms_.load(); }

 private:
  void loop() {
    Frame previous = screen_.grab(screen_.full());
    while (!stop_) {
      const auto before = Clock::now();
      Frame now = screen_.grab(screen_.full());
      const auto at = Clock::now();
      look_ms_ = ms_since(before, at);
      if (pelvarok::bench::differing(now, previous) > 0) {
        std::lock_guard lock(mutex_);
        // A look begun before t0 and ended after it may hold the step's first
        // change; dropped, that change would be lost, and on a loaded machine
        // one look can take longer than the page takes to draw a key.
        if (at >= t0_) {
          last_change_ = at;
          changes_.push_back(at);
        }
      }
      previous = std::move(now);
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
  }

  ScreenReader screen_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<double> look_ms_{0};
  std::mutex mutex_;  // guards the three below
  Clock::time_point t0_ = Clock::now();
  std::optional<Clock::time_point> last_change_;
  std::vector<Clock::time_point> changes_;
};

// --- figures --------------------------------------------------------------------
double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
double p95(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const std::size_t rank = static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(v.size())));
  return v[std::max<std::size_t>(rank, 1) - 1];
}
double largest(const std::vector<double>& v) { return v.empty() ? NAN : *std::max_element(v.begin(), v.end()); }

struct Figures {
  std::map<std::string, std::vector<double>> samples;
  void add(const std::string& row, double value) { samples[row].push_back(value); }
};

std::string load_text() {
  std::string text = read_file("/proc/loadavg");
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// --- the till in its window -----------------------------------------------------
// A caret that blinks, notices and overlay scroll bars that fade would be
// changes of the screen on their own; hidden, the screen changes only with
// what the cashier did. The scroll bars take no room, shown or hidden.
constexpr const char* kQuietScreen = R"JS(
if (!document.getElementById("bench-quiet")) {
  const s = document.createElement("style");
  s.id = "bench-quiet";
  s.textContent = "*{caret-color:transparent!important;scrollbar-width:none!important} ::-webkit-scrollbar{display:none!important} [data-sonner-toaster]{display:none!important}";
  document.head.append(s);
}
)JS";

// Frame gaps: each frame's distance from the one before, with its time; started
// again after it was stopped.
constexpr const char* kFrameLog = R"JS(
if (!window.__benchFrames) window.__benchFrames = { gaps: [], on: false };
const b = window.__benchFrames;
if (!b.on) {
  b.on = true;
  b.last = performance.now();
  const f = (t) => { b.gaps.push([t, t - b.last]); b.last = t; if (b.on) requestAnimationFrame(f); };
  requestAnimationFrame(f);
}
)JS";

// Helpers of the measured steps, on top of the page's hands.
constexpr const char* kBenchHands = R"JS(
const quick = async (find, what, ms = 170000) => {
  const end = Date.now() + ms;
  for (;;) {
    const v = find(); if (v) return v;
    if (Date.now() > end) {
      // What the cashier saw instead: the dialogs on top, else the screen.
      const open = [...document.querySelectorAll("[role=dialog],[role=alertdialog]")].filter(shown).map((d) => d.innerText.slice(0, 300)).join(" || ");
      throw new Error("not found: " + what + " | " + (open || document.body.innerText.slice(0, 400)));
    }
    await sleep(10);
  }
};
const searchField = () => [...document.querySelectorAll("input")].find((i) => shown(i) && i.getAttribute("aria-label") === "Mahsulot qidirish");
const cart = () => [...document.querySelectorAll(".pos-cart, aside[aria-label='Savat']")].find(shown);
const inCart = (name) => { const c = cart(); return !!c && (c.innerText || "").includes(name); };
const tileOf = (name) => [...document.querySelectorAll("button")].find((b) => shown(b) && (b.innerText || "").startsWith(name));
const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
)JS";

struct World {
  int items = 0;
  std::size_t online_items = 0;
  bool page_shop = false;
};

class Till {
 public:
  explicit Till(const World& world) : world_(world) {
    std::string why;
    keyring_ = start_unlocked_keyring_at(home_.path(), &why);
    if (keyring_ <= 0) {
      error_ = "no keyring: " + why;
      return;
    }
    GrantSpec grant;
    grant.issued_at_ms = pelvarok::now_ms() - 60'000;
    grant.offline_until_ms = pelvarok::now_ms() + 72LL * 3600 * 1000;
    if (world.page_shop) {
      page_ = std::make_unique<PageShop>();
      if (!page_->ok()) {
        error_ = "page shop: " + page_->error();
        return;
      }
      shop_.forward_to(page_->port());
    } else {
      shop_.set_catalog_json(shop_catalog_json(world.items));
      shop_.set_pos_catalog_limit(world.online_items);
      // The catalog read again after an online sale then differs as a shop's does: in the sold stock.
      shop_.set_pos_stock_follows_sales(true);
      grant.quota = shop_quota(world.items);
    }
    shop_.set_grant(grant);
    driver_ = std::make_unique<ProgramDriver>(DriverOptions{home_.path(), {}, home_.file("output.log"), 600});
    if (!driver_->running()) error_ = "WebKitWebDriver did not start";
  }
  ~Till() {
    driver_.reset();
    page_.reset();
    if (keyring_ > 0) stop_process(keyring_, 3000);
  }
  Till(const Till&) = delete;
  Till& operator=(const Till&) = delete;

  [[nodiscard]] const std::string& error() const { return error_; }
  FakeShopServer& shop() { return shop_; }
  ProgramDriver& driver() { return *driver_; }

  // Runs steps in the page with the hands; false (and the reason kept) when a step failed.
  bool act(const std::string& steps, const json& args = json::object()) {
    const json r = driver_->page("const A = " + args.dump() + ";\n" + pelvarok::testing::kHandsBase +
                                 pelvarok::testing::kPageHands + kBenchHands + steps + "\nreturn 'done';");
    if (r == "done") return true;
    error_ = r.dump() + "\n" + tail(read_file(home_.file("output.log")));
    return false;
  }
  json value(const std::string& script) {
    return driver_->page(std::string(pelvarok::testing::kHandsBase) + pelvarok::testing::kPageHands + kBenchHands + script);
  }
  bool keys(const std::vector<std::string>& sequence) {
    json actions = json::array();
    for (const auto& k : sequence) {
      actions.push_back({{"type", "keyDown"}, {"value", k}});
      actions.push_back({{"type", "keyUp"}, {"value", k}});
    }
    return send_keys(actions);
  }
  bool chord(const std::string& held, const std::string& key) {
    json actions = json::array({json{{"type", "keyDown"}, {"value", held}}, json{{"type", "keyDown"}, {"value", key}},
                                json{{"type", "keyUp"}, {"value", key}}, json{{"type", "keyUp"}, {"value", held}}});
    return send_keys(actions);
  }
  bool scan(const std::string& code) {
    std::vector<std::string> burst;
    for (char c : code) burst.emplace_back(1, c);
    burst.push_back(kEnter);
    return keys(burst);
  }
  // Opens a path of the page's own origin as a new document, as WebDriver does it.
  bool navigate(const std::string& path) {
    const json url = driver_->session_value("url");
    if (!url.is_string()) return fail("no current address: " + url.dump());
    const std::string now = url.get<std::string>();
    const auto scheme_end = now.find("://");
    const auto origin_end = scheme_end == std::string::npos ? std::string::npos : now.find('/', scheme_end + 3);
    const std::string target = (origin_end == std::string::npos ? now : now.substr(0, origin_end)) + path;
    const json reply = driver_->post("/session/" + driver_->session() + "/url", {{"url", target}});
    if (reply.contains("value") && reply["value"].is_null()) return true;
    return fail("cannot open " + target + ": " + reply.dump());
  }
  json status() { return driver_->invoke("desktop_status", json::object()).value("ok", json()); }
  void quiet_screen() { (void)driver_->page(std::string(kQuietScreen) + "return true;"); }

  // Starts the program, pairs it, signs the cashier in and opens the shift:
  // the online cashier's screen with the catalog's tiles.
  bool open_till() {
    if (!driver_->start_session()) return fail("the program did not start: " + tail(read_file(home_.file("output.log"))));
    (void)driver_->post("/session/" + driver_->session() + "/timeouts", {{"script", 590000}});
    const json paired = driver_->invoke("device_pair", {{"base_url", shop_.base_url()},
                                                        {"code", FakeShopServer::kPairingCode},
                                                        {"name", "Kassa 1"}});
    if (!paired.contains("ok")) return fail("pairing: " + paired.dump());
    // The mark stays behind with the page that goes away: the sign-in page is
    // the one without it, however long a loaded machine takes to get there.
    if (!act(R"JS(window.__leaving = true; setTimeout(() => location.assign("/login"), 100);)JS")) return false;
    const auto end = Clock::now() + std::chrono::seconds(120);
    while (driver_->page("return !window.__leaving && location.pathname === '/login' && "
                         "document.readyState === 'complete';") != true) {
      if (Clock::now() > end) return fail("the sign-in page did not come");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return sign_in();
  }

  bool sign_in() {
    const bool owner = world_.page_shop;
    return act(R"JS(
      await click("Boshqa usullar", 60000);
      await click("Email va parol bilan kirish");
      await type("Email", A.email);
      await type("Parol", A.password);
      await click("Kirish");
    )JS",
               {{"email", owner ? "owner@nonvoy.uz" : FakeShopServer::kEmail},
                {"password", owner ? "owner-parol-1" : FakeShopServer::kPassword}});
  }

  bool open_shift() {
    return act(R"JS(
      await see("Kassadagi boshlang'ich naqd", 120000);
      await click("Smenani ochish");
      await see("Smena № ", 60000);
    )JS");
  }

  // Waits until the core holds an active grant for selling offline.
  bool wait_for_grant() {
    const auto end = Clock::now() + std::chrono::minutes(5);
    while (Clock::now() < end) {
      const json s = status();
      if (s.is_object() && s["grant"].is_object() && s["grant"].value("state", "") == "active") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return fail("no active offline grant came: " + status().dump());
  }

  // The proportional set size of every process of the program, in MiB: the
  // program itself, WebKit's web and network processes and any other child.
  // The driver carries the run's mark too, but is no part of the program.
  struct Memory {
    double all = 0, program = 0, web = 0, network = 0;
  };
  Memory memory_mib() {
    Memory m;
    for (const auto& p : processes_with(driver_->marker_entry())) {
      if (p.pid == ::getpid()) continue;
      const std::string dir = "/proc/" + std::to_string(p.pid);
      const std::string comm = read_file(dir + "/comm");
      if (comm.rfind("WebKitWebDriver", 0) == 0) continue;
      const std::string rollup = "\n" + read_file(dir + "/smaps_rollup");
      const auto at = rollup.find("\nPss:");
      if (at == std::string::npos) continue;
      const double mib = static_cast<double>(std::strtol(rollup.c_str() + at + 5, nullptr, 10)) / 1024.0;
      m.all += mib;
      if (comm.rfind("WebKitWebProces", 0) == 0) {
        m.web += mib;
      } else if (comm.rfind("WebKitNetworkPr", 0) == 0) {
        m.network += mib;
      } else if (comm.rfind("pelvarok", 0) == 0) {
        m.program += mib;
      }
    }
    return m;
  }

  bool fail(std::string why) {
    error_ = std::move(why);
    return false;
  }

 private:
  static std::string tail(const std::string& text) { return text.size() > 3000 ? text.substr(text.size() - 3000) : text; }
  bool send_keys(const json& actions) {
    const json reply = driver_->post("/session/" + driver_->session() + "/actions",
                                     {{"actions", json::array({{{"type", "key"}, {"id", "keyboard"}, {"actions", actions}}})}});
    if (reply.contains("value") && reply["value"].is_null()) return true;
    return fail("keys not sent: " + reply.dump());
  }

  World world_;
  TempDir home_;
  pid_t keyring_ = -1;
  FakeShopServer shop_;
  std::unique_ptr<PageShop> page_;
  std::unique_ptr<ProgramDriver> driver_;
  std::string error_;
};

// One timed step: `act` is the cashier's part (keys, mostly), `done` a page
// expression that holds once the step is over. The step's time is from
// before `act` to the screen's last change; none when it failed.
std::optional<double> timed(Till& till, ScreenWatch& watch, const std::function<bool()>& act, const std::string& done,
                            const std::string& what, bool same_screen_may_come = false) {
  const auto t0 = Clock::now();
  watch.reset(t0);
  if (!act()) return std::nullopt;
  json ok;
  // A document that goes away under the check (a navigation the page makes
  // itself) is checked again in the next one.
  for (int tries = 0; tries < 5; ++tries) {
    // A document opened anew blinks its caret again until it is quieted too.
    ok = till.value(std::string(kQuietScreen) + "await quick(() => " + done + ", " + json(what).dump() +
                    "); await frame(); return true;");
    if (ok == true || ok.dump().find("unload") == std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (ok != true) {
    till.fail(what + ": " + ok.dump());
    return std::nullopt;
  }
  const auto drawn = Clock::now();
  auto settled = watch.settle(kQuiet, kStepLimit, drawn);
  // A document opened anew over the screen it draws again changes no pixel: its step
  // ends with the frame that followed the check.
  if (!settled && same_screen_may_come) return ms_since(t0, drawn);
  if (!settled) {
    till.fail(what + ": the screen never changed");
    return std::nullopt;
  }
  return *settled;
}

// The time from opening `path` as a new document until its screen settled.
std::optional<double> timed_load(Till& till, ScreenWatch& watch, const std::string& path, const std::string& done,
                                 const std::string& what) {
  return timed(till, watch, [&] { return till.navigate(path); }, done, what, true);
}

// --- the catalog's sizes ------------------------------------------------------------
namespace row {
constexpr const char* kOfflineTiles = "offline: going offline -> tiles painted (s)";
constexpr const char* kOfflineLast = "offline: going offline -> the catalog's last item scanned in (s)";
constexpr const char* kOfflineAll = "offline: going offline -> every item loaded (s)";
constexpr const char* kOfflineAllLongest = "offline: longest frame, going offline -> every item loaded (s)";
constexpr const char* kOfflineScan = "offline: scan into the search field -> line in the cart (s)";
constexpr const char* kOfflineScanP95 = "offline: scan -> line in the cart, p95 (s)";
constexpr const char* kSale = "offline: one sale, F4 -> cash -> receipt -> next scan in the cart (s)";
constexpr const char* kSaleLongest = "offline: longest frame, F4 -> next line in the cart (s)";
constexpr const char* kSaleGaps = "offline: frames over 100 ms, F4 -> next line in the cart";
constexpr const char* kOfflineTyped = "offline: typed search character -> filtered tiles painted, p95 (s)";
constexpr const char* kOfflineCleared = "offline: search cleared -> all tiles back (s)";
constexpr const char* kOnlineOpen = "online: open /pos -> tiles painted (s)";
constexpr const char* kOnlineReply = "online: the catalog's reply, asked -> through the channel, envelope read (s)";
constexpr const char* kOnlineReplyFrame = "online: longest frame while the catalog's reply comes (s)";
constexpr const char* kOnlineText = "online: the catalog's body made a Response and read as text (s)";
constexpr const char* kOnlineParse = "online: the catalog's body parsed (s)";
constexpr const char* kOnlineBody = "online: the catalog's body (MB)";
constexpr const char* kOnlineScan = "online: scan into the search field -> screen settled (s)";
constexpr const char* kOnlineScanP95 = "online: scan -> screen settled, p95 (s)";
constexpr const char* kOnlineTyped = "online: typed search character -> filtered tiles painted, p95 (s)";
constexpr const char* kOnlineSale = "online: one sale, F4 -> cash -> receipt -> next scan in the cart (s)";
constexpr const char* kOnlineSaleLongest = "online: longest frame, F4 -> next line in the cart (s)";
constexpr const char* kOnlineSaleGaps = "online: frames over 100 ms, F4 -> next line in the cart";
constexpr const char* kMemoryAll = "memory: all the program's processes, PSS (MiB)";
constexpr const char* kMemoryProgram = "memory: the program's own process, PSS (MiB)";
constexpr const char* kMemoryWeb = "memory: the web process, PSS (MiB)";
constexpr const char* kMemoryNetwork = "memory: the network process, PSS (MiB)";
}  // namespace row

const char* kRows[] = {
    row::kOfflineTiles,  row::kOfflineLast,  row::kOfflineAll,   row::kOfflineAllLongest,
    row::kOfflineScan,  row::kOfflineScanP95, row::kSale,
    row::kSaleLongest,   row::kSaleGaps,     row::kOfflineTyped, row::kOfflineCleared, row::kOnlineOpen,
    row::kOnlineReply,   row::kOnlineReplyFrame, row::kOnlineText,  row::kOnlineParse,  row::kOnlineBody,
    row::kOnlineScan,    row::kOnlineScanP95,  row::kOnlineTyped, row::kOnlineSale,   row::kOnlineSaleLongest,
    row::kOnlineSaleGaps, row::kMemoryAll,    row::kMemoryProgram,
    row::kMemoryWeb,     row::kMemoryNetwork,
};

// A typed search of four characters, each timed, then the search cleared.
bool typed_search(Till& till, ScreenWatch& watch, Figures& f, const std::string& typed_row, const std::string& clear_row,
                  const std::string& query) {
  std::string value;
  for (char c : query) {
    value += c;
    auto t = timed(till, watch, [&] { return till.keys({std::string(1, c)}); },
                   "searchField() && searchField().value === " + json(value).dump(), "search " + value);
    // A character the screen did not show within the wait is no sample; anything else ends the run.
    if (!t && till.error().find("never changed") == std::string::npos) return false;
    if (!t) {
      std::fprintf(stderr, "catalog_bench: %s (no sample)\n", till.error().c_str());
      continue;
    }
    f.add(typed_row, *t / 1000);
  }
  auto t = timed(till, watch,
                 [&] { return till.chord(kControl, "a") && till.keys({kBackspace}); },
                 "searchField() && searchField().value === '' && tileOf('Mahsulot 00001')", "search cleared");
  if (!t && till.error().find("never changed") == std::string::npos) return false;
  if (!t) {
    std::fprintf(stderr, "catalog_bench: %s (no sample)\n", till.error().c_str());
  } else if (!clear_row.empty()) {
    f.add(clear_row, *t / 1000);
  }
  return true;
}

// Sales: F4, the cash payment confirmed, the receipt closed, the next item
// scanned. Frames are counted from F4 until the page sees that item in the
// cart: whatever the page does after a sale, the cashier is scanning then.
struct SaleSteps {
  const char* time_row;
  const char* longest_row;
  const char* over_row;
  const char* receipt;  // a text that shows once the receipt is there
  const char* what;
};
const SaleSteps kOnlineSales{row::kOnlineSale, row::kOnlineSaleLongest, row::kOnlineSaleGaps, "Savdo yakunlandi",
                             "online sale"};
const SaleSteps kOfflineSales{row::kSale, row::kSaleLongest, row::kSaleGaps, "Offline savdo № ", "offline sale"};

bool measure_sales(Till& till, ScreenWatch& watch, Figures& f, int runs, const std::function<int(int)>& next_item,
                   const SaleSteps& steps) {
  (void)till.value(std::string(kFrameLog) + "return true;");
  for (int i = 1; i <= runs; ++i) {
    const int next = next_item(i);
    (void)till.value(
        "window.__benchFrames.gaps = []; window.__benchFrames.done = 0;"
        "window.__benchFrames.marks = [['F4', performance.now()]]; return true;");
    auto t = timed(
        till, watch,
        [&] {
          return till.keys({kF4}) && till.act(R"JS(
            // An online sale left unanswered (the one that went offline) is asked about first:
            // this purchase is another.
            const mark = (what) => window.__benchFrames.marks.push([what, performance.now()]);
            await quick(() => button("To'lovni tasdiqlash") || button("Yangi xarid"), "pay dialog");
            if (button("Yangi xarid")) {
              button("Yangi xarid").click();
              await quick(() => button("To'lovni tasdiqlash"), "pay dialog");
            }
            mark("payment dialog shown");
            button("To'lovni tasdiqlash").click();
            mark("confirm pressed");
            await quick(() => document.body.innerText.includes(A.receipt), "receipt");
            mark("receipt shown");
            await quick(() => button("Yangi savdo"), "new sale");
            button("Yangi savdo").click();
            mark("new sale pressed");
            await quick(() => !button("Yangi savdo"), "receipt closed");
            const f = await quick(searchField, "search field");
            if (document.activeElement !== f) f.focus();
            mark("receipt closed, scanning");
          )JS", {{"receipt", steps.receipt}}) && till.scan(shop_barcode(next));
        },
        "inCart(" + json(shop_item_name(next)).dump() +
            ") && (window.__benchFrames.done ||= performance.now(), true)",
        steps.what);
    if (!t) return false;
    f.add(steps.time_row, *t / 1000);
    // A frame counts when it began before the next line was seen in the cart.
    const json gaps = till.value(R"JS(
      const b = window.__benchFrames; const end = b.done || performance.now();
      const inStep = b.gaps.filter((g) => g[0] - g[1] < end);
      // Each long frame with the step it began in, for CATALOG_BENCH_FRAMES.
      const during = (start) => {
        const m = b.marks.filter((k) => k[1] <= start).at(-1) ?? b.marks[0];
        return m[0] + " +" + Math.round(start - m[1]) + " ms";
      };
      const long = inStep.filter((g) => g[1] > 100).map((g) => Math.round(g[1]) + " ms after " + during(g[0] - g[1]));
      const steps = b.marks.map((k) => k[0] + " at " + Math.round(k[1] - b.marks[0][1]) + " ms").join(", ") +
        ", in the cart at " + Math.round(end - b.marks[0][1]) + " ms";
      return { longest: Math.max(0, ...inStep.map((g) => g[1])), over: long.length, long, steps };
    )JS");
    if (std::getenv("CATALOG_BENCH_FRAMES") != nullptr) {
      for (const auto& l : gaps.value("long", json::array())) {
        std::fprintf(stderr, "catalog_bench: %s %d: long frame %s\n", steps.what, i, l.get<std::string>().c_str());
      }
      std::fprintf(stderr, "catalog_bench: %s %d: %s\n", steps.what, i, gaps.value("steps", std::string()).c_str());
    }
    f.add(steps.longest_row, gaps.value("longest", 0.0) / 1000);
    f.add(steps.over_row, gaps.value("over", 0.0));
  }
  (void)till.value("window.__benchFrames.on = false; return true;");
  return true;
}

bool focus_search(Till& till) {
  return till.act("(await quick(searchField, 'the search field')).focus();");
}

bool measure_catalog(const World& world, int runs, ScreenWatch& watch, Figures& f) {
  Till till(world);
  if (!till.error().empty()) return std::fprintf(stderr, "catalog_bench: %s\n", till.error().c_str()), false;
  const auto failed = [&] {
    std::fprintf(stderr, "catalog_bench: %d items: %s\n", world.items, till.error().c_str());
    return false;
  };
  if (!till.open_till() || !till.open_shift()) return failed();
  if (!till.wait_for_grant()) return failed();
  const int n_online = static_cast<int>(world.online_items);
  const int n = world.items;

  // Online: the cashier's screen loaded anew, scans, a typed search.
  for (int i = 0; i < std::min(runs, 2); ++i) {
    auto t = timed_load(till, watch, "/pos", "searchField() && tileOf('Mahsulot 00001')", "online tiles");
    if (!t) return failed();
    f.add(row::kOnlineOpen, *t / 1000);
  }
  // Where opening the screen spends its time: the catalog's reply asked
  // through the core as the page asks it, then the page's own steps on it.
  for (int i = 0; i < std::min(runs, 2); ++i) {
    const json parts = till.value(R"JS(
      // The longest frame while the reply comes: a main thread held by the channel shows here.
      let longest = 0, last = performance.now(), on = true;
      const tick = (t) => { longest = Math.max(longest, t - last); last = t; if (on) requestAnimationFrame(tick); };
      requestAnimationFrame(tick);
      const t0 = performance.now();
      const reply = await window.__ZAVIV_IPC__.invoke("api_fetch", { method: "GET", body: null,
        path: "/api/v1/store/pos/catalog?branch_id=bench", headers: [["accept", "application/json"]] });
      const t1 = performance.now();
      await frame();
      on = false;
      const replyFrame = Math.max(longest, performance.now() - last);
      const t1b = performance.now();
      const text = await new Response(reply.body).text();
      const t2 = performance.now();
      const products = JSON.parse(text).products.length;
      const t3 = performance.now();
      return { reply: t1 - t0, replyFrame, text: t2 - t1b, parse: t3 - t2, mb: reply.body.length / 1e6, products };
    )JS");
    if (!parts.is_object() || !parts.contains("reply")) return till.fail("the catalog's reply: " + parts.dump()), failed();
    f.add(row::kOnlineReply, parts.value("reply", 0.0) / 1000);
    f.add(row::kOnlineReplyFrame, parts.value("replyFrame", 0.0) / 1000);
    f.add(row::kOnlineText, parts.value("text", 0.0) / 1000);
    f.add(row::kOnlineParse, parts.value("parse", 0.0) / 1000);
    f.add(row::kOnlineBody, parts.value("mb", 0.0));
  }
  till.quiet_screen();
  if (!focus_search(till)) return failed();
  for (int i = 1; i <= runs; ++i) {
    const int item = n_online - 7 * i;
    auto t = timed(till, watch, [&] { return till.scan(shop_barcode(item)); },
                   "inCart(" + json(shop_item_name(item)).dump() + ")", "online scan");
    if (!t) return failed();
    f.add(row::kOnlineScan, *t / 1000);
    f.add(row::kOnlineScanP95, *t / 1000);
  }
  for (int i = 0; i < runs; ++i) {
    if (!typed_search(till, watch, f, row::kOnlineTyped, "", "9999")) return failed();
  }
  // Online sales: after each, the page reads the catalog again for its stock
  // while the cashier goes on. The next item tracks its stock.
  if (!focus_search(till)) return failed();
  if (!measure_sales(till, watch, f, runs, [&](int i) { return n_online - 100 * i; }, kOnlineSales)) return failed();

  // The server is lost while a sale is paid: the offline cashier takes over.
  // Its first tiles come with the catalog's first page; the cashier scans the
  // catalog's last item as soon as they are there. The whole catalog is
  // loaded once the tiles' list is no longer busy: timed in the page, as the
  // page commits it, since a list that grows below the first screen changes
  // nothing on it.
  till.shop().set_unreachable(true);
  if (!till.act(R"JS(key("F4"); await quick(() => button("To'lovni tasdiqlash"), "pay dialog");)JS")) return failed();
  {
    const auto t0 = Clock::now();
    watch.reset(t0);
    if (!till.act(R"JS(
          const loaded = () => document.querySelector('.offline-catalog[aria-busy="false"]');
          const watcher = new MutationObserver(() => {
            if (!loaded()) return;
            window.__benchLoaded = performance.now();
            watcher.disconnect();
          });
          watcher.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["aria-busy"] });
          window.__benchLoaded = 0;
          window.__benchOffline = performance.now();
          window.__benchLoadFrame = 0;
          let lastFrame = window.__benchOffline;
          const onFrame = (t) => {
            window.__benchLoadFrame = Math.max(window.__benchLoadFrame, t - lastFrame);
            lastFrame = t;
            if (!window.__benchLoaded) requestAnimationFrame(onFrame);
          };
          requestAnimationFrame(onFrame);
          button("To'lovni tasdiqlash").click();)JS")) {
      return failed();
    }
    const json tiles = till.value(std::string(kQuietScreen) +
                                  "await quick(() => document.body.innerText.includes('Offline rejim') && "
                                  "tileOf('Mahsulot 00001'), 'offline tiles'); await frame(); return true;");
    const auto drawn = Clock::now();
    if (tiles != true) return till.fail("offline tiles: " + tiles.dump()), failed();
    const auto painted = watch.last_change_before(drawn);
    if (!painted) return till.fail("offline tiles: the screen never changed"), failed();
    f.add(row::kOfflineTiles, *painted / 1000);
    if (!focus_search(till) || !till.scan(shop_barcode(n))) return failed();
    const json last = till.value("await quick(() => inCart(" + json(shop_item_name(n)).dump() +
                                 "), 'the last item'); await frame(); return true;");
    if (last != true) return till.fail("the last item: " + last.dump()), failed();
    const auto in_cart = watch.settle(kQuiet, kStepLimit, Clock::now());
    if (!in_cart) return till.fail("the last item: the screen never changed"), failed();
    f.add(row::kOfflineLast, *in_cart / 1000);
    const json loaded = till.value(
        "await quick(() => window.__benchLoaded, 'every item loaded'); "
        "return [window.__benchLoaded - window.__benchOffline, window.__benchLoadFrame];");
    if (!loaded.is_array() || loaded.size() != 2 || !loaded[0].is_number() || !loaded[1].is_number()) {
      return till.fail("every item loaded: " + loaded.dump()), failed();
    }
    f.add(row::kOfflineAll, loaded[0].get<double>() / 1000);
    f.add(row::kOfflineAllLongest, loaded[1].get<double>() / 1000);
  }
  till.quiet_screen();
  if (!focus_search(till)) return failed();
  for (int i = 1; i <= runs; ++i) {
    const int item = n - 11 * i;
    auto t = timed(till, watch, [&] { return till.scan(shop_barcode(item)); },
                   "inCart(" + json(shop_item_name(item)).dump() + ")", "offline scan");
    if (!t) return failed();
    f.add(row::kOfflineScan, *t / 1000);
    f.add(row::kOfflineScanP95, *t / 1000);
  }
  if (!measure_sales(till, watch, f, runs, [&](int i) { return n - 11 * runs - 13 * i; }, kOfflineSales)) return failed();
  for (int i = 0; i < runs; ++i) {
    if (!typed_search(till, watch, f, row::kOfflineTyped, row::kOfflineCleared, "9999")) return failed();
  }
  const auto memory = till.memory_mib();
  f.add(row::kMemoryAll, memory.all);
  f.add(row::kMemoryProgram, memory.program);
  f.add(row::kMemoryWeb, memory.web);
  f.add(row::kMemoryNetwork, memory.network);
  return true;
}

std::vector<int> sizes_from_env() {
  std::vector<int> sizes;
  const char* text = std::getenv("CATALOG_BENCH_SIZES");
  std::stringstream in(text != nullptr ? text : "1000,10000,40000");
  std::string part;
  while (std::getline(in, part, ',')) {
    const int n = std::atoi(part.c_str());
    if (n >= 100) sizes.push_back(n);
  }
  return sizes;
}

// The figure of a row over its samples: p95 rows over every sample, the
// longest frame and the count of long frames the largest, the rest the median.
double figure(const std::string& name, const std::vector<double>& v) {
  if (name.find("p95") != std::string::npos) return p95(v);
  if (name.find("longest") != std::string::npos || name.find("over 100 ms") != std::string::npos) return largest(v);
  return median(v);
}

int env_number(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr ? std::max(1, std::atoi(text)) : fallback;
}

}  // namespace

int main() {
  const int runs = env_number("CATALOG_BENCH_RUNS", 3);
  const int rounds = env_number("CATALOG_BENCH_ROUNDS", 2);
  const std::vector<int> sizes = sizes_from_env();
  if (sizes.empty()) {
    std::fprintf(stderr, "catalog_bench: CATALOG_BENCH_SIZES names no size of 100 items or more\n");
    return 1;
  }

  VirtualDisplay display;
  if (!display.ok()) {
    std::fprintf(stderr, "catalog_bench: %s\n", display.error().c_str());
    return 1;
  }
  ScreenWatch watch(display.display());
  if (!watch.ok()) {
    std::fprintf(stderr, "catalog_bench: cannot read the display %s\n", display.display().c_str());
    return 1;
  }
  const auto started = Clock::now();
  std::printf("machine load before (1, 5, 15 min): %s\n", load_text().c_str());
  std::fflush(stdout);

  const auto world_of = [](int n) {
    return World{n, std::min<std::size_t>(static_cast<std::size_t>(n), kOnlineCap), false};
  };
  // The first program of a run starts cold (files, fonts, the page's code
  // not yet in the machine's caches) and was slower at 1,000 items than the
  // next one at 40,000: one whole run is made first and thrown away. Then
  // each round measures every size, in turn forwards and backwards, so no
  // size always comes first or always after the largest.
  int failures = 0;
  {
    std::fprintf(stderr, "catalog_bench: a run of %d items to warm up, not counted...\n", sizes[0]);
    Figures thrown_away;
    if (!measure_catalog(world_of(sizes[0]), 1, watch, thrown_away)) ++failures;
  }
  std::vector<std::map<int, Figures>> by_round;
  std::map<int, Figures> pooled;
  for (int r = 0; r < rounds && failures == 0; ++r) {
    std::vector<int> order = sizes;
    if (r % 2 == 1) std::reverse(order.begin(), order.end());
    std::map<int, Figures> round;
    for (const int n : order) {
      const std::string load = load_text();
      std::printf("round %d: %d items, machine load %s\n", r + 1, n, load.c_str());
      std::fflush(stdout);
      std::fprintf(stderr, "catalog_bench: round %d, %d items...\n", r + 1, n);
      Figures f;
      if (!measure_catalog(world_of(n), runs, watch, f)) {
        ++failures;
        break;
      }
      for (const auto& [name, v] : f.samples) {
        for (const double x : v) pooled[n].add(name, x);
      }
      // The online sale as each size is done: a long run cut short still says it.
      std::printf("round %d: %d items: online sale F4 -> next line %.2f s, longest frame %.3f s, frames over 100 ms %.0f\n",
                  r + 1, n, figure(row::kOnlineSale, f.samples[row::kOnlineSale]),
                  figure(row::kOnlineSaleLongest, f.samples[row::kOnlineSaleLongest]),
                  figure(row::kOnlineSaleGaps, f.samples[row::kOnlineSaleGaps]));
      std::fflush(stdout);
      round[n] = std::move(f);
    }
    if (failures == 0) by_round.push_back(std::move(round));
  }

  if (!by_round.empty()) {
    std::printf("\ncatalog size only changes between the columns; every size warm, measured in %zu round(s); %d runs "
                "of each step a round; the screen read every %.0f ms\n",
                by_round.size(), runs, watch.look_ms() + 4);
    std::printf("%-74s", "");
    for (const int n : sizes) {
      const int online = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(n), kOnlineCap));
      char head[48];
      if (online != n) {
        std::snprintf(head, sizeof head, "%d (%d online)", n, online);
      } else {
        std::snprintf(head, sizeof head, "%d items", n);
      }
      std::printf(" %20s", head);
    }
    std::printf("   ratio to %d in each round\n", sizes[0]);
    for (const char* row : kRows) {
      const std::string name = row;
      std::printf("%-74s", row);
      const double base = figure(name, pooled[sizes[0]].samples[name]);
      for (std::size_t i = 0; i < sizes.size(); ++i) {
        const double value = figure(name, pooled[sizes[i]].samples[name]);
        char cell[48];
        if (i == 0 || !(base > 0)) {
          std::snprintf(cell, sizeof cell, "%.2f", value);
        } else {
          std::snprintf(cell, sizeof cell, "%.2f (x%.2f)", value, value / base);
        }
        std::printf(" %20s", cell);
      }
      // The same ratio within each round: both sides of it ran beside the same load.
      std::string within;
      for (const auto& round : by_round) {
        const double b = figure(name, round.at(sizes[0]).samples.count(name) ? round.at(sizes[0]).samples.at(name)
                                                                              : std::vector<double>{});
        const double l = figure(name, round.at(sizes.back()).samples.count(name)
                                          ? round.at(sizes.back()).samples.at(name)
                                          : std::vector<double>{});
        char part[24];
        if (b > 0) {
          std::snprintf(part, sizeof part, " x%.2f", l / b);
        } else {
          std::snprintf(part, sizeof part, " %.2f-%.2f", b, l);
        }
        within += part;
      }
      std::printf("  %s\n", sizes.size() > 1 ? within.c_str() : "");
    }
    std::printf("medians of every round's runs; p95 rows over every run; the longest frame and the long frames are "
                "the largest of the runs; (xN) is the ratio to the first column; the last column gives the largest "
                "size against the first in each round\n");
  }
  std::printf("machine load after (1, 5, 15 min): %s; the bench ran %.0f s\n", load_text().c_str(),
              std::chrono::duration<double>(Clock::now() - started).count());
  return failures == 0 ? 0 : 1;
}
