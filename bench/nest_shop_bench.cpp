// The shop job of tools/make_shop_job.py (53 parts x 4 = 212 copies on
// 1250 x 2500 sheets, plasma 6 mm preset) down `torvane-dev road` at the
// page's default 5 s, the road's process limited to one CPU that a busy loop
// also uses, and to two CPUs: the sheets used, whether simple rows took
// copies (the rows warning), and the arrange's wall time. Skipped without
// the program, python3 with ezdxf, or the CPUs to limit to.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The drawings, written once per program run; empty when they could not be.
const std::vector<std::string>& shop_drawings() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> out;
    const fs::path dir = fs::temp_directory_path() / ("nest_shop_bench_" + std::to_string(::getpid()));
    const std::string cmd = "/usr/bin/python3 " TORVANE_SOURCE_DIR "/tools/make_shop_job.py " + dir.string() +
                            " > /dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return out;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".dxf") out.push_back(e.path().string());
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

// Arg 0: CPUs the road may use; arg 1: 1 when a busy loop shares the first.
void BM_ShopJobOnFewCpus(benchmark::State& state) {
  const std::vector<std::string>& drawings = shop_drawings();
  const std::vector<int> cpus = first_cpus(static_cast<std::size_t>(state.range(0)));
  if (drawings.empty() || cpus.empty() || !fs::exists(dev_program())) {
    state.SkipWithError("needs torvane-dev, python3 with ezdxf and enough CPUs");
    return;
  }
  const fs::path work = fs::temp_directory_path() / ("nest_shop_run_" + std::to_string(::getpid()));
  fs::create_directories(work);
  std::vector<std::string> args{dev_program(), "road"};
  args.insert(args.end(), drawings.begin(), drawings.end());
  for (const char* a : {"--machine", "linuxcnc-qtplasmac", "--preset", TORVANE_SOURCE_DIR "/core/tests/data/presets/plasma-6mm.json",
                        "--sheet", "1250x2500", "--copies", "4", "--seconds", "5", "--out"})
    args.push_back(a);
  args.push_back((work / "out").string());
  const std::string answer = (work / "answer.json").string();
  double sheets = 0, rows = 0, arrange_s = 0, n = 0;
  for (auto _ : state) {
    pid_t busy = -1;
    if (state.range(1)) {
      busy = ::fork();
      if (busy == 0) {
        pin({cpus.front()});
        for (volatile unsigned long k = 0;; k = k + 1) {
        }
      }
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
    ::waitpid(road, &status, 0);
    if (busy > 0) {
      ::kill(busy, SIGKILL);
      ::waitpid(busy, nullptr, 0);
    }
    std::ifstream in(answer);
    const nlohmann::json out = nlohmann::json::parse(in, nullptr, false);
    if (out.is_discarded() || !out.contains("sheets")) {
      state.SkipWithError("the road gave no answer");
      break;
    }
    sheets += out["sheets"].get<double>();
    rows += out["arrange"]["warning"].is_null() ? 0 : 1;
    arrange_s += out["steps"]["arrange_s"].get<double>();
    ++n;
  }
  fs::remove_all(work);
  if (n == 0) return;
  state.counters["sheets"] = sheets / n;
  state.counters["rows_warning"] = rows / n;
  state.counters["arrange_s"] = arrange_s / n;
}
BENCHMARK(BM_ShopJobOnFewCpus)
    ->Args({1, 1})
    ->Args({2, 0})
    ->ArgNames({"cpus", "busy"})
    ->Iterations(3)
    ->Unit(benchmark::kSecond);

}  // namespace
