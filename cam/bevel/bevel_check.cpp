/*
 * Finds the places where a tilted beam would cut into a part and words them as one issue. The walk
 * replays the toolpath in order, carrying position, tilt, torch state and last direction, and
 * samples the beam along each tilted move and round the corners between moves. Each sample lays
 * the beam's elliptical section on every depth slice and asks how far its points lie inside a
 * shape. Hits gather as spots in path order, and the first becomes the issue's location.
 */
#include "cam/bevel/bevel_check.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include <fmt/format.h>

#include "cam/bevel/bevel_cuts.hpp"
#include "cam/bevel/bevel_table.hpp"
#include "cam/offset/measure.hpp"
#include "cam/offset/plane.hpp"
#include "kernel/arc_math.hpp"

namespace torvane::cam {

namespace {

using kernel::arc_math::cross;
using kernel::arc_math::dot;

constexpr double check_deg_rad = std::numbers::pi / 180;
constexpr double level_head_deg = 0.01;
// A point must lie deeper than this to count, so a beam that merely touches an outline is no hit.
constexpr double hit_depth_mm = 0.05;
// A squared distance: hits within 5 mm of a known spot are merged into it.
constexpr double spot_merge_sq = 25.0;
constexpr double sweep_step_rad = 5 * check_deg_rad;
constexpr double ellipse_tolerance_mm = 0.025;

// What a walk of the check carries from moment to moment.
struct BeamWalk {
  // Slices and beam are held by reference and must outlive the walk. The test counter may be null.
  const DepthSlices& slices;
  const BeamModel& beam;
  std::size_t* point_tests;
  std::vector<P> spots;
  std::vector<P> ring;  // the ellipse about the beam's axis, reused

  double depth_at(std::size_t level, P p) {
    if (point_tests) ++*point_tests;
    return depth_inside_shapes(slices, level, p);
  }

  // Tests the beam at path point q going along t with the head at tilt a;
  // records `spot` on a hit.
  void test(P q, P t, double a, P spot) {
    const BevelSetup& setup = beam.setup;
    const double beta = bevel_angle_for_tilt(setup.rows, std::fabs(a));
    const core::BevelRow row = bevel_row_for_angle(setup.rows, beta, beam.default_kerf_mm, beam.default_feed_mm_min);
    const double b = beta * check_deg_rad;
    // The table is looked up by the tilt's size; the sign returns here as the side the beam leans
    // to.
    const double s = std::signbit(a) ? -1.0 : 1.0;
    // The right-hand normal of the travel direction: going along (1, 0) it is (0, -1).
    const P nr{t.y, -t.x};
    // Across the travel the slanted beam's section widens by 1 / cos b, and a negative offset
    // narrows it again: kerf 1.5 at 45 degrees with offset -0.2 gives 1.061 - 0.2 = 0.861. A
    // positive offset changes nothing, and the result stops at zero.
    const double ra = std::max(0.0, row.kerf_mm / (2 * std::cos(b)) - std::max(0.0, -row.offset_mm));
    const double rl = row.kerf_mm / 2;
    // Picks enough points to keep the chords of a circle of radius ra within the tolerance: ra = 1
    // gives c = 0.975 and 15 points. A tiny or zero ra makes c negative, where the arccosine is no
    // use, so 8 points are taken.
    const double c = 1 - ellipse_tolerance_mm / ra;
    const std::size_t n =
        c <= 0 ? 8 : std::max<std::size_t>(8, static_cast<std::size_t>(std::ceil(std::numbers::pi / std::acos(c))));
    ring.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
      const double th = 2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
      ring[k] = nr * (ra * std::cos(th)) + t * (rl * std::sin(th));
    }
    const double reach = setup.thickness_mm + setup.pivot_height_mm;
    const double tb = std::tan(b);
    for (std::size_t l = 0; l < slices.levels.size(); ++l) {
      // The axis shifts sideways in proportion to the height between the level and the pivot:
      // reach 10, level 4 and 45 degrees put it 6 mm to the right for a positive tilt, to the left
      // for a negative one.
      const P axis = q + nr * (s * (reach - slices.levels[l]) * tb);
      // The axis goes first, and the ring is tried only until one point hits, which saves costly
      // depth tests.
      bool hit = depth_at(l, axis) > hit_depth_mm;
      for (std::size_t k = 0; k < n && !hit; ++k) hit = depth_at(l, axis + ring[k]) > hit_depth_mm;
      if (!hit) continue;
      const bool known = std::any_of(spots.begin(), spots.end(),
                                     [&](P other) { return squared_distance(other, spot) <= spot_merge_sq; });
      if (!known) spots.push_back(spot);
      // One hit level is enough: a beam position adds at most one spot.
      return;
    }
  }
};

P turned(P v, double a) {
  const double cs = std::cos(a);
  const double sn = std::sin(a);
  return {v.x * cs - v.y * sn, v.x * sn + v.y * cs};
}

}  // namespace

// No spots means no issue. The count in the text leaves out the first spot, which the issue points
// at: three spots read as "2 other places".
std::optional<geometry::Issue> tilted_cut_issue(std::span<const P> spots) {
  if (spots.empty()) return std::nullopt;
  const std::size_t others = spots.size() - 1;
  const std::string more = others == 0   ? std::string()
                           : others == 1 ? std::string(" It does in 1 other place too.")
                                         : fmt::format(" It does in {} other places too.", others);
  return geometry::Issue{geometry::Severity::Error, geometry::IssueCode::Bevel,
                         fmt::format("A tilted cut here would cut into a part.{} Move the parts farther apart, give the "
                                     "corner loops more room in Settings > Machine > Bevel Head, or change the bevel.",
                                     more),
                         std::nullopt, std::nullopt, spots.front()};
}

// Gives the distance from p to the nearest edge, outline or hole, of the shape that holds it, the
// largest if several do, and 0 when none does. The level must be a valid index into the slices.
double depth_inside_shapes(const DepthSlices& slices, std::size_t level, P p) {
  double deepest = 0.0;
  for (const DepthShape& shape : slices.slices[level]) {
    const kernel::Rect& box = shape.extents;
    // The box is a cheap reject before the exact outline test, so it must enclose the whole
    // outline.
    if (p.x < box.min.x || p.x > box.max.x || p.y < box.min.y || p.y > box.max.y) continue;
    if (!kernel::pline_contains_point(shape.outline, p)) continue;
    if (std::any_of(shape.holes.begin(), shape.holes.end(),
                    [&](const kernel::Pline& h) { return kernel::pline_contains_point(h, p); })) {
      // A point in a hole is outside this shape only; another shape may still lie there, so the
      // search goes on.
      continue;
    }
    double nearest = INFINITY;
    const auto consider = [&](const kernel::Pline& pl) {
      if (const auto c = kernel::pline_closest_point(pl, p)) nearest = std::fmin(nearest, c->distance);
    };
    consider(shape.outline);
    for (const kernel::Pline& h : shape.holes) consider(h);
    if (std::isfinite(nearest)) deepest = std::max(deepest, nearest);
  }
  return deepest;
}

std::vector<P> check_tilted_cuts(std::span<const ToolpathOp> ops, const TiltedCutStart& start,
                                 const DepthSlices& slices, const BeamModel& beam, std::size_t* point_tests) {
  BeamWalk walk{slices, beam, point_tests, {}, {}};
  P at = start.at;
  double tilt = start.tilt_deg;
  bool torch = start.torch_on;
  // True while last_dir belongs to a move that ended at the current point. Rapids, marks, pierces
  // and torch-offs clear it, so no corner is swept across a break.
  bool chained = false;
  P last_dir{0, 0};
  const auto segment = [&](const Seg& seg, double t0, double t1) {
    const PathPiece piece{seg, at};
    const double len = piece_length(piece);
    if (torch && len > 1e-5 && (std::fabs(t0) > level_head_deg || std::fabs(t1) > level_head_deg)) {
      const P first_dir = tangent_at_fraction(piece, 0.0);
      if (chained) {
        // The signed turn at the corner, swept in steps of at most 5 degrees: a 12 degree turn
        // gives k = 3 and tests at 4 and 8. The end directions are left to the moves' own samples,
        // and a turn under 5 degrees adds none.
        const double phi = std::atan2(cross(last_dir, first_dir), dot(last_dir, first_dir));
        const auto k = static_cast<std::size_t>(std::ceil(std::fabs(phi) / sweep_step_rad));
        for (std::size_t i = 1; i < k; ++i) {
          walk.test(at, turned(last_dir, phi * static_cast<double>(i) / static_cast<double>(k)), t0, at);
        }
      }
      // At least two steps per millimetre, both ends included: 3.2 mm gives 7 steps and 8 samples.
      const double steps = std::max(1.0, std::ceil(2 * len));
      const auto m = static_cast<std::size_t>(steps);
      for (std::size_t j = 0; j <= m; ++j) {
        const double f = static_cast<double>(j) / steps;
        const P q = point_at_fraction(piece, f);
        // The tilt runs evenly along the move: from 0 to 30 degrees, the midpoint is tested at 15.
        walk.test(q, tangent_at_fraction(piece, f), t0 + (t1 - t0) * f, q);
      }
    }
    // Done for untested moves too, because the next one needs their end point, direction and tilt.
    last_dir = tangent_at_fraction(piece, 1.0);
    chained = true;
    at = seg_to(seg);
    tilt = t1;
  };
  for (const ToolpathOp& op : ops) {
    if (const auto* r = std::get_if<Rapid>(&op)) {
      at = r->to;
      chained = false;
    } else if (const auto* mk = std::get_if<MarkOn>(&op)) {
      at = mk->at;
      chained = false;
    } else if (const auto* p = std::get_if<Pierce>(&op)) {
      at = p->at;
      torch = true;
      chained = false;
    } else if (std::holds_alternative<TorchOff>(op)) {
      torch = false;
      chained = false;
    } else if (const auto* tl = std::get_if<Tilt>(&op)) {
      tilt = tl->to_deg;
    } else if (const auto* c = std::get_if<Cut>(&op)) {
      segment(c->seg, tilt, tilt);
    } else if (const auto* rp = std::get_if<Ramp>(&op)) {
      segment(rp->seg, tilt, tilt);
    } else if (const auto* tc = std::get_if<TiltCut>(&op)) {
      segment(tc->seg, tilt, tc->to_deg);
    }
  }
  // A member of a local object is not moved on return by itself; without this the list would be
  // copied.
  return std::move(walk.spots);
}

}  // namespace torvane::cam
