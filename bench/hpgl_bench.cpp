// Speed of the plot reader on a plot of 10,000 segments and arcs and on 1 and
// 10 MB of "PD1,1," (MB/s, which must stay flat: linear time), and the whole
// import entry on the 200,000-entity DXF drawing written by ezdxf, with the
// share of the time spent in the finishing step.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "io/dxf_read.hpp"
#include "io/finish_import.hpp"
#include "io/hpgl_read.hpp"
#include "io/import.hpp"

namespace {

using namespace torvane;

// With n = 10000 the plot holds 3,334 arcs (i divisible by 3) and 6,666 straight moves. The seed
// is fixed, so repeated runs time the same drawing.
std::string segments_and_arcs(int n) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> coord(0, 40000);
  std::string plot = "IN;SP1;PU0,0;";
  for (int i = 0; i < n; ++i) {
    // The pen lifts, jumps and drops again every 50 steps, so 10,000 steps make 200 separate
    // chains instead of one endless polyline.
    if (i % 50 == 0) plot += fmt::format("PU{},{};PD;", coord(rng), coord(rng));
    // AA takes a centre and a sweep and starts where the pen stands, so each arc depends on the
    // instruction before it. Here i is a multiple of 3, which keeps the sweep between 30 and 117
    // degrees.
    if (i % 3 == 0)
      plot += fmt::format("AA{},{},{};", coord(rng), coord(rng), 30 + i % 90);
    else
      plot += fmt::format("PA{},{};", coord(rng), coord(rng));
  }
  return plot;
}

void read_plot(benchmark::State& state, const std::string& plot) {
  for (auto _ : state) {
    auto d = io::read_hpgl(plot);
    // A refused plot ends the benchmark with an error, so a quick refusal can't pass for a high
    // speed.
    if (!d) return state.SkipWithError("the plot was refused");
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plot.size()));
}

void BM_read_hpgl_segments_and_arcs(benchmark::State& state) {
  // Static because the library may call this function several times while it settles the iteration
  // count; the plot is built only on the first call.
  static const std::string plot = segments_and_arcs(10000);
  read_plot(state, plot);
}
BENCHMARK(BM_read_hpgl_segments_and_arcs)->Unit(benchmark::kMillisecond);

void BM_read_hpgl_pen_moves(benchmark::State& state) {
  std::string plot = "IN;";
  // The argument is in units of 1,000,000 bytes. The text grows by 6 bytes at a time from 3, so
  // for 1 it ends at 1,000,005 bytes.
  const std::size_t size = static_cast<std::size_t>(state.range(0)) * 1000000;
  while (plot.size() < size) plot += "PD1,1,";
  read_plot(state, plot);
}
BENCHMARK(BM_read_hpgl_pen_moves)->Arg(1)->Arg(10)->Iterations(3)->Unit(benchmark::kMillisecond);

// The 200,000-entity drawing, written once per run by the same script the
// DXF benchmark uses.
const std::string& big_dxf() {
  static const std::string bytes = [] {
    const auto folder = std::filesystem::temp_directory_path() / "torvane-hpgl-bench-dxf";
    std::filesystem::create_directories(folder);
    const std::string script = std::string(TORVANE_SOURCE_DIR) + "/tools/bench_ezdxf_read.py";
    std::string out;
    // On a nonzero exit status the string stays empty, which the caller takes as failure.
    if (std::system(("/usr/bin/python3 " + script + " write " + folder.string() + " 200000 >/dev/null").c_str()) ==
        0) {
      std::ifstream in(folder / "bench_text.dxf", std::ios::binary);
      std::ostringstream s;
      s << in.rdbuf();
      out = s.str();
    }
    std::filesystem::remove_all(folder);
    return out;
  }();
  return bytes;
}

void BM_import_file_dxf_200k(benchmark::State& state) {
  const std::string& bytes = big_dxf();
  if (bytes.empty()) return state.SkipWithError("could not write the drawing with ezdxf");
  double finish_seconds = 0, total_seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto result = io::import_file(bytes, "bench.dxf", io::default_import_layers());
    total_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!result) return state.SkipWithError("the drawing was refused");
    benchmark::DoNotOptimize(result);
    state.PauseTiming();
    // The finishing step is timed on its own by reading the drawing again with the benchmark clock
    // paused. It needs a fresh drawing in each iteration because finish_import is handed the old
    // one by move.
    auto drawing = io::read_dxf(bytes, io::default_import_layers());
    const auto finish_start = std::chrono::steady_clock::now();
    auto finished = io::finish_import(std::move(*drawing), "bench.dxf");
    finish_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - finish_start).count();
    benchmark::DoNotOptimize(finished);
    state.ResumeTiming();
  }
  // Both sums cover the same iterations, so their ratio doesn't depend on the count: 0.3 s of
  // finishing in 1.2 s of import gives 0.25.
  state.counters["finish_share"] = finish_seconds / total_seconds;
}
BENCHMARK(BM_import_file_dxf_200k)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
