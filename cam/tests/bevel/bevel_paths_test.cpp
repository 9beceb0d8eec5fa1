// The bevel-head planner of one loop: chains per pass, their joins, starts
// and emission, the checks that end a loop's planning, and the neighbour
// test it keeps the other parts clear with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cam/bevel/bevel_paths.hpp"

namespace torvane::cam {
namespace {

// Plans whole loops and reads the result back as a list of steps. A contour with a bevel per
// segment goes in with the setup, the cut settings, the sheet and the other parts' outlines; out
// come steps or the error that ended the planning. In the planned loops a chain starts with a
// Rapid and a Pierce, goes through its lead, profile cuts and corner loops, and ends in a
// TorchOff, so the tests count these steps or look them up by position. The small helpers sort the
// steps by kind for that.
TEST(NeighbourOutlines, InsideOrWithinTheRadius) {
  const NeighbourOutlines none;
  // With no outlines nothing is near, however large the radius.
  EXPECT_FALSE(none.within({0, 0}, 100));
  const NeighbourOutlines n({kernel::pline_from_points(std::vector<P>{{10, 0}, {20, 0}, {20, 10}, {10, 10}}, true)});
  // A point inside an outline counts even with a radius of 0; outside, the distance to the edge
  // decides. (9.25, 5) is 0.75 from the edge at x = 10, between the two radii tried below.
  EXPECT_TRUE(n.within({15, 5}, 0));
  EXPECT_TRUE(n.within({9.25, 5}, 0.8));
  EXPECT_FALSE(n.within({9.25, 5}, 0.7));
  EXPECT_FALSE(n.within({0, 5}, 5));
  EXPECT_TRUE(n.within({0, 5}, 10.5));
}


geometry::Bevel v_bevel(double angle) { return {geometry::Bevel::V{angle}}; }
geometry::Bevel ytop_bevel(double angle, double land) { return {geometry::Bevel::YTop{angle, land}}; }
// On the round hole further down this bevel takes three passes, which shows as three pierces.
geometry::Bevel k_bevel() { return {geometry::Bevel::K{30, 30, 2, std::nullopt, std::nullopt}}; }

BevelSetup loop_setup() {
  BevelSetup s;
  s.thickness_mm = 10;
  s.pivot_height_mm = 5;
  s.max_tilt_deg = 45;
  s.loop_extra_mm = 3;
  return s;
}

CutSettings loop_settings(core::CutDirection direction = core::CutDirection::Conventional,
                          core::Process process = core::Process::Plasma) {
  CutSettings s;
  s.cut_width_mm = 1.5;
  s.feed_mm_min = 2000;
  s.cut_direction = direction;
  s.process = process;
  return s;
}

const kernel::Rect loop_sheet{{0, 0}, {1000, 1000}};

// A loop of the contour through `pts` with `bevel` on every listed segment.
BevelLoop beveled(std::vector<P> pts, std::vector<std::optional<geometry::Bevel>> bevels, bool hole = false) {
  BevelLoop l;
  l.contour = kernel::pline_from_points(pts, true);
  // The list may be shorter than the contour: segments past its end have no bevel, so an empty
  // list gives a level loop.
  l.segment_bevels = std::move(bevels);
  l.lead_in = {core::LeadKind::Line, 5, 0};
  l.feed_mm_min = 2000;
  // An arbitrary id that the pierce must carry on in its source.
  l.contour_id = 3;
  l.is_hole = hole;
  return l;
}

// Counter-clockwise from the bottom side, so the sides' bevels are listed bottom, right, top,
// left, and the first corner reached is (200, 100).
const std::vector<P> square{{100, 100}, {200, 100}, {200, 200}, {100, 200}};

template <class T>
std::size_t count_of(const std::vector<ToolpathOp>& ops) {
  return static_cast<std::size_t>(std::count_if(ops.begin(), ops.end(), [](const ToolpathOp& op) { return std::holds_alternative<T>(op); }));
}

CutKind kind_of(const ToolpathOp& op) {
  if (const auto* c = std::get_if<Cut>(&op)) return c->kind;
  if (const auto* t = std::get_if<TiltCut>(&op)) return t->kind;
  // Steps that cut nothing, such as Rapid or Pierce, also end up here. Mark is a kind none of the
  // tests look for, so such steps never match.
  return CutKind::Mark;
}

// The runs of consecutive Loop cuts.
std::size_t loop_runs(const std::vector<ToolpathOp>& ops) {
  std::size_t runs = 0;
  bool in = false;
  for (const ToolpathOp& op : ops) {
    const bool loop = kind_of(op) == CutKind::Loop;
    // A corner loop can be made of several pieces, so only the change from another step into a
    // Loop cut is counted.
    if (loop && !in) ++runs;
    in = loop;
  }
  return runs;
}

// Twice the signed area swept by the Profile cuts' end points.
double profile_turning(const std::vector<ToolpathOp>& ops) {
  std::vector<P> pts;
  for (const ToolpathOp& op : ops) {
    // Only plain Cut steps are taken, which is enough as the profile is cut at a steady tilt. Arcs
    // count by their end points alone, so the result is good for its sign and not as an exact
    // area.
    if (const auto* c = std::get_if<Cut>(&op); c && c->kind == CutKind::Profile) pts.push_back(seg_to(c->seg));
  }
  double a = 0;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const P p = pts[i];
    // The last point wraps round to the first, which closes the polygon. The sum is positive when
    // the profile runs counter-clockwise.
    const P q = pts[(i + 1) % pts.size()];
    a += p.x * q.y - q.x * p.y;
  }
  return a;
}

TEST(PlanBevelPaths, VOnASquareIsOneClosedChainLoopedAtEveryCorner) {
  const auto planned = plan_bevel_paths(beveled(square, {v_bevel(30), v_bevel(30), v_bevel(30), v_bevel(30)}),
                                        loop_setup(), loop_settings(), loop_sheet, {});
  // The message is only evaluated when the assertion fails, so error() isn't touched on a good
  // result.
  ASSERT_TRUE(planned) << planned.error().message;
  const std::vector<ToolpathOp>& ops = planned->ops;
  EXPECT_EQ(count_of<Rapid>(ops), 1u);
  EXPECT_EQ(count_of<Pierce>(ops), 1u);
  EXPECT_EQ(count_of<TorchOff>(ops), 1u);
  // One pierce and four loop runs mean that the torch stays on round all four corners.
  EXPECT_EQ(loop_runs(ops), 4u);
  const Pierce& pierce = std::get<Pierce>(ops[1]);
  EXPECT_EQ(pierce.at, planned->first_pierce);
  EXPECT_EQ(pierce.source.contour_id, 3u);
  EXPECT_EQ(std::get<Rapid>(ops[0]).to, pierce.at);
  // The head leans the beam away from the part (right of travel) at 30.
  for (const ToolpathOp& op : ops) {
    // Tilting is left to the leads and corner loops; a TiltCut on the profile would twist the
    // bevel's face.
    if (kind_of(op) == CutKind::Profile) {
      EXPECT_TRUE(std::holds_alternative<Cut>(op));
    }
  }
  // Steps 0 and 1 are the Rapid and the Pierce, so step 2 is the start of the lead, and it already
  // ramps the head from level to 30.
  EXPECT_TRUE(std::holds_alternative<TiltCut>(ops[2]));
  EXPECT_EQ(std::get<TiltCut>(ops[2]).to_deg, 30);
  // Conventional cutting keeps the contour's own counter-clockwise direction.
  EXPECT_GT(profile_turning(ops), 0);
  EXPECT_TRUE(planned->issues.empty());
}

TEST(PlanBevelPaths, ABottomBevelTiltsOnTheWayIn) {
  // The path of an A pass lies outside the part: the lead still runs up
  // from a level pierce, so the head is tilted before the profile.
  const geometry::Bevel a{geometry::Bevel::A{30}};
  const auto planned = plan_bevel_paths(beveled(square, {a, a, a, a}), loop_setup(), loop_settings(), loop_sheet, {});
  ASSERT_TRUE(planned) << planned.error().message;
  const std::vector<ToolpathOp>& ops = planned->ops;
  ASSERT_TRUE(std::holds_alternative<TiltCut>(ops[2]));
  // The bottom face's pass has the opposite sign to the top one, hence -30. The lead has two
  // pieces: one that tilts, then one at full tilt before the profile starts.
  EXPECT_EQ(std::get<TiltCut>(ops[2]).to_deg, -30);
  EXPECT_EQ(kind_of(ops[3]), CutKind::LeadIn);
  EXPECT_EQ(kind_of(ops[4]), CutKind::Profile);
}

TEST(PlanBevelPaths, SecondPassesChainAfterTheFirst) {
  const geometry::Bevel y = ytop_bevel(30, 2);
  const auto all = plan_bevel_paths(beveled(square, {y, y, y, y}), loop_setup(), loop_settings(), loop_sheet, {});
  ASSERT_TRUE(all) << all.error().message;
  // A Y needs a tilted pass and a square one for its land, and each closed chain has its own
  // approach, pierce and shut-off.
  EXPECT_EQ(count_of<Rapid>(all->ops), 2u);
  EXPECT_EQ(count_of<Pierce>(all->ops), 2u);
  EXPECT_EQ(count_of<TorchOff>(all->ops), 2u);
  // The square pass comes second and cuts level.
  const auto second = std::find_if(all->ops.begin() + 1, all->ops.end(),
                                   [](const ToolpathOp& op) { return std::holds_alternative<Rapid>(op); });
  EXPECT_EQ(std::count_if(second, all->ops.end(), [](const ToolpathOp& op) { return std::holds_alternative<TiltCut>(op); }), 0);

  // One beveled side: a closed chain of all four sides, then that side alone.
  const auto one = plan_bevel_paths(beveled(square, {y}), loop_setup(), loop_settings(), loop_sheet, {});
  ASSERT_TRUE(one) << one.error().message;
  EXPECT_EQ(count_of<Pierce>(one->ops), 2u);
  EXPECT_EQ(count_of<TorchOff>(one->ops), 2u);
  // The search starts after the first step, which is the first chain's own Rapid, so it finds
  // where the second chain begins.
  const auto open = std::find_if(one->ops.begin() + 1, one->ops.end(),
                                 [](const ToolpathOp& op) { return std::holds_alternative<Rapid>(op); });
  ASSERT_NE(open, one->ops.end());
  const std::vector<ToolpathOp> tail(open, one->ops.end());
  // An open chain doesn't come back to its start, so it needs a lead out as well as a lead in. The
  // last step is the shut-off, which puts the lead out one before it.
  EXPECT_EQ(kind_of(tail[2]), CutKind::LeadIn);
  EXPECT_EQ(kind_of(tail[tail.size() - 2]), CutKind::LeadOut);
  for (const ToolpathOp& op : tail) {
    if (kind_of(op) == CutKind::Profile) {
      // The square pass runs half the 1.5 kerf outside the bottom side at y = 100.
      EXPECT_NEAR(std::get<Line>(std::get<Cut>(op).seg).to.y, 99.25, 1e-9);
    }
  }
}

TEST(PlanBevelPaths, ABeveledSideEndingAtAnInsideCornerFails) {
  // An L: the side from (100, 50) to (50, 50) ends at the inside corner.
  const std::vector<P> ell{{0, 0}, {100, 0}, {100, 50}, {50, 50}, {50, 100}, {0, 100}};
  // Travel turns from -x to +y at (50, 50), a right turn and so an inside corner. The sheet
  // reaches far past the contour on all sides, which keeps its edge from causing the failure.
  const auto planned = plan_bevel_paths(
      beveled(ell, {std::nullopt, std::nullopt, ytop_bevel(30, 2)}), loop_setup(), loop_settings(),
      {{-500, -500}, {500, 500}}, {});
  ASSERT_FALSE(planned);
  // The first pass already meets the corner with a tilted and a square cut.
  EXPECT_EQ(planned.error().message,
            "Give both sides of this inside corner the same bevel: a tilted head can't turn from one bevel to another "
            "there without cutting into the part.");
  EXPECT_EQ(planned.error().at, (P{50, 50}));
}

TEST(PlanBevelPaths, HolesOnPlasmaTakeOnePassOnly) {
  // A round hole of radius 30, clockwise, K all round.
  BevelLoop hole;
  hole.contour.closed = true;
  // A bulge of -1 is a clockwise half circle, so two of them about (500, 500) make the hole.
  hole.contour.vertices = {{530, 500, -1}, {470, 500, -1}};
  hole.segment_bevels = {k_bevel(), k_bevel()};
  hole.lead_in = {core::LeadKind::Line, 5, 0};
  hole.feed_mm_min = 1000;
  hole.is_hole = true;
  const auto plasma = plan_bevel_paths(hole, loop_setup(), loop_settings(), loop_sheet, {});
  ASSERT_FALSE(plasma);
  EXPECT_EQ(plasma.error().message,
            "A plasma torch can't cut the second pass of a Y, X or K bevel on a hole: the slug has dropped by then and "
            "there is no plate to start on. Use V or A on holes.");
  // The same hole is accepted on a waterjet, so the process alone decides and not the shape or its
  // bevel.
  const auto water = plan_bevel_paths(hole, loop_setup(),
                                      loop_settings(core::CutDirection::Conventional, core::Process::Waterjet),
                                      loop_sheet, {});
  ASSERT_TRUE(water) << water.error().message;
  EXPECT_EQ(count_of<Pierce>(water->ops), 3u);
  for (const ToolpathOp& op : water->ops) {
    if (const auto* p = std::get_if<Pierce>(&op)) {
      // Every pierce has to fall inside the hole's contour, in the slug; outside it the part
      // itself would be pierced.
      EXPECT_TRUE(kernel::pline_contains_point(hole.contour, p->at));
    }
  }
}

TEST(PlanBevelPaths, TiltLimitAndBevelChecks) {
  const auto with_row = [](double tilt) {
    BevelSetup s = loop_setup();
    // The row maps the 30 degree bevel to another head tilt, so the limit is tested on the tilt
    // from the table and not on the bevel's angle.
    s.rows = {{30, tilt, 1.5, 1800, 0}};
    return plan_bevel_paths(beveled(square, {v_bevel(30), v_bevel(30), v_bevel(30), v_bevel(30)}), s,
                            loop_settings(), loop_sheet, {});
  };
  // The limit of 45 has a small tolerance: 0.005 over still passes and 0.02 over fails. The
  // message rounds to one decimal, which is why both of its numbers read 45.0.
  EXPECT_TRUE(with_row(45.005));
  const auto past = with_row(45.02);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().message,
            "This bevel needs the head to tilt 45.0°, past its largest tilt of 45.0°. Make the bevel smaller, or check "
            "the bevel table.");
  // The tilt concerns the bevel as a whole, so no single point is named.
  EXPECT_FALSE(past.error().at);

  // A D shape: the bottom line runs into a tangent half circle and the top
  // line, one side; V 30 on the line and V 31 on the arc.
  BevelLoop d;
  d.contour.closed = true;
  // The bulge of 1 makes a half circle of radius 50 about (200, 150). It leaves the bottom line
  // and enters the top one without a corner, so the three segments count as one side, and that
  // side can't hold both 30 and 31.
  d.contour.vertices = {{100, 100, 0}, {200, 100, 1}, {200, 200, 0}, {100, 200, 0}};
  d.segment_bevels = {v_bevel(30), v_bevel(31), v_bevel(30)};
  d.lead_in = {core::LeadKind::Line, 5, 0};
  const auto changing = plan_bevel_paths(d, loop_setup(), loop_settings(), loop_sheet, {});
  ASSERT_FALSE(changing);
  EXPECT_EQ(changing.error().message,
            "A bevel changes partway along a side of this loop. Give the whole side one bevel in Edit Part.");

  // A land of 12 mm can't fit in a 10 mm plate, so the bevel is refused before any path is made.
  const auto too_deep = plan_bevel_paths(beveled(square, {ytop_bevel(30, 12)}), loop_setup(), loop_settings(),
                                         loop_sheet, {});
  ASSERT_FALSE(too_deep);
  EXPECT_NE(too_deep.error().message.find("don't fit the 10.00 mm plate"), std::string::npos);
}

TEST(PlanBevelPaths, ClimbCutsTheOtherWayWithTheOtherTilt) {
  const std::vector<std::optional<geometry::Bevel>> v{v_bevel(30), v_bevel(30), v_bevel(30), v_bevel(30)};
  const auto climb =
      plan_bevel_paths(beveled(square, v), loop_setup(), loop_settings(core::CutDirection::Climb), loop_sheet, {});
  ASSERT_TRUE(climb) << climb.error().message;
  // Climb runs the contour backwards, which turns the area's sign. The part is then on the other
  // side of travel, so the same bevel needs the opposite tilt.
  EXPECT_LT(profile_turning(climb->ops), 0);
  EXPECT_EQ(std::get<TiltCut>(climb->ops[2]).to_deg, -30);
  EXPECT_EQ(loop_runs(climb->ops), 4u);
}

TEST(PlanBevelPaths, HeadLevelsAfterTheLastTiltedCut) {
  BevelSetup s = loop_setup();
  s.tilt_speed_deg_s = 15;
  const std::vector<std::optional<geometry::Bevel>> v{v_bevel(30), v_bevel(30), v_bevel(30), v_bevel(30)};
  const auto timed = plan_bevel_paths(beveled(square, v), s, loop_settings(), loop_sheet, {});
  ASSERT_TRUE(timed) << timed.error().message;
  // The head levels after the torch is off, so this last move cuts nothing.
  ASSERT_TRUE(std::holds_alternative<TorchOff>(timed->ops[timed->ops.size() - 2]));
  // Going from 30 degrees to level at 15 degrees a second takes 2 seconds.
  EXPECT_EQ(std::get<Tilt>(timed->ops.back()), (Tilt{0, 2}));
  s.tilt_speed_deg_s = 0;
  const auto untimed = plan_bevel_paths(beveled(square, v), s, loop_settings(), loop_sheet, {});
  ASSERT_TRUE(untimed);
  // A tilt speed of 0 means no time is counted: the levelling step is still there, with 0 seconds.
  EXPECT_EQ(std::get<Tilt>(untimed->ops.back()), (Tilt{0, 0}));
  // A level loop ends at its TorchOff.
  const auto level = plan_bevel_paths(beveled(square, {}), s, loop_settings(), loop_sheet, {});
  ASSERT_TRUE(level);
  EXPECT_TRUE(std::holds_alternative<TorchOff>(level->ops.back()));
}

TEST(PlanBevelPaths, CornerLoopsKeepOffTheSheetEdgeAndOtherParts) {
  const std::vector<std::optional<geometry::Bevel>> v{v_bevel(30), v_bevel(30), v_bevel(30), v_bevel(30)};
  // The sheet's edge is 1 mm outside the square, too near for a loop round the corner. Planning
  // stops at the first corner that can't be joined.
  const auto edge = plan_bevel_paths(beveled(square, v), loop_setup(), loop_settings(), {{99, 99}, {1000, 1000}}, {});
  ASSERT_FALSE(edge);
  EXPECT_EQ(edge.error().at, (P{200, 100}));  // the first corner in cutting order
  // The neighbour stands 3 mm to the right of the square and reaches past both of its right-hand
  // corners, while the sheet leaves plenty of room, so here it is the part that blocks the loop.
  const NeighbourOutlines close({kernel::pline_from_points(std::vector<P>{{203, 50}, {260, 50}, {260, 250}, {203, 250}}, true)});
  const auto crowded = plan_bevel_paths(beveled(square, v), loop_setup(), loop_settings(), loop_sheet, close);
  ASSERT_FALSE(crowded);
  EXPECT_NE(crowded.error().message.find("no room for a corner loop"), std::string::npos);
}

}  // namespace
}  // namespace torvane::cam
