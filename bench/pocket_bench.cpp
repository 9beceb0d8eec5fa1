// Speed of pocket clearing: a 400 x 300 pocket with 12 islands (a 4 x 3 grid
// of squares and circles), 6 mm tool, 40 % stepover, 4 passes; reports ms and
// the ring count.
#include <benchmark/benchmark.h>

#include <vector>

#include "cam/mill/pocket.hpp"

namespace {

using namespace torvane;

cam::PlannedFeature bench_pocket() {
  cam::PlannedFeature f;
  f.kind = geometry::FeatureKind::Pocket;
  f.depth_mm = 8;
  f.outline = kernel::pline_from_points(std::vector<kernel::P>{{0, 0}, {400, 0}, {400, 300}, {0, 300}}, true);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 3; ++j) {
      const double x = 50 + 100 * i;
      const double y = 50 + 100 * j;
      // The checkerboard test gives six circles and six squares. Both reach 15 from their centre,
      // which leaves 35 to the pocket wall and 70 between neighbours.
      if ((i + j) % 2 == 0) {
        f.islands.push_back({{{x + 15, y, 1}, {x - 15, y, 1}}, true});
      } else {
        f.islands.push_back(kernel::pline_from_points(
            std::vector<kernel::P>{{x - 15, y - 15}, {x + 15, y - 15}, {x + 15, y + 15}, {x - 15, y + 15}}, true));
      }
    }
  }
  return f;
}

void BM_plan_pocket(benchmark::State& state) {
  const cam::PlannedFeature f = bench_pocket();
  cam::MillParams params;
  params.thickness_mm = 18;
  params.breakthrough_mm = 0.3;
  // The pocket is 8 deep, so steps of 2 make the four passes; the 4 given to pocket_rings below
  // has to be changed along with either number.
  params.step_down_mm = 2;
  params.plunge_mm_min = 300;
  params.safe_height_mm = 5;
  params.approach_height_mm = 1;
  params.tool_diameter_mm = 6;
  // The stepover is given as a length, 40 % of the 6 mm tool, or 2.4 mm; it does not follow
  // tool_diameter_mm by itself.
  const cam::PocketPass pass{2000, 6 * 0.4, true};
  std::size_t rings = 0;
  std::size_t steps = 0;
  for (auto _ : state) {
    // The output and the start point are made anew in each iteration, so no run begins with what
    // an earlier one left in them.
    cam::MillOps out;
    out.z = params.safe_height_mm;
    out.plunge_mm_min = params.plunge_mm_min;
    kernel::P at{0, 0};
    const auto done = cam::plan_pocket(out, f, params, pass, at);
    if (!done) state.SkipWithError("pocket left out");
    steps = out.ops.size();
    benchmark::DoNotOptimize(out.ops.data());
  }
  // The rings are counted once after the loop, so this extra call adds nothing to the measured
  // time.
  rings = cam::pocket_rings(f, params, pass, 4)->size();
  state.counters["rings"] = static_cast<double>(rings);
  state.counters["steps"] = static_cast<double>(steps);
}

BENCHMARK(BM_plan_pocket)->Unit(benchmark::kMillisecond);

}  // namespace
