/*
 * Checks the import of a single item: its outline is validated and centred, its rotations and
 * reflection axes become an orientation set, and its collision shape gets a surrogate. Bad input
 * must come back as an error value with a fixed text, which import_error() extracts for the tests.
 * The import checks outline, rotations, reflection axes and minimum quality in that order, and the
 * first failure decides the message. Angles go in as degrees and are expected back in radians.
 */
#include "collision/item.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "collision/tests/packing_fixtures.hpp"

namespace torvane::collision {
namespace {

using testing::optimizer_import_config;
using testing::outline_item;
using testing::plain_import_config;
using testing::rectangle_item;
using Points = std::vector<Point>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// One degree in radians, in single precision like the values it is compared with.
constexpr float kDeg = 0.017453292f;

// Gives the error text, or a marker for an item that was accepted, so one comparison covers both
// outcomes. It also checks the error kind: a broken invariant with the right text would still fail
// the test.
std::string import_error(const ItemInput& in, const ImportConfig& config = plain_import_config()) {
  auto r = import_item(config, in, 0);
  if (r) return "(imported)";
  EXPECT_EQ(r.error().kind, CollisionErrorKind::Input) << r.error().message;
  return r.error().message;
}

// The 10 x 4 rectangle is valid, so an error can come only from what the test changes.
ItemInput with_rotations(RotationInput r) {
  ItemInput in = rectangle_item(1, 1, 10, 4);
  in.rotations = std::move(r);
  return in;
}

RotationInput step(float s) { return RotationInput{RotationInput::Step{s}}; }
RotationInput list(std::vector<float> a) { return RotationInput{RotationInput::Discrete{std::move(a)}}; }

TEST(ImportItem, CentresTheOutlineAndKeepsWhatItWasGiven) {
  ItemInput in = rectangle_item(42, 3, 10, 4);
  // Position (2, 4) and size 10 x 4 give the box (2, 4) to (12, 8) with its centroid at (7, 6).
  // The pre-transformation therefore moves by (-7, -6), while the original shape stays where it
  // was.
  in.shape.value = ShapeInput::Rectangle{2, 4, 10, 4};
  auto item = import_item(plain_import_config(), in, 5).value();
  EXPECT_EQ(item->id, 5u);
  EXPECT_EQ(item->external_id, 42u);
  EXPECT_EQ(item->original_shape->shape.bbox, (Rect{2, 4, 12, 8}));
  EXPECT_FLOAT_EQ(item->original_shape->shape.area, 40.0f);
  const DTransformation& pre = item->original_shape->pre_transformation;
  EXPECT_FALSE(pre.reflected);
  EXPECT_EQ(pre.rotation, 0.0f);
  EXPECT_NEAR(pre.translation.first, -7.0f, 1e-5f);
  EXPECT_NEAR(pre.translation.second, -6.0f, 1e-5f);
  EXPECT_EQ(item->original_shape->mode, ModificationMode::Grow);
  const Rect& box = item->collision_shape->bbox;
  EXPECT_NEAR(box.x_min, -5.0f, 1e-5f);
  EXPECT_NEAR(box.y_min, -2.0f, 1e-5f);
  EXPECT_NEAR(box.x_max, 5.0f, 1e-5f);
  EXPECT_NEAR(box.y_max, 2.0f, 1e-5f);
  ASSERT_TRUE(item->collision_shape->surrogate);
  EXPECT_EQ(item->collision_shape->surrogate->config, testing::system_surrogate_config());
  EXPECT_EQ(item->surrogate_config, testing::system_surrogate_config());
  EXPECT_EQ(item->orientations.rotations.kind, RotationKind::Continuous);
  EXPECT_FALSE(item->orientations.reflected_rotations);
  EXPECT_FALSE(item->min_quality);
}

TEST(ImportItem, OutlineErrors) {
  ItemInput zero_width = rectangle_item(1, 1, 0, 5);
  EXPECT_EQ(import_error(zero_width), "invalid rectangle, x_min: 0, x_max: 0, y_min: 0, y_max: 5");
  ItemInput negative_height = rectangle_item(1, 1, 3, -2);
  EXPECT_EQ(import_error(negative_height), "invalid rectangle, x_min: 0, x_max: 3, y_min: 0, y_max: -2");

  ItemInput holed;
  holed.id = 7;
  holed.shape.value = ShapeInput::PolygonWithHoles{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{{2, 2}, {3, 2}, {3, 3}}}};
  EXPECT_EQ(import_error(holed), "item 7 has unsupported holes");
  // A polygon with an empty list of holes is an ordinary polygon and is accepted.
  holed.shape.value = ShapeInput::PolygonWithHoles{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {}};
  EXPECT_EQ(import_error(holed), "(imported)");

  ItemInput multi;
  multi.shape.value = ShapeInput::MultiPolygon{};
  EXPECT_EQ(import_error(multi), "No support for multipolygons yet");
}

// The area (1e26) is finite in single precision; the centroid's products are not.
TEST(ImportItem, CentroidThatIsNotANumberFails) {
  // The sides are 1e13 long, so the area is 1e26. The centroid multiplies by a coordinate once
  // more and reaches about 1e39, above the largest float of about 3.4e38.
  ItemInput far = outline_item(3, 1, {{1e13f, 1e13f}, {2e13f, 1e13f}, {2e13f, 2e13f}, {1e13f, 2e13f}});
  EXPECT_EQ(import_error(far), "item 3 has a shape whose centroid is not a finite number");
}

// Vertices that are not finite numbers are the caller's input, named by item.
TEST(ImportItem, VertexThatIsNotANumberFails) {
  const std::string text = "item 7 has a vertex that is not a finite number";
  const Points square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  for (Point bad : {Point{kNaN, 3}, Point{4, kInf}, Point{-kInf, -kInf}}) {
    Points pts = square;
    // Put between valid vertices, so a check of the first or last vertex alone would miss it.
    pts.insert(pts.begin() + 2, bad);
    EXPECT_EQ(import_error(outline_item(7, 1, pts)), text);
    ItemInput holed = outline_item(7, 1, square);
    holed.shape.value = ShapeInput::PolygonWithHoles{pts, {}};
    EXPECT_EQ(import_error(holed), text);
    EXPECT_EQ(import_error(outline_item(7, 1, pts), optimizer_import_config()), text);
  }
  ItemInput overflowing = rectangle_item(7, 1, 3e38f, 5);
  // Each number is finite, but x plus width is 6e38, which overflows to infinity. The vertices
  // have to be checked after this sum.
  overflowing.shape.value = ShapeInput::Rectangle{3e38f, 0, 3e38f, 5};
  EXPECT_EQ(import_error(overflowing), text);
  ItemInput nan_width = rectangle_item(7, 1, 3, 5);
  // A NaN width is reported as a bad vertex, not as an invalid rectangle like the zero width
  // above, so the vertex check comes first.
  nan_width.shape.value = ShapeInput::Rectangle{0, 0, kNaN, 5};
  EXPECT_EQ(import_error(nan_width), text);
}

TEST(ImportItem, RotationErrors) {
  const std::string step_range = "rotation step must be finite and in (0, 360]";
  const std::string step_divide = "rotation step must divide 360 into at most 65536 angles";
  const std::string list_count = "discrete rotation requires 1..=65536 angles";
  // A step of 7 leaves a remainder in 360. A step of 0.001 would need 360000 angles, and the list
  // of 65537 is one over the limit.
  struct Case {
    RotationInput rotations;
    std::string error;
  } cases[] = {
      {step(0), step_range},
      {step(-1), step_range},
      {step(kNaN), step_range},
      {step(kInf), step_range},
      {step(361), step_range},
      {step(7), step_divide},
      {step(0.001f), step_divide},
      {list({}), list_count},
      {list(std::vector<float>(65537, 1.0f)), list_count},
      {list({10, kNaN}), "rotation angles must be finite"},
      {list({-kInf}), "rotation angles must be finite"},
  };
  for (const Case& c : cases) EXPECT_EQ(import_error(with_rotations(c.rotations)), c.error);
}

TEST(ImportItem, RotationSets) {
  // Takes valid input only, since value() has no result to give after a failed import.
  auto rotations = [](RotationInput r) {
    return import_item(plain_import_config(), with_rotations(std::move(r)), 0).value()->orientations.rotations;
  };
  EXPECT_EQ(rotations(step(90)), RotationSet::discrete({0.0f, 90 * kDeg, 180 * kDeg, 270 * kDeg}));
  // A full turn leaves 0 as the sole angle, which becomes the fixed set. The same holds for 0 with
  // 360, and for 720.
  EXPECT_EQ(rotations(step(360)), RotationSet::fixed());
  EXPECT_EQ(rotations(list({0, 360})), RotationSet::fixed());
  EXPECT_EQ(rotations(list({720})), RotationSet::fixed());
  // Angles are brought into one turn, sorted and freed of duplicates: 370 becomes 10, -10 becomes
  // 350, and the second 10 disappears.
  EXPECT_EQ(rotations(list({370, -10, 10})), RotationSet::discrete({10 * kDeg, 350 * kDeg}));
  // A single angle other than 0 is still a discrete set, because the item has to be turned by it.
  EXPECT_EQ(rotations(list({45})), RotationSet::discrete({45 * kDeg}));
  EXPECT_EQ(rotations(RotationInput{RotationInput::Continuous{}}), RotationSet::continuous());
  // 65536 angles are the limit: every multiple of 360/65536 degrees.
  EXPECT_EQ(rotations(step(360.0f / 65536.0f)).angles.size(), 65536u);
}

TEST(ImportItem, ReflectionAxes) {
  // Returns the whole result, so the same helper serves the accepted axes and the refused ones.
  auto orientations = [](std::vector<float> axes) {
    ItemInput in = with_rotations(list({0, 90}));
    in.reflection_axis_angles = std::move(axes);
    return import_item(plain_import_config(), in, 0);
  };
  const OrientationSet ten = orientations({10}).value()->orientations;
  ASSERT_TRUE(ten.reflected_rotations);
  // An axis is a line without direction, so angles 180 degrees apart mean the same one: 190 and
  // -170 both equal 10.
  EXPECT_EQ(orientations({190}).value()->orientations, ten);
  EXPECT_EQ(orientations({-170}).value()->orientations, ten);
  EXPECT_EQ(orientations({kNaN}).error().message, "orientation angles must be finite");
  EXPECT_EQ(orientations(std::vector<float>(65537, 1.0f)).error().message,
            "orientation angle list exceeds the count limit");
}

TEST(ImportItem, MinimumQuality) {
  ItemInput in = rectangle_item(1, 1, 10, 4);
  in.min_quality = 9;
  EXPECT_EQ(import_item(plain_import_config(), in, 0).value()->min_quality, 9u);
  in.min_quality = 10;
  EXPECT_EQ(import_error(in), "Item minimum quality must be below 10");
}

// The first failing step's message wins.
TEST(ImportItem, OrderOfChecks) {
  // Outline, rotation and quality are all wrong at first. Each fault is then repaired in turn, and
  // the next message to appear shows which check follows.
  ItemInput in = rectangle_item(4, 1, 0, 5);
  in.rotations = step(7);
  in.min_quality = 10;
  EXPECT_EQ(import_error(in), "invalid rectangle, x_min: 0, x_max: 0, y_min: 0, y_max: 5");
  in.shape.value = ShapeInput::Rectangle{0, 0, 5, 5};
  EXPECT_EQ(import_error(in), "rotation step must divide 360 into at most 65536 angles");
  in.rotations = step(90);
  // The bad axis is added only now; the quality of 10 is still in place and must not be reported
  // before it.
  in.reflection_axis_angles = {kInf};
  EXPECT_EQ(import_error(in), "orientation angles must be finite");
  in.reflection_axis_angles = {};
  EXPECT_EQ(import_error(in), "Item minimum quality must be below 10");
}

TEST(ImportItem, OptimizerSettingsCoverTheOutline) {
  // Two slots 0.2 wide and 18 deep in a 31 x 20 plate.
  const std::vector<Point> comb{{0, 0},    {31, 0},   {31, 20}, {20.2f, 20}, {20.2f, 2}, {20, 2},
                                {20, 20},  {10.2f, 20}, {10.2f, 2}, {10, 2},   {10, 20},  {0, 20}};
  auto item = import_item(optimizer_import_config(), outline_item(1, 1, comb), 0);
  ASSERT_TRUE(item) << item.error().message;
  const SimplePolygon& shape = *(*item)->collision_shape;
  // The simplified shape may close the slots but must not lose area, or items could overlap: the
  // comb has 31 * 20 - 2 * 0.2 * 18 = 612.8. It also may not gain vertices over the 12 given.
  EXPECT_GE(shape.area, (*item)->original_shape->shape.area);
  EXPECT_LE(shape.points.size(), comb.size());
  EXPECT_TRUE(shape.surrogate);
}

}  // namespace
}  // namespace torvane::collision
