// Speed of the DXF reader: a 200,000-entity drawing written by ezdxf as text
// and as binary DXF (against ezdxf's own reading of the same files, timed in
// the same run), the raw group-code scan, and bare "0\nLINE\n" pairs at 10
// and 100 MB, whose MB/s must stay flat (linear time). The whole reader
// (read_dxf) on the same drawing, on a 20 x 20 array of a 10-entity block
// and on the 1000 x 1000 array that ends at the copy budget, with the
// process's peak resident memory after each.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "io/dxf_load.hpp"
#include "io/dxf_prescan.hpp"
#include "io/dxf_read.hpp"
#include "io/import.hpp"

namespace {

namespace fs = std::filesystem;

// The Python script is told to write this many entities, and the read_dxf benchmarks divide by the
// same constant for entities/s, so one value must serve both.
constexpr int drawing_entities = 200000;

struct BenchFile {
  std::string bytes;
  double ezdxf_seconds = 0;  // readfile plus iterating the model space
};

// Returns what the command printed, or an empty string when it could not be started or ended with
// a nonzero status. Partial output of a failed command is dropped, so callers need only test the
// text.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    if (pclose(p) != 0) out.clear();
  }
  return out;
}

// The drawings are written once per run into a temporary folder, removed
// at exit.
struct Drawings {
  fs::path folder;
  BenchFile text, binary;
  // Stays false on every early return of the constructor; the benchmarks test it before they touch
  // text or binary.
  bool ok = false;

  Drawings() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/torvane-dxf-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    folder = tmpl;
    std::string script = std::string(TORVANE_SOURCE_DIR) + "/tools/bench_ezdxf_read.py";
    if (std::system(("/usr/bin/python3 " + script + " write " + folder.string() + " " +
                     std::to_string(drawing_entities)).c_str()) != 0)
      return;
    ok = load(text, "bench_text.dxf", script) && load(binary, "bench_binary.dxf", script);
  }
  // An empty folder means mkdtemp failed and there is nothing to remove. The error_code overload
  // reports a failed removal through ec instead of throwing out of the destructor.
  ~Drawings() {
    std::error_code ec;
    if (!folder.empty()) fs::remove_all(folder, ec);
  }
  // Keeps the whole file in memory, so the benchmarks time no disk access, then has ezdxf read the
  // same file for the comparison time. Succeeds only with both non-empty bytes and a positive
  // time.
  bool load(BenchFile& f, const char* name, const std::string& script) {
    std::ifstream in(folder / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    f.bytes = s.str();
    std::string out = run("/usr/bin/python3 " + script + " read " + (folder / name).string());
    if (out.empty()) return false;
    // strtod gives 0 for text that does not start with a number, and the check below then rejects
    // it.
    f.ezdxf_seconds = std::strtod(out.c_str(), nullptr);
    return !f.bytes.empty() && f.ezdxf_seconds > 0;
  }
};

// Built on the first call, so a run filtered to other benchmarks never starts Python for it. The
// library may enter a benchmark function several times while it settles the iteration count; the
// static keeps the files from being written again.
Drawings& drawings() {
  static Drawings d;
  return d;
}

// Times load_dxf by its own wall clock as well as the library's, because the ratio to ezdxf needs
// the seconds of one load inside this function.
void load_drawing(benchmark::State& state, const BenchFile& file) {
  std::size_t entities = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // The result dies at the end of each pass, so freeing the drawing is part of the measured
    // time.
    auto d = torvane::io::load_dxf(file.bytes);
    if (!d) {
      state.SkipWithError(d.error().c_str());
      return;
    }
    entities = d->entities.size();
    benchmark::DoNotOptimize(d);
  }
  double per_load = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                    static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.bytes.size()));
  // The library divides a rate counter by the elapsed time, so it is given the total over all
  // passes: 200,000 entities in 10 passes taking 2 s show as 1,000,000 per second.
  state.counters["entities/s"] =
      benchmark::Counter(static_cast<double>(entities * state.iterations()), benchmark::Counter::kIsRate);
  state.counters["ezdxf_s"] = file.ezdxf_seconds;
  // Above 1 means faster than ezdxf: 4 s there against 0.2 s per load here gives 20.
  state.counters["x_faster_than_ezdxf"] = file.ezdxf_seconds / per_load;
  state.counters["MB"] = static_cast<double>(file.bytes.size()) / 1e6;
}

void BM_load_dxf_text(benchmark::State& state) {
  // The first use writes the files here, before the timed loop starts, so Python's work stays out
  // of the result.
  if (!drawings().ok) return state.SkipWithError("could not write the drawing with ezdxf");
  load_drawing(state, drawings().text);
}
BENCHMARK(BM_load_dxf_text)->Unit(benchmark::kMillisecond);

void BM_load_dxf_binary(benchmark::State& state) {
  if (!drawings().ok) return state.SkipWithError("could not write the drawing with ezdxf");
  load_drawing(state, drawings().binary);
}
BENCHMARK(BM_load_dxf_binary)->Unit(benchmark::kMillisecond);

// Runs on the same bytes as BM_load_dxf_text, so the two MB/s figures compare directly.
void BM_scan_dxf_group_codes(benchmark::State& state) {
  if (!drawings().ok) return state.SkipWithError("could not write the drawing with ezdxf");
  const std::string& bytes = drawings().text.bytes;
  for (auto _ : state) {
    auto scan = torvane::io::scan_dxf_group_codes(bytes);
    benchmark::DoNotOptimize(scan);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_scan_dxf_group_codes)->Unit(benchmark::kMillisecond);

void BM_load_line_pairs(benchmark::State& state) {
  std::string bytes = "0\nSECTION\n2\nENTITIES\n";
  std::size_t target = static_cast<std::size_t>(state.range(0)) * 1000000;
  // Each pair is 7 bytes, so the last one can pass the target by at most 6; the spare 16 avoid a
  // reallocation. For 10 MB the 21-byte head and 1,428,569 pairs make 10,000,004 bytes.
  bytes.reserve(target + 16);
  while (bytes.size() < target) bytes += "0\nLINE\n";
  for (auto _ : state) {
    auto d = torvane::io::load_dxf(bytes);
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_load_line_pairs)->Arg(10)->Arg(100)->Iterations(3)->Unit(benchmark::kMillisecond);

// Linux gives ru_maxrss in kilobytes, so 512,000 becomes 500. It is the high-water mark of the
// whole process and never falls: a benchmark run after a hungrier one reports at least that one's
// peak.
double peak_rss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

std::size_t output_vertices(const torvane::io::ImportedDrawing& d) {
  std::size_t n = 0;
  for (const auto& p : d.contours) n += p.vertices.size();
  for (const auto& p : d.marks) n += p.vertices.size();
  for (const auto& f : d.features) {
    for (const auto& p : f.contours) n += p.vertices.size();
  }
  return n;
}

// Times read_dxf from bytes in memory to finished drawing. Zero for entities or ezdxf_seconds
// means not known and leaves out the counter that depends on it.
void read_drawing(benchmark::State& state, const std::string& bytes, std::size_t entities,
                  double ezdxf_seconds) {
  const torvane::io::ImportOptions options = torvane::io::default_import_layers();
  std::size_t vertices = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto d = torvane::io::read_dxf(bytes, options);
    if (!d) {
      state.SkipWithError(torvane::io::import_error_text(d.error()).c_str());
      return;
    }
    // Counted inside the loop, so this walk over the contours is timed too; the value of the last
    // pass is the one reported.
    vertices = output_vertices(*d);
    benchmark::DoNotOptimize(d);
  }
  double per_read = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                    static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  if (entities > 0) {
    state.counters["entities/s"] = benchmark::Counter(
        static_cast<double>(entities * state.iterations()), benchmark::Counter::kIsRate);
  }
  state.counters["vertices"] = static_cast<double>(vertices);
  if (ezdxf_seconds > 0) state.counters["x_faster_than_ezdxf"] = ezdxf_seconds / per_read;
  state.counters["peak_rss_MB"] = peak_rss_mb();
}

void BM_read_dxf_text(benchmark::State& state) {
  if (!drawings().ok) return state.SkipWithError("could not write the drawing with ezdxf");
  read_drawing(state, drawings().text.bytes, drawing_entities, drawings().text.ezdxf_seconds);
}
BENCHMARK(BM_read_dxf_text)->Unit(benchmark::kMillisecond);

void BM_read_dxf_binary(benchmark::State& state) {
  if (!drawings().ok) return state.SkipWithError("could not write the drawing with ezdxf");
  read_drawing(state, drawings().binary.bytes, drawing_entities, drawings().binary.ezdxf_seconds);
}
BENCHMARK(BM_read_dxf_binary)->Unit(benchmark::kMillisecond);

// One block of ten entities (lines, arcs, a circle, a polyline with bulges)
// inserted once as a columns x rows array.
std::string block_array(int columns, int rows) {
  std::string b = "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n4\n0\nENDSEC\n"
                  "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nTEN\n70\n0\n10\n0\n20\n0\n";
  // Line i runs from (i, 0) to (i + 1, 5). These six, the two arcs, the circle and the polyline
  // make the ten entities.
  for (int i = 0; i < 6; ++i) {
    b += fmt::format("0\nLINE\n8\n0\n10\n{}\n20\n0\n11\n{}\n21\n5\n", i, i + 1);
  }
  b += "0\nARC\n8\n0\n10\n3\n20\n3\n40\n2\n50\n0\n51\n120\n";
  // The end angle is below the start angle: the arc runs counterclockwise from 200 through 0 to 10
  // degrees, a sweep of 170.
  b += "0\nARC\n8\n0\n10\n3\n20\n3\n40\n1\n50\n200\n51\n10\n";
  b += "0\nCIRCLE\n8\n0\n10\n4\n20\n4\n40\n0.5\n";
  // A closed polyline of four vertices. Group 42 follows the vertex whose outgoing segment it
  // bends, so only the bottom and top edges are arcs, with bulges of opposite sign.
  b += "0\nLWPOLYLINE\n8\n0\n90\n4\n70\n1\n10\n0\n20\n0\n42\n0.3\n10\n8\n20\n0\n"
       "10\n8\n20\n8\n42\n-0.2\n10\n0\n20\n8\n";
  b += "0\nENDBLK\n8\n0\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
  // Codes 70 and 71 are the column and row counts, 44 and 45 the spacing. 20 x 20 gives 400 copies
  // or 4,000 entities, 1000 x 1000 a million copies. The block's shapes lie on layer 0, so they
  // take the insert's layer, CUT.
  b += fmt::format("0\nINSERT\n8\nCUT\n2\nTEN\n10\n0\n20\n0\n70\n{}\n71\n{}\n44\n10\n45\n10\n",
                   columns, rows);
  b += "0\nLINE\n8\nCUT\n10\n0\n20\n0\n11\n1\n21\n1\n0\nENDSEC\n0\nEOF\n";
  return b;
}

void BM_read_dxf_block_array_20x20(benchmark::State& state) {
  read_drawing(state, block_array(20, 20), 0, 0);
}
BENCHMARK(BM_read_dxf_block_array_20x20)->Unit(benchmark::kMillisecond);

void BM_read_dxf_block_array_1000x1000(benchmark::State& state) {
  read_drawing(state, block_array(1000, 1000), 0, 0);
}
BENCHMARK(BM_read_dxf_block_array_1000x1000)->Unit(benchmark::kMillisecond);

// A library of part drawings and title-block sheets, written once per run.
struct Library {
  struct Group {
    // The two lists run in parallel: names[i] is the path of the file whose contents are bytes[i],
    // and import_group passes them on as a pair.
    std::vector<std::string> names, bytes;
    double ezdxf_cpu_seconds = 0;  // reading them all and walking the model spaces
  };
  fs::path folder;
  Group parts, sheets;
  bool ok = false;

  Library() {
    char tmpl[] = "/tmp/torvane-dxf-library-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    folder = tmpl;
    const std::string script = std::string(TORVANE_SOURCE_DIR) + "/tools/bench_ezdxf_read.py";
    if (std::system(("/usr/bin/python3 " + script + " library " + folder.string() + " 200").c_str()) != 0) return;
    for (const auto& entry : fs::directory_iterator(folder)) {
      // The file name's start decides the group; whatever does not begin with "sheet" counts as a
      // part drawing.
      Group& g = entry.path().filename().string().starts_with("sheet") ? sheets : parts;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      g.names.push_back(entry.path().string());
      g.bytes.push_back(text.str());
    }
    ok = timed(parts, script) && timed(sheets, script);
  }
  ~Library() {
    std::error_code ec;
    if (!folder.empty()) fs::remove_all(folder, ec);
  }
  // Has one Python process read the whole group and print its time. An empty group or a time that
  // is not positive fails, which leaves ok false.
  static bool timed(Group& g, const std::string& script) {
    std::string command = "/usr/bin/python3 " + script + " read-all";
    for (const std::string& name : g.names) command += " " + name;
    const std::string out = run(command);
    g.ezdxf_cpu_seconds = std::strtod(out.c_str(), nullptr);
    return !g.names.empty() && g.ezdxf_cpu_seconds > 0;
  }
};

Library& library() {
  static Library l;
  return l;
}

// Measures processor time, to match the ezdxf figure. std::clock adds up the time of all threads
// in the process, so work spread over threads would not look cheaper. One file that fails to
// import skips the whole benchmark.
void import_group(benchmark::State& state, const Library::Group& g) {
  const torvane::io::ImportOptions options = torvane::io::default_import_layers();
  double cpu = 0;
  std::size_t parts = 0;
  for (auto _ : state) {
    const std::clock_t start = std::clock();
    // Reset on each pass, so the counter shows the parts of one trip through the group and not a
    // sum over passes.
    parts = 0;
    for (std::size_t i = 0; i < g.bytes.size(); ++i) {
      auto r = torvane::io::import_file(g.bytes[i], g.names[i], options);
      if (!r) return state.SkipWithError(torvane::io::import_error_text(r.error()).c_str());
      parts += r->parts.size();
    }
    cpu += static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  }
  const double per_run = cpu / static_cast<double>(state.iterations());
  state.counters["files"] = static_cast<double>(g.bytes.size());
  state.counters["parts"] = static_cast<double>(parts);
  state.counters["ezdxf_cpu_s"] = g.ezdxf_cpu_seconds;
  // Both sides cover the whole group once: 6 s for ezdxf against 0.3 s per pass here gives 20.
  state.counters["x_faster_than_ezdxf_by_cpu"] = g.ezdxf_cpu_seconds / per_run;
}

void BM_import_part_library(benchmark::State& state) {
  if (!library().ok) return state.SkipWithError("could not write the library with ezdxf");
  import_group(state, library().parts);
}
BENCHMARK(BM_import_part_library)->Unit(benchmark::kMillisecond);

void BM_import_title_sheets(benchmark::State& state) {
  if (!library().ok) return state.SkipWithError("could not write the library with ezdxf");
  import_group(state, library().sheets);
}
BENCHMARK(BM_import_title_sheets)->Unit(benchmark::kMillisecond);

}  // namespace
