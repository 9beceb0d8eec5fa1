// The steps of the holes pass: which copies qualify for a hole (strict size
// tests, the per-part cap, host and used copies left out), the checked fill
// with a recording runner (the sub-run it is given, the host's distance, the
// parts' own spacing, the safe rectangle), and the assignment of a fill to
// host copies.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/uuid.hpp"
#include "nest/holes/hole_fill.hpp"
#include "nest/place/validate.hpp"

namespace {

using namespace torvane;
using namespace torvane::nest;
using kernel::P;
using namespace std::chrono_literals;

std::shared_ptr<const geometry::Part> hole_test_part(unsigned id, double w, double h,
                                                     std::vector<geometry::Contour> holes = {}) {
  const std::vector<P> pts{{0, 0}, {w, 0}, {w, h}, {0, h}};
  return std::make_shared<const geometry::Part>(geometry::new_part_with_issues(
      base::uuid_from_value(id), "p", {}, {0, kernel::pline_from_points(pts, true), geometry::ContourRole::Outer},
      std::move(holes), {}));
}

// A 100 x 100 plate with a 60 x 60 hole from (20, 20).
std::shared_ptr<const geometry::Part> ring_part() {
  const std::vector<P> hole{{20, 20}, {20, 80}, {80, 80}, {80, 20}};
  return hole_test_part(1, 100, 100, {{1, kernel::pline_from_points(hole, true), geometry::ContourRole::Hole}});
}

NestItem hole_copy(std::shared_ptr<const geometry::Part> p, unsigned id) {
  return {std::move(p), {}, base::uuid_from_value(700 + id), false};
}

TEST(SelectHoleCandidates, SizeTestsAreStrictAndEachPartIsCapped) {
  const auto host = hole_test_part(1, 200, 200);
  const auto exact = hole_test_part(2, 40, 30);   // short side equals the hole's 30
  const auto thin = hole_test_part(3, 55, 5);     // longer than 50, within the diagonal 58.3
  const auto bulky = hole_test_part(4, 20, 20);   // its outline area given as more than the box
  const auto small = hole_test_part(5, 10, 10);   // 1500 / 100: 15 copies at most
  const auto too_long = hole_test_part(6, 59, 2);  // beyond the diagonal
  NestInput in;
  in.items = {hole_copy(host, 0), hole_copy(exact, 1), hole_copy(thin, 2), hole_copy(bulky, 3), hole_copy(bulky, 4),
              hole_copy(too_long, 5)};
  for (unsigned k = 0; k < 20; ++k) in.items.push_back(hole_copy(small, 10 + k));
  const std::unordered_map<base::Uuid, double> areas{{bulky->id, 5000.0}, {small->id, 100.0}};
  const HoleCandidateContext ctx{&in, host.get(), 30, 50, 1500, &areas};
  UsedCopies used{in.items[10].id};
  HoleAssignments assigned{{in.items[11].id, {}}};
  const auto got = select_hole_candidates(ctx, used, assigned);
  std::vector<base::Uuid> ids;
  for (const NestItem& c : got) ids.push_back(c.id);
  // The thin part, one bulky copy, and 15 small ones passing over the used
  // copy and the host copy.
  std::vector<base::Uuid> want{in.items[2].id, in.items[3].id};
  for (unsigned k = 6; k < 10; ++k) want.push_back(in.items[k].id);
  for (unsigned k = 12; k < 23; ++k) want.push_back(in.items[k].id);
  EXPECT_EQ(ids, want);
  // Without an area entry a part counts 1 mm²: both bulky copies and every
  // small one qualify.
  const HoleCandidateContext bare{&in, host.get(), 30, 50, 1500, nullptr};
  EXPECT_EQ(select_hole_candidates(bare, {}, {}).size(), 3u + 20u);
}

// A quick runner that lays out as told and records what it was asked.
struct RecordingRunner {
  std::vector<NestInput> inputs;
  std::vector<std::vector<FixedObstacle>> extras;
  std::function<std::vector<std::optional<geometry::Placement>>(const NestInput&, std::size_t)> lay;
  RunSheetQuick fn() {
    return [this](NestInput in, std::vector<FixedObstacle> extra) {
      inputs.push_back(in);
      extras.push_back(extra);
      const auto at = lay(in, inputs.size() - 1);
      NestOutcome out;
      for (std::size_t k = 0; k < in.items.size(); ++k) out.placements.push_back({in.items[k].id, at[k]});
      return out;
    };
  }
};

struct HoleFillSetup {
  std::shared_ptr<const geometry::Part> host = ring_part();
  std::shared_ptr<const geometry::Part> chip = hole_test_part(2, 10, 10);
  NestInput in;
  HoleFillRegion region;
  std::unordered_map<base::Uuid, double> areas;
  RecordingRunner runner;
  RunSheetQuick run;
  HoleFillSetup() {
    in.spacing = 2;
    in.turns = Turns::turns_90;
    in.fixed.push_back({});
    in.items = {hole_copy(host, 0), hole_copy(chip, 1), hole_copy(chip, 2)};
    region.host = host;
    region.box = {{22, 22}, {78, 78}};
    region.keep_out = {{{22, 22}, {23, 22}, {23, 23}}};
    areas = {{chip->id, 100.0}};
  }
  HoleFillContext ctx(std::chrono::nanoseconds spent = 0ns) {
    run = runner.fn();
    return {base::steady_now() - spent, 1s, 300ms, &region, &in, &run, &areas};
  }
  std::vector<NestItem> chips() const { return {in.items[1], in.items[2]}; }
};

geometry::Placement at(double x, double y) { return {x, y, 0, false, 0}; }

TEST(FillHole, ChecksTheFillAgainstTheHostAndEachOther) {
  HoleFillSetup s;
  // 1.99 apart (0.01 below the spacing) and 10 from the hole's edge.
  s.runner.lay = [](const NestInput&, std::size_t) {
    return std::vector<std::optional<geometry::Placement>>{at(35, 35), at(46.99, 35)};
  };
  const auto fill = fill_hole(s.ctx(), s.chips());
  ASSERT_TRUE(fill);
  ASSERT_EQ(fill->records.size(), 2u);
  EXPECT_EQ(fill->records[0].part_id, s.chip->id);
  EXPECT_EQ(fill->records[1].at, at(46.99, 35));
  EXPECT_EQ(fill->area, 200.0);
  // The run it was given: the candidates in the hole box around the
  // keep-out rings, one sheet, no fixed items, the pass's time left.
  ASSERT_EQ(s.runner.inputs.size(), 1u);
  const NestInput& sub = s.runner.inputs[0];
  EXPECT_EQ(sub.items.size(), 2u);
  EXPECT_TRUE(sub.fixed.empty());
  EXPECT_EQ(sub.usable, s.region.box);
  EXPECT_EQ(sub.max_sheets, 1);
  EXPECT_FALSE(sub.fill_holes);
  EXPECT_EQ(sub.gather, Gather::bottom_left);
  EXPECT_EQ(sub.turns, Turns::turns_90);
  EXPECT_EQ(sub.seconds, 300ms);
  ASSERT_EQ(s.runner.extras[0].size(), 1u);
  EXPECT_EQ(s.runner.extras[0][0].pieces, s.region.keep_out);
  EXPECT_EQ(s.runner.extras[0][0].sheet, 0u);

  // Too close to each other by more than 0.02: rejected; no safe rectangle.
  HoleFillSetup close;
  close.runner.lay = [](const NestInput&, std::size_t) {
    return std::vector<std::optional<geometry::Placement>>{at(35, 35), at(46.95, 35)};
  };
  EXPECT_FALSE(fill_hole(close.ctx(), close.chips()));
  EXPECT_EQ(close.runner.inputs.size(), 1u);
}

TEST(FillHole, TooNearTheHostTriesTheSafeRectangle) {
  HoleFillSetup s;
  s.in.lead_reach = 3;  // 5 from the host's outline
  s.region.safe_rect = kernel::Rect{{30, 30}, {70, 70}};
  s.runner.lay = [](const NestInput&, std::size_t k) {
    if (k == 0) return std::vector<std::optional<geometry::Placement>>{at(29, 50), std::nullopt};  // 4 from the edge
    return std::vector<std::optional<geometry::Placement>>{at(40, 40), at(55, 40)};
  };
  const auto fill = fill_hole(s.ctx(), s.chips());
  ASSERT_TRUE(fill);
  ASSERT_EQ(s.runner.inputs.size(), 2u);
  EXPECT_EQ(s.runner.inputs[1].usable, *s.region.safe_rect);
  EXPECT_TRUE(s.runner.extras[1].empty());
  EXPECT_EQ(s.runner.inputs[1].seconds, s.runner.inputs[0].seconds);
  EXPECT_EQ(fill->records.size(), 2u);
  EXPECT_EQ(fill->records[0].at, at(40, 40));

  // Without a safe rectangle the hole stays empty; nothing placed likewise.
  HoleFillSetup bare;
  bare.in.lead_reach = 3;
  bare.runner.lay = s.runner.lay;
  EXPECT_FALSE(fill_hole(bare.ctx(), bare.chips()));
  HoleFillSetup empty;
  empty.runner.lay = [](const NestInput&, std::size_t) {
    return std::vector<std::optional<geometry::Placement>>(2);
  };
  EXPECT_FALSE(fill_hole(empty.ctx(), empty.chips()));
}

TEST(FillHole, NoTimeLeftRunsNothing) {
  HoleFillSetup s;
  s.runner.lay = [](const NestInput&, std::size_t) {
    return std::vector<std::optional<geometry::Placement>>{at(35, 35), at(50, 35)};
  };
  EXPECT_FALSE(fill_hole(s.ctx(2s), s.chips()));
  EXPECT_TRUE(s.runner.inputs.empty());
  // Less than the per-hole cap left: the run gets what is left.
  ASSERT_TRUE(fill_hole(s.ctx(900ms), s.chips()));
  EXPECT_LE(s.runner.inputs[0].seconds, 100ms);
}

// The ladder from ctx.steps, doubling: the fill of the largest area is
// kept (so a taller ladder never fills less), and `climb` ends it early.
TEST(BestHoleFill, KeepsTheLargestFillUpTheLadder) {
  struct Case {
    const char* name;
    std::uint64_t first, most;
    std::size_t climbs;  // further rungs `climb` allows (none given: all)
    std::vector<std::uint64_t> steps;
    std::size_t kept;  // chips in the fill kept
  };
  // Rung k places one chip, two, one, two, ...: a later rung of fewer
  // chips never replaces a larger fill, nor an equal one.
  const std::vector<Case> cases{
      {"to the top", 8, 64, SIZE_MAX, {8, 16, 32, 64}, 2},
      {"climb refused at once", 8, 1024, 0, {8}, 1},
      {"one climb", 8, 1024, 1, {8, 16}, 2},
      {"the first rung above the top", 64, 8, SIZE_MAX, {64}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HoleFillSetup s;
    s.runner.lay = [](const NestInput&, std::size_t k) {
      return std::vector<std::optional<geometry::Placement>>{at(35, 35), k % 2 ? std::optional(at(50, 35)) : std::nullopt};
    };
    HoleFillContext ctx = s.ctx();
    ctx.steps = c.first;
    std::size_t climbs = 0;
    const std::function<bool(bool)> climb = [&](bool) { return climbs++ < c.climbs; };
    const auto fill = best_hole_fill(ctx, s.chips(), c.most, c.climbs == SIZE_MAX ? std::function<bool(bool)>{} : climb);
    std::vector<std::uint64_t> seen;
    for (const NestInput& in : s.runner.inputs) seen.push_back(in.steps);
    EXPECT_EQ(seen, c.steps);
    ASSERT_TRUE(fill);
    EXPECT_EQ(fill->records.size(), c.kept);
  }
}

TEST(AssignHoleCopies, FillOrderAndInputOrder) {
  const auto host = ring_part();
  const auto chip = hole_test_part(2, 10, 10);
  NestInput in;
  for (unsigned k = 0; k < 3; ++k) in.items.push_back(hole_copy(host, k));
  for (unsigned k = 0; k < 6; ++k) in.items.push_back(hole_copy(chip, 10 + k));
  const std::vector<FillRecord> fill(4, FillRecord{chip->id, at(40, 40)});
  UsedCopies used;
  HoleAssignments assigned;
  const auto hosts = host_copies(in.items, *host, used);
  ASSERT_EQ(hosts.size(), 3u);
  std::vector<std::size_t> counts;
  for (const base::Uuid& h : hosts) {
    const HoleAssignment a = assign_hole_copies(fill, in, used, assigned);
    counts.push_back(a.records.size());
    for (const HoleRecord& r : a.records) used.insert(r.id);
    EXPECT_EQ(a.area, 100.0 * a.records.size());
    assigned[h] = a.records;
  }
  EXPECT_EQ(counts, (std::vector<std::size_t>{4, 2, 0}));
  EXPECT_EQ(assigned[hosts[0]][0].id, in.items[3].id);
  EXPECT_EQ(assigned[hosts[1]][1].id, in.items[8].id);
  // A host copy that sits in another hole gets no fill.
  EXPECT_EQ(host_copies(in.items, *host, UsedCopies{in.items[1].id}).size(), 2u);
}

}  // namespace
