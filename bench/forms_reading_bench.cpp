// Reading a large call on the command channel: the text of a `check_moving`
// call with 5,000 copies (about 1 MB) parsed into the call's tree and its
// `moving` argument read as copies, in MB/s of call text.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/forms/call_args.hpp"
#include "base/numbers.hpp"
#include "base/uuid.hpp"
#include "geometry/json_placement.hpp"

namespace {

using namespace torvane;

std::string call_text() {
  std::string text = R"({"moving":[)";
  for (int i = 0; i < 5000; ++i) {
    if (i) text += ',';
    // The factor i + 1 keeps the first id from being zero, and the unsigned product wraps at 64
    // bits without undefined behaviour, giving ids with varied digits.
    const std::string id = base::uuid_text(base::uuid_from_value(0x1234'5678'9abc'def0ULL * (i + 1)));
    const std::string part = base::uuid_text(base::uuid_from_value(0x0fed'cba9'8765'4321ULL + (i % 40)));
    // The key "mirrored" appears twice on purpose of structure: once inside "placed", always
    // false, and once on the copy itself, true for every seventh.
    text += R"({"id":")" + id + R"(","part_id":")" + part + R"(","placed":{"x_mm":)" +
            base::float_text(12.5 + i * 0.731) + R"(,"y_mm":)" + base::float_text(1003.25 - i * 0.113) +
            R"(,"rotation_deg":)" + base::float_text((i % 8) * 45.0) +
            R"(,"mirrored":false,"sheet":)" + std::to_string(i % 3) + R"(},"locked":)" +
            (i % 5 == 0 ? "true" : "false") + R"(,"mirrored":)" + (i % 7 == 0 ? "true" : "false") +
            R"(,"note":"copy )" + std::to_string(i) + R"("})";
  }
  text += R"(],"rigid":false})";
  return text;
}

void BM_ParseAndReadMovingCopies(benchmark::State& state) {
  const std::string text = call_text();
  for (auto _ : state) {
    // Parsing sits inside the timed loop, so each iteration pays for both the text parse and the
    // typed read of the copies.
    auto args = app::forms::parse_call_arguments(text);
    if (!args) state.SkipWithError(args.error().c_str());
    auto moving = app::forms::read_command_argument<std::vector<geometry::Instance>>(*args, "check_moving", "moving");
    if (!moving || moving->size() != 5000) state.SkipWithError("the copies did not read");
    benchmark::DoNotOptimize(moving);
  }
  // The rate counts input text, the same string on every pass, so size times iterations is the
  // exact total.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["call_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseAndReadMovingCopies)->Unit(benchmark::kMillisecond);

}  // namespace
