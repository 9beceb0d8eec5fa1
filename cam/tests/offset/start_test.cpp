// Start candidates of kerf loops, snapped starts, leads and lead clearance.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "cam/offset/kerf.hpp"
#include "cam/offset/measure.hpp"
#include "cam/offset/start.hpp"
#include "cam/offset/walks.hpp"

namespace torvane::cam {
namespace {

using kernel::Pline;

// Runs counter-clockwise from the origin, so the outside of the rectangle lies to the right of
// travel; the normals expected in the tests below depend on that.
Pline start_rect(double w, double h) {
  return Pline{{{0, 0, 0}, {w, 0, 0}, {w, h, 0}, {0, h, 0}}, true};
}

// Looks through the whole list, so a test using it says nothing about the order of candidates. The
// 1e-9 tolerance absorbs rounding in computed points.
bool has_candidate_at(const std::vector<StartCandidate>& cs, P p) {
  for (const StartCandidate& c : cs)
    if (std::hypot(c.at.x - p.x, c.at.y - p.y) < 1e-9) return true;
  return false;
}

void expect_near_point(P got, P want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-9) << what;
  EXPECT_NEAR(got.y, want.y, 1e-9) << what;
}

// A 2 mm cut width gives the half cut of 1 that the offset tests pass as a plain number. Leads and
// overcut stay at their defaults, and each test sets just what it needs.
CutSettings lead_settings(core::CutDirection dir) {
  CutSettings s;
  s.cut_width_mm = 2.0;
  s.cut_direction = dir;
  return s;
}

// The first side runs along +x and the next one leaves b at angle a, so the turn at b equals deg.
// A turn of 29.9 degrees gives no candidate there, while 30 does: the limit itself counts as a
// corner, even after rounding in cos and sin.
TEST(StartCandidates, CornerThreshold) {
  for (const double deg : {29.9, 30.0}) {
    const double a = deg * std::numbers::pi / 180;
    const P b{100, 0};
    const Pline loop = kernel::pline_from_points(
        std::vector<P>{{0, 0}, b, {100 + 100 * std::cos(a), 100 * std::sin(a)}, {0, 200}}, true);
    EXPECT_EQ(has_candidate_at(choose_start_points(loop, 1.0), b), deg == 30.0) << deg;
  }
}

TEST(StartCandidates, RectangleKerfLoopRoundedCornersThenEdges) {
  const ContourOffset off = offset_for_cut(start_rect(60, 30), false, 1.0);
  ASSERT_EQ(off.outcome, OffsetOutcome::Loops);
  const auto cs = choose_start_points(off.loops[0], 1.0);
  ASSERT_GE(cs.size(), 7u);
  // A kerf loop rounds each outer corner with an arc of radius 1 about the outline's vertex. The
  // arc's middle lies at 45 degrees, so the corner at (0, 0) gives (-0.7071, -0.7071).
  const double d = std::sqrt(0.5);
  // The order matters here: corners come before edge middles, and the 60 mm edges before the 30 mm
  // one. Only the first seven entries are pinned, so further candidates may follow.
  const P expected[] = {{-d, -d}, {60 + d, -d}, {-d, 30 + d}, {60 + d, 30 + d},
                        {30, -1}, {30, 31},     {61, 15}};
  for (std::size_t k = 0; k < 7; ++k) expect_near_point(cs[k].at, expected[k], "candidate");
  // Leads go out of the outline: the lower-left corner's normal points down-left.
  expect_near_point(cs[0].normal, {-d, -d}, "corner normal");
  expect_near_point(cs[4].normal, {0, -1}, "edge normal");
  expect_near_point(cs[4].dir, {1, 0}, "edge dir");
}

TEST(StartCandidates, RoundHoleLoopGivesItsFourExtremes) {
  // Two bulge 1 half arcs make a counter-clockwise circle of radius 10. Inverting it gives the
  // clockwise sense of a hole, and the offset by 1 then shrinks it to radius 9, hence the extremes
  // at 9.
  Pline hole{{{10, 0, 1}, {-10, 0, 1}}, true};
  kernel::pline_invert(hole);
  const ContourOffset off = offset_for_cut(hole, true, 1.0);
  ASSERT_EQ(off.outcome, OffsetOutcome::Loops);
  const auto cs = choose_start_points(off.loops[0], 1.0);
  ASSERT_EQ(cs.size(), 4u);
  expect_near_point(cs[0].at, {0, -9}, "lowest");
  expect_near_point(cs[1].at, {0, 9}, "highest");
  expect_near_point(cs[2].at, {-9, 0}, "leftmost");
  expect_near_point(cs[3].at, {9, 0}, "rightmost");
  // The hole's loop runs clockwise; its normal points into the hole.
  expect_near_point(cs[0].dir, {-1, 0}, "dir at the lowest point");
  // The normal is dir turned a quarter to the right, (dir.y, -dir.x): here (-1, 0) gives (0, 1).
  // The same rule gives (0, -1) for the rectangle's bottom edge, so one formula serves outlines
  // and holes as long as their loops run in opposite senses.
  expect_near_point(cs[0].normal, {0, 1}, "normal at the lowest point");
}

// Two right-angle corners sit gap apart on a small step, and both turn sharply enough to be
// candidates. At 0.02 the second is dropped as a duplicate of the first, and at 0.03 both stay, so
// the merging distance lies between these values.
TEST(StartCandidates, NearDuplicatesDropped) {
  for (const double gap : {0.02, 0.03}) {
    const Pline loop = kernel::pline_from_points(
        std::vector<P>{{0, 0}, {10, 0}, {10, 5}, {10 + gap, 5}, {10 + gap, 10}, {0, 10}}, true);
    const auto cs = choose_start_points(loop, 1.0);
    EXPECT_TRUE(has_candidate_at(cs, {10, 5})) << gap;
    EXPECT_EQ(has_candidate_at(cs, {10 + gap, 5}), gap == 0.03) << gap;
  }
  EXPECT_TRUE(choose_start_points(Pline{}, 1.0).empty());
}

TEST(SnapStartPoint, OnEdgesAndCorners) {
  const Pline loop = start_rect(20, 10);
  // The point below the bottom edge drops straight onto it: (7, -3) becomes (7, 0), with the
  // edge's own direction and the outward normal.
  const auto edge = snap_start_point(loop, {7, -3});
  ASSERT_TRUE(edge);
  EXPECT_EQ(edge->at, (P{7, 0}));
  EXPECT_EQ(edge->dir, (P{1, 0}));
  EXPECT_EQ(edge->normal, (P{0, -1}));
  // The nearest point of the loop to (21, -1) is the vertex (20, 0), where no single edge gives
  // the direction. The result takes the bisector of the incoming (1, 0) and outgoing (0, 1), and
  // turns that to the right for the normal.
  const auto corner = snap_start_point(loop, {21, -1});
  ASSERT_TRUE(corner);
  EXPECT_EQ(corner->at, (P{20, 0}));
  const double d = std::sqrt(0.5);
  expect_near_point(corner->dir, {d, d}, "bisector");
  expect_near_point(corner->normal, {d, -d}, "bisector normal");
  // A single vertex has no segment to snap to, even when the polyline is marked closed, so callers
  // must handle an empty result.
  EXPECT_FALSE(snap_start_point(Pline{{{1, 1, 0}}, true}, {0, 0}));
}

TEST(LoopStartingAt, RestartsClosedLoopsOnly) {
  const Pline loop = start_rect(20, 10);
  // A start inside an edge becomes a new first vertex, which makes five out of four. The total
  // length must not change, since the loop still covers the same path.
  const Pline mid = loop_starting_at(loop, {5, 0});
  ASSERT_EQ(mid.vertices.size(), 5u);
  EXPECT_EQ(kernel::vertex_point(mid.vertices[0]), (P{5, 0}));
  EXPECT_NEAR(kernel::pline_length(mid), kernel::pline_length(loop), 1e-12);
  // A start within 1e-6 of a vertex reuses that vertex instead of adding one, so the loop gets no
  // tiny extra segment.
  const Pline at_vertex = loop_starting_at(loop, {20, 1e-6});
  ASSERT_EQ(at_vertex.vertices.size(), 4u);
  EXPECT_EQ(kernel::vertex_point(at_vertex.vertices[0]), (P{20, 0}));
  // An arc is split in two, keeping the path and its length.
  const Pline circle{{{5, 0, 1}, {-5, 0, 1}}, true};
  const Pline split = loop_starting_at(circle, {0, 5});
  EXPECT_EQ(split.vertices.size(), 3u);
  EXPECT_NEAR(kernel::pline_length(split), 10 * std::numbers::pi, 1e-9);
  // An open polyline comes back unchanged.
  Pline open = loop;
  open.closed = false;
  EXPECT_EQ(loop_starting_at(open, {5, 0}), open);
}

TEST(Leads, LeadInsAndLeadOuts) {
  const StartCandidate up{{10, 0}, {-1, 0}, {0, 1}};
  CutSettings s = lead_settings(core::CutDirection::Conventional);
  s.lead_in = core::Lead{core::LeadKind::Line, 5, 0};
  const Pline none;
  // The lead-in starts at the candidate plus length times normal: (10, 0) + 5 × (0, 1) = (10, 5).
  // Empty loops suffice because no overcut has to be walked. The settings ask for no lead-out, so
  // none comes back.
  const auto line = leads_for_start(none, none, up, s);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->lead_in.start, (P{10, 5}));
  EXPECT_EQ(line->lead_in.end, (P{10, 0}));
  EXPECT_FALSE(line->lead_out);

  const StartCandidate east{{0, 0}, {1, 0}, {0, -1}};
  const struct {
    core::CutDirection dir;
    P pierce;
    bool in_ccw;
    P out_end;
    bool out_ccw;
  } cases[] = {{core::CutDirection::Conventional, {-2, -2}, false, {2, -2}, false},
               {core::CutDirection::Climb, {2, -2}, true, {-2, -2}, true}};
  for (const auto& c : cases) {
    CutSettings a = lead_settings(c.dir);
    a.lead_in = core::Lead{core::LeadKind::Arc, 0, 2};
    const auto in = leads_for_start(none, none, east, a);
    ASSERT_TRUE(in);
    EXPECT_TRUE(in->lead_in.is_arc);
    EXPECT_EQ(in->lead_in.center, (P{0, -2}));
    EXPECT_EQ(in->lead_in.start, c.pierce);
    EXPECT_EQ(in->lead_in.ccw, c.in_ccw);
    const auto out = build_lead_out(none, none, east, core::Lead{core::LeadKind::Arc, 0, 2}, a);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->start, (P{0, 0}));
    EXPECT_EQ(out->center, (P{0, -2}));
    EXPECT_EQ(out->end, c.out_end);
    EXPECT_EQ(out->ccw, c.out_ccw);
  }
}

TEST(Leads, LeadOutLeavesWhereTheOvercutEnds) {
  const Pline loop = start_rect(20, 20);
  const core::Lead line4{core::LeadKind::Line, 4, 0};
  const struct {
    const char* name;
    core::CutDirection dir;
    double overcut;
    P at;
    P start, end;
  } cases[] = {
      {"no overcut", core::CutDirection::Conventional, 0.0, {5, 0}, {5, 0}, {5, -4}},
      {"overcut at the limit", core::CutDirection::Conventional, 1e-5, {5, 0}, {5, 0}, {5, -4}},
      {"overcut 3", core::CutDirection::Conventional, 3.0, {5, 0}, {8, 0}, {8, -4}},
      {"overcut 3 climbing", core::CutDirection::Climb, 3.0, {5, 0}, {2, 0}, {2, -4}},
      {"overcut round a corner", core::CutDirection::Conventional, 3.0, {19, 0}, {20, 2}, {24, 2}},
  };
  for (const auto& c : cases) {
    CutSettings s = lead_settings(c.dir);
    s.overcut_mm = c.overcut;
    const StartCandidate start{c.at, {1, 0}, {0, -1}};
    // For climb the second loop runs backwards, so the overcut goes from x = 5 to x = 2, yet the
    // lead-out must still go down, away from the part.
    const auto out = build_lead_out(loop, cut_loop_copy(loop, c.dir), start, line4, s);
    ASSERT_TRUE(out) << c.name;
    expect_near_point(out->start, c.start, c.name);
    expect_near_point(out->end, c.end, c.name);
  }
  // No loop to run the overcut along: no lead-out, so no leads for the start.
  CutSettings s = lead_settings(core::CutDirection::Conventional);
  s.overcut_mm = 3.0;
  s.lead_out = line4;
  EXPECT_FALSE(leads_for_start(loop, Pline{}, StartCandidate{{5, 0}, {1, 0}, {0, -1}}, s));
}

TEST(Leads, CentrePierce) {
  CutSettings s = lead_settings(core::CutDirection::Conventional);
  s.lead_in = core::Lead{core::LeadKind::Line, 3, 0};
  s.lead_out = core::Lead{core::LeadKind::Line, 3, 0};
  const StartCandidate bottom{{0, -5}, {-1, 0}, {0, 1}};
  // The lead-in spans the whole way from the centre to the start, 5 mm, so the configured length
  // of 3 has no effect. The lead-out set above is dropped as well.
  const PlannedStart line = centre_pierce_leads({0, 0}, bottom, s);
  EXPECT_EQ(line.lead_in.start, (P{0, 0}));
  EXPECT_EQ(line.lead_in.end, (P{0, -5}));
  EXPECT_FALSE(line.lead_in.is_arc);
  EXPECT_FALSE(line.lead_out);
  s.lead_in.kind = core::LeadKind::Arc;
  // The arc is a half circle with the line from pierce to start as its diameter. Its radius of 2.5
  // comes from that distance, not from the lead's radius, which is 0 here.
  const PlannedStart arc = centre_pierce_leads({0, 0}, bottom, s);
  EXPECT_TRUE(arc.lead_in.is_arc);
  EXPECT_EQ(arc.lead_in.center, (P{0, -2.5}));
  // The cut runs along dir (-1, 0): the half circle reaches the bottom of its
  // circle heading left, so it turns clockwise.
  EXPECT_FALSE(arc.lead_in.ccw);
  s.cut_direction = core::CutDirection::Climb;
  EXPECT_TRUE(centre_pierce_leads({0, 0}, bottom, s).lead_in.ccw);
}

TEST(LeadClearance, SheetContoursAndReach) {
  const double inf = std::numeric_limits<double>::infinity();
  const Pline square = start_rect(10, 10);
  const LeadObstacles sheet_only{kernel::Rect{{0, 0}, {100, 100}}, {}};
  // Clearance to the sheet is signed and the worst sample decides: the points lie 50 and 40
  // outside the left edge, so the result is -50. Inside the sheet it is the distance to the
  // nearest edge, 20 for (30, 20).
  EXPECT_EQ(lead_clearance(sheet_only, std::vector<P>{{-50, 50}, {-40, 50}}, 1.0), -50.0);
  EXPECT_EQ(lead_clearance(sheet_only, std::vector<P>{{30, 20}}, 1.0), 20.0);
  const LeadObstacles far{std::nullopt, {ContourBox{&square, {{0, 0}, {10, 10}}}}};
  // The third argument is the reach: a contour whose box lies farther away than that is not
  // measured and sets no limit, so infinity here means "nothing within reach", as it does for an
  // empty sample list.
  EXPECT_EQ(lead_clearance(far, std::vector<P>{{50, 50}}, 1.025), inf);
  EXPECT_EQ(lead_clearance(far, std::vector<P>{}, 1.025), inf);
  std::size_t evaluations = 0;
  // A NaN sample must not spoil the minimum: (11, 5) still gives its distance of 1 to the right
  // side. The counter shows that the contour was really measured.
  EXPECT_NEAR(lead_clearance(far, std::vector<P>{{11, 5}, {std::nan(""), 5}}, 1.025, &evaluations), 1.0, 1e-12);
  EXPECT_GT(evaluations, 0u);
  // An arc's quick box reaches its bulge: a point near the top of a
  // half-circle segment from (10, 0) to (0, 0) is measured.
  const Pline bump{{{10, 0, 1}, {0, 0, 0}}, false};
  const LeadObstacles arc{std::nullopt, {ContourBox{&bump, {{0, -5}, {10, 5}}}}};
  // A box around the two end points alone would be flat at y = 0, 5.5 from the sample and beyond
  // the reach of 1. With the bulge included the arc's top at (5, 5) is found, 0.5 away.
  EXPECT_NEAR(lead_clearance(arc, std::vector<P>{{5, 5.5}}, 1.0), 0.5, 1e-12);
}

TEST(LeadClearance, KerfLoopLiesHalfTheCutFromItsContour) {
  const Pline outline{{{0, 0, 0}, {40, 0, 0.3}, {40, 20, 0}, {25, 30, 0}, {0, 20, 0}}, true};
  const double r = 0.75;
  const ContourOffset off = offset_for_cut(outline, false, r);
  ASSERT_EQ(off.outcome, OffsetOutcome::Loops);
  const LeadObstacles own{std::nullopt, {ContourBox{&outline, *kernel::pline_extents(outline)}}};
  std::vector<P> samples;
  const MeasuredPath m = measure_path(pline_to_segs(off.loops[0]),
                                      kernel::vertex_point(off.loops[0].vertices[0]));
  for (std::size_t k = 0; k < m.segs.size(); ++k) {
    // A segment stores where it ends but not where it begins, so its start has to come from the
    // measured path.
    const auto pts = sample_segment(m.starts[k], m.segs[k], 0.05);
    samples.insert(samples.end(), pts.begin(), pts.end());
  }
  // The reach must exceed r, or a correct loop would lie at the edge of what is measured.
  EXPECT_NEAR(lead_clearance(own, samples, r + 0.025), r, 1e-4);
}

TEST(LeadClearance, LeadInRunningBackOverItsOwnContourDoesNotClear) {
  // A plate with a 3 mm notch; the start sits on the notch's kerf line and a
  // 5 mm lead-in crosses the notch into the far wall.
  const Pline plate = kernel::pline_from_points(
      std::vector<P>{{0, 0}, {40, 0}, {40, 20}, {21.5, 20}, {21.5, 5}, {18.5, 5}, {18.5, 20}, {0, 20}},
      true);
  const double r = 0.5;
  CutSettings s = lead_settings(core::CutDirection::Conventional);
  s.cut_width_mm = 2 * r;
  s.lead_in = core::Lead{core::LeadKind::Line, 5, 0};
  const LeadObstacles own{std::nullopt, {ContourBox{&plate, *kernel::pline_extents(plate)}}};
  // The left wall is at x = 18.5, so its kerf line is at x = 19, and the normal points across the
  // notch to the far wall at x = 21.5.
  const StartCandidate in_notch{{19, 12}, {0, 1}, {1, 0}};
  const auto crossing = leads_for_start(plate, plate, in_notch, s);
  ASSERT_TRUE(crossing);
  // The 5 mm lead starts at (24, 12), inside the plate, and its path crosses the far wall, where
  // clearance falls to about 0. The 0.0001 allows for rounding, as a start on the kerf line has a
  // clearance of just r.
  EXPECT_LT(planned_start_clearance(*crossing, own, r + 0.025), r - 0.0001);
  s.lead_in.length_mm = 1.5;  // stays inside the notch
  const auto inside = leads_for_start(plate, plate, in_notch, s);
  // With 1.5 mm the pierce is at (20.5, 12), 1 mm from the far wall, so the nearest contour is the
  // start's own wall at 0.5, which passes.
  EXPECT_GE(planned_start_clearance(*inside, own, r + 0.025), r - 0.0001);
}

}  // namespace
}  // namespace torvane::cam
