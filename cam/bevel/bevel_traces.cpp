/*
 * Projects tilted cuts onto the bottom of the plate and sizes the clearance for beveled parts.
 * tilted_cut_bottom_paths lets walk_head track the head's place and tilt, and samples the tilted
 * cuts made with the torch on into offset points. bevel_spacing needs no toolpath: it works from
 * the part's steepest edge bevel.
 */
#include "cam/bevel/bevel_traces.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "cam/bevel/bevel_cuts.hpp"
#include "cam/bevel/bevel_table.hpp"
#include "cam/offset/measure.hpp"
#include "geometry/bevel.hpp"

namespace torvane::cam {

namespace {

constexpr double upright_tilt_deg = 0.01;
constexpr double trace_deg_rad = std::numbers::pi / 180;

}  // namespace

std::vector<std::vector<P>> tilted_cut_bottom_paths(std::span<const ToolpathOp> ops, P start,
                                                    const BevelSetup& setup) {
  std::vector<std::vector<P>> traces;
  std::vector<P> trace;
  const auto end_trace = [&] {
    if (trace.size() >= 2) traces.push_back(std::move(trace));
    trace.clear();
  };
  bool torch = false;
  const double depth = setup.thickness_mm + setup.pivot_height_mm;
  const auto cut = [&](const Seg& seg, P at, double t0, double t1) {
    if (torch && (std::fabs(t0) > upright_tilt_deg || std::fabs(t1) > upright_tilt_deg)) {
      // Two steps per millimetre, at least one: a 1.2 mm cut gets ceil(2.4) = 3 steps, so 4 points
      // 0.4 mm apart on the path.
      const std::size_t m = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(2 * segment_length(at, seg))));
      for (std::size_t j = 0; j <= m; ++j) {
        const double f = static_cast<double>(j) / static_cast<double>(m);
        const PathPiece piece{seg, at};
        const P q = point_at_fraction(piece, f);
        const P t = tangent_at_fraction(piece, f);
        const double a = t0 + (t1 - t0) * f;
        const double s = std::signbit(a) ? -1.0 : 1.0;
        // The table is searched with the size of the tilt; its sign only picks the side. A bevel
        // of 45 degrees with thickness 20 and pivot height 5 lands 25 mm beside the path.
        const double beta = bevel_angle_for_tilt(setup.rows, std::fabs(a));
        const double off = s * std::tan(beta * trace_deg_rad) * depth;
        trace.push_back(q + P{t.y, -t.x} * off);
      }
    } else {
      end_trace();
    }
  };
  walk_head(ops, start, cut, [&](const ToolpathOp& op) {
    if (std::holds_alternative<Pierce>(op)) {
      torch = true;
    } else if (std::holds_alternative<TorchOff>(op)) {
      end_trace();
      torch = false;
    }
  });
  end_trace();
  return traces;
}

double bevel_spacing(const geometry::Part& part, const BevelSetup& setup, double cut_width_mm) {
  double largest = 0.0;
  bool any = false;
  for (const geometry::EdgeBevel& b : part.bevels) {
    const double a = geometry::bevel_max_angle(b.bevel);
    if (std::isnan(a)) continue;
    largest = any ? std::max(largest, a) : a;
    any = true;
  }
  if (!any || !(largest > 0)) return 0.0;
  const double h = setup.pivot_height_mm;
  // The beam strays furthest at the plate face farther from the pivot. With 45 degrees, pivot
  // height 5, thickness 20, cut width 2 and loop extra 3, reach is 25 and the result (25 + 2 + 3)
  // x 2 + 2 = 62.
  const double reach = std::tan(largest * trace_deg_rad) * std::max(std::fabs(h + setup.thickness_mm), std::fabs(h));
  return (reach + cut_width_mm + setup.loop_extra_mm) * 2 + cut_width_mm;
}

}  // namespace torvane::cam
