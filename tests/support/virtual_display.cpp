/*
 * Gives a test a private X display and session bus, and starts and stops the processes that use
 * them. VirtualDisplay starts Xvfb and then dbus-daemon, learns the display number and bus address
 * over a pipe from each, and exports both into this process's environment. spawn_process copies
 * that environment, so programs started afterwards land on the private display. A failed step sets
 * error_ and returns before the environment is changed.
 */
#include "support/virtual_display.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace pelvarok::testing {
namespace {

// Reads one line from fd within limit_ms.
std::string read_line(int fd, int limit_ms) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    // Waits in slices of at most 100 ms so the deadline is checked again between them.
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char c = 0;
    // Reads a byte at a time to take nothing beyond the newline. End of file, as when the helper
    // dies, ends the wait early with whatever has arrived, which may be nothing.
    if (::read(fd, &c, 1) != 1) break;
    if (c == '\n') return line;
    line.push_back(c);
  }
  return line;
}

// fork + exec so the helper dies with the test process even when the test
// crashes (PR_SET_PDEATHSIG); only keep_fd stays open besides 0-2.
pid_t spawn_with_fd(const std::vector<std::string>& argv, int keep_fd) {
  // Built before the fork, since allocating in the child could hang if another thread held the
  // allocator's lock at that moment.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  // If the parent died before prctl took effect, its death signal would never come; a changed
  // parent id shows that case.
  if (::getppid() != parent) ::_exit(127);
  const int null_fd = ::open("/dev/null", O_RDWR);
  ::dup2(null_fd, 0);
  ::dup2(null_fd, 1);
  ::dup2(null_fd, 2);
  // Drops the descriptors inherited from the test, so the helper does not hold its files and pipes
  // open.
  for (int fd = 3; fd < 1024; ++fd) {
    if (fd != keep_fd) ::close(fd);
  }
  ::execvp(args[0], args.data());
  ::_exit(127);
}

}  // namespace

pid_t spawn_process(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
                    const std::string& output_file, const std::string& working_dir) {
  std::vector<std::string> env_storage;
  for (char** e = environ; *e != nullptr; ++e) env_storage.emplace_back(*e);
  for (const auto& e : extra_env) {
    // The name keeps its "=", so "DISPLAY=:5" replaces an inherited DISPLAY but leaves a longer
    // name such as DISPLAY_X alone.
    const auto name = e.substr(0, e.find('=') + 1);
    std::erase_if(env_storage, [&](const std::string& x) { return x.starts_with(name); });
    env_storage.push_back(e);
  }
  std::vector<char*> env;
  // Pointers are taken once env_storage has stopped growing, because a reallocation would leave
  // them dangling.
  for (auto& e : env_storage) env.push_back(e.data());
  env.push_back(nullptr);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::string out = output_file.empty() ? "/dev/null" : output_file;
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // The actions run in order, so standard error joins the output file opened just before.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (!working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Returns the raw waitpid status, to be read with WIFEXITED and its kin, or -1 for a pid that is
// not positive, such as a failed spawn's.
int stop_process(pid_t pid, int limit_ms) {
  if (pid <= 0) return -1;
  int status = 0;
  // A child that has already exited is reaped here with its own status and gets no signal.
  if (::waitpid(pid, &status, WNOHANG) == pid) return status;
  ::kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return status;
}

VirtualDisplay::VirtualDisplay(const std::string& screen) {
  int display_pipe[2];
  if (::pipe(display_pipe) != 0) {
    error_ = "pipe failed";
    return;
  }
  ::fcntl(display_pipe[0], F_SETFD, FD_CLOEXEC);
  // The write end must stay open across exec for Xvfb to report on. The parent closes its copy
  // right after, or read_line would see no end of file when Xvfb dies.
  xvfb_ = spawn_with_fd({"Xvfb", "-displayfd", std::to_string(display_pipe[1]), "-screen", "0", screen,
                         "-nolisten", "tcp", "-noreset"},
                        display_pipe[1]);
  ::close(display_pipe[1]);
  const std::string number = xvfb_ > 0 ? read_line(display_pipe[0], 60000) : "";
  ::close(display_pipe[0]);
  if (number.empty()) {
    error_ = "Xvfb did not start";
    return;
  }
  // Xvfb writes the bare number, so "99" becomes ":99".
  display_ = ":" + number;

  int bus_pipe[2];
  if (::pipe(bus_pipe) != 0) {
    error_ = "pipe failed";
    return;
  }
  ::fcntl(bus_pipe[0], F_SETFD, FD_CLOEXEC);
  // Without --nofork the daemon could move to another process, and the pid kept here would no
  // longer be the one to stop.
  bus_daemon_ = spawn_with_fd({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                               "--print-address=" + std::to_string(bus_pipe[1])},
                              bus_pipe[1]);
  ::close(bus_pipe[1]);
  bus_ = bus_daemon_ > 0 ? read_line(bus_pipe[0], 60000) : "";
  ::close(bus_pipe[0]);
  if (bus_.empty()) {
    error_ = "dbus-daemon did not start";
    return;
  }
  ::setenv("DISPLAY", display_.c_str(), 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_.c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");
  // No accessibility bus: it would start helpers that outlive the test.
  ::setenv("NO_AT_BRIDGE", "1", 1);
}

// Stops the helpers in the reverse of their starting order.
VirtualDisplay::~VirtualDisplay() {
  stop_process(bus_daemon_);
  stop_process(xvfb_);
}

}  // namespace pelvarok::testing
