// Reading the job document of `save_job` from the call's parsed value: a job
// of 5,000 copies and 2,000 start points, in ms per document.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "app/forms/answer.hpp"
#include "app/forms/job_forms.hpp"
#include "base/json/plain.hpp"

namespace {

using namespace torvane;

app::forms::JobDoc big_doc() {
  app::forms::JobDoc doc;
  doc.name = "Big job";
  doc.preset.name = "Mild 6";
  doc.sheet = geometry::Sheet{3000, 1500, "S-12", {}};
  // Copies and starts both pick their part with i % 40, so this list must hold at least 40 ids
  // before either loop runs.
  for (unsigned k = 0; k < 40; ++k) doc.part_ids.push_back(base::uuid_from_value(0x5000 + k));
  for (unsigned i = 0; i < 5000; ++i) {
    geometry::Instance copy{base::uuid_from_value(0x9'0000 + i), doc.part_ids[i % 40], std::nullopt, i % 9 == 0,
                            false};
    // Every third copy stays unplaced, so the reader meets both forms of the optional. Placed
    // copies drift right and down: the last, i = 4999, has x = 10.5 + 1849.63 = 1860.13 and y =
    // 1400 - 1049.79 = 350.21.
    if (i % 3) copy.placed = geometry::Placement{10.5 + i * 0.37, 1400 - i * 0.21, (i % 4) * 90.0, false, i % 2};
    doc.instances.push_back(copy);
  }
  for (unsigned i = 0; i < 2000; ++i)
    doc.starts.push_back(core::StartPoint{doc.part_ids[i % 40], i % 7, {i * 0.01 - 5, 2.5 - i * 0.003}});
  doc.created = "2025-03-01T10:15:30Z";
  return doc;
}

void BM_ReadJobDocFromValue(benchmark::State& state) {
  // Writing and parsing happen once, ahead of the timed loop, so the measured time is the step
  // from parsed value to JobDoc.
  const auto value = base::json::parse_text(app::forms::write_answer(big_doc()));
  if (!value) {
    state.SkipWithError(value.error().message.c_str());
    return;
  }
  for (auto _ : state) {
    auto doc = app::forms::read_form<app::forms::JobDoc>(*value);
    if (!doc || doc->instances.size() != 5000) state.SkipWithError("the job did not read");
    benchmark::DoNotOptimize(doc);
  }
}
BENCHMARK(BM_ReadJobDocFromValue)->Unit(benchmark::kMillisecond);

}  // namespace
