// The layout checks on small layouts that show each rule: pair distances and
// containment, sheet edge and margin, earlier cuts, shared cuts, the fixed
// order of findings, the moving-copies check and the shape cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

#include "base/random.hpp"
#include "geometry/mirror.hpp"
#include "nest/place/collide.hpp"

namespace {

using namespace torvane;
using namespace torvane::nest;
using geometry::Instance;
using geometry::Part;
using geometry::Placement;
using kernel::P;

base::Uuid id_of(unsigned v) { return base::uuid_from_value(v); }

kernel::Pline ring_pline(std::vector<P> pts) { return kernel::pline_from_points(pts, true); }
std::vector<P> rect_pts(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

Part make_part(unsigned id, std::vector<P> outer, std::vector<std::vector<P>> holes = {}) {
  std::vector<geometry::Contour> hs;
  std::uint32_t cid = 1;
  for (auto& h : holes) {
    std::reverse(h.begin(), h.end());
    hs.push_back({cid++, ring_pline(h), geometry::ContourRole::Hole});
  }
  return geometry::new_part_with_issues(id_of(id), "p", {}, {0, ring_pline(outer), geometry::ContourRole::Outer},
                                        std::move(hs), {});
}

// Parts live in a deque so the map's pointers stay valid.
struct Layout {
  std::deque<Part> parts;
  PartMap map;
  std::vector<Instance> copies;
  const Part& add_part(Part p) {
    parts.push_back(std::move(p));
    map[parts.back().id] = &parts.back();
    return parts.back();
  }
  // A copy with its part's bbox centre at (x, y).
  Instance& add(unsigned id, const Part& part, double x, double y, double rot = 0.0, std::uint32_t sheet = 0,
                bool mirrored = false) {
    copies.push_back({id_of(id), part.id, Placement{x, y, rot, false, sheet}, false, mirrored});
    return copies.back();
  }
};

LayoutCheckContext wide_context(double spacing, double kerf = 0.0) {
  LayoutCheckContext ctx;
  ctx.sheet_box = {{-1000, -1000}, {1000, 1000}};
  ctx.usable_box = ctx.sheet_box;
  ctx.spacing = spacing;
  ctx.recut_clearance = 5.0;
  ctx.kerf = kerf;
  return ctx;
}

std::vector<LayoutConflict> check(Layout& l, const LayoutCheckContext& ctx) {
  OverlapShapeCache cache;
  return check_overlaps(cache, l.map, l.copies, ctx);
}

TEST(LayoutCheck, PairCases) {
  const double s = 2.0;
  struct Case {
    const char* what;
    double gap;  // between the two 10 mm squares side by side
    std::optional<ConflictKind> kind;
  };
  const Case cases[] = {{"exactly the spacing", 2.0, std::nullopt},
                        {"0.01 closer", 1.99, std::nullopt},
                        {"0.03 closer", 1.97, ConflictKind::TooClose},
                        {"far apart", 50.0, std::nullopt}};
  for (const Case& c : cases) {
    Layout l;
    const Part& sq = l.add_part(make_part(1, rect_pts(0, 0, 10, 10)));
    l.add(10, sq, 5, 5);
    l.add(11, sq, 15 + c.gap, 5);
    const auto f = check(l, wide_context(s));
    if (!c.kind) {
      EXPECT_TRUE(f.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(f.size(), 1u) << c.what;
    EXPECT_EQ(f[0].kind, *c.kind) << c.what;
    EXPECT_NEAR(f[0].gap_mm, c.gap, 1e-9) << c.what;
    EXPECT_EQ(f[0].instance_id, id_of(10));
    EXPECT_EQ(f[0].other_id, id_of(11));
  }

  {  // touching at one corner: Overlap at the contact point
    Layout l;
    const Part& sq = l.add_part(make_part(1, rect_pts(0, 0, 10, 10)));
    l.add(10, sq, 5, 5);
    l.add(11, sq, 15, 15);
    const auto f = check(l, wide_context(s));
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].kind, ConflictKind::Overlap);
    EXPECT_EQ(f[0].at, (P{10, 10}));
    EXPECT_EQ(f[0].gap_mm, 0.0);
  }
  {  // a small square in the material of a large one: at its own box centre
    Layout l;
    const Part& big = l.add_part(make_part(1, rect_pts(0, 0, 20, 20)));
    const Part& small = l.add_part(make_part(2, rect_pts(0, 0, 2, 2)));
    l.add(10, small, 7, 8);
    l.add(11, big, 10, 10);
    const auto f = check(l, wide_context(s));
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].kind, ConflictKind::Overlap);
    EXPECT_EQ(f[0].at, (P{7, 8}));
    EXPECT_EQ(f[0].instance_id, id_of(10));
  }
  // A 4 mm square in the 10 mm hole (5..15) of a 20 mm frame.
  struct HoleCase {
    double x;  // centre of the small square
    std::optional<ConflictKind> kind;
    double gap;
  };
  const HoleCase holes[] = {{10, std::nullopt, 0}, {8, ConflictKind::TooClose, 1.0}, {7, ConflictKind::Overlap, 0}};
  for (const HoleCase& h : holes) {
    Layout l;
    const Part& frame = l.add_part(make_part(1, rect_pts(0, 0, 20, 20), {rect_pts(5, 5, 15, 15)}));
    const Part& small = l.add_part(make_part(2, rect_pts(0, 0, 4, 4)));
    l.add(10, frame, 10, 10);
    l.add(11, small, h.x, 10);
    const auto f = check(l, wide_context(s));
    if (!h.kind) {
      EXPECT_TRUE(f.empty()) << h.x;
      continue;
    }
    ASSERT_EQ(f.size(), 1u) << h.x;
    EXPECT_EQ(f[0].kind, *h.kind) << h.x;
    EXPECT_NEAR(f[0].gap_mm, h.gap, 1e-9) << h.x;
    EXPECT_EQ(f[0].instance_id, id_of(10));
    EXPECT_EQ(f[0].other_id, id_of(11));
  }
}

TEST(LayoutCheck, SheetEdgeAndMargin) {
  LayoutCheckContext ctx;
  ctx.sheet_box = {{0, 0}, {100, 100}};
  ctx.usable_box = {{5, 5}, {95, 95}};
  ctx.spacing = 2.0;
  struct Case {
    const char* what;
    kernel::Rect box;
    std::optional<ConflictKind> kind;
    P at;
  };
  const Case cases[] = {
      {"well inside", {{20, 20}, {40, 40}}, std::nullopt, {}},
      {"0.01 past the right edge is only in the margin", {{80, 40}, {100.01, 60}}, ConflictKind::InMargin, {100.01, 50}},
      {"1 past the right edge", {{80, 40}, {101, 60}}, ConflictKind::OffSheet, {101, 50}},
      {"left and right tie: right", {{2, 40}, {98, 60}}, ConflictKind::InMargin, {98, 50}},
      {"right and bottom tie: bottom", {{10, 4.5}, {95.5, 50}}, ConflictKind::InMargin, {52.75, 4.5}},
      {"bottom and top tie: top", {{40, 4.5}, {60, 95.5}}, ConflictKind::InMargin, {50, 95.5}},
      {"grown box inside the margin by 0.02", {{6.02, 20}, {30, 30}}, std::nullopt, {}},
      {"grown box 0.03 into the margin", {{5.97, 20}, {30, 30}}, ConflictKind::InMargin, {5.97, 25}},
  };
  for (const Case& c : cases) {
    Layout l;
    const Part& p = l.add_part(make_part(1, rect_pts(c.box.min.x, c.box.min.y, c.box.max.x, c.box.max.y)));
    l.add(10, p, (c.box.min.x + c.box.max.x) / 2, (c.box.min.y + c.box.max.y) / 2);
    const auto f = check(l, ctx);
    if (!c.kind) {
      EXPECT_TRUE(f.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(f.size(), 1u) << c.what;
    EXPECT_EQ(f[0].kind, *c.kind) << c.what;
    EXPECT_NEAR(f[0].at.x, c.at.x, 1e-9) << c.what;
    EXPECT_NEAR(f[0].at.y, c.at.y, 1e-9) << c.what;
    EXPECT_FALSE(f[0].other_id) << c.what;
  }
}

TEST(LayoutCheck, EarlierCutsOnSheetZeroClosestWins) {
  LayoutCheckContext ctx = wide_context(0.0);
  ctx.recut_clearance = 5.0;
  // Copy 0..10 square; cuts 3 mm and 2 mm to its right and one 8 mm above.
  ctx.cut_outlines = {rect_pts(13, 0, 20, 10), rect_pts(0, 18, 10, 25), rect_pts(-10, 0, -2, 10)};
  Layout l;
  const Part& sq = l.add_part(make_part(1, rect_pts(0, 0, 10, 10)));
  l.add(10, sq, 5, 5);
  l.add(11, sq, 5, 5, 0, 1);  // the same place on sheet 1: no earlier cut there
  const auto f = check(l, ctx);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].kind, ConflictKind::EarlierCut);
  EXPECT_EQ(f[0].instance_id, id_of(10));
  EXPECT_NEAR(f[0].gap_mm, 2.0, 1e-12);
  EXPECT_NEAR(f[0].at.x, -1.0, 1e-12);

  // A copy lying where the sheet is already cut away: gap 0 at its centre.
  ctx.cut_outlines = {rect_pts(-50, -50, 50, 50)};
  const auto inside = check(l, ctx);
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(inside[0].gap_mm, 0.0);
  EXPECT_EQ(inside[0].at, (P{5, 5}));
}

TEST(LayoutCheck, SharedCuts) {
  const double kerf = 1.5;
  const double spacing = 5.0;
  auto grid = [&](Layout& l, const Part& sq, unsigned first) {
    // 2 x 2 squares of 10 mm, one kerf apart.
    for (unsigned r = 0; r < 2; ++r)
      for (unsigned c = 0; c < 2; ++c) l.add(first + r * 2 + c, sq, 5 + c * (10 + kerf), 5 + r * (10 + kerf));
  };
  {
    Layout l;
    grid(l, l.add_part(make_part(1, rect_pts(0, 0, 10, 10))), 10);
    EXPECT_TRUE(check(l, wide_context(spacing, kerf)).empty()) << "a kerf-spaced block shares its cuts";
    const auto off = check(l, wide_context(spacing, 0.0));
    ASSERT_FALSE(off.empty());
    for (const auto& f : off) EXPECT_EQ(f.kind, ConflictKind::TooClose) << "kerf 0: no shared-cut rule";
  }
  {  // bevelled copies never join a block: their facing pairs are kerf apart
    Layout l;
    Part p = make_part(1, rect_pts(0, 0, 10, 10));
    p.bevels.push_back({0, std::nullopt, {}});
    grid(l, l.add_part(std::move(p)), 10);
    const auto f = check(l, wide_context(spacing, kerf));
    ASSERT_EQ(f.size(), 6u);
    int kerf_apart = 0;
    for (const auto& x : f) {
      if (x.kind != ConflictKind::KerfApart) {
        EXPECT_EQ(x.kind, ConflictKind::TooClose) << "diagonal neighbours do not face each other";
        continue;
      }
      ++kerf_apart;
      EXPECT_NEAR(x.gap_mm, kerf, 1e-9);
    }
    EXPECT_EQ(kerf_apart, 4);
  }
  {  // two equal squares one kerf apart inside the hole of a frame
    Layout l;
    const Part& frame = l.add_part(make_part(1, rect_pts(0, 0, 100, 100), {rect_pts(10, 10, 90, 90)}));
    const Part& sq = l.add_part(make_part(2, rect_pts(0, 0, 10, 10)));
    l.add(10, frame, 50, 50);
    l.add(11, sq, 40, 50);
    l.add(12, sq, 50 + kerf, 50);
    const auto f = check(l, wide_context(spacing, kerf));
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].kind, ConflictKind::KerfApart);
  }
  {  // an overlap is never changed by the shared-cut rule
    const SharedCutPairs pairs{{{id_of(1), id_of(2)}}, {}};
    const LayoutConflict overlap{id_of(2), id_of(1), ConflictKind::Overlap, {}, 0.0};
    EXPECT_EQ(classify_shared_cut_pair(pairs, overlap), overlap);
    const LayoutConflict close{id_of(2), id_of(1), ConflictKind::TooClose, {}, 1.0};
    EXPECT_EQ(classify_shared_cut_pair(pairs, close), std::nullopt);
  }
}

TEST(LayoutCheck, FindingsOrderIsFixed) {
  // A row of squares, each too close to its neighbours, some off the sheet,
  // and one copy of an unknown part lying on top of others.
  Layout l;
  const Part& sq = l.add_part(make_part(1, rect_pts(0, 0, 10, 10)));
  for (unsigned i = 0; i < 40; ++i) l.add(100 + i, sq, 5 + i * 11.0, 5 + (i % 3) * 11.0);
  l.copies.push_back({id_of(999), id_of(4242), Placement{5, 5, 0, false, 0}, false, false});
  LayoutCheckContext ctx = wide_context(3.0);
  ctx.sheet_box = {{0, 0}, {300, 300}};
  ctx.usable_box = ctx.sheet_box;
  const auto want = check(l, ctx);
  ASSERT_GT(want.size(), 40u);
  // Copy findings first, then pairs by (i, j).
  std::size_t first_pair = 0;
  while (first_pair < want.size() && !want[first_pair].other_id) ++first_pair;
  for (std::size_t k = first_pair; k < want.size(); ++k) ASSERT_TRUE(want[k].other_id) << k;
  for (std::size_t k = first_pair + 1; k < want.size(); ++k) {
    const auto a = std::pair{base::uuid_value(want[k - 1].instance_id), base::uuid_value(*want[k - 1].other_id)};
    const auto b = std::pair{base::uuid_value(want[k].instance_id), base::uuid_value(*want[k].other_id)};
    EXPECT_LT(a, b);
  }
  for (const auto& f : want) EXPECT_NE(f.instance_id, id_of(999));

  base::Xoshiro256pp rng(5);
  for (int round = 0; round < 5; ++round) {
    OverlapShapeCache cache;
    const HitListHook shuffle = [&](std::vector<std::uint32_t>& hits) { rng.shuffle(std::span{hits}); };
    EXPECT_EQ(check_overlaps(cache, l.map, l.copies, ctx, shuffle), want);
  }
}

TEST(LayoutCheck, MovingCopies) {
  Layout l;
  const Part& sq = l.add_part(make_part(1, rect_pts(0, 0, 10, 10)));
  l.add(10, sq, 5, 5);
  l.add(11, sq, 30, 5);
  l.add(12, sq, 60, 5);
  const LayoutCheckContext ctx = wide_context(2.0);
  OverlapShapeCache cache;
  // Copy 11 moved onto its own old place: nothing against itself.
  std::vector<Instance> moving = {l.copies[1]};
  EXPECT_TRUE(check_moving_parts(cache, l.map, l.copies, moving, ctx, true).empty());

  // 11 moved onto 10 and 12 moved next to 11's new place, overlapping each other.
  moving = {l.copies[1], l.copies[2]};
  moving[0].placed->x_mm = 8;
  moving[1].placed->x_mm = 12;
  const auto rigid = check_moving_parts(cache, l.map, l.copies, moving, ctx, true);
  ASSERT_EQ(rigid.size(), 2u);
  EXPECT_EQ(rigid[0].instance_id, id_of(11));
  EXPECT_EQ(rigid[0].other_id, id_of(10));
  EXPECT_EQ(rigid[1].instance_id, id_of(12));
  EXPECT_EQ(rigid[1].other_id, id_of(10));
  const auto loose = check_moving_parts(cache, l.map, l.copies, moving, ctx, false);
  ASSERT_EQ(loose.size(), 3u);
  EXPECT_EQ(loose[1].instance_id, id_of(11));
  EXPECT_EQ(loose[1].other_id, id_of(12));  // moving against later moving
  EXPECT_EQ(loose[1].kind, ConflictKind::Overlap);
  EXPECT_EQ(loose[2].instance_id, id_of(12));

  // Off the sheet comes before the copy's pair findings.
  LayoutCheckContext small = ctx;
  small.sheet_box = {{0, 0}, {15, 100}};
  small.usable_box = small.sheet_box;
  const auto off = check_moving_parts(cache, l.map, l.copies, moving, small, true);
  auto first_of_12 = std::find_if(off.begin(), off.end(), [](const auto& f) { return f.instance_id == id_of(12); });
  ASSERT_NE(first_of_12, off.end());
  EXPECT_EQ(first_of_12->kind, ConflictKind::OffSheet);
  EXPECT_EQ(off.end() - first_of_12, 2) << "then its pair with the fixed copy";
  // An unplaced moving copy gives nothing.
  moving = {l.copies[1]};
  moving[0].placed.reset();
  EXPECT_TRUE(check_moving_parts(cache, l.map, l.copies, moving, ctx, false).empty());
}

TEST(LayoutCheck, ShapeCacheKeys) {
  Layout l;
  const Part& sq = l.add_part(make_part(1, rect_pts(0, 0, 10, 20)));
  const double rotations[] = {0, 360, 90, 450, -270, 90.0000001};
  unsigned id = 10;
  for (double r : rotations) {
    const unsigned copy = id++;
    l.add(copy, sq, copy * 100.0, 0, r);
  }
  l.add(id++, sq, 5000, 0, 90, 0, true);  // mirrored: its own entry
  OverlapShapeCache cache;
  check_overlaps(cache, l.map, l.copies, wide_context(1.0));
  EXPECT_EQ(cache.size(), 3u) << "0 = 360; 90 = 450 = -270 (and within the key's step); mirrored apart";
  check_overlaps(cache, l.map, l.copies, wide_context(1.0));
  EXPECT_EQ(cache.size(), 3u) << "a second check builds nothing";
  cache.forget_part(sq.id);
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(rotation_key(-1e-18), 0) << "a tiny negative angle is 0, not 360";
}

TEST(LayoutCheck, MirroredTwinsUseTheirOwnShapes) {
  // A right triangle below x + y = 30. Turned by 90 degrees its mirrored twin
  // fills the other half of the square, so 1.5 mm up and right of the first
  // copy it keeps 2.1 mm; the original shape turned by 90 lies below y = x
  // and would overlap the first copy.
  const std::vector<P> tri = {{0, 0}, {30, 0}, {0, 30}};
  const LayoutCheckContext ctx = wide_context(1.0);
  {
    Layout l;
    const Part& orig = l.add_part(make_part(1, tri));
    Part twin_part = geometry::mirror_part(orig);
    ASSERT_EQ(twin_part.id, geometry::mirrored_part_id(orig.id));
    const Part& twin = l.add_part(std::move(twin_part));
    l.add(10, orig, 15, 15);
    l.add(11, twin, 16.5, 16.5, 90);
    OverlapShapeCache cache;
    EXPECT_TRUE(check_overlaps(cache, l.map, l.copies, ctx).empty());
    EXPECT_EQ(cache.size(), 2u) << "the twin's shape is built apart from the original's";
  }
  Layout m;
  const Part& orig = m.add_part(make_part(1, tri));
  m.add(10, orig, 15, 15);
  m.add(11, orig, 16.5, 16.5, 90);
  const auto unmirrored = check(m, ctx);
  ASSERT_EQ(unmirrored.size(), 1u);
  EXPECT_EQ(unmirrored[0].kind, ConflictKind::Overlap);
  // The same copy laid with its own mirror flag is the twin's shape.
  m.copies[1].mirrored = true;
  OverlapShapeCache cache;
  EXPECT_TRUE(check_overlaps(cache, m.map, m.copies, ctx).empty());
  EXPECT_EQ(cache.size(), 2u) << "a mirrored copy has entries of its own";
}

TEST(LayoutCheck, RingDistanceBasics) {
  const EdgeRing a = edge_ring_from_points(rect_pts(0, 0, 1, 1));
  const EdgeRing far = edge_ring_from_points(rect_pts(10, 10, 11, 11));
  EXPECT_TRUE(std::isinf(ring_distance(a, {0, 0}, far, 1.0).distance));
  const EdgeRing empty = edge_ring_from_points({});
  EXPECT_EQ(empty.box, (kernel::Rect{}));
  EXPECT_TRUE(std::isinf(ring_distance(a, {0, 0}, empty, 100.0).distance));
  // Crossing: distance 0 at the crossing point.
  const EdgeRing b = edge_ring_from_points(rect_pts(0.5, 0.25, 2, 0.75));
  const RingDistance x = ring_distance(a, {0, 0}, b, 1.0);
  EXPECT_EQ(x.distance, 0.0);
  EXPECT_DOUBLE_EQ(x.at.x, 1.0);
  EXPECT_TRUE(point_in_ring_even_odd({0.5, 0.5}, a.points));
  EXPECT_FALSE(point_in_ring_even_odd({1.5, 0.5}, a.points));
}

}  // namespace
