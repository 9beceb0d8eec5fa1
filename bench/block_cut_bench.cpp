// Speed of one-pierce block planning for 1 x 50 and 2 x 50 blocks of 30 x 20
// cells beside a crowded neighbourhood (small square parts 6 mm around the
// block); the time column is milliseconds per block.
#include <benchmark/benchmark.h>

#include <numeric>
#include <vector>

#include "cam/blocks/block_cut.hpp"

namespace {

using namespace torvane::cam;
using torvane::kernel::Pline;
using torvane::kernel::Rect;

void BM_plan_block_cuts(benchmark::State& state) {
  torvane::geometry::GridBlock block;
  block.rows = static_cast<std::size_t>(state.range(0));
  block.cols = 50;
  block.cells.resize(block.rows * block.cols);
  std::iota(block.cells.begin(), block.cells.end(), std::size_t{0});
  block.cell_w = 30;
  block.cell_h = 20;
  block.gap = 2;
  block.origin_x = block.origin_y = 100;
  const double x1 = 100 + 50 * 32.0, y1 = 100 + static_cast<double>(block.rows) * 22.0;

  // Squares of 10 mm every 14 mm on a ring 6 mm outside the block's pierce line.
  std::vector<Pline> squares;
  const auto add = [&](double x, double y) {
    squares.push_back(Pline{{{x, y, 0}, {x + 10, y, 0}, {x + 10, y + 10, 0}, {x, y + 10, 0}}, true});
  };
  for (double x = 80; x < x1 + 20; x += 14) {
    add(x, 100 - 4 - 6 - 10);
    add(x, y1 + 4 + 6);
  }
  for (double y = 80; y < y1 + 20; y += 14) {
    add(100 - 4 - 6 - 10, y);
    add(x1 + 4 + 6, y);
  }
  LeadObstacles obstacles{Rect{{0, 0}, {3000, 1500}}, {}};
  for (const Pline& p : squares)
    obstacles.contours.push_back({&p, {{p.vertices[0].x, p.vertices[0].y}, {p.vertices[2].x, p.vertices[2].y}}});

  CutSettings s;
  s.cut_width_mm = 2;
  s.feed_mm_min = 1500;
  s.lead_in.length_mm = 3;
  s.overcut_mm = 1;
  s.chain_blocks = true;
  for (auto _ : state) {
    BlockPath path = plan_block_cuts(block, s, {}, obstacles, {0, 0});
    benchmark::DoNotOptimize(path.ops.data());
  }
  state.counters["neighbours"] = static_cast<double>(squares.size());
}
BENCHMARK(BM_plan_block_cuts)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
