// Preset JSON: reading a preset file's text, writing the compact text that the
// sync compares for every record, and the value road. The fixture presets of
// the four processes are used; times are per preset.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "core/preset/preset_json.hpp"

namespace {
using namespace torvane::core;

// The texts come back in the order of the names below, which is also the order in which the
// benchmarks take turns through them.
std::vector<std::string> fixture_texts() {
  std::vector<std::string> out;
  for (const char* name : {"plasma-6mm.json", "laser-2mm.json", "mill-18mm.json", "waterjet-20mm.json"}) {
    // Binary mode keeps the bytes of the file as they are, with no translation of line ends.
    std::ifstream in(std::filesystem::path(TORVANE_SOURCE_DIR) / "core/tests/data/presets" / name,
                     std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    out.push_back(s.str());
  }
  return out;
}

// The presets come from the same reader that BM_PresetReadText times, so a change to that reader
// also changes the input of the write benchmarks.
std::vector<ProcessPreset> fixture_presets() {
  std::vector<ProcessPreset> out;
  for (const auto& t : fixture_texts()) out.push_back(*deserialize_process_preset_from_json_text(t));
  return out;
}

void BM_PresetReadText(benchmark::State& state) {
  const auto texts = fixture_texts();
  std::size_t i = 0;
  for (auto _ : state) {
    // Each iteration reads one text and moves on to the next, with iteration 4 back at the first.
    // The time is therefore an average over four different presets, not the cost of one.
    auto p = deserialize_process_preset_from_json_text(texts[i++ % texts.size()]);
    benchmark::DoNotOptimize(p);
  }
  // One preset is handled per iteration, so the iteration count is also the item count behind the
  // items per second.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PresetReadText)->Unit(benchmark::kMicrosecond);

void BM_PresetWriteCompact(benchmark::State& state) {
  const auto presets = fixture_presets();
  std::size_t i = 0;
  for (auto _ : state) {
    std::string out = preset_compact_text(presets[i++ % presets.size()]);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PresetWriteCompact)->Unit(benchmark::kMicrosecond);

// The loop matches BM_PresetWriteCompact except for the writer, so the two times can be compared
// directly.
void BM_PresetWritePretty(benchmark::State& state) {
  const auto presets = fixture_presets();
  std::size_t i = 0;
  for (auto _ : state) {
    std::string out = preset_pretty_text(presets[i++ % presets.size()]);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PresetWritePretty)->Unit(benchmark::kMicrosecond);

void BM_PresetValueRoundTrip(benchmark::State& state) {
  const auto presets = fixture_presets();
  std::size_t i = 0;
  for (auto _ : state) {
    // One iteration goes both ways, from preset to JSON value and back, without making or parsing
    // any text. Building and destroying the temporary value is part of the time.
    auto p = deserialize_process_preset_from_json_value(serialize_preset_to_value(presets[i++ % presets.size()]));
    benchmark::DoNotOptimize(p);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PresetValueRoundTrip)->Unit(benchmark::kMicrosecond);

// The loader on a schema-3 file: probe, read and check.
void BM_PresetLoadFile(benchmark::State& state) {
  const auto texts = fixture_texts();
  std::size_t i = 0;
  for (auto _ : state) {
    // The inputs are those of BM_PresetReadText, so the difference between the two times is what
    // the loader adds to plain reading.
    auto p = load_preset_text(texts[i++ % texts.size()]);
    benchmark::DoNotOptimize(p);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PresetLoadFile)->Unit(benchmark::kMicrosecond);

}  // namespace
