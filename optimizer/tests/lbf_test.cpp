/*
 * Checks the construction of a first layout: items are placed one by one in a fixed order, the
 * strip is widened by a factor of 1.2 when an item finds no place, and it is fitted to the items
 * after a success. run_lbf creates the start, runs place_all under log capture and then moves the
 * problem out of the start. The tests judge the layout, the final strip width and the number of
 * widening messages.
 */
#include "optimizer/lbf.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "collision/layout.hpp"
#include "collision/tests/shape_log_capture.hpp"
#include "optimizer/tests/optimizer_fixtures.hpp"

namespace torvane::optimizer {
namespace {

using collision::testing::ScopedShapeLog;
using collision::testing::ShapeLogCapture;
using namespace testing;

// Relies on the wording of the log message: if that changes, the count drops to 0.
std::size_t widenings(const ShapeLogCapture& log) {
  return static_cast<std::size_t>(std::count_if(log.lines.begin(), log.lines.end(), [](const std::string& l) {
    return l.find("expanding strip width") != std::string::npos;
  }));
}

// Runs the construction from a start of the given width with the lbf events captured.
struct LoggedRun {
  // Two levels: the outer result carries a collision engine error, the inner one tells whether the
  // items all found a place.
  collision::Result<ConstructionOutcome> outcome;
  collision::SPProblem problem;
  ShapeLogCapture log{kLbfLogTarget};
};
// A width of 0 keeps the one the instance came with. The capture ends with the inner block, so
// only messages from place_all are counted.
LoggedRun run_lbf(collision::SPInstance inst, std::uint64_t seed, float width = 0.0f) {
  if (width > 0.0f) inst.strip.width = width;
  base::Xoshiro256pp rng(seed);
  LbfStart start = LbfStart::create(inst, rng).value();
  LoggedRun run;
  {
    ScopedShapeLog scope(run.log);
    run.outcome = start.place_all();
  }
  run.problem = std::move(start).take_problem();
  return run;
}

// The 20 x 20 item has the largest key and leads. The two 10 x 10 kinds tie, so index 0 comes
// before index 1, whose three copies follow one another.
TEST(LbfStart, OrderByKeyThenIndexWithCopiesInARow) {
  const collision::SPInstance inst = make_instance(
      {rectangle_item(1, 1, 10, 10), rectangle_item(2, 3, 10, 10), rectangle_item(3, 1, 20, 20)}, 30);
  const collision::SPProblem p = collision::new_sp_problem(inst).value();
  EXPECT_EQ(construction_order(p), (std::vector<std::size_t>{2, 0, 1, 1, 1}));
}

TEST(LbfStart, PlacesWithoutWideningAndFitsTheStrip) {
  const LoggedRun run = run_lbf(make_instance({fixed(rectangle_item(1, 2, 10, 10))}, 21), 1, 100);
  ASSERT_TRUE(run.outcome.value());
  EXPECT_EQ(widenings(run.log), 0u);
  const collision::SPProblem& p = run.problem;
  EXPECT_EQ(p.layout.placed_items.size(), 2u);
  EXPECT_TRUE(collision::is_feasible(p.layout).value());
  // Stacked at the left: the strip shrinks to about one square.
  EXPECT_GT(p.strip.width, 10.0f);
  EXPECT_LT(p.strip.width, 10.1f);
  EXPECT_NE(run.log.lines.front().find("[CONSTR] placing items in order: [0, 0]"), std::string::npos);
}

// At height 11 nothing fits above the bar, so the square needs 30 + 10 = 40. One widening gives 35
// x 1.2 = 42, and the final fit brings that down to about 40. The bar's centre at x = 15 shows
// that it still stands at the left edge.
TEST(LbfStart, WidensByAFifthPerFailureKeepingEarlierCopies) {
  // The long bar goes first and fills 30 of 35; the square needs 40.
  const LoggedRun run = run_lbf(
      make_instance({fixed(rectangle_item(1, 1, 10, 10)), fixed(rectangle_item(2, 1, 30, 10))}, 11), 2, 35);
  ASSERT_TRUE(run.outcome.value());
  EXPECT_EQ(widenings(run.log), 1u);
  const collision::SPProblem& p = run.problem;
  ASSERT_EQ(p.layout.placed_items.size(), 2u);
  for (auto [key, placed] : p.layout.placed_items)
    if (placed.item->id == 1) {
      EXPECT_NEAR(placed.d_transf.translation.first, 15.0f, 0.05f);
    }
  EXPECT_TRUE(collision::is_feasible(p.layout).value());
  EXPECT_NEAR(p.strip.width, 40.0f, 0.1f);
}

TEST(LbfStart, ItemThatFitsNowhereNamesItsIndex) {
  // 10 x 30 cannot stand in a strip 20 high: widths 15, 18, ..., 53.75, then
  // 1.2 x 53.75 reaches 2 x (10 x 10 diameters + the tall one's).
  const collision::SPInstance inst =
      make_instance({fixed(rectangle_item(1, 1, 4, 4)), fixed(rectangle_item(2, 1, 10, 30))}, 20);
  const LoggedRun run = run_lbf(inst, 3);
  const collision::Result<ConstructionOutcome>& r = run.outcome;
  ASSERT_TRUE(r);
  ASSERT_FALSE(*r);
  EXPECT_EQ(r->error(), ConstructionError{1});
  EXPECT_EQ(construction_error_message(r->error()), "could not construct an initial placement for item 1");
  // Twice the sum of both diameters: 2 x (5.66 + 31.62), about 74.6. A widening that would reach
  // this is not made. The loop repeats the same float multiplication, so w ends as the last width
  // tried, and a failed construction leaves the strip there.
  const float limit = 2.0f * (std::sqrt(32.0f) + std::sqrt(1000.0f));
  float w = inst.strip.width;
  std::size_t expected = 0;
  while (1.2f * w < limit) {
    w *= 1.2f;
    ++expected;
  }
  EXPECT_EQ(widenings(run.log), expected);
  EXPECT_GT(expected, 3u);
  EXPECT_FLOAT_EQ(run.problem.strip.width, w);
}

}  // namespace
}  // namespace torvane::optimizer
