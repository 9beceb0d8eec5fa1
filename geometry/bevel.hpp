// Edge bevels over the plate's thickness: the checks of the values a user
// enters, the split of a shape into top bevel, land and bottom bevel, the
// heights where a beveled side changes and how far it lies inside the drawn
// contour at a height, and the division of a contour into sides at corners.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "geometry/part.hpp"
#include "kernel/pline.hpp"

namespace torvane::geometry {

// The largest bevel angle a user may enter, degrees from the vertical.
inline constexpr double max_bevel_angle_deg = 60.0;

// One inclined band of a beveled side: its angle from the vertical and how
// deep it reaches into the plate from its face.
struct BevelBand {
  double angle_deg = 0.0;
  double depth_mm = 0.0;
  friend bool operator==(const BevelBand&, const BevelBand&) = default;
};

// A bevel resolved for one thickness: the band at the top face (covering
// z from T - depth to T) and the one at the bottom face (z from 0 to depth).
struct BevelProfile {
  std::optional<BevelBand> top;
  std::optional<BevelBand> bottom;
  friend bool operator==(const BevelProfile&, const BevelProfile&) = default;
};

// A side of a contour: `count` consecutive segments starting at segment
// `first`, wrapping past the last segment to segment 0 on a closed contour.
struct ContourSide {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  friend bool operator==(const ContourSide&, const ContourSide&) = default;
};

// [angle_deg] for V, A, YTop, YBottom; [top_deg, bottom_deg] for X and K.
std::vector<double> bevel_angles(const Bevel& bevel);

// The largest angle of the shape; 0 when none is positive (NaN passed over).
double bevel_max_angle(const Bevel& bevel);

// At most two messages: the first angle out of (0, 60], then the first land
// or depth that is not more than 0.
std::vector<std::string> check_bevel(const Bevel& bevel);

// The messages of check_bevel or, when there are none, at most one message
// saying that the shape's land and depths don't fit a plate of this thickness.
std::vector<std::string> check_bevel_fit(const Bevel& bevel, double thickness);

// The shape's top and bottom bands at this thickness.
BevelProfile bevel_profile(const Bevel& bevel, double thickness);

// The heights, ascending, at which the cross-section of the side changes:
// 0, T and the inner ends of the bands, values within 0.01 of a kept one
// merged into it.
std::vector<double> bevel_depth_levels(const BevelProfile& profile, double thickness);

// How far (mm) the beveled side lies inside the drawn contour at height z.
double bevel_inset_at(const BevelProfile& profile, double thickness, double z);

// The sides of a contour, split at corners (a turn of at least 10 degrees less
// 1e-6 rad between two segments). An open polyline, or a closed one without
// corners, is one side; no segments give none.
std::vector<ContourSide> pline_sides(const kernel::Pline& pl);

// The side as an open polyline: vertices first .. first + count (mod the
// vertex count) with their own bulges, the last with bulge 0.
kernel::Pline pline_side(const kernel::Pline& pl, std::uint32_t first, std::uint32_t count);

}  // namespace torvane::geometry
