/*
 * Finds the AppImage the process runs from, swaps that file for a new package and starts a program
 * in place of this process. The package goes to a temporary file beside the target and is renamed
 * into place, so a failure before the rename leaves the old file untouched. The functions share no
 * state; restart_into runs the new package only if install_appimage has succeeded first.
 */
#include "shell/app_image.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace pelvarok::updater {
namespace {

std::string system_text(int err) { return std::strerror(err) + std::string(" (os error ") + std::to_string(err) + ")"; }

// A write may take only some of the bytes, so the loop drops those and goes on; EINTR is tried
// again. On false, errno still holds the cause.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<std::string> running_appimage() {
  const char* path = std::getenv("APPIMAGE");
  if (path == nullptr || *path == '\0') return std::nullopt;
  return std::string(path);
}

Expected<void, std::string> install_appimage(std::string_view package, std::string_view appimage_path) {
  if (package.size() < 4 || package.substr(0, 4) != std::string_view("\x7f" "ELF", 4)) {
    return fail(std::string("invalid updater binary format"));
  }
  // Replace the file a link points to, not the link.
  char resolved[PATH_MAX];
  if (::realpath(std::string(appimage_path).c_str(), resolved) == nullptr) return fail(system_text(errno));
  const std::string target = resolved;
  const std::string dir = target.substr(0, target.rfind('/') + 1);
  struct stat target_stat{}, dir_stat{};
  if (::stat(target.c_str(), &target_stat) != 0 || ::stat(dir.c_str(), &dir_stat) != 0) return fail(system_text(errno));
  if (target_stat.st_dev != dir_stat.st_dev) {
    return fail(std::string("temp directory is not on the same mount point as the AppImage"));
  }
  std::string temp = dir + ".pelvarok-update-XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return fail(system_text(errno));
  // The caller reads errno into err before close and unlink can change it.
  auto abandon = [&](int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(system_text(err));
  };
  if (!write_all(fd, package)) return abandon(errno);
  // mkostemp creates the file with mode 0600, which could not be executed.
  if (::fchmod(fd, 0755) != 0) return abandon(errno);
  // The data must reach the disk before the rename, or a crash could leave the target's name on an
  // incomplete file.
  if (::fsync(fd) != 0) return abandon(errno);
  // From here on abandon must not be used, as it would close fd a second time.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fail(system_text(err));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fail(system_text(err));
  }
  // Make the rename itself durable.
  if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

std::string restart_into(const std::string& program_path) {
  // The same arguments as this run, the program itself as argv[0].
  std::string cmdline;
  {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    cmdline = ss.str();
  }
  std::vector<std::string> args{program_path};
  // Each entry ends in NUL, so the search starts after the old argv[0]; the NUL that ends the text
  // stops the loop. Empty arguments are kept.
  std::size_t start = cmdline.find('\0');
  while (start != std::string::npos && start + 1 < cmdline.size()) {
    const std::size_t end = cmdline.find('\0', start + 1);
    args.push_back(cmdline.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1));
    start = end;
  }
  std::vector<char*> argv;
  // argv points into args, so args must be complete before this loop.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(program_path.c_str(), argv.data());
  return system_text(errno);
}

}  // namespace pelvarok::updater
