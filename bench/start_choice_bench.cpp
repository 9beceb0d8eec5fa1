// Speed of choosing the start of one kerf loop: a 2000-vertex wavy outline
// among 400 other contours on a sheet, its candidates tried in order until
// one clears. Reports the time per loop and how many point-to-segment
// distances lead_clearance measured for it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "cam/offset/auto_start.hpp"
#include "cam/offset/kerf.hpp"
#include "cam/offset/measure.hpp"
#include "cam/offset/start.hpp"
#include "cam/offset/walks.hpp"

namespace {

using namespace torvane;
using cam::P;

kernel::Pline wavy_outline(P c) {
  kernel::Pline pl;
  pl.closed = true;
  const int n = 2000;
  for (int i = 0; i < n; ++i) {
    const double t = 2 * std::numbers::pi * i / n;
    const double r = 60 + 4 * std::sin(9 * t) + 0.5 * std::cos(97 * t);
    pl.vertices.push_back({c.x + r * std::cos(t), c.y + r * std::sin(t), 0.0});
  }
  return pl;
}

struct Sheet {
  kernel::Pline outline;
  kernel::Pline loop;
  std::vector<kernel::Pline> others;
  cam::LeadObstacles obstacles;
  cam::CutSettings settings;
};

Sheet busy_sheet() {
  Sheet s;
  s.settings.cut_width_mm = 1.5;
  s.settings.lead_in = core::Lead{core::LeadKind::Arc, 0, 4};
  s.settings.lead_out = core::Lead{core::LeadKind::Line, 2, 0};
  s.settings.overcut_mm = 1;
  s.outline = wavy_outline({1500, 750});
  s.loop = cam::offset_for_cut(s.outline, false, 0.75).loops.at(0);
  // 20 x 20 rectangles 4 mm apart, leaving room for the wavy part in the middle.
  for (int i = 0; i < 21 && s.others.size() < 400; ++i)
    for (int j = 0; j < 21 && s.others.size() < 400; ++j) {
      const double x = 20 + 70.0 * i * 2, y = 20 + 70.0 * j;
      if (std::hypot(x + 33 - 1500, y + 33 - 750) < 110) continue;
      s.others.push_back(kernel::pline_from_points(
          std::vector<P>{{x, y}, {x + 66, y}, {x + 66, y + 66}, {x, y + 66}}, true));
    }
  s.obstacles.sheet = kernel::Rect{{0, 0}, {3000, 1500}};
  s.obstacles.contours.push_back({&s.outline, *kernel::pline_extents(s.outline)});
  for (const kernel::Pline& o : s.others) s.obstacles.contours.push_back({&o, *kernel::pline_extents(o)});
  return s;
}

void BM_start_choice(benchmark::State& state) {
  const Sheet s = busy_sheet();
  const kernel::Pline cut_loop = cam::cut_loop_copy(s.loop, s.settings.cut_direction);
  for (auto _ : state) {
    const auto candidates = cam::choose_start_points(s.loop, 0.75);
    auto start = cam::first_clear_start(candidates, s.loop, cut_loop, s.settings, s.obstacles, 0.775, 0.7499);
    benchmark::DoNotOptimize(start);
  }
  // The same choice once more, counting the distances measured.
  std::size_t evaluations = 0;
  for (const cam::StartCandidate& c : cam::choose_start_points(s.loop, 0.75)) {
    const auto planned = cam::leads_for_start(s.loop, cut_loop, c, s.settings);
    if (!planned) continue;
    const auto in = cam::sample_segment(planned->lead_in.start, cam::lead_seg(planned->lead_in), 0.05);
    double clear = cam::lead_clearance(s.obstacles, in, 0.775, &evaluations);
    if (planned->lead_out) {
      const auto out = cam::sample_segment(planned->lead_out->start, cam::lead_seg(*planned->lead_out), 0.05);
      clear = std::fmin(clear, cam::lead_clearance(s.obstacles, out, 0.775, &evaluations));
    }
    if (clear >= 0.7499) break;
  }
  state.counters["contours"] = static_cast<double>(s.obstacles.contours.size());
  state.counters["distance_evaluations"] = static_cast<double>(evaluations);
}
BENCHMARK(BM_start_choice)->Unit(benchmark::kMicrosecond);

// The candidates alone, without any lead or clearance.
void BM_start_candidates(benchmark::State& state) {
  const Sheet s = busy_sheet();
  for (auto _ : state) {
    auto candidates = cam::choose_start_points(s.loop, 0.75);
    benchmark::DoNotOptimize(candidates.data());
  }
  state.counters["loop_segments"] = static_cast<double>(kernel::pline_segment_count(s.loop));
  state.counters["candidates"] = static_cast<double>(cam::choose_start_points(s.loop, 0.75).size());
}
BENCHMARK(BM_start_candidates)->Unit(benchmark::kMicrosecond);

}  // namespace
