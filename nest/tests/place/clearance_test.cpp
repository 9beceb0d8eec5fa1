// Where a crowded sheet surely has no room: the discs inside footprints, the
// cells the clearance field covers (never a free position), and the free
// region read for the first time on a crowded sheet, which must be the one
// difference of the inner-fit rectangle less every placed no-fit polygon.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <utility>
#include <vector>

#include "base/random.hpp"
#include "geometry/place.hpp"
#include "kernel/overlay.hpp"
#include "nest/place/clearance.hpp"
#include "nest/place/place.hpp"
#include "nest/problem/footprint_ring.hpp"
#include "nest/problem/problem.hpp"
#include "nest/problem/ring_point.hpp"

namespace clearance_test {

using namespace torvane;
using namespace torvane::nest;
using kernel::P;
using kernel::Rect;

// These rings are left open, without the first point repeated at the end, and run
// counter-clockwise. The shape is centred on the origin, which is also the reference point it is
// turned and placed about.
Ring rect_ring(double w, double h) { return {{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}}; }
// A square of side 2s without its upper right quarter. The inner corner sits on the origin, so
// this part's reference point lies on its outline, not inside it.
Ring l_ring(double s) { return {{-s, -s}, {s, -s}, {s, 0}, {0, 0}, {0, s}, {-s, s}}; }
Ring triangle_ring(double s) { return {{-s, -s}, {s, -s}, {0, s}}; }
// A polygon with its n corners on the circle, so its edges run a little inside it: with r = 14 and
// n = 16 the edge middles are only 14 cos(pi / 16) = 13.73 from the centre.
Ring disc_ring(double r, int n) {
  Ring out;
  for (int k = 0; k < n; ++k) {
    const double a = 2 * std::numbers::pi * k / n;
    out.push_back({r * std::cos(a), r * std::sin(a)});
  }
  return out;
}

// Distance from p to the nearest edge of an open ring; the modulo supplies the closing edge. It
// has no sign, so a point outside gets a positive distance too and callers must test the side
// separately.
double edge_distance(P p, const Ring& ring) {
  double d = INFINITY;
  for (std::size_t k = 0; k < ring.size(); ++k) {
    const P a = ring[k], b = ring[(k + 1) % ring.size()], e = b - a;
    // The foot of the perpendicular as a fraction of the edge, held to [0, 1] so that a point
    // beyond either end is measured to that end and not to the edge's endless line.
    const double t = std::clamp(((p.x - a.x) * e.x + (p.y - a.y) * e.y) / (e.x * e.x + e.y * e.y), 0.0, 1.0);
    d = std::min(d, std::hypot(p.x - a.x - t * e.x, p.y - a.y - t * e.y));
  }
  return d;
}

TEST(InteriorDiscs, LieInsideTheFootprint) {
  // The last two on a 32 mm box, whose samples lie on odd coordinates: many
  // on their edges and corners.
  const std::vector<Ring> shapes = {
      rect_ring(40, 40), rect_ring(200, 10), l_ring(30), triangle_ring(25), disc_ring(20, 24),
      {{0, 0}, {32, 0}, {32, 32}, {25, 32}, {25, 9}, {19, 9}, {19, 32}, {13, 32}, {13, 9}, {7, 9}, {7, 32}, {0, 32}},
      {{16, 0}, {32, 16}, {16, 32}, {0, 16}}};
  for (const Ring& shape : shapes) {
    const PartDiscs d = interior_discs(shape);
    ASSERT_FALSE(d.moving.empty());
    ASSERT_FALSE(d.cover.empty());
    // Largest first is a rule other tests here build on: they take moving[0] as the largest disc
    // and its centre as the point a cell of the field stands for.
    for (std::size_t k = 1; k < d.moving.size(); ++k) EXPECT_GE(d.moving[k - 1].r, d.moving[k].r);
    // Two forms of the same outline are needed: point_position_in_ring is given the ring with its
    // first point repeated, edge_distance the open one.
    Ring closed = shape;
    closed.push_back(shape.front());
    // The first disc is the largest of the samples inside.
    Rect box{shape.front(), shape.front()};
    for (const P& p : shape) box = {{std::min(box.min.x, p.x), std::min(box.min.y, p.y)}, {std::max(box.max.x, p.x), std::max(box.max.y, p.y)}};
    double largest = 0.0;
    for (int i = 0; i < 16; ++i)
      for (int j = 0; j < 16; ++j) {
        // Samples are the middles of a 16 x 16 division of the box, so the expected radius is the
        // best sample's, not that of the true largest disc. For the 200 x 10 bar the middle rows
        // lie at y = -0.3125 and 0.3125, which gives 4.6875 instead of 5.
        const P p{box.min.x + (i + 0.5) / 16 * (box.max.x - box.min.x), box.min.y + (j + 0.5) / 16 * (box.max.y - box.min.y)};
        if (point_position_in_ring(p.x, p.y, closed) == ring_inside) largest = std::max(largest, edge_distance(p, shape));
      }
    EXPECT_NEAR(d.moving.front().r, largest, 1e-9);
    for (const auto* list : {&d.moving, &d.cover})
      for (const InteriorDisc& disc : *list) {
        // With the centre strictly inside and the radius no more than the distance to the nearest
        // edge, the whole disc lies in the footprint. Both lists need this, since the field takes
        // a disc as area the part really fills.
        EXPECT_EQ(point_position_in_ring(disc.c.x, disc.c.y, closed), ring_inside);
        EXPECT_LE(disc.r, edge_distance(disc.c, shape) + 1e-9);
        EXPECT_GT(disc.r, 0.0);
      }
  }
  EXPECT_TRUE(interior_discs(Ring{}).moving.empty());
  EXPECT_TRUE(interior_discs(Ring{{0, 0}, {10, 0}, {20, 0}}).cover.empty()) << "no inside";
}

// Parts of four kinds placed by the placer itself on a 400 x 300 sheet, in
// quarter turns or in 15-degree turns.
struct CrowdedSheet {
  NestProblem problem;
  // Part and orientation numbers in here index into problem.parts, so the list means nothing
  // without the problem beside it.
  std::vector<PlacedPart> placed;
};

// Step is the turn between orientations in degrees: 90 gives 4 of them, 15 gives 24. Copies counts
// the attempts, not the parts placed, so callers check the size of placed themselves. The same
// seed draws the same sequence of parts.
CrowdedSheet crowded_sheet(double step, std::uint64_t seed, int copies) {
  std::vector<double> angles;
  for (double a = 0; a < 360; a += step) angles.push_back(a);
  std::vector<NestPart> parts;
  // Five parts go into the problem but the draw below picks from the first four. The 12 x 12
  // square is never placed; it is there for the tests that ask about every part, as a small one
  // that finds room in narrow gaps.
  for (const Ring& r : {rect_ring(60, 24), l_ring(18), triangle_ring(16), disc_ring(14, 16), rect_ring(12, 12)})
    parts.push_back(prepare_nest_part(r, angles, 1.0));
  CrowdedSheet out{new_nest_problem({{0, 0}, {400, 300}}, Gather::bottom_left, 1, std::move(parts), {}, {}), {}};
  base::Xoshiro256pp rng(seed);
  PlacerCache cache;
  for (int k = 0; k < copies; ++k) {
    const std::uint64_t part = rng.below(4);
    std::vector<std::uint64_t> all(out.problem.parts[part].orientations.size());
    for (std::uint64_t o = 0; o < all.size(); ++o) all[o] = o;
    // A part that finds no place is passed over and the loop goes on, because a later, smaller one
    // may still fit. The same cache runs through all turns, so each search works around the parts
    // committed before it.
    const auto r = place_one(cache, out.problem, 0, part, all, 400, false);
    if (!r) continue;
    commit_placement(cache, out.problem, part, r->orientation, r->x, r->y);
  }
  out.placed = cache.placed;
  return out;
}

// The no-fit polygons of all placed parts against one part and orientation, in sheet coordinates:
// where the moving part's reference point would make it overlap. This is the plain reference the
// placer's free region is compared with.
std::vector<kernel::Polygon> moved_nfps(const NestProblem& problem, std::span<const PlacedPart> placed,
                                        std::uint64_t part, std::uint64_t orientation) {
  std::vector<kernel::Polygon> out;
  for (const PlacedPart& r : placed) {
    const NfpLookup look = nfp_table_lookup(problem, r.part, r.orientation, part, orientation);
    const auto cs = geometry::rotation_cos_sin(look.fixed_angle_deg);
    auto move_ring = [&](const Ring& ring) {
      Ring m;
      // Turn first, then shift: the table's polygon is relative to the fixed part's reference
      // point, so adding r.x and r.y before the turn would swing it away from the placed part.
      for (const P& v : ring) m.push_back({v.x * cs.cos - v.y * cs.sin + r.x, v.x * cs.sin + v.y * cs.cos + r.y});
      if (!m.empty() && !(m.front() == m.back())) m.push_back(m.front());
      return m;
    };
    for (const kernel::Polygon& poly : look.nfp->polygons) {
      kernel::Polygon moved{move_ring(poly.outer), {}};
      // Holes are moved along with the outlines, since a hole in a no-fit polygon is a pocket of
      // allowed positions that the difference must leave free.
      for (const Ring& h : poly.holes) moved.holes.push_back(move_ring(h));
      out.push_back(std::move(moved));
    }
  }
  return out;
}

TEST(ClearanceField, CoveredCellsHoldNoFreePosition) {
  for (const double step : {90.0, 15.0}) {
    const CrowdedSheet sheet = crowded_sheet(step, 11, 60);
    ASSERT_GE(sheet.placed.size(), 30u);
    std::shared_ptr<ClearanceField> field;
    // The pointer starts out null, and the first call makes the field.
    update_clearance(field, sheet.problem, sheet.placed);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->applied, sheet.placed.size());
    base::Xoshiro256pp rng(3);
    std::size_t covered_total = 0;
    for (std::uint64_t part = 0; part < sheet.problem.parts.size(); ++part)
      for (std::uint64_t o = 0; o < sheet.problem.parts[part].orientations.size(); o += 3) {
        const PartOrientation& orient = sheet.problem.parts[part].orientations[o];
        const auto cs = geometry::rotation_cos_sin(orient.angle_deg);
        std::vector<InteriorDisc> turned;
        // The discs are stored for the part as given, so they are turned by the orientation's
        // angle here; covered_positions takes them already turned, relative to the reference
        // point. The order is kept, so turned[0] is still the largest.
        for (const InteriorDisc& d : part_discs(sheet.problem, part).moving)
          turned.push_back({{d.c.x * cs.cos - d.c.y * cs.sin, d.c.x * cs.sin + d.c.y * cs.cos}, d.r});
        // The window's last column and row are included, hence the minus one. The flags are
        // indexed over the full grid, row by row.
        const auto covered = covered_positions(*field, turned, 0, 0, field->nx - 1, field->ny - 1);
        const auto fit = *inner_fit_rect(sheet.problem, part, o);
        for (int j = 0; j < field->ny; ++j)
          for (int i = 0; i < field->nx; ++i) {
            if (!covered[static_cast<std::size_t>(j * field->nx + i)]) continue;
            ++covered_total;
            // Reference points anywhere in the cell, the cell's corners too.
            for (int k = 0; k < 6; ++k) {
              // The first four values of k give the cell's corners (0,0), (1,0), (0,1) and (1,1);
              // the last two are random points in it. A flag speaks for the whole cell, so testing
              // its middle alone would miss an error near the border.
              const double u = k < 4 ? (k & 1) : rng.unit_f64(), v = k < 4 ? (k >> 1) : rng.unit_f64();
              // A cell stands for positions of the largest disc's centre, not of the part's
              // reference point, so the turned centre is taken off to get the position that
              // is_feasible_point expects.
              const double x = field->origin.x + (i + u) * field->step - turned[0].c.x;
              const double y = field->origin.y + (j + v) * field->step - turned[0].c.y;
              // Positions on or beyond the border of the inner-fit rectangle are left out, so that
              // a refusal counted below comes from the placed parts and not from the sheet's edge.
              if (x <= fit.min.x || x >= fit.max.x || y <= fit.min.y || y >= fit.max.y) continue;
              const Rect box{{x + orient.min_x, y + orient.min_y}, {x + orient.max_x, y + orient.max_y}};
              EXPECT_FALSE(is_feasible_point(sheet.problem, 0, part, o, x, y, box, sheet.placed))
                  << "part " << part << " orientation " << o << " at " << x << " " << y;
            }
          }
      }
    // Without this the test would also pass for a field that covers nothing, as the checks above
    // run for covered cells only.
    EXPECT_GT(covered_total, 1000u) << "the field covers much of a crowded sheet";
  }
}

// The squares of cells settled at once (surely open, surely covered) give
// the flags that looking at every cell gives, for the whole sheet and for
// windows that start and end inside squares.
TEST(ClearanceField, SquaresSettleAsCellByCell) {
  const CrowdedSheet sheet = crowded_sheet(15.0, 7, 60);
  ASSERT_GE(sheet.placed.size(), 30u);
  std::shared_ptr<ClearanceField> field;
  // Taken in in two steps, so that the squares are brought up to date twice.
  update_clearance(field, sheet.problem, std::span(sheet.placed).first(sheet.placed.size() / 2));
  update_clearance(field, sheet.problem, sheet.placed);
  // A copy whose group bounds say nothing: with a least of minus infinity and a largest of plus
  // infinity no group can be settled as open or covered, so its cells have to be looked at. The
  // cell values stay the same, which makes this the reference for the quick way.
  ClearanceField every_cell = *field;
  every_cell.pair_min.fill(-INFINITY);
  every_cell.pair_max.fill(INFINITY);
  // First column, first row, last column, last row, all included. The last window holds columns 6
  // to 17 and rows 1 to 22.
  const int windows[][4] = {{0, 0, field->nx - 1, field->ny - 1}, {3, 5, field->nx - 2, field->ny - 3}, {6, 1, 17, 22}};
  std::size_t covered = 0, open = 0;
  for (std::uint64_t part = 0; part < sheet.problem.parts.size(); ++part)
    for (std::uint64_t o = 0; o < sheet.problem.parts[part].orientations.size(); o += 4) {
      const auto cs = geometry::rotation_cos_sin(sheet.problem.parts[part].orientations[o].angle_deg);
      std::vector<InteriorDisc> turned;
      for (const InteriorDisc& d : part_discs(sheet.problem, part).moving)
        turned.push_back({{d.c.x * cs.cos - d.c.y * cs.sin, d.c.x * cs.sin + d.c.y * cs.cos}, d.r});
      for (const auto& w : windows) {
        const auto fast = covered_positions(*field, turned, w[0], w[1], w[2], w[3]);
        EXPECT_EQ(fast, covered_positions(every_cell, turned, w[0], w[1], w[2], w[3]))
            << "part " << part << " orientation " << o << " window " << w[0] << " " << w[1];
        // A buffer used before: every cell of the window is written, and
        // none outside it.
        std::vector<std::uint8_t> reused(fast.size(), 7);
        covered_positions(*field, turned, w[0], w[1], w[2], w[3], reused);
        for (int j = 0; j < field->ny; ++j)
          for (int i = 0; i < field->nx; ++i) {
            const std::size_t c = static_cast<std::size_t>(j * field->nx + i);
            const bool in_window = i >= w[0] && i <= w[2] && j >= w[1] && j <= w[3];
            // The 7 put in beforehand shows both errors: a window cell left unwritten differs from
            // its flag in fast, and a write outside the window no longer reads 7.
            ASSERT_EQ(reused[c], in_window ? fast[c] : 7) << "cell " << i << " " << j;
          }
        for (std::uint8_t f : fast) (f ? covered : open) += 1;
      }
    }
  EXPECT_GT(covered, 1000u);
  EXPECT_GT(open, 1000u);
}

// Collects the corners as a set of exact coordinates, so the order of polygons, the start of a
// ring, its repeated closing point and corners shared by pieces make no difference when two
// regions are compared.
std::set<std::pair<double, double>> vertices(const FreeRegion& r, bool skip_cuts) {
  std::set<std::pair<double, double>> out;
  for (std::size_t k = 0; k < r.polygons.size(); ++k) {
    const kernel::Polygon& poly = r.polygons[k].polygon;
    std::vector<const Ring*> rings = {&poly.outer};
    for (const Ring& h : poly.holes) rings.push_back(&h);
    for (const Ring* ring : rings)
      for (const P& v : *ring) {
        // A region read cell by cell has extra corners where outlines cross the sides it was cut
        // along. A corner is dropped only if it lies exactly on a side flagged as a cut; polygons
        // without a cell entry keep all of theirs.
        if (skip_cuts && k < r.cells.size()) {
          const RegionCell& c = r.cells[k];
          if (((c.cuts & region_cut_left) && v.x == c.rect.min.x) || ((c.cuts & region_cut_right) && v.x == c.rect.max.x) ||
              ((c.cuts & region_cut_bottom) && v.y == c.rect.min.y) || ((c.cuts & region_cut_top) && v.y == c.rect.max.y))
            continue;
        }
        out.insert({v.x, v.y});
      }
  }
  return out;
}

// Adding up the pieces gives the region's area however it is cut, provided they do not overlap: an
// overlap would count twice and show up against the uncut region.
double area(const FreeRegion& r) {
  double a = 0;
  for (const BoxedPolygon& bp : r.polygons) a += kernel::polygon_area(bp.polygon);
  return a;
}

// Each cell within reach holds its distance to the nearest placed disc (below
// 0 inside one), and each square the least and largest of its cells, on a
// sheet wider than 64 cells, with parts across the rows' word boundaries
// that overlap (cells inside a disc are passed over by the discs after it),
// taken in in three steps.
// A sheet more than 128 cells wide, with 34 parts across it.
struct WideSheet {
  NestProblem problem;
  std::vector<PlacedPart> placed;
};
WideSheet wide_sheet() {
  const std::vector<double> angles = {0, 90};
  std::vector<NestPart> parts;
  for (const Ring& r : {rect_ring(60, 24), disc_ring(14, 16), l_ring(18)}) parts.push_back(prepare_nest_part(r, angles, 1.0));
  WideSheet out{new_nest_problem({{0, 0}, {1415, 262}}, Gather::bottom_left, 1, std::move(parts), {}, {}), {}};
  for (int k = 0; k < 30; ++k) {
    const std::uint64_t part = static_cast<std::uint64_t>(k % 3);
    // Positions come from a formula, not from the placer, so nothing keeps the parts apart. For k
    // = 7 this is part 1 in orientation 0 at x = 351.1 and y = 40 + 259 % 180 = 119.
    out.placed.push_back({part, (k / 3) % out.problem.parts[part].orientations.size(), 20.0 + 47.3 * k, 40.0 + (k * 37 % 180)});
  }
  // Two pairs of discs of radius 14 whose centres are only 8 and 9 apart, so each pair overlaps
  // deeply.
  for (const double x : {633.0, 641.0, 1275.0, 1284.0}) out.placed.push_back({1, 0, x, 120.0});
  return out;
}

TEST(ClearanceField, CellsHoldTheNearestDisc) {
  const WideSheet sheet = wide_sheet();
  const NestProblem& problem = sheet.problem;
  const std::vector<PlacedPart>& placed = sheet.placed;
  std::shared_ptr<ClearanceField> field;
  // Each call gets a longer run from the start of the same list, not just the new parts: 5, then
  // 21, then all 34.
  for (const std::size_t n : {std::size_t{5}, std::size_t{21}, placed.size()})
    update_clearance(field, problem, std::span(placed).first(n));
  ASSERT_GT(field->nx, 128);
  // The field keeps distances up to 30 mm or the largest moving disc's radius.
  double largest = 0.0;
  for (std::uint64_t p = 0; p < problem.parts.size(); ++p) largest = std::max(largest, part_discs(problem, p).moving[0].r);
  // Here the 16-sided disc has the largest moving disc, about 12.5 mm, so that and not the 30 mm
  // limit sets the reach.
  const double reach = std::min(30.0, largest);
  std::size_t inside = 0, near = 0;
  for (int j = 0; j < field->ny; ++j)
    for (int i = 0; i < field->nx; ++i) {
      const P at{field->origin.x + (i + 0.5) * field->step, field->origin.y + (j + 0.5) * field->step};
      double nearest = INFINITY;
      for (const PlacedPart& r : placed) {
        const auto cs = geometry::rotation_cos_sin(problem.parts[r.part].orientations[r.orientation].angle_deg);
        // The slow reference: every cover disc of every placed part, turned and shifted to its
        // place, with the distance to its centre less its radius. The cover list belongs to the
        // parts that lie still, the moving list to the one being placed.
        for (const InteriorDisc& d : part_discs(problem, r.part).cover)
          nearest = std::min(nearest, std::hypot(at.x - (r.x + d.c.x * cs.cos - d.c.y * cs.sin),
                                                 at.y - (r.y + d.c.x * cs.sin + d.c.y * cs.cos)) - d.r);
      }
      const float v = field->clear.at(i, j);
      // Inside a disc only the sign is fixed, since later discs may skip the cell, and beyond the
      // reach only a lower bound. Cells within 1e-6 of either limit are not checked, because the
      // field holds floats and rounding could put them on either side.
      if (nearest < -1e-6) {
        EXPECT_LT(v, 0.0f) << "cell " << i << " " << j;
        ++inside;
      } else if (nearest > 1e-6 && nearest < reach - 1e-6) {
        EXPECT_NEAR(v, nearest, 1e-4) << "cell " << i << " " << j;
        ++near;
      } else if (nearest > reach + 1e-6) {
        EXPECT_GE(v, reach - 1e-4) << "cell " << i << " " << j;
      }
    }
  EXPECT_GT(inside, 100u);
  EXPECT_GT(near, 100u);
  constexpr int b = ClearanceField::block;
  for (int bj = 0; bj < field->bny; ++bj)
    for (int bi = 0; bi < field->bnx; ++bi) {
      float lo = INFINITY, hi = -INFINITY;
      // The last square of a row or column may be cut short by the grid's edge, so its range stops
      // at nx or ny.
      for (int j = bj * b; j < std::min(field->ny, bj * b + b); ++j)
        for (int i = bi * b; i < std::min(field->nx, bi * b + b); ++i) {
          lo = std::min(lo, field->clear.at(i, j));
          hi = std::max(hi, field->clear.at(i, j));
        }
      // Compared exactly: a square's bounds must be values its cells really hold now. A bound left
      // over from before an update would settle cells wrongly.
      EXPECT_EQ(field->block_min.at(bi, bj), lo) << "square " << bi << " " << bj;
      EXPECT_EQ(field->block_max.at(bi, bj), hi) << "square " << bi << " " << bj;
    }
}

// Every cell, square, group and inside bit of two fields.
template <class T>
void expect_same_rows(const BandedRows<T>& a, const BandedRows<T>& b, const char* what) {
  // Equal shapes come first because the loops read both tables with the first one's limits. A
  // failed ASSERT leaves only this helper, so expect_same_field still goes on to the other tables.
  ASSERT_EQ(a.rows(), b.rows());
  ASSERT_EQ(a.width(), b.width());
  for (int j = 0; j < a.rows(); ++j)
    for (int i = 0; i < a.width(); ++i) ASSERT_EQ(a.at(i, j), b.at(i, j)) << what << " " << i << " " << j;
}
void expect_same_field(const ClearanceField& a, const ClearanceField& b) {
  EXPECT_EQ(a.applied, b.applied);
  expect_same_rows(a.clear, b.clear, "cell");
  expect_same_rows(a.inside, b.inside, "inside word");
  expect_same_rows(a.block_min, b.block_min, "square least");
  expect_same_rows(a.block_max, b.block_max, "square largest");
  expect_same_rows(a.pair_min, b.pair_min, "group least");
  expect_same_rows(a.pair_max, b.pair_max, "group largest");
}

// A placer cache's checkpoint keeps the field it shared when the cache
// takes in further parts: the checkpoint's field stays as a field of the
// earlier parts alone, and the cache's is the one of all parts, though the
// two share the rows the later parts left alone.
TEST(ClearanceField, ASharedFieldKeepsItsCells) {
  const WideSheet sheet = wide_sheet();
  const std::span<const PlacedPart> all(sheet.placed), early = all.first(12);
  std::shared_ptr<ClearanceField> live;
  update_clearance(live, sheet.problem, early);
  // This second owner is what forces the next update to work on a field of its own; changing the
  // shared one in place would alter what the checkpoint sees.
  const std::shared_ptr<ClearanceField> kept = live;
  update_clearance(live, sheet.problem, all.first(20));
  ASSERT_NE(live, kept);
  const std::shared_ptr<ClearanceField> kept_later = live;
  update_clearance(live, sheet.problem, all);
  // Each of these is built in a single step, while the live field took up to three. Exact equality
  // therefore also says that the result does not depend on how the parts were split over calls.
  std::shared_ptr<ClearanceField> fresh_early, fresh_later, fresh_all;
  update_clearance(fresh_early, sheet.problem, early);
  update_clearance(fresh_later, sheet.problem, all.first(20));
  update_clearance(fresh_all, sheet.problem, all);
  expect_same_field(*kept, *fresh_early);
  expect_same_field(*kept_later, *fresh_later);
  expect_same_field(*live, *fresh_all);
  // A copy made to change leaves the one it came from alone.
  ClearanceField changed = *kept;
  // Writing goes through own_row, which gives the copy a row of its own before it is changed. The
  // index is row first, then column, the reverse of at(5, 3).
  changed.clear.own_row(3)[5] = -1.0f;
  changed.pair_max.fill(0.0f);
  expect_same_field(*kept, *fresh_early);
  EXPECT_EQ(changed.clear.at(5, 3), -1.0f);
  // The neighbour still has its old value, so taking over a row must bring its contents along and
  // not start an empty one.
  EXPECT_EQ(changed.clear.at(6, 3), kept->clear.at(6, 3));
}

TEST(FreshRegion, OnACrowdedSheetIsTheOneDifference) {
  for (const double step : {90.0, 15.0}) {
    const CrowdedSheet sheet = crowded_sheet(step, 5, 70);
    ASSERT_GE(sheet.placed.size(), 30u);
    for (std::uint64_t part = 0; part < sheet.problem.parts.size(); ++part)
      for (std::uint64_t o = 0; o < sheet.problem.parts[part].orientations.size(); o += 5) {
        // A new cache for each orientation, with the same placements replayed, so that every
        // region is read for the first time on a full sheet and not brought up to date from an
        // earlier one.
        PlacerCache cache;
        for (const PlacedPart& r : sheet.placed) commit_placement(cache, sheet.problem, r.part, r.orientation, r.x, r.y);
        const auto region = current_free_region(cache, sheet.problem, 0, part, o);
        ASSERT_TRUE(cache.clearance) << "read through the clearance field";
        const std::vector<kernel::Polygon> whole = rect_polygon(*inner_fit_rect(sheet.problem, part, o));
        // The reference takes all no-fit polygons off the inner-fit rectangle at once, with no
        // cells and no cuts, which is why its corners are collected below without skipping.
        const FreeRegion one =
            box_polygons(kernel::overlay_difference(whole, moved_nfps(sheet.problem, sheet.placed, part, o)));
        EXPECT_NEAR(area(*region), area(one), 1e-6);
        // Corners must agree to the last bit, which the area check with its tolerance cannot show:
        // working in cells may add cuts but must not shift a real corner.
        EXPECT_EQ(vertices(*region, true), vertices(one, false)) << "part " << part << " orientation " << o;
        // Regions of all parts lie in one list: base[part] is where the part's orientations start,
        // and o counts on from there.
        EXPECT_EQ(cache.regions[sheet.problem.base[part] + o].applied, sheet.placed.size());
      }
  }
}

}  // namespace clearance_test
