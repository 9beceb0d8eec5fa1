// Layout validation of a nest result: spacing within and beyond the check's
// 0.02 mm, each finding kind, locked copies, short layouts, and a mirrored
// twin checked with its own outline.
#include <gtest/gtest.h>

#include <memory>

#include "geometry/mirror.hpp"
#include "kernel/pline.hpp"
#include "nest/place/validate.hpp"

namespace {

using namespace torvane;
using namespace torvane::nest;
using kernel::P;

std::shared_ptr<const geometry::Part> validate_part(std::vector<P> pts, unsigned id) {
  std::vector<kernel::PlineVertex> vs;
  for (P p : pts) vs.push_back({p.x, p.y, 0.0});
  return std::make_shared<const geometry::Part>(geometry::new_part_with_issues(
      base::uuid_from_value(id), "p", {}, {0, kernel::pline_from_vertices(vs, true), geometry::ContourRole::Outer},
      {}, {}));
}

std::shared_ptr<const geometry::Part> validate_square(double side, unsigned id) {
  return validate_part({{0, 0}, {side, 0}, {side, side}, {0, side}}, id);
}

NestInput validate_input(std::vector<std::shared_ptr<const geometry::Part>> parts, double spacing) {
  NestInput in;
  in.usable = {{0, 0}, {200, 100}};
  in.spacing = spacing;
  unsigned n = 100;
  for (auto& p : parts) in.items.push_back({p, {}, base::uuid_from_value(n++), false});
  return in;
}

PlacedInstance at(const NestInput& in, std::size_t i, double x, double y, double rot = 0) {
  return {in.items[i].id, geometry::Placement{x, y, rot, false, 0}};
}

TEST(ValidateLayout, FindingsThatNameACopy) {
  const auto sq = validate_square(10, 1);
  const NestInput in = validate_input({sq, sq}, 1.0);
  EXPECT_TRUE(validate_layout(in, {}));
  struct Case {
    const char* what;
    double x0, y0, x1, y1;
    bool valid;
  };
  // Centres 11 apart leave the spacing exactly; 0.02 less is still clean,
  // 0.03 less is too close.
  const Case cases[] = {{"at the spacing", 20, 20, 31, 20, true},
                        {"0.02 closer", 20, 20, 30.98, 20, true},
                        {"0.03 closer", 20, 20, 30.97, 20, false},
                        {"overlap", 20, 20, 25, 20, false},
                        {"off the sheet", 20, 20, 197, 20, false},
                        {"in the margin", 20, 20, 194.8, 20, false}};
  for (const Case& c : cases) {
    const std::vector<PlacedInstance> layout = {at(in, 0, c.x0, c.y0), at(in, 1, c.x1, c.y1)};
    EXPECT_EQ(validate_layout(in, layout), c.valid) << c.what;
  }
  // A short layout checks only the copies it covers.
  const std::vector<PlacedInstance> one = {at(in, 0, 20, 20)};
  EXPECT_TRUE(validate_layout(in, one));
}

TEST(ValidateLayout, LockedCopies) {
  const auto sq = validate_square(10, 1);
  NestInput in = validate_input({sq}, 1.0);
  for (double x : {50.0, 55.0}) {
    FixedItem f;
    f.part = sq;
    f.x = x;
    f.y = 50;
    in.fixed.push_back(f);
  }
  FixedItem cut;
  cut.kind = FixedKind::cut_area;
  cut.part = sq;
  cut.x = 20;
  cut.y = 20;
  in.fixed.push_back(cut);  // areas already cut are not copies to check
  const std::vector<PlacedInstance> apart = {at(in, 0, 20, 20)};
  EXPECT_TRUE(validate_layout(in, apart)) << "two overlapping locked copies do not count";
  const std::vector<PlacedInstance> over = {at(in, 0, 52, 50)};
  EXPECT_FALSE(validate_layout(in, over)) << "a copy over a locked copy does";
  EXPECT_EQ(fixed_copy_id(258).bytes,
            (std::array<std::uint8_t, 16>{'l', 'o', 'c', 'k', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}));
}

TEST(ValidateLayout, MirroredTwinHasItsOwnOutline) {
  // An L with arms along the bottom and the left; its twin's arms run along
  // the bottom and the right, leaving the upper left free, where a small
  // square sits. Checked with the original's outline the square would lie
  // in the left arm.
  const auto ell = validate_part({{0, 0}, {40, 0}, {40, 10}, {10, 10}, {10, 40}, {0, 40}}, 1);
  const auto twin = std::make_shared<const geometry::Part>(geometry::mirror_part(*ell));
  ASSERT_EQ(twin->id, geometry::mirrored_part_id(ell->id));
  const auto small = validate_square(5, 3);
  const NestInput in = validate_input({twin, small, ell}, 1.0);
  const std::vector<PlacedInstance> layout = {at(in, 0, 30, 30), at(in, 1, 14.5, 32.5), at(in, 2, 130, 60)};
  OverlapShapeCache cache;
  EXPECT_TRUE(validate_layout(in, layout, cache));
  EXPECT_TRUE(cache.find({ell->id, rotation_key(0), false}));
  EXPECT_TRUE(cache.find({twin->id, rotation_key(0), false}));
  const NestInput plain = validate_input({ell, small, ell}, 1.0);
  EXPECT_FALSE(validate_layout(plain, layout)) << "the original's outline puts the square in its arm";
}

}  // namespace
