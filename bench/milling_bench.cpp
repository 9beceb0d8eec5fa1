// Speed of router milling on a 2440 x 1220 sheet: 60 rectangular parts with
// lead-ins in a 10 x 6 grid, tabs, an onion skin with a final pass, dogbones,
// and 30 planned pockets as feature steps; reports ms per sheet and the step
// count.
#include <benchmark/benchmark.h>

#include <vector>

#include "cam/mill/features.hpp"
#include "cam/mill/milling.hpp"

namespace {

using namespace torvane;
using cam::P;

// Each part adds eight ops in a fixed order: rapid, pierce, lead-in, four sides that end back at
// the corner where the lead-in landed, then torch off, so 60 parts give 480 ops.
std::vector<cam::ToolpathOp> bench_sheet_plan() {
  std::vector<cam::ToolpathOp> ops;
  std::uint32_t id = 1;
  for (int i = 0; i < 10; ++i) {
    for (int j = 0; j < 6; ++j) {
      // A 200 x 150 part on a 240 x 200 pitch leaves gaps of 40 and 50 mm; the last part ends at x
      // = 2380, y = 1170, inside the sheet.
      const double x = 20 + 240 * i;
      const double y = 20 + 200 * j;
      const P pierce{x - 5, y - 5};
      ops.push_back(cam::Rapid{pierce});
      // The ids run from 1 to 60 beside a nil Uuid, so the number alone tells the pierces apart.
      ops.push_back(cam::Pierce{pierce, {base::Uuid{}, id++}});
      ops.push_back(cam::Cut{cam::Line{{x, y}}, 3000, cam::CutKind::LeadIn});
      for (const P to : {P{x + 200, y}, P{x + 200, y + 150}, P{x, y + 150}, P{x, y}}) {
        ops.push_back(cam::Cut{cam::Line{to}, 3000, cam::CutKind::Profile});
      }
      ops.push_back(cam::TorchOff{});
    }
  }
  return ops;
}

cam::MillParams bench_params() {
  cam::MillParams p;
  p.thickness_mm = 18;
  p.breakthrough_mm = 0.3;
  p.step_down_mm = 6;
  p.plunge_mm_min = 600;
  p.safe_height_mm = 5;
  p.approach_height_mm = 1;
  p.tool_diameter_mm = 6;
  p.ramp_angle_deg = 3;
  p.onion_skin = core::OnionSkin{0.4, true};
  p.tabs = core::Tabs{6, 4, 250, false};
  p.dogbones = core::DogboneStyle::dogbone;
  return p;
}

void BM_plan_milling(benchmark::State& state) {
  const std::vector<cam::ToolpathOp> plan = bench_sheet_plan();
  const cam::MillParams params = bench_params();
  std::vector<cam::PlannedFeature> pockets;
  for (int k = 0; k < 30; ++k) {
    // Each pocket starts 40 mm in from its part's corner: k = 13 gives (780, 260), in the part at
    // (740, 220). Thirty pockets fill the three lowest rows.
    const double x = 60 + 240 * (k % 10);
    const double y = 60 + 200 * (k / 10);
    pockets.push_back({6.0,
                       kernel::pline_from_points(std::vector<P>{{x, y}, {x + 60, y}, {x + 60, y + 40}, {x, y + 40}}, true),
                       {},
                       geometry::FeatureKind::Pocket});
  }
  // Built once before the loop, so the time per sheet leaves out the offsetting of the pockets.
  const cam::FeatureOps features = cam::build_feature_offsets(pockets, params, 3000, 2.4, true);
  const cam::TabTest tabs = [](const cam::PierceSource&) { return true; };
  const cam::ContourReliefTest relief = [](const cam::PierceSource&, P, double) { return true; };
  std::size_t steps = 0;
  for (auto _ : state) {
    const cam::MilledSheet out = cam::plan_milling(plan, params, tabs, features.ops, relief);
    // Kept outside the loop because the sheet dies with each iteration; the counter shows the last
    // one's count.
    steps = out.ops.size();
    benchmark::DoNotOptimize(out.ops.data());
  }
  state.counters["steps"] = static_cast<double>(steps);
}

BENCHMARK(BM_plan_milling)->Unit(benchmark::kMillisecond);

}  // namespace
