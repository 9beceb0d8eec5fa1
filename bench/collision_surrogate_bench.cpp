// Cost of the fail-fast surrogates at item import: generate_polygon_surrogate
// with the system's configuration (poles only) on outlines of growing size,
// and once the pier sweep that the system leaves dormant (pier count 0).
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "collision/fail_fast.hpp"
#include "collision/instance.hpp"
#include "collision/piers.hpp"
#include "collision/simple_polygon.hpp"

namespace {
using namespace torvane::collision;

const SPSurrogateConfig kSystemConfig = system_surrogate_config();

// A star-shaped outline about the origin with n vertices whose radii vary
// deterministically, like a part with bays and spikes.
std::vector<Point> star_outline(int n) {
  std::vector<Point> pts;
  for (int k = 0; k < n; ++k) {
    double a = 2.0 * 3.141592653589793 * k / n;
    double r = 100.0 * (0.6 + 0.4 * std::sin(7.0 * a) * std::sin(3.0 * a + 1.0));
    pts.push_back({static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a))});
  }
  return pts;
}

void BM_GeneratePolygonSurrogate(benchmark::State& state) {
  SimplePolygon poly = new_simple_polygon(star_outline(static_cast<int>(state.range(0)))).value();
  std::size_t poles = 0;
  for (auto _ : state) {
    poly.surrogate.reset();
    auto r = generate_polygon_surrogate(poly, kSystemConfig);
    if (!r) state.SkipWithError(r.error().message.c_str());
    poles = poly.surrogate ? poly.surrogate->poles.size() : 0;
    benchmark::DoNotOptimize(poly.surrogate);
  }
  state.counters["poles"] = static_cast<double>(poles);
}
BENCHMARK(BM_GeneratePolygonSurrogate)->Arg(50)->Arg(200)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// The dormant path: three piers with the surrogate's fail-fast poles.
void BM_GeneratePiers(benchmark::State& state) {
  SimplePolygon poly = new_simple_polygon(star_outline(200)).value();
  SPSurrogate s = new_sp_surrogate(poly, kSystemConfig).value();
  std::size_t piers = 0;
  for (auto _ : state) {
    auto r = generate_piers(poly, 3, fail_fast_poles(s));
    if (!r) state.SkipWithError(r.error().message.c_str());
    piers = r ? r->size() : 0;
    benchmark::DoNotOptimize(r);
  }
  state.counters["piers"] = static_cast<double>(piers);
}
BENCHMARK(BM_GeneratePiers)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
