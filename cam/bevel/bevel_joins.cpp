/*
 * Chooses and builds the path that links two passes at a corner of a bevel loop.
 * join_passes_at_corner classifies the corner by its signed turn, the cutting direction and the
 * two tilts, then hands it to a miter, an arc about the vertex, an inside stop or an outside loop.
 * Each of these returns the pieces to insert plus the lengths to trim from the neighbouring paths;
 * the paths themselves are not changed, so the caller has to apply the trims. The geometry works
 * in signed distances along the unit directions fa and fb from the point where the two path lines
 * meet. A corner that can't be joined comes back as an error placed at its vertex, or without a
 * place when a path is empty.
 */
#include "cam/bevel/bevel_joins.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "cam/order/cut_boxes.hpp"
#include "cam/offset/measure.hpp"
#include "kernel/arc_math.hpp"

namespace torvane::cam {

namespace {

using kernel::arc_math::cross;
using kernel::arc_math::dot;

constexpr double deg_rad = std::numbers::pi / 180;
constexpr double smooth_turn_rad = 0.17453292519943295;  // 10 degrees
constexpr double line_loop_turn_rad = 2.6179938779914944;  // 150 degrees
// For unit directions the cross product is the sine of the angle between them; at or below this,
// dividing by it would throw the meeting point far away.
constexpr double parallel_cross = 1e-6;
// A squared distance, so points within 1e-5 mm count as one.
constexpr double meet_sq = 1e-10;
// With the growth below, the loop is tried at 1, 1.6, 2.56 and 4.096 times its starting size.
constexpr int loop_attempts = 4;
constexpr double loop_growth = 1.6;
constexpr double loop_probe_mm = 0.5;

bool points_meet(P a, P b) {
  const P d = a - b;
  return dot(d, d) <= meet_sq;
}

geometry::Issue bevel_failure(std::string message, std::optional<P> at) {
  return {geometry::Severity::Error, geometry::IssueCode::Bevel, std::move(message), std::nullopt, std::nullopt, at};
}

// Where the line through a along fa meets the line through b along fb; the
// midpoint when they are parallel.
P meeting_point(P a, P fa, P b, P fb) {
  // Solves a + fa * s for the point on b's line. From (0, 0) along (1, 0) and from (10, -5) along
  // (0, 1), c is 1 and s is 10, giving (10, 0).
  const double c = cross(fa, fb);
  if (std::fabs(c) <= parallel_cross) return (a + b) * 0.5;
  return a + fa * (cross(b - a, fb) / c);
}

// How far toward the scrap side the beam at the top or bottom surface lies
// from the head's path.
double lateral_reach(const PassSettings& p, const JoinContext& ctx) {
  const double t = std::tan(p.angle_deg * deg_rad);
  // The sign puts a bottom face's beam on the part side, where the 0 wins. At 45 degrees with the
  // pivot 10 mm up and a 6 mm plate, sign +1 gives 16 and sign -1 gives 0.
  return std::max({p.sign * t * ctx.pivot_height_mm, p.sign * t * (ctx.pivot_height_mm + ctx.thickness_mm), 0.0});
}

// How far the cut of a pass reaches beside its path, kerf included.
double pass_clearance(const PassSettings& p, const JoinContext& ctx) {
  const double t = std::tan(p.angle_deg * deg_rad);
  const double h = ctx.pivot_height_mm;
  // The beam leans to the part side here, so its larger sideways shift counts by size, with a
  // whole kerf added.
  if (p.sign < 0) return t * std::max(std::fabs(h + ctx.thickness_mm), std::fabs(h)) + p.kerf_mm;
  // Dividing by the cosine widens the half kerf to what a tilted beam covers in a level plane; the
  // result is at least one whole kerf.
  return std::max(p.kerf_mm, p.kerf_mm / (2 * std::cos(p.angle_deg * deg_rad)) + lateral_reach(p, ctx));
}

void push_line(std::vector<CutPiece>& out, P from, P to, double tilt, double feed, CutKind kind) {
  out.push_back({{Line{to}, from}, tilt, tilt, feed, kind});
}

// The arc from `from` to `to` about `center` as two halves.
std::vector<PathPiece> halved_arc(P from, P to, P center, bool ccw) {
  const PathPiece whole{Arc{to, center, ccw}, from};
  const P mid = point_at_fraction(whole, 0.5);
  return {{Arc{mid, center, ccw}, from}, {Arc{to, center, ccw}, mid}};
}

// Feeds are left out on purpose of the comparison: passes that differ only in feed can still share
// an inside corner.
bool passes_alike(const PassSettings& a, const PassSettings& b) {
  const auto near = [](double x, double y) { return std::fabs(x - y) <= 1e-5; };
  return near(a.angle_deg, b.angle_deg) && near(a.tilt_deg, b.tilt_deg) && near(a.sign, b.sign) &&
         near(a.offset_mm, b.offset_mm) && near(a.kerf_mm, b.kerf_mm);
}

// Holds the beam still at one plate surface while the head swings round that point, since a
// constant tilt can't follow both surfaces into the corner. The surface whose shifted lines meet
// earliest along fa sets the stop. The head runs to m, turns on an arc to n and goes on along fb,
// at one tilt throughout. The passes must be alike, because no tilt change is made here.
expected<CornerJoin, geometry::Issue> inside_corner(const JoinContext& ctx, const JoinCorner& corner,
                                                    const PassSettings& pa, std::span<const PathPiece> a_path,
                                                    const PassSettings& pb, std::span<const PathPiece> b_path,
                                                    P a, P b, double turn) {
  if (!passes_alike(pa, pb)) {
    return unexpected(bevel_failure(
        "Give both sides of this inside corner the same bevel: a tilted head can't turn from one bevel to "
        "another there without cutting into the part.",
        corner.vertex));
  }
  const P fa = corner.fa;
  const P fb = corner.fb;
  const double c = cross(fa, fb);
  const P x = meeting_point(a, fa, b, fb);
  const P na = scrap_side_normal(fa, ctx.direction);
  const P nb = scrap_side_normal(fb, ctx.direction);
  const double t = std::tan(pa.angle_deg * deg_rad);
  // Shifts both path lines by delta toward the scrap and returns where they cross, as distances
  // from x along fa and fb. With Climb, fa = (1, 0), fb = (0, 1) and delta 5 this gives -5 and 5:
  // the head stops 5 mm before x and resumes 5 mm after it.
  const auto meet = [&](double delta) {
    if (std::fabs(c) <= parallel_cross) return std::pair{0.0, 0.0};
    const P r = (nb - na) * delta;
    return std::pair{cross(r, fb) / c, -cross(fa, r) / c};
  };
  const double d_top = pa.sign * t * ctx.pivot_height_mm;
  const double d_bottom = pa.sign * t * (ctx.pivot_height_mm + ctx.thickness_mm);
  const auto top = meet(d_top);
  const auto bottom = meet(d_bottom);
  // The smaller distance along fa is the earlier stop; going on to the other one would carry the
  // beam at this surface past its own corner.
  const bool use_top = top.first < bottom.first;
  const auto [lambda, mu] = use_top ? top : bottom;
  const double delta = use_top ? d_top : d_bottom;
  const P m = x + fa * lambda;
  const P n = x + fb * mu;

  const std::string too_short =
      "A side at this inside corner is too short for its bevel. Make the bevel smaller, or round the corner in CAD.";
  // Negative when the path already runs beyond m and must be cut back, which needs that much path
  // to exist. For the second path the signs are reversed.
  const double along_a = dot(m - a, fa);
  if (-along_a > pieces_length(a_path)) return unexpected(bevel_failure(too_short, corner.vertex));
  const double along_b = dot(n - b, fb);
  if (along_b > pieces_length(b_path)) return unexpected(bevel_failure(too_short, corner.vertex));

  CornerJoin join;
  const double tilt = signed_tilt(pa, ctx.direction);
  if (along_a > 0 && !points_meet(m, a)) push_line(join.pieces, a, m, tilt, pa.feed_mm_min, CutKind::Profile);
  if (std::fabs(delta) > 1e-5 && !points_meet(m, n)) {
    // The arc must leave m along fa and reach n along fb. Its centre lies on the scrap side for a
    // positive delta and on the part side for a negative one, so the sense flips with the sign as
    // well as with the cutting direction.
    const bool ccw = (ctx.direction == core::CutDirection::Climb) != (delta <= 0);
    for (const PathPiece& half : halved_arc(m, n, m + na * delta, ccw)) {
      join.pieces.push_back({half, tilt, tilt, pa.feed_mm_min, CutKind::Loop});
    }
  }
  if (along_b < 0 && !points_meet(n, b)) push_line(join.pieces, n, b, tilt, pa.feed_mm_min, CutKind::Profile);
  // Each end is either extended by a line above or trimmed here, never both, since the same signed
  // distance decides.
  join.trim_end_mm = std::min(along_a, 0.0);
  join.trim_start_mm = std::max(along_b, 0.0);
  if (corner.between_sides && std::fabs(turn) >= smooth_turn_rad) {
    join.warning = geometry::Issue{
        geometry::Severity::Warning, geometry::IssueCode::Bevel,
        fmt::format("A tilted cut can't reach all the way into this inside corner: its {} comes out rounded, about "
                    "{:.1f} mm in radius.",
                    use_top ? "bottom" : "top", ctx.thickness_mm * t),
        std::nullopt, std::nullopt, corner.vertex};
  }
  return join;
}

// True when every piece's box lies on the sheet and no point along the
// pieces comes within `reach` of another part.
bool loop_fits(const JoinContext& ctx, std::span<const CutPiece> pieces, double reach) {
  for (const CutPiece& p : pieces) {
    const kernel::Rect box = segment_box(p.piece.from, p.piece.seg);
    if (box.min.x < ctx.sheet.min.x || box.min.y < ctx.sheet.min.y || box.max.x > ctx.sheet.max.x ||
        box.max.y > ctx.sheet.max.y) {
      return false;
    }
  }
  // Calling an empty std::function would throw, so the probes are skipped when there is no
  // neighbour test.
  if (!ctx.near_neighbour) return true;
  for (const CutPiece& p : pieces) {
    for (const P q : sample_segment(p.piece.from, p.piece.seg, loop_probe_mm)) {
      if (ctx.near_neighbour(q, reach)) return false;
    }
  }
  return true;
}

// Runs straight past the corner to p1, turns outside it while the tilt changes, and comes back
// through p2 to b. The run-outs keep their own pass's tilt, and only the loop between p1 and p2
// ramps. The loop is rebuilt larger until one fits; if none does, the corner fails.
expected<CornerJoin, geometry::Issue> outside_corner(const JoinContext& ctx, const JoinCorner& corner,
                                                     const PassSettings& pa, const PassSettings& pb, P a, P b,
                                                     double turn) {
  const P fa = corner.fa;
  const P fb = corner.fb;
  const auto no_room = [&] {
    return unexpected(bevel_failure(
        "There's no room for a corner loop here: it would cut into a part or run off the sheet. Move the parts "
        "apart or away from the sheet's edge, or round the corner in CAD.",
        corner.vertex));
  };
  auto [ra, rb] = corner_run_outs(ctx.thickness_mm, ctx.pivot_height_mm, ctx.direction, fa, fb, corner.faces_a,
                                  corner.faces_b, pa, pb);
  // A negative run-out would put p1 before the end of the first path, or p2 after the start of the
  // second.
  ra = std::max(ra, 0.0);
  rb = std::max(rb, 0.0);
  const P p1 = a + fa * ra;
  const P p2 = b - fb * rb;
  const double clearance = std::max(pass_clearance(pa, ctx), pass_clearance(pb, ctx));
  double size = ctx.loop_extra_mm + clearance;
  // Without a crossing of the two lines there is no x to build the loop from.
  if (std::fabs(cross(fa, fb)) <= parallel_cross) return no_room();
  const P x = meeting_point(p1, fa, p2, fb);
  // How far p1 already lies beyond x, or p2 before it. The legs must reach at least this far, or
  // the head would have to back up.
  const double d = std::max({dot(p1 - x, fa), dot(x - p2, fb), 0.0});
  const P fw = fa - fb;
  // The unit bisector on the outer side of the corner, where the loop's centre goes; fw has length
  // because parallel directions were refused above.
  const P w = fw * (1.0 / std::hypot(fw.x, fw.y));
  const double tilt_a = signed_tilt(pa, ctx.direction);
  const double tilt_b = signed_tilt(pb, ctx.direction);
  double feed = std::min(pa.feed_mm_min, pb.feed_mm_min);

  for (int attempt = 0; attempt < loop_attempts; ++attempt, size *= loop_growth) {
    std::vector<PathPiece> loop;
    const auto leg = [&](P from, P to) {
      if (!points_meet(from, to)) loop.push_back({Line{to}, from});
    };
    // An arc's legs are tan(turn / 2) times its radius, about 3.7 times at 150 degrees and growing
    // without limit toward 180, so sharper turns use three straight legs whatever the setting.
    if (std::fabs(turn) > line_loop_turn_rad || ctx.corner_loop == core::CornerLoop::Line) {
      const double r = std::max(d, size);
      const P q1 = x + fa * r;
      const P q2 = x - fb * r;
      leg(p1, q1);
      leg(q1, q2);
      leg(q2, p2);
    } else {
      const double alpha = std::fabs(turn) / 2;
      if (std::tan(alpha) <= 1e-6) return no_room();
      // s is the arc's radius and r the leg from x to where the arc touches. The first term keeps
      // r from falling below d: for a 90 degree turn with d = 3 and size = 2, both come to 3.
      const double s = std::max(d / std::tan(alpha), size);
      const double r = s * std::tan(alpha);
      const P q1 = x + fa * r;
      const P q2 = x - fb * r;
      leg(p1, q1);
      // The arc goes the long way round, against the corner's own turn: a 90 degree left corner
      // becomes a 270 degree clockwise arc. It touches both legs, so the heading doesn't jump at
      // q1 or q2.
      for (const PathPiece& half : halved_arc(q1, q2, x + w * (s / std::cos(alpha)), turn < 0)) loop.push_back(half);
      leg(q2, p2);
    }
    const double loop_len = pieces_length(loop);
    double loop_feed = feed;
    if (ctx.tilt_speed_deg_s > 0) {
      // Slows the loop so that the tilt change has time to finish. 40 mm with a 30 degree change
      // at 15 degrees per second takes 2 s, so at most 1200 mm/min. With equal tilts the quotient
      // is infinite, or not a number for an empty loop, and fmin then keeps the plain feed.
      loop_feed = std::fmin(feed, 60 * loop_len / (std::fabs(tilt_b - tilt_a) / ctx.tilt_speed_deg_s));
    }
    CornerJoin join;
    if (!points_meet(p1, a)) push_line(join.pieces, a, p1, tilt_a, pa.feed_mm_min, CutKind::Loop);
    for (CutPiece& piece : cut_pieces_with_tilt_ramp(loop, tilt_a, tilt_b, loop_feed, CutKind::Loop)) {
      join.pieces.push_back(std::move(piece));
    }
    if (!points_meet(p2, b)) push_line(join.pieces, p2, b, tilt_b, pb.feed_mm_min, CutKind::Loop);
    // The first size that fits is taken, so the loop is no larger than the steps require.
    if (loop_fits(ctx, join.pieces, clearance)) return join;
  }
  return no_room();
}

}  // namespace

P scrap_side_normal(P f, core::CutDirection direction) {
  return direction == core::CutDirection::Climb ? P{-f.y, f.x} : P{f.y, -f.x};
}

double signed_tilt(const PassSettings& pass, core::CutDirection direction) {
  if (pass.sign == 0) return 0.0;
  return (pass.sign > 0) == (direction == core::CutDirection::Climb) ? -pass.tilt_deg : pass.tilt_deg;
}

// The sign of the distance from each end to the crossing decides between extending and trimming.
// If the first run ends 2 mm short of it, a 2 mm line is added; if it overshoots by 1 mm,
// trim_end_mm is -1. The second run mirrors this, with trim_start_mm positive.
CornerJoin miter_join(P a, P fa, P b, P fb, double tilt_deg, double feed_mm_min) {
  CornerJoin join;
  if (points_meet(a, b)) return join;
  const P x = meeting_point(a, fa, b, fb);
  const double lambda = dot(x - a, fa);
  if (lambda > 0 && !(x == a)) push_line(join.pieces, a, x, tilt_deg, feed_mm_min, CutKind::Profile);
  join.trim_end_mm = std::min(lambda, 0.0);
  const double mu = dot(x - b, fb);
  if (mu < 0 && !(x == b)) push_line(join.pieces, x, b, tilt_deg, feed_mm_min, CutKind::Profile);
  join.trim_start_mm = std::max(mu, 0.0);
  return join;
}

std::pair<double, double> corner_run_outs(double thickness_mm, double pivot_height_mm, core::CutDirection direction,
                                          P fa, P fb, const geometry::BevelProfile& faces_a,
                                          const geometry::BevelProfile& faces_b, const PassSettings& before,
                                          const PassSettings& after) {
  // Levels of both sides are needed, since either face can set the worst case at a depth where the
  // other has no level of its own.
  std::vector<double> levels = geometry::bevel_depth_levels(faces_a, thickness_mm);
  for (const double z : geometry::bevel_depth_levels(faces_b, thickness_mm)) levels.push_back(z);
  const double c = cross(fa, fb);
  const double e = dot(fa, fb);
  const double sigma = direction == core::CutDirection::Climb ? -1.0 : 1.0;
  // Sideways position of the kerf's part-side edge at height z, positive toward the scrap. The
  // tilt's share grows with the distance from the pivot, which is greatest at z = 0.
  const auto kerf_edge = [&](const PassSettings& p, double z) {
    return p.sign * std::tan(p.angle_deg * deg_rad) * (pivot_height_mm + thickness_mm - z) + p.offset_mm -
           p.kerf_mm / (2 * std::cos(p.angle_deg * deg_rad));
  };
  double out = 0.0;
  double in = 0.0;
  if (std::fabs(c) > parallel_cross) {
    for (const double z : levels) {
      const double f1 = geometry::bevel_inset_at(faces_a, thickness_mm, z);
      const double f2 = geometry::bevel_inset_at(faces_b, thickness_mm, z);
      // sigma * c is the sine of the turn, made positive for outside corners, and e its cosine.
      // For a 120 degree turn with no inset and a kerf edge at 5, this is 5 * 0.5 / 0.866, about
      // 2.9 mm. The largest value over the levels wins, and never less than 0.
      out = std::max(out, -(f2 + kerf_edge(before, z) * e) / (sigma * c));
      in = std::max(in, -(f1 + kerf_edge(after, z) * e) / (sigma * c));
    }
  }
  // Half a kerf is added even at parallel directions, where the loop above is skipped.
  return {out + before.kerf_mm / 2, in + after.kerf_mm / 2};
}

// Tests run from the simplest join to the most costly: square passes, then turns slight enough to
// miter, then inside stops and outside loops. An inside corner between a square and a tilted pass
// ends in inside_corner's refusal, while the same pair at an outside corner gets a loop.
expected<CornerJoin, geometry::Issue> join_passes_at_corner(const JoinContext& ctx, const JoinCorner& corner,
                                                            const PassSettings& pa, std::span<const PathPiece> a,
                                                            const PassSettings& pb, std::span<const PathPiece> b) {
  // back() and front() below need a piece on each side.
  if (a.empty() || b.empty()) return unexpected(bevel_failure("A side of this loop is too short to bevel.", std::nullopt));
  const P end_a = seg_to(a.back().seg);
  const P start_b = b.front().from;
  const double c = cross(corner.fa, corner.fb);
  const double turn = std::atan2(c, dot(corner.fa, corner.fb));
  const bool climb = ctx.direction == core::CutDirection::Climb;
  // Outside means turning away from the scrap side, which is on the left with Climb and on the
  // right with Conventional.
  const bool outside = climb ? c < 0 : c > 0;
  const double feed = std::min(pa.feed_mm_min, pb.feed_mm_min);

  if (pa.sign == 0 && pb.sign == 0) {
    if (!outside) return miter_join(end_a, corner.fa, start_b, corner.fb, 0.0, feed);
    CornerJoin join;
    if (!points_meet(end_a, start_b)) {
      // An arc about the vertex keeps the head at its offset from the corner point; its sense
      // follows the corner's turn.
      join.pieces.push_back({{Arc{start_b, corner.vertex, c > 0}, end_a}, 0.0, 0.0, feed, CutKind::Profile});
    }
    return join;
  }

  const double tilt_a = signed_tilt(pa, ctx.direction);
  const double tilt_b = signed_tilt(pb, ctx.direction);
  double reach = lateral_reach(pa, ctx);
  double dk;
  if (outside) {
    // The miter point lies 1 / cos(turn / 2) times as far out as the path itself; dk is the
    // excess. At 9 degrees it is about 0.0031, so a reach of 10 mm errs by 0.031 mm and passes the
    // 0.04 limit below, while 16 mm gives 0.049 and fails.
    dk = 1 / std::cos(std::fabs(turn) / 2) - 1;
    reach = std::max(reach - pa.kerf_mm / (2 * std::cos(pa.angle_deg * deg_rad)), 0.0);
  } else {
    dk = 1 - std::cos(turn);
  }
  // All four conditions are needed: a miter has a single tilt for both sides and no room to change
  // it. Testing this before the inside and outside cases spares slight bends along a curve from a
  // stop or a loop.
  const bool smooth = std::fabs(tilt_a - tilt_b) <= 0.01 && std::fabs(turn) < smooth_turn_rad &&
                      std::fabs(pa.angle_deg - pb.angle_deg) <= 0.01 && dk * reach <= 0.04;
  if (smooth) return miter_join(end_a, corner.fa, start_b, corner.fb, tilt_a, feed);
  if (!outside) return inside_corner(ctx, corner, pa, a, pb, b, end_a, start_b, turn);
  return outside_corner(ctx, corner, pa, pb, end_a, start_b, turn);
}

}  // namespace torvane::cam
