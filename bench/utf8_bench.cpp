// Throughput of UTF-8 validation, lossy decoding and code-point iteration on
// a large drawing-like text (mostly ASCII group codes and numbers, with some
// accented layer names and text), as the DXF reader meets it.
#include <benchmark/benchmark.h>

#include <string>

#include "base/utf8.hpp"

namespace {

const std::string& drawing_text() {
  static const std::string text = [] {
    std::string s;
    const std::string block =
        "  0\nLINE\n  8\nCouche découpe\n 10\n125.5000\n 20\n-42.125\n 30\n0.0\n 11\n300.25\n 21\n17.0\n"
        "  0\nTEXT\n  8\nGravur\n  1\nPlatte Größe 6 mm – Ø 12\n";
    while (s.size() < (32u << 20)) s += block;
    return s;
  }();
  return text;
}

void BM_ValidateUtf8(benchmark::State& state) {
  const std::string& text = drawing_text();
  for (auto _ : state) benchmark::DoNotOptimize(torvane::base::is_valid_utf8(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ValidateUtf8);

void BM_LossyUtf8(benchmark::State& state) {
  std::string text = drawing_text();
  for (std::size_t i = 1000; i < text.size(); i += 100000) text[i] = '\xFF';  // a few bad bytes
  for (auto _ : state) benchmark::DoNotOptimize(torvane::base::lossy_utf8(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LossyUtf8);

void BM_IterateCodePoints(benchmark::State& state) {
  const std::string& text = drawing_text();
  for (auto _ : state) {
    char32_t sum = 0;
    for (char32_t c : torvane::base::CodePoints(text)) sum += c;
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_IterateCodePoints);

}  // namespace

namespace {

// The floor for any decoder that returns a new text: one plain copy.
void BM_CopyTextBaseline(benchmark::State& state) {
  const std::string& text = drawing_text();
  for (auto _ : state) {
    std::string copy(text);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CopyTextBaseline);

}  // namespace
