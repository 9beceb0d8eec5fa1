// The part and layout commands the page calls most: the part record of a
// part with 2,000 mixed line and arc segments and 200 round holes (ms per
// record and bytes of its JSON answer), and the drag check of 1 to 5 moving
// copies against a checked layout of 500 copies (p50 and p99 over 1,000
// calls, in microseconds).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

#include "app/forms/answer.hpp"
#include "app/job/import_commands.hpp"
#include "app/job/part_info.hpp"

namespace {

using namespace torvane;

// The outline puts 2,000 vertices on a circle of radius 400, and alternating bulges make 1,000 of
// its segments arcs and 1,000 straight lines.
geometry::Part mixed_part() {
  geometry::Part p;
  p.id = base::fresh_uuid_v4();
  kernel::Pline outline{{}, true};
  const double radius = 400;
  for (int i = 0; i < 2000; ++i) {
    const double a = 2 * std::numbers::pi * i / 2000;
    // The third value is the bulge of the segment that starts here, the tangent of a quarter of
    // its angle: even i gives 0.3, an arc of about 67 degrees, and odd i gives 0, a line.
    outline.vertices.push_back({radius * std::cos(a), radius * std::sin(a), i % 2 ? 0.0 : 0.3});
  }
  p.outer = {0, outline, geometry::ContourRole::Outer};
  p.bbox = {{-410, -410}, {410, 410}};
  for (std::uint32_t k = 0; k < 200; ++k) {
    const double cx = -280 + (k % 20) * 28, cy = -280 + (k / 20) * 56, r = 4 + k % 5;
    p.holes.push_back({k + 1, kernel::Pline{{{cx - r, cy, -1}, {cx + r, cy, -1}}, true}, geometry::ContourRole::Hole});
  }
  return p;
}

void BM_PartInfoOfALargePart(benchmark::State& state) {
  const std::vector<geometry::Part> parts{mixed_part()};
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto infos = app::part_infos(parts);
    // Writing the JSON is inside the timed loop, so the reported time covers both building the
    // records and turning them into text.
    bytes = app::forms::write_answer(infos).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["json_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PartInfoOfALargePart)->Unit(benchmark::kMillisecond);

geometry::Part small_plate() {
  geometry::Part p;
  p.id = base::fresh_uuid_v4();
  // A quarter turn has the bulge tan(90 / 4 degrees), about 0.414, which rounds each corner of the
  // plate with radius 3.
  const double b = std::tan(std::numbers::pi / 8);
  p.outer = {0,
             kernel::Pline{{{3, 0, 0}, {37, 0, b}, {40, 3, 0}, {40, 22, b}, {37, 25, 0}, {3, 25, b}, {0, 22, 0}, {0, 3, b}},
                           true},
             geometry::ContourRole::Outer};
  p.holes.push_back({1, kernel::Pline{{{17, 12.5, -1}, {23, 12.5, -1}}, true}, geometry::ContourRole::Hole});
  p.bbox = {{0, 0}, {40, 25}};
  return p;
}

void BM_CheckMovingOnALayoutOf500(benchmark::State& state) {
  const int moving_count = static_cast<int>(state.range(0));
  app::AppState app;
  const geometry::Part plate = small_plate();
  app::lock_inner(app)->parts.emplace(plate.id, plate);
  app::forms::LayoutDto layout;
  layout.sheet.w_mm = 3000;
  layout.sheet.l_mm = 1500;
  layout.spacing_mm = 3;
  layout.margin_mm = 10;
  for (int i = 0; i < 500; ++i) {
    geometry::Instance copy;
    copy.id = base::fresh_uuid_v4();
    copy.part_id = plate.id;
    // The pitch of 58 by 40 leaves gaps of 18 and 15 between the 40 x 25 plates, well over the
    // spacing of 3. Copy 123 falls in column 23 of row 2, at x 1374 and y 110.
    copy.placed = geometry::Placement{40.0 + (i % 50) * 58.0, 30.0 + (i / 50) * 40.0, 0, false, 0};
    layout.instances.push_back(copy);
  }
  // check_moving is given no layout, so this untimed call has to come first for the drag checks to
  // have the 500 copies to run against.
  app::check_layout(app, layout);
  std::vector<geometry::Instance> moving(layout.instances.begin() + 200,
                                         layout.instances.begin() + 200 + moving_count);
  std::vector<double> micros;
  micros.reserve(1000);
  for (auto _ : state) {
    // Clearing here means the percentiles describe the 1,000 calls of the last iteration, not of
    // all three.
    micros.clear();
    for (int call = 0; call < 1000; ++call) {
      // Even calls shift the copies by 0.7 and odd calls shift them back, so they change before
      // each check yet do not drift. The shift stays outside the clock readings.
      for (auto& m : moving) m.placed->x_mm += (call % 2 ? -0.7 : 0.7);
      const auto start = std::chrono::steady_clock::now();
      auto findings = app::check_moving(app, moving, true);
      const auto end = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(findings);
      micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
  }
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  // With 1,000 sorted samples this is index 990; multiplying before dividing keeps the integer
  // result exact.
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}
BENCHMARK(BM_CheckMovingOnALayoutOf500)->DenseRange(1, 5)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
