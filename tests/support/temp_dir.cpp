/*
 * Gives a test its own directory and reads, writes and searches whole files in it. The constructor
 * creates the directory and the destructor removes it, while the readers report failure through
 * their result instead of throwing.
 */
#include "support/temp_dir.hpp"

#include <dirent.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pelvarok::testing {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/pelvarok-test-XXXXXX";
  // mkdtemp replaces the six X's in place, hence the writable string, and path_ is set from it
  // afterwards.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // The error_code overloads keep a failed cleanup from throwing out of the destructor.
  std::error_code ec;
  // Tests may leave read-only modes behind; give them back before removing.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

int file_mode(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

std::vector<std::string> files_holding(const TempDir& dir, const std::string& bytes) {
  std::vector<std::string> found;
  DIR* d = ::opendir(dir.path().c_str());
  // If opendir failed, d is null, the loop ends at once and the result is empty.
  while (dirent* e = d ? ::readdir(d) : nullptr) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (read_file(dir.file(name)).find(bytes) != std::string::npos) found.push_back(name);
  }
  if (d) ::closedir(d);
  return found;
}

}  // namespace pelvarok::testing
