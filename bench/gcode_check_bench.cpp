// The G-code safety checker over whole programs, single-threaded: a clean
// 200k-op program of lines, half-circle arcs, 2,000 pierces and marks (time
// per 100k lines as a counter), and a 1M-line program where every line is
// faulty, whose issue list stops at 51 entries and whose check needs no more
// peak memory than a clean program of the same length.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

#include "fmt/format.h"
#include "post/gcode_check.hpp"

namespace {
using namespace torvane;

const post::BedRect bed{0.0, 0.0, 1000.0, 500.0};

core::PostConfig bench_post() {
  core::PostConfig p;
  p.units = core::WorkUnits::mm;
  p.heights = core::Heights::Program;
  p.safe_height_mm = 15.0;
  p.torch_on = "M03";
  p.torch_off = "M05";
  p.marker_on = "M07";
  p.marker_off = "M08";
  p.header = {"G21", "G90", "G00 Z{safe_height}"};
  p.before_pierce = {"G00 Z{pierce_height}"};
  p.after_pierce = {"G04 P{pierce_delay}", "G01 Z{cut_height} F{plunge_feed}"};
  p.after_cut = {"G00 Z{safe_height}"};
  p.footer = {"G00 X0 Y0", "M30"};
  return p;
}

std::size_t count_lines(const std::string& text) {
  std::size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// 2,000 parts, each a pierce and 48 steps of a line and a half circle; a mark
// of ten lines before every tenth part.
std::string clean_program() {
  std::string out = "G21\nG90\nG00 Z15.000\n";
  for (int part = 0; part < 2000; ++part) {
    const double x0 = 10.0 + (part % 40) * 24.0;
    const double y0 = 10.0 + (part / 40) * 9.0;
    if (part % 10 == 0) {
      out += fmt::format("G00 X{:.3f} Y{:.3f}\nM07\n", x0, y0 + 6.0);
      for (int k = 1; k <= 10; ++k) out += fmt::format("G01 X{:.3f} Y{:.3f} F5000.0\n", x0 + k, y0 + 6.0);
      out += "M08\n";
    }
    out += fmt::format("G00 X{:.3f} Y{:.3f}\nG00 Z3.800\nM03\nG04 P0.5\nG01 Z1.500 F500.0\n", x0, y0);
    double x = x0;
    for (int k = 0; k < 48; ++k) {
      out += fmt::format("G01 X{:.3f} Y{:.3f} F2500.0\n", x + 0.2, y0);
      out += fmt::format("G0{} X{:.3f} Y{:.3f} I0.100 J0.000\n", k % 2 ? 2 : 3, x + 0.4, y0);
      x += 0.4;
    }
    out += "M05\nG00 Z15.000\n";
  }
  out += "G00 X0 Y0\nM30\n";
  return out;
}

void BM_CheckCleanProgram(benchmark::State& state) {
  const core::PostConfig post = bench_post();
  const std::string program = clean_program();
  const double lines = static_cast<double>(count_lines(program));
  for (auto _ : state) {
    auto issues = post::check_gcode_program(program, bed, post);
    if (!issues.empty()) {
      state.SkipWithError(issues.front().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(issues);
  }
  state.counters["lines"] = lines;
  // Seconds per 100k lines (the time of one check scaled to 100k lines).
  state.counters["s_per_100k_lines"] =
      benchmark::Counter(lines / 100000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CheckCleanProgram)->Unit(benchmark::kMillisecond);

long peak_rss_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Every line a foreign M word. The clean program of the same length runs
// first, so the peak it sets is what the faulty one must stay within.
void BM_CheckMillionFaultyLines(benchmark::State& state) {
  const core::PostConfig post = bench_post();
  std::string faulty, clean = "G21\nG90\nG00 Z15.000\n";
  for (int n = 0; n < 1000000; ++n) faulty += "M09\n";
  for (int n = 3; n < 999998; ++n) clean += "G00 X10 Y10\n";
  clean += "G00 X0 Y0\nM30\n";
  if (!post::check_gcode_program(clean, bed, post).empty()) {
    state.SkipWithError("the clean program has issues");
    return;
  }
  const long before = peak_rss_kb();
  std::size_t issues = 0;
  for (auto _ : state) {
    auto list = post::check_gcode_program(faulty, bed, post);
    issues = list.size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["issues"] = static_cast<double>(issues);
  state.counters["peak_growth_kb"] = static_cast<double>(peak_rss_kb() - before);
}
BENCHMARK(BM_CheckMillionFaultyLines)->Unit(benchmark::kMillisecond);

}  // namespace
