// Speed of the generate command on a job of 3 sheets of 2440 x 1220 with 150
// copies each of 20 parts read from DXF text (plates with round holes,
// flanges with bolt circles, rounded L brackets, slotted links), cut by
// plasma and by a router: the median ms of the whole command, and the p50 and
// p99 latency of check_moving calls made from another thread while it runs,
// which wait for the one state lock the command holds over all sheets. Then a
// two-sheet job of 200 copies on a waterjet without a lead-out, whose every
// cut ends half a kerf off the part it freed, so that the travel has to go
// round the parts already cut.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/job/generate_command.hpp"
#include "app/job/import_commands.hpp"
#include "core/machine/machine_json.hpp"
#include "core/preset/preset_json.hpp"
#include "geometry/place.hpp"
#include "io/dxf_write.hpp"
#include "io/import.hpp"

namespace {

using namespace torvane;

std::string command_bench_text(const std::string& path) {
  std::ifstream in(std::string(TORVANE_SOURCE_DIR) + "/" + path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

using Loop = std::vector<io::DxfWriteVertex>;

Loop command_bench_circle(double cx, double cy, double r) { return {{cx - r, cy, 1}, {cx + r, cy, 1}}; }

// Part k of the 20, as the loops of its drawing: the outline first.
std::vector<Loop> command_bench_loops(int k) {
  const double s = 1.0 + 0.04 * (k / 4);  // each family in five sizes
  std::vector<Loop> loops;
  switch (k % 4) {
    case 0: {  // a plate with a row of holes
      const double w = 120 * s, h = 70 * s;
      loops.push_back({{0, 0}, {w, 0}, {w, h}, {0, h}});
      for (int i = 0; i < 2 + k / 4; ++i) loops.push_back(command_bench_circle(15 + i * (w - 30) / (1 + k / 4), h / 2, 5));
      break;
    }
    case 1: {  // a flange with a bolt circle and a bore
      const double r = 45 * s;
      loops.push_back(command_bench_circle(r, r, r));
      loops.push_back(command_bench_circle(r, r, r / 3));
      const int bolts = 4 + k / 4;
      for (int i = 0; i < bolts; ++i) {
        const double a = 2 * std::numbers::pi * i / bolts;
        loops.push_back(command_bench_circle(r + 0.7 * r * std::cos(a), r + 0.7 * r * std::sin(a), 4));
      }
      break;
    }
    case 2: {  // an L bracket with a rounded outside corner
      const double a = 110 * s, b = 80 * s, t = 30;
      const double bulge = std::tan(std::numbers::pi / 8);
      loops.push_back({{0, 0}, {a - 15, 0, bulge}, {a, 15}, {a, t}, {t, t}, {t, b}, {0, b}});
      loops.push_back(command_bench_circle(t / 2, b - 15, 6));
      loops.push_back(command_bench_circle(a - 20, t / 2, 6));
      break;
    }
    default: {  // a link with round ends and a slot
      const double l = 120 * s, r = 25;
      loops.push_back({{r, 0}, {l - r, 0, 1}, {l - r, 2 * r}, {r, 2 * r, 1}});
      loops.push_back({{r, r - 6, 0}, {r, r + 6}, {l - r, r + 6}, {l - r, r - 6}});
      break;
    }
  }
  return loops;
}

// The part read back through the importer from the DXF our writer made.
geometry::Part command_bench_part(int k) {
  io::DxfWriteDrawing drawing;
  for (const Loop& loop : command_bench_loops(k)) drawing.entities.push_back({"0", true, loop});
  const std::string dxf = io::write_dxf(drawing).value();
  auto imported = io::import_file(dxf, "part-" + std::to_string(k) + ".dxf", io::ImportOptions{});
  return std::move(imported.value().parts.at(0));
}

struct CommandBenchJob {
  core::MachineProfile machine;
  std::vector<geometry::Part> parts;
  app::forms::GenerateRequest req;
  int per_sheet = 0;
};

// `machine_file` relative to the source folder; `per_sheet` copies on each of
// `sheets` sheets.
CommandBenchJob command_bench_job(const std::string& machine_file, const char* preset_file, std::uint32_t sheets = 3,
                                  int per_sheet = 150) {
  CommandBenchJob job;
  job.machine = core::load_machine_profile_text(command_bench_text(machine_file)).value();
  job.per_sheet = per_sheet;
  if (job.machine.bed_mm.x <= 0.0) job.machine.bed_mm = {2440, 1220};
  job.req.preset =
      base::json::read_text<core::ProcessPreset>(command_bench_text(std::string("core/tests/data/presets/") + preset_file))
          .value();
  job.req.preset.bevel.clear();
  job.req.name = "bench";
  job.req.sheet.w_mm = 2440;
  job.req.sheet.l_mm = 1220;
  for (int k = 0; k < 20; ++k) job.parts.push_back(command_bench_part(k));
  // 150 copies a sheet on a 15 x 10 grid of 160 x 120 mm cells.
  for (std::uint32_t sheet = 0; sheet < sheets; ++sheet) {
    for (int i = 0; i < per_sheet; ++i) {
      const geometry::Part& part = job.parts[static_cast<std::size_t>((i + 7 * static_cast<int>(sheet)) % 20)];
      geometry::Instance c;
      c.id = base::fresh_uuid_v4();
      c.part_id = part.id;
      c.placed = geometry::placement_at_corner(part, 0.0, kernel::P{10.0 + 160.0 * (i % 15), 10.0 + 120.0 * (i / 15)});
      c.placed->sheet = sheet;
      job.req.instances.push_back(c);
    }
  }
  return job;
}

void command_bench_run(benchmark::State& state, const CommandBenchJob& job) {
  app::AppState app;
  {
    auto inner = app::lock_inner(app);
    inner->machine = job.machine;
    for (const geometry::Part& p : job.parts) inner->parts[p.id] = p;
  }
  // The layout the page checked last: sheet 0's copies, one of them dragged.
  app::forms::LayoutDto layout;
  layout.sheet = job.req.sheet;
  layout.spacing_mm = 3;
  layout.margin_mm = 10;
  layout.instances.assign(job.req.instances.begin(), job.req.instances.begin() + job.per_sheet);
  app::check_layout(app, layout);
  std::vector<geometry::Instance> moving{layout.instances[20]};

  std::vector<double> waits_ms;
  std::uint64_t ready = 0, sheets = 0;
  for (auto _ : state) {
    std::atomic<bool> done{false};
    std::vector<double> waits;
    std::thread dragging([&] {
      int call = 0;
      while (!done.load()) {
        moving[0].placed->x_mm += (++call % 2 ? -0.5 : 0.5);
        const auto start = std::chrono::steady_clock::now();
        auto findings = app::check_moving(app, moving, true);
        benchmark::DoNotOptimize(findings);
        waits.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    auto r = app::generate(app, job.req);
    done.store(true);
    dragging.join();
    if (!r) {
      state.SkipWithError(r.error().message.c_str());
      return;
    }
    sheets = r->sheets.size();
    ready = static_cast<std::uint64_t>(
        std::count_if(r->sheets.begin(), r->sheets.end(), [](const auto& s) { return s.gcode_ready; }));
    waits_ms.insert(waits_ms.end(), waits.begin(), waits.end());
  }
  std::sort(waits_ms.begin(), waits_ms.end());
  if (!waits_ms.empty()) {
    state.counters["check_moving_p50_ms"] = waits_ms[waits_ms.size() / 2];
    state.counters["check_moving_p99_ms"] = waits_ms[std::min(waits_ms.size() - 1, waits_ms.size() * 99 / 100)];
  }
  state.counters["check_moving_calls"] = static_cast<double>(waits_ms.size());
  state.counters["sheets"] = static_cast<double>(sheets);
  state.counters["ready"] = static_cast<double>(ready);
}

void BM_generate_command_plasma(benchmark::State& state) {
  command_bench_run(state, command_bench_job("post/tests/data/gcode_corpus/torch-program-large.json", "plasma-6mm.json"));
}
BENCHMARK(BM_generate_command_plasma)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_generate_command_mill(benchmark::State& state) {
  command_bench_run(state, command_bench_job("post/tests/data/gcode_corpus/mill-table-large.json", "mill-18mm.json"));
}
BENCHMARK(BM_generate_command_mill)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_generate_command_two_sheets(benchmark::State& state) {
  command_bench_run(state, command_bench_job("core/machine/machine_library/generic-waterjet.json",
                                             "waterjet-20mm.json", 2, 100));
}
BENCHMARK(BM_generate_command_two_sheets)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
