// Speed of the DXF reader: a 200,000-entity drawing written by ezdxf as text
// and as binary DXF (against ezdxf's own reading of the same files, timed in
// the same run), the raw group-code scan, and bare "0\nLINE\n" pairs at 10
// and 100 MB, whose MB/s must stay flat (linear time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "io/dxf_load.hpp"
#include "io/dxf_prescan.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int drawing_entities = 200000;

struct BenchFile {
  std::string bytes;
  double ezdxf_seconds = 0;  // readfile plus iterating the model space
};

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
  bool ok = false;

  Drawings() {
    char tmpl[] = "/tmp/torvane-dxf-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    folder = tmpl;
    std::string script = std::string(TORVANE_SOURCE_DIR) + "/tools/bench_ezdxf_read.py";
    if (std::system(("/usr/bin/python3 " + script + " write " + folder.string() + " " +
                     std::to_string(drawing_entities)).c_str()) != 0)
      return;
    ok = load(text, "bench_text.dxf", script) && load(binary, "bench_binary.dxf", script);
  }
  ~Drawings() {
    std::error_code ec;
    if (!folder.empty()) fs::remove_all(folder, ec);
  }
  bool load(BenchFile& f, const char* name, const std::string& script) {
    std::ifstream in(folder / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    f.bytes = s.str();
    std::string out = run("/usr/bin/python3 " + script + " read " + (folder / name).string());
    if (out.empty()) return false;
    f.ezdxf_seconds = std::strtod(out.c_str(), nullptr);
    return !f.bytes.empty() && f.ezdxf_seconds > 0;
  }
};

Drawings& drawings() {
  static Drawings d;
  return d;
}

void load_drawing(benchmark::State& state, const BenchFile& file) {
  std::size_t entities = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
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
  state.counters["entities/s"] =
      benchmark::Counter(static_cast<double>(entities * state.iterations()), benchmark::Counter::kIsRate);
  state.counters["ezdxf_s"] = file.ezdxf_seconds;
  state.counters["x_faster_than_ezdxf"] = file.ezdxf_seconds / per_load;
  state.counters["MB"] = static_cast<double>(file.bytes.size()) / 1e6;
}

void BM_load_dxf_text(benchmark::State& state) {
  if (!drawings().ok) return state.SkipWithError("could not write the drawing with ezdxf");
  load_drawing(state, drawings().text);
}
BENCHMARK(BM_load_dxf_text)->Unit(benchmark::kMillisecond);

void BM_load_dxf_binary(benchmark::State& state) {
  if (!drawings().ok) return state.SkipWithError("could not write the drawing with ezdxf");
  load_drawing(state, drawings().binary);
}
BENCHMARK(BM_load_dxf_binary)->Unit(benchmark::kMillisecond);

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
  bytes.reserve(target + 16);
  while (bytes.size() < target) bytes += "0\nLINE\n";
  for (auto _ : state) {
    auto d = torvane::io::load_dxf(bytes);
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_load_line_pairs)->Arg(10)->Arg(100)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
