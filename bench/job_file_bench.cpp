// Job documents at the size of a full sheet: 300 parts (outline of about 400
// vertices with a fifth of them arcs, 10 holes of 60 vertices, a pocket and a
// bevel on every tenth part) and 3,000 copies. Saving (checks, writer, atomic
// write) and loading (read, probe, read, checks, rebuilt parts) in ms with
// ms per MB and the file size, and the autosave listing over ten such files,
// which the periodic autosave's neighbours call under the state lock.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "core/files/autosave.hpp"
#include "core/files/job_file.hpp"
#include "core/preset/preset_json.hpp"

namespace {

namespace fs = std::filesystem;
using namespace torvane;
using namespace torvane::core;

// The kind goes into the high 64 bits and n into the low ones, so ids of different kinds can't
// collide. Equal arguments give the equal id, which is how a copy below names its part without
// looking it up. Kinds in use: 0 job, 1 parts, 2 copies, 3 autosaves.
base::Uuid id_of(unsigned kind, unsigned n) {
  return base::uuid_from_value((static_cast<unsigned __int128>(0x5a6b7c8d1e2f4a3bULL + kind) << 64) |
                               (0x8c4d000000000000ULL + n));
}

// The vertices run counterclockwise from angle 0, and the closing segment is implied by the closed
// flag.
kernel::Pline ring(double cx, double cy, double r, int n, double arc_share) {
  kernel::Pline pl;
  pl.closed = true;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    // A share of 0.2 makes every fifth segment an arc, 80 of 400. The test for a share above 0
    // must come first, since it keeps 0 out of the division.
    const bool arc = arc_share > 0 && (i % static_cast<int>(1 / arc_share)) == 0;
    pl.vertices.push_back({cx + r * std::cos(a), cy + r * std::sin(a), arc ? 0.01 : 0.0});
  }
  return pl;
}

JobFile big_job() {
  JobFile job;
  job.app_version = "1.4.0";
  job.id = id_of(0, 1);
  job.name = "Full sheet";
  job.machine_id = "table-1";
  auto text = base::read_file(fs::path(TORVANE_SOURCE_DIR) / "core/tests/data/presets/plasma-6mm.json");
  job.preset = *load_preset_text(*text);
  job.sheet = geometry::Sheet{3000.0, 6000.0, std::string("Sheet 12"), {}};
  for (unsigned p = 0; p < 300; ++p) {
    geometry::Part part;
    part.id = id_of(1, p);
    part.name = "part " + std::to_string(p);
    part.source = geometry::PartSource{"sheet.dxf", std::string(64, 'c'), geometry::Units::mm};
    part.outer = geometry::Contour{0, ring(0, 0, 150, 400, 0.2), geometry::ContourRole::Outer};
    // Hole centres step by 20 in x from -90 to 90 with a radius of 8, so neighbours stay apart.
    // The farthest centre, (90, 30), lies about 95 from the middle, well inside the outline's
    // radius of 150.
    for (unsigned h = 0; h < 10; ++h)
      part.holes.push_back(geometry::Contour{h + 1,
                                             ring(-90 + 20.0 * h, (h % 2) * 30.0, 8, 60, 0),
                                             geometry::ContourRole::Hole});
    // The pocket spans y from -100 to -60, clear of the holes, which reach down to -8 only.
    if (p % 10 == 0) {
      part.features.push_back(
          geometry::Feature{geometry::FeatureKind::Pocket, "POCKET", 3.0, ring(0, -80, 20, 40, 0), {}});
      part.bevels.push_back(geometry::EdgeBevel{0, std::nullopt, geometry::Bevel{geometry::Bevel::V{30.0}}});
    }
    job.parts.push_back(geometry::new_part_with_issues(part.id, part.name, part.source, part.outer, part.holes, {}));
    // The call above isn't given the features and bevels, so they are copied onto the new part
    // afterwards. Without these two lines the saved file would lack them.
    job.parts.back().features = part.features;
    job.parts.back().bevels = part.bevels;
  }
  // Each part gets 10 copies. Origins lie on a grid of 60 columns by 50 rows: the last one, i =
  // 2999, is at x = 2961.5 and y = 5845.25, within the 3000 by 6000 sheet.
  for (unsigned i = 0; i < 3000; ++i)
    job.instances.push_back(geometry::Instance{
        id_of(2, i), id_of(1, i % 300),
        geometry::Placement{100.0 + (i % 60) * 48.5, 100.0 + (i / 60) * 117.25, (i % 4) * 90.0, i % 7 == 0, 0},
        false, i % 7 == 0});
  job.created = base::Timestamp{1709296205, 250000000};
  job.modified = base::Timestamp{1709366400, 0};
  return job;
}

// Owns a scratch folder for the length of one benchmark. The path is fixed, so two of these must
// not be alive at once: the second would delete the first one's files.
struct Folder {
  fs::path path = fs::temp_directory_path() / "torvane-job-bench";
  Folder() {
    // Clears what a run that ended without the destructor may have left behind.
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~Folder() { fs::remove_all(path); }
};

void report_size(benchmark::State& state, std::uintmax_t bytes) {
  const double mb = static_cast<double>(bytes) / 1e6;
  state.counters["file_MB"] = mb;
  // The rate flag divides by the elapsed seconds and the invert flag then turns the result over.
  // For 2 MB, 10 iterations and 0.4 s: 0.02 / 0.4 = 0.05, inverted 20 ms per MB.
  state.counters["ms_per_MB"] =
      benchmark::Counter(mb * static_cast<double>(state.iterations()) / 1e3,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SaveJobFile(benchmark::State& state) {
  // The job is built before the loop, so only saving is timed. From the second iteration on, the
  // save replaces an existing file.
  const JobFile job = big_job();
  Folder folder;
  const fs::path path = folder.path / "job.torvane";
  for (auto _ : state) {
    auto r = save_job_file(path, job);
    if (!r) state.SkipWithError(fmt_core_error(r.error()).c_str());
  }
  // The size is taken from the file on disk, so the folder must still exist here; it is removed
  // when the function returns.
  report_size(state, fs::file_size(path));
}
BENCHMARK(BM_SaveJobFile)->Unit(benchmark::kMillisecond);

void BM_LoadJobFile(benchmark::State& state) {
  Folder folder;
  const fs::path path = folder.path / "job.torvane";
  (void)save_job_file(path, big_job());
  for (auto _ : state) {
    auto job = load_job_file(path);
    if (!job) state.SkipWithError(fmt_job_file_error(job.error()).c_str());
    benchmark::DoNotOptimize(job);
  }
  report_size(state, fs::file_size(path));
}
BENCHMARK(BM_LoadJobFile)->Unit(benchmark::kMillisecond);

// The two halves without the disk: the checks and the writer, then the
// loader on the text in memory.
void BM_WriteJobFileJson(benchmark::State& state) {
  const JobFile job = big_job();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = write_job_file_json(job);
    // The job never changes, so the size kept from the last iteration holds for all of them.
    bytes = text ? text->size() : 0;
    benchmark::DoNotOptimize(text);
  }
  report_size(state, bytes);
}
BENCHMARK(BM_WriteJobFileJson)->Unit(benchmark::kMillisecond);

void BM_LoadJobFileText(benchmark::State& state) {
  const std::string text = *write_job_file_json(big_job());
  for (auto _ : state) {
    auto job = load_job_file_text(text);
    if (!job) state.SkipWithError(fmt_settings_load_error(job.error()).c_str());
    benchmark::DoNotOptimize(job);
  }
  report_size(state, text.size());
}
BENCHMARK(BM_LoadJobFileText)->Unit(benchmark::kMillisecond);

void BM_ListAutosaves(benchmark::State& state) {
  Folder folder;
  JobFile job = big_job();
  // The ten saves differ only in id and in the modified time, each a minute after the one before.
  for (unsigned i = 0; i < 10; ++i) {
    job.id = id_of(3, i);
    job.modified.seconds += 60;
    (void)autosave_job_file(folder.path, job);
  }
  for (auto _ : state) {
    auto entries = list_autosaves(folder.path);
    // Guards the measurement: a listing that skipped files would otherwise look faster.
    if (entries.size() != 10) state.SkipWithError("not every autosave listed");
    benchmark::DoNotOptimize(entries);
  }
  state.counters["files"] = 10;
}
BENCHMARK(BM_ListAutosaves)->Unit(benchmark::kMillisecond);

}  // namespace
