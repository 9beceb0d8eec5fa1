// The shop job of tools/make_shop_job.py (53 parts, 1250 x 2500 sheets,
// plasma 6 mm preset) down `torvane-dev road`, the road's process limited to
// a few CPUs that busy loops may share: the sheets used, whether simple rows
// took copies (the rows warning), the arrange's wall time, when its first
// progress event came, the road's peak memory and its peak up to the end of
// the arrange. Skipped without the program, python3 with ezdxf, or the CPUs
// to limit to.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;

std::string dev_program() {
  const char* env = std::getenv("TORVANE_BENCH_BUILD_DIR");
  return std::string(env && *env ? env : TORVANE_BENCH_BUILD_DIR) + "/tools/torvane-dev";
}

struct Drawing {
  std::string path;
  double area = 0.0;
};

// The drawings, written once per program run, smallest first; empty when
// they could not be.
const std::vector<Drawing>& shop_drawings() {
  static const std::vector<Drawing> files = [] {
    std::vector<Drawing> out;
    const fs::path dir = fs::temp_directory_path() / ("nest_shop_bench_" + std::to_string(::getpid()));
    const fs::path list = dir.string() + ".txt";
    const std::string cmd = "/usr/bin/python3 " TORVANE_SOURCE_DIR "/tools/make_shop_job.py " + dir.string() + " > " +
                            list.string() + " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return out;
    std::ifstream in(list);
    for (Drawing d; in >> d.path >> d.area;) out.push_back(d);
    std::stable_sort(out.begin(), out.end(), [](const Drawing& a, const Drawing& b) { return a.area < b.area; });
    return out;
  }();
  return files;
}

// The first n CPUs this process may use; empty when it may use fewer.
std::vector<int> first_cpus(std::size_t n) {
  cpu_set_t set;
  std::vector<int> out;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return out;
  for (int c = 0; c < CPU_SETSIZE && out.size() < n; ++c)
    if (CPU_ISSET(c, &set)) out.push_back(c);
  if (out.size() < n) out.clear();
  return out;
}

void pin(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (const int c : cpus) CPU_SET(c, &set);
  sched_setaffinity(0, sizeof set, &set);
}

// Args: copies of each part, seconds, CPUs the road may use, busy loops
// spread over those CPUs, and the parts: 0 all 53, else that many of the
// smallest.
void BM_ShopJob(benchmark::State& state) {
  const std::vector<Drawing>& all = shop_drawings();
  const auto copies = state.range(0), seconds = state.range(1), loops = state.range(3), smallest = state.range(4);
  const std::vector<int> cpus = first_cpus(static_cast<std::size_t>(state.range(2)));
  if (all.empty() || cpus.empty() || !fs::exists(dev_program())) {
    state.SkipWithError("needs torvane-dev, python3 with ezdxf and enough CPUs");
    return;
  }
  const std::size_t parts = smallest > 0 ? std::min<std::size_t>(all.size(), smallest) : all.size();
  const fs::path work = fs::temp_directory_path() / ("nest_shop_run_" + std::to_string(::getpid()));
  fs::create_directories(work);
  std::vector<std::string> args{dev_program(), "road"};
  for (std::size_t k = 0; k < parts; ++k) args.push_back(all[k].path);
  for (const char* a : {"--machine", "linuxcnc-qtplasmac", "--preset", TORVANE_SOURCE_DIR "/core/tests/data/presets/plasma-6mm.json",
                        "--sheet", "1250x2500"})
    args.push_back(a);
  for (const std::string a : {std::string("--copies"), std::to_string(copies), std::string("--seconds"),
                              std::to_string(seconds), std::string("--out"), (work / "out").string()})
    args.push_back(a);
  const std::string answer = (work / "answer.json").string();
  double sheets = 0, rows = 0, arrange_s = 0, worst_s = 0, peak_mib = 0, arrange_peak_mib = 0, first_progress_s = 0, n = 0;
  for (auto _ : state) {
    std::vector<pid_t> busy;
    for (std::int64_t k = 0; k < loops; ++k) {
      const pid_t b = ::fork();
      if (b == 0) {
        pin({cpus[static_cast<std::size_t>(k) % cpus.size()]});
        for (volatile unsigned long i = 0;; i = i + 1) {
        }
      }
      busy.push_back(b);
    }
    const pid_t road = ::fork();
    if (road == 0) {
      pin(cpus);
      if (!std::freopen(answer.c_str(), "w", stdout) || !std::freopen("/dev/null", "w", stderr)) ::_exit(127);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(road, &status, 0, &usage);
    for (const pid_t b : busy) {
      ::kill(b, SIGKILL);
      ::waitpid(b, nullptr, 0);
    }
    std::ifstream in(answer);
    const nlohmann::json out = nlohmann::json::parse(in, nullptr, false);
    if (out.is_discarded() || !out.contains("sheets")) {
      state.SkipWithError("the road gave no answer");
      break;
    }
    sheets += out["sheets"].get<double>();
    rows += out["arrange"]["warning"].is_null() ? 0 : 1;
    const double s = out["steps"]["arrange_s"].get<double>();
    arrange_s += s;
    worst_s = std::max(worst_s, s);
    // The latest first progress event of the runs (none counts as the whole arrange).
    const nlohmann::json& steps = out["steps"];
    first_progress_s = std::max(
        first_progress_s, steps.contains("arrange_first_progress_s") ? steps["arrange_first_progress_s"].get<double>() : s);
    peak_mib = std::max(peak_mib, static_cast<double>(usage.ru_maxrss) / 1024.0);
    if (steps.contains("arrange_peak_mib")) arrange_peak_mib = std::max(arrange_peak_mib, steps["arrange_peak_mib"].get<double>());
    ++n;
  }
  fs::remove_all(work);
  if (n == 0) return;
  state.counters["copies"] = static_cast<double>(parts) * static_cast<double>(copies);
  state.counters["sheets"] = sheets / n;
  state.counters["rows_warning"] = rows / n;
  state.counters["arrange_s"] = arrange_s / n;
  state.counters["worst_arrange_s"] = worst_s;
  state.counters["peak_mib"] = peak_mib;
  // The road's peak up to the end of the arrange: the arrange's own.
  state.counters["arrange_peak_mib"] = arrange_peak_mib;
  state.counters["worst_first_progress_s"] = first_progress_s;
}
BENCHMARK(BM_ShopJob)
    ->ArgNames({"copies_each", "s", "cpus", "busy", "smallest"})
    // 212 copies at 5 s: one CPU a busy loop shares, one shared with six, two free.
    ->Args({4, 5, 1, 1, 0})
    ->Args({4, 5, 1, 6, 0})
    // Its neighbours on the starved CPU: 424 copies at 5 s, 212 at 3 s, and
    // 600 copies of the 30 smallest parts at 5 s.
    ->Args({8, 5, 1, 6, 0})
    ->Args({4, 3, 1, 6, 0})
    ->Args({20, 5, 1, 6, 30})
    ->Args({4, 5, 2, 0, 0})
    // Beside a busy loop on each of 3, 4 and 6 CPUs.
    ->Args({4, 5, 3, 3, 0})
    // One copy of each part, half a sheet, where the optimizer races the
    // search: its first progress beside a busy loop on each of 3 CPUs.
    ->Args({1, 10, 3, 3, 0})
    ->Args({4, 5, 4, 4, 0})
    ->Args({4, 5, 6, 6, 0})
    // 848 copies, and 1,200 copies of the 30 smallest parts, at 2 s on 4 CPUs.
    ->Args({16, 2, 4, 0, 0})
    ->Args({40, 2, 4, 0, 30})
    ->Iterations(3)
    ->Unit(benchmark::kSecond);
// The 3,392-copy road: its peak memory.
BENCHMARK(BM_ShopJob)
    ->ArgNames({"copies_each", "s", "cpus", "busy", "smallest"})
    ->Args({64, 5, 4, 0, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
