// Speed of the block self-check on the line-by-line path of a 20 x 20 block
// of 30 x 20 cells; the time column is microseconds per check.
#include <benchmark/benchmark.h>

#include <numeric>

#include "cam/blocks/block_check.hpp"
#include "cam/blocks/block_lines.hpp"

namespace {

using namespace torvane::cam;

void BM_check_block_cuts(benchmark::State& state) {
  torvane::geometry::GridBlock block;
  block.rows = block.cols = static_cast<std::size_t>(state.range(0));
  block.cells.resize(block.rows * block.cols);
  std::iota(block.cells.begin(), block.cells.end(), std::size_t{0});
  block.cell_w = 30;
  block.cell_h = 20;
  block.gap = 2;
  block.origin_x = block.origin_y = 50;
  CutSettings s;
  s.cut_width_mm = 2;
  s.feed_mm_min = 1500;
  s.lead_in.length_mm = 3;
  s.overcut_mm = 1;
  const torvane::kernel::Rect sheet{{0, 0}, {3000, 1500}};
  const BlockPath path = cut_block_line_by_line(block, s, {}, LeadObstacles{sheet, {}}, {0, 0});
  for (auto _ : state) {
    auto failure = check_block_cuts(block, block_pierce_reach(s), 2, path.ops, sheet, 5 - 0.00001, RoomMode::plain);
    benchmark::DoNotOptimize(failure);
  }
  state.counters["ops"] = static_cast<double>(path.ops.size());
}
BENCHMARK(BM_check_block_cuts)->Arg(20)->Unit(benchmark::kMicrosecond);

}  // namespace
