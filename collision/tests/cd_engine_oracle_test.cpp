// The engine's queries against a brute-force test of every hazard, on random
// layouts: the collecting queries find exactly the hazards the brute force
// finds, and the first-hit queries answer true exactly when that set (less
// the filtered keys) is not empty; after deregistrations, restores and in
// copies alike.
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "collision/cd_engine.hpp"

namespace torvane::collision {
namespace {

// 1000 by 1000, reaching 200 above and below the 0 to 600 container outline, so that hazards can
// cross the outline and still lie in the box.
const Rect kRoot{0, -200, 1000, 800};

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : g_(seed) {}
  // The top 53 bits of a draw, scaled by 2^-53, give a fraction in [0, 1) that a double holds
  // exactly.
  double uniform(double lo, double hi) { return lo + (hi - lo) * (static_cast<double>(g_() >> 11) * 0x1.0p-53); }
  // Both ends are included: integer(0, 1) gives 0 or 1. hi must not be below lo, or the modulus is
  // wrong.
  int integer(int lo, int hi) { return lo + static_cast<int>(g_() % static_cast<std::uint64_t>(hi - lo + 1)); }

 private:
  std::mt19937_64 g_;
};

// An irregular star-shaped polygon about (cx, cy).
std::shared_ptr<const SimplePolygon> star(Rng& rng, double cx, double cy, double radius) {
  // A point list that the constructor rejects is dropped and redrawn from the advancing generator,
  // so callers get a valid polygon.
  for (;;) {
    int n = rng.integer(10, 40);
    std::vector<double> angles;
    for (int k = 0; k < n; ++k) angles.push_back(rng.uniform(0, 2 * 3.141592653589793));
    // Taking the vertices in order of angle keeps the outline going round the centre
    // counter-clockwise; unsorted, its edges would cross.
    std::sort(angles.begin(), angles.end());
    std::vector<Point> pts;
    for (double a : angles) {
      // No vertex lies farther than radius from the centre, which hazard_shape relies on to keep
      // its shapes in the root box.
      double r = radius * rng.uniform(0.3, 1.0);
      pts.push_back({static_cast<float>(cx + r * std::cos(a)), static_cast<float>(cy + r * std::sin(a))});
    }
    auto p = new_simple_polygon(std::move(pts));
    if (p) return std::make_shared<const SimplePolygon>(std::move(*p));
  }
}

bool box_inside(const Rect& outer, const Rect& b) {
  return outer.x_min <= b.x_min && outer.y_min <= b.y_min && b.x_max <= outer.x_max && b.y_max <= outer.y_max;
}

bool brute_collides(const SimplePolygon& shape, const Hazard& h) {
  // Leaving the root box counts as hitting the exterior, whether or not an edge of the outline is
  // crossed.
  if (h.entity.is_exterior() && !box_inside(kRoot, shape.bbox)) return true;
  const std::size_t n = shape.points.size(), m = h.shape->points.size();
  for (std::size_t i = 0; i < n; ++i) {
    Edge a{shape.points[i], shape.points[(i + 1) % n]};
    for (std::size_t j = 0; j < m; ++j)
      if (edges_intersect(a, Edge{h.shape->points[j], h.shape->points[(j + 1) % m]})) return true;
  }
  // Reached only when no edges meet: the shapes are then nested or apart, and the kind of entity
  // decides which of these collides.
  return collides_by_containment(shape, *h.shape, h.entity);
}

// The set orders keys by version, then index, so comparisons don't depend on the order in which
// the engine reports hazards.
std::set<HazardKey> brute_set(const CDEngine& e, const SimplePolygon& shape) {
  std::set<HazardKey> out;
  for (auto entry : e.hazards)
    if (brute_collides(shape, entry.value)) out.insert(entry.key);
  return out;
}

// Within the root box, as every placed item is; some cross the container's
// outline. The tree indexes nothing outside its box.
std::shared_ptr<const SimplePolygon> hazard_shape(Rng& rng, double r_min, double r_max) {
  // Drawn first because it narrows the range of the centre: y spans -100 to 700 at most, up to 100
  // past the outline on either side.
  double r = rng.uniform(r_min, r_max);
  return star(rng, rng.uniform(kRoot.x_min + r, kRoot.x_max - r), rng.uniform(-100 + r, 700 - r), r);
}

// The placed-item key is made up from the id with the odd version 1, so tests can look an item up
// by id. Ids must therefore differ within one engine.
Hazard random_item(Rng& rng, std::uint64_t id) {
  auto shape = hazard_shape(rng, 20, 120);
  return Hazard{HazardEntity::PlacedItem{id, PlacedItemKey{1, static_cast<std::uint32_t>(id)}, {}}, shape, true};
}

// Holds four fixed hazards, the exterior and three quality zones, besides the requested items; the
// size checks below count on this.
CDEngine random_engine(Rng& rng, int items) {
  std::vector<Hazard> fixed;
  auto outline = std::make_shared<const SimplePolygon>(
      new_simple_polygon({{0, 0}, {1000, 0}, {1000, 600}, {0, 600}}).value());
  fixed.push_back(Hazard{HazardEntity::Exterior{}, outline, false});
  for (std::uint64_t k = 0; k < 3; ++k)
    fixed.push_back(Hazard{HazardEntity::ZeroQualityShape{k},
                           hazard_shape(rng, 20, 80), false});
  CDEngine e = new_cd_engine(kRoot, std::move(fixed), CDEConfig{4, 64, {}}).value();
  // EXPECT, since ASSERT can't be used in a function that returns a value.
  for (int k = 0; k < items; ++k) EXPECT_TRUE(register_hazard(e, random_item(rng, static_cast<std::uint64_t>(k))));
  return e;
}

// Centres reach 50 past the left and right of the root box, so some shapes leave it there;
// vertically, radius 100 just fits.
std::vector<std::shared_ptr<const SimplePolygon>> random_queries(Rng& rng, int n) {
  std::vector<std::shared_ptr<const SimplePolygon>> out;
  for (int k = 0; k < n; ++k)
    out.push_back(star(rng, rng.uniform(-50, 1050), rng.uniform(-100, 700), rng.uniform(5, 100)));
  return out;
}

std::vector<HazardKey> all_keys(const CDEngine& e) {
  std::vector<HazardKey> out;
  for (auto entry : e.hazards) out.push_back(entry.key);
  return out;
}

// Every query form against the brute force; returns the collected sets.
std::vector<std::set<HazardKey>> check_engine(const CDEngine& e, const std::vector<std::shared_ptr<const SimplePolygon>>& queries,
                                             Rng& rng) {
  std::vector<std::set<HazardKey>> sets;
  const std::vector<HazardKey> keys = all_keys(e);
  HazardCollector collector;
  for (std::size_t q = 0; q < queries.size(); ++q) {
    const SimplePolygon& shape = *queries[q];
    const std::set<HazardKey> expected = brute_set(e, shape);
    collector.clear();
    EXPECT_TRUE(collect_shape_collisions(e, shape, collector));
    std::set<HazardKey> got;
    for (auto entry : collector) got.insert(entry.key);
    EXPECT_EQ(got, expected) << "query " << q;
    EXPECT_EQ(detect_poly_collision(e, shape).value(), !expected.empty()) << "query " << q;

    // The filtering queries answer true for a shape leaving the root box even if the exterior's
    // own key is filtered, so this is or-ed into both expectations.
    const bool leaves_root = !box_inside(kRoot, shape.bbox);
    HazardKeySet filter;
    std::set<HazardKey> left = expected;
    // Each key is filtered with even chance, including those of hazards the shape misses, for
    // which the erase does nothing.
    for (HazardKey k : keys)
      if (rng.integer(0, 1) == 1) {
        filter.insert(k);
        left.erase(k);
      }
    EXPECT_EQ(detect_poly_collision_filtered(e, shape, filter).value(), leaves_root || !left.empty()) << "query " << q;
    if (!expected.empty()) {
      // Ignoring the only hit must turn the answer false unless the shape leaves the root box;
      // with two hits, one remains and it stays true.
      HazardKey one = *expected.begin();
      EXPECT_EQ(detect_poly_collision_ignoring(e, shape, one).value(), leaves_root || expected.size() > 1)
          << "query " << q;
    }

    collector.clear();
    // The predicate accepts the first hazard reported, so the query must stop with exactly one
    // entry collected, or none if nothing collides.
    bool stopped = collect_shape_collisions_until(e, shape, collector, [](const HazardEntity&) { return true; }).value();
    EXPECT_EQ(stopped, !expected.empty()) << "query " << q;
    EXPECT_EQ(collector.len(), expected.empty() ? 0u : 1u) << "query " << q;
    sets.push_back(expected);
  }
  return sets;
}

TEST(CDEngineOracle, QueriesAgreeWithBruteForce) {
  Rng rng(20240611);
  CDEngine e = random_engine(rng, 50);
  auto queries = random_queries(rng, 250);
  auto sets = check_engine(e, queries, rng);
  std::size_t hits = 0;
  for (const auto& s : sets) hits += !s.empty();
  // Both answers occur often enough for the comparison to mean something.
  EXPECT_GT(hits, 50u);
  EXPECT_LT(hits, 240u);

  // Deregister every other item, then check again.
  for (std::uint64_t id = 0; id < 50; id += 2) {
    // Even ids 0 to 48 go, which leaves 25 placed items beside the fixed hazards.
    auto key = placed_item_hazard_key(e, PlacedItemKey{1, static_cast<std::uint32_t>(id)});
    ASSERT_TRUE(key);
    const Hazard* h = e.hazards.get(*key);
    ASSERT_TRUE(deregister_hazard(e, h->entity));
  }
  check_engine(e, queries, rng);

  // Restore to a list holding some of the current items and new ones.
  std::vector<Hazard> target = dynamic_hazards(e);
  // Keeps ten of the 25 remaining items; the other 15 must disappear in the restore.
  target.resize(10);
  for (std::uint64_t id = 100; id < 130; ++id) target.push_back(random_item(rng, id));
  ASSERT_TRUE(restore_dynamic_hazards(e, target));
  // 10 kept plus 30 new; the fixed hazards are not counted among the dynamic ones.
  EXPECT_EQ(dynamic_hazards(e).size(), 40u);
  check_engine(e, queries, rng);
}

TEST(CDEngineOracle, CopiesAreIndependent) {
  Rng rng(77);
  CDEngine original = random_engine(rng, 30);
  auto queries = random_queries(rng, 120);
  auto before = check_engine(original, queries, rng);

  CDEngine copy = original;
  for (std::uint64_t id = 200; id < 230; ++id) ASSERT_TRUE(register_hazard(copy, random_item(rng, id)));
  // Removes item 3 from the copy by an entity read from the original, which must still hold it
  // afterwards.
  ASSERT_TRUE(deregister_hazard(copy, original.hazards.get(*placed_item_hazard_key(original, {1, 3}))->entity));
  check_engine(copy, queries, rng);

  // 30 items and 4 fixed hazards, untouched by the 30 additions and one removal in the copy.
  EXPECT_EQ(original.hazards.size(), 34u);
  // The generator has moved on, so the filters differ from the first run, but the returned sets
  // depend only on hazards and queries and must match, key versions included.
  EXPECT_EQ(check_engine(original, queries, rng), before);
}

}  // namespace
}  // namespace torvane::collision
