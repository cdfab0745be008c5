// Start-up cost of the till window against a minimal WebKitGTK program that
// shows the same document from a custom scheme, measured in the same run:
//   - time from process start to the page's first contentful paint,
//   - resident memory of all processes of the program after the first screen.
// Each side runs several times, alternating; the medians and their ratio are
// printed. The document is the compiled-in page, or the test fixture page
// when the program was built without web/dist.
//
// The two sides run as children of this program (re-executed with --ours or
// --baseline) on a private Xvfb, each with a fresh HOME.
#include <gtk/gtk.h>
#include <signal.h>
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
#include <memory>
#include <thread>
#include <string>
#include <vector>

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

void report_paint(double epoch_ms) {
  std::printf("paint %.3f\n", epoch_ms);
  std::fflush(stdout);
}

// --- our program: the same start-up path as pelvarok-desktop --------------
int run_ours() {
  pelvarok::apply_webview_workarounds();
  pelvarok::shell::WebviewOptions options;
  options.context = pelvarok::shell::build_app_context();
  options.context.assets = &bench_assets();
  pelvarok::shell::WebviewApp* running = nullptr;
  options.handler = [&running](pelvarok::shell::CommandCall& call) {
    return pelvarok::commands::dispatch_command(call, pelvarok::commands::CommandEnv{&running->states(), running});
  };
  options.setup = [](pelvarok::shell::WebviewApp& app) { return pelvarok::setup_app(app); };
  running = new pelvarok::shell::WebviewApp(std::move(options));
  running->start();
  bool reported = false;
  bool asking = false;
  running->pump_until(
      [&] {
        if (!reported && !asking) {
          asking = true;
          running->evaluate(kPaintProbe, [&](bool ok, std::string result) {
            asking = false;
            if (ok && result != "null") {
              report_paint(std::stod(result));
              reported = true;
            }
          });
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

int run_baseline() {
  gtk_init(nullptr, nullptr);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "zaviv", serve_minimal, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "zaviv");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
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

long rss_kib(pid_t pid) {
  const std::string status = pelvarok::testing::read_file("/proc/" + std::to_string(pid) + "/status");
  const auto at = status.find("VmRSS:");
  return at == std::string::npos ? 0 : std::strtol(status.c_str() + at + 6, nullptr, 10);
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
  double paint_ms = -1;
  long rss_kib = 0;
};

Sample measure(const char* self, const char* mode) {
  pelvarok::testing::TempDir home;
  int out[2];
  if (::pipe(out) != 0) return {};
  const double start = now_epoch_ms();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::setenv("HOME", home.path().c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::execl(self, self, mode, static_cast<char*>(nullptr));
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
    if (line.starts_with("paint ")) {
      sample.paint_ms = std::stod(line.substr(6)) - start;
      break;
    }
    line.clear();
  }
  if (sample.paint_ms >= 0) {
    // The first screen is up; let it settle for a moment, then count every process.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    for (pid_t p : process_tree(pid)) sample.rss_kib += rss_kib(p);
  }
  const std::vector<pid_t> tree = process_tree(pid);
  pelvarok::testing::stop_process(pid);
  for (pid_t p : tree) {
    if (p != pid) ::kill(p, SIGKILL);  // helpers the window left behind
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
  const int runs = std::getenv("STARTUP_BENCH_RUNS") ? std::atoi(std::getenv("STARTUP_BENCH_RUNS")) : 5;
  std::vector<double> ours_ms, base_ms, ours_mib, base_mib;
  for (int i = 0; i < runs; ++i) {
    for (const char* mode : {"--baseline", "--ours"}) {
      const Sample s = measure("/proc/self/exe", mode);
      if (s.paint_ms < 0) {
        std::fprintf(stderr, "startup_bench: %s showed no first paint\n", mode);
        return 1;
      }
      const bool ours = std::strcmp(mode, "--ours") == 0;
      (ours ? ours_ms : base_ms).push_back(s.paint_ms);
      (ours ? ours_mib : base_mib).push_back(static_cast<double>(s.rss_kib) / 1024.0);
    }
  }
  const double om = median(ours_ms), bm = median(base_ms), orss = median(ours_mib), brss = median(base_mib);
  std::printf("document: %s (%zu files)\n",
              pelvarok::shell::compiled_web_assets().files.empty() ? "test fixture page" : "compiled-in page",
              bench_assets().files.size());
  std::printf("%-34s %12s %12s %8s\n", "median of runs", "ours", "baseline", "ratio");
  std::printf("%-34s %12.1f %12.1f %8.2f\n", "process start to first paint (ms)", om, bm, om / bm);
  std::printf("%-34s %12.1f %12.1f %8.2f\n", "resident memory, all processes (MiB)", orss, brss, orss / brss);
  std::printf("runs: %d each, alternating\n", runs);
  return 0;
}
