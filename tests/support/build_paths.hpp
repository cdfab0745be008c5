#pragma once
// The source tree, the build tree and the program under test. Every test
// source gets this header from the build; the paths themselves are compiled
// into build_paths.cpp alone, so the compiler cache serves any clone.

namespace pelvarok::testing {
extern const char* const kSourceDir;
extern const char* const kBinaryDir;
extern const char* const kProgram;
}  // namespace pelvarok::testing

#define PELVAROK_SOURCE_DIR (::pelvarok::testing::kSourceDir)
#define PELVAROK_BINARY_DIR (::pelvarok::testing::kBinaryDir)
#define PELVAROK_PROGRAM (::pelvarok::testing::kProgram)
