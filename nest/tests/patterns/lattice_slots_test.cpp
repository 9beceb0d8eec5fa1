// Lattice slot placement: the first copy's anchor, the slots kept on the
// sheet within 1e-6, parallel vectors, a blocked best slot and the end of the
// slots.
#include <gtest/gtest.h>

#include <cmath>

#include "nest/patterns/lattice_slots.hpp"

namespace {

using namespace torvane;
using namespace torvane::nest;
using kernel::P;

NestPart square(double side) {
  const double h = side / 2;
  return prepare_nest_part(Ring{{-h, -h}, {h, -h}, {h, h}, {-h, h}}, std::vector<double>{0}, side * side);
}

Lattice row_lattice(double pitch) {
  Lattice l;
  l.motif = {{0, {0, 0}}};
  l.a = {pitch, 0};
  l.b = {0, 30};
  l.box_min = {-5, -5};
  l.box_max = {5, 5};
  return l;
}

TEST(LatticeSlots, AnchorSlotsOnTheSheetAndBlockedSlots) {
  // A 100 x 20 sheet and 10 mm squares (part 0 on the lattice, part 1 to block).
  NestProblem p = new_nest_problem({{0, 0}, {100, 20}}, Gather::bottom_left, 1, {square(10), square(10)}, {}, {});
  for (double over : {0.5e-6, 2e-6}) {
    PlacerCache probe;
    const std::uint64_t only[1] = {0};
    const auto plain = place_one(probe, p, 0, 0, only, 100, false);
    ASSERT_TRUE(plain);
    // The pitch that puts the tenth copy's right edge `over` past the sheet.
    const double anchor_x = plain->x + 0.001;
    const double pitch = (100 + over - 5 - anchor_x) / 9;
    PlacerCache cache;
    const auto first = place_on_lattice_slots(cache, p, 0, 0, row_lattice(pitch), 100, false);
    ASSERT_TRUE(first);
    EXPECT_DOUBLE_EQ(first->x, anchor_x) << "place_one's point plus 0.001 mm";
    EXPECT_DOUBLE_EQ(first->y, plain->y + 0.001);
    const auto& slots = cache.lattice_slots.at(0);
    EXPECT_EQ(slots.size(), over < 1e-6 ? 9u : 8u) << over;
    for (const LatticeSlot& s : slots) EXPECT_GT(s.x, first->x + 1) << "the anchor's own slot is gone";
  }

  PlacerCache cache;
  const Lattice lat = row_lattice(10);
  const auto first = place_on_lattice_slots(cache, p, 0, 0, lat, 100, false);
  ASSERT_TRUE(first);
  commit_placement(cache, p, 0, first->orientation, first->x, first->y);
  // Another part where the best slot (the next to the right) would go.
  commit_placement(cache, p, 1, 0, first->x + 10, first->y);
  const auto next = place_on_lattice_slots(cache, p, 0, 0, lat, 100, false);
  ASSERT_TRUE(next);
  EXPECT_NEAR(next->x, first->x + 20, 1e-9) << "the blocked slot is skipped in the same call";
  EXPECT_FALSE(cache.lattice_slots.at(0)[0].available);
  commit_placement(cache, p, 0, next->orientation, next->x, next->y);
  int more = 0;
  while (auto r = place_on_lattice_slots(cache, p, 0, 0, lat, 100, false)) {
    commit_placement(cache, p, 0, r->orientation, r->x, r->y);
    ++more;
  }
  EXPECT_EQ(more, 6) << "x = 35 .. 85 (at 95 the copy would reach past the sheet): then none is left";
  EXPECT_FALSE(place_on_lattice_slots(cache, p, 0, 0, lat, 100, false));

  // Parallel vectors: the first copy, then no slots.
  Lattice flat = lat;
  flat.b = {20, 0};
  PlacerCache c2;
  EXPECT_TRUE(place_on_lattice_slots(c2, p, 0, 0, flat, 100, false));
  EXPECT_TRUE(c2.lattice_slots.at(0).empty());
  EXPECT_FALSE(place_on_lattice_slots(c2, p, 0, 0, flat, 100, false));
}

TEST(LatticeSlots, EqualScoresGoToTheSlotGeneratedFirst) {
  // An L whose two orientations share one box: the motif lays both at each
  // cell, so the two slots of a cell score alike and the earlier element
  // (orientation 0) is handed out, the other then blocked by it.
  const Ring ell = {{-10, -10}, {10, -10}, {10, -2}, {-2, -2}, {-2, 10}, {-10, 10}};
  NestProblem p = new_nest_problem({{0, 0}, {100, 30}}, Gather::bottom_left, 1,
                                   {prepare_nest_part(ell, std::vector<double>{0, 90}, 256)}, {}, {});
  ASSERT_EQ(p.parts[0].orientations.size(), 2u);
  Lattice l;
  l.motif = {{0, {0, 0}}, {1, {0, 0}}};
  l.a = {20, 0};
  l.b = {0, 40};
  l.box_min = {-10, -10};
  l.box_max = {10, 10};
  PlacerCache cache;
  std::vector<double> xs;
  while (auto r = place_on_lattice_slots(cache, p, 0, 0, l, 100, false)) {
    EXPECT_EQ(r->orientation, 0u) << r->x;
    commit_placement(cache, p, 0, r->orientation, r->x, r->y);
    xs.push_back(r->x);
  }
  ASSERT_EQ(xs.size(), 4u) << "the fifth cell would stick out past the sheet by 0.001 mm";
  for (std::size_t k = 1; k < xs.size(); ++k) EXPECT_NEAR(xs[k] - xs[k - 1], 20, 1e-9);
}

}  // namespace
