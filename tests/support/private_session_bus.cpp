/*
 * Re-executes the test binary under a private D-Bus session and starts a keyring daemon on that
 * bus for tests to use. The first call forks: the child becomes dbus-run-session with a marked
 * environment, while the parent waits, cleans up and exits with its status. In the inner run the
 * same call sees the mark and returns, and the tests go on. The keyring helpers change or inherit
 * this process's environment, so the home has to be chosen before the daemon starts.
 */
#include "support/private_session_bus.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace pelvarok::testing {
namespace {

// The inner run inherits this variable through exec; without it each run would start another one
// inside itself.
constexpr const char* kInnerMark = "PELVAROK_PRIVATE_SESSION_BUS";

// No service directory is named here, so the bus has nothing it could activate.
constexpr const char* kNoServiceConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// The kernel separates the arguments with zero bytes, so spaces and empty arguments survive the
// split.
std::vector<std::string> own_command_line() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(arg);
  return args;
}

// Asks the bus itself, which never activates the service it asks about.
bool name_has_owner(const char* name) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  // No connection counts as no owner, so a polling caller simply asks again.
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  // Released before the reply is looked at, so both paths below are covered.
  g_object_unref(bus);
  if (!reply) {
    g_clear_error(&error);
    return false;
  }
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

}  // namespace

bool run_under_private_session_bus(SessionBus kind) {
  if (std::getenv(kInnerMark)) return true;
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/pelvarok-bus-XXXXXX";
  // mkdtemp replaces the X's in place, so tmpl holds the real path afterwards.
  if (!::mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    std::_Exit(2);
  }
  const std::string dir = tmpl;
  std::filesystem::create_directories(dir + "/home");
  std::filesystem::create_directories(dir + "/data");
  std::filesystem::create_directories(dir + "/runtime");
  ::chmod((dir + "/runtime").c_str(), 0700);

  std::vector<std::string> args{"dbus-run-session"};
  if (kind == SessionBus::kNoServices) {
    std::ofstream(dir + "/bus.conf") << kNoServiceConfig;
    args.push_back("--config-file=" + dir + "/bus.conf");
  }
  // Ends the options of dbus-run-session, so that a test flag such as --gtest_filter reaches the
  // test binary.
  args.push_back("--");
  const auto self = own_command_line();
  // The resolved path of the executable stands in for argv[0], which may be relative or a bare
  // name; the next line skips that first argument.
  args.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
  args.insert(args.end(), self.begin() + (self.empty() ? 0 : 1), self.end());

  // Output buffered so far goes out before the child writes to the same streams, which keeps the
  // order.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv(kInnerMark, "1", 1);
    ::setenv("HOME", (dir + "/home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir + "/runtime").c_str(), 1);
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which must stay unchanged until exec.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp("dbus-run-session", argv.data());
    std::perror("execvp dbus-run-session");
    // Reached only when exec fails; 127 is the shell's usual status for a command not found.
    std::_Exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  std::error_code ec;
  // The error_code form does not throw, so a failed removal cannot replace the run's status.
  std::filesystem::remove_all(dir, ec);
  std::fflush(nullptr);
  // A run ended by a signal gives 128 plus its number, as shells do: signal 11 becomes 139. _Exit
  // runs no destructors and flushes nothing, hence the flush above.
  std::_Exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

std::string run_command(const std::string& command, int* status) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) {
    if (status) *status = -1;
    return out;
  }
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = ::pclose(p);
  // An exit code of 3 is answered as 3; a shell ended by a signal gives -1, as does a failed
  // popen.
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

std::vector<std::string> keyring_accounts() {
  // Both output streams are merged, so the attribute lines are found whichever one carries them.
  const std::string out = run_command("secret-tool search --all service uz.pelvarok.zaviv 2>&1");
  std::vector<std::string> accounts;
  std::istringstream lines(out);
  std::string line;
  const std::string prefix = "attribute.username = ";
  while (std::getline(lines, line)) {
    // rfind from position 0 matches only at the start of the line: "attribute.username = ann" adds
    // "ann".
    if (line.rfind(prefix, 0) == 0) accounts.push_back(line.substr(prefix.size()));
  }
  return accounts;
}

void use_home(const std::string& home) {
  // mkdir makes one level only, so `home` has to exist already; a directory left from an earlier
  // call is simply used again.
  const std::string runtime = home + "/run";
  ::mkdir(runtime.c_str(), 0700);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}

pid_t start_unlocked_keyring_at(const std::string& home, std::string* why) {
  // The daemon inherits the environment at fork, so this has to come first.
  use_home(home);
  return start_unlocked_keyring(why);
}

pid_t start_unlocked_keyring(std::string* why) { return start_keyring("test-keyring-password", why); }

pid_t start_keyring(const std::string& password, std::string* why) {
  // The daemon reads its password from this pipe and sees the end of it once every write end is
  // closed, in the child as well as here.
  int in[2];
  if (::pipe(in) != 0) {
    *why = "pipe failed";
    return -1;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::close(in[0]);
    ::close(in[1]);
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 1);
    ::execlp("gnome-keyring-daemon", "gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets",
             static_cast<char*>(nullptr));
    // A daemon that could not be executed ends here, and the parent's loop reports it as ended
    // early.
    std::_Exit(127);
  }
  ::close(in[0]);
  // An empty password creates no collection; any other unlocks a new one.
  [[maybe_unused]] auto written = ::write(in[1], password.data(), password.size());
  ::close(in[1]);
  // Only a start that hangs reaches the limit.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (name_has_owner("org.freedesktop.secrets")) return pid;
    int st = 0;
    // waitpid answers 0 while the daemon runs. Its pid means it has ended and is now reaped, so
    // there is nothing left to stop.
    if (::waitpid(pid, &st, WNOHANG) == pid) {
      *why = "gnome-keyring-daemon ended early";
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The daemon still runs without its name, so it is stopped here; the caller gets no pid to do it
  // with.
  stop_process(pid);
  *why = "gnome-keyring-daemon did not take its bus name";
  return -1;
}

void stop_process(pid_t pid) {
  // kill() takes 0 and negative numbers as groups of processes, so the -1 of a failed start must
  // not get that far.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  // The process has 100 checks 20 ms apart, about 2 seconds, to end on SIGTERM. After that it is
  // killed, and the blocking wait reaps it. The pid has to be a child of this process for waitpid
  // to see it end.
  for (int i = 0; i < 100; ++i) {
    int st = 0;
    if (::waitpid(pid, &st, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  int st = 0;
  ::waitpid(pid, &st, 0);
}

}  // namespace pelvarok::testing
