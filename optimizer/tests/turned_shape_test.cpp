#include "optimizer/turned_shape.hpp"

#include <bit>
#include <cmath>

#include <gtest/gtest.h>

#include "collision/transformation.hpp"
#include "optimizer/tests/optimizer_fixtures.hpp"

namespace torvane::optimizer {
namespace {

using collision::Point;
using namespace testing;

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// Every field a placement changes, compared bit for bit (so -0 and +0 differ).
void expect_same(const collision::SimplePolygon& got, const collision::SimplePolygon& want, const char* what) {
  auto same_point = [&](Point a, Point b) { return bits(a.x) == bits(b.x) && bits(a.y) == bits(b.y); };
  ASSERT_EQ(got.points.size(), want.points.size()) << what;
  for (std::size_t k = 0; k < got.points.size(); ++k) EXPECT_TRUE(same_point(got.points[k], want.points[k])) << what << " point " << k;
  EXPECT_TRUE(same_point(got.poi.center, want.poi.center)) << what;
  EXPECT_EQ(bits(got.bbox.x_min), bits(want.bbox.x_min)) << what;
  EXPECT_EQ(bits(got.bbox.y_min), bits(want.bbox.y_min)) << what;
  EXPECT_EQ(bits(got.bbox.x_max), bits(want.bbox.x_max)) << what;
  EXPECT_EQ(bits(got.bbox.y_max), bits(want.bbox.y_max)) << what;
  ASSERT_TRUE(got.surrogate && want.surrogate) << what;
  ASSERT_EQ(got.surrogate->poles.size(), want.surrogate->poles.size()) << what;
  for (std::size_t k = 0; k < got.surrogate->poles.size(); ++k)
    EXPECT_TRUE(same_point(got.surrogate->poles[k].center, want.surrogate->poles[k].center)) << what << " pole " << k;
  ASSERT_EQ(got.surrogate->piers.size(), want.surrogate->piers.size()) << what;
  for (std::size_t k = 0; k < got.surrogate->piers.size(); ++k) {
    EXPECT_TRUE(same_point(got.surrogate->piers[k].start, want.surrogate->piers[k].start)) << what << " pier " << k;
    EXPECT_TRUE(same_point(got.surrogate->piers[k].end, want.surrogate->piers[k].end)) << what << " pier " << k;
  }
  EXPECT_EQ(got.surrogate->hull_indices, want.surrogate->hull_indices) << what;
  EXPECT_EQ(got.surrogate->hull_reversed, want.surrogate->hull_reversed) << what;
}

// A concave outline with poles and piers, placed by a run of transformations
// that revisits rotations, passes the number kept (so old ones are dropped
// and worked out again), mirrors in between and lands on zero translations:
// each placement equals a fresh transform of the reference.
TEST(TurnedShapes, PlacementsEqualTheGeneralTransformBitForBit) {
  collision::ImportConfig config = plain_import_config();
  config.cde_config.item_surrogate_config.fail_fast_pier_count = 2;
  const collision::SPInstance inst = make_instance(
      {any_angle(outline_item(1, 1, {{0, 0}, {10, 0}, {10, 7}, {6, 7}, {6, 3}, {3, 3}, {3, 9}, {0, 9}}))}, 50, config);
  const collision::SimplePolygon& reference = *inst.items[0].first->collision_shape;
  ASSERT_TRUE(reference.surrogate);
  ASSERT_FALSE(reference.surrogate->piers.empty());

  std::vector<collision::DTransformation> run;
  const float turns[] = {0.0f, 1.5707964f, 3.1415927f, -1.5707964f, 0.3f, 2.0f, 4.0f, 5.5f, 0.7f, 1.1f};
  for (int round = 0; round < 3; ++round)
    for (float r : turns) run.push_back(at(13.25f + r * 7.0f, 4.5f - r, r));
  run.push_back(at(0.0f, 0.0f, 0.0f));
  run.push_back(at(-0.0f, -0.0f, 1.5707964f));
  run.push_back(collision::DTransformation{true, 0.3f, {5.0f, 6.0f}});
  run.push_back(at(7.0f, 8.0f, 0.3f));
  run.push_back(collision::DTransformation{true, 2.0f, {1.0f, 2.0f}});
  run.push_back(collision::DTransformation{true, 0.0f, {3.0f, 1.0f}});
  run.push_back(at(2.0f, 3.0f, 2.0f));

  TurnedShapes shapes(reference);
  collision::SimplePolygon want = reference;
  for (std::size_t i = 0; i < run.size(); ++i) {
    const collision::SimplePolygon& got = shapes.place(run[i]);
    collision::inner::transform_polygon_into(want, reference, collision::inner::compose_d_transformation(run[i]));
    expect_same(got, want, collision::d_transformation_text(run[i]).c_str());
  }
  // The first round works out each rotation once; later rounds reuse all
  // but those pushed out by the extra rotations.
  EXPECT_LT(shapes.turn_count(), run.size());
  EXPECT_GE(shapes.turn_count(), std::size(turns));
}

}  // namespace
}  // namespace torvane::optimizer
