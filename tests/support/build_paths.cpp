#include "support/build_paths.hpp"

namespace pelvarok::testing {
const char* const kSourceDir = PELVAROK_SOURCE_DIR_PATH;
const char* const kBinaryDir = PELVAROK_BINARY_DIR_PATH;
const char* const kProgram = PELVAROK_PROGRAM_PATH;
}  // namespace pelvarok::testing
