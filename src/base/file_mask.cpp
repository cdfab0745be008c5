#include "base/file_mask.hpp"

#include <sys/stat.h>

namespace pelvarok {
namespace {

// Written once, before any other thread exists; only read after.
mode_t g_user_mask = 022;

}  // namespace

void keep_new_files_private() { g_user_mask = ::umask(077); }

mode_t user_file_mask() { return g_user_mask; }

}  // namespace pelvarok
