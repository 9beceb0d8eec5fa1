// Preparation of one sheet run for 50 distinct star-shaped parts drawn with
// arcs, two copies each, with spacing 3: nesting outlines, footprints,
// rotation sets and the placer's per-part data, under the 24 turns of "15"
// and the adaptive set of "any" (range 0 and 1).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "base/random.hpp"
#include "base/uuid.hpp"
#include "nest/problem/prepare.hpp"

namespace {

using namespace torvane;

nest::NestInput bench_prepare_input(nest::Turns turns) {
  base::Xoshiro256pp rng(4242);
  nest::NestInput in;
  in.usable = {{0, 0}, {3000, 1500}};
  in.spacing = 3.0;
  in.turns = turns;
  for (unsigned i = 0; i < 50; ++i) {
    const int n = 6 + static_cast<int>(rng.below(7));
    std::vector<kernel::PlineVertex> vs;
    for (int k = 0; k < n; ++k) {
      const double a = (k + 0.6 * rng.unit_f64()) * 2 * std::numbers::pi / n;
      const double r = 20 + 60 * rng.unit_f64();
      vs.push_back({r * std::cos(a), r * std::sin(a), rng.below(2) ? (rng.unit_f64() - 0.5) * 0.6 : 0.0});
    }
    auto part = std::make_shared<const geometry::Part>(geometry::new_part_with_issues(
        base::uuid_from_value(i + 1), "star", {},
        {0, kernel::pline_from_vertices(vs, true), geometry::ContourRole::Outer}, {}, {}));
    for (unsigned c = 0; c < 2; ++c) in.items.push_back({part, {}, base::uuid_from_value(1000 + 2 * i + c), false});
  }
  return in;
}

void BM_PrepareProblem(benchmark::State& state) {
  const nest::NestInput in = bench_prepare_input(state.range(0) == 0 ? nest::Turns::turns_15 : nest::Turns::any);
  std::size_t orientations = 0;
  for (auto _ : state) {
    nest::NestProblem p = nest::prepare_problem(in);
    orientations = p.orientation_count;
    benchmark::DoNotOptimize(p);
  }
  state.counters["orientations"] = static_cast<double>(orientations);
}
BENCHMARK(BM_PrepareProblem)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
