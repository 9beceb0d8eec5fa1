// The arrange task around the nester: the part shapes (footprints and
// lead-in points, on the corpus plasma machine) and the nester's input for
// 500 copies of 50 parts, every tenth copy mirrored, then the answer for
// those copies written: ms per round. And the progress that reaches the page
// while 8 nester threads report every 1 ms for 2 s: messages per second
// (the throttle allows at most 20). And twenty arranges of the holed
// plates one after another in one program, each for 2 s: the peak memory
// of the first and the highest of the others, and their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "app/job/arrange.hpp"
#include "core/machine/machine_json.hpp"

namespace {

using namespace torvane;
using namespace std::chrono_literals;

base::Uuid id_of(std::uint8_t kind, std::uint32_t n) {
  return base::uuid_from_value((static_cast<unsigned __int128>(kind) << 64) | n);
}

// Part k: a plate with a notch whose depth grows with k and a round hole.
geometry::Part plate(std::uint32_t k) {
  const double w = 80 + k;
  const double h = 50 + (k % 7) * 5;
  const double notch = 10 + k % 20;
  const std::vector<kernel::PlineVertex> outer{{0, 0, 0},        {w, 0, 0}, {w, h, 0}, {w / 2 + 10, h, 0},
                                               {w / 2 + 10, h - notch, 0}, {w / 2 - 10, h - notch, 0},
                                               {w / 2 - 10, h, 0}, {0, h, 0}};
  const std::vector<kernel::PlineVertex> hole{{15, 15, -1}, {25, 15, -1}};
  return geometry::new_part_with_issues(
      id_of(1, k), "plate", {}, {0, kernel::pline_from_vertices(outer, true), geometry::ContourRole::Outer},
      {{1, kernel::pline_from_vertices(hole, true), geometry::ContourRole::Hole}}, {});
}

struct Job {
  app::AppState state;
  app::forms::ArrangeRequest req;
};

void set_up(Job& job, std::uint32_t copies = 500) {
  std::ifstream in(std::string(TORVANE_SOURCE_DIR) + "/post/tests/data/gcode_corpus/torch-program.json");
  std::ostringstream text;
  text << in.rdbuf();
  auto machine = core::load_machine_profile_text(text.str());
  auto inner = app::lock_inner(job.state);
  if (machine) inner->machine = std::move(*machine);
  for (std::uint32_t k = 0; k < 50; ++k) inner->parts[id_of(1, k)] = plate(k);
  job.req.preset.process = core::Process::Plasma;
  job.req.preset.kerf_mm = 1.5;
  job.req.preset.feed_mm_min = 2000;
  job.req.preset.lead_in = core::Lead{core::LeadKind::Line, 4.0, 0.0};
  job.req.preset.part_spacing_mm = 5;
  job.req.preset.edge_margin_mm = 5;
  job.req.sheet.w_mm = 3000;
  job.req.sheet.l_mm = 1500;
  for (std::uint32_t n = 0; n < copies; ++n) {
    geometry::Instance copy;
    copy.id = id_of(2, n);
    copy.part_id = id_of(1, n % 50);
    copy.mirrored = n % 10 == 9;
    job.req.instances.push_back(copy);
  }
}

void BM_ShapesInputAndAnswer(benchmark::State& st) {
  Job job;
  set_up(job);
  const kernel::Rect usable{{5, 5}, {2995, 1495}};
  for (auto _ : st) {
    const app::PartShapes shapes =
        app::prepare_part_shapes(job.state, job.req.preset, job.req.instances, job.req.starts);
    const app::EarlierCuts earlier = app::earlier_cut_obstacles(job.req.sheet, 12.7);
    nest::NestInput input = app::build_nest_input(shapes, job.req.instances, job.req.preset, usable, earlier,
                                                  job.req.options, 5s, 50);
    nest::NestOutcome outcome;
    for (std::size_t i = 0; i < input.items.size(); ++i)
      outcome.placements.push_back({input.items[i].id, geometry::Placement{100.0 + i, 200.0, 90, false, 0}});
    const std::string answer = app::serialize_arrange_result(app::answer_placements(outcome, shapes));
    benchmark::DoNotOptimize(answer.data());
  }
  st.counters["copies"] = 500;
}
BENCHMARK(BM_ShapesInputAndAnswer)->Unit(benchmark::kMillisecond);

void BM_ProgressAtThePage(benchmark::State& st) {
  for (auto _ : st) {
    auto slot = std::make_shared<app::ArrangeProgressSlot>();
    std::atomic<std::uint64_t> forwarded{0};
    const app::ProgressThrottle throttle(slot, [&forwarded](const nest::ArrangeProgress&) { ++forwarded; });
    const auto start = std::chrono::steady_clock::now();
    {
      std::vector<std::jthread> threads;
      for (std::uint64_t t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
          for (std::uint64_t k = 0; std::chrono::steady_clock::now() - start < 2s; ++k) {
            throttle(nest::ArrangeProgress{k, t, 0.5, 0.0});
            std::this_thread::sleep_for(1ms);
          }
        });
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    st.counters["messages_per_s"] = static_cast<double>(forwarded.load()) / seconds;
  }
}
BENCHMARK(BM_ProgressAtThePage)->Iterations(1)->Unit(benchmark::kMillisecond);

// The process's resident peak since the last reset, in MiB (0: unknown);
// each call starts a new peak.
double resident_peak_mib_and_reset() {
  double mib = 0.0;
  if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (unsigned long kib = 0; std::sscanf(line, "VmHWM: %lu kB", &kib) == 1) mib = static_cast<double>(kib) / 1024.0;
    std::fclose(f);
  }
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
  return mib;
}

void BM_RepeatedArranges(benchmark::State& st) {
  Job job;
  set_up(job, static_cast<std::uint32_t>(st.range(0)));
  job.req.options.seconds = 2;
  // The arrange refuses a preset that is not whole.
  job.req.preset.id = "plate-6mm";
  job.req.preset.name = "6 mm plate";
  job.req.preset.material = "Mild steel";
  job.req.preset.thickness_mm = 6;
  job.req.preset.amps = 65;
  double first = 0.0, later = 0.0;
  for (auto _ : st) {
    (void)resident_peak_mib_and_reset();
    for (int k = 0; k < 20; ++k) {
      if (const auto arranged = app::arrange_task(job.state, job.req, {}); !arranged) {
        st.SkipWithError(("the arrange failed: " + arranged.error().message).c_str());
        return;
      }
      const double peak = resident_peak_mib_and_reset();
      if (k == 0) first = peak;
      else later = std::max(later, peak);
    }
  }
  st.counters["copies"] = static_cast<double>(st.range(0));
  st.counters["first_peak_mib"] = first;
  st.counters["later_peak_mib"] = later;
  st.counters["later_over_first"] = first > 0.0 ? later / first : 0.0;
}
BENCHMARK(BM_RepeatedArranges)->Arg(500)->Arg(2000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
