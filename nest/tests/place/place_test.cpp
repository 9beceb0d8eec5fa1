// The prepared problem and the placer: distinct orientations and shared
// no-fit cells, free regions with obstacles and after commits, place_one on
// an empty sheet and with a NaN vertex, the placer against the layout check,
// and the once-only cells under many threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "base/random.hpp"
#include "geometry/part.hpp"
#include "geometry/place.hpp"
#include "kernel/offset.hpp"
#include "kernel/overlay.hpp"
#include "nest/place/collide.hpp"
#include "nest/problem/footprint_ring.hpp"
#include "nest/place/place.hpp"
#include "nest/problem/problem.hpp"
#include "nest/problem/ring_point.hpp"

namespace {

using namespace torvane;
using namespace torvane::nest;
using kernel::P;
using kernel::Rect;

// The ring runs counter-clockwise about the origin and does not repeat its first vertex. Its half
// extents are therefore the distances from a placement point to the part's sides, from which the
// tests below work out inner-fit edges by hand.
Ring rect_ring(double w, double h) { return {{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}}; }

// Builds a problem with one part, one copy of it and a sheet limit of 1. The part area is passed
// as 1.0 whatever the footprint, so a test that uses this helper must not rest on part areas.
NestProblem one_part_problem(Ring footprint, std::vector<double> angles, Rect sheet, Gather gather,
                             std::vector<FixedObstacle> obstacles = {}) {
  std::vector<NestPart> parts = {prepare_nest_part(footprint, angles, 1.0)};
  return new_nest_problem(sheet, gather, 1, std::move(parts), {0}, std::move(obstacles));
}

// Adding the pieces gives the region's area only while the polygons do not overlap. Holes are
// already taken off by polygon_area, as the 8100 - 900 check below relies on.
double region_area(const FreeRegion& r) {
  double a = 0;
  for (const BoxedPolygon& bp : r.polygons) a += kernel::polygon_area(bp.polygon);
  return a;
}

// Tests for the open interior: a point on an outer ring is not inside, and one on a hole's
// boundary counts as in the hole. A point in one polygon's hole may still lie in another polygon,
// so the search goes on after a hole is hit.
bool in_region(const FreeRegion& r, P q) {
  for (const BoxedPolygon& bp : r.polygons) {
    if (point_position_in_ring(q.x, q.y, bp.polygon.outer) != ring_inside) continue;
    bool hole = false;
    for (const Ring& h : bp.polygon.holes) hole = hole || point_position_in_ring(q.x, q.y, h) != ring_outside;
    if (!hole) return true;
  }
  return false;
}

TEST(NestProblem, DistinctOrientationsAndSharedCells) {
  // A rectangle turned by 180 degrees covers itself, so of the four angles just 0 and 90 stay as
  // orientations, and right_angle holds their indices.
  const NestPart rect = prepare_nest_part(rect_ring(20, 10), std::vector<double>{0, 90, 180, 270}, 200);
  ASSERT_EQ(rect.orientations.size(), 2u);
  EXPECT_EQ(rect.orientations[1].angle_deg, 90.0);
  EXPECT_EQ(rect.right_angle, (std::vector<std::uint32_t>{0, 1}));
  EXPECT_DOUBLE_EQ(rect.footprint_area, 200.0);

  // The 24 vertices stand 15 degrees apart, so each turn by a multiple of 15 maps the disc onto
  // itself apart from rounding and the starting vertex. One orientation is left only if the
  // comparison tolerates both.
  Ring disc;
  std::vector<double> every15;
  for (int k = 0; k < 24; ++k) {
    disc.push_back({50 * std::cos(k * std::numbers::pi / 12), 50 * std::sin(k * std::numbers::pi / 12)});
    every15.push_back(15.0 * k);
  }
  EXPECT_EQ(prepare_nest_part(disc, every15, 1).orientations.size(), 1u);

  const Ring tri = {{0, 0}, {10, 0}, {0, 3}};
  // The triangle has no symmetry, so all four angles stay distinct. 89.9995 counts as a right
  // angle and 89.99 does not, which puts the tolerance between 0.0005 and 0.01 degrees.
  const NestPart t = prepare_nest_part(tri, std::vector<double>{0, 89.9995, 89.99, 15}, 1);
  ASSERT_EQ(t.orientations.size(), 4u);
  EXPECT_EQ(t.right_angle, (std::vector<std::uint32_t>{0, 1}));
  // An empty footprint looks the same at every angle and still keeps one orientation, not zero.
  EXPECT_EQ(prepare_nest_part({}, std::vector<double>{0, 90}, 0).orientations.size(), 1u);

  // (0, 90) and (90, 180) of the same two parts share one cell.
  const NestPart a = prepare_nest_part(tri, std::vector<double>{0, 90}, 1);
  const NestPart b = prepare_nest_part(Ring{{0, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 4}, {0, 4}},
                                       std::vector<double>{90, 180}, 1);
  NestProblem p = new_nest_problem({{0, 0}, {100, 100}}, Gather::bottom_left, 0, {a, b}, {0, 1}, {});
  // A sheet limit of 0 is raised to 1 when the problem is built.
  EXPECT_EQ(p.sheet_limit, 1u);
  EXPECT_EQ(p.orientation_count, 4u);
  // Only the angle between the two parts picks the cell: 90 - 0 and 180 - 90 both give 90. The
  // shared polygon is kept for a fixed part at angle 0, so a caller must turn it by
  // fixed_angle_deg, here 90, before using it for the second pair.
  const NfpLookup first = nfp_table_lookup(p, 0, 0, 1, 0);
  const NfpLookup second = nfp_table_lookup(p, 0, 1, 1, 1);
  EXPECT_EQ(first.nfp, second.nfp);
  EXPECT_EQ(second.fixed_angle_deg, 90.0);
  EXPECT_EQ(nfp_cells_computed(p), 1u);
  // Here the relative angle is 180 - 0 = 180, which no earlier lookup asked for, so a second cell
  // is computed.
  nfp_table_lookup(p, 0, 0, 1, 1);
  EXPECT_EQ(nfp_cells_computed(p), 2u);
}

TEST(FreeRegions, ObstaclesCommitsAndSharing) {
  // A 10 mm square part on a 100 mm sheet with a 20 mm obstacle in the middle.
  const FixedObstacle ob{{{{40, 40}, {60, 40}, {60, 60}, {40, 60}}}, 0};
  NestProblem p = one_part_problem(rect_ring(10, 10), {0}, {{0, 0}, {100, 100}}, Gather::bottom_left, {ob});
  const auto region = initial_free_region(p, 0, 0, 0);
  ASSERT_EQ(region->polygons.size(), 1u);
  ASSERT_EQ(region->polygons[0].polygon.holes.size(), 1u);
  // The part's centre can range over 5 to 95 on each axis, 90 x 90. The obstacle's 20 mm side
  // grows by 5 mm at each end, so the hole is 30 x 30 and spans 35 to 65.
  EXPECT_NEAR(region_area(*region), 90 * 90 - 30 * 30, 1e-6);
  const Rect unit{{-5, -5}, {5, 5}};
  // The box handed over must be the part's own box at (x, y), so the 5 here has to match the half
  // side of rect_ring(10, 10).
  auto feasible = [&](double x, double y, std::span<const PlacedPart> placed = {}) {
    return is_feasible_point(p, 0, 0, 0, x, y, {{x - 5, y - 5}, {x + 5, y + 5}}, placed);
  };
  (void)unit;
  EXPECT_TRUE(feasible(20, 20));
  EXPECT_FALSE(feasible(50, 50)) << "in the hole";
  EXPECT_FALSE(feasible(35, 50)) << "on the hole's boundary";
  EXPECT_FALSE(feasible(5, 20)) << "on the inner-fit edge";
  // These checks compare pointers, not shapes. The obstacle belongs to sheet 0, so that sheet
  // needs a region of its own, while sheets 1 and 7 must hand back the very same object.
  EXPECT_FALSE(initial_free_region(p, 1, 0, 0) == region) << "sheet 1 has no obstacle: the shared cell";
  EXPECT_EQ(initial_free_region(p, 1, 0, 0), initial_free_region(p, 7, 0, 0));
  // The placed square covers 15 to 25 in x. A second one at x = 25 starts at 20 and overlaps it by
  // 5 mm; at x = 30 it starts at 25 and the two only share an edge.
  const std::vector<PlacedPart> one = {{0, 0, 20, 20}};
  EXPECT_FALSE(feasible(25, 20, one));
  EXPECT_TRUE(feasible(30, 20, one)) << "touching a placed part is free";

  // An exact fit gives a degenerate region; an oversize part none.
  NestProblem exact = one_part_problem(rect_ring(100, 10), {0}, {{0, 0}, {100, 100}}, Gather::bottom_left);
  // A 100 mm part on a 100 mm sheet can be centred only at x = 50, so the inner-fit rectangle
  // exists but has no width. It has no interior, and even a point on it is not feasible.
  EXPECT_TRUE(inner_fit_rect(exact, 0, 0));
  EXPECT_FALSE(is_feasible_point(exact, 0, 0, 0, 50, 50, {{0, 45}, {100, 55}}, {}));
  NestProblem big = one_part_problem(rect_ring(101, 10), {0}, {{0, 0}, {100, 100}}, Gather::bottom_left);
  EXPECT_FALSE(initial_free_region(big, 0, 0, 0)->nonempty);

  // After random commits the incrementally updated region equals a
  // difference computed from scratch.
  NestProblem q = one_part_problem(Ring{{-5, -5}, {5, -5}, {5, 0}, {0, 0}, {0, 5}, {-5, 5}},
                                   {0, 90, 180, 270}, {{0, 0}, {200, 150}}, Gather::bottom_left);
  base::Xoshiro256pp rng(4);
  PlacerCache cache;
  // Filling the cache first makes the later call update an existing region; without this line the
  // test would not cover a region that was already there when the commits came.
  current_free_region(cache, q, 0, 0, 1);  // filled before the commits
  std::vector<kernel::Polygon> clip;
  for (int k = 0; k < 12; ++k) {
    const std::uint64_t o = rng.below(q.parts[0].orientations.size());
    // The points keep every part on the sheet, but nothing keeps the parts apart. Commits are not
    // checked for feasibility, so overlapping no-fit polygons are exercised too.
    const double x = 10 + rng.unit_f64() * 180, y = 10 + rng.unit_f64() * 130;
    commit_placement(cache, q, 0, o, x, y);
    // Orientation o is the fixed part and orientation 1 the moving one whose region is being
    // checked. The no-fit polygon is turned by the fixed angle first and then shifted to the
    // commit point; the other order would swing the shift about the origin as well.
    const NfpLookup look = nfp_table_lookup(q, 0, o, 0, 1);
    const auto cs = geometry::rotation_cos_sin(look.fixed_angle_deg);
    for (const kernel::Polygon& poly : look.nfp->polygons) {
      kernel::Polygon moved;
      for (const P& v : poly.outer) moved.outer.push_back({v.x * cs.cos - v.y * cs.sin + x, v.x * cs.sin + v.y * cs.cos + y});
      clip.push_back(moved);
    }
  }
  const auto incremental = current_free_region(cache, q, 0, 0, 1);
  // base[0] + 1 is the slot of part 0's orientation 1 in the flat list of orientations. A count of
  // 12 shows that its region has taken in each commit, none skipped.
  EXPECT_EQ(cache.regions[q.base[0] + 1].applied, 12u);
  const std::vector<kernel::Polygon> start = rect_polygon(*inner_fit_rect(q, 0, 1));
  const FreeRegion scratch = box_polygons(kernel::overlay_difference(start, clip));
  EXPECT_NEAR(region_area(*incremental), region_area(scratch), 1e-6 * region_area(scratch));
  // Equal areas could hide pieces that moved, so membership is compared point by point as well.
  // The points cover the whole sheet, including the rim outside the inner-fit rectangle, where
  // both regions must say no.
  for (int k = 0; k < 2000; ++k) {
    const P pt{rng.unit_f64() * 200, rng.unit_f64() * 150};
    EXPECT_EQ(in_region(*incremental, pt), in_region(scratch, pt)) << pt.x << " " << pt.y;
  }
  // A commit far from another orientation's region leaves it the same value.
  NestProblem wide = one_part_problem(rect_ring(10, 10), {0}, {{0, 0}, {1000, 100}}, Gather::bottom_left);
  PlacerCache c2;
  const auto before = current_free_region(c2, wide, 0, 0, 0);
  // The commit lies far off the 1000 x 100 sheet, so its no-fit polygon cannot reach the region.
  // The check after it compares pointers: an equal but rebuilt region would fail.
  commit_placement(c2, wide, 0, 0, 5000, 5000);
  EXPECT_EQ(current_free_region(c2, wide, 0, 0, 0), before);
}

TEST(PlaceOne, EmptySheetCornersAndNaNVertex) {
  // A sheet taller than wide; a 10 x 6 part. Each corner gather picks the
  // matching corner of the inner-fit rectangle, nudged inwards along the
  // bisector by 0.0001 mm (0.0000707 mm on each axis).
  const Rect sheet{{0, 0}, {100, 300}};
  struct Case {
    Gather gather;
    P corner;
    P sign;
  };
  const double k = 0.0001 / std::sqrt(2.0);
  // The part's half sizes are 5 and 3, so the corners lie at x = 5 or 100 - 5 = 95 and y = 3 or
  // 300 - 3 = 297. The signs point from each corner into the rectangle.
  const Case cases[] = {{Gather::bottom_left, {5, 3}, {1, 1}},
                        {Gather::bottom_right, {95, 3}, {-1, 1}},
                        {Gather::top_left, {5, 297}, {1, -1}},
                        {Gather::top_right, {95, 297}, {-1, -1}}};
  for (const Case& c : cases) {
    NestProblem p = one_part_problem(rect_ring(10, 6), {0}, sheet, c.gather);
    PlacerCache cache;
    const std::vector<std::uint64_t> orients = {0};
    const auto r = place_one(cache, p, 0, 0, orients, 100, false);
    ASSERT_TRUE(r) << static_cast<int>(c.gather);
    EXPECT_NEAR(r->x, c.corner.x + c.sign.x * k, 1e-12) << static_cast<int>(c.gather);
    EXPECT_NEAR(r->y, c.corner.y + c.sign.y * k, 1e-12) << static_cast<int>(c.gather);
    // The key is exactly 0 at the gather corner, although the returned point is already nudged
    // away from it.
    EXPECT_EQ(r->gravity_key, 0.0);
  }
  // Nothing fits: none.
  NestProblem big = one_part_problem(rect_ring(200, 6), {0}, sheet, Gather::bottom_left);
  PlacerCache cache;
  const std::vector<std::uint64_t> orients = {0};
  EXPECT_FALSE(place_one(cache, big, 0, 0, orients, 100, false));

  // A region with a NaN vertex: it and its neighbour, whose nudge it spoils,
  // are skipped; the real vertices still give a place.
  NestProblem p = one_part_problem(rect_ring(10, 6), {0}, sheet, Gather::bottom_left);
  PlacerCache nan_cache;
  // The region is put straight into the cache, so the slots, one for each orientation, must exist
  // before slot 0 is written. No commits are pending, and place_one works on the planted region as
  // it stands.
  nan_cache.regions.resize(p.orientation_count);
  const double nan = std::nan("");
  FreeRegion r = box_polygons({kernel::Polygon{{{nan, nan}, {50, 50}, {60, 50}, {60, 60}, {50, 60}, {nan, nan}}, {}}});
  nan_cache.regions[0].region = std::make_shared<const FreeRegion>(r);
  const auto placed = place_one(nan_cache, p, 0, 0, orients, 100, false);
  ASSERT_TRUE(placed);
  // Both (50, 50) and (50, 60) adjoin the NaN vertex and drop out. Of (60, 50) and (60, 60),
  // bottom_left takes the lower; the 1e-3 tolerance leaves room for the 0.0001 mm nudge.
  EXPECT_NEAR(placed->x, 60, 1e-3);
  EXPECT_NEAR(placed->y, 50, 1e-3);
  // With a NaN in every vertex there is no candidate left, and the answer must be no place at all,
  // not a place with NaN coordinates.
  FreeRegion only_nan = box_polygons({kernel::Polygon{{{nan, 1}, {nan, 2}, {nan, 3}, {nan, 1}}, {}}});
  nan_cache.regions[0].region = std::make_shared<const FreeRegion>(only_nan);
  EXPECT_FALSE(place_one(nan_cache, p, 0, 0, orients, 100, false));
}

// A star-shaped part with arcs, counter-clockwise, about the origin.
geometry::Part star_part(base::Xoshiro256pp& rng, unsigned id) {
  const int n = 6 + static_cast<int>(rng.below(5));
  std::vector<kernel::PlineVertex> vs;
  for (int k = 0; k < n; ++k) {
    // The random part moves a vertex by less than 0.6 of a step, so neighbours stay at least 0.4
    // of a step apart and their angles keep rising. That keeps the corners in counter-clockwise
    // order, which the outward offset in footprint_of needs.
    const double a = (k + 0.6 * rng.unit_f64()) * 2 * std::numbers::pi / n;
    const double r = 12 + 18 * rng.unit_f64();
    // About half of the edges stay straight; the others get a bulge between -0.2 and 0.2, so arcs
    // bend both outwards and inwards.
    vs.push_back({r * std::cos(a), r * std::sin(a), rng.below(2) ? (rng.unit_f64() - 0.5) * 0.4 : 0.0});
  }
  return geometry::new_part_with_issues(base::uuid_from_value(id), "star", {},
                                        {0, kernel::pline_from_vertices(vs, true), geometry::ContourRole::Outer}, {},
                                        {});
}

// The footprint: the outline grown by half the spacing plus 0.005, flattened
// outward, about the centre of the part's box.
Ring footprint_of(const geometry::Part& part, double spacing) {
  // For a spacing of 3 each outline grows by 1.505, so two footprints that touch leave 3.01
  // between the real outlines, slightly more than the layout check asks for.
  const double g = spacing * 0.5 + 0.005;
  // A negative distance grows a counter-clockwise outline. The offset can return several loops;
  // the closed one with the largest signed area is taken as the outer boundary.
  const auto loops = kernel::parallel_offset(part.outer.pline, -g);
  const kernel::Pline* best = nullptr;
  for (const auto& l : loops)
    if (l.closed && (!best || kernel::pline_signed_area(l) > kernel::pline_signed_area(*best))) best = &l;
  Ring r = fill_shallow_notches(flatten_arcs_outward(*best, 0.1), 0.1);
  // Moving the box centre to the origin makes the placer's x and y the position of that centre,
  // and the same numbers are passed on unchanged as the output placement.
  const P c{(part.bbox.min.x + part.bbox.max.x) / 2, (part.bbox.min.y + part.bbox.max.y) / 2};
  for (P& p : r) p = p - c;
  return r;
}

TEST(PlaceOne, PlacedPartsPassTheLayoutCheck) {
  const double spacing = 3.0;
  base::Xoshiro256pp rng(2026);
  std::vector<geometry::Part> parts;
  std::vector<NestPart> nest_parts;
  std::vector<std::uint64_t> instance_part;
  // Both lists are filled in step, so one index names a part in either of them, and instance_part
  // can be used with both.
  for (unsigned i = 0; i < 12; ++i) {
    parts.push_back(star_part(rng, i + 1));
    nest_parts.push_back(prepare_nest_part(footprint_of(parts.back(), spacing), std::vector<double>{0, 90, 180, 270},
                                           parts.back().area_mm2));
  }
  for (int k = 0; k < 60; ++k) instance_part.push_back(rng.below(parts.size()));
  const Rect sheet{{0, 0}, {400, 500}};
  NestProblem problem = new_nest_problem(sheet, Gather::bottom_left, 1, nest_parts, instance_part, {});
  PlacerCache cache;
  std::vector<geometry::Instance> copies;
  PartMap map;
  // The map keeps pointers into parts, so that vector must not grow from here on.
  for (const auto& p : parts) map[p.id] = &p;
  for (std::size_t k = 0; k < instance_part.size(); ++k) {
    const std::uint64_t part = instance_part[k];
    std::vector<std::uint64_t> orients;
    for (std::uint64_t o = 0; o < problem.parts[part].orientations.size(); ++o) orients.push_back(o);
    const auto r = place_one(cache, problem, 0, part, orients, 400, false);
    // A copy without a free place is left out and not committed. Each copy that is placed must be
    // committed before the next call, or later copies could land on top of it.
    if (!r) continue;
    commit_placement(cache, problem, part, r->orientation, r->x, r->y);
    copies.push_back({base::uuid_from_value(1000 + k), parts[part].id,
                      geometry::Placement{r->x, r->y, problem.parts[part].orientations[r->orientation].angle_deg,
                                          false, 0},
                      false, false});
  }
  // Guards against an empty success: with few or no copies placed, the overlap check would pass
  // without testing anything.
  EXPECT_GT(copies.size(), 40u);
  LayoutCheckContext ctx;
  ctx.sheet_box = sheet;
  ctx.usable_box = sheet;
  ctx.spacing = spacing;
  OverlapShapeCache shapes;
  const auto findings = check_overlaps(shapes, map, copies, ctx);
  for (const auto& f : findings)
    ADD_FAILURE() << "finding kind " << static_cast<int>(f.kind) << " gap " << f.gap_mm << " at " << f.at.x << ","
                  << f.at.y;
}

TEST(NestProblem, CellsAreComputedOnceUnderManyThreads) {
  const Ring ell = {{-5, -5}, {5, -5}, {5, 0}, {0, 0}, {0, 5}, {-5, 5}};
  NestProblem p = one_part_problem(ell, {0, 90, 180, 270}, {{0, 0}, {300, 300}}, Gather::bottom_left);
  // Each thread writes only its own element, so the vectors need no lock. They are read after the
  // inner block ends, where the jthread destructors have joined the threads.
  std::vector<std::shared_ptr<const NoFitPolygon>> nfps(8);
  std::vector<std::shared_ptr<const FreeRegion>> regions(8);
  std::atomic<int> ready{0};
  {
    std::vector<std::jthread> pool;
    for (int t = 0; t < 8; ++t)
      pool.emplace_back([&, t] {
        ++ready;
        // Spinning until all eight threads have arrived makes them ask for the same uncomputed
        // cell at nearly the same time; started one by one, the first could finish before the
        // others begin.
        while (ready.load() < 8) {
        }
        nfps[t] = nfp_table_lookup(p, 0, 1, 0, 2).nfp;
        regions[t] = initial_free_region(p, 0, 0, 3);
      });
  }
  for (int t = 1; t < 8; ++t) {
    EXPECT_EQ(nfps[t], nfps[0]);
    EXPECT_EQ(regions[t], regions[0]);
  }
  // The eight lookups share one computation. The sheet has no obstacles, so the initial regions
  // add no no-fit cell to the count.
  EXPECT_EQ(nfp_cells_computed(p), 1u);
}

}  // namespace

namespace {

TEST(PlaceOne, CandidateOrderTable) {
  using torvane::nest::candidate_better;
  using torvane::nest::CandidateScore;
  using torvane::nest::PlaceCandidate;
  const PlaceCandidate best{{1.0, 100.0, 5000.0, 20.0}, {10, 10}, 1};
  auto with = [&](auto f) {
    PlaceCandidate c = best;
    f(c);
    return c;
  };
  struct Case {
    const char* what;
    PlaceCandidate c;
    bool area_first;
    bool better;
  };
  // Most cases improve one value and worsen a later one, so the result shows which rule decided.
  // Overflow 5e-7 lower is a tie, and the larger main extent then loses; 2e-6 lower wins despite
  // it. In the NaN case y = 0 would win if the NaN were passed over as a tie, so false shows that
  // it is not.
  const Case cases[] = {
      {"identical: not better", best, false, false},
      {"overflow 5e-7 lower is a tie on rule 1", with([](auto& c) { c.score.overflow -= 5e-7; c.score.main_extent += 1; }),
       false, false},
      {"overflow 2e-6 lower decides", with([](auto& c) { c.score.overflow -= 2e-6; c.score.main_extent += 1; }), false, true},
      {"main extent first without area_first",
       with([](auto& c) { c.score.main_extent -= 1e-5; c.score.box_area += 10; }), false, true},
      {"box area first with area_first", with([](auto& c) { c.score.main_extent -= 1e-5; c.score.box_area += 10; }),
       true, false},
      {"box area 0.0005 lower is a tie", with([](auto& c) { c.score.box_area -= 0.0005; c.score.gravity_key += 1; }),
       false, false},
      {"gravity below by more than 1e-9", with([](auto& c) { c.score.gravity_key -= 2e-9; c.at.y = 99; }), false, true},
      {"full tie: smaller y wins", with([](auto& c) { c.score.gravity_key += 5e-10; c.at.y = 9; }), false, true},
      {"full tie, equal y: smaller x", with([](auto& c) { c.at.x = 9; }), false, true},
      {"full tie, same point: smaller orientation", with([](auto& c) { c.orientation = 0; }), false, true},
      {"a NaN is never better", with([](auto& c) { c.score.box_area = std::nan(""); c.at.y = 0; }), false, false},
  };
  for (const Case& c : cases) EXPECT_EQ(candidate_better(c.c, best, c.area_first), c.better) << c.what;
}


// A box the placer takes as surely covered by one no-fit polygon: inside the
// outer ring, outside every hole, and clear of every ring by the margin;
// rings of a few edges and of many, so that runs of edges are passed over
// by their boxes.
TEST(FreeRegions, BoxDeepInsideTable) {
  auto closed = [](Ring r) {
    r.push_back(r.front());
    return r;
  };
  Ring circle;
  for (int k = 0; k < 48; ++k) {
    const double a = 2 * std::numbers::pi * k / 48;
    circle.push_back({50 * std::cos(a), 50 * std::sin(a)});
  }
  // A U of many short edges along its bottom: two arms with a notch between.
  Ring u;
  // The bottom edge is split into 30 pieces of 10 mm. The arms span x from 0 to 100 and from 200
  // to 300, and the notch between them is open above y = 30.
  for (int k = 0; k <= 30; ++k) u.push_back({k * 10.0, 0});
  for (const P& p : {P{300, 100}, P{200, 100}, P{200, 30}, P{100, 30}, P{100, 100}, P{0, 100}}) u.push_back(p);
  const kernel::Polygon disc{closed(circle), {}};
  // The hole runs clockwise, opposite to the outer ring.
  const kernel::Polygon square{closed({{0, 0}, {100, 0}, {100, 100}, {0, 100}}), {closed({{40, 40}, {40, 60}, {60, 60}, {60, 40}})}};
  const kernel::Polygon comb{closed(u), {}};
  const double nan = std::nan("");
  struct Case {
    const kernel::Polygon* poly;
    Rect box;
    bool inside;
    const char* what;
  };
  // Testing corners alone would not do: the boxes across and around the hole, and the one from arm
  // to arm, have all four corners in solid material and still must fail. A gap of 0.0005 to an
  // edge is within the margin and 0.01 is beyond it.
  const Case cases[] = {
      {&disc, {{-10, -10}, {10, 10}}, true, "well inside a many-edged ring"},
      {&disc, {{30, -5}, {60, 5}}, false, "across the ring"},
      {&disc, {{-60, -60}, {60, 60}}, false, "around the whole polygon"},
      {&square, {{1, 1}, {99.9995, 2}}, false, "within the margin of an edge"},
      {&square, {{1, 1}, {99.99, 2}}, true, "just beyond the margin"},
      {&square, {{10, 10}, {20, 20}}, true, "beside the hole"},
      {&square, {{45, 45}, {55, 55}}, false, "in the hole"},
      {&square, {{30, 45}, {70, 55}}, false, "across the hole"},
      {&square, {{35, 35}, {65, 65}}, false, "around the hole"},
      {&square, {{nan, 10}, {20, 20}}, false, "a NaN bound"},
      {&comb, {{20, 40}, {80, 90}}, true, "in one arm"},
      {&comb, {{120, 40}, {180, 90}}, false, "in the notch"},
      {&comb, {{20, 40}, {250, 90}}, false, "from one arm across the notch to the other"},
      {&comb, {{20, 0.0005}, {80, 20}}, false, "on the many-edged side within the margin"},
  };
  // The answer must be the same for both values of the last argument.
  for (const bool sensed : {false, true})
    for (const Case& c : cases) EXPECT_EQ(box_deep_inside(*c.poly, c.box, sensed), c.inside) << c.what << " " << sensed;
}

}  // namespace
