// Preparation of a sheet run: the rotation sets per allowed turns (the
// adaptive set's families included), nesting outlines with cover points and
// the fallback hull that still covers the arcs, footprints and their box
// fallback, one shape per part id (a mirrored twin its own), the first cover
// points winning, and fixed obstacles keeping their clearance.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "base/uuid.hpp"
#include "geometry/mirror.hpp"
#include "geometry/place.hpp"
#include "nest/place/collide.hpp"
#include "nest/place/place.hpp"
#include "nest/problem/prepare.hpp"
#include "nest/problem/problem_cells.hpp"

namespace {

using namespace torvane;
using namespace torvane::nest;
using kernel::P;

geometry::Part prep_part(std::vector<kernel::PlineVertex> vs, unsigned id = 1) {
  return geometry::new_part_with_issues(base::uuid_from_value(id), "p", {},
                                        {0, kernel::pline_from_vertices(vs, true), geometry::ContourRole::Outer}, {},
                                        {});
}

geometry::Part prep_polygon_part(std::vector<P> pts, unsigned id = 1) {
  std::vector<kernel::PlineVertex> vs;
  for (P p : pts) vs.push_back({p.x, p.y, 0.0});
  return prep_part(vs, id);
}

std::vector<P> prep_turned_rect(double w, double h, double deg) {
  const auto cs = geometry::rotation_cos_sin(deg);
  std::vector<P> out;
  for (P p : std::vector<P>{{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}})
    out.push_back({cs.cos * p.x - cs.sin * p.y, cs.sin * p.x + cs.cos * p.y});
  return out;
}

// The smallest distance between two angles round the circle.
double circle_gap(double a, double b) {
  const double d = std::fmod(std::abs(a - b), 360.0);
  return std::min(d, 360.0 - d);
}

void expect_distinct_angles(const std::vector<double>& angles) {
  for (std::size_t i = 0; i < angles.size(); ++i) {
    EXPECT_GE(angles[i], 0.0);
    EXPECT_LT(angles[i], 360.0);
    for (std::size_t j = i + 1; j < angles.size(); ++j) EXPECT_GT(circle_gap(angles[i], angles[j]), 0.001) << i << "," << j;
  }
}

TEST(RotationSet, EqualStepsPerAllowedTurns) {
  const std::vector<P> fp = prep_turned_rect(40, 10, 0);
  const P sheet{1000, 1000};
  struct Case {
    Turns turns;
    bool block;
    std::size_t n;
  };
  for (const Case c : {Case{Turns::as_drawn, false, 1}, Case{Turns::turns_90, false, 4}, Case{Turns::turns_45, false, 8},
                       Case{Turns::turns_15, false, 24}, Case{Turns::as_drawn, true, 1}, Case{Turns::turns_15, true, 4},
                       Case{Turns::any, true, 4}}) {
    const auto got = rotation_set(c.turns, c.block, fp, sheet);
    ASSERT_EQ(got.size(), c.n) << static_cast<int>(c.turns) << c.block;
    for (std::size_t i = 0; i < c.n; ++i) EXPECT_EQ(got[i], static_cast<double>(i) * 360.0 / c.n);
  }
}

TEST(RotationSet, AnyAddsOnlyTheFamiliesAPartNeeds) {
  const P sheet{1000, 1000};
  // An axis-parallel rectangle: the quarter turns alone.
  EXPECT_EQ(rotation_set(Turns::any, false, prep_turned_rect(40, 10, 0), sheet),
            (std::vector<double>{0, 90, 180, 270}));

  // A thin part drawn at 30 degrees gains the family that squares it up.
  const auto thin = rotation_set(Turns::any, false, prep_turned_rect(120, 8, 30), sheet);
  expect_distinct_angles(thin);
  ASSERT_GE(thin.size(), 8u);
  EXPECT_EQ(std::vector<double>(thin.begin(), thin.begin() + 4), (std::vector<double>{0, 90, 180, 270}));
  const double r = std::fmod(thin[4] + 30.0, 90.0);
  EXPECT_LT(std::min(r, 90.0 - r), 1e-6) << thin[4];

  // A square at 45 degrees: the smallest-box, pair and diagonal families all
  // come to 45 + k 90, which is added once.
  const auto diamond = rotation_set(Turns::any, false, prep_turned_rect(30, 30, 45), sheet);
  expect_distinct_angles(diamond);
  ASSERT_EQ(diamond.size(), 8u);
  for (std::size_t i = 4; i < 8; ++i) EXPECT_NEAR(std::fmod(diamond[i], 90.0), 45.0, 1e-6) << diamond[i];

}

TEST(RotationSet, RightAngleFamilySkipsAnglesAlreadyListed) {
  std::vector<double> angles{0, 90, 180, 270};
  add_right_angle_family(angles, -30.0);
  EXPECT_EQ(angles, (std::vector<double>{0, 90, 180, 270, 330, 60, 150, 240}));
  add_right_angle_family(angles, 359.9995);  // within 0.001 of 0 the other way round
  add_right_angle_family(angles, 60.0009);
  EXPECT_EQ(angles.size(), 8u);
  add_right_angle_family(angles, 60.002);
  EXPECT_EQ(angles.size(), 12u);
}

// The outline's ring through many points of its true arcs.
std::vector<P> true_outline_points(const kernel::Pline& pl) { return kernel::pline_points_within(pl, 1e-6); }

// Every point lies inside the closed polyline (or within eps of it).
void expect_covers(const kernel::Pline& outline, std::span<const P> pts, double eps, const char* what) {
  for (const P& p : pts) {
    const auto near = kernel::pline_closest_point(outline, p);
    ASSERT_TRUE(near);
    EXPECT_TRUE(kernel::pline_contains_point(outline, p) || near->distance <= eps)
        << what << ": " << p.x << "," << p.y << " is " << near->distance << " outside";
  }
}

TEST(NestingOutline, CoversTheContourAndItsCoverPoints) {
  // A disc of radius 20 drawn clockwise.
  const geometry::Part disc = prep_part({{20, 0, -1}, {-20, 0, -1}});
  // No hull of three points: the contour itself, arcs and sense kept.
  EXPECT_EQ(nesting_outline(disc, {}), disc.outer.pline);
  EXPECT_EQ(nesting_outline(disc, std::vector<P>{{50, 0}, {60, 0}}), disc.outer.pline);

  // Points inside change nothing but the sense and the arcs' flattening.
  const std::vector<P> inside{{1, 1}, {-2, 0}, {0, 3}};
  const kernel::Pline same = nesting_outline(disc, inside);
  EXPECT_GT(kernel::pline_signed_area(same), 0.0);
  EXPECT_NEAR(kernel::pline_signed_area(same), 400 * std::numbers::pi, 0.01 * 2 * std::numbers::pi * 20);
  expect_covers(same, true_outline_points(disc.outer.pline), 1e-5, "disc");

  // A lead-in reaching out to the right: one loop over the disc and the
  // points.
  const std::vector<P> lead{{18, -3}, {30, 0}, {18, 3}};
  const kernel::Pline with_lead = nesting_outline(disc, lead);
  expect_covers(with_lead, true_outline_points(disc.outer.pline), 1e-5, "disc and lead");
  expect_covers(with_lead, lead, 1e-5, "lead points");
  EXPECT_GT(kernel::pline_signed_area(with_lead), 400 * std::numbers::pi + 10);
}

TEST(NestingOutline, FallbackHullStillCoversConvexArcs) {
  // A U with round outer corners (radius 20); points across the opening
  // close a hole in the union, so the outline is the hull of the contour and
  // the points, over the arcs flattened outward rather than their chords.
  const double b = std::tan(std::numbers::pi / 8);
  const geometry::Part u = prep_part({{20, 0, 0},
                                      {80, 0, b},
                                      {100, 20, 0},
                                      {100, 100, 0},
                                      {70, 100, 0},
                                      {70, 30, 0},
                                      {30, 30, 0},
                                      {30, 100, 0},
                                      {0, 100, 0},
                                      {0, 20, b}});
  const std::vector<P> bar{{5, 99}, {95, 99}, {50, 98}};
  const kernel::Pline outline = nesting_outline(u, bar);
  for (const auto& v : outline.vertices) EXPECT_EQ(v.bulge, 0.0);
  EXPECT_GT(kernel::pline_signed_area(outline), 0.0);
  // The hull over the top: the U's notch is inside it.
  EXPECT_TRUE(kernel::pline_contains_point(outline, P{50, 60}));
  expect_covers(outline, true_outline_points(u.outer.pline), 1e-9, "U");
  expect_covers(outline, bar, 1e-9, "bar");
}

TEST(FootprintPoints, GrowsAboutTheCentreOrFallsBackToTheBox) {
  const geometry::Part sq = prep_polygon_part({{10, 20}, {30, 20}, {30, 40}, {10, 40}});
  const P c = geometry::part_reference_point(sq);
  // Spacing 0 still grows by 0.005; the ring is counter-clockwise about the
  // centre and holds the grown square.
  const auto fp = footprint_points(sq.outer.pline, footprint_grow(0.0), c);
  EXPECT_GT(kernel::ring_signed_area(fp), 0.0);
  double min_x = 1e9, max_y = -1e9;
  for (P p : fp) {
    min_x = std::min(min_x, p.x);
    max_y = std::max(max_y, p.y);
  }
  EXPECT_NEAR(min_x, -10.005, 1e-9);
  EXPECT_NEAR(max_y, 10.005, 1e-9);
  // A clockwise outline grows outward as well.
  kernel::Pline cw = sq.outer.pline;
  kernel::pline_invert(cw);
  EXPECT_NEAR(kernel::ring_signed_area(footprint_points(cw, 2.0, c)),
              kernel::ring_signed_area(footprint_points(sq.outer.pline, 2.0, c)), 1e-9);
  // No grow: the outline itself.
  EXPECT_NEAR(kernel::ring_signed_area(footprint_points(sq.outer.pline, 0.0, c)), 400.0, 1e-9);

  // A flat outline has no ring with area: its box grown, about the centre.
  const kernel::Pline flat = kernel::pline_from_points(std::vector<P>{{0, 0}, {10, 0}}, true);
  EXPECT_EQ(footprint_points(flat, 0.0, P{5, 0}), (std::vector<P>{{-5, 0}, {5, 0}, {5, 0}, {-5, 0}}));
  EXPECT_EQ(footprint_points(kernel::Pline{}, 1.0, P{3, 4}), (std::vector<P>{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}));
}

std::shared_ptr<const geometry::Part> shared(geometry::Part p) {
  return std::make_shared<const geometry::Part>(std::move(p));
}

NestItem prep_item(std::shared_ptr<const geometry::Part> part, unsigned id, std::vector<P> cover = {}) {
  return {std::move(part), std::move(cover), base::uuid_from_value(1000 + id), false};
}

TEST(PrepareProblem, OneShapePerPartIdTheFirstCoverPointsWin) {
  const auto l = shared(prep_polygon_part({{0, 0}, {60, 0}, {60, 15}, {15, 15}, {15, 40}, {0, 40}}, 1));
  const auto twin = shared(geometry::mirror_part(*l));
  const auto sq = shared(prep_polygon_part({{0, 0}, {20, 0}, {20, 20}, {0, 20}}, 2));
  NestInput in;
  in.usable = {{0, 0}, {500, 300}};
  in.spacing = 2.0;
  in.turns = Turns::turns_90;
  in.max_sheets = 0;
  in.gather = Gather::top_left;
  const std::vector<P> reach{{20, 0}, {40, 0}, {30, -30}};
  in.items = {prep_item(sq, 0, reach), prep_item(l, 1), prep_item(sq, 2), prep_item(twin, 3), prep_item(l, 4)};
  const NestProblem p = prepare_problem(in);
  ASSERT_EQ(p.parts.size(), 3u);
  EXPECT_EQ(p.instance_part, (std::vector<std::uint64_t>{0, 1, 0, 2, 1}));
  EXPECT_EQ(p.sheet_limit, 1u);
  EXPECT_EQ(p.gather, Gather::top_left);
  EXPECT_EQ(p.sheet_box, in.usable);
  // The square's shape carries the first item's cover points, reaching 40
  // below the square's centre, grown by 1.005 (and at most the 0.1 of the
  // outward flattening more).
  auto lowest = [](const NestPart& part) {
    double y = 0;
    for (P q : part.footprint) y = std::min(y, q.y);
    return y;
  };
  EXPECT_LE(lowest(p.parts[0]), -41.005 + 1e-9);
  EXPECT_GE(lowest(p.parts[0]), -41.105);
  EXPECT_EQ(p.parts[0].part_area, 400.0);
  // The twin's footprint is the L's mirrored about the vertical axis.
  EXPECT_NEAR(p.parts[2].footprint_area, p.parts[1].footprint_area, 1e-9);
  std::vector<P> mirrored;
  for (P q : p.parts[1].footprint) mirrored.push_back({-q.x, q.y});
  EXPECT_TRUE(std::is_permutation(mirrored.begin(), mirrored.end(), p.parts[2].footprint.begin(),
                                  [](P a, P b) { return std::abs(a.x - b.x) < 1e-7 && std::abs(a.y - b.y) < 1e-7; }));
  // The first cover points win only within one part id: the same part under
  // different cover points first gives the other shape.
  NestInput swapped = in;
  std::swap(swapped.items[0].cover_points, swapped.items[2].cover_points);
  EXPECT_NEAR(lowest(prepare_problem(swapped).parts[0]), -11.005, 1e-9);
}

TEST(PrepareProblem, StopsBeforeTheNextPartAndKnowsASpacingWiderThanTheSheet) {
  const auto a = shared(prep_polygon_part({{0, 0}, {20, 0}, {20, 20}, {0, 20}}, 1));
  const auto b = shared(prep_polygon_part({{0, 0}, {30, 0}, {0, 30}}, 2));
  NestInput in;
  in.usable = {{0, 0}, {500, 300}};
  in.spacing = 2.0;
  in.items = {prep_item(a, 0), prep_item(a, 1), prep_item(b, 2)};
  in.fixed.push_back(FixedItem{FixedKind::copy, 0, 100, 100, 0, 0, false, a, {}});
  int asked = 0;
  EXPECT_FALSE(prepare_problem_until(in, [&] { return ++asked == 2; })) << "stopped before the second part";
  EXPECT_EQ(asked, 2);
  asked = 0;
  const auto whole = prepare_problem_until(in, [&] { return ++asked > 3; });
  ASSERT_TRUE(whole);
  EXPECT_EQ(asked, 3) << "once per distinct part and per fixed item";
  EXPECT_EQ(whole->parts.size(), 2u);
  // Twice half the spacing plus 0.005 must fit the shorter side, 300.
  for (const auto& [spacing, none] : std::vector<std::pair<double, bool>>{
           {299.99, false}, {300.0, true}, {1e9, true}, {4294967296.0, true}, {std::nan(""), true}}) {
    in.spacing = spacing;
    EXPECT_EQ(spacing_leaves_no_room(in), none) << spacing;
  }
}

TEST(PrepareProblem, MirroredAndPlainCopiesNestWithTheirTrueShapes) {
  const auto l = shared(prep_polygon_part({{0, 0}, {60, 0}, {60, 15}, {15, 15}, {15, 40}, {0, 40}}, 1));
  const auto twin = shared(geometry::mirror_part(*l));
  const double spacing = 2.0;
  // Laid greedily; checked with the mirrored copies as the job has them: the
  // L's record laid mirrored.
  auto findings_with = [&](std::shared_ptr<const geometry::Part> mirrored_record) {
    NestInput in;
    in.usable = {{0, 0}, {160, 110}};
    in.spacing = spacing;
    in.turns = Turns::turns_90;
    for (unsigned k = 0; k < 6; ++k) in.items.push_back(prep_item(k % 2 ? l : mirrored_record, k));
    const NestProblem problem = prepare_problem(in);
    PlacerCache cache;
    std::vector<geometry::Instance> copies;
    for (std::size_t k = 0; k < in.items.size(); ++k) {
      const std::uint64_t part = problem.instance_part[k];
      std::vector<std::uint64_t> orients(problem.parts[part].orientations.size());
      for (std::uint64_t o = 0; o < orients.size(); ++o) orients[o] = o;
      const auto r = place_one(cache, problem, 0, part, orients, 1e9, false);
      if (!r) continue;
      commit_placement(cache, problem, part, r->orientation, r->x, r->y);
      const bool mirrored = k % 2 == 0;
      copies.push_back({in.items[k].id, l->id,
                        geometry::Placement{r->x, r->y, problem.parts[part].orientations[r->orientation].angle_deg,
                                            mirrored, 0},
                        false, mirrored});
    }
    EXPECT_EQ(copies.size(), 6u);
    LayoutCheckContext ctx;
    ctx.sheet_box = in.usable;
    ctx.usable_box = in.usable;
    ctx.spacing = spacing;
    OverlapShapeCache shapes;
    const PartMap map{{l->id, l.get()}};
    return check_overlaps(shapes, map, copies, ctx);
  };
  EXPECT_TRUE(findings_with(twin).empty());
  // Nesting the mirrored copies with the unmirrored L's shape would overlap.
  EXPECT_FALSE(findings_with(l).empty());
}

TEST(FixedObstacleShape, CutAreaKeepsExactlyItsClearance) {
  const auto cut = shared(prep_polygon_part({{0, 0}, {100, 0}, {100, 50}, {0, 50}}, 9));
  FixedItem f;
  f.kind = FixedKind::cut_area;
  f.clearance = 5.0;
  f.part = cut;
  f.x = 250;  // the area's centre on the sheet
  f.y = 125;
  f.rotation_deg = 90;
  f.sheet = 3;
  // Parts grow by 1.005 themselves, so the area grows by 3.995.
  auto box_of = [](const FixedObstacle& o) {
    kernel::Rect b{{1e9, 1e9}, {-1e9, -1e9}};
    for (const auto& piece : o.pieces)
      for (P q : piece) {
        b.min = {std::min(b.min.x, q.x), std::min(b.min.y, q.y)};
        b.max = {std::max(b.max.x, q.x), std::max(b.max.y, q.y)};
      }
    return b;
  };
  const FixedObstacle o = fixed_obstacle_shape(f, 2.0);
  EXPECT_EQ(o.sheet, 3u);
  const kernel::Rect b = box_of(o);
  EXPECT_NEAR(b.min.x, 250 - 25 - 3.995, 1e-9);
  EXPECT_NEAR(b.max.x, 250 + 25 + 3.995, 1e-9);
  EXPECT_NEAR(b.min.y, 125 - 50 - 3.995, 1e-9);
  EXPECT_NEAR(b.max.y, 125 + 50 + 3.995, 1e-9);
  // A clearance below the parts' own growth: the area itself.
  f.clearance = 0.5;
  EXPECT_NEAR(box_of(fixed_obstacle_shape(f, 2.0)).min.x, 225, 1e-9);
  // A locked copy grows like a movable part.
  f.kind = FixedKind::copy;
  EXPECT_NEAR(box_of(fixed_obstacle_shape(f, 2.0)).min.x, 225 - 1.005, 1e-9);
}

}  // namespace

namespace {

std::vector<std::array<double, 5>> orientation_list(const NestPart& part) {
  std::vector<std::array<double, 5>> out;
  for (const PartOrientation& o : part.orientations) out.push_back({o.angle_deg, o.min_x, o.max_x, o.min_y, o.max_y});
  return out;
}

void expect_same_problem(const NestProblem& got, const NestProblem& fresh, const std::string& what) {
  EXPECT_EQ(got.instance_part, fresh.instance_part) << what;
  ASSERT_EQ(got.parts.size(), fresh.parts.size()) << what;
  for (std::size_t k = 0; k < got.parts.size(); ++k) {
    EXPECT_EQ(got.parts[k].footprint, fresh.parts[k].footprint) << what << " part " << k;
    EXPECT_EQ(got.parts[k].pieces, fresh.parts[k].pieces) << what << " part " << k;
    EXPECT_EQ(orientation_list(got.parts[k]), orientation_list(fresh.parts[k])) << what << " part " << k;
    EXPECT_EQ(got.parts[k].right_angle, fresh.parts[k].right_angle) << what << " part " << k;
    EXPECT_EQ(got.parts[k].footprint_area, fresh.parts[k].footprint_area) << what << " part " << k;
    EXPECT_EQ(got.parts[k].part_area, fresh.parts[k].part_area) << what << " part " << k;
  }
}

TEST(PreparedShapes, GiveTheProblemAFreshPreparationGives) {
  // A disc (arcs), an L with a lead's cover points, its mirrored twin and a
  // long diagonal bar, on two sheets: the any turns follow the sheet.
  const auto disc = shared(prep_part({{0, 0, 1}, {30, 0, 1}}, 1));
  const auto l = shared(prep_polygon_part({{0, 0}, {60, 0}, {60, 15}, {15, 15}, {15, 40}, {0, 40}}, 2));
  const auto twin = shared(geometry::mirror_part(*l));
  const auto bar = shared(prep_polygon_part({{0, 0}, {10, 0}, {210, 200}, {200, 200}}, 3));
  const std::vector<P> lead{{-6, 20}, {-3, 25}};
  for (const Turns turns : {Turns::turns_90, Turns::any, Turns::turns_15}) {
    const auto store = std::make_shared<PreparedShapes>();
    for (const kernel::Rect& usable : {kernel::Rect{{0, 0}, {500, 300}}, kernel::Rect{{0, 0}, {250, 2500}}}) {
      NestInput in;
      in.usable = usable;
      in.spacing = 2.0;
      in.turns = turns;
      in.items = {prep_item(disc, 0), prep_item(l, 1, lead), prep_item(twin, 2), prep_item(bar, 3),
                  prep_item(l, 4, lead), prep_item(disc, 5)};
      const NestProblem fresh = prepare_problem(in);
      in.shapes = store;
      const std::string what = "turns " + std::to_string(static_cast<int>(turns)) + " sheet " +
                               std::to_string(usable.max.x);
      expect_same_problem(prepare_problem(in), fresh, what + ", first");
      expect_same_problem(prepare_problem(in), fresh, what + ", again");
      // The store knows a part by its cover points too, not by its id alone.
      NestInput swapped = in;
      std::swap(swapped.items[1].cover_points, swapped.items[4].cover_points);
      swapped.items[1].cover_points = {};
      NestInput swapped_fresh = swapped;
      swapped_fresh.shapes.reset();
      expect_same_problem(prepare_problem(swapped), prepare_problem(swapped_fresh), what + ", other cover");
      EXPECT_EQ(store->outline(l, in.items[1].cover_points), nesting_outline(*l, lead)) << what;
    }
  }
}

TEST(PreparedShapes, KeepTheLatestQuickProblems) {
  const auto sq = shared(prep_polygon_part({{0, 0}, {20, 0}, {20, 20}, {0, 20}}, 1));
  NestInput in;
  in.usable = {{0, 0}, {100, 100}};
  in.spacing = 1.0;
  in.items = {prep_item(sq, 0), prep_item(sq, 1)};
  PreparedShapes store;
  int made = 0;
  const PreparedShapes::MakeProblem make = [&]() -> std::optional<NestProblem> {
    ++made;
    return prepare_problem(in);
  };
  const auto obstacle = [](double x) {
    return std::vector<FixedObstacle>{{{{{x, 0}, {x + 5, 0}, {x + 5, 5}}}, 0}};
  };
  const auto first = store.quick_problem(in, obstacle(0), make);
  EXPECT_EQ(store.quick_problem(in, obstacle(0), make), first) << "the same copies, sheet and obstacles";
  EXPECT_EQ(made, 1);
  // Other copies of the same part (ids alone differ) are the same problem.
  NestInput others = in;
  others.items[0].id = base::uuid_from_value(77);
  EXPECT_EQ(store.quick_problem(others, obstacle(0), make), first);
  EXPECT_NE(store.quick_problem(in, obstacle(1), make), first) << "other obstacles";
  EXPECT_EQ(made, 2);
  // The latest kept_problems are kept: the first has gone after as many others.
  for (std::size_t k = 0; k < PreparedShapes::kept_problems; ++k) (void)store.quick_problem(in, obstacle(10.0 + k), make);
  EXPECT_NE(store.quick_problem(in, obstacle(0), make), first);
  EXPECT_EQ(made, 3 + static_cast<int>(PreparedShapes::kept_problems));
  // Nothing is kept of a run with fixed items, nor when there was no problem.
  NestInput fixed = in;
  fixed.fixed.push_back(FixedItem{FixedKind::copy, 0, 50, 50, 0, 0, false, sq, {}});
  const int before = made;
  (void)store.quick_problem(fixed, {}, make);
  (void)store.quick_problem(fixed, {}, make);
  EXPECT_EQ(made, before + 2);
  EXPECT_FALSE(store.quick_problem(in, obstacle(99), [] { return std::optional<NestProblem>{}; }));
}

}  // namespace
