// Start-up cost of the till window against a minimal WebKitGTK program that
// shows the same first screen from a custom scheme, measured in the same run:
//   - time from process start to the page's first contentful paint,
//   - proportional memory (PSS) of every process of the run once the first
//     screen is up: the program, its web processes, and the session bus with
//     the helpers it started (accessibility, keyring).
// Like with like: the baseline turns the DMA-BUF renderer off as the till
// does for itself, and answers the page's few commands from the answers the
// till gave in an unmeasured run before, so it paints the same screen.
// Each side runs several times, alternating; the medians and their ratio are
// printed. The document is the compiled-in page, or the test fixture page
// when the program was built without web/dist.
//
// Each run is a child of this program (re-executed with --ours or --baseline)
// inside its own dbus-run-session, on a private Xvfb, with a fresh HOME.
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <poll.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"
#include "shell/app_config.hpp"
#include "shell/webview.hpp"
#include "startup.hpp"
#include "support/temp_dir.hpp"
#include "support/virtual_display.hpp"
#include "support/web_fixture.hpp"

namespace {

using pelvarok::shell::AssetTable;

const AssetTable& bench_assets() {
  const AssetTable& compiled = pelvarok::shell::compiled_web_assets();
  return compiled.files.empty() ? pelvarok::shell::fixture_web_assets() : compiled;
}

// Resolves with the wall-clock time (Unix ms) of the first contentful paint;
// falls back to the frame after the load when the engine reports no paint entry.
constexpr const char* kPaintProbe = R"JS(
  if (document.readyState !== 'complete') return null;
  const paint = () => performance.getEntriesByType('paint');
  for (let i = 0; i < 40 && paint().length === 0; i++) await new Promise((r) => setTimeout(r, 25));
  const entries = paint();
  const fcp = entries.find((e) => e.name === 'first-contentful-paint') || entries[0];
  if (fcp) return performance.timeOrigin + fcp.startTime;
  return await new Promise((r) => requestAnimationFrame(() => r(performance.timeOrigin + performance.now())));
)JS";

// What the first screen says, once it has settled: both sides must show the same.
constexpr const char* kScreenProbe = "return document.body ? document.body.innerText : '';";

void report_screen(const std::string& text_json) {
  std::printf("screen %s\n", text_json.c_str());
  std::fflush(stdout);
}

void report_paint(double epoch_ms) {
  std::printf("paint %.3f\n", epoch_ms);
  std::fflush(stdout);
}

// Writes each command's answer, as the page receives it, to path (one JSON
// object a line) before handing it on: the baseline replays them.
void record_answers(pelvarok::shell::CommandCall& call, const std::string& path) {
  using pelvarok::shell::Responder;
  auto original = std::make_shared<Responder>(std::move(call.responder));
  call.responder = Responder(call.name, [original, name = call.name, path](std::string envelope) {
    static std::mutex file_mutex;
    const auto parsed = nlohmann::json::parse(envelope, nullptr, false);
    {
      std::lock_guard<std::mutex> hold(file_mutex);
      std::ofstream(path, std::ios::app) << nlohmann::json{{"cmd", name}, {"envelope", parsed}}.dump() << "\n";
    }
    if (parsed.is_object() && parsed.value("ok", false)) {
      original->resolve(parsed["value"].dump());
    } else if (parsed.is_object() && parsed.contains("error")) {
      original->reject(parsed["error"].dump());
    } else {
      original->reject_text("unreadable answer");
    }
  });
}

// --- our program: the same start-up path as pelvarok-desktop --------------
int run_ours() {
  pelvarok::apply_webview_workarounds();
  pelvarok::shell::WebviewOptions options;
  options.context = pelvarok::shell::build_app_context();
  options.context.assets = &bench_assets();
  pelvarok::shell::WebviewApp* running = nullptr;
  const char* capture = std::getenv("PELVAROK_BENCH_CAPTURE");
  options.handler = [&running, capture](pelvarok::shell::CommandCall& call) {
    if (capture != nullptr) record_answers(call, capture);
    return pelvarok::commands::dispatch_command(call, pelvarok::commands::CommandEnv{&running->states(), running});
  };
  options.setup = [](pelvarok::shell::WebviewApp& app) { return pelvarok::setup_app(app); };
  running = new pelvarok::shell::WebviewApp(std::move(options));
  running->start();
  bool reported = false;
  bool asking = false;
  bool screen_asked = false;
  std::chrono::steady_clock::time_point painted;
  running->pump_until(
      [&] {
        if (!reported && !asking) {
          asking = true;
          running->evaluate(kPaintProbe, [&](bool ok, std::string result) {
            asking = false;
            if (ok && result != "null") {
              report_paint(std::stod(result));
              reported = true;
              painted = std::chrono::steady_clock::now();
            }
          });
        }
        if (reported && !screen_asked && std::chrono::steady_clock::now() - painted > std::chrono::seconds(1)) {
          screen_asked = true;
          running->evaluate(kScreenProbe, [](bool ok, std::string result) { report_screen(ok ? result : "null"); });
        }
        return false;  // keep the window until the parent has measured and stops us
      },
      std::chrono::minutes(2));
  return 0;
}

// --- the baseline: a minimal WebKitGTK program with a custom scheme --------
void serve_minimal(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  const auto* asset = pelvarok::shell::find_asset(bench_assets(), path);
  if (asset == nullptr) asset = pelvarok::shell::find_asset(bench_assets(), "/index.html");
  auto bytes = pelvarok::shell::decompress_asset(*asset);
  const char* type = path.ends_with(".js") ? "text/javascript" : path.ends_with(".css") ? "text/css" : "text/html";
  GInputStream* stream = g_memory_input_stream_new_from_data(g_memdup2(bytes->data(), bytes->size()),
                                                             static_cast<gssize>(bytes->size()), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(bytes->size()), type);
  g_object_unref(stream);
}

// The page's bridge answering every command from the till's recorded answers
// (the first answer of each command); events never come.
std::string replay_bridge_script() {
  nlohmann::json answers = nlohmann::json::object();
  if (const char* path = std::getenv("PELVAROK_BENCH_CAPTURE")) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
      const auto entry = nlohmann::json::parse(line, nullptr, false);
      if (!entry.is_object() || !entry.contains("cmd")) continue;
      const std::string cmd = entry["cmd"].get<std::string>();
      if (!answers.contains(cmd)) answers[cmd] = entry["envelope"];
    }
  }
  return "(() => {\n"
         "  const answers = " + answers.dump() + ";\n"
         "  const invoke = async (cmd) => {\n"
         "    const e = answers[cmd];\n"
         "    if (!e) throw 'unknown command';\n"
         "    if (e.ok) return e.value;\n"
         "    throw e.error;\n"
         "  };\n"
         "  const listen = async () => async () => {};\n"
         "  Object.defineProperty(window, '__ZAVIV_IPC__', { value: Object.freeze({ invoke, listen }) });\n"
         "})();";
}

int run_baseline() {
  // The till's own rendering mode: the DMA-BUF renderer off unless asked for.
  pelvarok::apply_webview_workarounds();
  gtk_init(nullptr, nullptr);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "zaviv", serve_minimal, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "zaviv");
  WebKitUserContentManager* scripts = webkit_user_content_manager_new();
  const std::string bridge = replay_bridge_script();
  WebKitUserScript* script =
      webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(scripts, script);
  webkit_user_script_unref(script);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  WebKitWebView* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", scripts, nullptr));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, "zaviv://localhost/");
  struct Probe {
    WebKitWebView* view;
    bool asking = false;
    bool reported = false;
  } probe{view};
  g_timeout_add(10, [](gpointer data) -> gboolean {
    auto* p = static_cast<Probe*>(data);
    if (p->reported) return G_SOURCE_REMOVE;
    if (p->asking) return G_SOURCE_CONTINUE;
    p->asking = true;
    webkit_web_view_call_async_javascript_function(
        p->view, kPaintProbe, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer d) {
          auto* probe_state = static_cast<Probe*>(d);
          probe_state->asking = false;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result,
                                                                                 nullptr);
          if (value != nullptr && jsc_value_is_number(value)) {
            report_paint(jsc_value_to_double(value));
            probe_state->reported = true;
            g_timeout_add(1000, [](gpointer settled_view) -> gboolean {
              webkit_web_view_call_async_javascript_function(
                  WEBKIT_WEB_VIEW(settled_view), kScreenProbe, -1, nullptr, nullptr, nullptr, nullptr,
                  [](GObject* screen_source, GAsyncResult* screen_result, gpointer) {
                    JSCValue* text = webkit_web_view_call_async_javascript_function_finish(
                        WEBKIT_WEB_VIEW(screen_source), screen_result, nullptr);
                    char* json = text != nullptr ? jsc_value_to_json(text, 0) : nullptr;
                    report_screen(json != nullptr ? json : "null");
                    g_free(json);
                    if (text != nullptr) g_object_unref(text);
                  },
                  nullptr);
              return G_SOURCE_REMOVE;
            }, probe_state->view);
          }
          if (value != nullptr) g_object_unref(value);
        },
        p);
    return G_SOURCE_CONTINUE;
  }, &probe);
  gtk_main();
  return 0;
}

// --- the parent -------------------------------------------------------------
double now_epoch_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Proportional set size: shared pages divided among the processes sharing
// them, so the sum over a run counts every page once.
long pss_kib(pid_t pid) {
  const std::string rollup = pelvarok::testing::read_file("/proc/" + std::to_string(pid) + "/smaps_rollup");
  const auto at = rollup.find("\nPss:");
  return at == std::string::npos ? 0 : std::strtol(rollup.c_str() + at + 5, nullptr, 10);
}

// The process and all its descendants.
std::vector<pid_t> process_tree(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> parents;  // (pid, ppid)
  if (DIR* proc = ::opendir("/proc")) {
    while (dirent* e = ::readdir(proc)) {
      if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
      const std::string stat = pelvarok::testing::read_file(std::string("/proc/") + e->d_name + "/stat");
      const auto close = stat.rfind(')');
      if (close == std::string::npos) continue;
      int ppid = 0;
      char state = 0;
      if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2) {
        parents.emplace_back(std::atoi(e->d_name), ppid);
      }
    }
    ::closedir(proc);
  }
  std::vector<pid_t> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const auto& [pid, ppid] : parents) {
      if (ppid == tree[i]) tree.push_back(pid);
    }
  }
  return tree;
}

struct Sample {
  std::string screen;  // the settled first screen's text, as JSON
  double paint_ms = -1;
  long pss_kib = 0;
  int processes = 0;
};

// Every process of a run descends from this program (a child subreaper, so
// helpers that detach come back to it) and was not here before the run.
std::vector<pid_t> run_processes(const std::set<pid_t>& before) {
  std::vector<pid_t> out;
  for (pid_t p : process_tree(::getpid())) {
    if (p != ::getpid() && before.count(p) == 0) out.push_back(p);
  }
  return out;
}

Sample measure(const std::string& self, const char* mode, const std::string& capture) {
  pelvarok::testing::TempDir home;
  const auto tree_before = process_tree(::getpid());
  const std::set<pid_t> before(tree_before.begin(), tree_before.end());
  int out[2];
  if (::pipe(out) != 0) return {};
  const double start = now_epoch_ms();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::setenv("HOME", home.path().c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    // A desktop session as the till meets it: its own bus, accessibility on.
    ::unsetenv("NO_AT_BRIDGE");
    if (capture.empty()) {
      ::unsetenv("PELVAROK_BENCH_CAPTURE");
    } else {
      ::setenv("PELVAROK_BENCH_CAPTURE", capture.c_str(), 1);
    }
    ::execlp("dbus-run-session", "dbus-run-session", "--", self.c_str(), mode, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  Sample sample;
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char c = 0;
    if (::read(out[0], &c, 1) != 1) break;
    if (c != '\n') {
      line.push_back(c);
      continue;
    }
    if (line.starts_with("paint ")) sample.paint_ms = std::stod(line.substr(6)) - start;
    if (line.starts_with("screen ")) {
      sample.screen = line.substr(7);
      break;
    }
    line.clear();
  }
  if (sample.paint_ms >= 0) {
    // The first screen is up and has settled (its text was read a second
    // after the paint); a moment more, then count every process.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (pid_t p : run_processes(before)) {
      sample.pss_kib += pss_kib(p);
      ++sample.processes;
      if (std::getenv("STARTUP_BENCH_LIST") != nullptr) {
        std::fprintf(stderr, "%s %6ld KiB %s", mode, pss_kib(p),
                     pelvarok::testing::read_file("/proc/" + std::to_string(p) + "/comm").c_str());
      }
    }
  }
  pelvarok::testing::stop_process(pid);
  for (pid_t p : run_processes(before)) ::kill(p, SIGKILL);  // helpers the run left behind
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  ::close(out[0]);
  return sample;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--ours") == 0) return run_ours();
  if (argc > 1 && std::strcmp(argv[1], "--baseline") == 0) return run_baseline();

  std::unique_ptr<pelvarok::testing::VirtualDisplay> display;
  if (std::getenv("DISPLAY") == nullptr) {
    display = std::make_unique<pelvarok::testing::VirtualDisplay>();
    if (!display->ok()) {
      std::fprintf(stderr, "startup_bench: %s\n", display->error().c_str());
      return 1;
    }
  }
  // Helpers that detach from a run are handed to this program, not to init,
  // so they are counted and stopped with the run.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  char self_buf[4096];
  const ssize_t self_len = ::readlink("/proc/self/exe", self_buf, sizeof self_buf - 1);
  if (self_len <= 0) return 1;
  const std::string self(self_buf, static_cast<std::size_t>(self_len));
  pelvarok::testing::TempDir work;
  const std::string capture = work.file("answers.jsonl");
  // One unmeasured run of the till records the answers the baseline replays.
  const Sample recorded = measure(self, "--ours", capture);
  if (recorded.paint_ms < 0) {
    std::fprintf(stderr, "startup_bench: the till showed no first paint\n");
    return 1;
  }
  bool same_screen = true;
  const int runs = std::getenv("STARTUP_BENCH_RUNS") ? std::atoi(std::getenv("STARTUP_BENCH_RUNS")) : 5;
  std::vector<double> ours_ms, base_ms, ours_mib, base_mib, ours_n, base_n;
  for (int i = 0; i < runs; ++i) {
    for (const char* mode : {"--baseline", "--ours"}) {
      // Only the baseline reads the recorded answers; the measured till records nothing.
      const bool ours = std::strcmp(mode, "--ours") == 0;
      const Sample s = measure(self, mode, ours ? std::string() : capture);
      if (s.paint_ms < 0) {
        std::fprintf(stderr, "startup_bench: %s showed no first paint\n", mode);
        return 1;
      }
      if (s.screen != recorded.screen) {
        same_screen = false;
        std::fprintf(stderr, "startup_bench: %s showed %s\n  the till showed %s\n", mode, s.screen.c_str(),
                     recorded.screen.c_str());
      }
      (ours ? ours_ms : base_ms).push_back(s.paint_ms);
      (ours ? ours_mib : base_mib).push_back(static_cast<double>(s.pss_kib) / 1024.0);
      (ours ? ours_n : base_n).push_back(s.processes);
    }
  }
  const double om = median(ours_ms), bm = median(base_ms), opss = median(ours_mib), bpss = median(base_mib);
  std::printf("document: %s (%zu files)\n",
              pelvarok::shell::compiled_web_assets().files.empty() ? "test fixture page" : "compiled-in page",
              bench_assets().files.size());
  std::printf("%-40s %12s %12s %8s\n", "median of runs", "ours", "baseline", "ratio");
  std::printf("%-40s %12.1f %12.1f %8.2f\n", "process start to first paint (ms)", om, bm, om / bm);
  std::printf("%-40s %12.1f %12.1f %8.2f\n", "PSS, every process of the run (MiB)", opss, bpss, opss / bpss);
  std::printf("%-40s %12.0f %12.0f\n", "processes of the run", median(ours_n), median(base_n));
  std::printf("first screen: %s\n", same_screen ? "the same text on both sides in every run" : "DIFFERS (see above)");
  std::printf("runs: %d each, alternating\n", runs);
  return 0;
}
