// The sheet G-code writer over a synthetic sheet of 1,000 parts: 200k steps of
// lines and arcs up to 180°, 2,000 pierces and a mark per part, written for
// four posts (plasma in mm with 3 decimals; inches with 4 decimals, N words
// and CRLF; a laser whose marker shares the torch's codes; a mill that zeros
// on the table, with ramps). Counters: ms per 100k output lines and MB/s.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <string>

#include "post/gcode_emit.hpp"

namespace {
using namespace torvane;
using cam::Arc;
using cam::Line;

core::PostConfig plasma_post() {
  core::PostConfig p;
  p.units = core::WorkUnits::mm;
  p.decimals = 3;
  p.torch_on = "M03";
  p.torch_off = "M05";
  p.header = {"G21", "G90"};
  p.after_pierce = {"G04 P{pierce_delay}"};
  p.footer = {"M30"};
  p.line_ending = core::LineEnding::Lf;
  p.file_extension = "nc";
  p.marker_on = "M07";
  p.marker_off = "M08";
  return p;
}

core::PostConfig inch_post() {
  core::PostConfig p = plasma_post();
  p.units = core::WorkUnits::in;
  p.decimals = 4;
  p.header = {"G20", "G90"};
  p.line_numbers = 10;
  p.line_ending = core::LineEnding::Crlf;
  return p;
}

core::PostConfig laser_post() {
  core::PostConfig p = plasma_post();
  p.marker_on = "M03";
  p.marker_off = "M05";
  p.before_mark = {"M64 P0"};
  p.after_mark = {"M65 P0"};
  return p;
}

core::PostConfig mill_post() {
  core::PostConfig p = plasma_post();
  p.z_zero = core::ZZero::Table;
  p.safe_height_mm = 5.0;
  p.header = {"G21", "G90", "G00 Z{safe_height}", "M03 S{rpm}"};
  p.after_pierce = {};
  p.marker_on = "";
  p.marker_off = "";
  p.footer = {"M05", "M30"};
  return p;
}

core::PostJobInfo job(core::Process process) {
  core::PostJobInfo j;
  j.job_name = "Bench";
  j.preset_name = "Mild steel 6 mm";
  j.material = "Mild steel";
  j.version = "1.0.0";
  j.process = process;
  j.thickness_mm = 6.0;
  j.cut_width_mm = 1.5;
  j.feed_mm_min = 2500.0;
  j.pierce_delay_s = 0.5;
  j.amps = 45;
  j.power_percent = 80.0;
  j.spindle_rpm = 18000.0;
  j.tool_diameter_mm = 6.35;
  j.sheet_w_mm = 3000.0;
  j.sheet_l_mm = 1500.0;
  return j;
}

// A run of `n` steps along x from (x, y), alternating lines and half circles
// of varying radius, turning both ways.
void zigzag(cam::Toolpath& t, double& x, double y, int n, bool mill) {
  for (int k = 0; k < n; ++k) {
    const double step = 0.4 + 0.01 * (k % 7);
    if (k % 2 == 0) {
      if (mill && k == 0) t.ops.push_back(cam::Ramp{Line{{x + step, y}}, -6.5, 1000.0});
      else t.ops.push_back(cam::Cut{Line{{x + step, y}}, 2500.0});
    } else {
      t.ops.push_back(cam::Cut{Arc{{x + step, y}, {x + step / 2, y}, k % 4 == 1}, 2500.0});
    }
    x += step;
  }
}

cam::Toolpath sheet(bool mill) {
  cam::Toolpath t;
  t.stats.est_time_s = 7325.0;
  for (int part = 0; part < 1000; ++part) {
    const double x0 = 10.0 + (part % 25) * 110.0;
    const double y0 = 10.0 + (part / 25) * 35.0;
    t.ops.push_back(cam::Comment{"Part " + std::to_string(part + 1)});
    double x = x0;
    t.ops.push_back(cam::Rapid{{x, y0 + 20}});
    t.ops.push_back(cam::MarkOn{{x, y0 + 20}});
    for (int k = 0; k < 8; ++k) t.ops.push_back(cam::Cut{Line{{x + k + 1, y0 + 20}}, 5000.0, cam::CutKind::Mark});
    t.ops.push_back(cam::MarkOff{});
    for (int run = 0; run < 2; ++run) {
      const double y = y0 + run * 10.0;
      x = x0;
      t.ops.push_back(cam::Rapid{{x, y}});
      t.ops.push_back(cam::Pierce{{x, y}, {}});
      if (mill) t.ops.push_back(cam::ZMove{-2.0, 300.0});
      zigzag(t, x, y, run == 0 ? 40 : 140, mill);
      if (mill) t.ops.push_back(cam::RapidZ{5.0});
      t.ops.push_back(cam::TorchOff{});
    }
  }
  return t;
}

void run(benchmark::State& state, const core::PostConfig& post, core::Process process, bool mill) {
  const cam::Toolpath t = sheet(mill);
  const core::PostJobInfo j = job(process);
  std::size_t bytes = 0, lines = 0;
  for (auto _ : state) {
    auto program = post::emit_sheet_gcode(post, t, j);
    if (!program) {
      state.SkipWithError(post::fmt_emit_error(program.error()).c_str());
      return;
    }
    bytes += program->size();
    for (char c : *program) lines += c == '\n';
    benchmark::DoNotOptimize(program->data());
  }
  state.counters["steps"] = static_cast<double>(t.ops.size());
  state.counters["lines"] = static_cast<double>(lines / state.iterations());
  // Inverted rate of lines / 1e8: milliseconds per 100k lines.
  state.counters["ms_per_100k_lines"] =
      benchmark::Counter(static_cast<double>(lines) / 1e8, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsRate);
}

void BM_PlasmaMm(benchmark::State& s) { run(s, plasma_post(), core::Process::Plasma, false); }
void BM_InchNumberedCrlf(benchmark::State& s) { run(s, inch_post(), core::Process::Plasma, false); }
void BM_LaserSharedMarker(benchmark::State& s) { run(s, laser_post(), core::Process::Laser, false); }
void BM_MillTableRamps(benchmark::State& s) { run(s, mill_post(), core::Process::Mill, true); }

BENCHMARK(BM_PlasmaMm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InchNumberedCrlf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaserSharedMarker)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MillTableRamps)->Unit(benchmark::kMillisecond);

}  // namespace
