/*
 * Turns a bevel shape and a plate thickness into bands, heights and insets, and cuts contours into
 * sides at their corners. The depth split is the shared base: the fit check tests its sum, and the
 * profile joins its depths with the angles. The depth levels and the inset at a height then work
 * from the profile alone, without the shape. The profile does not check its input, so the fit
 * check belongs before it. Sides are found from the turn between neighbouring segments, and a
 * side's start and count can then be copied out as an open polyline.
 */
#include "geometry/bevel.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <variant>

#include "base/numbers.hpp"
#include "base/order.hpp"
#include "base/overloaded.hpp"

namespace torvane::geometry {
namespace {

using kernel::P;
using kernel::Pline;

// Two lengths and heights closer than this are the same.
constexpr double length_eps = 0.01;

// 10 degrees less 1e-6 rad: a smaller turn between two segments is no corner.
constexpr double corner_turn_rad = 0.17453192519943295;

// The shape split over a thickness: how deep each band reaches and the land
// between them; a band the shape does not have is none.
struct DepthSplit {
  std::optional<double> top;
  std::optional<double> bottom;
  double land = 0.0;
};

// Missing depths are filled in from the thickness, given ones are taken as they are. The results
// can therefore be zero or negative, or miss the thickness; check_bevel_fit looks for that.
DepthSplit depth_split(const Bevel& bevel, double t) {
  return std::visit(
      base::Overloaded{
          [&](const Bevel::V&) { return DepthSplit{t, std::nullopt, 0.0}; },
          [&](const Bevel::A&) { return DepthSplit{std::nullopt, t, 0.0}; },
          [&](const Bevel::YTop& b) { return DepthSplit{t - b.land_mm, std::nullopt, b.land_mm}; },
          [&](const Bevel::YBottom& b) {
            return DepthSplit{std::nullopt, t - b.land_mm, b.land_mm};
          },
          [&](const Bevel::X& b) {
            // One given depth fixes the other: with t = 12 and a bottom depth of 5 the top gets 7.
            // With neither given both get 6.
            const double top = b.top_depth_mm    ? *b.top_depth_mm
                               : b.bottom_depth_mm ? t - *b.bottom_depth_mm
                                                   : t / 2.0;
            const double bottom = b.bottom_depth_mm ? *b.bottom_depth_mm
                                  : b.top_depth_mm  ? t - top
                                                    : t / 2.0;
            return DepthSplit{top, bottom, 0.0};
          },
          [&](const Bevel::K& b) {
            // As for X, but the land is taken off first: t = 10, land 2 and a top depth of 3 leave
            // 5 for the bottom, and with no depth given each band gets 4.
            const double top = b.top_depth_mm    ? *b.top_depth_mm
                               : b.bottom_depth_mm ? t - b.land_mm - *b.bottom_depth_mm
                                                   : (t - b.land_mm) / 2.0;
            const double bottom = b.bottom_depth_mm ? *b.bottom_depth_mm
                                  : b.top_depth_mm  ? t - b.land_mm - top
                                                    : (t - b.land_mm) / 2.0;
            return DepthSplit{top, bottom, b.land_mm};
          },
      },
      bevel.shape);
}

// The shape's name as the messages show it.
const char* display_name(const Bevel& bevel) {
  return std::visit(base::Overloaded{
                        [](const Bevel::V&) { return "V"; },
                        [](const Bevel::A&) { return "A"; },
                        [](const Bevel::YTop&) { return "Y Top"; },
                        [](const Bevel::YBottom&) { return "Y Bottom"; },
                        [](const Bevel::X&) { return "X"; },
                        [](const Bevel::K&) { return "K"; },
                    },
                    bevel.shape);
}

// The lands and depths the user gave, in the order they are checked.
std::vector<double> lands_and_depths(const Bevel& bevel) {
  // Depths left empty are skipped, not checked as 0, because depth_split derives them.
  auto present = [](std::vector<double>& out, const std::optional<double>& v) {
    if (v) out.push_back(*v);
  };
  return std::visit(base::Overloaded{
                        [](const Bevel::V&) { return std::vector<double>{}; },
                        [](const Bevel::A&) { return std::vector<double>{}; },
                        [](const Bevel::YTop& b) { return std::vector<double>{b.land_mm}; },
                        [](const Bevel::YBottom& b) { return std::vector<double>{b.land_mm}; },
                        [&](const Bevel::X& b) {
                          std::vector<double> out;
                          present(out, b.top_depth_mm);
                          present(out, b.bottom_depth_mm);
                          return out;
                        },
                        [&](const Bevel::K& b) {
                          std::vector<double> out{b.land_mm};
                          present(out, b.top_depth_mm);
                          present(out, b.bottom_depth_mm);
                          return out;
                        },
                    },
                    bevel.shape);
}

double tan_deg(double deg) { return std::tan(deg * (std::numbers::pi / 180.0)); }

// A zero-length vector stays zero, as dividing by its length would give NaN.
P unit_or_zero(P v) {
  const double len = std::hypot(v.x, v.y);
  if (len == 0.0) return {0.0, 0.0};
  return {v.x / len, v.y / len};
}

// Directions of travel at the start and at the end of the segment from s
// (with its bulge) to e; not scaled.
struct SegmentDirections {
  P start;
  P end;
};

// The bulge is the tangent of a quarter of the arc's angle, so the tangents at the ends are the
// chord turned by half that angle to either side. The common factor 1 + b * b is left out because
// callers need the direction alone. A half circle with bulge 1 over the chord (1, 0) starts along
// (0, -2) and ends along (0, 2).
SegmentDirections segment_directions(const kernel::PlineVertex& s, P e) {
  const P c = e - kernel::vertex_point(s);
  if (kernel::bulge_is_straight(s.bulge)) return {c, c};
  const double b = s.bulge;
  const P perp{-c.y, c.x};
  const double along = (1.0 - b * b);
  return {along * c - (2.0 * b) * perp, along * c + (2.0 * b) * perp};
}

}  // namespace

// The top angle must stay first and the bottom angle last, since bevel_profile reads the front and
// the back of this list.
std::vector<double> bevel_angles(const Bevel& bevel) {
  return std::visit(base::Overloaded{
                        [](const Bevel::V& b) { return std::vector<double>{b.angle_deg}; },
                        [](const Bevel::A& b) { return std::vector<double>{b.angle_deg}; },
                        [](const Bevel::YTop& b) { return std::vector<double>{b.angle_deg}; },
                        [](const Bevel::YBottom& b) { return std::vector<double>{b.angle_deg}; },
                        [](const Bevel::X& b) { return std::vector<double>{b.top_deg, b.bottom_deg}; },
                        [](const Bevel::K& b) { return std::vector<double>{b.top_deg, b.bottom_deg}; },
                    },
                    bevel.shape);
}

double bevel_max_angle(const Bevel& bevel) {
  double best = 0.0;
  for (double a : bevel_angles(bevel)) {
    if (a > best) best = a;  // false for NaN
  }
  return best;
}

std::vector<std::string> check_bevel(const Bevel& bevel) {
  std::vector<std::string> messages;
  for (double a : bevel_angles(bevel)) {
    if (!(std::isfinite(a) && a > 0.0 && a <= max_bevel_angle_deg)) {
      messages.push_back("A bevel angle must be more than 0\u00B0 and at most " +
                         base::fixed_text(max_bevel_angle_deg, 0) + "\u00B0.");
      // One message is enough when both angles of an X or K are out of range.
      break;
    }
  }
  for (double v : lands_and_depths(bevel)) {
    if (!(std::isfinite(v) && v > 0.0)) {
      messages.emplace_back("A land or bevel depth must be more than 0.");
      break;
    }
  }
  return messages;
}

// The values are checked on their own first, so the split works only with finite, positive lands
// and depths.
std::vector<std::string> check_bevel_fit(const Bevel& bevel, double thickness) {
  std::vector<std::string> messages = check_bevel(bevel);
  if (!messages.empty()) return messages;
  const DepthSplit split = depth_split(bevel, thickness);
  // The sum alone is not enough. An X with a top depth of 12 on a 10 mm plate gets a bottom of -2,
  // which still adds up to 10, and a Y with a land of 10 leaves a band of depth 0.
  const bool top_ok = !split.top || *split.top > length_eps;
  const bool bottom_ok = !split.bottom || *split.bottom > length_eps;
  const double sum = split.top.value_or(0.0) + split.bottom.value_or(0.0) + split.land;
  // This catches shapes with every value given: a K with land 2 and depths 3 and 4 adds up to 9
  // and does not fit 10 mm.
  const bool sum_ok = std::abs(sum - thickness) <= length_eps;
  if (!(top_ok && bottom_ok && sum_ok)) {
    messages.push_back(std::string("This ") + display_name(bevel) +
                       " bevel's land and depths don't fit the " + base::fixed_text(thickness, 2) +
                       " mm plate. Make them add up to the thickness, with each bevel more than 0 deep.");
  }
  return messages;
}

BevelProfile bevel_profile(const Bevel& bevel, double thickness) {
  const DepthSplit split = depth_split(bevel, thickness);
  const std::vector<double> angles = bevel_angles(bevel);
  // One-angle shapes use their angle for whichever band they have.
  const double top_angle = angles.front();
  const double bottom_angle = angles.back();
  BevelProfile profile;
  if (split.top) profile.top = BevelBand{top_angle, *split.top};
  if (split.bottom) profile.bottom = BevelBand{bottom_angle, *split.bottom};
  return profile;
}

// Depths are measured from the faces and heights from the bottom, so the top band's inner end lies
// at thickness - depth. Bands of 4 at both faces of a 10 mm plate give 0, 4, 6, 10; two bands of 5
// meet and give 0, 5, 10.
std::vector<double> bevel_depth_levels(const BevelProfile& profile, double thickness) {
  std::vector<double> candidates{0.0, thickness};
  if (profile.top) candidates.push_back(thickness - profile.top->depth_mm);
  if (profile.bottom) candidates.push_back(profile.bottom->depth_mm);
  std::vector<double> inside;
  for (double v : candidates) {
    if (v >= 0.0 && v <= thickness) inside.push_back(v);  // drops NaN
  }
  std::sort(inside.begin(), inside.end(), base::TotalLess{});
  std::vector<double> levels;
  for (double v : inside) {
    // Comparing with the last kept level alone is enough because the values are sorted. The lower
    // of two close values stays, so 9.995 is kept and a thickness of 10 is dropped.
    if (levels.empty() || !(std::abs(v - levels.back()) <= length_eps)) levels.push_back(v);
  }
  return levels;
}

// An inset is greatest at the face and falls to 0 at the band's inner end. With a top band of 45
// degrees and depth 4 on 10 mm it is 4 at z = 10, 2 at z = 8 and 0 from z = 6 down. Capping at the
// band's depth keeps heights outside the plate from growing it further.
double bevel_inset_at(const BevelProfile& profile, double thickness, double z) {
  double top = 0.0;
  if (profile.top) {
    const double d = profile.top->depth_mm;
    top = tan_deg(profile.top->angle_deg) *
          std::min(std::max(d, 0.0), std::max(z - (thickness - d), 0.0));
  }
  double bottom = 0.0;
  if (profile.bottom) {
    const double e = profile.bottom->depth_mm;
    bottom = tan_deg(profile.bottom->angle_deg) * std::min(std::max(e, 0.0), std::max(e - z, 0.0));
  }
  return std::fmax(top, bottom);  // a NaN part yields the other
}

// A corner is stored as the index of the segment that starts there. Each side runs from one corner
// to the next, so together the sides cover each segment of a closed contour once.
std::vector<ContourSide> pline_sides(const Pline& pl) {
  const std::size_t n = kernel::pline_segment_count(pl);
  if (n == 0) return {};
  const auto whole = std::vector<ContourSide>{{0, static_cast<std::uint32_t>(n)}};
  if (!pl.closed) return whole;

  std::vector<SegmentDirections> dirs(n);
  for (std::size_t i = 0; i < n; ++i) {
    dirs[i] = segment_directions(pl.vertices[i],
                                 kernel::vertex_point(pl.vertices[kernel::pline_segment_end(pl, i)]));
  }
  std::vector<std::uint32_t> corners;
  for (std::size_t i = 0; i < n; ++i) {
    // Segment 0 is compared with the last one, so the closing point of the contour can be a corner
    // too.
    const P in = unit_or_zero(dirs[i == 0 ? n - 1 : i - 1].end);
    const P out = unit_or_zero(dirs[i].start);
    // The cross and dot products give the turn as an angle, and its absolute value treats left and
    // right turns alike. A regular polygon of 72 sides turns 5 degrees at a vertex and has no
    // corners; one of 36 turns 10 and has 36.
    const double turn = std::abs(std::atan2(in.x * out.y - in.y * out.x, in.x * out.x + in.y * out.y));
    if (turn >= corner_turn_rad) corners.push_back(static_cast<std::uint32_t>(i));
  }
  if (corners.empty()) return whole;

  std::vector<ContourSide> sides;
  sides.reserve(corners.size());
  for (std::size_t k = 0; k < corners.size(); ++k) {
    const std::size_t c = corners[k];
    const std::size_t next = corners[(k + 1) % corners.size()];
    // Adding n before subtracting keeps the unsigned value from wrapping. With n = 6 and corners 1
    // and 4, the side from 4 gets (1 + 6 - 4 - 1) % 6 + 1 = 3 segments: 4, 5 and 0. A single
    // corner gets all 6 instead of 0.
    const std::size_t count = ((next + n - c - 1) % n) + 1;
    sides.push_back({static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(count)});
  }
  return sides;
}

Pline pline_side(const Pline& pl, std::uint32_t first, std::uint32_t count) {
  Pline side;
  side.closed = false;
  const std::size_t m = pl.vertices.size();
  if (m == 0) return side;
  side.vertices.reserve(static_cast<std::size_t>(count) + 1);
  for (std::size_t i = 0; i < count; ++i) {
    side.vertices.push_back(pl.vertices[(first + i) % m]);
  }
  // Segments need one vertex more than their number. A bulge belongs to the segment leaving its
  // vertex, and none leaves the last one. For a whole closed contour this vertex repeats the first
  // point.
  kernel::PlineVertex last = pl.vertices[(static_cast<std::size_t>(first) + count) % m];
  last.bulge = 0.0;
  side.vertices.push_back(last);
  return side;
}

}  // namespace torvane::geometry
