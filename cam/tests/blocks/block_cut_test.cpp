// One pierce per block: the golden chain of two parts, the cost of each
// further part, the pattern choice, the mirror variants' ranking against
// neighbours and the machine's direction, the overcut, and a property run
// over single-row, double-row and 3 x 3 blocks.
#include "cam/blocks/block_cut.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "cam/tests/block_fixture.hpp"

namespace torvane::cam {
namespace block_cut_test {

using block_fixture::block_settings;
using block_fixture::grid_block;

const kernel::Rect roomy{{0, 0}, {3000, 3000}};

PierceSource block_source() {
  PierceSource s;
  s.instance_id.bytes[3] = 9;
  s.contour_id = block_contour_id;
  return s;
}

// Cells 20 x 10 at gap 2 from (101, 101): column lines 100, 122, 144, ...,
// row lines 100, 112, 124, ...; W 2 and lead-in 3, so ext is 4.
geometry::GridBlock block_of(std::size_t rows, std::size_t cols) { return grid_block(rows, cols, 20, 10, 2, 101, 101); }

BlockPath plan(const geometry::GridBlock& block, const CutSettings& s, const LeadObstacles& obstacles = {roomy, {}},
               P reference = {0, 0}) {
  return plan_block_cuts(block, s, block_source(), obstacles, reference);
}

std::size_t count_kind(const BlockPath& path, CutKind kind) {
  std::size_t n = 0;
  for (const ToolpathOp& op : path.ops)
    if (const auto* c = std::get_if<Cut>(&op)) n += c->kind == kind;
  return n;
}

std::vector<P> pierces_of(const BlockPath& path) {
  std::vector<P> out;
  for (const ToolpathOp& op : path.ops)
    if (const auto* p = std::get_if<Pierce>(&op)) out.push_back(p->at);
  return out;
}

void expect_same_path(const BlockPath& a, const BlockPath& b, const std::string& what) {
  EXPECT_EQ(a.ops, b.ops) << what;
  EXPECT_EQ(a.start, b.start) << what;
  EXPECT_EQ(a.end, b.end) << what;
  EXPECT_EQ(a.too_close, b.too_close) << what;
}

Cut line_cut(P to, CutKind kind) { return Cut{Line{to}, 1500, kind}; }

TEST(BlockCut, TwoPartsInOneChain) {
  // Conventional prefers an odd mirror parity; of the two such variants the
  // one pierced below the block is nearer (0, 0).
  const BlockPath path = plan(block_of(1, 2), block_settings());
  const std::vector<ToolpathOp> want = {
      Rapid{{122, 96}},
      Pierce{{122, 96}, block_source()},
      line_cut({122, 100}, CutKind::LeadIn),
      line_cut({144, 100}, CutKind::Profile),
      line_cut({144, 112}, CutKind::Profile),
      line_cut({122, 112}, CutKind::Profile),
      line_cut({122, 100}, CutKind::Profile),
      line_cut({100, 100}, CutKind::Profile),
      line_cut({100, 112}, CutKind::Profile),
      line_cut({122, 112}, CutKind::Profile),
      line_cut({123, 112}, CutKind::Overcut),  // on along the top of the part just left
      TorchOff{},
  };
  EXPECT_EQ(path.ops, want);
  EXPECT_EQ(path.start, (P{122, 96}));
  EXPECT_EQ(path.end, (P{123, 112}));
  EXPECT_FALSE(path.too_close);
}

TEST(BlockCut, Overcut) {
  const BlockPath none = plan(block_of(1, 2), block_settings(2, 3, 0));
  EXPECT_EQ(count_kind(none, CutKind::Overcut), 0u);
  EXPECT_EQ(none.end, (P{122, 112}));
  // Longer than the stretch it runs along: it stops 0.00001 short of its end.
  const BlockPath long_one = plan(block_of(1, 2), block_settings(2, 3, 100));
  const Cut& over = std::get<Cut>(long_one.ops[long_one.ops.size() - 2]);
  EXPECT_EQ(over.kind, CutKind::Overcut);
  EXPECT_EQ(seg_to(over.seg), (P{144 - 0.00001, 112}));
}

TEST(BlockCut, EachFurtherPartCostsThreeLinksAndThreeProfiles) {
  const BlockPath path = plan(block_of(1, 5), block_settings());
  EXPECT_EQ(pierces_of(path).size(), 1u);
  EXPECT_EQ(count_kind(path, CutKind::Link), 9u);
  EXPECT_EQ(count_kind(path, CutKind::Profile), 7u + 9u);
  // The links come in threes, alternately above and below the block.
  std::vector<int> sides;  // +1 above, -1 below, per link group
  P at{};
  bool in_group = false;
  for (const ToolpathOp& op : path.ops) {
    if (const auto* r = std::get_if<Rapid>(&op)) at = r->to;
    const auto* c = std::get_if<Cut>(&op);
    if (!c) continue;
    const P to = seg_to(c->seg);
    if (c->kind == CutKind::Link) {
      const double y = std::max(at.y, to.y) > 112 ? 1 : -1;
      if (!in_group) sides.push_back(static_cast<int>(y));
      in_group = true;
      EXPECT_TRUE(std::max(at.y, to.y) >= 112 || std::min(at.y, to.y) <= 100);
    } else {
      in_group = false;
    }
    at = to;
  }
  ASSERT_EQ(sides.size(), 3u);
  EXPECT_EQ(sides[0], -sides[1]);
  EXPECT_EQ(sides[1], -sides[2]);
}

TEST(BlockCut, ParityCountsTheTransposition) {
  // 5 x 1: the transposed single row. With Conventional the unmirrored
  // variant already has odd parity; it is pierced ext left of the first
  // interior row line, nearest (0, 0).
  const BlockPath conventional = plan(block_of(5, 1), block_settings(2, 3, 1, core::CutDirection::Conventional));
  ASSERT_EQ(pierces_of(conventional).size(), 1u);
  EXPECT_EQ(conventional.start, (P{96, 112}));
  // With Climb the mirrored-once variants are preferred: pierced at the top
  // interior row line on the left (flip_y), or at the first on the right.
  const BlockPath climb = plan(block_of(5, 1), block_settings(2, 3, 1, core::CutDirection::Climb));
  ASSERT_EQ(pierces_of(climb).size(), 1u);
  EXPECT_TRUE(climb.start == (P{96, 148}) || climb.start == (P{126, 112})) << climb.start.x << ", " << climb.start.y;
  // 1 x 5 with Conventional is mirrored once.
  const BlockPath row = plan(block_of(1, 5), block_settings(2, 3, 1, core::CutDirection::Conventional));
  EXPECT_TRUE(row.start == (P{122, 116}) || row.start == (P{188, 96})) << row.start.x << ", " << row.start.y;
}

TEST(BlockCut, PatternChoice) {
  const CutSettings s = block_settings();
  // 2 x 2 takes the double-row chain, 3 x 3 the 36-step one: one pierce each.
  const BlockPath two = plan(block_of(2, 2), s);
  EXPECT_EQ(pierces_of(two).size(), 1u);
  EXPECT_EQ(count_kind(two, CutKind::Profile), 9u);
  const BlockPath three = plan(block_of(3, 3), s);
  EXPECT_EQ(pierces_of(three).size(), 1u);
  EXPECT_EQ(count_kind(three, CutKind::Link), 10u);
  EXPECT_EQ(count_kind(three, CutKind::Profile), 24u);
  EXPECT_EQ(chain_steps_three_by_three().size(), 36u);
  // Other shapes, and chaining switched off, are cut line by line.
  CutSettings off = s;
  off.chain_blocks = false;
  const LeadObstacles obstacles{roomy, {}};
  for (const auto& [rows, cols] : {std::pair<std::size_t, std::size_t>{3, 4}, {4, 4}, {1, 1}}) {
    const geometry::GridBlock b = block_of(rows, cols);
    expect_same_path(plan(b, s), cut_block_line_by_line(b, s, block_source(), obstacles, {0, 0}),
                     std::to_string(rows) + " x " + std::to_string(cols));
  }
  for (const auto& [rows, cols] : {std::pair<std::size_t, std::size_t>{1, 2}, {2, 5}, {3, 3}}) {
    const geometry::GridBlock b = block_of(rows, cols);
    expect_same_path(plan(b, off), cut_block_line_by_line(b, off, block_source(), obstacles, {0, 0}),
                     "chain_blocks false " + std::to_string(rows) + " x " + std::to_string(cols));
  }
}

TEST(BlockCut, EqualVariantsKeepTheFirstBuilt) {
  // With the reference at the block's middle the mirrored starts are equally
  // far: Conventional keeps (flip_x false, flip_y true), pierced on top;
  // Climb keeps the unmirrored variant, pierced below.
  const geometry::GridBlock b = block_of(1, 2);
  EXPECT_EQ(plan(b, block_settings(), {roomy, {}}, {122, 106}).start, (P{122, 116}));
  EXPECT_EQ(plan(b, block_settings(2, 3, 1, core::CutDirection::Climb), {roomy, {}}, {122, 106}).start,
            (P{122, 96}));
}

// A small square obstacle and its box.
struct Square {
  kernel::Pline pline;
  kernel::Rect box;
};
Square square(double x0, double y0, double side) {
  return {kernel::Pline{{{x0, y0, 0}, {x0 + side, y0, 0}, {x0 + side, y0 + side, 0}, {x0, y0 + side, 0}}, true},
          {{x0, y0}, {x0 + side, y0 + side}}};
}

TEST(BlockCut, NeighboursDecideBetweenVariantsAndTheLineCut) {
  // 1 x 3: its one further part is reached by links ext above or below
  // (y 116 or 96) between the column lines 122 and 144.
  const geometry::GridBlock b = block_of(1, 3);
  const CutSettings s = block_settings();
  const Square above = square(125, 116.5, 2), below = square(125, 93.5, 2);

  // Only above: the variants that link below win.
  LeadObstacles one{roomy, {{&above.pline, above.box}}};
  const BlockPath avoided = plan(b, s, one);
  EXPECT_FALSE(avoided.too_close);
  EXPECT_EQ(pierces_of(avoided).size(), 1u);
  for (const ToolpathOp& op : avoided.ops) {
    const auto* c = std::get_if<Cut>(&op);
    if (c && c->kind == CutKind::Link) {
      EXPECT_LE(seg_to(c->seg).y, 100);
    }
  }

  // Both sides: every chain is too close, the line cut is clear and sound.
  LeadObstacles both{roomy, {{&above.pline, above.box}, {&below.pline, below.box}}};
  const BlockPath lines = plan(b, s, both);
  EXPECT_FALSE(lines.too_close);
  EXPECT_EQ(pierces_of(lines).size(), 3u);
  expect_same_path(lines, cut_block_line_by_line(b, s, block_source(), both, {0, 0}), "line cut");

  // A ring round the block just beyond ext: the line cut is too close as
  // well, so the chain is kept and flagged.
  const kernel::Pline ring{{{95.5, 95.5, 0}, {170.5, 95.5, 0}, {170.5, 116.5, 0}, {95.5, 116.5, 0}}, true};
  LeadObstacles ringed{roomy, {{&ring, {{95.5, 95.5}, {170.5, 116.5}}}}};
  const BlockPath kept = plan(b, s, ringed);
  EXPECT_TRUE(kept.too_close);
  EXPECT_EQ(pierces_of(kept).size(), 1u);
}

// How often each edge segment of the block is covered by Profile cuts, by
// (horizontal, line index, interval index); also whether every Link stays
// out of the block and Profile cuts stay on the edge lines.
struct Coverage {
  std::map<std::tuple<bool, std::size_t, std::size_t>, int> profile;
  bool links_outside = true;
  bool profiles_on_lines = true;
};

std::optional<std::size_t> line_index(const std::vector<double>& lines, double v) {
  for (std::size_t k = 0; k < lines.size(); ++k)
    if (std::abs(lines[k] - v) <= 1e-6) return k;
  return std::nullopt;
}

Coverage coverage_of(const BlockPath& path, const geometry::GridBlock& b) {
  const std::vector<double> xs = geometry::block_column_edges_x(b), ys = geometry::block_row_edges_y(b);
  Coverage cov;
  P at{};
  for (const ToolpathOp& op : path.ops) {
    if (const auto* r = std::get_if<Rapid>(&op)) at = r->to;
    const auto* c = std::get_if<Cut>(&op);
    if (!c) continue;
    const P to = seg_to(c->seg);
    const bool horizontal = std::abs(to.y - at.y) <= 1e-9;
    if (c->kind == CutKind::Link) {
      const bool inside_x = std::max(at.x, to.x) > xs.front() + 1e-6 && std::min(at.x, to.x) < xs.back() - 1e-6;
      const bool inside_y = std::max(at.y, to.y) > ys.front() + 1e-6 && std::min(at.y, to.y) < ys.back() - 1e-6;
      if (inside_x && inside_y) cov.links_outside = false;
    }
    if (c->kind == CutKind::Profile) {
      const auto& along = horizontal ? xs : ys;
      const auto line = line_index(horizontal ? ys : xs, horizontal ? at.y : at.x);
      const auto a = line_index(along, horizontal ? at.x : at.y);
      const auto e = line_index(along, horizontal ? to.x : to.y);
      if (!line || !a || !e) {
        cov.profiles_on_lines = false;
      } else {
        for (std::size_t k = std::min(*a, *e); k < std::max(*a, *e); ++k) ++cov.profile[{horizontal, *line, k}];
      }
    }
    at = to;
  }
  return cov;
}

TEST(BlockCut, ChainsCutEveryEdgeOnceFromOnePierce) {
  std::vector<std::pair<std::size_t, std::size_t>> shapes = {{3, 3}};
  for (std::size_t n = 2; n <= 20; ++n) shapes.insert(shapes.end(), {{1, n}, {n, 1}, {2, n}, {n, 2}});
  const CutSettings s = block_settings();
  for (const auto& [rows, cols] : shapes) {
    const std::string name = std::to_string(rows) + " x " + std::to_string(cols);
    const geometry::GridBlock b = block_of(rows, cols);
    const BlockPath path = plan(b, s);
    ASSERT_EQ(pierces_of(path).size(), 1u) << name;
    EXPECT_TRUE(std::holds_alternative<Rapid>(path.ops.front())) << name;
    EXPECT_TRUE(std::holds_alternative<TorchOff>(path.ops.back())) << name;
    const Coverage cov = coverage_of(path, b);
    EXPECT_TRUE(cov.links_outside) << name;
    EXPECT_TRUE(cov.profiles_on_lines) << name;
    // Horizontal edge segments: (rows + 1) lines x cols; vertical: (cols + 1) x rows.
    EXPECT_EQ(cov.profile.size(), (rows + 1) * cols + (cols + 1) * rows) << name;
    for (const auto& [segment, count] : cov.profile) EXPECT_EQ(count, 1) << name;
    EXPECT_EQ(check_block_cuts(b, block_pierce_reach(s), 2, path.ops, roomy, 5 - 0.00001, RoomMode::plain),
              std::nullopt)
        << name;
  }
}

TEST(BlockCut, GridStepPoints) {
  const std::vector<double> xs = {0, 10, 20}, ys = {0, 5};
  EXPECT_EQ(grid_step_point(xs, ys, 4, false, false, false, 1, -1), (P{10, -4}));
  EXPECT_EQ(grid_step_point(xs, ys, 4, false, false, false, 3, 2), (P{24, 9}));
  EXPECT_EQ(grid_step_point(xs, ys, 4, false, true, false, 0, 0), (P{20, 0}));
  EXPECT_EQ(grid_step_point(xs, ys, 4, false, false, true, 0, -1), (P{0, 9}));
  EXPECT_EQ(grid_step_point(xs, ys, 4, true, false, false, 1, 2), (P{20, 5}));
  EXPECT_EQ(grid_step_point(xs, ys, 4, true, true, true, -1, 0), (P{20, 9}));
}

}  // namespace block_cut_test
}  // namespace torvane::cam
