/*
 * Checks how a strip packing instance is built from raw input: validation, import of the wanted
 * items on one or more threads, and the starting size of the strip. Most tests go through
 * build_sp_instance; those that must count or break item preparation pass their own importer to
 * the inner version. The results must not depend on the number of threads, so several tests repeat
 * one input with different counts. Expected errors are compared whole, kind and text, since the
 * kind separates bad input from a broken invariant.
 */
#include "collision/instance.hpp"

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "collision/tests/packing_fixtures.hpp"

namespace torvane::collision {
namespace {

using testing::optimizer_import_config;
using testing::outline_item;
using testing::plain_import_config;
using testing::rectangle_item;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The triangular hole makes the import fail with a message that names the item's id. With a demand
// of 0 the same item shows that unwanted items are not imported at all.
ItemInput holed_item(std::uint64_t id, std::uint64_t demand) {
  ItemInput in;
  in.id = id;
  in.demand = demand;
  in.shape.value = ShapeInput::PolygonWithHoles{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{{2, 2}, {3, 2}, {3, 3}}}};
  return in;
}

SPInstanceInput input(std::vector<ItemInput> items, float separation, float height) {
  return SPInstanceInput{"torvane", std::move(items), separation, height};
}

TEST(BuildSPInstance, ErrorsAndWhichOneWins) {
  const std::string sep = "min_item_separation must be finite and nonnegative";
  const std::string unique = "item IDs must be unique";
  const std::string demand = "instance must have positive item demand";
  const std::string usable = "separation leaves no usable strip height";
  const std::string width = "strip width must be positive";
  // The negative number closest to zero, so a check that allows a small tolerance below zero would
  // let it through.
  const float tiny_negative = -std::numeric_limits<float>::denorm_min();
  auto sq = [](std::uint64_t id, std::uint64_t d) { return rectangle_item(id, d, 5, 10); };
  // Rows with several faults fix the order of the checks: separation, unique ids, demand, item
  // import, usable height, strip width. Ids are compared before items without demand are dropped,
  // so a duplicate counts even if neither item is wanted. An infinite height passes the height
  // check but gives a width of 50 / inf = 0, hence the width error.
  struct Case {
    const char* what;
    SPInstanceInput in;
    std::string error;
  } cases[] = {
      {"NaN separation", input({sq(1, 1)}, kNaN, 10), sep},
      {"infinite separation", input({sq(1, 1)}, kInf, 10), sep},
      {"smallest negative subnormal", input({sq(1, 1)}, tiny_negative, 10), sep},
      {"negative separation", input({sq(1, 1)}, -1, 10), sep},
      {"bad separation and duplicate ids", input({sq(1, 1), sq(1, 1)}, kNaN, kNaN), sep},
      {"duplicate ids, one wanted", input({sq(1, 0), sq(1, 2)}, 0, 10), unique},
      {"duplicate ids, none wanted", input({sq(1, 0), sq(1, 0)}, 0, kNaN), unique},
      {"all demands 0", input({sq(1, 0), sq(2, 0)}, 0, 10), demand},
      {"no items", input({}, 0, 10), demand},
      {"all demands 0 and no usable height", input({sq(1, 0)}, 0, kNaN), demand},
      {"a failing import before the height", input({sq(1, 1), holed_item(9, 1)}, 0, kNaN),
       "item 9 has unsupported holes"},
      {"height equal to the separation", input({sq(1, 1)}, 2, 2), usable},
      {"NaN height", input({sq(1, 1)}, 0, kNaN), usable},
      {"negative height", input({sq(1, 1)}, 0, -5), usable},
      {"infinite height", input({sq(1, 1)}, 0, kInf), width},
  };
  for (const Case& c : cases) {
    auto r = build_sp_instance(plain_import_config(), c.in);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), (CollisionError{CollisionErrorKind::Input, c.error})) << c.what;
  }
}

TEST(BuildSPInstance, KeepsTheWantedItemsInInputOrder) {
  // The middle item has holes but a demand of 0, so it is dropped instead of failing the build.
  // The internal ids close the gap: external ids 10 and 12 become 0 and 1.
  auto r = build_sp_instance(plain_import_config(),
                             input({rectangle_item(10, 2, 5, 10), holed_item(11, 0), rectangle_item(12, 1, 4, 4)}, 0, 10));
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->items.size(), 2u);
  EXPECT_EQ(r->items[0].first->id, 0u);
  EXPECT_EQ(r->items[0].first->external_id, 10u);
  EXPECT_EQ(r->items[0].second, 2u);
  EXPECT_EQ(r->items[1].first->id, 1u);
  EXPECT_EQ(r->items[1].first->external_id, 12u);
  EXPECT_EQ(r->items[1].second, 1u);
  EXPECT_EQ(total_item_demand(*r), 3u);
  // The width is the demanded area over the usable height: two items of 5 x 10 and one of 4 x 4
  // give 116 / 10 = 11.6.
  EXPECT_FLOAT_EQ(r->strip.width, (2 * 50.0f + 16.0f) / 10.0f);
  EXPECT_EQ(r->strip.height, 10.0f);
  EXPECT_EQ(r->strip.cde_config, plain_import_config().cde_config);
}

TEST(BuildSPInstance, SeparationOffsetsItemsAndStrip) {
  // The separation takes 2 off the height of 12, which leaves 10 usable, and is added back to the
  // width.
  auto r = build_sp_instance(plain_import_config(), input({rectangle_item(1, 2, 5, 10)}, 2, 12));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->strip.width, 12.0f);  // 2 + 100 / 10
  // Each side carries half of the separation, so two neighbouring items together keep the full
  // distance of 2.
  EXPECT_EQ(r->strip.modification.offset_distance, 1.0f);
  EXPECT_FALSE(r->strip.modification.max_area_change);
  EXPECT_FALSE(r->strip.modification.concavity_closing);
  const Item& item = *r->items[0].first;
  EXPECT_EQ(item.original_shape->modification.offset_distance, 1.0f);
  EXPECT_FLOAT_EQ(item.original_shape->shape.area, 50.0f);
  // The centred 5 x 10 item reaches 2.5 and -5; growing it by 1 moves these to 3.5 and -6. The
  // original area above stays 50.
  EXPECT_NEAR(item.collision_shape->bbox.x_max, 3.5f, 1e-5f);
  EXPECT_NEAR(item.collision_shape->bbox.y_min, -6.0f, 1e-5f);

  Container c = container_from_strip(r->strip).value();
  // The original outline is the full 12 x 12 strip. A container shrinks where an item grows, so
  // its collision shape runs from 1 to 11.
  EXPECT_FLOAT_EQ(c.original_shape->shape.area, 144.0f);
  EXPECT_EQ(c.original_shape->mode, ModificationMode::Shrink);
  EXPECT_NEAR(c.collision_shape->bbox.x_min, 1.0f, 1e-5f);
  EXPECT_NEAR(c.collision_shape->bbox.y_max, 11.0f, 1e-5f);
}

TEST(BuildSPInstance, NegativeZeroSeparationOffsetsNothing) {
  ImportConfig config = plain_import_config();
  // The separation replaces the offset from the configuration, even when it is zero. Negative zero
  // compares equal to zero, so it passes the sign check and leaves no offset at all instead of one
  // of -0.
  config.modification.offset_distance = 5.0f;  // never used
  auto r = build_sp_instance(config, input({rectangle_item(1, 3, 5, 10)}, -0.0f, 10));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->strip.width, 15.0f);
  EXPECT_FALSE(r->strip.modification.offset_distance);
  EXPECT_FALSE(r->items[0].first->original_shape->modification.offset_distance);
  EXPECT_EQ(r->items[0].first->collision_shape->bbox, (Rect{-2.5f, -5, 2.5f, 5}));
}

TEST(ContainerFromStrip, RectangleError) {
  Strip strip;
  strip.height = 5;
  strip.width = 0;
  auto r = container_from_strip(strip);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            (CollisionError{CollisionErrorKind::Input, "invalid rectangle, x_min: 0, x_max: 0, y_min: 0, y_max: 5"}));
  // A NaN height is refused by the rectangle itself and not earlier, as the message with all four
  // bounds shows.
  strip.width = 10;
  strip.height = kNaN;
  EXPECT_EQ(container_from_strip(strip).error().message,
            "invalid rectangle, x_min: 0, x_max: 10, y_min: 0, y_max: NaN");
}

// Outlines of several kinds and sizes, so the tasks take unequal time.
SPInstanceInput mixed_input(std::size_t n) {
  std::vector<ItemInput> items;
  for (std::size_t i = 0; i < n; ++i) {
    // Sizes run from 5 to 11 and repeat after seven items.
    const float s = 5.0f + float(i % 7);
    if (i % 3 == 0) {
      items.push_back(rectangle_item(100 + i, 1 + i % 3, s, 2 * s));
    } else {
      std::vector<Point> pts;
      // 8, 14, 20, 26 or 32 vertices. The count is even, so the long and short radii below still
      // alternate where the outline closes.
      const int m = 8 + int(i % 5) * 6;
      for (int k = 0; k < m; ++k) {
        const double a = 2 * 3.141592653589793 * k / m;
        const double r = (k % 2 ? 0.6 : 1.0) * s;
        pts.push_back({float(r * std::cos(a)), float(r * std::sin(a))});
      }
      // Items whose index is a multiple of 4 get a demand of 0 here and are dropped. Of 24 items
      // these are 4, 8, 16 and 20, which leaves 20 in the instance.
      items.push_back(outline_item(100 + i, i % 4, pts));
    }
  }
  return input(std::move(items), 0.5f, 100);
}

TEST(BuildSPInstance, ThreadCountDoesNotChangeTheInstance) {
  // The build on one thread is the reference. Points and poles are compared exactly, without a
  // tolerance, because the same item must go through the same arithmetic whichever thread takes
  // it.
  const SPInstanceInput in = mixed_input(24);
  const SPInstance one = build_sp_instance(optimizer_import_config(), in, 1).value();
  for (std::size_t threads : {2u, 8u}) {
    const SPInstance many = build_sp_instance(optimizer_import_config(), in, threads).value();
    ASSERT_EQ(many.items.size(), one.items.size());
    EXPECT_EQ(many.strip.width, one.strip.width);
    for (std::size_t i = 0; i < one.items.size(); ++i) {
      const Item& a = *one.items[i].first;
      const Item& b = *many.items[i].first;
      EXPECT_EQ(b.id, i);
      EXPECT_EQ(b.external_id, a.external_id);
      EXPECT_EQ(many.items[i].second, one.items[i].second);
      EXPECT_EQ(b.collision_shape->points, a.collision_shape->points);
      EXPECT_EQ(b.collision_shape->surrogate->poles, a.collision_shape->surrogate->poles);
    }
  }
}

TEST(BuildSPInstance, OneFailingItemFailsTheBuild) {
  SPInstanceInput in = mixed_input(24);
  // Item 17 would have had a demand of 17 % 4 = 1, so replacing it keeps the set of wanted items
  // and puts the failure in the middle of the work.
  in.items[17] = holed_item(117, 1);
  for (std::size_t threads : {1u, 2u, 8u}) {
    auto r = build_sp_instance(optimizer_import_config(), in, threads);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (CollisionError{CollisionErrorKind::Input, "item 117 has unsupported holes"}));
  }
}

TEST(BuildSPInstance, BrokenInvariantInATaskComesBackAsItsError) {
  const SPInstanceInput in = mixed_input(24);
  // Breaks an invariant inside the preparation of one item, which may run on a worker thread. The
  // failure has to reach the calling thread, where guard_invariants turns it into an error value.
  // Index 13 occurs because 20 items are wanted.
  const inner::ItemImporter importer = [](const ImportConfig& c, const ItemInput& item, std::uint64_t index) {
    if (index == 13) fatal("Item indices should match their positions");
    return inner::import_item(c, item, index);
  };
  for (std::size_t threads : {1u, 2u, 8u}) {
    auto r = guard_invariants([&] { return inner::build_sp_instance(optimizer_import_config(), in, threads, importer); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              (CollisionError{CollisionErrorKind::Invariant, "Item indices should match their positions"}));
  }
}

// The stop test is asked before each distinct item's preparation: firing
// at the k-th ask stops the build there; never firing builds the instance
// the plain build makes.
TEST(BuildSPInstance, StopTestEndsThePreparation) {
  const SPInstanceInput in = mixed_input(24);
  const SPInstance plain = build_sp_instance(optimizer_import_config(), in, 1).value();
  struct Case {
    int fire_at;  // 0: never
    std::size_t threads;
  } cases[] = {{1, 1}, {5, 1}, {1, 4}, {5, 4}, {0, 1}, {0, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "fire at " << c.fire_at << ", " << c.threads << " threads");
    // Atomic because several workers may ask at once. The comparison is true for exactly one ask,
    // so with 4 threads the build must remember that answer although later asks return false.
    std::atomic<int> asked{0};
    auto r = build_sp_instance_until(
        optimizer_import_config(), in, [&] { return ++asked == c.fire_at; }, c.threads);
    if (c.fire_at == 0) {
      ASSERT_TRUE(r);
      ASSERT_EQ(r->items.size(), plain.items.size());
      for (std::size_t i = 0; i < plain.items.size(); ++i)
        EXPECT_EQ(r->items[i].first->collision_shape->points, plain.items[i].first->collision_shape->points);
      EXPECT_GT(asked, 5);  // asked for each distinct outline
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (CollisionError{CollisionErrorKind::Input, "instance preparation stopped"}));
    // With more threads, other workers may ask again before they notice the stop, so the exact
    // count holds for one thread alone.
    if (c.threads == 1) {
      EXPECT_EQ(asked, c.fire_at);  // nothing prepared after the stop
    }
  }
}

TEST(BuildSPInstance, ItemsOfOneOutlinePrepareItOnce) {
  // Items 1, 2 and 4 share this outline and item 3 differs in one coordinate, 4.5 instead of 4.
  // Four items therefore need two preparations.
  const std::vector<Point> star{{0, 0}, {10, 0}, {10, 10}, {5, 4}, {0, 10}};
  ItemInput a = outline_item(1, 2, star);
  ItemInput b = outline_item(2, 1, star);  // same outline, its own turns and quality
  b.rotations.value = RotationInput::Discrete{{0, 90}};
  b.min_quality = 3;
  ItemInput c = outline_item(3, 1, {{0, 0}, {10, 0}, {10, 10}, {5, 4.5f}, {0, 10}});
  ItemInput d = outline_item(4, 1, star);
  std::atomic<int> prepared{0};
  const inner::ItemImporter importer = [&](const ImportConfig& cfg, const ItemInput& item, std::uint64_t index) {
    ++prepared;
    return inner::import_item(cfg, item, index);
  };
  for (std::size_t threads : {1u, 4u}) {
    // The counter serves both rounds, so each one starts again from zero.
    prepared = 0;
    auto r = inner::build_sp_instance(optimizer_import_config(), input({a, b, c, d}, 0.5f, 100), threads, importer);
    ASSERT_TRUE(r);
    EXPECT_EQ(prepared, 2);
    const auto& items = r->items;
    ASSERT_EQ(items.size(), 4u);
    const Item& first = *items[0].first;
    // Positions 1 and 3 hold the twins of item 0. They share its shapes but keep their own ids;
    // the external ids were given as 1 to 4, hence k + 1.
    for (std::size_t k : {1u, 3u}) {
      const Item& twin = *items[k].first;
      EXPECT_EQ(twin.collision_shape, first.collision_shape);  // the same shared shapes
      EXPECT_EQ(twin.original_shape, first.original_shape);
      EXPECT_EQ(twin.id, k);
      EXPECT_EQ(twin.external_id, k + 1);
    }
    EXPECT_NE(items[2].first->collision_shape, first.collision_shape);
    // Rotations, minimum quality and demand belong to the item and not to the outline, so sharing
    // must not copy them from the first item.
    EXPECT_EQ(items[1].first->min_quality, 3u);
    EXPECT_FALSE(items[0].first->min_quality);
    EXPECT_FALSE(items[1].first->orientations == first.orientations);
    EXPECT_EQ(items[1].second, 1u);
    EXPECT_EQ(items[0].second, 2u);
    // The shared shape is what the item's own preparation makes.
    ImportConfig own = optimizer_import_config();
    own.modification.offset_distance = 0.25f;  // half the separation, as the instance sets it
    const auto alone = import_item(own, b, 1);
    ASSERT_TRUE(alone);
    EXPECT_EQ((*alone)->collision_shape->points, items[1].first->collision_shape->points);
    EXPECT_EQ((*alone)->orientations, items[1].first->orientations);
  }
  // A twin's own checks still hold.
  b.min_quality = 10;
  // Item b takes its shapes from a, yet its minimum quality of 10 must still be refused; a check
  // made only while an outline is prepared would miss it.
  auto r = build_sp_instance(optimizer_import_config(), input({a, b}, 0.5f, 100), 2);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Item minimum quality must be below 10");
}

TEST(NewSPInstance, IndicesMustMatchPositions) {
  // Imported with index 1 but placed at position 0 below, which breaks the rule that an item's id
  // is its place in the list.
  auto item = import_item(plain_import_config(), rectangle_item(1, 1, 5, 5), 1).value();
  auto r = new_sp_instance({{item, 1}}, Strip{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (CollisionError{CollisionErrorKind::Invariant, "Item indices should match their positions"}));
}

}  // namespace
}  // namespace torvane::collision
