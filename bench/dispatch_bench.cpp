// The command handler under load: 1,000 trivial task calls sent at once from
// eight threads through the fake shell, timed from the dispatch of the first
// to the last answer; reported as microseconds per call.
#include <benchmark/benchmark.h>

#include <chrono>
#include <latch>
#include <thread>
#include <vector>

#include "app/dispatch.hpp"
#include "app/tests/fake_shell.hpp"

namespace {

using namespace torvane;

std::nullptr_t trivial_body() { return nullptr; }

constexpr std::array<app::CommandRow, 1> bench_rows = {
    app::command_row<&trivial_body>("trivial", app::Runs::task),
};

void BM_ThousandConcurrentCalls(benchmark::State& state) {
  app::AppContext context;
  app::testing::FakeCalls page;
  auto handler = [&context](shell::Call call) { return app::dispatch_call(bench_rows, context, std::move(call)); };
  constexpr int calls = 1000;
  constexpr int senders = 8;
  double total_us = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::shared_ptr<shell::CallState>> sent(calls);
    std::latch go(senders);
    std::vector<std::thread> threads;
    for (int t = 0; t < senders; ++t)
      threads.emplace_back([&, t] {
        go.arrive_and_wait();
        for (int i = t; i < calls; i += senders) sent[i] = page.send(handler, "trivial", "{}");
      });
    for (auto& th : threads) th.join();
    for (auto& s : sent)
      if (!app::testing::answer_of(s)) state.SkipWithError("a call got no answer");
    total_us += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["us_per_call"] = total_us / (static_cast<double>(calls) * state.iterations());
}
BENCHMARK(BM_ThousandConcurrentCalls)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
