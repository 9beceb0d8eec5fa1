// Listing the presets folder: 1,000 preset files in a temporary data folder
// read, probed, parsed, validated and sorted per listing, with materials
// that need the full lower-case mapping mixed in.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <sstream>
#include <string>

#include "core/preset/preset_json.hpp"
#include "core/preset/preset_store.hpp"

namespace {
using namespace torvane::core;
namespace fs = std::filesystem;

// The object owns its folder on disk: the constructor fills it and the destructor deletes it, so
// it has to outlive every listing. A copy would delete the same folder a second time.
class PresetFolder {
 public:
  explicit PresetFolder(int count) {
    // The process id in the name keeps two runs at the same time out of each other's folder.
    path_ = fs::temp_directory_path() / fmt::format("torvane-preset-bench-{}", ::getpid());
    // Files left under the same name would be listed too and upset the count check in the
    // benchmark.
    fs::remove_all(path_);
    std::ifstream in(fs::path(TORVANE_SOURCE_DIR) / "core/tests/data/preset_store/plasma.json", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    ProcessPreset base = *load_preset_text(s.str());
    static const char* const materials[] = {"Mild steel", "Stainless", "ALUMINUM", "Messing Maße", "ΧΑΛΥΒΑΣ"};
    for (int i = 0; i < count; ++i) {
      ProcessPreset p = base;
      p.id = fmt::format("preset-{:04}", i);
      p.material = materials[i % 5];
      // The factor scatters the thicknesses so that the files are not already in order: i = 0, 1,
      // 2 give 1.0, 17.9 and 9.8. All 250 steps from 1.0 to 25.9 occur before the values repeat.
      p.thickness_mm = 1.0 + (i * 7919 % 250) / 10.0;
      p.name = fmt::format("{} {} mm", p.material, p.thickness_mm);
      if (!save_preset_file(path_, p)) std::abort();
    }
  }
  ~PresetFolder() {
    // The error code overload reports a failed removal without throwing, since an exception
    // leaving a destructor would end the program.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void BM_ListPresetFiles(benchmark::State& state) {
  const PresetFolder folder(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    PresetFileListing listing = list_preset_files(folder.path());
    // A listing that drops files would look faster than it is, so a wrong count marks the run as
    // failed.
    if (listing.presets.size() != static_cast<std::size_t>(state.range(0))) state.SkipWithError("lost presets");
    benchmark::DoNotOptimize(listing);
  }
  state.counters["files"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_ListPresetFiles)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
