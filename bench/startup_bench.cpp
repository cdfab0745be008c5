// Start-up cost of the released till program against minimal_webview, a
// minimal WebKitGTK program that shows the same compiled-in page, measured in
// the same run, on a private Xvfb and session bus with an unlocked keyring:
//   - time from exec to the first painted sign-in screen,
//   - resident memory (RSS and PSS) of every process of each program, the UI
//     process with WebKit's web and network processes and any other child,
//     a few seconds after the sign-in screen is up.
// Each program starts with a fresh HOME and XDG folders, as on a newly set up
// computer. The two alternate (ABBA), so a machine busy with other work
// weighs on both alike; the medians and the ratios till/minimal are printed.
//
// The observable is the screen itself, read from the X server. A page-side
// probe (the paint timing entries, a WebKit signal of first visually
// non-empty layout) would need a hook in the released program or report a
// paint of whatever comes first, the "loading" face included; the pixels need
// neither and are what the cashier sees. An unmeasured run of each program
// first waits until its screen stops changing and keeps that frame as the
// sign-in screen; a measured run counts until the screen matches it. The
// two programs' frames are compared too: they must show the same screen.
//
//   STARTUP_BENCH_RUNS   runs of each program (default 8)
//   STARTUP_BENCH_LIST   set: list every counted process on stderr
//   STARTUP_BENCH_SHOTS  a folder: both sign-in screens are kept there (PPM)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/command_harness.hpp"
#include "x_screen.hpp"
#include "support/private_session_bus.hpp"
#include "support/temp_dir.hpp"
#include "support/virtual_display.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using pelvarok::testing::read_file;
using pelvarok::testing::TempDir;
using pelvarok::bench::changed_area;
using pelvarok::bench::differing;
using pelvarok::bench::Frame;
using pelvarok::bench::Rect;
using pelvarok::bench::same_screen;
using pelvarok::bench::ScreenReader;

Frame crop(const Frame& f, const Rect& full, const Rect& r) {
  Frame out;
  out.reserve(static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height));
  for (int y = r.y; y < r.y + r.height; ++y) {
    const auto row = f.begin() + static_cast<std::ptrdiff_t>(y) * full.width + r.x;
    out.insert(out.end(), row, row + r.width);
  }
  return out;
}

void write_ppm(const std::string& path, const Frame& f, const Rect& r) {
  std::string bytes = "P6\n" + std::to_string(r.width) + " " + std::to_string(r.height) + "\n255\n";
  bytes.reserve(bytes.size() + f.size() * 3);
  for (const std::uint32_t pixel : f) {
    bytes.push_back(static_cast<char>((pixel >> 16) & 0xff));
    bytes.push_back(static_cast<char>((pixel >> 8) & 0xff));
    bytes.push_back(static_cast<char>(pixel & 0xff));
  }
  pelvarok::testing::write_file(path, bytes);
}

// --- processes ---------------------------------------------------------------
std::multimap<pid_t, pid_t> children_by_parent() {
  std::multimap<pid_t, pid_t> out;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return out;
  while (dirent* e = ::readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    const std::string stat = read_file(std::string("/proc/") + e->d_name + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && state != 'Z') {
      out.emplace(ppid, std::atoi(e->d_name));
    }
  }
  ::closedir(proc);
  return out;
}

std::set<pid_t> own_children() {
  std::set<pid_t> out;
  const auto tree = children_by_parent();
  for (auto [it, end] = tree.equal_range(::getpid()); it != end; ++it) out.insert(it->second);
  return out;
}

// The program and all its descendants, and whatever of its processes left it
// and came back to this benchmark (a child subreaper) since the run began.
std::vector<pid_t> processes_of_run(pid_t program, const std::set<pid_t>& children_before) {
  const auto tree = children_by_parent();
  std::vector<pid_t> out{program};
  for (auto [it, end] = tree.equal_range(::getpid()); it != end; ++it) {
    if (it->second != program && children_before.count(it->second) == 0) out.push_back(it->second);
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    for (auto [it, end] = tree.equal_range(out[i]); it != end; ++it) out.push_back(it->second);
  }
  return out;
}

long kib_field(const std::string& text, const char* name) {
  const std::string key = std::string("\n") + name;
  const std::string padded = "\n" + text;
  const auto at = padded.find(key);
  return at == std::string::npos ? 0 : std::strtol(padded.c_str() + at + key.size(), nullptr, 10);
}

// --- one run -------------------------------------------------------------------
struct Program {
  const char* name;
  std::vector<std::string> argv;
};

struct Sample {
  double paint_ms = -1;
  long rss_kib = 0;
  long pss_kib = 0;
  long uss_kib = 0;
  int processes = 0;
  double poll_ms = 0;  // median time between two looks at the screen
  std::string failure;
};

constexpr auto kSettleAfterPaint = std::chrono::seconds(3);
constexpr auto kRunLimit = std::chrono::seconds(90);

class Bench {
 public:
  Bench(const ScreenReader& screen, std::string runtime_dir) : screen_(screen), runtime_dir_(std::move(runtime_dir)) {
    blank_ = screen_.grab(screen_.full());
  }

  // Runs the program until its screen has stopped changing for a while; that
  // frame is its sign-in screen.
  std::optional<Frame> settled_screen(const Program& p, std::string* why) {
    Run run = start(p);
    if (run.pid < 0) return fail(why, "cannot start " + p.argv[0]);
    Frame last;
    Clock::time_point steady_since = Clock::now();
    std::optional<Frame> settled;
    while (Clock::now() - run.started < kRunLimit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (exited(run)) break;
      Frame now = screen_.grab(screen_.full());
      if (same_screen(now, blank_) || !same_screen(now, last)) {
        steady_since = Clock::now();
        last = std::move(now);
        continue;
      }
      if (Clock::now() - steady_since > std::chrono::seconds(4)) {
        settled = std::move(now);
        break;
      }
    }
    const std::string log = read_file(run.home->file("output.log"));
    stop(run);
    if (!settled) return fail(why, std::string(p.name) + " showed no steady screen; its output:\n" + log);
    return settled;
  }

  // Both sign-in screens are known: measured runs grab only the area they cover.
  void set_area(const Frame& a, const Frame& b) {
    const Rect ra = changed_area(a, blank_, screen_.full()), rb = changed_area(b, blank_, screen_.full());
    const int x0 = std::min(ra.x, rb.x), y0 = std::min(ra.y, rb.y);
    area_ = Rect{x0, y0, std::max(ra.x + ra.width, rb.x + rb.width) - x0,
                 std::max(ra.y + ra.height, rb.y + rb.height) - y0};
  }
  [[nodiscard]] const Rect& area() const { return area_; }
  [[nodiscard]] Frame in_area(const Frame& full_frame) const { return crop(full_frame, screen_.full(), area_); }

  Sample measure(const Program& p, const Frame& sign_in) {
    Sample s;
    Run run = start(p);
    if (run.pid < 0) {
      s.failure = "cannot start " + p.argv[0];
      return s;
    }
    // A grab of the window's area takes a few milliseconds; polling every
    // 10 ms leaves the programs most of a core.
    std::vector<double> looks;
    while (Clock::now() - run.started < kRunLimit && !exited(run)) {
      const Frame now = screen_.grab(area_);
      const auto at = Clock::now();
      looks.push_back(std::chrono::duration<double, std::milli>(at - run.started).count());
      if (same_screen(now, sign_in)) {
        s.paint_ms = looks.back();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<double> gaps;
    for (std::size_t i = 1; i < looks.size(); ++i) gaps.push_back(looks[i] - looks[i - 1]);
    std::sort(gaps.begin(), gaps.end());
    if (!gaps.empty()) s.poll_ms = gaps[gaps.size() / 2];
    if (s.paint_ms < 0) {
      s.failure = std::string(p.name) + " did not show the sign-in screen; its output:\n" +
                  read_file(run.home->file("output.log"));
    } else {
      std::this_thread::sleep_for(kSettleAfterPaint);
      for (pid_t pid : processes_of_run(run.pid, run.children_before)) {
        const std::string dir = "/proc/" + std::to_string(pid);
        const long rss = kib_field(read_file(dir + "/status"), "VmRSS:");
        const std::string rollup = read_file(dir + "/smaps_rollup");
        const long pss = kib_field(rollup, "Pss:");
        s.rss_kib += rss;
        s.pss_kib += pss;
        s.uss_kib += kib_field(rollup, "Private_Clean:") + kib_field(rollup, "Private_Dirty:");
        ++s.processes;
        if (std::getenv("STARTUP_BENCH_LIST") != nullptr) {
          std::string comm = read_file(dir + "/comm");
          if (!comm.empty() && comm.back() == '\n') comm.pop_back();
          std::fprintf(stderr, "  %-8s %-24s RSS %7ld KiB  PSS %7ld KiB\n", p.name, comm.c_str(), rss, pss);
        }
      }
    }
    stop(run);
    return s;
  }

 private:
  struct Run {
    pid_t pid = -1;
    Clock::time_point started;
    std::set<pid_t> children_before;
    std::unique_ptr<TempDir> home;
    bool gone = false;
  };

  static std::nullopt_t fail(std::string* why, std::string text) {
    *why = std::move(text);
    return std::nullopt;
  }

  Run start(const Program& p) {
    Run run;
    run.home = std::make_unique<TempDir>();
    run.children_before = own_children();
    const std::string home = run.home->path();
    const std::string log = run.home->file("output.log");
    std::vector<char*> argv;
    for (const auto& a : p.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    run.started = Clock::now();
    run.pid = ::fork();
    if (run.pid == 0) {
      // A freshly set up computer: nothing in HOME, no caches of an earlier run.
      ::setenv("HOME", home.c_str(), 1);
      ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
      ::setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", runtime_dir_.c_str(), 1);
      // The till turns WebKit's DMA-BUF renderer off for itself (it paints
      // nothing under a virtual display); the baseline gets the same.
      ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
      }
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    return run;
  }

  static bool exited(Run& run) {
    if (!run.gone && ::waitpid(run.pid, nullptr, WNOHANG) == run.pid) run.gone = true;
    return run.gone;
  }

  // Ends the program and every process of its run, then waits until the
  // screen is empty again, so the next run starts from the same picture.
  void stop(Run& run) {
    const std::vector<pid_t> rest = processes_of_run(run.pid, run.children_before);
    if (!run.gone) {
      ::kill(run.pid, SIGTERM);
      const auto limit = Clock::now() + std::chrono::seconds(5);
      while (!exited(run) && Clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (!exited(run)) {
        ::kill(run.pid, SIGKILL);
        ::waitpid(run.pid, nullptr, 0);
      }
    }
    for (pid_t pid : rest) {
      if (pid != run.pid) ::kill(pid, SIGKILL);
    }
    for (pid_t pid : rest) ::waitpid(pid, nullptr, WNOHANG);  // those that came back to us
    const auto limit = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < limit && !same_screen(screen_.grab(screen_.full()), blank_)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }

  const ScreenReader& screen_;
  std::string runtime_dir_;
  Frame blank_;
  Rect area_;
};

// What a freshly installed till answers to the commands of its sign-in
// screen, from the core's own command code over a new store.
std::string fresh_till_answers() {
  pelvarok::testing::CommandHarness till;
  nlohmann::json answers = nlohmann::json::object();
  for (const char* cmd : {"desktop_status", "update_status"}) answers[cmd] = till.call(cmd, nlohmann::json::object());
  return answers.dump();
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string range(const std::vector<double>& v, int decimals) {
  if (v.empty()) return "";
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.*f-%.*f", decimals, *lo, decimals, *hi);
  return buf;
}

}  // namespace

int main() {
  const char* runs_text = std::getenv("STARTUP_BENCH_RUNS");
  const int runs = runs_text != nullptr ? std::max(1, std::atoi(runs_text)) : 8;

  pelvarok::testing::VirtualDisplay display;
  if (!display.ok()) {
    std::fprintf(stderr, "startup_bench: %s\n", display.error().c_str());
    return 1;
  }
  TempDir work;
  std::string why;
  // The keyring keeps its files here; every run gets a HOME of its own.
  const pid_t keyring = pelvarok::testing::start_unlocked_keyring_at(work.path(), &why);
  if (keyring < 0) {
    std::fprintf(stderr, "startup_bench: no keyring: %s\n", why.c_str());
    return 1;
  }
  // Processes that leave a run come back to this program, so they are
  // counted with it and ended with it.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);

  const std::string answers = work.file("answers.json");
  pelvarok::testing::write_file(answers, fresh_till_answers());
  const Program till{"till", {PELVAROK_PROGRAM}};
  const Program minimal{"minimal", {std::string(PELVAROK_BINARY_DIR) + "/minimal_webview", answers}};

  ScreenReader screen(display.display());
  if (!screen.ok()) {
    std::fprintf(stderr, "startup_bench: cannot open the display %s\n", display.display().c_str());
    return 1;
  }
  Bench bench(screen, std::getenv("XDG_RUNTIME_DIR"));
  const auto till_screen = bench.settled_screen(till, &why);
  const auto minimal_screen = till_screen ? bench.settled_screen(minimal, &why) : std::nullopt;
  if (!till_screen || !minimal_screen) {
    std::fprintf(stderr, "startup_bench: %s\n", why.c_str());
    pelvarok::testing::stop_process(keyring, 3000);
    return 1;
  }
  bench.set_area(*till_screen, *minimal_screen);
  const Frame till_sign_in = bench.in_area(*till_screen), minimal_sign_in = bench.in_area(*minimal_screen);
  const std::size_t apart = differing(till_sign_in, minimal_sign_in);
  if (const char* shots = std::getenv("STARTUP_BENCH_SHOTS")) {
    ::mkdir(shots, 0700);
    write_ppm(std::string(shots) + "/till.ppm", till_sign_in, bench.area());
    write_ppm(std::string(shots) + "/minimal.ppm", minimal_sign_in, bench.area());
  }

  std::vector<double> ms[2], rss[2], pss[2], uss[2], count[2], polls;
  int failures = 0;
  for (int i = 0; i < runs && failures == 0; ++i) {
    for (int k = 0; k < 2; ++k) {
      const int side = (i + k) % 2;  // 0 the till, 1 the baseline; ABBA
      const Sample s = bench.measure(side == 0 ? till : minimal, side == 0 ? till_sign_in : minimal_sign_in);
      if (!s.failure.empty()) {
        std::fprintf(stderr, "startup_bench: %s\n", s.failure.c_str());
        ++failures;
        break;
      }
      std::fprintf(stderr, "run %d %-7s %7.0f ms  RSS %6.1f MiB  PSS %6.1f MiB  USS %6.1f MiB  %d processes\n",
                   i + 1, side == 0 ? "till" : "minimal", s.paint_ms, s.rss_kib / 1024.0, s.pss_kib / 1024.0,
                   s.uss_kib / 1024.0, s.processes);
      ms[side].push_back(s.paint_ms);
      rss[side].push_back(s.rss_kib / 1024.0);
      pss[side].push_back(s.pss_kib / 1024.0);
      uss[side].push_back(s.uss_kib / 1024.0);
      polls.push_back(s.poll_ms);
      count[side].push_back(s.processes);
    }
  }
  pelvarok::testing::stop_process(keyring, 3000);
  if (failures > 0) return 1;

  const Rect& area = bench.area();
  std::printf("sign-in screen: %dx%d pixels at %d,%d; the two programs' screens differ in %zu pixels (%s)\n",
              area.width, area.height, area.x, area.y, apart,
              same_screen(till_sign_in, minimal_sign_in) ? "the same screen" : "NOT the same screen");
  // A busy machine slows a run, never speeds it up: next to the ratio of the
  // medians stand the median of the ratios of the runs made one after the
  // other (under much the same load) and the ratio of the best runs.
  std::printf("%-44s %9s %9s %7s %7s %7s   %s\n", "", "till", "minimal", "ratio", "paired", "best", "range till / minimal");
  const auto row = [&](const char* what, std::vector<double>* v, int decimals) {
    const double a = median(v[0]), b = median(v[1]);
    std::vector<double> paired;
    for (std::size_t i = 0; i < std::min(v[0].size(), v[1].size()); ++i) {
      if (v[1][i] > 0) paired.push_back(v[0][i] / v[1][i]);
    }
    const double best_a = *std::min_element(v[0].begin(), v[0].end());
    const double best_b = *std::min_element(v[1].begin(), v[1].end());
    std::printf("%-44s %9.1f %9.1f %7.2f %7.2f %7.2f   %s / %s\n", what, a, b, b > 0 ? a / b : 0.0, median(paired),
                best_b > 0 ? best_a / best_b : 0.0, range(v[0], decimals).c_str(), range(v[1], decimals).c_str());
  };
  row("median: exec to painted sign-in screen (ms)", ms, 0);
  row("median: RSS, all processes (MiB)", rss, 1);
  row("median: PSS, all processes (MiB)", pss, 1);
  row("median: USS (private), all processes (MiB)", uss, 1);
  std::printf("%-44s %9.0f %9.0f\n", "median: processes", median(count[0]), median(count[1]));
  std::printf("runs: %d of each, alternating; the screen was read every %.0f ms (median); memory read %lld s after "
              "the sign-in screen was painted\n",
              runs, median(polls), static_cast<long long>(kSettleAfterPaint.count()));
  // PSS shares a library's pages among every process on the machine that maps
  // it, other WebKit programs included; USS counts only pages no other
  // process holds, so pages the UI and web processes share are in neither's.
  std::printf("PSS moves with other WebKit programs running on this machine; USS leaves out pages a program's "
              "processes share among themselves\n");
  return 0;
}
