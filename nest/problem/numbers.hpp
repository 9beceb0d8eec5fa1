// The nester's number conventions: turn angles reduced into [0, 360) and the
// arithmetic on durations of its time budgets (fractions to the nearest
// nanosecond, exact division, no negative remainders). Saturating float to
// integer conversions are base::saturating_cast.
#pragma once

#include <chrono>
#include <cstdint>

namespace torvane::nest {

// deg reduced into [0, 360). Unlike "mod 360, plus 360 when negative", which
// gives exactly 360.0 for a tiny negative angle such as -1e-18, the result is
// never 360: such an angle gives 0. Not-finite input gives NaN.
double reduce_degrees(double deg);

// T × f: T as f64 seconds (whole seconds + nanoseconds / 1e9) times f, back
// to a duration rounded to the nearest nanosecond (saturating; never below 0).
std::chrono::nanoseconds scale_duration(std::chrono::nanoseconds t, double f);

// T / n, truncated to whole nanoseconds; n 0 counts as 1.
std::chrono::nanoseconds divide_duration(std::chrono::nanoseconds t, std::uint64_t n);

// Half of T: half the seconds, half the nanoseconds, plus 0.5 s when the
// seconds are odd (T / 2 truncated to whole nanoseconds).
std::chrono::nanoseconds half_duration(std::chrono::nanoseconds t);

// a - b, or 0 when that would be negative.
std::chrono::nanoseconds duration_left(std::chrono::nanoseconds a, std::chrono::nanoseconds b);

}  // namespace torvane::nest
