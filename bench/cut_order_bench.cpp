// Speed of the cut order on sheets of 100, 400 and 1000 parts laid out in a
// jittered grid on a 3000 x 1500 sheet, each with 0 to 5 inner cuts; reports
// the travel of the improved order against the greedy walk's. Then a 50-copy
// plasma sheet planned whole: the rapids that pass over a part already cut
// free (none) and the travel of the ways round against straight rapids
// (detour_ratio), the legs of ways round within a kerf of what is cut
// (near_legs), the rapids over slugs cut free (over_slugs) and the longest
// straight flight over cut parts (longest_over_mm). Then a sheet of 200 plain
// discs on a waterjet without a lead-out, whose every cut ends half a kerf
// off the disc it freed, and a full sheet of 200 copies of the 50-copy
// sheet's mixed parts.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "base/random.hpp"
#include "cam/order/cut_order.hpp"
#include "cam/plan/plan.hpp"
#include "cam/tests/travel_fixture.hpp"

namespace {

using namespace torvane::cam;

std::vector<CutGroup> sheet_of_parts(int n) {
  torvane::base::Xoshiro256pp rng(static_cast<std::uint64_t>(n) * 7919u);
  const int cols = static_cast<int>(std::ceil(std::sqrt(2.0 * n)));
  const double cell = 3000.0 / cols;
  std::vector<CutGroup> groups;
  groups.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double x0 = cell * (i % cols) + rng.unit_f64() * cell * 0.2;
    const double y0 = cell * (i / cols) + rng.unit_f64() * cell * 0.2;
    const double size = cell * 0.7;
    CutGroup g;
    const P corner{x0 + size * rng.unit_f64(), y0};
    g.outline = CutEnds{corner, corner};
    for (auto k = rng.below(6); k > 0; --k) {
      const P s{x0 + size * rng.unit_f64(), y0 + size * rng.unit_f64()};
      g.inner.push_back(CutEnds{s, {s.x + 1.0, s.y}});
    }
    groups.push_back(std::move(g));
  }
  return groups;
}

void BM_order_cuts(benchmark::State& state) {
  const std::vector<CutGroup> groups = sheet_of_parts(static_cast<int>(state.range(0)));
  const P start{0, 0};
  std::vector<std::size_t> order;
  for (auto _ : state) {
    order = order_cuts(groups, start);
    benchmark::DoNotOptimize(order.data());
  }
  const double improved = order_travel(groups, order, start);
  const double greedy = order_travel(groups, greedy_cut_order(groups, start), start);
  state.counters["travel_ratio"] = improved / greedy;
  state.counters["travel_m"] = improved / 1000.0;
}
BENCHMARK(BM_order_cuts)->Arg(100)->Arg(400)->Arg(1000)->Unit(benchmark::kMillisecond);

// The sheet planned whole, with the rapids over parts already cut free and
// the travel of the ways round against straight rapids.
void plan_whole_sheet(benchmark::State& state, const SheetPlanInput& in) {
  namespace fixture = torvane::cam::travel_fixture;
  SheetPlan plan;
  for (auto _ : state) {
    plan = plan_sheet(in);
    benchmark::DoNotOptimize(plan.toolpath.ops.data());
  }
  const auto routed = fixture::rapids_over_cut_parts(plan.toolpath.ops, in, in.sheet.min);
  const auto straight = fixture::rapids_over_cut_parts(fixture::straight_rapids(plan.toolpath.ops), in, in.sheet.min);
  state.counters["rapids"] = static_cast<double>(routed.rapids);
  state.counters["over_cut_parts"] = static_cast<double>(routed.over_cut_parts);
  state.counters["straight_over_cut_parts"] = static_cast<double>(straight.over_cut_parts);
  state.counters["travel_m"] = routed.travel_mm / 1000.0;
  state.counters["detour_ratio"] = routed.travel_mm / straight.travel_mm;
  state.counters["longest_over_mm"] = straight.longest_over_mm;
  const auto kept = fixture::rapids_keeping_off(plan.toolpath.ops, in, in.sheet.min, in.settings.cut_width_mm);
  state.counters["near_legs"] = static_cast<double>(kept.near_legs);
  state.counters["over_slugs"] = static_cast<double>(kept.over_slugs);
}

void BM_fifty_copy_sheet(benchmark::State& state) {
  plan_whole_sheet(state, torvane::cam::travel_fixture::fifty_copy_sheet());
}
BENCHMARK(BM_fifty_copy_sheet)->Unit(benchmark::kMillisecond);

void BM_disc_sheet(benchmark::State& state) {
  plan_whole_sheet(state, torvane::cam::travel_fixture::disc_sheet(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_disc_sheet)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_mixed_sheet(benchmark::State& state) {
  plan_whole_sheet(state, torvane::cam::travel_fixture::fifty_copy_sheet(static_cast<int>(state.range(0)), 16));
}
BENCHMARK(BM_mixed_sheet)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
