// Joins between the passes of a bevel loop at a corner: square and smooth
// joins by extension or trim, inside corners stopped where the beams meet
// (or refused between unlike bevels), outside corners looped off the part so
// the head can turn and change its tilt, inside the sheet and clear of the
// other parts.
#pragma once

#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "base/expected.hpp"
#include "cam/bevel/bevel_cuts.hpp"
#include "core/machine/machine.hpp"
#include "core/post/post_config.hpp"
#include "geometry/bevel.hpp"
#include "geometry/issue.hpp"

namespace torvane::cam {

// The head settings of one pass of a side.
struct PassSettings {
  double angle_deg = 0.0;
  double tilt_deg = 0.0;
  double sign = 0.0;  // +1 a top face, -1 a bottom face, 0 a square cut
  double offset_mm = 0.0;
  double kerf_mm = 0.0;
  double feed_mm_min = 0.0;
  friend bool operator==(const PassSettings&, const PassSettings&) = default;
};

// 0 for a square pass; else the tilt, negated when (sign > 0) is the same as
// (the direction is Climb).
double signed_tilt(const PassSettings& pass, core::CutDirection direction);

// The scrap-side normal of direction f: right of travel with Conventional,
// left with Climb.
P scrap_side_normal(P f, core::CutDirection direction);

// Whether a point comes within `radius` of another part on the sheet.
using NeighbourTest = std::function<bool(P point, double radius)>;

// What every join of one loop shares.
struct JoinContext {
  double thickness_mm = 0.0;     // T
  double pivot_height_mm = 0.0;  // h
  double tilt_speed_deg_s = 0.0;
  double loop_extra_mm = 0.0;
  core::CornerLoop corner_loop = core::CornerLoop::Arc;
  core::CutDirection direction = core::CutDirection::Conventional;
  kernel::Rect sheet;
  NeighbourTest near_neighbour;  // none: no other parts
};

// The corner: the end direction of the first path, the start direction of
// the second, the contour vertex, the faces of both sides, and whether it
// lies between two sides (rather than inside one).
struct JoinCorner {
  P fa;
  P fb;
  P vertex;
  geometry::BevelProfile faces_a;
  geometry::BevelProfile faces_b;
  bool between_sides = true;
};

struct CornerJoin {
  std::vector<CutPiece> pieces;  // inserted between the paths, in travel order
  double trim_end_mm = 0.0;      // <= 0: the first path is cut short by this much
  double trim_start_mm = 0.0;    // >= 0: the second path starts this far in
  std::optional<geometry::Issue> warning;
};

// The join of the end of path `a` (pass `pa`) and the start of path `b` (pass
// `pb`), or the failure (severity Error, code Bevel) that ends the loop.
expected<CornerJoin, geometry::Issue> join_passes_at_corner(const JoinContext& ctx, const JoinCorner& corner,
                                                            const PassSettings& pa, std::span<const PathPiece> a,
                                                            const PassSettings& pb, std::span<const PathPiece> b);

// Two straight runs ending at `a` along `fa` and starting at `b` along `fb`
// joined at the meeting point of their lines: extended by lines, or trimmed.
CornerJoin miter_join(P a, P fa, P b, P fb, double tilt_deg, double feed_mm_min);

// How far the pass before the corner must run past it, and the pass after
// start before it, so that their kerfs clear the other side's face at every
// depth level. All-zero settings for a side not cut in the pass.
std::pair<double, double> corner_run_outs(double thickness_mm, double pivot_height_mm, core::CutDirection direction,
                                          P fa, P fb, const geometry::BevelProfile& faces_a,
                                          const geometry::BevelProfile& faces_b, const PassSettings& before,
                                          const PassSettings& after);

}  // namespace torvane::cam
