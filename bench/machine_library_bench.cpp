// Start-up cost of the built-in machine library: the four per-process lists
// the setup wizard shows, each parsed anew from the embedded texts.
#include <benchmark/benchmark.h>

#include "core/machine/machine_library.hpp"

namespace {
using namespace torvane::core;

void BM_FourProcessLists(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t n = 0;
    for (Process p : {Process::Plasma, Process::Waterjet, Process::Laser, Process::Mill})
      n += builtin_profiles_for_process(p).size();
    benchmark::DoNotOptimize(n);
  }
  state.SetLabel("4 x builtin_profiles_for_process");
}
BENCHMARK(BM_FourProcessLists)->Unit(benchmark::kMillisecond);

}  // namespace
