// The real program, started by WebKitWebDriver (--automation) on a private
// Xvfb with a fresh HOME: start-up and setup on disk, the page from its own
// origin, a command answered through the page's channel, the policy, the
// refused built-in and the navigation rule, as a cashier's window meets them.
#include "startup.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "offline/db.hpp"
#include "remote/pairing.hpp"
#include "support/grant_signer.hpp"
#include "support/program_driver.hpp"
#include "support/temp_dir.hpp"
#include "support/virtual_display.hpp"

namespace pelvarok {
namespace {

using nlohmann::json;
using testing::file_mode;
using testing::read_file;

void insert_sale(sqlite::Connection& store, const char* id, std::int64_t seq, const char* status) {
  using sqlite::Value;
  auto r = sqlite::execute_params(
      store,
      "INSERT INTO offline_sales (client_sale_id, device_seq, tenant_id, device_id, branch_id, register_id, "
      "user_id, shift_id, grant_id, snapshot_id, sold_at_ms, total_amount, paid_amount, payload_hash, "
      "request_json, status, created_at_ms, updated_at_ms) "
      "VALUES (?1, ?2, 't', 'd', 'b', 'r', 'u', 's', 'g', 'snap-1', 1, 0, 0, 'h', '{}', ?3, 1, 1)",
      {Value{id}, Value{seq}, Value{status}});
  ASSERT_TRUE(r.ok()) << r.error().description;
}

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.ok()) << display_.error();
    bin_ = home_.file("bin");
    ::mkdir(bin_.c_str(), 0700);
    testing::write_file(bin_ + "/xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" +
                                                home_.file("opened.txt") + "\"; done\n");
    ::chmod((bin_ + "/xdg-open").c_str(), 0700);

    peer_.Get(".*", [this](const httplib::Request&, httplib::Response& res) {
      ++peer_hits_;
      res.set_content("window.remoteRan = true;", "text/javascript");
    });
    peer_port_ = peer_.bind_to_any_port("127.0.0.1");
    peer_thread_ = std::thread([this] { peer_.listen_after_bind(); });

    driver_ = std::make_unique<testing::ProgramDriver>(testing::DriverOptions{
        home_.path(),
        {"HOME=" + home_.path(), "PATH=" + bin_ + ":" + std::getenv("PATH"), "XDG_DATA_HOME=relative/ignored"},
        home_.file("driver.log")});
    ASSERT_TRUE(driver_->running());
  }

  void TearDown() override {
    driver_.reset();
    peer_.stop();
    if (peer_thread_.joinable()) peer_thread_.join();
  }

  json invoke(const std::string& cmd, const json& args) { return driver_->invoke(cmd, args); }
  std::string data_dir() const { return home_.path() + "/.local/share/uz.pelvarok.zaviv"; }
  std::string peer() const { return "http://127.0.0.1:" + std::to_string(peer_port_); }

  testing::VirtualDisplay display_;
  testing::TempDir home_;
  std::string bin_;
  httplib::Server peer_;
  std::thread peer_thread_;
  int peer_port_ = 0;
  std::atomic<int> peer_hits_{0};
  std::unique_ptr<testing::ProgramDriver> driver_;
};

TEST_F(Program, StartsSetsUpItsDataAndServesThePageWithAWorkingChannel) {
  // A store an interrupted run left behind: one sale claimed for sending.
  ASSERT_EQ(create_private_dir(data_dir()), std::nullopt);
  {
    auto opened = open_offline_store(data_dir() + "/pelvarok-offline.db");
    ASSERT_TRUE(opened.ok()) << opened.error().diagnostic();
    auto store = std::move(opened).value();
    ASSERT_TRUE(store.exec("INSERT INTO catalog_snapshots VALUES ('snap-1', 't', 'b', NULL, 1, 1)").ok());
    insert_sale(store, "left-sending", 1, "sending");
    insert_sale(store, "still-pending", 2, "pending");
  }
  ::chmod(data_dir().c_str(), 0755);  // setup narrows it again

  ASSERT_TRUE(driver_->start_session());
  // The compiled-in page may route on by itself ("/" to "/login"); it stays on our origin.
  const std::string first_url = driver_->session_value("url");
  EXPECT_EQ(first_url.rfind("zaviv://localhost/", 0), 0u) << first_url;
  const std::string title = driver_->session_value("title");
  EXPECT_FALSE(title.empty());

  // Setup ran before the page: private directory and store, the claimed sale queued again.
  EXPECT_EQ(file_mode(data_dir()), 0700);
  EXPECT_EQ(file_mode(data_dir() + "/pelvarok-offline.db"), 0600);
  {
    auto conn = sqlite::Connection::open(data_dir() + "/pelvarok-offline.db", 0x00000001 /* READONLY */);
    ASSERT_TRUE(conn.ok());
    auto rows = conn->prepare("SELECT client_sale_id, status FROM offline_sales ORDER BY device_seq");
    ASSERT_TRUE(rows.ok());
    std::vector<std::string> seen;
    while (*rows->step()) seen.push_back(*rows->get_text(0) + " " + *rows->get_text(1));
    EXPECT_EQ(seen, (std::vector<std::string>{"left-sending pending", "still-pending pending"}));
  }

  // The page's own channel: a command's argument rejection and an unknown name, exactly as sent.
  EXPECT_EQ(invoke("journal_record_sale", json::object()),
            json({{"err", "invalid args `input` for command `journal_record_sale`: command journal_record_sale "
                          "missing required key input"}}));
  EXPECT_EQ(invoke("Desktop_status", json::object()), json({{"err", "Command Desktop_status not found"}}));
  // A built-in outside the grant is refused and the window stays.
  EXPECT_EQ(invoke("plugin:window|close", json::object()),
            json({{"err", "Command plugin:window|close not allowed by ACL"}}));
  EXPECT_EQ(driver_->session_value("title"), title);

  // A script of another origin is blocked by the policy; nothing reaches the peer.
  EXPECT_EQ(driver_->page("const s = document.createElement('script'); s.src = '" + peer() +
                 "/evil.js'; return await new Promise((r) => { s.onload = () => r('loaded');"
                 " s.onerror = () => r('blocked'); document.head.appendChild(s); });"),
            "blocked");

  // Navigation to another origin does not happen; the address goes to the browser.
  driver_->page("location.href = '" + peer() + "/away'; return null;");
  const auto opened_by = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (read_file(home_.file("opened.txt")).empty() && std::chrono::steady_clock::now() < opened_by) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(read_file(home_.file("opened.txt")), peer() + "/away\n");
  const std::string last_url = driver_->session_value("url");
  EXPECT_EQ(last_url.rfind("zaviv://localhost/", 0), 0u) << last_url;
  EXPECT_EQ(peer_hits_, 0);

  // The web view's processes started with the DMA-BUF workaround in force.
  bool web_process_seen = false;
  for (const auto& process : testing::processes_with(driver_->marker_entry())) {
    if (process.environment.find("WEBKIT_DISABLE_DMABUF_RENDERER=1") != std::string::npos) web_process_seen = true;
  }
  EXPECT_TRUE(web_process_seen);
}

// The message handler is reachable from every frame, but only the bridge in
// our own origin's main frame knows this start's key: a sandboxed frame (of
// an opaque origin, or of our own pages) posting to it directly gets no
// command's answer and runs nothing, with or without a guessed key.
TEST_F(Program, FramesOtherThanOurMainFrameRunNoCommand) {
  ASSERT_TRUE(driver_->start_session());
  const json before = invoke("fiscal_settings_get", json::object());
  ASSERT_TRUE(before.contains("ok")) << before.dump();
  const std::string session = "/session/" + driver_->session();
  const std::string probe =
      "const port = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zaviv;"
      "if (window.top === window) return ['not in a frame'];"
      "if (!port) return ['no handler'];"
      "const message = JSON.stringify({cmd: 'fiscal_settings_save', args: {settings: {enabled: true,"
      "  base_url: 'http://127.0.0.1:9', factory_id: 'FRAME', terminal_id: 'FRAME'}}});"
      "const seen = [];"
      "for (const m of [message, '0'.repeat(64) + message, JSON.stringify({cmd: 'desktop_status', args: {}})]) {"
      "  seen.push(await Promise.race([port.postMessage(m).then((v) => v === undefined ? 'nothing' : 'answered: ' + v,"
      "    () => 'refused'),"
      "    new Promise((r) => setTimeout(() => r('no answer'), 1500))]));"
      "}"
      "return seen;";
  ASSERT_EQ(driver_->page(
                "for (const [id, src] of [['opaque', null], ['own', '/']]) {"
                "  const f = document.createElement('iframe');"
                "  f.id = id; f.setAttribute('sandbox', 'allow-scripts'); if (src) f.setAttribute('src', src);"
                "  document.body.appendChild(f);"
                "}"
                "return 'ready';"),
            "ready");
  // A new frame is reachable only once the engine has made its document, and a frame
  // with an address first makes an empty one that its own then replaces: probing too
  // early finds no frame, or one that is gone. The opaque frame has no address, so the
  // document it is probed in stays.
  const std::pair<std::string, std::string> frames[] = {
      {"opaque", "return window.top !== window && document.readyState === 'complete';"},
      {"own", "return window.top !== window && location.href !== 'about:blank' && document.readyState === 'complete';"}};
  // A busy sanitizer build may still see a frame's context go from under the driver
  // in the middle of a probe ("no such window"): that probe saw nothing, and the frame
  // is probed again.
  const auto gone = [](const json& reply) { return reply.is_object() && reply.value("error", "") == "no such window"; };
  for (const auto& [id, own_document] : frames) {
    json seen;
    for (int attempt = 0; attempt < 5 && (attempt == 0 || gone(seen)); ++attempt) {
      const json element = driver_->post(session + "/element", {{"using", "css selector"}, {"value", "#" + id}});
      ASSERT_TRUE(element.contains("value")) << element.dump();
      json loaded;
      for (int i = 0; i < 600 && loaded != true; ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        driver_->post(session + "/frame", {{"id", element["value"]}});
        loaded = driver_->page(own_document);
        if (loaded != true) driver_->post(session + "/frame", {{"id", nullptr}});
      }
      ASSERT_EQ(loaded, true) << id << ": " << loaded.dump();
      seen = driver_->page(probe);
      driver_->post(session + "/frame", {{"id", nullptr}});
    }
    ASSERT_TRUE(seen.is_array()) << id << ": " << seen.dump();
    ASSERT_EQ(seen.size(), 3u) << id << ": " << seen.dump();
    for (const auto& outcome : seen) {
      EXPECT_TRUE(outcome == "nothing" || outcome == "no answer" || outcome == "refused") << id << ": " << seen.dump();
    }
  }
  // The main frame's own raw handler without the key fares no better; its bridge works on.
  const json raw = driver_->page(
      "return await Promise.race([window.webkit.messageHandlers.zaviv.postMessage("
      "JSON.stringify({cmd: 'desktop_status', args: {}})).then((v) => v === undefined ? 'nothing' : 'answered',"
      " () => 'refused'),"
      " new Promise((r) => setTimeout(() => r('no answer'), 1500))]);");
  EXPECT_TRUE(raw == "nothing" || raw == "no answer" || raw == "refused") << raw.dump();
  EXPECT_EQ(invoke("fiscal_settings_get", json::object()), before);
}

// The core file of a crashed till would hold the cashier's password, the
// device secret and the session tokens: neither the program nor the web
// processes it starts may write one, and neither limit can be raised again.
TEST_F(Program, NeitherTheProgramNorItsWebProcessesMayDumpCore) {
  ASSERT_TRUE(driver_->start_session());
  auto core_limit_of = [](pid_t pid) {
    const std::string limits = read_file("/proc/" + std::to_string(pid) + "/limits");
    const auto at = limits.find("Max core file size");
    if (at == std::string::npos) return std::string("unreadable");
    std::istringstream line(limits.substr(at + 18, limits.find('\n', at) - at - 18));
    std::string soft, hard;
    line >> soft >> hard;
    return soft + " " + hard;
  };
  auto executable_of = [](pid_t pid) {
    char target[4096];
    const ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
  };
  int programs = 0, web_processes = 0;
  for (const auto& process : testing::processes_with(driver_->marker_entry())) {
    const std::string exe = executable_of(process.pid);
    if (exe == PELVAROK_PROGRAM) {
      ++programs;
    } else if (exe.ends_with("/WebKitWebProcess")) {
      ++web_processes;
    } else {
      continue;
    }
    EXPECT_EQ(core_limit_of(process.pid), "0 0") << exe;
  }
  EXPECT_EQ(programs, 1);
  EXPECT_GE(web_processes, 1);
}

TEST_F(Program, RelativeXdgDataHomeIsIgnoredAndTheDirectoryIsCreated) {
  ASSERT_TRUE(driver_->start_session());
  EXPECT_EQ(driver_->session_value("url"), "zaviv://localhost/");
  EXPECT_EQ(file_mode(data_dir()), 0700);
  EXPECT_EQ(file_mode(data_dir() + "/pelvarok-offline.db"), 0600);
  // Nothing of the program or its web view lands in a directory relative
  // to the working directory (the HOME here).
  EXPECT_EQ(file_mode(home_.path() + "/relative"), -1);
}

// A store that cannot be opened: the cashier is told so in a dialog on the
// screen, with the data folder, and the damaged files stay exactly as they
// were for whoever repairs them.
struct BrokenStoreCase {
  const char* label;
  std::size_t keep;       // bytes of the store kept (0: all)
  const char* overwrite;  // written over the first bytes
  const char* error;      // on standard error
};

class BrokenStore : public ::testing::TestWithParam<BrokenStoreCase> {};

// The store's files in the data folder and their bytes. The web view's own
// folder beside them is made when the window's context is, whatever the store.
std::map<std::string, std::string> files_in(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename() == "webview") continue;
    files[entry.path().filename().string()] = read_file(entry.path().string());
  }
  return files;
}

std::string x_windows() {
  std::string out;
  if (FILE* pipe = ::popen("xwininfo -root -tree 2>&1", "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    ::pclose(pipe);
  }
  return out;
}

// How a start looked after up to limit: still running with the start-failure
// dialog on the screen, ended, or still running without it.
enum class StartSeen { kDialog, kEnded, kRunning };

StartSeen watch_start(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return StartSeen::kEnded;
    if (x_windows().find("\"Zaviv ishga tushmadi\"") != std::string::npos) return StartSeen::kDialog;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return StartSeen::kRunning;
}

TEST_P(BrokenStore, IsShownToTheCashierAndLeftAsItWas) {
  const auto& c = GetParam();
  testing::VirtualDisplay display;
  ASSERT_TRUE(display.ok()) << display.error();
  testing::TempDir home;
  const std::string dir = home.path() + "/.local/share/uz.pelvarok.zaviv";
  const std::string store_path = dir + "/pelvarok-offline.db";
  ASSERT_EQ(create_private_dir(dir), std::nullopt);
  {
    auto opened = open_offline_store(store_path);
    ASSERT_TRUE(opened.ok()) << opened.error().diagnostic();
    auto store = std::move(opened).value();
    ASSERT_TRUE(store.exec("INSERT INTO catalog_snapshots VALUES ('snap-1', 't', 'b', NULL, 1, 1)").ok());
    insert_sale(store, "unsent", 1, "pending");
  }
  std::string bytes = read_file(store_path);
  if (c.keep != 0) bytes.resize(c.keep);
  bytes.replace(0, std::strlen(c.overwrite), c.overwrite);
  testing::write_file(store_path, bytes);
  const auto before = files_in(dir);

  const std::string log = home.file("program.log");
  const pid_t pid = testing::spawn_process({PELVAROK_PROGRAM}, {"HOME=" + home.path()}, log);
  ASSERT_GT(pid, 0);
  const StartSeen seen = watch_start(pid, std::chrono::seconds(120));
  const bool shown = seen == StartSeen::kDialog, ended = seen == StartSeen::kEnded;
  EXPECT_TRUE(shown) << (ended ? "the program ended without a word" : "no dialog") << "\n" << read_file(log);
  // PELVAROK_SCREENSHOT_DIR keeps a picture of the screen (xwd) to look at by eye.
  if (const char* shot = std::getenv("PELVAROK_SCREENSHOT_DIR"); shot != nullptr && shown) {
    const std::string file = std::string(shot) + "/broken-store-" + c.label + ".xwd";
    (void)std::system(("xwd -root -silent -out '" + file + "'").c_str());
  }
  if (!ended) testing::stop_process(pid);
  EXPECT_NE(read_file(log).find(c.error), std::string::npos) << read_file(log);
  EXPECT_EQ(files_in(dir), before);
}

INSTANTIATE_TEST_SUITE_P(Start, BrokenStore,
                         ::testing::Values(BrokenStoreCase{"damaged_header", 0, "Not a store file",
                                                           "storage_error: Lokal baza xatosi: file is not a database"},
                                           BrokenStoreCase{"truncated", 60, "",
                                                           "storage_error: Lokal baza xatosi: database disk image is "
                                                           "malformed"}),
                         [](const auto& p) { return std::string(p.param.label); });

TEST(SetupFailureNotice, GivesTheMessageWithoutItsCodeAndTheDataFolder) {
  const std::string notice = setup_failure_notice("storage_error: Lokal baza xatosi: file is not a database",
                                                  std::string("/home/kassa/.local/share/uz.pelvarok.zaviv"));
  EXPECT_EQ(notice.rfind("Lokal baza xatosi: file is not a database\n\nMa'lumotlar papkasi: "
                         "/home/kassa/.local/share/uz.pelvarok.zaviv\n\n",
                         0),
            0u)
      << notice;
  EXPECT_EQ(setup_failure_notice("io error: /x: Permission denied", std::nullopt)
                .rfind("io error: /x: Permission denied\n\nMa'lumotlar papkasi: topilmadi\n\n", 0),
            0u);
}

// The pinned grant key is read before the page can run anything: a key that
// does not decode ends the start; a good one lets the window come up.
struct PinnedKeyCase {
  const char* label;
  bool valid_key;      // pin the signer's key; otherwise key_text
  const char* key_text;
  bool starts;
};

class PinnedKey : public ::testing::TestWithParam<PinnedKeyCase> {};

TEST_P(PinnedKey, DecidesWhetherTheProgramStarts) {
  const auto& c = GetParam();
  testing::VirtualDisplay display;
  ASSERT_TRUE(display.ok()) << display.error();
  testing::TempDir home;
  const std::string dir = home.path() + "/.local/share/uz.pelvarok.zaviv";
  ASSERT_EQ(create_private_dir(dir), std::nullopt);
  {
    auto opened = open_offline_store(dir + "/pelvarok-offline.db");
    ASSERT_TRUE(opened.ok()) << opened.error().diagnostic();
    auto store = std::move(opened).value();
    DeviceContext device{"https://shop.example.uz", "dev-1", "t-1", "shop", "Do'kon", "b-1", "r-1", "Kassa 1", 1};
    ASSERT_TRUE(insert_device_context(store, device).ok());
    const std::string key = c.valid_key ? testing::GrantSigner().public_key_text() : c.key_text;
    ASSERT_TRUE(pin_grant_key(store, key).ok());
  }
  const std::string log = home.file("program.log");
  const pid_t pid = testing::spawn_process({PELVAROK_PROGRAM}, {"HOME=" + home.path()}, log);
  ASSERT_GT(pid, 0);
  // A refused start stays on its dialog until the cashier closes it; the
  // page never loads.
  // A refusal ends the watch as soon as its dialog shows; a start that goes
  // on is watched for 15 s.
  const StartSeen seen = watch_start(pid, c.starts ? std::chrono::seconds(15) : std::chrono::seconds(120));
  EXPECT_EQ(seen, c.starts ? StartSeen::kRunning : StartSeen::kDialog) << read_file(log);
  if (seen != StartSeen::kEnded) testing::stop_process(pid);
  if (!c.starts) {
    EXPECT_NE(read_file(log).find("grant_key_invalid: Server kaliti yaroqsiz"), std::string::npos) << read_file(log);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Start, PinnedKey,
    ::testing::Values(PinnedKeyCase{"key_not_base64url", false, "not a key!", false},
                      PinnedKeyCase{"key_with_padding", false, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", false},
                      PinnedKeyCase{"key_too_short", false, "AAAA", false},
                      PinnedKeyCase{"signer_key", true, "", true}),
    [](const auto& p) { return std::string(p.param.label); });

}  // namespace
}  // namespace pelvarok
