#include "support/build_paths.hpp"

#include <cstdlib>

namespace pelvarok::testing {
const char* const kSourceDir = PELVAROK_SOURCE_DIR_PATH;
const char* const kBinaryDir = PELVAROK_BINARY_DIR_PATH;
// The checks build the tests once, in the sanitizer build, and run those that
// start the program against the release program too: it is named here then.
const char* const kProgram = [] {
  const char* other = std::getenv("PELVAROK_PROGRAM_UNDER_TEST");
  return other != nullptr && *other != '\0' ? other : PELVAROK_PROGRAM_PATH;
}();
}  // namespace pelvarok::testing
