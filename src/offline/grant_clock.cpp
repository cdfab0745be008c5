/*
 * Reads the system's real-time clock and turns it into clamped Unix milliseconds, with the
 * arithmetic kept apart from the clock call.
 */
#include "offline/grant_clock.hpp"

#include <ctime>
#include <limits>

namespace pelvarok {

std::int64_t unix_ms_from(std::int64_t seconds, std::int64_t nanoseconds) {
  if (seconds < 0 || (seconds == 0 && nanoseconds < 0)) return 0;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::int64_t extra = nanoseconds / 1'000'000;
  // The bound is tested by division, since seconds * 1000 could itself overflow.
  if (seconds > (kMax - extra) / 1000) return kMax;
  return seconds * 1000 + extra;
}

std::int64_t wall_clock_ms() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return unix_ms_from(static_cast<std::int64_t>(ts.tv_sec), static_cast<std::int64_t>(ts.tv_nsec));
}

}  // namespace pelvarok
