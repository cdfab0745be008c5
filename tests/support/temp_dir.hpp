#pragma once
// A fresh directory under the system's temporary folder, removed with its
// contents when the test ends.

#include <string>
#include <vector>

namespace pelvarok::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Whole file as bytes; empty when it cannot be read.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
// The names of the files directly in `dir` whose bytes hold `bytes`.
std::vector<std::string> files_holding(const TempDir& dir, const std::string& bytes);
// Permission bits of path (lstat), or -1.
int file_mode(const std::string& path);

}  // namespace pelvarok::testing
