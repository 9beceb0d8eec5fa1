// Cut order of groups, routes inside a group, and the smaller enclosing hole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "base/random.hpp"
#include "cam/order/cut_order.hpp"

namespace torvane::cam {
namespace {

CutEnds at(P p) { return CutEnds{p, p}; }
CutGroup outline_only(P p) { return CutGroup{at(p), {}}; }

TEST(OrderCuts, CaseTable) {
  const struct {
    const char* name;
    std::vector<CutGroup> groups;
    std::vector<std::size_t> order;
  } cases[] = {
      {"no groups", {}, {}},
      {"groups without cuts", {CutGroup{}, CutGroup{}}, {}},
      {"one group", {CutGroup{}, outline_only({50, 50})}, {1}},
      {"equal entry distances: lowest index first",
       {outline_only({0, 10}), outline_only({10, 0})}, {0, 1}},
      // A gains nothing from being entered first: the reversal pass turns the
      // pair (the outline points steer it) but the real travel ties at 13,
      // so the greedy order stays.
      {"equal real travel keeps the greedy order",
       {outline_only({-4, 3}), CutGroup{at({0, 3}), {at({0, 6})}}}, {0, 1}},
      // The reversal would shorten the steering path by exactly 1e-5: no turn.
      {"change of exactly -0.00001 turns nothing",
       {CutGroup{CutEnds{{1e-5, 0}, {100, 0}}, {}}, CutGroup{at({0, 0}), {at({5, 0})}}}, {0, 1}},
      {"change of -0.0000101 turns the stretch",
       {CutGroup{CutEnds{{1.01e-5, 0}, {100, 0}}, {}}, CutGroup{at({0, 0}), {at({5, 0})}}}, {1, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(order_cuts(c.groups, {0, 0}), c.order) << c.name;
}

// The nearest-first walk leaves a straggler behind: from (0, 0) the part at
// x = 10 is nearer than (or as near as) the one behind the start, so the
// walk runs out to x = 100 and flies back at the end. Reversing a stretch
// cannot mend it; the straggler is taken first, where it adds least.
TEST(OrderCuts, NoStragglerLeftForLast) {
  struct Case {
    const char* what;
    P straggler;
    double most_travel;
  };
  const Case cases[] = {
      {"behind the start", {-12, 0}, 12 + 22 + 90 + 1e-9},
      {"as near as the row, beside it", {-8, 6}, 10 + std::hypot(18.0, 6.0) + 90 + 1e-9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<CutGroup> groups;
    for (int k = 1; k <= 10; ++k) groups.push_back(outline_only({10.0 * k, 0}));
    groups.push_back(outline_only(c.straggler));
    const double greedy = order_travel(groups, greedy_cut_order(groups, {0, 0}), {0, 0});
    const double ordered = order_travel(groups, order_cuts(groups, {0, 0}), {0, 0});
    EXPECT_GT(greedy, c.most_travel) << "the case no longer leaves a straggler";
    EXPECT_LE(ordered, c.most_travel);
  }
}

TEST(OrderCuts, GroupIsEnteredAtItsNearestInnerCut) {
  const CutGroup g{at({0, 0}), {at({10, 0}), at({2, 0})}};
  EXPECT_EQ(group_entry(g, {0, 0}), (P{2, 0}));
  EXPECT_EQ(group_entry(outline_only({7, 7}), {0, 0}), (P{7, 7}));
  EXPECT_FALSE(group_entry(CutGroup{}, {0, 0}));
  // Its entry at (2, 0) is nearer than the other group's outline at (3, 0).
  const std::vector<CutGroup> groups{outline_only({3, 0}), g};
  EXPECT_EQ(greedy_cut_order(groups, {0, 0}), (std::vector<std::size_t>{1, 0}));
}

TEST(OrderCuts, NotANumberIsNeverNearer) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const double d : {nan, -nan}) {
    EXPECT_FALSE(strictly_nearer(d, 5.0));
    EXPECT_TRUE(strictly_nearer(5.0, d));
    EXPECT_FALSE(strictly_nearer(d, d));
  }
  EXPECT_FALSE(strictly_nearer(2.0, 2.0));
  EXPECT_TRUE(strictly_nearer(1.0, 2.0));
  const std::vector<CutGroup> groups{outline_only({nan, 0}), outline_only({-nan, 0}), outline_only({90, 0})};
  const std::vector<std::size_t> remaining{0, 1, 2};
  EXPECT_EQ(nearest_group(remaining, groups, {0, 0}), 2u);
}

TEST(PlanGroupRoute, Routes) {
  const GroupRoute none = plan_group_route(CutGroup{}, {4, 5});
  EXPECT_TRUE(none.order.empty());
  EXPECT_EQ(none.travel_mm, 0.0);
  EXPECT_EQ(none.end, (P{4, 5}));

  const GroupRoute outline = plan_group_route(CutGroup{CutEnds{{3, 4}, {9, 9}}, {}}, {0, 0});
  EXPECT_TRUE(outline.order.empty());
  EXPECT_EQ(outline.travel_mm, 5.0);
  EXPECT_EQ(outline.end, (P{9, 9}));

  // Equally near inner cuts: the earlier wins; each route moves on from its end.
  const CutGroup g{CutEnds{{0, 0}, {1, 1}}, {CutEnds{{0, 5}, {20, 5}}, CutEnds{{5, 0}, {5, 1}},
                                            CutEnds{{20, 8}, {20, 9}}}};
  const GroupRoute r = plan_group_route(g, {0, 0});
  EXPECT_EQ(r.order, (std::vector<std::size_t>{0, 2, 1}));
  EXPECT_NEAR(r.travel_mm, 5 + 3 + std::hypot(15.0, 9.0) + std::hypot(5.0, 1.0), 1e-12);
  EXPECT_EQ(r.end, (P{1, 1}));
  // Inner cuts only.
  const GroupRoute inner = plan_group_route(CutGroup{std::nullopt, g.inner}, {0, 0});
  EXPECT_EQ(inner.end, (P{5, 1}));
}

TEST(OrderCuts, RandomLayoutsKeepEveryGroupOnceAndNeverTravelMore) {
  base::Xoshiro256pp rng(20240611);
  auto coord = [&] { return rng.unit_f64() * 1000.0; };
  for (int layout = 0; layout < 300; ++layout) {
    const std::size_t n = 2 + rng.below(59);
    std::vector<CutGroup> groups(n);
    for (CutGroup& g : groups) {
      const P o{coord(), coord()};
      const auto kind = rng.below(8);
      if (kind != 0) g.outline = CutEnds{o, {o.x + rng.unit_f64(), o.y}};
      if (kind != 1)
        for (auto k = rng.below(6); k > 0; --k) g.inner.push_back(CutEnds{{coord(), coord()}, {coord(), coord()}});
    }
    const P start{coord(), coord()};
    std::vector<std::size_t> order = order_cuts(groups, start);
    const std::vector<std::size_t> greedy = greedy_cut_order(groups, start);
    EXPECT_LE(order_travel(groups, order, start), order_travel(groups, greedy, start)) << layout;
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, groups_with_cuts(groups)) << layout;
  }
}

TEST(PreferSmallerEnclosingHole, Choices) {
  const kernel::Pline big{{{0, 0, 0}, {0, 100, 0}, {100, 100, 0}, {100, 0, 0}}, true};
  const kernel::Pline small{{{10, 10, 0}, {10, 60, 0}, {60, 60, 0}, {60, 10, 0}}, true};
  const kernel::Pline small_twin{{{5, 10, 0}, {5, 60, 0}, {55, 60, 0}, {55, 10, 0}}, true};
  // A U whose box holds the outline but whose opening holds its first vertex.
  const kernel::Pline u{{{0, 0, 0}, {0, 100, 0}, {10, 100, 0}, {10, 10, 0}, {90, 10, 0},
                         {90, 100, 0}, {100, 100, 0}, {100, 0, 0}},
                        true};
  const kernel::Rect outline_box{{20, 20}, {50, 50}};
  const P first{20, 20};
  const HoleChoice hb{0, 0, {{0, 0}, {100, 100}}, &big};
  const HoleChoice hs{1, 0, {{10, 10}, {60, 60}}, &small};
  const HoleChoice ht{2, 3, {{5, 10}, {55, 60}}, &small_twin};
  const HoleChoice hu{3, 0, {{0, 0}, {100, 100}}, &u};
  const HoleChoice tight{4, 0, {{21, 20}, {60, 60}}, &small};

  auto fold = [&](std::vector<HoleChoice> offers) {
    std::optional<HoleChoice> best;
    for (const HoleChoice& h : offers) best = prefer_smaller_enclosing_hole(outline_box, first, best, h);
    return best ? std::optional<std::size_t>(best->copy_index) : std::nullopt;
  };
  EXPECT_EQ(fold({hb, hs}), 1u);
  EXPECT_EQ(fold({hs, hb}), 1u);
  EXPECT_EQ(fold({hs, ht}), 1u);  // equal areas: the first offered stays
  EXPECT_EQ(fold({ht, hs}), 2u);
  EXPECT_EQ(fold({hu}), std::nullopt);
  EXPECT_EQ(fold({hb, hu}), 0u);
  EXPECT_EQ(fold({tight}), std::nullopt);  // its box misses the outline's by 1 mm
  // Boxes touching on every side still hold.
  EXPECT_EQ(prefer_smaller_enclosing_hole({{10, 10}, {60, 60}}, {20, 20}, std::nullopt, hs)->copy_index, 1u);
}

}  // namespace
}  // namespace torvane::cam
