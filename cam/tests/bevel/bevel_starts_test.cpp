// Starts of bevel chains: the start point on a closed chain, its overcut and
// leads, the level pierce and run-up of a tilted start, the pierce search of
// an open chain on plasma, the size of leads and the cut-away regions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "cam/bevel/bevel_starts.hpp"

namespace torvane::cam {
namespace {

BevelSetup start_setup() {
  BevelSetup s;
  s.thickness_mm = 10;
  s.pivot_height_mm = 5;
  s.max_tilt_deg = 45;
  s.loop_extra_mm = 3;
  return s;
}

CutSettings start_settings(core::Process process = core::Process::Plasma) {
  CutSettings s;
  s.cut_width_mm = 1.5;
  s.feed_mm_min = 2000;
  s.cut_direction = core::CutDirection::Conventional;
  s.process = process;
  return s;
}

BevelLoop start_loop(std::vector<P> corners, bool hole = false) {
  BevelLoop l;
  l.contour = kernel::pline_from_points(corners, true);
  l.lead_in = {core::LeadKind::Line, 4, 0};
  l.feed_mm_min = 1500;
  l.is_hole = hole;
  return l;
}

// The closed path of straight pieces through the points, at one tilt and feed.
std::vector<CutPiece> ring(const std::vector<P>& pts, double tilt = 0, double feed = 2000) {
  std::vector<CutPiece> out;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    out.push_back({{Line{pts[(i + 1) % pts.size()]}, pts[i]}, tilt, tilt, feed, CutKind::Profile});
  }
  return out;
}

struct StartFixture {
  BevelLoop loop;
  BevelSetup setup = start_setup();
  CutSettings settings = start_settings();
  StartDistances distances{4, 3.75, 60};
  std::vector<ToolpathOp> emitted;
  std::vector<kernel::Pline> cut_away;
  NeighbourTest near;
  StartContext context() const { return {loop, setup, settings, distances, near, emitted, cut_away}; }
};

void expect_near(P a, P b) {
  EXPECT_NEAR(a.x, b.x, 0.05);
  EXPECT_NEAR(a.y, b.y, 0.05);
}

const std::vector<P> rect100x50{{0, 0}, {100, 0}, {100, 50}, {0, 50}};

TEST(PlaceChainStart, ClosedChainStartsMidwayAlongTheLaterLongSide) {
  StartFixture f;
  f.loop = start_loop(rect100x50);
  // The path runs outside the part, counter-clockwise: Conventional keeps the
  // part on its left.
  const auto start = place_chain_start(f.context(), ring({{0, -1}, {100, -1}, {100, 51}, {0, 51}}), true);
  ASSERT_TRUE(start);
  const std::vector<CutPiece>& p = start->pieces;
  ASSERT_GE(p.size(), 2u);
  EXPECT_EQ(p[0].kind, CutKind::LeadIn);
  expect_near(p[1].piece.from, {50, 51});  // the top side comes later than the bottom one
  // Line lead of at least 4 on the scrap side (right of travel toward -x: up).
  EXPECT_NEAR(start->pierce.x, 50, 1e-9);
  EXPECT_GT(start->pierce.y, 51 + 3.99);
  EXPECT_EQ(std::get<Line>(p[0].piece.seg).to, p[1].piece.from);
  // Closed: ends where it starts, no lead-out without one.
  expect_near(seg_to(p.back().piece.seg), {50, 51});
  EXPECT_EQ(p.back().kind, CutKind::Profile);
}

TEST(PlaceChainStart, UserStartAndOvercutIntoTheNextPiece) {
  StartFixture f;
  f.loop = start_loop(rect100x50);
  f.loop.start = P{30.02, -8};
  f.settings.overcut_mm = 3;
  // The first piece after the start is 2 mm long.
  const std::vector<P> pts{{0, -1}, {30, -1}, {32, -1}, {100, -1}, {100, 51}, {0, 51}};
  const auto start = place_chain_start(f.context(), ring(pts), true);
  ASSERT_TRUE(start);
  const std::vector<CutPiece>& p = start->pieces;
  expect_near(p[1].piece.from, {30, -1});
  ASSERT_GE(p.size(), 3u);
  const CutPiece& over2 = p[p.size() - 1];
  const CutPiece& over1 = p[p.size() - 2];
  EXPECT_EQ(over1.kind, CutKind::Overcut);
  EXPECT_EQ(over2.kind, CutKind::Overcut);
  expect_near(over1.piece.from, {30, -1});
  expect_near(seg_to(over1.piece.seg), {32, -1});
  expect_near(seg_to(over2.piece.seg), {33, -1});
}

TEST(PlaceChainStart, TiltedClosedStartPiercesLevelAndRunsUp) {
  StartFixture f;
  f.loop = start_loop(rect100x50);
  f.loop.lead_out = core::Lead{core::LeadKind::Line, 2, 0};
  f.setup.tilt_speed_deg_s = 10;
  // The path is cut at its bevel row's feed, slower than the loop's 1500.
  const auto start =
      place_chain_start(f.context(), ring({{0, -1}, {100, -1}, {100, 51}, {0, 51}}, 30, 1200), true);
  ASSERT_TRUE(start);
  const std::vector<CutPiece>& p = start->pieces;
  ASSERT_GE(p.size(), 3u);
  // A tilted start takes an arc lead; the pierce lies 5 mm back along its tangent.
  const CutPiece& rise = p[0];
  const CutPiece& lead = p[1];
  ASSERT_TRUE(std::holds_alternative<Arc>(lead.piece.seg));
  EXPECT_EQ(rise.piece.from, start->pierce);
  EXPECT_NEAR(piece_length(rise.piece), 5, 1e-9);
  EXPECT_EQ(seg_to(rise.piece.seg), lead.piece.from);
  EXPECT_EQ(rise.tilt_from_deg, 0);
  EXPECT_EQ(rise.tilt_to_deg, 30);
  EXPECT_LE(rise.feed_mm_min, 100 + 1e-9);
  EXPECT_EQ(lead.tilt_from_deg, 30);
  EXPECT_EQ(lead.feed_mm_min, 1200);  // the lead-in at full tilt cuts at the row's feed
  EXPECT_EQ(lead.kind, CutKind::LeadIn);
  // So does the tilted lead-out.
  const CutPiece& out = p.back();
  EXPECT_EQ(out.kind, CutKind::LeadOut);
  EXPECT_EQ(out.tilt_from_deg, 30);
  EXPECT_EQ(out.feed_mm_min, 1200);
}

TEST(PlaceChainStart, HolePierceMustLieInsideTheHole) {
  StartFixture f;
  // A 6 mm square hole: the tilted lead and its run-up leave it.
  f.loop = start_loop({{0, 0}, {0, 6}, {6, 6}, {6, 0}}, true);
  const auto start = place_chain_start(f.context(), ring({{1, 1}, {1, 5}, {5, 5}, {5, 1}}, 30), true);
  ASSERT_FALSE(start);
  EXPECT_EQ(start.error().message,
            "This hole is too small to start its bevel in: the torch must pierce level inside it and tilt before it "
            "cuts. Make the bevel smaller, or the hole bigger.");
  EXPECT_FALSE(start.error().at);
}

TEST(PlaceChainStart, OpenChainSearchesForSolidPlateOnPlasma) {
  StartFixture f;
  f.loop = start_loop(rect100x50);
  // A neighbour 1.6 mm beside the lead's line from x = -9 to -2: the pierce
  // points at 4, 6 and 8 come within w/2 + 1 of it, the one at 10 does not,
  // and the lead itself keeps more than w/2 - 0.05 from it.
  f.near = [](P p, double radius) {
    const double dx = std::max({-9.0 - p.x, 0.0, p.x + 2.0});
    const double dy = std::max({-3.5 - p.y, 0.0, p.y + 2.6});
    return std::hypot(dx, dy) < radius;
  };
  const std::vector<CutPiece> side{{{Line{{100, -1}}, {0, -1}}, 0, 0, 2000, CutKind::Profile}};
  const auto searched = place_chain_start(f.context(), side, false);
  ASSERT_TRUE(searched);
  expect_near(searched->pierce, {-10, -1});
  // The lead-out runs straight on by the lead-in's length.
  expect_near(seg_to(searched->pieces.back().piece.seg), {104, -1});
  EXPECT_EQ(searched->pieces.back().kind, CutKind::LeadOut);

  f.settings.process = core::Process::Waterjet;
  const auto straight = place_chain_start(f.context(), side, false);
  ASSERT_TRUE(straight);
  expect_near(straight->pierce, {-4, -1});

  f.settings.process = core::Process::Plasma;
  f.near = [](P, double) { return true; };
  const auto blocked = place_chain_start(f.context(), side, false);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().at, (P{0, -1}));
}

TEST(PlaceChainStart, OpenChainPierceKeepsClearOfEarlierCuts) {
  StartFixture f;
  f.loop = start_loop(rect100x50);
  // An earlier level cut across x = -6 (pierce clearance 3.75): 4, 6, 8 lie
  // within it, 10 does not.
  f.emitted = {Rapid{{-6, -40}}, Pierce{{-6, -40}, {}}, Cut{Line{{-6, 40}}, 2000, CutKind::Profile}, TorchOff{}};
  const std::vector<CutPiece> side{{{Line{{100, -1}}, {0, -1}}, 0, 0, 2000, CutKind::Profile}};
  const auto start = place_chain_start(f.context(), side, false);
  ASSERT_TRUE(start);
  expect_near(start->pierce, {-10, -1});
}

TEST(LeadSize, GrowsPastTheBeveledKerfAndTurnsToAnArcWhenTilted) {
  const BevelLoop loop = start_loop(rect100x50);
  const core::Lead lead{core::LeadKind::Line, 1, 1};
  // On the scrap side, 2 mm out: m = -2 + 0.75 + 1 < 1, so the lead stays.
  EXPECT_EQ(lead_size(lead, {50, -2}, 0, loop, start_setup(), start_settings()), lead);
  // Inside the part by 2 mm: m = 2 + 0.75 + 1.
  const core::Lead in = lead_size(lead, {50, 2}, 0, loop, start_setup(), start_settings());
  EXPECT_DOUBLE_EQ(in.length_mm, 3.75);
  EXPECT_EQ(in.kind, core::LeadKind::Line);
  // Tilted 30: the kerf half is 0.75 / cos 30.
  const core::Lead tilted = lead_size(lead, {50, 0}, -30, loop, start_setup(), start_settings());
  EXPECT_EQ(tilted.kind, core::LeadKind::Arc);
  EXPECT_NEAR(tilted.radius_mm, 0.75 / std::cos(std::numbers::pi / 6) + 1, 1e-12);
  // Far out on the scrap side (an A bevel's path) a tilted Line lead keeps
  // its length as the arc's radius, and a lead of no size half the kerf.
  const core::Lead out = lead_size({core::LeadKind::Line, 4, 0}, {50, -4}, -30, loop, start_setup(), start_settings());
  EXPECT_EQ(out.kind, core::LeadKind::Arc);
  EXPECT_EQ(out.radius_mm, 4);
  const core::Lead none = lead_size({core::LeadKind::Line, 0, 0}, {50, -4}, -30, loop, start_setup(), start_settings());
  EXPECT_NEAR(none.radius_mm, 0.75 / std::cos(std::numbers::pi / 6), 1e-12);
}

TEST(RecordCutRegion, TheTopPathAndTheBottomTraceEnclose) {
  std::vector<kernel::Pline> regions;
  record_cut_region(ring({{0, 0}, {20, 0}, {20, 20}, {0, 20}}, 30), {}, start_setup(), regions);
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_TRUE(kernel::pline_contains_point(regions[0], {10, 10}));
  // Counter-clockwise at +30: the trace lies 8.66 mm to the right, outside
  // the square.
  EXPECT_TRUE(kernel::pline_contains_point(regions[1], {-5, 10}));
  EXPECT_FALSE(kernel::pline_contains_point(regions[0], {-5, 10}));
}

}  // namespace
}  // namespace torvane::cam
