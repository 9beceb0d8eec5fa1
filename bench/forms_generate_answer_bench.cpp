// The generate answer of a 3-sheet job with 200,000 steps in all (per cut
// part: a rapid, a pierce, a lead-in line, four profile lines and an arc, the
// torch off), its per-step seconds and a bevel trace per sheet, written as
// compact JSON: ms per answer, MB/s of answer text and the peak heap the
// write takes beyond the finished record (the one answer buffer, sized from
// the steps first; no tree).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "app/forms/generate_forms.hpp"
#include "core/files/names.hpp"

namespace {
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void count_allocation(void* p) {
  const std::size_t live = g_live.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
  std::size_t peak = g_peak.load(std::memory_order_relaxed);
  while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
}
void count_release(void* p) {
  if (p) g_live.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  std::free(p);
}
}  // namespace

// The heap counter sees every allocation through these; each one pairs with
// the free() below.
__attribute__((noinline)) void* operator new(std::size_t n) {
  if (void* p = std::malloc(n ? n : 1)) {
    count_allocation(p);
    return p;
  }
  throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { count_release(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { count_release(p); }

namespace {

using namespace torvane;

constexpr std::size_t steps_per_part = 9;
constexpr std::size_t total_steps = 200'000;

app::forms::SheetResult sheet(std::size_t index, std::size_t steps) {
  app::forms::SheetResult s;
  s.file_name = core::sheet_numbered_file_name("Bracket__mild-steel-6mm.nc", index, 3);
  s.gcode_ready = true;
  s.line_count = steps + 20;
  s.utilization = 0.61;
  s.toolpath.ops.reserve(steps);
  const base::Uuid copy = *base::read_uuid("c56a4180-65aa-42ec-a945-5fd21dec0538");
  for (std::size_t k = 0; s.toolpath.ops.size() < steps; ++k) {
    const double x = 10 + (k % 40) * 72.25, y = 10 + (k / 40 % 20) * 71.125;
    const cam::ToolpathOp part[steps_per_part] = {
        cam::Rapid{{x, y}},
        cam::Pierce{{x, y}, {copy, static_cast<std::uint32_t>(k % 3)}},
        cam::Cut{cam::Line{{x + 3.5, y}}, 2250, cam::CutKind::LeadIn},
        cam::Cut{cam::Line{{x + 60.125, y}}, 2250, cam::CutKind::Profile},
        cam::Cut{cam::Arc{{x + 60.125, y + 60.125}, {x + 60.125, y + 30.0625}, true}, 2250, cam::CutKind::Profile},
        cam::Cut{cam::Line{{x, y + 60.125}}, 2250, cam::CutKind::Profile},
        cam::Cut{cam::Line{{x, y + 0.333}}, 2250, cam::CutKind::Profile},
        cam::Cut{cam::Line{{x + 1.75, y}}, 2250, cam::CutKind::Overcut},
        cam::TorchOff{}};
    for (const cam::ToolpathOp& op : part)
      if (s.toolpath.ops.size() < steps) s.toolpath.ops.push_back(op);
    ++s.placed;
  }
  s.toolpath.stats = {static_cast<std::uint32_t>(s.placed), 1.25e6, 2.5e5, 3725.125};
  s.op_seconds.reserve(steps);
  for (std::size_t i = 0; i < steps; ++i) s.op_seconds.push_back(i % steps_per_part == 1 ? 0.5 : 0.0625 * (i % 7));
  std::vector<double>& trace = s.bevel_traces.emplace_back();
  for (int i = 0; i < 2000; ++i) trace.insert(trace.end(), {100 + i * 0.5, 50.75});
  return s;
}

void BM_GenerateAnswerWritten(benchmark::State& state) {
  app::forms::GenerateResult result;
  result.file_name = "Bracket__mild-steel-6mm.nc";
  result.hot_folder = "/media/u/TABLE";
  for (std::size_t i = 0; i < 3; ++i) result.sheets.push_back(sheet(i, total_steps / 3 + (i == 0 ? total_steps % 3 : 0)));
  std::size_t bytes = 0, peak = 0;
  for (auto _ : state) {
    const std::size_t before = g_live.load();
    g_peak.store(before);
    const std::string text = app::forms::generate_answer(result);
    peak = g_peak.load() - before;
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["answer_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["peak_heap_MB"] = static_cast<double>(peak) / 1e6;
}
BENCHMARK(BM_GenerateAnswerWritten)->Unit(benchmark::kMillisecond);

}  // namespace
