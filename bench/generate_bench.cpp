// Speed of the generate driver end to end (layout check, planning, offcut and
// rest cuts or router milling, writer and safety checker) on a 3048 x 1524
// plasma sheet of 300 copies of three parts with holes and marks, offcuts and
// the rest piece on, and on the router sheet of the milling benchmark.
// Reports the median wall time per sheet over repetitions, with the sheet's
// pierces, rapid length and estimated time for regression tracking.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/machine/machine_json.hpp"
#include "core/preset/preset_json.hpp"
#include "geometry/place.hpp"
#include "post/generate.hpp"

namespace {

using namespace torvane;

std::string generate_bench_text(const std::string& path) {
  std::ifstream in(std::string(TORVANE_SOURCE_DIR) + "/" + path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

kernel::Pline generate_bench_loop(std::vector<kernel::PlineVertex> vs, bool clockwise) {
  kernel::Pline pl = kernel::pline_from_vertices(vs, true);
  if ((kernel::pline_signed_area(pl) < 0) != clockwise) kernel::pline_invert(pl);
  return pl;
}

geometry::Part generate_bench_part(std::uint8_t n, kernel::Pline outer, std::vector<kernel::Pline> holes,
                                   std::vector<kernel::Pline> marks) {
  std::vector<geometry::Contour> hs;
  std::uint32_t id = 1;
  for (kernel::Pline& h : holes) hs.push_back({id++, std::move(h), geometry::ContourRole::Hole});
  base::Uuid pid;
  pid.bytes[0] = n;
  geometry::Part p = geometry::new_part_with_issues(
      pid, "Part " + std::to_string(n), geometry::PartSource{"bench.dxf", "", std::nullopt},
      geometry::Contour{0, std::move(outer), geometry::ContourRole::Outer}, std::move(hs), {});
  for (kernel::Pline& m : marks) p.marks.push_back({std::move(m)});
  return p;
}

// Clockwise for a hole, counter-clockwise for an outline.
kernel::Pline generate_bench_circle(double cx, double cy, double r, bool clockwise = true) {
  return generate_bench_loop({{cx - r, cy, 1}, {cx + r, cy, 1}}, clockwise);
}

// A job of the corpus machine and the test preset named, with no parts yet.
post::GenerateJob generate_bench_job(const std::string& machine_file, const std::string& preset_file) {
  post::GenerateJob job;
  job.name = "bench";
  job.version = "bench";
  job.machine =
      core::load_machine_profile_text(generate_bench_text("post/tests/data/gcode_corpus/" + machine_file)).value();
  job.preset =
      base::json::read_text<core::ProcessPreset>(generate_bench_text("core/tests/data/presets/" + preset_file)).value();
  job.preset.bevel.clear();
  return job;
}

post::GenerateJob generate_bench_plasma_job() {
  post::GenerateJob job = generate_bench_job("torch-program-large.json", "plasma-6mm.json");
  const kernel::Pline tick = kernel::pline_from_vertices(
      std::vector<kernel::PlineVertex>{{5, 5, 0}, {15, 5, 0}}, false);
  job.parts.push_back(generate_bench_part(
      1, generate_bench_loop({{0, 0, 0}, {60, 0, 0}, {60, 40, 0}, {0, 40, 0}}, false),
      {generate_bench_circle(12, 12, 4), generate_bench_circle(48, 12, 4), generate_bench_circle(12, 28, 4),
       generate_bench_circle(48, 28, 4)},
      {tick}));
  job.parts.push_back(generate_bench_part(
      2, generate_bench_loop({{0, 0, 0}, {50, 0, 0.4}, {60, 20, 0}, {60, 45, 0}, {0, 45, 0}}, false),
      {generate_bench_loop({{20, 15, 0}, {40, 15, 0}, {40, 30, 0}, {20, 30, 0}}, true)}, {}));
  job.parts.push_back(generate_bench_part(3, generate_bench_circle(25, 25, 25, false), {generate_bench_circle(25, 25, 8)},
                                          {tick}));
  // 300 copies on 75 mm x 60 mm cells in the lower two thirds of the sheet,
  // so that offcuts and the rest piece find room above them.
  const int cols = 38;
  for (int i = 0; i < 300; ++i) {
    const geometry::Part& part = job.parts[static_cast<std::size_t>(i % 3)];
    geometry::Instance c;
    c.id.bytes[6] = 0x40;
    c.id.bytes[14] = static_cast<std::uint8_t>(i >> 8);
    c.id.bytes[15] = static_cast<std::uint8_t>(i);
    c.part_id = part.id;
    c.placed = geometry::placement_at_corner(part, 0.0, kernel::P{20.0 + 75.0 * (i % cols), 20.0 + 60.0 * (i / cols)});
    job.instances.push_back(c);
  }
  job.sheet.w_mm = 3048;
  job.sheet.l_mm = 1524;
  return job;
}

// The router sheet of the milling benchmark as a whole job: 60 parts of
// 200 x 150 mm with a 60 x 40 mm window (inside corners for the dogbones) in
// a 10 x 6 grid on a 2440 x 1220 sheet, every other one with a 6 mm deep
// pocket, milled with tabs, an onion skin with its final pass and T-bones.
post::GenerateJob generate_bench_router_job() {
  post::GenerateJob job = generate_bench_job("mill-table-large.json", "mill-18mm.json");
  const kernel::Pline outline =
      generate_bench_loop({{0, 0, 0}, {200, 0, 0}, {200, 150, 0}, {0, 150, 0}}, false);
  const kernel::Pline window =
      generate_bench_loop({{120, 55, 0}, {180, 55, 0}, {180, 95, 0}, {120, 95, 0}}, true);
  job.parts.push_back(generate_bench_part(1, outline, {window}, {}));
  geometry::Part pocketed = generate_bench_part(2, outline, {window}, {});
  geometry::Feature pocket;
  pocket.kind = geometry::FeatureKind::Pocket;
  pocket.depth_mm = 6.0;
  pocket.outline = generate_bench_loop({{20, 30, 0}, {90, 30, 0}, {90, 120, 0}, {20, 120, 0}}, false);
  pocketed.features.push_back(pocket);
  job.parts.push_back(std::move(pocketed));
  for (int i = 0; i < 10; ++i) {
    for (int j = 0; j < 6; ++j) {
      const int n = i * 6 + j;
      const geometry::Part& part = job.parts[static_cast<std::size_t>(n % 2)];
      geometry::Instance c;
      c.id.bytes[6] = 0x40;
      c.id.bytes[15] = static_cast<std::uint8_t>(n);
      c.part_id = part.id;
      c.placed = geometry::placement_at_corner(part, 0.0, kernel::P{20.0 + 240.0 * i, 20.0 + 200.0 * j});
      job.instances.push_back(c);
    }
  }
  job.sheet.w_mm = 2440;
  job.sheet.l_mm = 1220;
  return job;
}

void generate_bench_run(benchmark::State& state, const post::GenerateJob& job, bool offcuts, bool rest) {
  cam::ToolpathStats stats;
  std::size_t issues = 0;
  bool written = false;
  for (auto _ : state) {
    auto r = post::generate_sheet(job, offcuts, rest);
    if (!r) {
      state.SkipWithError(core::fmt_generate_error(r.error()).c_str());
      return;
    }
    benchmark::DoNotOptimize(r->toolpath.ops.data());
    stats = r->toolpath.stats;
    issues = r->issues.size();
    written = r->gcode.has_value();
  }
  state.counters["pierces"] = stats.pierces;
  state.counters["rapid_len_mm"] = stats.rapid_len_mm;
  state.counters["est_time_s"] = stats.est_time_s;
  state.counters["issues"] = static_cast<double>(issues);
  state.counters["written"] = written ? 1 : 0;
}

void BM_generate_plasma_sheet(benchmark::State& state) {
  generate_bench_run(state, generate_bench_plasma_job(), true, true);
}
BENCHMARK(BM_generate_plasma_sheet)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_generate_router_sheet(benchmark::State& state) {
  generate_bench_run(state, generate_bench_router_job(), false, false);
}
BENCHMARK(BM_generate_router_sheet)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
