// The arrange driver with scripted runners: the main run's result in input
// order with the utilization over the sheets used, the budgets it hands out,
// a cancel before the passes, hole fills carried along with their host copy
// (or left unplaced with it), the block grouping rule; then the real runners
// putting discs into the holes of rings.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "base/uuid.hpp"
#include "geometry/place.hpp"
#include "nest/arrange.hpp"
#include "nest/collide.hpp"

namespace {

using namespace torvane;
using namespace torvane::nest;
using kernel::P;
using namespace std::chrono_literals;

std::shared_ptr<const geometry::Part> arrange_part(unsigned id, double w, double h,
                                                   std::vector<geometry::Contour> holes = {}) {
  const std::vector<P> pts{{0, 0}, {w, 0}, {w, h}, {0, h}};
  return std::make_shared<const geometry::Part>(geometry::new_part_with_issues(
      base::uuid_from_value(id), "p", {}, {0, kernel::pline_from_points(pts, true), geometry::ContourRole::Outer},
      std::move(holes), {}));
}

NestItem arrange_copy(std::shared_ptr<const geometry::Part> p, unsigned id) {
  return {std::move(p), {}, base::uuid_from_value(300 + id), false};
}

// A main runner that places the items it is given as told, records its
// inputs and sends one report.
struct ScriptedMain {
  std::vector<NestInput> inputs;
  std::function<std::optional<geometry::Placement>(const NestItem&, std::size_t)> place;
  bool stopped = false;
  RunSheet fn() {
    return [this](NestInput in, const ArrangeProgressCallback& progress) {
      inputs.push_back(in);
      NestOutcome out;
      for (std::size_t k = 0; k < in.items.size(); ++k) out.placements.push_back({in.items[k].id, place(in.items[k], k)});
      out.stopped = stopped;
      out.warning = "from the main run";
      if (progress) progress({1, 1, 0.5, 0.1});
      return out;
    };
  }
};

const RunSheetQuick no_fill = [](NestInput in, std::vector<FixedObstacle>) {
  NestOutcome out;
  for (const NestItem& item : in.items) out.placements.push_back({item.id, std::nullopt});
  return out;
};
const BlockTrial no_trial = [](const NestInput&, const std::unordered_set<base::Uuid>&, std::span<const PartBlock>,
                               std::chrono::nanoseconds) { return std::optional<LayoutScore>{}; };

TEST(ArrangeSheets, TheMainRunInInputOrderWithUtilizationOverTheSheetsUsed) {
  const auto p = arrange_part(1, 10, 10);
  NestInput in;
  in.usable = {{0, 0}, {100, 50}};
  in.seconds = 1s;
  for (unsigned k = 0; k < 3; ++k) in.items.push_back(arrange_copy(p, k));
  in.fixed = {FixedItem{FixedKind::copy, 0, 5, 5, 0, 1, false, arrange_part(2, 5, 4), {}},
              FixedItem{FixedKind::copy, 0, 5, 5, 0, 5, false, arrange_part(3, 50, 50), {}},
              FixedItem{FixedKind::cut_area, 1, 5, 5, 0, 0, false, arrange_part(4, 50, 50), {}}};
  ScriptedMain main;
  main.place = [](const NestItem&, std::size_t k) -> std::optional<geometry::Placement> {
    if (k == 1) return std::nullopt;
    return geometry::Placement{20.0 * k, 10, 0, false, static_cast<std::uint32_t>(k / 2)};
  };
  std::vector<ArrangeProgress> reports;
  const std::atomic<bool> cancel{false};
  const NestOutcome out = arrange_sheets(in, [&](const ArrangeProgress& r) { reports.push_back(r); }, cancel, no_fill,
                                         main.fn(), no_trial);
  ASSERT_EQ(out.placements.size(), 3u);
  EXPECT_EQ(out.placements[0].id, in.items[0].id);
  EXPECT_FALSE(out.placements[1].placed);
  EXPECT_EQ(out.placements[2].placed->sheet, 1u);
  // Two sheets: the two copies and the locked copy on sheet 1.
  EXPECT_DOUBLE_EQ(out.utilization, (200.0 + 20.0) / (2 * 5000.0));
  EXPECT_EQ(out.warning, "from the main run");
  // Only the main run's report, against the whole input's count.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].total, 3u);
  ASSERT_EQ(main.inputs.size(), 1u);
  EXPECT_EQ(main.inputs[0].seconds, 1s);

  // A budget below a second is used as given.
  in.seconds = 500ms;
  ScriptedMain quick;
  quick.place = main.place;
  arrange_sheets(in, {}, cancel, no_fill, quick.fn(), no_trial);
  EXPECT_EQ(quick.inputs[0].seconds, 500ms);

  // An empty input: nothing, utilization 0.
  NestInput none;
  none.usable = in.usable;
  const NestOutcome empty = arrange_sheets(none, {}, cancel, no_fill, quick.fn(), no_trial);
  EXPECT_TRUE(empty.placements.empty());
  EXPECT_EQ(empty.utilization, 0.0);
}

// A 100 x 100 plate with a 60 x 60 hole from (20, 20), and 10 x 10 chips.
struct HoleJob {
  std::shared_ptr<const geometry::Part> ring = arrange_part(
      1, 100, 100,
      {{1, kernel::pline_from_points(std::vector<P>{{20, 20}, {20, 80}, {80, 80}, {80, 20}}, true),
        geometry::ContourRole::Hole}});
  std::shared_ptr<const geometry::Part> chip = arrange_part(2, 10, 10);
  NestInput in;
  std::vector<NestInput> fills;
  RunSheetQuick fill;
  HoleJob(std::chrono::nanoseconds t) {
    in.usable = {{0, 0}, {1000, 1000}};
    in.spacing = 2;
    in.fill_holes = true;
    in.seconds = t;
    in.items = {arrange_copy(ring, 0), arrange_copy(ring, 1), arrange_copy(chip, 2), arrange_copy(chip, 3)};
    // One chip per fill, 15 mm inside the hole's lower-left corner.
    fill = [this](NestInput sub, std::vector<FixedObstacle>) {
      fills.push_back(sub);
      NestOutcome out;
      for (std::size_t k = 0; k < sub.items.size(); ++k)
        out.placements.push_back(
            {sub.items[k].id, k == 0 ? std::optional(geometry::Placement{40, 40, 0, false, 0}) : std::nullopt});
      return out;
    };
  }
};

TEST(ArrangeSheets, HoleFillsTravelWithTheirHostCopy) {
  HoleJob job(3s);
  ScriptedMain main;
  // The first ring turned a quarter at (500, 300) on sheet 1; the second
  // unplaced; the chips handed to the main run are left unplaced.
  main.place = [&](const NestItem& item, std::size_t) -> std::optional<geometry::Placement> {
    if (item.id == job.in.items[0].id) return geometry::Placement{500, 300, 90, false, 1};
    return std::nullopt;
  };
  std::vector<ArrangeProgress> reports;
  const std::atomic<bool> cancel{false};
  const NestOutcome out = arrange_sheets(job.in, [&](const ArrangeProgress& r) { reports.push_back(r); }, cancel,
                                         job.fill, main.fn(), no_trial);
  // One fill, reused for both rings; per-fill time 0.3 s of a 3 s run (the
  // holes pass has 0.6 s).
  ASSERT_EQ(job.fills.size(), 1u);
  EXPECT_EQ(job.fills[0].seconds, 300ms);
  // The main run saw neither chip in a hole.
  ASSERT_EQ(main.inputs.size(), 1u);
  EXPECT_EQ(main.inputs[0].items.size(), 2u);
  ASSERT_EQ(out.placements.size(), 4u);
  ASSERT_TRUE(out.placements[2].placed);
  // (40, 40) in the ring's drawing, turned a quarter about its centre (50, 50)
  // and carried to (500, 300): (510, 290).
  const geometry::Placement& c = *out.placements[2].placed;
  EXPECT_NEAR(c.x_mm, 510, 1e-9);
  EXPECT_NEAR(c.y_mm, 290, 1e-9);
  EXPECT_EQ(c.rotation_deg, 90.0);
  EXPECT_EQ(c.sheet, 1u);
  // The second chip went into the second ring, which ended unplaced.
  EXPECT_FALSE(out.placements[1].placed);
  EXPECT_FALSE(out.placements[3].placed);
  // One closing report for the whole input.
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1].placed, 2u);
  EXPECT_EQ(reports[1].total, 4u);
}

TEST(ArrangeSheets, ACancelBeforeThePassesLooksAtNoHole) {
  HoleJob job(10s);
  job.in.share_cuts = ShareCuts{1.5, 2};
  for (unsigned k = 0; k < 12; ++k) job.in.items.push_back(arrange_copy(job.chip, 20 + k));
  ScriptedMain main;
  main.stopped = true;
  main.place = [](const NestItem&, std::size_t) { return std::optional<geometry::Placement>{}; };
  int trials = 0;
  const BlockTrial counting = [&](const NestInput&, const std::unordered_set<base::Uuid>&, std::span<const PartBlock>,
                                  std::chrono::nanoseconds) {
    ++trials;
    return std::optional<LayoutScore>{};
  };
  const std::atomic<bool> cancel{true};
  const NestOutcome out = arrange_sheets(job.in, {}, cancel, job.fill, main.fn(), counting);
  EXPECT_TRUE(job.fills.empty());
  EXPECT_EQ(trials, 0);
  EXPECT_EQ(main.inputs.size(), 1u);  // no retry
  EXPECT_TRUE(out.stopped);
}

TEST(BlockVariantBetter, TheTwoPercentGatherRule) {
  const LayoutScore best{100.0, 2, 1000.0, 0, 0};
  EXPECT_TRUE(block_variant_better({99.0, 3, 5000.0, 0, 0}, best));
  EXPECT_FALSE(block_variant_better({100.000005, 2, 10.0, 0, 0}, {100.0, 1, 1000.0, 0, 0}));
  EXPECT_TRUE(block_variant_better({100.000005, 1, 5000.0, 0, 0}, best));
  EXPECT_TRUE(block_variant_better({100.0, 2, 979.0, 0, 0}, best));
  EXPECT_FALSE(block_variant_better({100.0, 2, 981.0, 0, 0}, best));
  EXPECT_FALSE(block_variant_better(best, best));
}

std::shared_ptr<const geometry::Part> disc_part(unsigned id, double r, std::optional<double> hole = std::nullopt) {
  const std::vector<kernel::PlineVertex> outer{{r, 0, 1}, {-r, 0, 1}};
  std::vector<geometry::Contour> holes;
  if (hole)
    holes.push_back({1, kernel::pline_from_vertices(std::vector<kernel::PlineVertex>{{*hole, 0, -1}, {-*hole, 0, -1}}, true),
                     geometry::ContourRole::Hole});
  return std::make_shared<const geometry::Part>(geometry::new_part_with_issues(
      base::uuid_from_value(id), "disc", {}, {0, kernel::pline_from_vertices(outer, true), geometry::ContourRole::Outer},
      std::move(holes), {}));
}

TEST(ArrangeParts, DiscsGoIntoTheHolesOfRings) {
  const auto ring = disc_part(1, 150, 75);
  const auto disc = disc_part(2, 25);
  NestInput in;
  in.usable = {{0, 0}, {1300, 700}};
  in.spacing = 3;
  in.fill_holes = true;
  in.turns = Turns::turns_90;
  in.seconds = 3s;
  for (unsigned k = 0; k < 4; ++k) in.items.push_back(arrange_copy(ring, k));
  for (unsigned k = 0; k < 40; ++k) in.items.push_back(arrange_copy(disc, 10 + k));
  const std::atomic<bool> cancel{false};
  const NestOutcome out = arrange_parts(5, in, {}, cancel);
  ASSERT_EQ(out.placements.size(), in.items.size());
  std::vector<geometry::Instance> copies;
  std::size_t inside = 0;
  for (std::size_t k = 0; k < in.items.size(); ++k) {
    if (!out.placements[k].placed) continue;
    const geometry::Placement& at = *out.placements[k].placed;
    copies.push_back({in.items[k].id, in.items[k].part->id, at, false, false});
    if (k < 4) continue;
    for (std::size_t r = 0; r < 4; ++r) {
      const auto& host = out.placements[r].placed;
      if (host && host->sheet == at.sheet && std::hypot(at.x_mm - host->x_mm, at.y_mm - host->y_mm) < 75) ++inside;
    }
  }
  EXPECT_GT(inside, 0u);
  PartMap map{{ring->id, ring.get()}, {disc->id, disc.get()}};
  LayoutCheckContext ctx;
  ctx.sheet_box = in.usable;
  ctx.usable_box = in.usable;
  ctx.spacing = in.spacing;
  OverlapShapeCache cache;
  for (const LayoutConflict& f : check_overlaps(cache, map, copies, ctx))
    ADD_FAILURE() << "finding " << static_cast<int>(f.kind) << " gap " << f.gap_mm;
}

}  // namespace
