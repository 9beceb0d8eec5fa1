// The placer: place_one calls per second on a half-full sheet with quarter
// turns and with 15-degree turns, the preparation of a problem of 200 parts
// with 24 angles each, and the final improvement pass on a 100-copy layout
// within 1.5 s (its score gain and trials per second), and sequence
// placement of 100 copies of 10 parts, in full and resumed from a checkpoint
// after a move near the tail, and the first sequence of a shop's 200-copy
// job from a fresh problem.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "base/random.hpp"
#include "base/uuid.hpp"
#include "geometry/part.hpp"
#include "nest/place/greedy.hpp"
#include "nest/place/layout_score.hpp"
#include "nest/place/place.hpp"
#include "nest/place/sequence.hpp"
#include "nest/problem/orders.hpp"
#include "nest/problem/prepare.hpp"
#include "nest/problem/problem.hpp"
#include "nest/search/search_driver.hpp"

namespace {

using namespace torvane;
using kernel::P;

// Star-shaped footprints 20 to 50 mm across.
std::vector<nest::Ring> footprints(std::size_t count, std::uint64_t seed) {
  // The seed fixes the shapes, so runs can be compared. All draws come from one sequence, the
  // vertex count first and then an angle and a radius per vertex, so a draw added or reordered
  // changes the shapes after it too.
  base::Xoshiro256pp rng(seed);
  std::vector<nest::Ring> out;
  for (std::size_t i = 0; i < count; ++i) {
    const int n = 6 + static_cast<int>(rng.below(6));
    nest::Ring r;
    for (int k = 0; k < n; ++k) {
      // The jitter is at most 0.6 of a step, so the angles keep rising and the ring can't cross
      // itself. With n = 6 the step is 60 degrees: vertex 1 lies between 60 and 96 degrees and
      // vertex 2 starts at 120. The widest gap, 96 degrees, is under 180, so the origin stays
      // inside the ring.
      const double a = (k + 0.6 * rng.unit_f64()) * 2 * std::numbers::pi / n;
      const double rad = 10 + 15 * rng.unit_f64();
      r.push_back({rad * std::cos(a), rad * std::sin(a)});
    }
    out.push_back(std::move(r));
  }
  return out;
}

// Turn angles from 0 up to but not including 360: a step of 90 gives 4 angles, a step of 15 gives
// 24. The step must be above zero, or the loop doesn't end.
std::vector<double> angles_every(double step) {
  std::vector<double> a;
  for (double d = 0; d < 360; d += step) a.push_back(d);
  return a;
}

// Fills one sheet with randomly drawn parts, then times place_one on that layout. The timed loop
// doesn't commit its results, so the sheet stays equally full however many iterations run.
void BM_PlaceOneHalfFullSheet(benchmark::State& state) {
  const std::vector<double> angles = angles_every(static_cast<double>(state.range(0)));
  std::vector<nest::NestPart> parts;
  for (const nest::Ring& f : footprints(8, 3)) parts.push_back(nest::prepare_nest_part(f, angles, 1.0));
  const kernel::Rect sheet{{0, 0}, {600, 800}};
  // Passed without a move, because parts.size() is still needed for the random draws and for the
  // cycle in the timed loop.
  nest::NestProblem problem = nest::new_nest_problem(sheet, nest::Gather::bottom_left, 1, parts, {}, {});
  nest::PlacerCache cache;
  double used = 0;
  base::Xoshiro256pp rng(5);
  // The fill stops at a footprint area of 240,000, half of 600 x 800, after 400 tries, or at the
  // first part that finds no room. The "placed" counter tells how many copies went in.
  for (int k = 0; k < 400 && used < 0.5 * 600 * 800; ++k) {
    const std::uint64_t part = rng.below(parts.size());
    std::vector<std::uint64_t> all;
    for (std::uint64_t o = 0; o < problem.parts[part].orientations.size(); ++o) all.push_back(o);
    const auto r = nest::place_one(cache, problem, 0, part, all, 600, false);
    if (!r) break;
    nest::commit_placement(cache, problem, part, r->orientation, r->x, r->y);
    used += problem.parts[part].footprint_area;
  }
  std::uint64_t part = 0;
  for (auto _ : state) {
    std::vector<std::uint64_t> all;
    for (std::uint64_t o = 0; o < problem.parts[part].orientations.size(); ++o) all.push_back(o);
    benchmark::DoNotOptimize(nest::place_one(cache, problem, 0, part, all, 600, false));
    // Taking the shapes in turn spreads the measured time over all eight instead of timing a
    // single one.
    part = (part + 1) % parts.size();
  }
  state.counters["placed"] = static_cast<double>(cache.placed.size());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlaceOneHalfFullSheet)->Arg(90)->Arg(15)->Unit(benchmark::kMillisecond);

// The rings and angles are made once, outside the timing. The parts are prepared anew in each
// iteration, since the problem takes them by move.
void BM_PrepareProblem200x24(benchmark::State& state) {
  const std::vector<nest::Ring> rings = footprints(200, 11);
  const std::vector<double> angles = angles_every(15);
  for (auto _ : state) {
    std::vector<nest::NestPart> parts;
    for (const nest::Ring& f : rings) parts.push_back(nest::prepare_nest_part(f, angles, 1.0));
    benchmark::DoNotOptimize(
        nest::new_nest_problem({{0, 0}, {3000, 1500}}, nest::Gather::bottom_left, 1, std::move(parts), {}, {}));
  }
}
BENCHMARK(BM_PrepareProblem200x24)->Unit(benchmark::kMillisecond);

// 100 copies of 10 star parts with quarter turns, laid out copy by copy in
// instance order on up to 3 sheets of 400 x 250 with a breadth of 200.
struct GreedyLayout {
  // Keep these two together: the solution's placements are indexed by this problem's instances and
  // hold orientation indexes of its parts.
  nest::NestProblem problem;
  nest::NestSolution solution;
};
GreedyLayout hundred_copy_layout() {
  const std::vector<double> quarter = {0, 90, 180, 270};
  std::vector<nest::NestPart> parts;
  for (const nest::Ring& f : footprints(10, 21)) parts.push_back(nest::prepare_nest_part(f, quarter, 1.0));
  // Must come before the problem is built from parts. The rings have no separate outline, so the
  // footprint area serves as the part area.
  for (nest::NestPart& p : parts) p.part_area = p.footprint_area;
  std::vector<std::uint64_t> instance_part;
  for (std::uint64_t i = 0; i < 100; ++i) instance_part.push_back(i % 10);
  GreedyLayout out{nest::new_nest_problem({{0, 0}, {400, 250}}, nest::Gather::bottom_left, 3, parts, instance_part, {}),
                   {}};
  const nest::NestProblem& problem = out.problem;
  // One cache per sheet, with the same index as the sheet number given to place_one and stored in
  // the placement.
  std::vector<nest::PlacerCache> caches(3);
  // A copy that fits on none of the three sheets keeps its nullopt and is scored that way.
  out.solution.placements.assign(100, std::nullopt);
  for (std::uint64_t i = 0; i < 100; ++i) {
    const std::uint64_t part = instance_part[i];
    const std::vector<std::uint64_t> turns(problem.parts[part].right_angle.begin(), problem.parts[part].right_angle.end());
    // First fit: sheet 0 is tried first, and a later sheet is reached just when the earlier ones
    // have no room. The commit has to follow each success, so that the next copy is placed around
    // this one.
    for (std::uint32_t s = 0; s < 3; ++s) {
      const auto r = nest::place_one(caches[s], problem, s, part, turns, 200, false);
      if (!r) continue;
      nest::commit_placement(caches[s], problem, part, r->orientation, r->x, r->y);
      out.solution.placements[i] = nest::NestPlacement{r->orientation, r->x, r->y, s};
      break;
    }
  }
  out.solution.score = nest::score_nest_placements(problem, out.solution.placements);
  return out;
}

// The pass runs against a time budget, so the benchmark's own time says little; the counters carry
// the result. The starting layout is built outside the timing.
void BM_PlaceGreedy100Copies(benchmark::State& state) {
  const GreedyLayout layout = hundred_copy_layout();
  double trials = 0, seconds = 0;
  nest::NestSolution result;
  for (auto _ : state) {
    std::uint64_t asked = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::milliseconds(1500);
    // The stop callback doubles as the trial counter: each time the pass asks whether to stop
    // counts as one trial.
    result = nest::place_greedy(layout.problem, layout.solution, 200, [&] {
      ++asked;
      return std::chrono::steady_clock::now() >= deadline;
    });
    // Real elapsed time is summed rather than the 1.5 s budget, because the pass can run past the
    // deadline before it asks again.
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    trials += static_cast<double>(asked);
  }
  state.counters["trials_per_s"] = trials / seconds;
  state.counters["sheets_before"] = layout.solution.score.sheets_used;
  state.counters["sheets_after"] = result.score.sheets_used;
  state.counters["gather_before"] = layout.solution.score.gather_score;
  state.counters["gather_after"] = result.score.gather_score;
  // With an unchanged sheet count, this is the fall of the gather score in percent: from 200 to
  // 150 gives 25. With a different sheet count the two gather scores aren't compared and a flat
  // 100 is reported.
  state.counters["gain_pct"] = result.score.sheets_used == layout.solution.score.sheets_used
                                   ? 100.0 * (1.0 - result.score.gather_score / layout.solution.score.gather_score)
                                   : 100.0;
}
BENCHMARK(BM_PlaceGreedy100Copies)->Iterations(1)->Unit(benchmark::kMillisecond);

// Args: turn step (90 or 15), obstacles on sheet 0 (0 or 1), resumed (0 or
// 1). The genome is the area order; a resumed run swaps two of the last ten
// genes and resumes from the parent's checkpoints.
void BM_PlaceSequence100Copies(benchmark::State& state) {
  const std::vector<double> angles = angles_every(static_cast<double>(state.range(0)));
  std::vector<nest::NestPart> parts;
  for (const nest::Ring& f : footprints(10, 31)) parts.push_back(nest::prepare_nest_part(f, angles, 1.0));
  for (nest::NestPart& p : parts) p.part_area = p.footprint_area;
  std::vector<std::uint64_t> instance_part;
  for (std::uint64_t i = 0; i < 100; ++i) instance_part.push_back(i % 10);
  std::vector<nest::FixedObstacle> obstacles;
  if (state.range(1) != 0) {
    obstacles.push_back({{{{150, 100}, {210, 100}, {210, 160}, {150, 160}}}, 0});
    obstacles.push_back({{{{300, 20}, {380, 40}, {320, 90}}}, 0});
  }
  const nest::NestProblem problem =
      nest::new_nest_problem({{0, 0}, {400, 300}}, nest::Gather::bottom_left, 2, parts, instance_part, obstacles);
  std::vector<double> areas;
  for (const nest::NestPart& p : problem.parts) areas.push_back(p.footprint_area);
  const nest::PartAreas ctx{areas, problem.instance_part};
  std::vector<std::uint64_t> order(100);
  for (std::uint64_t i = 0; i < 100; ++i) order[i] = i;
  // The order holds instance numbers, not part numbers; ctx carries instance_part so that
  // area_order can find the area of an instance.
  nest::sort_stable(order, [&](std::uint64_t a, std::uint64_t b) { return nest::area_order(ctx, a, b); });
  nest::SearchGenome genome;
  for (const std::uint64_t i : order) genome.order.push_back({i, std::nullopt});
  // The full height of the 400 x 300 sheet.
  genome.strip_width = 300;
  const auto parent = nest::place_sequence_plain(problem, genome, false, 0, nullptr);  // fills the shared cells
  const bool resumed = state.range(2) != 0;
  base::Xoshiro256pp rng(9);
  for (auto _ : state) {
    if (!resumed) {
      benchmark::DoNotOptimize(nest::place_sequence_plain(problem, genome, false, 0, nullptr));
      continue;
    }
    // Each child starts from the unchanged genome, so swaps don't add up and the parent's
    // checkpoints keep matching the genes before the swap.
    nest::SearchGenome child = genome;
    // Both positions lie in 90 to 99. For a = 97 and b = 92 the run resumes at 92, since genes 0
    // to 91 are the parent's own; resuming at 97 would miss the change at 92. When a equals b
    // nothing is swapped, and the run still resumes there.
    const std::uint64_t a = 90 + rng.below(10), b = 90 + rng.below(10);
    std::swap(child.order[a], child.order[b]);
    benchmark::DoNotOptimize(
        nest::place_sequence(problem, child, parent->checkpoints, std::min(a, b), false, 0, nullptr));
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["area_order_gather"] = parent->score.gather_score;
  state.counters["area_order_sheets"] = parent->score.sheets_used;
  state.counters["area_order_unplaced"] = parent->score.unplaced_area;
}
BENCHMARK(BM_PlaceSequence100Copies)
    ->ArgsProduct({{90, 15}, {0, 1}, {0, 1}})
    ->ArgNames({"turns", "obstacles", "resumed"})
    ->Unit(benchmark::kMillisecond);

// A shop's job: 50 parts of the kinds a plate shop cuts, sized by a seeded
// generator, each with holes.
std::shared_ptr<const geometry::Part> shop_part(std::uint64_t id, std::vector<kernel::PlineVertex> outer,
                                                std::vector<kernel::Pline> holes) {
  // Contour ids must differ within a part: the outer contour has 0 and the holes count up from 1
  // in the order given.
  std::vector<geometry::Contour> hs;
  std::uint32_t k = 1;
  for (kernel::Pline& h : holes) hs.push_back({k++, std::move(h), geometry::ContourRole::Hole});
  return std::make_shared<const geometry::Part>(geometry::new_part_with_issues(
      base::uuid_from_value(id), "shop", {}, {0, kernel::pline_from_vertices(outer, true), geometry::ContourRole::Outer},
      std::move(hs), {}));
}

std::vector<kernel::PlineVertex> circle_vertices(double cx, double cy, double r) {
  // Two half circles between the ends of a diameter. A bulge is the tangent of a quarter of the
  // arc's angle, so 180 degrees gives tan(45) = 1, and the positive sign runs counter-clockwise.
  return {{cx - r, cy, 1.0}, {cx + r, cy, 1.0}};
}

kernel::Pline circle_pline(double cx, double cy, double r) {
  return kernel::pline_from_vertices(circle_vertices(cx, cy, r), true);
}

// Kinds in the mix of a plate shop's order: 0 small disc, 1 flange, 2 ring
// with a 293 mm bore, 3 lever, 4 L bracket, 5 gusset, 6 rounded plate.
std::vector<std::shared_ptr<const geometry::Part>> shop_parts(std::uint64_t seed) {
  // The mix is fixed and the seed changes just the sizes.
  constexpr int kinds[] = {0, 1, 3, 4, 5, 6, 0, 3, 6, 4, 1, 0, 3, 5, 6, 4, 0, 2, 3, 6, 1, 4, 5, 0, 3,
                           6, 0, 4, 3, 6, 1, 5, 0, 3, 4, 6, 2, 0, 1, 3, 6, 5, 4, 0, 3, 6, 1, 4, 0, 6};
  base::Xoshiro256pp rng(seed);
  // The sizes come from one sequence of draws, so one draw more or less in a branch resizes the
  // parts that follow.
  auto u = [&](double lo, double hi) { return lo + (hi - lo) * rng.unit_f64(); };
  // The bulge of a quarter circle, tan(90 / 4 degrees).
  const double q = std::tan(std::numbers::pi / 8);
  std::vector<std::shared_ptr<const geometry::Part>> out;
  for (const int kind : kinds) {
    const std::uint64_t id = 100 + out.size();
    if (kind == 0 || kind == 1) {
      const double r = kind == 0 ? u(20, 32) : u(70, 150);
      out.push_back(shop_part(id, circle_vertices(0, 0, r), {circle_pline(0, 0, r * 0.35)}));
    } else if (kind == 2) {
      out.push_back(shop_part(id, circle_vertices(0, 0, u(172, 180)), {circle_pline(0, 0, 146.5)}));
    } else if (kind == 3) {
      const double r1 = u(28, 55), r2 = r1 * u(0.45, 0.8), len = u(120, 320);
      // Each straight side touches both end circles, and t is the angle from the x axis to its
      // normal, with cosine a and sine b. The small end turns through 2t and the large end through
      // the remaining 360 - 2t degrees. For r1 = 40, r2 = 20 and len = 200, a is 0.1, t about 84.3
      // degrees, and the bulges about 0.905 and 1.106. The ranges keep r1 - r2 far below len, so
      // the square root is real.
      const double a = (r1 - r2) / len, b = std::sqrt(1 - a * a), t = std::atan2(b, a);
      out.push_back(shop_part(id,
                              {{len + r2 * a, -r2 * b, std::tan(t / 2)},
                               {len + r2 * a, r2 * b, 0.0},
                               {r1 * a, r1 * b, std::tan((std::numbers::pi - t) / 2)},
                               {r1 * a, -r1 * b, 0.0}},
                              {circle_pline(0, 0, r1 * 0.45), circle_pline(len, 0, r2 * 0.45)}));
    } else if (kind == 4) {
      // th + r stays below 60, the least h, so the upright leg keeps a straight edge above the
      // fillet. The fillet's bulge is negative because the inside corner turns clockwise on a
      // counter-clockwise outline.
      const double w = u(80, 220), h = u(60, 160), th = u(22, 40), r = th / 2;
      out.push_back(shop_part(
          id, {{0, 0, 0}, {w, 0, 0}, {w, th, 0}, {th + r, th, -q}, {th, th + r, 0}, {th, h, 0}, {0, h, 0}},
          {circle_pline(w - th, th / 2, 5.5), circle_pline(th / 2, h - th, 5.5)}));
    } else if (kind == 5) {
      // A right triangle whose two sharp corners are cut off 12 along both sides. For a = 120 and
      // b = 90, n is 150 and the corner at (120, 0) becomes the edge from (108, 0) to (110.4,
      // 7.2).
      const double a = u(90, 220), b = u(90, 200), c = 12, n = std::hypot(a, b);
      out.push_back(shop_part(
          id, {{0, 0, 0}, {a - c, 0, 0}, {a - c * a / n, c * b / n, 0}, {c * a / n, b - c * b / n, 0}, {0, b - c, 0}},
          {circle_pline(a / 4, b / 4, 8.5)}));
    } else {
      // Twice the largest r is 50, less than the smallest h of 70, so straight edges remain
      // between the four rounded corners.
      const double w = u(100, 420), h = u(70, 260), r = u(8, 25);
      out.push_back(shop_part(id,
                              {{r, 0, 0}, {w - r, 0, q}, {w, r, 0}, {w, h - r, q}, {w - r, h, 0}, {r, h, q},
                               {0, h - r, 0}, {0, r, q}},
                              {circle_pline(w / 2, h / 2, std::min(w, h) * 0.18)}));
    }
  }
  return out;
}

// `copies` copies of the 50 parts, taken in turn, on 1250 x 2500 sheets less
// a 10 mm margin, 5 mm spacing, quarter turns, up to 50 sheets: the arrange
// task's defaults with a plasma preset.
nest::NestInput shop_job(std::size_t copies) {
  nest::NestInput in;
  in.usable = {{10, 10}, {1240, 2490}};
  in.spacing = 5;
  in.lead_reach = 0;
  in.max_sheets = 50;
  in.turns = nest::Turns::turns_90;
  in.seconds = std::chrono::seconds(5);
  const auto parts = shop_parts(41);
  // Copies of a part share one Part object, and 200 copies make four of each. Item ids start at
  // 10000, clear of the part ids 100 to 149.
  for (std::size_t i = 0; i < copies; ++i) in.items.push_back({parts[i % parts.size()], {}, base::uuid_from_value(10000 + i), false});
  return in;
}

// The first sequence of the search on that job, from a fresh problem (its
// no-fit polygons and free regions computed on the way), as the search's
// first attempt meets it.
void BM_PlaceSequenceShopJob(benchmark::State& state) {
  const nest::NestInput in = shop_job(static_cast<std::size_t>(state.range(0)));
  nest::LayoutScore score;
  for (auto _ : state) {
    state.PauseTiming();
    // Built anew in each iteration: a second sequence on the same problem would find the polygons
    // of the first already computed. Preparation and the initial genome stay outside the timing.
    const nest::NestProblem problem = nest::prepare_problem(in);
    const nest::SearchGenome genome = nest::initial_search_genome(problem);
    state.ResumeTiming();
    const auto r = nest::place_sequence_plain(problem, genome, false, 0, nullptr);
    score = r->score;
  }
  state.counters["sheets"] = score.sheets_used;
  state.counters["unplaced_area"] = score.unplaced_area;
}
// A fixed, small iteration count, since each one repeats the untimed preparation as well.
BENCHMARK(BM_PlaceSequenceShopJob)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
