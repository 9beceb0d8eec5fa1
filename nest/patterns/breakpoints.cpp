/*
 * Looks a profile up by binary search: an x within 1e-9 of a breakpoint takes the value there, and
 * an x further inside an interval is interpolated along its segment.
 */
#include "nest/patterns/breakpoints.hpp"

#include <algorithm>
#include <cmath>

namespace torvane::nest {

namespace {

constexpr double eps = 1e-9;

const ProfileSegment* segment_at(const BreakpointProfile& p, std::size_t i) {
  if (i >= p.segments.size() || !p.segments[i]) return nullptr;
  return &*p.segments[i];
}

// The value at breakpoint k from the segments meeting there.
std::optional<double> value_on_breakpoint(const BreakpointProfile& p, std::size_t k) {
  const ProfileSegment* left = k > 0 ? segment_at(p, k - 1) : nullptr;
  const ProfileSegment* right = k + 1 < p.breakpoints.size() ? segment_at(p, k) : nullptr;
  if (left && right) {
    if (std::isnan(right->start)) return left->end;
    return std::max(left->end, right->start);
  }
  if (left) return left->end;
  if (right) return right->start;
  return std::nullopt;
}

}  // namespace

std::optional<double> locate_in_breakpoints(const BreakpointProfile& profile, double x) {
  const std::vector<double>& b = profile.breakpoints;
  const std::size_t n = b.size();
  if (n == 0 || x < b.front() - eps || x > b.back() + eps) return std::nullopt;
  // u is the first breakpoint above x, so x lies in interval u - 1. With breakpoints 0, 10, 20 and
  // pieces 0 to 5 and 8 to 8, x = 10 returns max(5, 8) = 8, and x = 4 returns 0 + 4 * 5 / 10 = 2.
  const std::size_t u = static_cast<std::size_t>(std::upper_bound(b.begin(), b.end(), x) - b.begin());
  if (u > 0 && x - b[u - 1] < eps) return value_on_breakpoint(profile, u - 1);
  if (u < n && b[u] - x < eps) return value_on_breakpoint(profile, u);
  // Keeps the reads of b[u - 1] and b[u] below in range.
  if (u == 0 || u >= n) return std::nullopt;
  const ProfileSegment* s = segment_at(profile, u - 1);
  if (!s) return std::nullopt;
  return s->start + (x - b[u - 1]) * (s->end - s->start) / (b[u] - b[u - 1]);
}

}  // namespace torvane::nest
