/*
 * Checks how a reading in seconds and nanoseconds becomes Unix milliseconds, and that now_ms
 * follows the system clock. The conversion is driven by a table in which each named row runs as a
 * test of its own.
 */
#include "state/state_access.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "offline/grant_clock.hpp"

namespace pelvarok {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

struct ClockCase {
  const char* name;
  std::int64_t seconds, nanoseconds, expected;
};

class UnixMsFrom : public ::testing::TestWithParam<ClockCase> {};

TEST_P(UnixMsFrom, FollowsTheClockRule) {
  EXPECT_EQ(unix_ms_from(GetParam().seconds, GetParam().nanoseconds), GetParam().expected);
}

// Times before 1970 must give 0, parts of a millisecond are cut off, and a result past the 64-bit
// range stays at kMax. kMax / 1000 is 9223372036854775 seconds: 807 ms more make exactly kMax, 808
// ms would be one too many.
INSTANTIATE_TEST_SUITE_P(
    Table, UnixMsFrom,
    ::testing::Values(ClockCase{"epoch", 0, 0, 0},
                      ClockCase{"clock_in_1969", -1, 999'999'999, 0},
                      ClockCase{"long_before_1970", -86'400'000, 0, 0},
                      ClockCase{"fraction_rounded_down", 1, 999'999'999, 1999},
                      ClockCase{"ordinary_time", 1'700'000'000, 123'456'789, 1'700'000'000'123},
                      ClockCase{"largest_that_fits", kMax / 1000, 807'000'000, kMax},
                      ClockCase{"one_ms_too_many", kMax / 1000, 808'000'000, kMax},
                      ClockCase{"seconds_far_too_large", kMax, 999'999'999, kMax}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(NowMs, ReadsTheWallClock) {
  // Two readings around the call replace a tolerance; the bounds hold as long as nobody sets the
  // clock back in between.
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const auto now = now_ms();
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
}

}  // namespace
}  // namespace pelvarok
