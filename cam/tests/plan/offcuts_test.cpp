// Offcuts and the rest piece in a sheet's free area, their trim paths and
// the cuts appended to the toolpath.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "base/random.hpp"
#include "cam/order/cut_boxes.hpp"
#include "cam/plan/offcuts.hpp"
#include "cam/plan/stats.hpp"

namespace torvane::cam {
namespace {

// Checks the offcut search from its smallest step up: a rectangle fitted at one anchor, the
// candidate widths and anchors, the search over stock sizes, the rest piece, and the trim paths
// that become toolpath steps. Tables with small numbers cover the edge cases. On random sheets the
// search is then compared with a brute-force one, which itself calls widths_in_range and
// offcut_anchors and so is no independent check of those two. Rectangles that only share an edge
// count as disjoint.
bool overlaps(const Rect& a, const Rect& b) {
  return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}

// A blocker from (60, 20) to the far corner leaves two choices from the lower left: 60 x 50 = 3000
// or 100 x 20 = 2000. The larger area wins, unless the smallest width of 70 rules it out and only
// the 100 x 20 piece is left.
TEST(FitRectAtAnchor, KerfRulesAndBlockers) {
  const Rect sheet{{0, 0}, {100, 50}};
  // An anchor is a point and the direction the piece grows from it: 1 is right or up, -1 is left
  // or down.
  const OffcutAnchor bottom_left{{0, 0}, 1, 1};
  const struct {
    const char* name;
    std::vector<Rect> obstacles;
    OffcutAnchor anchor;
    double w, l, min_w, min_l;
    std::optional<Rect> want;
  } cases[] = {
      {"gap of 0.005 closed", {}, bottom_left, 99.995, 50, 10, 10, Rect{{0, 0}, {100, 50}}},
      {"half a kerf shrinks to one kerf", {}, bottom_left, 99, 40, 10, 10, Rect{{0, 0}, {98, 40}}},
      {"wider gap keeps the size", {}, bottom_left, 90, 40, 10, 10, Rect{{0, 0}, {90, 40}}},
      {"target beyond the sheet takes the room", {}, bottom_left, 150, 80, 10, 10,
       Rect{{0, 0}, {100, 50}}},
      {"smallest size beyond the room", {}, bottom_left, 150, 80, 101, 10, std::nullopt},
      {"anchor inside a blocker", {{{-1, -1}, {10, 10}}}, bottom_left, 50, 50, 10, 10,
       std::nullopt},
      {"blocker corner: the wider piece loses on area",
       {{{60, 20}, {100, 50}}}, bottom_left, 100, 50, 10, 10, Rect{{0, 0}, {60, 50}}},
      {"blocker too low leaves only the short piece",
       {{{60, 20}, {100, 50}}}, bottom_left, 100, 50, 70, 10, Rect{{0, 0}, {100, 20}}},
      {"growing left and down from the top right", {{{0, 0}, {30, 50}}}, {{100, 50}, -1, -1}, 100,
       50, 10, 10, Rect{{30, 0}, {100, 50}}},
      {"an obstacle behind the anchor is no blocker", {{{-20, 0}, {0, 50}}}, bottom_left, 100, 50,
       10, 10, Rect{{0, 0}, {100, 50}}},
  };
  for (const auto& c : cases) {
    const std::optional<Rect> got =
        fit_rect_at_anchor(sheet, c.obstacles, c.anchor, c.w, c.l, c.min_w, c.min_l, 2.0);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(*got, *c.want) << c.name;
    }
  }
}

// The range is half open, 2 kept and 10 dropped, and the widths stay in input order. The fit adds
// the full width itself, so dropping the maximum loses no candidate.
TEST(WidthsInRange, KeepsTheMinimumAndDropsTheMaximum) {
  const std::vector<std::pair<double, double>> pairs{{5, 1}, {2, 9}, {10, 3}, {7, 0}, {1.9, 4}};
  EXPECT_EQ(widths_in_range(pairs, 2, 10), (std::vector<double>{5, 2, 7}));
  EXPECT_TRUE(widths_in_range(pairs, 20, 30).empty());
}

TEST(OffcutAnchors, EdgesInOrderAndOnlyWithinTheSheet) {
  const Rect sheet{{0, 0}, {100, 50}};
  // Its right edge at 120 would put anchors off the sheet, so only its left edge at 20 gives any
  // along the bottom and top. The order of the list matters, because between equal pieces the
  // search keeps the one it met first.
  const std::vector<Rect> obstacles{{{20, 10}, {120, 30}}};  // reaches past the right edge
  const std::vector<OffcutAnchor> want{
      {{0, 0}, 1, 1},   {{100, 0}, -1, 1},  {{20, 0}, -1, 1},   {{0, 50}, 1, -1},
      {{100, 50}, -1, -1}, {{20, 50}, -1, -1}, {{0, 30}, 1, 1},   {{0, 10}, 1, -1},
      {{100, 30}, -1, 1},  {{100, 10}, -1, -1}};
  EXPECT_EQ(offcut_anchors(sheet, obstacles), want);
}

TEST(SearchOffcuts, SizeOfTheWholeSheetGivesOnePieceWithoutCut) {
  const Rect sheet{{0, 0}, {1200, 2400}};
  const std::vector<core::StockSize> sizes{{"full", 1200, 2400}};
  const std::vector<OffcutPiece> got = search_offcuts(sheet, {}, sizes, 0.5, 10, 2);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (OffcutPiece{"full", sheet}));
  EXPECT_EQ(piece_cut_length(sheet, got[0].rect), 0.0);
}

TEST(SearchOffcuts, OrientationsAndSkippedSizes) {
  // Sizes that fill equally in both orientations: the turned one needs no
  // cut along the right edge, so it wins whenever it is tried.
  const struct {
    const char* name;
    std::vector<core::StockSize> sizes;
    double sheet_w;
    double first_w;
  } cases[] = {
      {"square within 0.5 tried once", {{"sq", 100, 100.3}}, 100.3, 100},
      {"oblong tried both ways", {{"ob", 100, 100.6}}, 100.6, 100.6},
      {"zero side skipped", {{"zero", 0, 100.6}, {"ob", 100, 100.6}}, 100.6, 100.6},
  };
  for (const auto& c : cases) {
    const Rect sheet{{0, 0}, {c.sheet_w, 1000}};
    // With no kerf and no clearance the sizes come out exact. A 100 x 100.3 size differs by 0.3
    // and is tried only as given, so it stays 100 wide; at 100 x 100.6 the turned piece spans the
    // sheet's width and saves a cut.
    const std::vector<OffcutPiece> got = search_offcuts(sheet, {}, c.sizes, 0.5, 0, 0);
    ASSERT_FALSE(got.empty()) << c.name;
    EXPECT_DOUBLE_EQ(got[0].rect.max.x - got[0].rect.min.x, c.first_w) << c.name;
    for (const OffcutPiece& p : got) EXPECT_NE(p.name, "zero") << c.name;
  }
  // When the only size has a zero side there is nothing to try, and the result is empty.
  EXPECT_TRUE(search_offcuts({{0, 0}, {100, 100}}, {}, std::vector<core::StockSize>{{"z", 50, 0}},
                             0.5, 0, 0)
                  .empty());
}

TEST(SearchOffcuts, NineFreePlacesGiveEightDisjointPieces) {
  const Rect sheet{{0, 0}, {300, 300}};
  const std::vector<core::StockSize> sizes{{"tile", 100, 100}};
  // A share of 1.0 accepts full-size tiles only. Nine would fit on this sheet, but the search
  // stops at eight pieces.
  const std::vector<OffcutPiece> got = search_offcuts(sheet, {}, sizes, 1.0, 0, 0);
  ASSERT_EQ(got.size(), 8u);
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].rect.max.x - got[i].rect.min.x, 100);
    EXPECT_EQ(got[i].rect.max.y - got[i].rect.min.y, 100);
    EXPECT_TRUE(got[i].rect.min.x >= 0 && got[i].rect.max.x <= 300 && got[i].rect.min.y >= 0 &&
                got[i].rect.max.y <= 300);
    for (std::size_t j = 0; j < i; ++j) EXPECT_FALSE(overlaps(got[i].rect, got[j].rect));
  }
}

TEST(SearchOffcuts, PiecesKeepTheClearanceFromCutBoxes) {
  const Rect sheet{{0, 0}, {1000, 500}};
  const std::vector<Rect> boxes{{{0, 0}, {400, 500}}};
  const std::vector<core::StockSize> sizes{{"a", 200, 300}};
  const std::vector<OffcutPiece> got = search_offcuts(sheet, boxes, sizes, 0.5, 10, 2);
  ASSERT_FALSE(got.empty());
  // The box fills the full height up to x = 400, so the clearance of 10 puts the nearest possible
  // left edge at 410.
  for (const OffcutPiece& p : got) EXPECT_GE(p.rect.min.x, 410) << p.rect.min.x;
}

// The plain search the indexed one must match: every obstacle scanned at
// every anchor, every candidate width against every blocking corner.
namespace plain {

// Length of a piece along one axis. The strip left beside it must be nothing or at least one kerf
// wide: with room 100 and kerf 2, a target of 99.995 becomes 100, 99 becomes 98, and 90 stays 90.
// A target beyond the room is cut down to the room first.
double side(double room, double target, double kerf) {
  const double over = room - std::min(target, room);
  if (over <= 0.01) return room;
  if (over >= kerf) return target;
  return room - kerf;
}

// Measures everything from the anchor along its growth directions, so the same comparisons serve
// all four directions. Each blocker is reduced to its corner nearest the anchor, and a piece may
// only be as high as the lowest such corner within its width.
std::optional<Rect> fit(const Rect& sheet, std::span<const Rect> obstacles, const OffcutAnchor& anchor,
                        double w, double l, double min_w, double min_l, double kerf) {
  const P at = anchor.at;
  const bool right = anchor.dir_x > 0;
  const bool up = anchor.dir_y > 0;
  const double width = side(right ? sheet.max.x - at.x : at.x - sheet.min.x, w, kerf);
  const double height = side(up ? sheet.max.y - at.y : at.y - sheet.min.y, l, kerf);
  if (min_w > width || min_l > height) return std::nullopt;
  std::vector<std::pair<double, double>> corners;
  for (const Rect& o : obstacles) {
    const double near_x = right ? o.min.x - at.x : at.x - o.max.x;
    const double far_x = right ? o.max.x - at.x : at.x - o.min.x;
    const double near_y = up ? o.min.y - at.y : at.y - o.max.y;
    const double far_y = up ? o.max.y - at.y : at.y - o.min.y;
    // The comparisons are strict, so an obstacle that only touches the largest piece, or ends
    // exactly at the anchor, does not block.
    if (!(near_x < width && near_y < height && far_x > 0 && far_y > 0)) continue;
    // The obstacle covers the space right at the anchor, so no piece can grow from there.
    if (near_x <= 0 && near_y <= 0) return std::nullopt;
    // A blocker that starts behind the anchor on one axis counts from 0 there, and so limits every
    // width or height tried.
    corners.emplace_back(std::max(near_x, 0.0), std::max(near_y, 0.0));
  }
  double best_w = width, best_h = height;
  if (!corners.empty()) {
    // The height drops only where the width passes a blocker's corner, so between two corners the
    // wider piece is never worse. The corner widths and the full width are therefore enough.
    std::vector<double> candidates = widths_in_range(corners, min_w, width);
    candidates.push_back(width);
    bool found = false;
    double best_area = 0.0;
    for (const double k : candidates) {
      double h = height;
      // A corner exactly at width k does not limit the piece, which then ends flush against the
      // blocker.
      for (const auto& [cx, cy] : corners)
        if (cx < k) h = std::min(h, cy);
      if (h < min_l) continue;
      // A later width must gain more than 1e-5 in area, so of equal pieces the first in obstacle
      // order stays.
      if (!found || k * h > best_area + 1e-5) {
        found = true;
        best_area = k * h;
        best_w = k;
        best_h = h;
      }
    }
    if (!found) return std::nullopt;
  }
  const P far{at.x + (right ? best_w : -best_w), at.y + (up ? best_h : -best_h)};
  return Rect{{std::min(at.x, far.x), std::min(at.y, far.y)}, {std::max(at.x, far.x), std::max(at.y, far.y)}};
}

// Each round tries every size, turn and anchor, keeps the single best piece and makes it an
// obstacle for the next round. It ends at eight pieces or when nothing fits.
std::vector<OffcutPiece> search(const Rect& sheet, std::span<const Rect> cut_boxes,
                                std::span<const core::StockSize> sizes, double share, double clearance,
                                double kerf) {
  std::vector<Rect> obstacles;
  // Growing the boxes here lets the fit work without a clearance of its own.
  for (const Rect& r : cut_boxes) obstacles.push_back(grown_rect(r, clearance));
  std::vector<OffcutPiece> out;
  while (out.size() < 8) {
    const std::vector<OffcutAnchor> anchors = offcut_anchors(sheet, obstacles);
    std::optional<Rect> best;
    double best_fill = 0, best_cut = 0;
    const core::StockSize* best_size = nullptr;
    for (const core::StockSize& s : sizes) {
      if (!(s.w_mm > 0 && s.l_mm > 0)) continue;
      const std::array<std::pair<double, double>, 2> turns{{{s.w_mm, s.l_mm}, {s.l_mm, s.w_mm}}};
      for (std::size_t o = 0; o < (std::fabs(s.w_mm - s.l_mm) > 0.5 ? 2u : 1u); ++o) {
        const auto [a, b] = turns[o];
        for (const OffcutAnchor& anchor : anchors) {
          // The share applies to each side, not to the area: a 200 x 300 size at share 0.5 may
          // shrink to 100 x 150, a quarter of its area.
          const std::optional<Rect> r = fit(sheet, obstacles, anchor, a, b, share * a, share * b, kerf);
          if (!r) continue;
          const double fill = std::max(r->max.y - r->min.y, 0.0) * std::max(r->max.x - r->min.x, 0.0) / (a * b);
          const double cut = piece_cut_length(sheet, *r);
          // The better fill wins. Fills within 1e-9 of each other go to the shorter trim cut, and
          // if that ties too, the earlier find stays.
          if (!best || fill > best_fill + 1e-9 || (std::fabs(fill - best_fill) <= 1e-9 && cut < best_cut)) {
            best = r;
            best_fill = fill;
            best_cut = cut;
            best_size = &s;
          }
        }
      }
    }
    if (!best) break;
    out.push_back({best_size->name, *best});
    obstacles.push_back(grown_rect(*best, clearance));
  }
  return out;
}

}  // namespace plain

TEST(SearchOffcuts, SameOffcutsAsThePlainSearch) {
  const std::vector<core::StockSize> sizes{{"a", 1220, 2440}, {"b", 600, 1200}, {"c", 500, 500},
                                           {"d", 300, 900},   {"e", 250, 250},  {"f", 150, 600}};
  for (const std::uint64_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    base::Xoshiro256pp rng(seed);
    const Rect sheet{{0, 0}, {1000 + 2000 * rng.unit_f64(), 800 + 1000 * rng.unit_f64()}};
    // Boxes on a coarse grid share edges and anchors, where ties decide.
    const bool snapped = seed % 2 == 0;
    std::vector<Rect> boxes;
    const int n = 20 + static_cast<int>(rng.below(180));
    for (int i = 0; i < n; ++i) {
      double x = rng.unit_f64() * sheet.max.x * 0.7, y = rng.unit_f64() * sheet.max.y * 0.8;
      double w = 20 + rng.unit_f64() * 200, h = 20 + rng.unit_f64() * 200;
      if (snapped) {
        // A side below 25 rounds to 0, so snapped sheets can also hold boxes without area.
        x = std::round(x / 50) * 50, y = std::round(y / 50) * 50;
        w = std::round(w / 50) * 50, h = std::round(h / 50) * 50;
      }
      boxes.push_back({{x, y}, {x + w, y + h}});
    }
    const double share = 0.3 + 0.6 * rng.unit_f64();
    const double clearance = snapped ? 0 : 10;
    // The comparison is exact, in coordinates and in order, so the indexed search must break ties
    // just as the plain one does. One different choice in an early round would change the
    // obstacles of all later rounds.
    EXPECT_EQ(search_offcuts(sheet, boxes, sizes, share, clearance, 1.6),
              plain::search(sheet, boxes, sizes, share, clearance, 1.6))
        << "seed " << seed;
  }
  // A full sheet's worth: 500 boxes in its lower left, where most fits are
  // passed over as unable to beat the round's best.
  for (const std::uint64_t seed : {7u, 8u}) {
    base::Xoshiro256pp rng(seed);
    const Rect sheet{{0, 0}, {3048, 1525}};
    std::vector<Rect> boxes;
    for (int i = 0; i < 500; ++i) {
      double x = rng.unit_f64() * 2000, y = rng.unit_f64() * 1000;
      if (seed == 8u) x = std::round(x / 25) * 25, y = std::round(y / 25) * 25;
      boxes.push_back({{x, y}, {x + 20 + rng.unit_f64() * 150, y + 20 + rng.unit_f64() * 150}});
    }
    EXPECT_EQ(search_offcuts(sheet, boxes, sizes, 0.75, 10, 1.6), plain::search(sheet, boxes, sizes, 0.75, 10, 1.6))
        << "seed " << seed;
  }
}

TEST(SearchRestPiece, AvoidsTheObstaclesOrCoversTheirPlace) {
  const Rect sheet{{0, 0}, {1000, 500}};
  const std::vector<Rect> cut{{{0, 0}, {300, 500}}};
  const std::optional<Rect> free_rest = search_rest_piece(sheet, cut, 10, 2, 152.4);
  ASSERT_TRUE(free_rest);
  EXPECT_EQ(*free_rest, (Rect{{310, 0}, {1000, 500}}));
  std::vector<Rect> with_offcut = cut;
  with_offcut.push_back({{310, 0}, {1000, 200}});
  const std::optional<Rect> rest = search_rest_piece(sheet, with_offcut, 10, 2, 152.4);
  ASSERT_TRUE(rest);
  // The offcut's top at 200 plus the clearance of 10 gives the lower edge at 210.
  EXPECT_EQ(*rest, (Rect{{310, 210}, {1000, 500}}));
  // The free strip is 500 - 210 = 290 high, less than the smallest side of 300 asked for here.
  EXPECT_FALSE(search_rest_piece(sheet, with_offcut, 10, 2, 300));
}

// Sides on the sheet's edge need no cut, and neighbouring sides off it join into one run, walked
// counter-clockwise round the piece. The path lies half a kerf outside: with kerf 2, a right side
// at 40 is cut at 41. Ends that meet the sheet's edge stop on it. A piece that touches no edge
// gets no path.
TEST(RemnantCutPath, RunsOfSidesOffTheSheetEdge) {
  const Rect sheet{{0, 0}, {100, 100}};
  using Paths = std::vector<std::vector<P>>;
  const struct {
    const char* name;
    Rect piece;
    Paths want;
  } cases[] = {
      {"left and bottom: up the right side, along the top", {{0, 0}, {40, 30}},
       {{{41, 0}, {41, 31}, {0, 31}}}},
      {"left and right: bottom first", {{0, 20}, {100, 60}},
       {{{0, 19}, {100, 19}}, {{100, 61}, {0, 61}}}},
      {"bottom only: around three sides", {{10, 0}, {40, 30}},
       {{{41, 0}, {41, 31}, {9, 31}, {9, 0}}}},
      {"top and right: the run wraps from left to bottom", {{60, 70}, {100, 100}},
       {{{59, 100}, {59, 69}, {100, 69}}}},
      {"top only: one run from the left side round to the right", {{10, 70}, {40, 100}},
       {{{9, 100}, {9, 69}, {41, 69}, {41, 100}}}},
      {"no edge", {{20, 20}, {40, 40}}, {}},
      {"all four edges", {{0, 0}, {100, 100}}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(remnant_cut_path(sheet, c.piece, 2.0), c.want) << c.name;
}

TEST(AppendOffcutCuts, TrimCutsFromTheNearestEnd) {
  const Rect sheet{{0, 0}, {100, 100}};
  CutSettings settings;
  settings.cut_width_mm = 2;
  settings.feed_mm_min = 1500;
  settings.pierce_delay_s = 0.5;
  settings.ihs_overhead_s = 1.0;
  settings.rapid_mm_min = 10000;
  const PierceSource trim{base::Uuid{}, 4294967294u};
  SheetPlan plan;
  // The path of A ends at (0, 31), but the pierce stands at (2, 31), one cut width in from the
  // sheet's edge; the last cut still runs out to the edge at (41, 0). B touches no edge, so its
  // comment is its only step.
  const std::vector<OffcutPiece> pieces{{"A", {{0, 0}, {40, 30}}}, {"B", {{20, 50}, {40, 70}}}};
  append_offcut_cuts(plan, pieces, sheet, settings, {});
  // From the lower-left corner the end at (0, 31) is nearer than (41, 0).
  const std::vector<ToolpathOp> want{
      Comment{"Offcut for A"},
      Rapid{{2, 31}},
      Pierce{{2, 31}, trim},
      Cut{Line{{41, 31}}, 1500, CutKind::Profile},
      Cut{Line{{41, 0}}, 1500, CutKind::Profile},
      TorchOff{},
      Comment{"Offcut for B"},
  };
  EXPECT_EQ(plan.toolpath.ops, want);
  // A pierce takes 0.5 + 1.0 = 1.5 s, and the head is taken to start at the sheet's lower-left
  // corner.
  EXPECT_EQ(plan.toolpath.stats, toolpath_stats(want, sheet.min, 1.5, 10000));
  EXPECT_EQ(plan.op_seconds, step_seconds(want, 1.5, 10000, sheet.min));
  // Trim cuts do not count towards the cut box, so a plan with nothing else has none.
  EXPECT_FALSE(toolpath_cut_box(plan.toolpath.ops));
}

TEST(AppendOffcutCuts, StartsFromTheHeadAndKeepsEarlierSteps) {
  const Rect sheet{{0, 0}, {100, 100}};
  CutSettings settings;
  settings.cut_width_mm = 2;
  settings.feed_mm_min = 1000;
  settings.rapid_mm_min = 6000;
  SheetPlan plan;
  plan.toolpath.ops = {Rapid{{90, 10}}, Pierce{{90, 10}, {}}, Cut{Line{{95, 10}}, 1000},
                       TorchOff{}};
  const std::vector<ToolpathOp> before = plan.toolpath.ops;
  // Left and right edges: two paths; the bottom one starts at its right end.
  const std::vector<OffcutPiece> pieces{{"C", {{0, 20}, {100, 60}}}};
  append_offcut_cuts(plan, pieces, sheet, settings, {});
  const std::vector<ToolpathOp>& ops = plan.toolpath.ops;
  // One comment for the piece, then a rapid, a pierce, a cut and a torch-off for each of its two
  // paths.
  ASSERT_EQ(ops.size(), before.size() + 1 + 2 * 4);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), ops.begin()));
  // The head stands at (95, 10) after the earlier cut, nearer to (100, 19) than to (0, 19), so the
  // bottom path is walked backwards. It ends at x = 0, which in turn makes the left end of the top
  // path the nearer one.
  EXPECT_EQ(ops[5], ToolpathOp(Rapid{{98, 19}}));
  EXPECT_EQ(ops[7], ToolpathOp(Cut{Line{{0, 19}}, 1000, CutKind::Profile}));
  EXPECT_EQ(ops[9], ToolpathOp(Rapid{{2, 61}}));  // then the top path from its left end
  EXPECT_EQ(ops[11], ToolpathOp(Cut{Line{{100, 61}}, 1000, CutKind::Profile}));
  // The plan came in without step times, so they must be worked out for the earlier steps as well
  // as for the new ones.
  EXPECT_EQ(plan.op_seconds.size(), ops.size());
  EXPECT_EQ(plan.toolpath.stats.pierces, 3u);
  // Only the earlier cut from (90, 10) to (95, 10) counts, which makes a box without height.
  EXPECT_EQ(*toolpath_cut_box(ops), (Rect{{90, 10}, {95, 10}}));
}

}  // namespace
}  // namespace torvane::cam
