#pragma once
// The one reading of the wall clock used for every time the core stores or
// compares: signed 64-bit Unix milliseconds, never negative.

#include <cstdint>

namespace pelvarok {

// Whole seconds times 1000 plus whole milliseconds of the fraction; 0 before
// 1970; the largest signed 64-bit value when the result does not fit.
[[nodiscard]] std::int64_t unix_ms_from(std::int64_t seconds, std::int64_t nanoseconds);
[[nodiscard]] std::int64_t wall_clock_ms();

}  // namespace pelvarok
