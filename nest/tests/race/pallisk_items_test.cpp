// The optimizer's items and the strip frame: turn lists, part items grouped
// by part id with block copies held to quarter turns, item records in the
// strip's frame, the fit test's margins, demand trimming, and the mapping of
// solution items back onto the sheet (turn matching, the swapped frame, the
// strip cut-off).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <variant>
#include <vector>

#include "geometry/place.hpp"
#include "nest/race/pallisk_items.hpp"
#include "nest/tests/pallisk_fixtures.hpp"

namespace {

using namespace torvane;
using namespace torvane::nest;
using namespace torvane::nest::testing;
using kernel::P;

TEST(TurnAngles, EqualStepsOrFreeRotation) {
  struct Case {
    Turns turns;
    std::size_t n;
  };
  for (const Case c : {Case{Turns::as_drawn, 1}, Case{Turns::turns_90, 4}, Case{Turns::turns_45, 8},
                       Case{Turns::turns_15, 24}}) {
    const TurnList t = turn_angles(c.turns);
    ASSERT_TRUE(t);
    ASSERT_EQ(t->size(), c.n);
    for (std::size_t i = 0; i < c.n; ++i) EXPECT_EQ((*t)[i], static_cast<double>(i) * 360.0 / c.n);
  }
  EXPECT_FALSE(turn_angles(Turns::any));
}

TEST(StripFrame, SwappedForBottomAndTallSheets) {
  const kernel::Rect wide{{10, 20}, {310, 120}};
  const kernel::Rect square{{0, 0}, {100, 100}};
  EXPECT_FALSE(full_strip_frame(wide, Gather::bottom_left).swapped);
  EXPECT_EQ(full_strip_frame(wide, Gather::bottom_left).strip_height, 100.0);
  EXPECT_EQ(strip_length(full_strip_frame(wide, Gather::top_right)), 300.0);
  const StripFrame b = full_strip_frame(wide, Gather::bottom);
  EXPECT_TRUE(b.swapped);
  EXPECT_EQ(b.strip_height, 300.0);
  EXPECT_EQ(strip_length(b), 100.0);
  EXPECT_TRUE(full_strip_frame(square, Gather::top_left).swapped);
  EXPECT_FALSE(full_strip_frame(square, Gather::left).swapped);
}

TEST(BuildPartItems, OneItemPerPartIdWithItsGrownOutline) {
  const auto a = pallisk_rect_part(1, 20, 10, 5, 5);
  const auto b = pallisk_rect_part(2, 30, 30);
  NestInput in;
  in.spacing = 2;
  in.turns = Turns::turns_15;
  in.items = {pallisk_copy(b, 0, true), pallisk_copy(a, 1), pallisk_copy(b, 2), pallisk_copy(a, 3)};
  const auto items = build_part_items(in);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].part, b);
  EXPECT_EQ(items[0].copy_ids, (std::vector<base::Uuid>{in.items[0].id, in.items[2].id}));
  EXPECT_EQ(items[1].copy_ids, (std::vector<base::Uuid>{in.items[1].id, in.items[3].id}));
  // The block copy came first: its part turns in quarter turns only.
  EXPECT_EQ(items[0].allowed_turns, (std::vector<double>{0, 90, 180, 270}));
  EXPECT_FALSE(items[1].allowed_turns);
  in.turns = Turns::as_drawn;
  EXPECT_EQ(build_part_items(in)[0].allowed_turns, (std::vector<double>{0}));

  // Grown by 1 + 0.005 about the centre of the part's box; the rounded
  // corners of the growth come back as the polygons that touch them from
  // outside, two corners each (45 degrees within 0.1 mm).
  EXPECT_EQ(items[1].packing_outline.size(), 8u);
  float lo_x = 1e9f, hi_y = -1e9f;
  for (const collision::Point& p : items[1].packing_outline) {
    lo_x = std::min(lo_x, p.x);
    hi_y = std::max(hi_y, p.y);
  }
  EXPECT_NEAR(lo_x, -11.005, 1e-5);
  EXPECT_NEAR(hi_y, 6.005, 1e-5);
  const double full = 22.01 * 12.01;
  EXPECT_LT(items[1].item_area, full);
  EXPECT_GT(items[1].item_area, full - (4 - std::numbers::pi) * 1.005 * 1.005);

  // An outline that leaves no loop packs as its grown box (here the part's
  // box of a single point).
  auto dot = std::make_shared<const geometry::Part>(geometry::new_part_with_issues(
      base::uuid_from_value(9), "dot", {},
      {0, kernel::pline_from_points(std::vector<P>{{3, 4}}, true), geometry::ContourRole::Outer}, {}, {}));
  in.items = {pallisk_copy(dot, 7)};
  in.spacing = 0;
  const auto boxed = build_part_items(in);
  ASSERT_EQ(boxed.size(), 1u);
  EXPECT_EQ(boxed[0].packing_outline.size(), 4u);
  EXPECT_NEAR(boxed[0].item_area, 0.01 * 0.01, 1e-9);
}

// At spacing 0 the packing outline is the outline itself, grown only by the
// engine's 0.005: it holds the whole outline, arcs included, and none of its
// points lies further out than that (plus the arcs' 0.1 flattening).
TEST(BuildPartItems, AtSpacingZeroTheOutlineGrowsByTheEngineToleranceAlone) {
  struct Case {
    const char* name;
    std::vector<kernel::PlineVertex> outline;
    std::size_t points;  // of the packing outline, 0: not fixed
    double reach;        // how far its points may lie from the outline
  };
  const double g = 0.005;
  const std::vector<Case> cases{
      {"square", {{0, 0, 0}, {50, 0, 0}, {50, 50, 0}, {0, 50, 0}}, 4, g * std::sqrt(2.0) + 1e-9},
      {"L", {{0, 0, 0}, {40, 0, 0}, {40, 10, 0}, {10, 10, 0}, {10, 30, 0}, {0, 30, 0}}, 6, g * std::sqrt(2.0) + 1e-9},
      {"sharp wedge", {{0, 0, 0}, {60, 0, 0}, {0, 8, 0}}, 4, g / std::cos((std::numbers::pi / 2 + std::atan(8.0 / 60.0)) / 2)},
      {"half disc", {{0, 0, 0}, {40, 0, 1}}, 0, g + 0.1 + 1e-9},
  };
  for (const Case& c : cases) {
    kernel::Pline outline;
    outline.closed = true;
    outline.vertices = c.outline;
    auto part = std::make_shared<const geometry::Part>(geometry::new_part_with_issues(
        base::uuid_from_value(3), c.name, {}, {0, outline, geometry::ContourRole::Outer}, {}, {}));
    NestInput in;
    in.spacing = 0;
    in.turns = Turns::as_drawn;
    in.items = {pallisk_copy(part, 1)};
    const std::vector<PartItem> items = build_part_items(in);
    ASSERT_EQ(items.size(), 1u) << c.name;
    const kernel::P centre = geometry::part_reference_point(*part);
    std::vector<kernel::P> ring;
    for (const collision::Point& p : items[0].packing_outline) ring.push_back({p.x + centre.x, p.y + centre.y});
    if (c.points) EXPECT_EQ(ring.size(), c.points) << c.name;
    const kernel::Pline packed = kernel::pline_from_points(ring, true);
    // Every point of the outline (arcs finely flattened) lies inside.
    for (const kernel::P& p : kernel::pline_points_within(outline, 1e-4))
      EXPECT_TRUE(kernel::pline_contains_point(packed, p)) << c.name << " " << p.x << " " << p.y;
    // Every packing point lies within its reach of the outline.
    const std::vector<kernel::P> fine = kernel::pline_points_within(outline, 1e-5);
    for (const kernel::P& q : ring) {
      double d = 1e9;
      for (std::size_t i = 0; i < fine.size(); ++i)
        d = std::min(d, kernel::point_segment_distance(q, fine[i], fine[(i + 1) % fine.size()]).distance);
      EXPECT_LE(d, c.reach + 2e-5) << c.name << " " << q.x << " " << q.y;
    }
  }
}

// A part item of a w x h box about its centre, as the fixtures give it.
PartItem box_item(float w, float h, TurnList turns = std::nullopt) {
  PartItem it;
  it.packing_outline = {{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}};
  it.item_area = static_cast<double>(w) * h;
  it.allowed_turns = std::move(turns);
  it.copy_ids = {base::uuid_from_value(1), base::uuid_from_value(2)};
  return it;
}

TEST(OptimizerItemRecords, PositionsTurnsAndDemands) {
  std::vector<PartItem> items{box_item(4, 2), box_item(6, 2), box_item(8, 2, std::vector<double>{-45, 360, 450})};
  const TurnList quarter = std::vector<double>{0, 90, 180, 270};
  const auto recs = optimizer_item_records(items, std::vector<std::uint64_t>{2, 0, 1}, quarter, false);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].id, 0u);
  EXPECT_EQ(recs[0].demand, 2u);
  EXPECT_EQ(recs[1].id, 2u);
  EXPECT_EQ(std::get<collision::RotationInput::Discrete>(recs[0].rotations.value).angles,
            (std::vector<float>{0, 90, 180, 270}));
  EXPECT_EQ(std::get<collision::RotationInput::Discrete>(recs[1].rotations.value).angles,
            (std::vector<float>{315, 0, 90}));
  EXPECT_EQ(std::get<collision::ShapeInput::Outline>(recs[0].shape.value).points, items[0].packing_outline);
  // A turned strip shifts every turn by -90.
  const auto turned = optimizer_item_records(items, std::vector<std::uint64_t>{1, 0, 0}, quarter, true);
  ASSERT_EQ(turned.size(), 1u);
  EXPECT_EQ(std::get<collision::RotationInput::Discrete>(turned[0].rotations.value).angles,
            (std::vector<float>{270, 0, 90, 180}));
  // No list: any angle. The shorter list ends the pairing.
  const auto free = optimizer_item_records(items, std::vector<std::uint64_t>{2, 0}, std::nullopt, false);
  ASSERT_EQ(free.size(), 1u);
  EXPECT_EQ(free[0].id, 0u);
  EXPECT_TRUE(std::holds_alternative<collision::RotationInput::Continuous>(free[0].rotations.value));
}

TEST(FitsOnSheet, StrictAcrossNonStrictAlong) {
  const TurnList as_drawn = std::vector<double>{0};
  const PartItem it = box_item(10, 4);
  auto frame = [](double height, double length) { return StripFrame{{{0, 0}, {length, height}}, height, false}; };
  EXPECT_FALSE(fits_on_sheet(frame(4.0005, 50), it, as_drawn));  // 4 is not below 4.0005 - 0.001
  EXPECT_TRUE(fits_on_sheet(frame(4.0015, 50), it, as_drawn));
  EXPECT_TRUE(fits_on_sheet(frame(20, 10), it, as_drawn));  // exactly as long as the sheet
  EXPECT_FALSE(fits_on_sheet(frame(20, 9.999), it, as_drawn));
  // Turned a quarter it fits a strip 10 long and 11 high.
  EXPECT_FALSE(fits_on_sheet(frame(11, 5), it, as_drawn));
  EXPECT_TRUE(fits_on_sheet(frame(11, 5), it, std::vector<double>{0, 90}));
  // Free rotation tries the hull edges first, then every whole degree.
  const auto cands = candidate_turns(it.packing_outline, std::nullopt, frame(11, 5));
  ASSERT_EQ(cands.size(), 4u + 360u);
  EXPECT_EQ(cands[4], 0.0);
  EXPECT_EQ(cands.back(), 359.0);
  EXPECT_TRUE(fits_on_sheet(frame(11, 5), it, std::nullopt));
  // Every part too large: no demand, every copy listed.
  const std::vector<PartItem> two{it, box_item(30, 30)};
  EXPECT_EQ(item_demands(two, frame(4.0005, 50), as_drawn), (std::vector<std::uint64_t>{0, 0}));
  EXPECT_EQ(item_demands(two, frame(40, 50), as_drawn), (std::vector<std::uint64_t>{2, 2}));
}

TEST(CopiesThatFitNowhere, ListsEveryCopyOfPartsTooLarge) {
  NestInput in;
  in.usable = {{0, 0}, {100, 50}};
  in.turns = Turns::turns_90;
  const auto big = pallisk_rect_part(1, 120, 20);
  const auto fits_turned = pallisk_rect_part(2, 20, 90);
  in.items = {pallisk_copy(big, 0), pallisk_copy(fits_turned, 1), pallisk_copy(big, 2)};
  EXPECT_EQ(copies_that_fit_nowhere(in), (std::vector<base::Uuid>{in.items[0].id, in.items[2].id}));
  in.turns = Turns::as_drawn;
  EXPECT_EQ(copies_that_fit_nowhere(in).size(), 3u);
}

TEST(TrimDemandToArea, SmallestItemsLoseCopiesFirst) {
  const std::vector<PartItem> items{box_item(10, 10), box_item(2, 2), box_item(5, 5)};
  std::vector<std::uint64_t> d{2, 3, 2};  // 200 + 12 + 50 = 262
  trim_demand_to_area(items, d, 262);
  EXPECT_EQ(d, (std::vector<std::uint64_t>{2, 3, 2}));
  trim_demand_to_area(items, d, 3.9);
  EXPECT_EQ(d, (std::vector<std::uint64_t>{0, 0, 0}));
  d = {2, 3, 2};
  trim_demand_to_area(items, d, 230);  // the 2 x 2 copies go, then one 5 x 5
  EXPECT_EQ(d, (std::vector<std::uint64_t>{2, 0, 1}));
}

TEST(MapStripPlacement, TurnsMatchWithinAThousandthOfADegree) {
  const auto part = pallisk_rect_part(1, 10, 4);
  NestInput in;
  in.items = {pallisk_copy(part, 0)};
  const std::vector<PartItem> items = build_part_items(in);
  const TurnList quarter = std::vector<double>{0, 90, 180, 270};
  const auto recs = optimizer_item_records(items, std::vector<std::uint64_t>{3}, quarter, false);
  const std::vector<StripItemAt> at{{0, 359.9995, 20, 5}, {0, 45.01, 40, 5}, {0, 90, 60, 5}};
  const auto solution = strip_layout(recs, 10, at);
  const StripFrame frame{{{100, 200}, {300, 210}}, 10, false};
  std::vector<const collision::PlacedItem*> placed;
  for (const auto e : solution->layout_snapshot.placed_items) placed.push_back(&e.value);
  ASSERT_EQ(placed.size(), 3u);
  const StripPlacement a = map_strip_placement(*placed[0], frame, quarter, items);
  ASSERT_TRUE(a.placed);
  EXPECT_EQ(a.rotation_deg, 0.0);
  // The part's box centre is its centroid here: it lies where the item was put.
  EXPECT_NEAR(a.x, 120, 1e-4);
  EXPECT_NEAR(a.y, 205, 1e-4);
  EXPECT_NEAR(a.reach, 25.005, 1e-3);
  EXPECT_NEAR(a.box.min.x, 100 + 14.995, 1e-3);
  EXPECT_FALSE(map_strip_placement(*placed[1], frame, quarter, items).placed);
  EXPECT_FALSE(map_strip_placement(*placed[0], frame, std::vector<double>{}, items).placed);
  // Free rotation keeps the turn, rounded to 1e-6 degrees.
  const StripPlacement free = map_strip_placement(*placed[1], frame, std::nullopt, items);
  ASSERT_TRUE(free.placed);
  EXPECT_NEAR(free.rotation_deg, 45.01, 1e-4);
  EXPECT_EQ(free.rotation_deg, std::round(free.rotation_deg / 1e-6) * 1e-6);
  // An unknown part index is refused.
  EXPECT_FALSE(map_strip_placement(*placed[0], frame, quarter, {}).placed);

  // Swapped: a strip turn of 0 is a sheet turn of 90, and the strip's start
  // is the sheet's bottom edge.
  const StripFrame swapped{{{0, 0}, {10, 300}}, 10, true};
  const auto srecs = optimizer_item_records(items, std::vector<std::uint64_t>{1}, quarter, true);
  const std::vector<StripItemAt> first{{0, 0, 5.005, 5}};
  const auto ssol = strip_layout(srecs, 10, first);
  const StripPlacement s = map_strip_placement(ssol->layout_snapshot.placed_items.begin().operator*().value,
                                               swapped, quarter, items);
  ASSERT_TRUE(s.placed);
  EXPECT_EQ(s.rotation_deg, 90.0);
  EXPECT_NEAR(s.box.min.y, 0.0, 1e-4);
  EXPECT_NEAR(s.x, 5, 1e-4);
  EXPECT_NEAR(s.y, 5.005, 1e-4);
}

TEST(PlacementsWithinStrip, KeepsAThousandthBeyondTheLength) {
  std::vector<StripPlacement> ps(3);
  ps[0].reach = 100.0009;
  ps[1].reach = 100.0011;
  ps[2].reach = 12;
  const auto kept = placements_within_strip(ps, 100);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], &ps[0]);
  EXPECT_EQ(kept[1], &ps[2]);
}

TEST(OverlapItemsFromMap, PlacedFromTheMapOrUnplaced) {
  const auto part = pallisk_rect_part(1, 10, 4);
  const std::vector<NestItem> items{pallisk_copy(part, 0), pallisk_copy(part, 1)};
  const std::unordered_map<base::Uuid, geometry::Placement> map{{items[1].id, {3, 4, 90, false, 0}}};
  const auto recs = overlap_items_from_map(items, map);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].state, 2);
  EXPECT_EQ(recs[1].state, 0);
  EXPECT_EQ(recs[1].part_id, part->id);
  EXPECT_EQ(recs[1].rotation_deg, 90.0);
  EXPECT_FALSE(recs[1].mirrored);
  EXPECT_FALSE(recs[1].locked);
  const auto other = pallisk_rect_part(1, 5, 5);
  const std::vector<const geometry::Part*> parts{part.get(), other.get()};
  EXPECT_EQ(parts_by_id(parts).at(part->id), other.get());
}

}  // namespace
