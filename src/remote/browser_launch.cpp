#include "remote/browser_launch.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "base/file_mask.hpp"

extern char** environ;

namespace pelvarok {

OfflineError err_browser_open(std::string_view opener_text) {
  return make_error("browser_open", "Brauzer ochilmadi: " + std::string(opener_text));
}

Result<void> open_in_browser(const std::string& url) {
  // The browser gets the file-mode mask the till was started with, not the
  // till's own private one; the address is an argument, never shell text.
  char mask[8];
  std::snprintf(mask, sizeof mask, "%04o", static_cast<unsigned>(user_file_mask()));
  std::string program = "/bin/sh";
  std::string dash_c = "-c";
  std::string script = std::string("umask ") + mask + " && exec xdg-open \"$1\"";
  std::string name = "xdg-open";
  std::string argument = url;
  char* argv[] = {program.data(), dash_c.data(), script.data(), name.data(), argument.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return fail(err_browser_open("xdg-open: " + system_error_text(rc)));
  // xdg-open usually hands the address over and ends at once; a quick
  // failure is reported, a long-running one is left to finish on its own.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < give_up) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
      return fail(err_browser_open("xdg-open exited with status " +
                                   std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1)));
    }
    if (done < 0 && errno != EINTR) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::thread([pid] {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }).detach();
  return {};
}

}  // namespace pelvarok
