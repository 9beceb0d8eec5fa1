// Bevel path pieces: lengths of arcs both ways and of full circles, slicing,
// tilt ramps, conversion into steps, and the planner's probes.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "cam/bevel/bevel_cuts.hpp"

namespace torvane::cam {
namespace {

// Exercises the small geometry and tilt helpers that bevel toolpaths are built from. A segment
// holds just its end, so a path piece pairs it with a start point; pieces are measured, split and
// sliced by length, then given a tilt at both ends and a feed, and at last turned into steps. The
// later cases check the lookups that find the nearest profile point, drop traces too small to
// enclose anything and tell how near a point is to a part's material.
constexpr double half_turns = std::numbers::pi;

// The radius is 10, so the quarter from (10, 0) to (0, 10) is 5 pi long counter-clockwise and 15
// pi the other way round. An arc that ends where it starts counts as a full circle, not as zero
// length.
TEST(PathPieces, LengthsPointsAndSplits) {
  EXPECT_DOUBLE_EQ(piece_length({Arc{{0, 10}, {0, 0}, true}, {10, 0}}), 5 * half_turns);
  EXPECT_DOUBLE_EQ(piece_length({Arc{{0, 10}, {0, 0}, false}, {10, 0}}), 15 * half_turns);
  EXPECT_DOUBLE_EQ(piece_length({Arc{{1, 0}, {0, 0}, true}, {1, 0}}), 2 * half_turns);
  const PathPiece quarter{Arc{{0, 10}, {0, 0}, true}, {10, 0}};
  const P mid = point_at_fraction(quarter, 0.5);
  EXPECT_NEAR(mid.x, 10 / std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(mid.y, 10 / std::sqrt(2.0), 1e-12);
  // The split keeps the part before the fraction: the start stays at (10, 0) and the length
  // halves.
  const PathPiece half = split_piece_at(quarter, 0.5);
  EXPECT_EQ(half.from, (P{10, 0}));
  EXPECT_NEAR(piece_length(half), 2.5 * half_turns, 1e-12);
}

TEST(PathPieces, Slicing) {
  const std::vector<PathPiece> line{{Line{{10, 0}}, {0, 0}}};
  // The end of the range is past the 10 mm line, so it is cut back to the line's own end.
  const auto kept = slice_pieces(line, 2, 20);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0], (PathPiece{Line{{10, 0}}, {2, 0}}));
  // What would be left is 0.000005 mm long, too short to keep as a piece.
  EXPECT_TRUE(slice_pieces(line, 9.999995, 10).empty());
  // Across two pieces, an arc cut by rotation about its centre.
  const std::vector<PathPiece> run{{Line{{10, 0}}, {0, 0}}, {Arc{{10, 10}, {10, 5}, true}, {10, 0}}};
  // The arc is 5 pi long and the range ends 2.5 pi into it, halfway round from (10, 0) about (10,
  // 5), which is (15, 5).
  const auto both = slice_pieces(run, 5, 10 + 2.5 * half_turns);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].from, (P{5, 0}));
  EXPECT_NEAR(seg_to(both[1].seg).x, 15, 1e-12);
  EXPECT_NEAR(seg_to(both[1].seg).y, 5, 1e-12);
}

TEST(CutPieces, RampsAndSteps) {
  const std::vector<PathPiece> run{{Line{{5, 0}}, {0, 0}}, {Line{{20, 0}}, {5, 0}}};
  // The tilt grows with the length travelled: 5 of 20 mm gives 30 * 5 / 20 = 7.5 at the joint, and
  // both pieces must agree there.
  const auto ramp = cut_pieces_with_tilt_ramp(run, 0, 30, 900, CutKind::Profile);
  ASSERT_EQ(ramp.size(), 2u);
  EXPECT_EQ(ramp[0].tilt_from_deg, 0);
  EXPECT_DOUBLE_EQ(ramp[0].tilt_to_deg, 7.5);
  EXPECT_DOUBLE_EQ(ramp[1].tilt_from_deg, 7.5);
  EXPECT_DOUBLE_EQ(ramp[1].tilt_to_deg, 30);

  const std::vector<PathPiece> run2{{Line{{10, 0}}, {0, 0}}, {Line{{40, 0}}, {10, 0}}};
  double running = 0;
  // This form takes the ramp's total length and a running distance that it advances, so one ramp
  // can go on over several calls. Here 10 of 40 mm gives 20 * 10 / 40 = 5.
  const auto part = cut_pieces_with_tilt_ramp(run2, 40, running, 0, 20, 900, CutKind::Loop);
  EXPECT_DOUBLE_EQ(part[0].tilt_to_deg, 5);
  EXPECT_DOUBLE_EQ(part[1].tilt_from_deg, 5);
  EXPECT_DOUBLE_EQ(part[1].tilt_to_deg, 20);
  EXPECT_EQ(running, 40);
  double none = 0;
  // A ramp of no length has nothing to divide by, so the pieces hold the final tilt throughout.
  for (const CutPiece& p : cut_pieces_with_tilt_ramp(run2, 0, none, 0, 20, 900, CutKind::Loop)) {
    EXPECT_EQ(p.tilt_from_deg, 20);
    EXPECT_EQ(p.tilt_to_deg, 20);
  }

  const PathPiece seg{Line{{1, 0}}, {0, 0}};
  // A tilt change of 0.005 degrees counts as none and gives a plain Cut; 0.02 is enough for a
  // TiltCut.
  const std::vector<CutPiece> pieces{{seg, 20.005, 20.0, 800, CutKind::Profile}, {seg, 20, 20.02, 800, CutKind::Loop}};
  EXPECT_EQ(cut_pieces_to_ops(pieces), (std::vector<ToolpathOp>{Cut{Line{{1, 0}}, 800, CutKind::Profile},
                                                               TiltCut{Line{{1, 0}}, 20.02, 800, CutKind::Loop}}));
  const auto flat = cut_pieces_with_tilt(run, 12, 700, CutKind::LeadIn);
  EXPECT_EQ(flat[1], (CutPiece{run[1], 12, 12, 700, CutKind::LeadIn}));
}

TEST(CutPieces, DropShortPieces) {
  // The middle piece is 0.000005 mm long and goes. The last has equal ends too, but is measured
  // along its arc, so it survives.
  std::vector<CutPiece> pieces{{{Line{{5, 0}}, {0, 0}}, 0, 0, 1, CutKind::Profile},
                               {{Line{{5.000005, 0}}, {5, 0}}, 0, 0, 1, CutKind::Profile},
                               {{Arc{{6, 0}, {5.5, 0}, true}, {6, 0}}, 0, 0, 1, CutKind::Loop}};
  drop_short_pieces(pieces);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[1].kind, CutKind::Loop);  // the full circle stays
}

TEST(BevelProbes, NearestProfilePoint) {
  const std::vector<CutPiece> pieces{{{Line{{10, 0}}, {0, 0}}, 0, 0, 1, CutKind::LeadIn},
                                     {{Line{{10, 10}}, {10, 0}}, 0, 0, 1, CutKind::Profile},
                                     {{Line{{10, 0}}, {10, 10}}, 0, 0, 1, CutKind::Profile}};
  // No Profile piece after the seed: the seed.
  EXPECT_EQ(nearest_profile_point(std::span(pieces).first(1), 4, {3, P{1, 1}}, {0, 0}), (std::pair<std::size_t, P>{3, {1, 1}}));
  // Two Profile pieces equally near: the earlier.
  const auto got = nearest_profile_point(pieces, 0, {9, P{100, 100}}, {12, 5});
  // (12, 5) is 2 mm from both Profile pieces, which run along x = 10 in opposite directions, so
  // the index alone shows which one won.
  EXPECT_EQ(got.first, 1u);
  EXPECT_NEAR(got.second.y, 5, 1e-9);
}

TEST(BevelProbes, ClosedTraces) {
  // Two points or an empty list enclose no area; the three-point ring is the one that comes back.
  const auto traces = closed_traces(std::vector<P>{{0, 0}, {1, 0}}, {{{0, 0}, {1, 0}, {1, 1}}, {}});
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_TRUE(traces[0].closed);
  EXPECT_EQ(traces[0].vertices.size(), 3u);
}

TEST(BevelProbes, PointNearShape) {
  DepthShape plate;
  plate.outline = kernel::pline_from_points(std::vector<P>{{0, 0}, {100, 0}, {100, 100}, {0, 100}}, true);
  plate.holes.push_back(kernel::pline_from_points(std::vector<P>{{30, 30}, {30, 70}, {70, 70}, {70, 30}}, true));
  plate.extents = {{0, 0}, {100, 100}};
  // The point is 20 mm from the nearest hole edge, well beyond the radius of 5.
  EXPECT_FALSE(point_near_shape({50, 50}, 5, plate));  // hole 40 wide
  EXPECT_TRUE(point_near_shape({34, 50}, 5, plate));
  EXPECT_TRUE(point_near_shape({10, 10}, 0, plate));
  // A negative radius asks for depth: the point must lie in the material at least 3 mm from an
  // edge. (10, 10) is 10 mm deep, while (34, 50) is in the hole and fails.
  EXPECT_TRUE(point_near_shape({10, 10}, -3, plate));
  EXPECT_FALSE(point_near_shape({34, 50}, -3, plate));
  EXPECT_FALSE(point_near_shape({120, 50}, 5, plate));
  EXPECT_TRUE(point_near_shape({103, 50}, 5, plate));
}

}  // namespace
}  // namespace torvane::cam
