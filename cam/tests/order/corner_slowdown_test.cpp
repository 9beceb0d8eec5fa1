// Corner slowdown of cut runs: which joints and arcs slow, and how cuts split.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "cam/order/corner_slowdown.hpp"
#include "cam/offset/measure.hpp"

namespace torvane::cam {
namespace {

const PierceSource src{};

Cut profile(Seg s, double feed = 1000) { return Cut{s, feed, CutKind::Profile}; }

// A closed square of side `side` cut from (0, 0), with a lead-in and lead-out.
std::vector<ToolpathOp> square_run(double side, double gap = 0.0) {
  return {Rapid{{-2, 0}},
          Pierce{{-2, 0}, src},
          Cut{Line{{0, 0}}, 1000, CutKind::LeadIn},
          profile(Line{{side, 0}}),
          profile(Line{{side, side}}),
          profile(Line{{0, side}}),
          profile(Line{{gap, 0}}),
          Cut{Line{{gap, -2}}, 1000, CutKind::LeadOut},
          TorchOff{}};
}

// The feeds of the Cut ops in order.
std::vector<double> cut_feeds(const std::vector<ToolpathOp>& ops) {
  std::vector<double> out;
  for (const ToolpathOp& op : ops)
    if (const auto* c = std::get_if<Cut>(&op)) out.push_back(c->feed_mm_min);
  return out;
}

// The lengths of the Cut ops in order, walked from (0, 0).
std::vector<double> cut_lengths(const std::vector<ToolpathOp>& ops) {
  std::vector<double> out;
  P at{0, 0};
  for (const ToolpathOp& op : ops) {
    if (const auto* r = std::get_if<Rapid>(&op)) at = r->to;
    if (const auto* p = std::get_if<Pierce>(&op)) at = p->at;
    if (const auto* c = std::get_if<Cut>(&op)) {
      out.push_back(segment_length(at, c->seg));
      at = seg_to(c->seg);
    }
  }
  return out;
}

TEST(CornerSlowdownSelection, PositionsAndPairs) {
  std::vector<ToolpathOp> ops(9, ToolpathOp{TorchOff{}});
  ops[4] = Cut{Line{}, 1, CutKind::LeadIn};
  ops[5] = profile(Line{});
  ops[6] = profile(Line{});
  ops[7] = Cut{Line{}, 1, CutKind::Overcut};
  const auto cuts = profile_cut_indices(ops, 0, ops.size());
  EXPECT_EQ(cuts, (std::vector<std::size_t>{5, 6, 7}));
  EXPECT_EQ(consecutive_index_pairs(cuts),
            (std::vector<std::pair<std::size_t, std::size_t>>{{5, 6}, {6, 7}}));
  EXPECT_EQ(profile_only_indices(cuts, ops), (std::vector<std::size_t>{5, 6}));
  EXPECT_TRUE(consecutive_index_pairs(std::vector<std::size_t>{5, 7}).empty());
  EXPECT_TRUE(consecutive_index_pairs(std::vector<std::size_t>{5}).empty());
  EXPECT_TRUE(profile_cut_indices(ops, 5, 5).empty());
}

TEST(CornerSlowdown, WhichCutsSlow) {
  const double s = 500;  // 1000 × 0.5
  const struct {
    const char* name;
    std::vector<ToolpathOp> ops;
    double angle, distance;
    std::vector<double> feeds;
  } cases[] = {
      // Every side 20 long, flagged at both ends: wholly slow; leads never.
      {"square at 30 degrees", square_run(20), 30, 10, {1000, s, s, s, s, 1000}},
      {"square at 90 degrees", square_run(20), 90, 10, {1000, 1000, 1000, 1000, 1000, 1000}},
      {"distance 0", square_run(20), 30, 0, {1000, 1000, 1000, 1000, 1000, 1000}},
      // The last side ends 0.026 from the first's start: its end and the
      // first side's start stay at full feed.
      {"closing gap 0.026", square_run(20, 0.026), 30, 5,
       {1000, 1000, s, s, 1000, s, s, 1000, s, s, 1000, 1000}},
  };
  for (const auto& c : cases) {
    const auto out = apply_corner_slowdown(c.ops, core::CornerSlowdown{c.angle, 0.5, c.distance}, 1.0);
    EXPECT_EQ(cut_feeds(out), c.feeds) << c.name;
  }
}

TEST(CornerSlowdown, NoPierceNoChange) {
  std::vector<ToolpathOp> ops = square_run(20);
  ops.erase(ops.begin() + 1);
  EXPECT_EQ(apply_corner_slowdown(ops, core::CornerSlowdown{30, 0.5, 10}, 1.0), ops);
}

TEST(CornerSlowdown, SplitsIntoSlowFullSlowPieces) {
  const auto out = apply_corner_slowdown(square_run(30), core::CornerSlowdown{30, 0.5, 10}, 1.0);
  // Lead-in, then each side 10 slow / 10 full / 10 slow, then the lead-out.
  ASSERT_EQ(cut_feeds(out).size(), 14u);
  const auto lengths = cut_lengths(out);
  for (std::size_t k = 1; k <= 12; ++k) EXPECT_NEAR(lengths[k], 10.0, 1e-12) << k;
  const auto& first = std::get<Cut>(out[3]);
  EXPECT_EQ(std::get<Line>(first.seg).to, (P{10, 0}));
  EXPECT_EQ(first.feed_mm_min, 500.0);
  EXPECT_EQ(first.kind, CutKind::Profile);
  EXPECT_EQ(std::get<Line>(std::get<Cut>(out[5]).seg).to, (P{30, 0}));  // the cut's own end
}

TEST(CornerSlowdown, TightFullCircleSlowsItselfAndTheFollowingCut) {
  const std::vector<ToolpathOp> ops{
      Rapid{{1, 0}},
      Pierce{{1, 0}, src},
      profile(Arc{{1, 0}, {0, 0}, true}),
      Cut{Arc{{0, 1}, {0, 0}, true}, 1000, CutKind::Overcut},
      Cut{Line{{20, 1}}, 1000, CutKind::Overcut},
      TorchOff{}};
  const auto out = apply_corner_slowdown(ops, core::CornerSlowdown{60, 0.25, 0.5}, 1.5);
  // Circle (2π): slow / full / slow. The quarter overcut (π/2 ≈ 1.57, tight,
  // 90 > 60): slow / full / slow. The line: slow / full.
  EXPECT_EQ(cut_feeds(out), (std::vector<double>{250, 1000, 250, 250, 1000, 250, 250, 1000}));
  // Arc pieces keep centre and sense, and the pieces' lengths add up.
  const auto lengths = cut_lengths(out);
  EXPECT_NEAR(lengths[0] + lengths[1] + lengths[2], 2 * std::numbers::pi, 1e-9);
  EXPECT_NEAR(lengths[3] + lengths[4] + lengths[5], std::numbers::pi / 2, 1e-9);
  EXPECT_NEAR(lengths[6] + lengths[7], std::hypot(20.0, 0.0), 1e-9);
  for (std::size_t k = 2; k <= 7; ++k) {
    const auto& arc = std::get<Arc>(std::get<Cut>(out[k]).seg);
    EXPECT_EQ(arc.center, (P{0, 0}));
    EXPECT_TRUE(arc.ccw);
    EXPECT_EQ(std::get<Cut>(out[k]).kind, k <= 4 ? CutKind::Profile : CutKind::Overcut);
  }
  EXPECT_EQ(std::get<Arc>(std::get<Cut>(out[4]).seg).to, (P{1, 0}));
}

}  // namespace
}  // namespace torvane::cam
