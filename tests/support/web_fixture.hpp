#pragma once
// The fixture page (tests/shell/fixture_dist) compiled into the test support
// library by the same build step that compiles the real page into the program.

#include <string>

#include "shell/web_assets.hpp"

namespace pelvarok::shell {
const AssetTable& fixture_web_assets();
}  // namespace pelvarok::shell

namespace pelvarok::testing {
// Path of a fixture file in the source tree, e.g. "assets/index-d4e5f6.js".
inline std::string fixture_dist_file(const std::string& relative) {
  return std::string(PELVAROK_SOURCE_DIR) + "/tests/shell/fixture_dist/" + relative;
}
}  // namespace pelvarok::testing
