// The tool-table rows of a large SheetCAM table: the page asks for them again
// on every change of the user's fill, so one call must stay quick with 1,000
// tools against 1,000 kept presets (every tool searched against every kept
// preset of the machine).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "setup/sheetcam_presets.hpp"

namespace {
using namespace torvane;

std::vector<setup::SheetCamTool> many_tools() {
  const char* materials[] = {"Steel", "SS", "Aluminum"};
  std::vector<setup::SheetCamTool> tools;
  for (int i = 0; i < 1000; ++i) {
    setup::SheetCamTool t;
    // 1000 distinct cuts: thickness, material and amps vary.
    t.name = fmt::format("{}mm {} Plasma {}a", 1 + i % 50, materials[(i / 50) % 3], 20 + (i / 150) * 10);
    t.kerf_mm = 1.5;
    t.feed_mm_min = 2000;
    if (i % 2 == 0) t.lead_in = core::Lead{core::LeadKind::Arc, 3, 3};
    tools.push_back(std::move(t));
  }
  return tools;
}

std::vector<core::ProcessPreset> many_kept() {
  std::vector<core::ProcessPreset> kept;
  for (int i = 0; i < 1000; ++i) {
    core::ProcessPreset p;
    p.id = fmt::format("kept-{}", i);
    p.machine_id = i % 4 == 0 ? "other" : "m1";
    p.name = p.id;
    p.material = i % 3 == 0 ? " Mild steel " : "Aluminum";
    p.thickness_mm = 0.5 + (i % 97) * 0.7;
    p.amps = static_cast<std::uint16_t>(20 + (i % 9) * 10);
    p.kerf_mm = 1.4;
    p.feed_mm_min = 1800;
    p.lead_in = {core::LeadKind::Arc, 4, 4};
    p.part_spacing_mm = 3;
    p.edge_margin_mm = 8;
    kept.push_back(std::move(p));
  }
  return kept;
}

void BM_ReadSheetCamToolTable(benchmark::State& state) {
  const auto tools = many_tools();
  const auto kept = many_kept();
  const setup::ImportFill fill{2.0, 0.5, 10.0, core::Lead{core::LeadKind::Arc, 3, 2}};
  unsigned __int128 n = 0;
  const core::IdRandomSource draws = [&n]() -> torvane::expected<unsigned __int128, base::Error> { return n++; };
  for (auto _ : state) {
    auto rows = setup::read_sheetcam_tool_table(tools, kept, fill, "m1", draws);
    if (!rows) state.SkipWithError("a draw failed");
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_ReadSheetCamToolTable)->Unit(benchmark::kMillisecond);

}  // namespace
