/*
 * Walks a toolpath with a running head position, turning each step into an XY length and a height
 * travel, and those into totals or seconds. measure_op is the shared base: it relies on the
 * position left by the step before, so steps must be measured in list order, each exactly once.
 * toolpath_stats and step_seconds make separate walks with trackers of their own. The speed rules
 * stand twice, in toolpath_stats and in seconds_of_step, so a change to how a step is timed must
 * go into both or the per-step seconds stop adding up to the estimated time.
 */
#include "cam/plan/stats.hpp"

#include <cmath>
#include <limits>

#include "base/overloaded.hpp"
#include "cam/offset/measure.hpp"
#include "cam/offset/plane.hpp"

namespace torvane::cam {

namespace {

// The first height only sets the reference and counts as no travel: from an unknown height, a
// RapidZ to 5 gives 0 and a ZMove to -3 after it gives 8.
double height_travel(PositionTracker& t, double to_z) {
  const double dz = t.z_known ? std::fabs(to_z - t.z) : 0.0;
  t.z_known = true;
  t.z = to_z;
  return dz;
}

// A segment holds no start point, so its length must be taken before the tracker moves on to its
// end.
double along(PositionTracker& t, const Seg& seg) {
  const double len = segment_length(t.xy, seg);
  t.xy = seg_to(seg);
  return len;
}

// x mm at v mm/min, in seconds; nothing when v is not a positive number.
double seconds_over(double x, double v) { return v > 0.0 ? x / v * 60.0 : 0.0; }

}  // namespace

OpMeasure measure_op(PositionTracker& t, const ToolpathOp& op) {
  return std::visit(
      base::Overloaded{
          [&](const Rapid& o) {
            const double l = distance(t.xy, o.to);
            t.xy = o.to;
            return OpMeasure{l, 0.0};
          },
          [&](const Pierce& o) {
            // The tracker has to move here so that the following cut is measured from the pierce
            // point; the jump itself enters neither the rapid length nor the time.
            const double l = distance(t.xy, o.at);
            t.xy = o.at;
            return OpMeasure{l, 0.0};
          },
          [&](const MarkOn& o) {
            const double l = distance(t.xy, o.at);
            t.xy = o.at;
            return OpMeasure{l, 0.0};
          },
          [&](const Cut& o) { return OpMeasure{along(t, o.seg), 0.0}; },
          [&](const TiltCut& o) { return OpMeasure{along(t, o.seg), 0.0}; },
          [&](const Ramp& o) {
            const double l = along(t, o.seg);
            return OpMeasure{l, height_travel(t, o.to_z)};
          },
          [&](const RapidZ& o) { return OpMeasure{0.0, height_travel(t, o.to_z)}; },
          [&](const ZMove& o) { return OpMeasure{0.0, height_travel(t, o.to_z)}; },
          [](const auto&) { return OpMeasure{}; },
      },
      op);
}

ToolpathStats toolpath_stats(std::span<const ToolpathOp> ops, P start, double pierce_s,
                             double rapid_mm_min) {
  PositionTracker t{.xy = start};
  std::uint32_t pierces = 0;
  double cut = 0.0;
  double rapid = 0.0;
  double minutes = 0.0;
  auto timed = [&](double len, double feed) {
    if (feed > 0.0) minutes += len / feed;
  };
  for (const ToolpathOp& op : ops) {
    const OpMeasure m = measure_op(t, op);
    std::visit(base::Overloaded{
                   [&](const Rapid&) { rapid += m.xy_mm; },
                   [&](const Pierce&) {
                     // The count stops at the largest value instead of wrapping round to 0.
                     if (pierces < std::numeric_limits<std::uint32_t>::max()) ++pierces;
                   },
                   [&](const Cut& o) {
                     // Marking adds time but no cut length.
                     if (o.kind != CutKind::Mark) cut += m.xy_mm;
                     timed(m.xy_mm, o.feed_mm_min);
                   },
                   [&](const Ramp& o) {
                     if (o.kind != CutKind::Mark) cut += m.xy_mm;
                     // Timed along the slope: 3 mm in XY with 4 mm of height is 5 mm, which takes
                     // 1 s at 300 mm/min, while the cut length grows by 3.
                     timed(std::hypot(m.xy_mm, m.dz_mm), o.feed_mm_min);
                   },
                   [&](const TiltCut& o) {
                     cut += m.xy_mm;
                     timed(m.xy_mm, o.feed_mm_min);
                   },
                   [&](const RapidZ&) { rapid += m.dz_mm; },
                   [&](const ZMove& o) { timed(m.dz_mm, o.feed_mm_min); },
                   [&](const Tilt& o) { minutes += std::fmax(o.secs, 0.0) / 60.0; },
                   [](const auto&) {},
               },
               op);
  }
  const double rapid_minutes = rapid_mm_min > 0.0 ? rapid / rapid_mm_min : 0.0;
  // Pierces are in seconds and the rest in minutes: two pierces of 0.5 s and 0.2 min of motion
  // give 1 + 12 = 13 s.
  return ToolpathStats{pierces, cut, rapid,
                       pierce_s * static_cast<double>(pierces) + 60.0 * (minutes + rapid_minutes)};
}

// Expects `m` to be measured already and keeps no position itself. Steps not named here, such as
// MarkOn and TorchOff, take no time.
double seconds_of_step(const ToolpathOp& op, OpMeasure m, double pierce_s, double rapid_mm_min) {
  return std::visit(
      base::Overloaded{
          [&](const Rapid&) { return seconds_over(m.xy_mm, rapid_mm_min); },
          [&](const Pierce&) { return pierce_s; },
          [&](const Cut& o) { return seconds_over(m.xy_mm, o.feed_mm_min); },
          [&](const RapidZ&) { return seconds_over(m.dz_mm, rapid_mm_min); },
          [&](const ZMove& o) { return seconds_over(m.dz_mm, o.feed_mm_min); },
          [&](const Ramp& o) { return seconds_over(std::hypot(m.xy_mm, m.dz_mm), o.feed_mm_min); },
          [&](const TiltCut& o) { return seconds_over(m.xy_mm, o.feed_mm_min); },
          [](const Tilt& o) { return o.secs > 0.0 ? o.secs : 0.0; },
          [](const auto&) { return 0.0; },
      },
      op);
}

std::vector<double> step_seconds(std::span<const ToolpathOp> ops, double pierce_s,
                                 double rapid_mm_min, P start) {
  return collect_per_op_values(ops, PositionTracker{.xy = start},
                               [&](const ToolpathOp& op, OpMeasure m) {
                                 return seconds_of_step(op, m, pierce_s, rapid_mm_min);
                               });
}

}  // namespace torvane::cam
