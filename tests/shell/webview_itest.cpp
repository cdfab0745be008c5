// The real window (GTK + WebKitGTK under a private Xvfb) serving the fixture
// page from zaviv://localhost, with a test command table: the channel, the
// events, the content security policy and the navigation rules as the page
// meets them.
#include "shell/webview.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <sstream>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "shell/task_runtime.hpp"
#include "support/temp_dir.hpp"
#include "support/virtual_display.hpp"
#include "support/web_fixture.hpp"

namespace pelvarok::shell {
namespace {

using nlohmann::json;

// The page posts this many "slow" calls at once (every fourth of forty).
constexpr int kSlowCalls = 10;

// Text that would run as script if it were ever pasted into script text.
const std::string kCodeLike =
    "</script><script>window.pwned=1</script>\"); window.pwned = 2; //'; window.pwned = 3; `${window.pwned = 4}`";

WebviewApp* g_app = nullptr;

bool test_commands(CommandCall& call) {
  if (call.name == "echo") {
    call.responder.resolve(call.args.dump());
    return true;
  }
  if (call.name == "emit_then_answer") {  // from a worker thread, like a command task
    auto moved = std::make_shared<CommandCall>(std::move(call));
    TaskRuntime::shared().spawn([moved] {
      g_app->emit("test://tick", moved->args.value("payload", json()).dump());
      moved->responder.resolve(R"("answered")");
    });
    return true;
  }
  if (call.name == "emit_then_answer_sync") {  // on the main thread, like a synchronous command
    g_app->emit("test://tick", call.args.value("payload", json()).dump());
    call.responder.resolve(R"("answered")");
    return true;
  }
  if (call.name == "code_like") {
    call.responder.resolve(json_string(kCodeLike));
    return true;
  }
  if (call.name == "slow") {
    // Each slow task waits until all of its kind run at once: tasks run one
    // after another never meet, whatever the machine's speed, and answer so.
    static std::mutex meeting_mutex;
    static std::condition_variable meeting;
    static int arrived = 0;  // guarded by meeting_mutex
    auto moved = std::make_shared<CommandCall>(std::move(call));
    TaskRuntime::shared().spawn([moved] {
      std::unique_lock lock(meeting_mutex);
      ++arrived;
      meeting.notify_all();
      const bool met = meeting.wait_for(lock, std::chrono::seconds(60), [] { return arrived >= kSlowCalls; });
      moved->args["met"] = met;
      lock.unlock();
      moved->responder.resolve(moved->args.dump());
    });
    return true;
  }
  if (call.name == "tailed") {  // a long text after the envelope, as forwarded server replies come
    std::string text = call.args.value("bad_utf8", false) ? std::string("x\xFFy") : call.args.value("text", "");
    if (call.args.value("nul", false)) text += '\0';
    // A server's header may hold a byte that is not UTF-8, as its body may.
    const std::string head = call.args.value("bad_head", false)
                                 ? std::string("{\"status\":200,\"content_type\":\"application/json\xFF\",\"body\":\"\",\"n\":1}")
                                 : std::string(R"({"status":200,"body":"","n":1})");
    call.responder.resolve_with_tail(head, "body", text);
    return true;
  }
  if (call.name == "throws") throw std::runtime_error("boom");
  return false;
}

// One display, one window and one peer for every suite of this file; the
// display and the peer stop when the tests end.
class Window : public ::testing::Test {
 public:
  static void start_once() {
    if (tried_) return;
    tried_ = true;
    display_ = new testing::VirtualDisplay();
    ASSERT_TRUE(display_->ok()) << display_->error();
    home_ = new testing::TempDir();
    ::setenv("HOME", home_->path().c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    // A stand-in for the desktop's browser opener that records its arguments.
    const std::string bin = home_->file("bin");
    ::mkdir(bin.c_str(), 0700);
    testing::write_file(bin + "/xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" +
                                               home_->file("opened.txt") + "\"; done\n");
    ::chmod((bin + "/xdg-open").c_str(), 0700);
    ::setenv("PATH", (bin + ":" + std::getenv("PATH")).c_str(), 1);

    server_ = new httplib::Server();
    server_->Get(".*", [](const httplib::Request&, httplib::Response& res) {
      ++server_hits_;
      res.set_content("window.remoteRan = true;", "text/javascript");
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    std::thread([] { server_->listen_after_bind(); }).detach();

    WebviewOptions options;
    options.context = build_app_context();
    options.context.assets = &fixture_web_assets();
    options.handler = test_commands;
    g_app = new WebviewApp(std::move(options));  // lives for the process, like the program's
    g_app->start();
    ASSERT_TRUE(wait_ready()) << "the fixture page did not load";
  }

  static void stop() {
    if (server_ != nullptr) server_->stop();
    delete display_;
    display_ = nullptr;
  }

 protected:
  void SetUp() override {
    start_once();
    ASSERT_NE(g_app, nullptr);
  }

  static bool wait_ready() {
    return g_app->pump_until([] { return js_raw("return window.fixtureReady === true") == "true"; },
                             std::chrono::seconds(60));
  }

  // Runs body as an async function in the page; its JSON result.
  static std::string js_raw(const std::string& body) {
    bool done = false;
    std::string out;
    g_app->evaluate(body, [&](bool ok, std::string result) {
      out = ok ? result : "exception: " + result;
      done = true;
    });
    g_app->pump_until([&] { return done; }, std::chrono::seconds(60));
    return done ? out : "timeout";
  }
  static json js(const std::string& body) {
    const std::string raw = js_raw(body);
    json parsed = json::parse(raw, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << raw;
    return parsed;
  }

public:
  static std::string opened() { return testing::read_file(home_->file("opened.txt")); }
  static std::string origin() { return "http://127.0.0.1:" + std::to_string(port_); }

  static inline testing::VirtualDisplay* display_ = nullptr;
  static inline testing::TempDir* home_ = nullptr;
  static inline httplib::Server* server_ = nullptr;
  static inline int port_ = 0;
  static inline bool tried_ = false;
  static inline std::atomic<int> server_hits_{0};
};

class WindowEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { Window::stop(); }
};
const auto* const kWindowEnvironment = ::testing::AddGlobalTestEnvironment(new WindowEnvironment);

TEST_F(Window, ShowsTheFixturePageFromItsOwnOriginWithTheFrozenBridge) {
  EXPECT_EQ(g_app->current_uri(), "zaviv://localhost/");
  EXPECT_EQ(js("return [document.getElementById('root').textContent, typeof window.__ZAVIV_IPC__,"
               " Object.isFrozen(window.__ZAVIV_IPC__), Object.keys(window.__ZAVIV_IPC__).sort(),"
               " delete window.__ZAVIV_IPC__, document.title, window.innerWidth, window.innerHeight]"),
            json::parse(R"(["fixture ready", "object", true, ["invoke", "listen"], false, "Fixture page", 1280, 800])"));
}

struct CallCase {
  const char* label;
  const char* cmd;
  const char* args;
  const char* outcome;  // {"ok": value} or {"err": rejection}
};
class WindowCalls : public Window, public ::testing::WithParamInterface<CallCase> {};

TEST_P(WindowCalls, SettleWithTheValueOrTheRejectionIntact) {
  const auto& c = GetParam();
  const std::string body = std::string("try { return {ok: await window.__ZAVIV_IPC__.invoke(") + json(c.cmd).dump() +
                           ", " + c.args + ")}; } catch (e) { return {err: e}; }";
  EXPECT_EQ(js(body), json::parse(c.outcome));
}

INSTANTIATE_TEST_SUITE_P(
    Channel, WindowCalls,
    ::testing::Values(
        CallCase{"echo_object", "echo", R"({a: [1, "x"], b: null})", R"({"ok": {"a": [1, "x"], "b": null}})"},
        CallCase{"echo_unicode", "echo", R"({t: "So'm — сум ✓"})", R"({"ok": {"t": "So'm — сум ✓"}})"},
        CallCase{"args_omitted", "echo", "undefined", R"({"ok": {}})"},
        CallCase{"unknown_name", "nope", "{}", R"({"err": "Command nope not found"})"},
        CallCase{"throwing_handler", "throws", "{}", R"({"err": "boom"})"},
        CallCase{"window_close_refused", "plugin:window|close", "{}",
                 R"({"err": "Command plugin:window|close not allowed by ACL"})"},
        CallCase{"updater_refused", "plugin:updater|check", "{}",
                 R"({"err": "Command plugin:updater|check not allowed by ACL"})"},
        CallCase{"emit_builtin_refused", "plugin:event|emit", R"({event: "desktop://sync"})",
                 R"({"err": "Command plugin:event|emit not allowed by ACL"})"}),
    [](const auto& p) { return std::string(p.param.label); });

TEST_F(Window, CodeLikeTextArrivesAsTextInAnswersAndEvents) {
  const json got = js(R"(
    const seen = [];
    const stop = await window.__ZAVIV_IPC__.listen('test://tick', (e) => seen.push(e.payload));
    const answer = await window.__ZAVIV_IPC__.invoke('code_like', {});
    await window.__ZAVIV_IPC__.invoke('emit_then_answer', {payload: answer});
    await stop();
    return {answer, seen, pwned: window.pwned === undefined ? null : window.pwned};
  )");
  EXPECT_EQ(got["answer"], kCodeLike);
  EXPECT_EQ(got["seen"], json::array({kCodeLike}));
  EXPECT_EQ(got["pwned"], nullptr);
}

// The text after the envelope comes back whole and in its place among the
// value's keys, whatever it holds: line breaks, text looking like an envelope,
// any script; a text the window could not carry as it is comes escaped. A
// text of megabytes comes in parts joined in their order, characters of every
// width across their seams (each line is numbered: a part out of place shows).
TEST_F(Window, ALongTextAfterTheEnvelopeArrivesWholeInItsField) {
  const json got = js(R"(
    const lines = [];
    for (let i = 0; i < 160000; i++) lines.push(`${i};So'm — сум ✓ 🧾 ${'é'.repeat(i % 7)}\n`);
    const texts = ['{"a":"x\\"y"}\n{"ok":false,"error":"no"}\n', "So'm — сум ✓ 🧾", '', 'a\u0000b',
                   '\n\n{"ok":true,"tail":"n","value":{}}\n', 'x'.repeat(3000000), lines.join('')];
    const out = [];
    for (const text of texts) {
      const value = await window.__ZAVIV_IPC__.invoke('tailed', {text});
      out.push({same: value.body === text, keys: Object.keys(value).join(), n: value.n});
    }
    const bad = await window.__ZAVIV_IPC__.invoke('tailed', {bad_utf8: true});
    return {out, bad: bad.body};
  )");
  ASSERT_EQ(got["out"].size(), 7u);
  for (const auto& one : got["out"]) EXPECT_EQ(one, json::parse(R"({"same": true, "keys": "status,body,n", "n": 1})"));
  EXPECT_EQ(got["bad"], "x\xEF\xBF\xBDy");
}

// A header that is not UTF-8 (a server's Content-Type "application/json\xFF")
// reaches the page as U+FFFD, with its body after the envelope or, holding a
// NUL, escaped inside it: the call is answered either way.
TEST_F(Window, AHeaderThatIsNotUtf8ArrivesWithUFFFDInItsPlace) {
  const json got = js(R"(
    const out = [];
    for (const nul of [false, true]) {
      try {
        out.push(await window.__ZAVIV_IPC__.invoke('tailed', {text: '{"a":1}', bad_head: true, nul}));
      } catch (failure) {
        out.push({failed: String(failure && failure.message !== undefined ? failure.message : failure)});
      }
    }
    return out;
  )");
  EXPECT_EQ(got, json::parse(R"([{"status":200,"content_type":"application/json\ufffd","body":"{\"a\":1}","n":1},
                                  {"status":200,"content_type":"application/json\ufffd","body":"{\"a\":1}\u0000","n":1}])"));
}

class WindowEvents : public Window, public ::testing::WithParamInterface<const char*> {};
TEST_P(WindowEvents, EventACommandEmitsArrivesBeforeItsAnswerAndStopsAfterUnlisten) {
  const std::string cmd = GetParam();
  const json log = js(R"(
    const log = [];
    const stop = await window.__ZAVIV_IPC__.listen('test://tick',
        (e) => log.push(['event', e.event, typeof e.id, e.payload]));
    log.push(['answer', await window.__ZAVIV_IPC__.invoke(')" + cmd + R"(', {payload: {n: 1}})]);
    log.push(['answer', await window.__ZAVIV_IPC__.invoke(')" + cmd + R"(', {payload: {n: 2}})]);
    await stop();
    log.push(['answer', await window.__ZAVIV_IPC__.invoke(')" + cmd + R"(', {payload: {n: 3}})]);
    await new Promise((r) => setTimeout(r, 150));
    return log;
  )");
  EXPECT_EQ(log, json::parse(R"([["event", "test://tick", "number", {"n": 1}], ["answer", "answered"],
                                 ["event", "test://tick", "number", {"n": 2}], ["answer", "answered"],
                                 ["answer", "answered"]])"));
}
INSTANTIATE_TEST_SUITE_P(FromBothThreads, WindowEvents,
                         ::testing::Values("emit_then_answer", "emit_then_answer_sync"));

TEST_F(Window, ManyCallsInFlightEachSettleOnceWithTheirOwnAnswer) {
  const json got = js(R"(
    const ipc = window.__ZAVIV_IPC__;
    const calls = [];
    const met = [];
    for (let i = 0; i < 40; i++) {
      const kind = ['slow', 'echo', 'nope', 'throws'][i % 4];
      calls.push(ipc.invoke(kind, {i}).then((v) => {
        if (kind === 'slow') met.push(v.met);
        return ['ok', kind, v.i];
      }, (e) => ['err', kind, String(e)]));
    }
    const results = await Promise.all(calls);
    return {results, met};
  )");
  ASSERT_EQ(got["results"].size(), 40u);
  for (int i = 0; i < 40; ++i) {
    const json& r = got["results"][i];
    switch (i % 4) {
      case 0:
      case 1:
        EXPECT_EQ(r, json::array({"ok", i % 4 == 0 ? "slow" : "echo", i}));
        break;
      case 2:
        EXPECT_EQ(r, json::array({"err", "nope", "Command nope not found"}));
        break;
      default:
        EXPECT_EQ(r, json::array({"err", "throws", "boom"}));
    }
  }
  // The ten slow tasks ran side by side, not one after another.
  EXPECT_EQ(got["met"], json(std::vector<bool>(kSlowCalls, true)));
}

TEST_F(Window, PolicyBlocksScriptsAndRequestsOfOtherOrigins) {
  const int hits_before = server_hits_;
  const json got = js(R"(
    const origin = ')" + origin() + R"(';
    const violations = [];
    document.addEventListener('securitypolicyviolation', (e) => violations.push(e.blockedURI));
    const load = (src) => new Promise((resolve) => {
      const s = document.createElement('script');
      s.src = src;
      s.type = 'module';
      s.onload = () => resolve('loaded');
      s.onerror = () => resolve('blocked');
      document.head.appendChild(s);
    });
    const remote = await load(origin + '/evil.js');
    const own = await load('/assets/label-0a1b2c.js');
    const inline = document.createElement('script');
    inline.textContent = 'window.inlineRan = true;';
    document.head.appendChild(inline);
    let fetched = 'fetched';
    try { await fetch(origin + '/data'); } catch (e) { fetched = 'blocked'; }
    await new Promise((r) => setTimeout(r, 200));
    return {remote, own, inline: window.inlineRan === true, remoteRan: window.remoteRan === true, fetched,
            violatedRemote: violations.some((v) => v.startsWith(origin))};
  )");
  EXPECT_EQ(got, json::parse(R"({"remote": "blocked", "own": "loaded", "inline": false, "remoteRan": false,
                                 "fetched": "blocked", "violatedRemote": true})"));
  EXPECT_EQ(server_hits_, hits_before) << "a request left the window";
}

TEST_F(Window, NavigationNeverLeavesTheOriginAndWebLinksGoToTheBrowser) {
  const int hits_before = server_hits_;
  const std::string away = origin() + "/away?x=1&y=2";
  js("location.href = " + json(away).dump() + "; return null;");
  // A link the cashier follows into a new window.
  js("const a = document.createElement('a'); a.href = 'https://example.invalid/help'; a.target = '_blank';"
     "document.body.appendChild(a); a.click(); a.remove(); return null;");
  js("location.href = 'file:///etc/passwd'; return null;");
  js("return window.open('zaviv://localhost/other') === null;");
  ASSERT_TRUE(g_app->pump_until([&] { return opened().find("https://example.invalid/help") != std::string::npos; },
                                std::chrono::seconds(60)))
      << opened();
  g_app->pump_until([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(g_app->current_uri(), "zaviv://localhost/");
  EXPECT_EQ(js("return window.fixtureReady === true"), json(true));  // the same document still runs
  // Each web address once, as one argument; nothing else was opened.
  EXPECT_EQ(opened(), away + "\nhttps://example.invalid/help\n");
  EXPECT_EQ(server_hits_, hits_before);
}

TEST_F(Window, OwnOriginRouteLoadsTheDocumentWithAFreshBridge) {
  js("location.href = 'zaviv://localhost/pos?tab=1'; return null;");
  ASSERT_TRUE(g_app->pump_until([] { return g_app->current_uri() == "zaviv://localhost/pos?tab=1"; },
                                std::chrono::seconds(60)));
  ASSERT_TRUE(wait_ready());
  EXPECT_EQ(js("return await window.__ZAVIV_IPC__.invoke('echo', {route: location.pathname});"),
            json::parse(R"({"route": "/pos"})"));
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(Window, PhoneMailAndMapLinksGoToTheDesktopHandlerAndOtherSchemesNowhere) {
  const std::size_t opened_before = opened().size();
  const int hits_before = server_hits_;
  const std::string uri_before = g_app->current_uri();
  const std::string pwned = home_->file("pwned");
  // Text that a shell would run: the handler must get it as one argument, untouched.
  const std::string smuggling =
      "mailto:kassa@nonvoy.uz?subject=Chek&body=$(touch${IFS}" + pwned + ")`touch${IFS}" + pwned + "`;x|y&z>w";
  struct Link {
    std::string href;
    bool new_window;
  };
  const std::vector<Link> refused = {
      {"file:///etc/passwd", false},
      {"javascript:window.pwned=5", false},
      {"data:text/html,<script>window.pwned=6</script>", true},
      {"ftp://127.0.0.1:" + std::to_string(port_) + "/x", false},
      {"sms:+998901234567", false},
      {"pelvarok-till:open", true},
      {"tel:", false},
  };
  const std::vector<Link> handed = {
      {"tel:+998901234567", false},
      {"mailto:kassa@nonvoy.uz?subject=Chek%20%E2%84%961", true},
      {"geo:41.311081,69.240562", false},
      {smuggling, false},
  };
  auto follow = [](const Link& link) {
    // The address as the page's own URL parser writes it, which is what the window is asked to open.
    return js("const a = document.createElement('a'); a.href = " + json(link.href).dump() + ";" +
              (link.new_window ? "a.target = '_blank';" : "") +
              "document.body.appendChild(a); a.click(); a.remove(); return a.href;")
        .get<std::string>();
  };
  for (const auto& link : refused) follow(link);
  std::vector<std::string> want;
  for (const auto& link : handed) want.push_back(follow(link));
  std::sort(want.begin(), want.end());
  auto seen = [&] { return lines_of(opened().substr(opened_before)); };
  ASSERT_TRUE(g_app->pump_until([&] { return seen().size() >= want.size(); }, std::chrono::seconds(10)))
      << opened().substr(opened_before);
  // Each handed-off link once, as one argument; none of the others.
  EXPECT_EQ(seen(), want);
  EXPECT_EQ(g_app->current_uri(), uri_before);
  EXPECT_EQ(js("return window.fixtureReady === true && window.pwned === undefined"), json(true));
  EXPECT_FALSE(std::filesystem::exists(pwned));
  EXPECT_EQ(server_hits_, hits_before);
}

}  // namespace
}  // namespace pelvarok::shell
