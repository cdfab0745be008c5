// The window's size at creation against the screen's work area: cut to it
// where larger, the configured size where it fits or is not known.

#include <gtest/gtest.h>

#include <array>

#include "shell/app_config.hpp"

namespace pelvarok::shell {
namespace {

struct Row {
  const char* name;
  int area_width;
  int area_height;
  WindowSize expected;
};

TEST(WindowSize, NeverLargerThanTheWorkArea) {
  const WindowConfig config;  // 1280 by 800, at least 1024 by 640
  const Row rows[] = {
      {"a screen larger than the window", 1600, 1000, {1280, 800, 1024, 640}},
      {"exactly the window", 1280, 800, {1280, 800, 1024, 640}},
      {"1024 by 768 without panels", 1024, 768, {1024, 768, 1024, 640}},
      {"1366 by 768 less a 32 px panel", 1366, 736, {1280, 736, 1024, 640}},
      {"smaller than the least size", 800, 600, {800, 600, 800, 600}},
      {"a work area not known", 0, 0, {1280, 800, 1024, 640}},
  };
  for (const Row& row : rows) {
    const WindowSize got = fit_to_work_area(config, row.area_width, row.area_height);
    EXPECT_EQ((std::array{got.width, got.height, got.min_width, got.min_height}),
              (std::array{row.expected.width, row.expected.height, row.expected.min_width, row.expected.min_height}))
        << row.name;
  }
}

}  // namespace
}  // namespace pelvarok::shell
