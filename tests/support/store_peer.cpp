#include "support/store_peer.hpp"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "support/private_session_bus.hpp"

namespace pelvarok::testing {

std::set<ino_t> locked_inodes(pid_t pid) {
  std::ifstream in("/proc/locks");
  std::set<ino_t> inodes;
  std::string line;
  while (std::getline(in, line)) {
    // "1: POSIX  ADVISORY  READ 1234 fe:00:56789 128 128"; a lock waiting
    // for another is listed under it with "->" after the number.
    std::istringstream fields(line);
    std::string number, kind, advisory, mode, owner, device;
    fields >> number >> kind;
    if (kind == "->") fields >> kind;
    fields >> advisory >> mode >> owner >> device;
    if (kind != "POSIX" || owner != std::to_string(pid)) continue;
    const auto colon = device.rfind(':');
    if (colon != std::string::npos) inodes.insert(static_cast<ino_t>(std::stoull(device.substr(colon + 1))));
  }
  return inodes;
}

ino_t inode_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::string run_sqlite3(const std::string& path, const std::string& sql, int* status) {
  // A support person's tool waits for a write of the program's in flight, as
  // the program waits for the tool's: without the wait the tool answers
  // "database is locked" whenever the two meet, however sound the locks are.
  return run_command("sqlite3 -bail -cmd '.timeout 30000' '" + path + "' \"" + sql + "\" 2>&1", status);
}

}  // namespace pelvarok::testing
