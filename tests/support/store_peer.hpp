#pragma once
// Another SQLite user of a store, as a support person's `sqlite3` tool or a
// backup script is, and the POSIX locks (from /proc/locks) by which SQLite
// processes keep out of each other's way.

#include <sys/types.h>

#include <set>
#include <string>

namespace pelvarok::testing {

// The inode numbers on which pid holds a POSIX lock.
std::set<ino_t> locked_inodes(pid_t pid);
// The inode number of path, 0 when it cannot be read.
ino_t inode_of(const std::string& path);
// Runs sql with the sqlite3 tool on the store at path (stopping at the first
// error); its output and error output, and its exit status in *status.
std::string run_sqlite3(const std::string& path, const std::string& sql, int* status);

}  // namespace pelvarok::testing
