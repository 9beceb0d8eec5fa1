// Speed of the offcut search on a 3048 x 1525 sheet with 500 cut boxes packed
// into its lower-left two thirds and 6 offcut sizes; reports ms per sheet.
#include <benchmark/benchmark.h>

#include <vector>

#include "base/random.hpp"
#include "cam/plan/offcuts.hpp"

namespace {

using namespace torvane::cam;

// Times the offcut search against random boxes that are drawn once before the timed loop. The
// generator is seeded from the box count, so the same count gives the same boxes on each run.
// Boxes may overlap, and with sides of 20 to 170 they end below 2170 x 1170, well inside the
// sheet.
std::vector<Rect> offcut_bench_boxes(int n) {
  torvane::base::Xoshiro256pp rng(static_cast<std::uint64_t>(n) * 104729u);
  std::vector<Rect> boxes;
  for (int i = 0; i < n; ++i) {
    const double x = rng.unit_f64() * 2000;
    const double y = rng.unit_f64() * 1000;
    boxes.push_back({{x, y}, {x + 20 + rng.unit_f64() * 150, y + 20 + rng.unit_f64() * 150}});
  }
  return boxes;
}

void BM_search_offcuts(benchmark::State& state) {
  const Rect sheet{{0, 0}, {3048, 1525}};
  const std::vector<Rect> boxes = offcut_bench_boxes(static_cast<int>(state.range(0)));
  const std::vector<torvane::core::StockSize> sizes{{"a", 1220, 2440}, {"b", 600, 1200},
                                                    {"c", 500, 500},   {"d", 300, 900},
                                                    {"e", 250, 250},   {"f", 150, 600}};
  std::size_t found = 0;
  for (auto _ : state) {
    const std::vector<OffcutPiece> got = search_offcuts(sheet, boxes, sizes, 0.75, 10, 1.6);
    // Overwritten on each pass, so the counter reports the pieces of one search and not a sum.
    found = got.size();
    benchmark::DoNotOptimize(got.data());
  }
  state.counters["offcuts"] = static_cast<double>(found);
}

BENCHMARK(BM_search_offcuts)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace
