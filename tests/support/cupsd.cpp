/*
 * Runs a private CUPS scheduler as a child process and plays the network printers its queues send
 * to. The scheduler's constructor lays out a folder, writes the configuration, points CUPS_SERVER
 * at its socket, forks and then polls until lpstat reports it running. Each RawPrinter has a
 * thread that takes one connection after another and stores its bytes as a job; jobs_ and
 * stopping_ are shared with the test's thread under mutex_.
 */
#include "support/cupsd.hpp"

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/private_session_bus.hpp"
#include "support/loopback.hpp"

namespace pelvarok::testing {
namespace {

// Giving a file to another user normally takes root, and the lp account and group must exist;
// otherwise the answer is false.
bool chown_to_lp(const std::string& path) {
  const passwd* pw = ::getpwnam("lp");
  const group* gr = ::getgrnam("lp");
  if (!pw || !gr) return false;
  return ::chown(path.c_str(), pw->pw_uid, gr->gr_gid) == 0;
}

std::string shell_quote(const std::string& s) {
  std::string out = "'";
  // A single quote can't be escaped inside single quotes, so the string is closed, an escaped
  // quote added and the string opened again: it's becomes 'it'\''s'.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

PrivateCupsd::PrivateCupsd() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/pelvarok-cups-XXXXXX";
  // mkdtemp writes the chosen name over the X's in place, so tmpl holds the real path afterwards.
  if (!::mkdtemp(tmpl.data())) {
    error_ = "mkdtemp failed";
    return;
  }
  dir_ = tmpl;
  socket_ = dir_ + "/cups.sock";
  // The backends run as lp and read the spooled files: lp must pass through.
  ::chmod(dir_.c_str(), 0755);
  for (const char* sub : {"spool", "spool/tmp", "cache", "state", "log", "ppd"}) {
    const std::string path = dir_ + "/" + sub;
    std::filesystem::create_directories(path);
    ::chmod(path.c_str(), 0775);
    if (!chown_to_lp(path)) {
      error_ = "cannot give " + path + " to lp";
      return;
    }
  }
  std::ofstream(dir_ + "/cupsd.conf") << "Listen " << socket_ << "\n"
                                      << "Browsing No\n"
                                         "LogLevel warn\n"
                                         "WebInterface No\n"
                                         "DefaultAuthType None\n"
                                         "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                         "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                                         "</Policy>\n";
  std::ofstream(dir_ + "/cups-files.conf") << "ServerRoot " << dir_ << "\n"
                                           << "RequestRoot " << dir_ << "/spool\n"
                                           << "CacheDir " << dir_ << "/cache\n"
                                           << "StateDir " << dir_ << "/state\n"
                                           << "TempDir " << dir_ << "/spool/tmp\n"
                                           << "AccessLog " << dir_ << "/log/access_log\n"
                                           << "ErrorLog " << dir_ << "/log/error_log\n"
                                           << "PageLog " << dir_ << "/log/page_log\n"
                                           << "User lp\nGroup lp\nSystemGroup root\n";

  const char* old = std::getenv("CUPS_SERVER");
  // The flag tells a variable that was not set from one that was set to nothing.
  had_cups_server_ = old != nullptr;
  if (old) saved_cups_server_ = old;
  ::setenv("CUPS_SERVER", socket_.c_str(), 1);

  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // -f keeps cupsd in the foreground, so the forked pid stays the scheduler's own. An exec call
    // returns only when it fails: the second one tries the fixed path in case PATH doesn't lead to
    // cupsd.
    const std::string conf = dir_ + "/cupsd.conf", files = dir_ + "/cups-files.conf";
    ::execlp("cupsd", "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), static_cast<char*>(nullptr));
    ::execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), static_cast<char*>(nullptr));
    // _Exit skips the exit handlers and static destructors copied from the test program, which
    // must not run a second time in the child.
    std::_Exit(127);
  }
  pid_ = pid;
  // Only a start that hangs reaches the limit.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    std::string out;
    // lpstat -r also answers when the scheduler is down, with "is not running", which this search
    // doesn't match.
    if (run_tool("lpstat -r", &out) == 0 && out.find("is running") != std::string::npos) return;
    int st = 0;
    if (::waitpid(pid_, &st, WNOHANG) == pid_) {
      // waitpid has reaped the child, so the system may give its number to another process. With
      // -1 the number isn't kept, and ok() answers false.
      pid_ = -1;
      error_ = "cupsd ended early: " + error_log();
      return;
    }
    ::usleep(50 * 1000);
  }
  error_ = "cupsd did not answer: " + error_log();
}

PrivateCupsd::~PrivateCupsd() {
  // The scheduler stops first, since it could still be writing into the folder that is removed
  // below.
  stop_process(pid_);
  if (had_cups_server_) {
    ::setenv("CUPS_SERVER", saved_cups_server_.c_str(), 1);
  } else {
    ::unsetenv("CUPS_SERVER");
  }
  if (!dir_.empty()) {
    // With an error code remove_all reports failures instead of throwing them; an exception
    // leaving a destructor would end the program.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

int PrivateCupsd::run_tool(const std::string& command_line, std::string* output) const {
  int status = -1;
  // The command line reaches the shell as it is, so callers quote their own arguments, as
  // add_raw_queue does. Error messages are merged into the output.
  std::string out = run_command("CUPS_SERVER=" + shell_quote(socket_) + " " + command_line + " 2>&1", &status);
  if (output) *output = std::move(out);
  return status;
}

bool PrivateCupsd::add_raw_queue(const std::string& name, const std::string& device_uri,
                                 const std::string& description, std::string* output) const {
  return run_tool("lpadmin -p " + shell_quote(name) + " -E -v " + shell_quote(device_uri) + " -m raw -D " +
                      shell_quote(description),
                  output) == 0;
}

std::string PrivateCupsd::error_log() const {
  std::ifstream in(dir_ + "/log/error_log");
  std::stringstream ss;
  // If the log can't be opened, nothing is inserted and the answer is an empty string.
  ss << in.rdbuf();
  return ss.str();
}

RawPrinter::RawPrinter() {
  const LoopbackListener listener = listen_on_loopback(8);
  if (listener.fd < 0) return;
  listen_fd_ = listener.fd;
  port_ = listener.port;
  // The thread starts last because serve() reads listen_fd_ without a lock. When listening failed
  // there is no thread, and the port stays 0.
  thread_ = std::thread([this] { serve(); });
}

RawPrinter::~RawPrinter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // Joining comes before closing, so serve() can't poll a descriptor that is already closed. An
  // idle thread sees the flag within about 100 ms; one in the middle of a job finishes reading
  // first.
  if (thread_.joinable()) thread_.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

std::string RawPrinter::device_uri() const {
  return "socket://127.0.0.1:" + std::to_string(port_);
}

void RawPrinter::serve() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    pollfd p{listen_fd_, POLLIN, 0};
    // The short timeout brings the loop back to the stopping_ check even when nobody connects.
    if (::poll(&p, 1, 100) <= 0) continue;
    // Close-on-exec keeps the connection out of programs started meanwhile; a copy there would
    // hold it open after the close below.
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::string bytes;
    char buf[4096];
    for (;;) {
      pollfd c{fd, POLLIN, 0};
      // A job ends when the sender closes, a read fails or 10 s pass in silence. Bytes received by
      // then count as a job in each case.
      if (::poll(&c, 1, 10000) <= 0) break;
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (bytes.empty()) continue;  // a status probe, not a job
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(bytes));
    arrived_.notify_all();
  }
}

std::vector<std::string> RawPrinter::wait_for_jobs(std::size_t count, int timeout_ms) {
  std::unique_lock lock(mutex_);
  // Jobs are never taken out, so count is measured from the printer's start, not from the last
  // call. After a timeout the list may be shorter than count.
  arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return jobs_.size() >= count; });
  return jobs_;
}

std::vector<std::string> RawPrinter::jobs() {
  std::lock_guard lock(mutex_);
  return jobs_;
}

}  // namespace pelvarok::testing
