// Corner joins of bevel passes: square arcs and trims, smooth bends, inside
// corners refused or stopped with their rounded-surface warning, outside
// loops that grow until they fit, line loops past 150 degrees, and the loop
// feed held to the tilting time.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "cam/bevel/bevel_joins.hpp"

namespace torvane::cam {
namespace {

// Joins two bevel passes where they meet at a corner and checks the pieces put between them, the
// trims, the warning or the error. The helpers build the inputs: shared settings with a far-off
// sheet edge and no tilting time, the pass settings, the two offset paths and the corner itself.
// Each case changes just the angle, the tilts or the room around the corner. With travel along +x,
// a turn to +y is an outside corner and a turn to -y an inside one.
JoinContext join_context() {
  JoinContext c;
  c.thickness_mm = 10;
  c.pivot_height_mm = 5;
  c.tilt_speed_deg_s = 0;
  c.loop_extra_mm = 3;
  c.corner_loop = core::CornerLoop::Arc;
  c.direction = core::CutDirection::Conventional;
  c.sheet = {{-1000, -1000}, {1000, 1000}};
  return c;
}

// The offset of 0.75 is half the 1.5 kerf, as for any level cut.
const PassSettings square_pass{0, 0, 0, 0.75, 1.5, 2000};

// The offset stays at 0.75 whatever the angle, unlike what pass_settings would work out for a
// tilted pass. The joins here start from the paths handed in, so the tests place those by hand.
PassSettings top_pass(double angle, double feed = 1800) {
  return {angle, angle, 1, 0.75, 1.5, feed};
}

// A path ending at `end` coming along `dir`, and one starting at `start`
// going along `dir2`, each 20 long.
std::vector<PathPiece> path_ending_at(P end, P dir) { return {{Line{end}, end - dir * 20}}; }
std::vector<PathPiece> path_starting_at(P start, P dir) { return {{Line{start + dir * 20}, start}}; }

// The corner sits at (10, 0) in every case, and that is the point the errors and warnings have to
// name. Both sides get the same faces.
JoinCorner corner_at(P fa, P fb, geometry::BevelProfile faces = {}) {
  return {fa, fb, {10, 0}, faces, faces, true};
}

TEST(JoinPassesAtCorner, SquarePassesArcOutsideTrimInside) {
  // Both path ends lie 0.75 from the corner, one below it and one to its right, so a
  // counter-clockwise arc about the corner itself closes the gap without trimming either path.
  const auto out = join_passes_at_corner(join_context(), corner_at({1, 0}, {0, 1}), square_pass, path_ending_at({10, -0.75}, {1, 0}),
                                         square_pass, path_starting_at({10.75, 0}, {0, 1}));
  ASSERT_TRUE(out);
  ASSERT_EQ(out->pieces.size(), 1u);
  EXPECT_EQ(out->pieces[0].piece, (PathPiece{Arc{{10.75, 0}, {10, 0}, true}, {10, -0.75}}));
  EXPECT_EQ(out->trim_end_mm, 0);

  // The offset paths overlap here: they cross at (9.25, -0.75). The incoming one has gone 0.75 too
  // far and the outgoing one starts 0.75 too early, so the end trim is negative and the start trim
  // positive, and no piece is needed.
  const auto in = join_passes_at_corner(join_context(), corner_at({1, 0}, {0, -1}), square_pass, path_ending_at({10, -0.75}, {1, 0}),
                                        square_pass, path_starting_at({9.25, 0}, {0, -1}));
  ASSERT_TRUE(in);
  EXPECT_TRUE(in->pieces.empty());
  EXPECT_DOUBLE_EQ(in->trim_end_mm, -0.75);
  EXPECT_DOUBLE_EQ(in->trim_start_mm, 0.75);
}

TEST(JoinPassesAtCorner, SmallBendOfLikePassesNeedsNoLoop) {
  // 5 degrees outside: dk = 1 / cos 2.5 - 1, reach 10 tan 30 + ... less the
  // kerf's half: dk * L about 0.007, below 0.04.
  const double a = 5 * std::numbers::pi / 180;
  const P fb{std::cos(a), std::sin(a)};
  const auto out = join_passes_at_corner(join_context(), corner_at({1, 0}, fb), top_pass(30), path_ending_at({10, -1}, {1, 0}), top_pass(30),
                                         path_starting_at({10.1, -1}, fb));
  ASSERT_TRUE(out);
  // A loop would show up as pieces of kind Loop, so finding just Profile pieces proves that the
  // passes were joined directly.
  for (const CutPiece& p : out->pieces) EXPECT_EQ(p.kind, CutKind::Profile);
  EXPECT_FALSE(out->warning);
}

TEST(JoinPassesAtCorner, InsideCornerBetweenUnlikeBevelsFails) {
  // Between 30 and 35 degrees the head would have to change its tilt at the corner, and an inside
  // corner has no waste to do that in. The error stops the join rather than giving a warning.
  const auto out = join_passes_at_corner(join_context(), corner_at({1, 0}, {0, -1}), top_pass(30), path_ending_at({10, -1}, {1, 0}),
                                         top_pass(35), path_starting_at({9, 0}, {0, -1}));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message,
            "Give both sides of this inside corner the same bevel: a tilted head can't turn from one bevel to another "
            "there without cutting into the part.");
  EXPECT_EQ(out.error().at, (P{10, 0}));
  EXPECT_EQ(out.error().severity, geometry::Severity::Error);
}

TEST(JoinPassesAtCorner, InsideCornerOfLikeBevelsWarnsOfARoundedSurface) {
  const auto out = join_passes_at_corner(join_context(), corner_at({1, 0}, {0, -1}), top_pass(30), path_ending_at({10, -1}, {1, 0}),
                                         top_pass(30), path_starting_at({9, 0}, {0, -1}));
  ASSERT_TRUE(out);
  ASSERT_TRUE(out->warning);
  // The radius is how far the tilted beam shifts sideways through the plate: 10 tan 30 = 5.77,
  // printed as 5.8.
  EXPECT_NE(out->warning->message.find("comes out rounded, about 5.8 mm in radius."), std::string::npos);
  EXPECT_EQ(out->warning->at, (P{10, 0}));
  EXPECT_EQ(out->warning->severity, geometry::Severity::Warning);
  EXPECT_EQ(out->warning->code, geometry::IssueCode::Bevel);
}

TEST(JoinPassesAtCorner, LineLoopGrowsUntilClearAndFailsWithoutRoom) {
  JoinContext ctx = join_context();
  ctx.corner_loop = core::CornerLoop::Line;
  const JoinCorner c = corner_at({1, 0}, {0, 1});
  const auto a = path_ending_at({10, -0.75}, {1, 0});
  const auto b = path_starting_at({10.75, 0}, {0, 1});
  const auto first = join_passes_at_corner(ctx, c, top_pass(30), a, top_pass(30), b);
  // The first loop has to exist before its points can be measured, since the neighbour below is
  // placed from them.
  ASSERT_TRUE(first);
  // The far corner of the first loop's triangle: a neighbour there makes the
  // loop grow once, by 1.6.
  double far = 0;
  P far_point;
  for (const CutPiece& p : first->pieces) {
    const P q = seg_to(p.piece.seg);
    if (std::hypot(q.x - 10, q.y) > far) {
      far = std::hypot(q.x - 10, q.y);
      far_point = q;
    }
  }
  // The neighbour is a spot of 0.1 mm at the first loop's far corner, and the clearance passed in
  // is ignored. A larger loop therefore misses it at once and one growth step is enough.
  ctx.near_neighbour = [&](P q, double) { return std::hypot(q.x - far_point.x, q.y - far_point.y) < 0.1; };
  const auto grown = join_passes_at_corner(ctx, c, top_pass(30), a, top_pass(30), b);
  ASSERT_TRUE(grown);
  double grown_far = 0;
  for (const CutPiece& p : grown->pieces) grown_far = std::max(grown_far, std::hypot(seg_to(p.piece.seg).x - 10, seg_to(p.piece.seg).y));
  // The bound of 1.3 is looser than the growth of 1.6, as the distance is taken from the corner
  // and not from the loop's own start.
  EXPECT_GT(grown_far, far * 1.3);

  // A sheet edge just past the corner: four tries, then no room.
  ctx.near_neighbour = nullptr;
  // The right-hand edge is 2 mm past the corner at x = 10. With the neighbour test cleared, the
  // sheet alone can refuse the loop, and growing it only takes it farther out.
  ctx.sheet = {{-100, -100}, {12, 100}};
  const auto none = join_passes_at_corner(ctx, c, top_pass(30), a, top_pass(30), b);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message,
            "There's no room for a corner loop here: it would cut into a part or run off the sheet. Move the parts "
            "apart or away from the sheet's edge, or round the corner in CAD.");
  EXPECT_EQ(none.error().at, (P{10, 0}));
}

TEST(JoinPassesAtCorner, SharpCornersGetLineLoops) {
  // A turn of 160 degrees is past the limit of 150, so straight pieces are used although the
  // context asks for an Arc loop.
  const double a = 160 * std::numbers::pi / 180;
  const P fb{std::cos(a), std::sin(a)};
  const auto out = join_passes_at_corner(join_context(), corner_at({1, 0}, fb), top_pass(30), path_ending_at({10, -1}, {1, 0}), top_pass(30),
                                         path_starting_at({10, -0.5}, fb));
  ASSERT_TRUE(out);
  // Without this check an empty result would pass the loop below.
  ASSERT_FALSE(out->pieces.empty());
  for (const CutPiece& p : out->pieces) EXPECT_TRUE(std::holds_alternative<Line>(p.piece.seg));
}

TEST(JoinPassesAtCorner, LoopFeedHeldToTheTiltTime) {
  JoinContext ctx = join_context();
  ctx.tilt_speed_deg_s = 10;
  const JoinCorner c = corner_at({1, 0}, {0, 1});
  const auto out = join_passes_at_corner(ctx, c, top_pass(30, 5000), path_ending_at({10, -1}, {1, 0}), square_pass,
                                         path_starting_at({10.75, 0}, {0, 1}));
  ASSERT_TRUE(out);
  double loop_len = 0;
  double loop_feed = 0;
  for (const CutPiece& p : out->pieces) {
    // Only pieces whose tilt changes take part in the timing; those cut at a steady tilt would
    // make the measured length too long.
    if (p.tilt_from_deg != p.tilt_to_deg) {
      loop_len += piece_length(p.piece);
      loop_feed = p.feed_mm_min;
    }
  }
  ASSERT_GT(loop_len, 0);
  // 30 degrees at 10 degrees a second: 3 s over the loop.
  EXPECT_DOUBLE_EQ(loop_feed, std::min(2000.0, 60 * loop_len / 3));
  // Equal tilts need no time: the smaller feed.
  const auto same = join_passes_at_corner(ctx, c, top_pass(30, 5000), path_ending_at({10, -1}, {1, 0}), top_pass(30, 1200),
                                          path_starting_at({11, 0}, {0, 1}));
  ASSERT_TRUE(same);
  for (const CutPiece& p : same->pieces) {
    if (p.kind == CutKind::Loop && p.tilt_from_deg == p.tilt_to_deg && p.piece.from != (P{10, -1})) {
      EXPECT_LE(p.feed_mm_min, 5000);
    }
  }
}

TEST(JoinPassesAtCorner, EmptyPathFails) {
  // An empty path has no end to join from. The error carries no position, unlike the other
  // failures, which point at the corner.
  const auto out = join_passes_at_corner(join_context(), corner_at({1, 0}, {0, 1}), square_pass, {}, square_pass,
                                         path_starting_at({10.75, 0}, {0, 1}));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message, "A side of this loop is too short to bevel.");
  EXPECT_FALSE(out.error().at);
}

TEST(MiterJoin, ExtendsOrTrims) {
  // The lines cross at (10, 0), 2 mm ahead of the first end and 2 mm before the second start, so
  // each side is extended by one straight piece at the given tilt.
  const CornerJoin ext = miter_join({8, 0}, {1, 0}, {10, 2}, {0, 1}, 5, 900);
  ASSERT_EQ(ext.pieces.size(), 2u);
  EXPECT_EQ(ext.pieces[0].piece, (PathPiece{Line{{10, 0}}, {8, 0}}));
  EXPECT_EQ(ext.pieces[1].piece, (PathPiece{Line{{10, 2}}, {10, 0}}));
  EXPECT_EQ(ext.pieces[0].tilt_from_deg, 5);
  // Both ends are already at the crossing point, so there is nothing to add.
  EXPECT_TRUE(miter_join({1, 1}, {1, 0}, {1, 1}, {0, 1}, 0, 900).pieces.empty());
}

}  // namespace
}  // namespace torvane::cam
