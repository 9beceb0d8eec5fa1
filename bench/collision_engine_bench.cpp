// The collision engine under the optimizer's load: a 3000 x 1500 strip with
// 100 or 300 placed irregular items (20 to 200 vertices, with the system's
// surrogates, placed without overlap) and a million candidate placements of
// another item at quarter turns. Figures: feasibility tests per second
// (surrogate test, then transform and polygon test) with the share the
// surrogate rejects alone, collecting queries per second under a loss bound,
// a register + deregister pair, and a copy of the whole engine.
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "collision/cd_engine.hpp"
#include "collision/fail_fast.hpp"
#include "collision/instance.hpp"

namespace {
using namespace torvane::collision;

const SPSurrogateConfig kSystemConfig = system_surrogate_config();
constexpr float kWidth = 3000.0f, kHeight = 1500.0f;
constexpr int kCandidates = 1 << 16;  // candidate placements cycled through
constexpr float kQuarter = 1.5707964f;

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : g_(seed) {}
  double uniform(double lo, double hi) { return lo + (hi - lo) * (static_cast<double>(g_() >> 11) * 0x1.0p-53); }
  int integer(int lo, int hi) { return lo + static_cast<int>(g_() % static_cast<std::uint64_t>(hi - lo + 1)); }

 private:
  std::mt19937_64 g_;
};

// An irregular star-shaped outline about the origin, with its surrogate.
std::shared_ptr<const SimplePolygon> item_shape(Rng& rng, int vertices = 0) {
  for (;;) {
    const int n = vertices ? vertices : rng.integer(20, 200);
    const double r = rng.uniform(35, 75);
    const double waves = rng.integer(2, 7), phase = rng.uniform(0, 6.283);
    std::vector<Point> pts;
    for (int k = 0; k < n; ++k) {
      const double a = 2.0 * 3.141592653589793 * (k + rng.uniform(-0.3, 0.3)) / n;
      const double rr = r * (0.7 + 0.25 * std::sin(waves * a + phase)) * rng.uniform(0.9, 1.0);
      pts.push_back({static_cast<float>(rr * std::cos(a)), static_cast<float>(rr * std::sin(a))});
    }
    auto p = new_simple_polygon(std::move(pts));
    if (!p || !generate_polygon_surrogate(*p, kSystemConfig)) continue;
    return std::make_shared<const SimplePolygon>(std::move(*p));
  }
}

Transformation random_placement(Rng& rng) {
  return rotation_translation_transformation(static_cast<float>(rng.integer(0, 3)) * kQuarter,
                                             static_cast<float>(rng.uniform(0, kWidth)),
                                             static_cast<float>(rng.uniform(0, kHeight)))
      .value();
}

struct Scene {
  CDEngine engine;
  std::vector<std::shared_ptr<const SimplePolygon>> shapes;  // the distinct item outlines
  std::shared_ptr<const SimplePolygon> candidate;
  std::vector<Transformation> placements;
  std::uint32_t next_pk = 1;
  double density = 0.0;  // the placed items' area over the container's
};

// The strip's engine with n items placed at random without overlap, and the
// candidate item's random placements.
const Scene& scene(int n) {
  static std::unique_ptr<Scene> cached[2];
  std::unique_ptr<Scene>& slot = cached[n > 100 ? 1 : 0];
  if (slot) return *slot;
  Rng rng(0xC0FFEEu + static_cast<std::uint64_t>(n));
  auto outline =
      std::make_shared<const SimplePolygon>(polygon_from_rect(Rect{0, 0, kWidth, kHeight}).value());
  // The container's box made square by growing its short side at both ends.
  const Rect box{0, -(kWidth - kHeight) * 0.5f, kWidth, kHeight + (kWidth - kHeight) * 0.5f};
  auto s = std::make_unique<Scene>(Scene{
      new_cd_engine(box, {Hazard{HazardEntity::Exterior{}, outline, false}}, CDEConfig{4, 64, kSystemConfig}).value(),
      {}, nullptr, {}, 1});
  for (int k = 0; k < 40; ++k) s->shapes.push_back(item_shape(rng));
  Rng candidate_rng(7);  // the same candidate item in both scenes, of middle size
  s->candidate = item_shape(candidate_rng, 100);
  SimplePolygon work = *s->shapes[0];
  for (int placed = 0; placed < n;) {
    const auto& ref = s->shapes[static_cast<std::size_t>(placed) % s->shapes.size()];
    work = *ref;
    const Transformation t = random_placement(rng);
    transform_polygon_into(work, *ref, t).value();
    if (detect_poly_collision(s->engine, work).value()) continue;
    const DTransformation d = decompose_transformation(t).value();
    const std::uint32_t pk = s->next_pk++;
    register_hazard(s->engine, Hazard{HazardEntity::PlacedItem{static_cast<std::uint64_t>(placed), {1, pk}, d},
                                      std::make_shared<const SimplePolygon>(work), true})
        .value();
    s->density += work.area / (kWidth * kHeight);
    ++placed;
  }
  for (int k = 0; k < kCandidates; ++k) s->placements.push_back(random_placement(rng));
  slot = std::move(s);
  return *slot;
}

// The optimizer's feasibility test of one candidate placement.
void BM_FeasibilityTest(benchmark::State& state) {
  const Scene& sc = scene(static_cast<int>(state.range(0)));
  const SPSurrogate& surrogate = *sc.candidate->surrogate;
  SimplePolygon work = *sc.candidate;
  std::size_t i = 0, by_surrogate = 0, colliding = 0, tests = 0;
  for (auto _ : state) {
    const Transformation& t = sc.placements[i++ & (kCandidates - 1)];
    bool hit = *surrogate_collides(sc.engine.quadtree, surrogate, t);
    if (hit) {
      ++by_surrogate;
    } else {
      (void)transform_polygon_into(work, *sc.candidate, t);
      hit = *detect_poly_collision(sc.engine, work);
    }
    colliding += hit;
    ++tests;
    benchmark::DoNotOptimize(hit);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(tests));
  state.counters["vertices"] = static_cast<double>(sc.candidate->points.size());
  state.counters["density"] = sc.density;
  state.counters["surrogate_rejects"] = static_cast<double>(by_surrogate) / static_cast<double>(tests);
  state.counters["colliding"] = static_cast<double>(colliding) / static_cast<double>(tests);
}
BENCHMARK(BM_FeasibilityTest)->Arg(100)->Arg(300)->Iterations(1000000)->Unit(benchmark::kMicrosecond);

// Only the polygon test, for the candidates the surrogate does not reject.
void BM_DetectPolyCollision(benchmark::State& state) {
  const Scene& sc = scene(static_cast<int>(state.range(0)));
  SimplePolygon work = *sc.candidate;
  std::size_t i = 0, tests = 0;
  for (auto _ : state) {
    const Transformation& t = sc.placements[i++ & (kCandidates - 1)];
    (void)transform_polygon_into(work, *sc.candidate, t);
    bool hit = *detect_poly_collision(sc.engine, work);
    benchmark::DoNotOptimize(hit);
    ++tests;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(tests));
}
BENCHMARK(BM_DetectPolyCollision)->Arg(100)->Arg(300)->Iterations(1000000)->Unit(benchmark::kMicrosecond);

// The weighted evaluation's collection: each item hazard costs 1, the
// exterior 4, and the query stops once the total exceeds 2.5.
void BM_CollectShapeCollisionsUntil(benchmark::State& state) {
  const Scene& sc = scene(static_cast<int>(state.range(0)));
  SimplePolygon work = *sc.candidate;
  HazardCollector collector = HazardCollector::with_capacity(sc.engine.hazards.size() + 8);
  std::size_t i = 0, calls = 0, stopped = 0, found = 0;
  for (auto _ : state) {
    const Transformation& t = sc.placements[i++ & (kCandidates - 1)];
    (void)transform_polygon_into(work, *sc.candidate, t);
    collector.clear();
    float loss = 0.0f;
    auto add_loss = [&](const HazardEntity& e) {
      loss += e.is_exterior() ? 4.0f : 1.0f;
      return loss > 2.5f;
    };
    stopped += *collect_shape_collisions_until(sc.engine, work, collector, add_loss);
    found += collector.len();
    ++calls;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(calls));
  state.counters["stopped"] = static_cast<double>(stopped) / static_cast<double>(calls);
  state.counters["hazards_per_call"] = static_cast<double>(found) / static_cast<double>(calls);
}
BENCHMARK(BM_CollectShapeCollisionsUntil)->Arg(100)->Arg(300)->Iterations(1000000)->Unit(benchmark::kMicrosecond);

// Moving an item: its hazard registered and deregistered again.
void BM_RegisterDeregister(benchmark::State& state) {
  Scene& sc = const_cast<Scene&>(scene(static_cast<int>(state.range(0))));
  Rng rng(99);
  std::vector<std::shared_ptr<const SimplePolygon>> free_spots;
  SimplePolygon work = *sc.candidate;
  while (free_spots.size() < 64) {
    const Transformation t = random_placement(rng);
    (void)transform_polygon_into(work, *sc.candidate, t);
    if (!*detect_poly_collision(sc.engine, work)) free_spots.push_back(std::make_shared<const SimplePolygon>(work));
  }
  std::size_t i = 0;
  for (auto _ : state) {
    const HazardEntity entity = HazardEntity::PlacedItem{999, {1, 100000}, {}};
    auto added = register_hazard(sc.engine, Hazard{entity, free_spots[i++ & 63], true});
    auto removed = deregister_hazard(sc.engine, entity);
    if (!added || !removed) {
      state.SkipWithError("register or deregister failed");
      break;
    }
    benchmark::DoNotOptimize(removed);
  }
  state.counters["vertices"] = static_cast<double>(sc.candidate->points.size());
}
BENCHMARK(BM_RegisterDeregister)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);

void BM_EngineCopy(benchmark::State& state) {
  const Scene& sc = scene(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    CDEngine copy = sc.engine;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_EngineCopy)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);

}  // namespace
