// The neighbour test of the bevel-head planner.
#include <gtest/gtest.h>

#include <vector>

#include "cam/bevel_paths.hpp"

namespace torvane::cam {
namespace {

// A point inside an outline counts even at radius 0. Outside, the distance to the edge decides:
// (9.25, 5) lies 0.75 from the side x = 10, between the radii 0.7 and 0.8.
TEST(NeighbourOutlines, InsideOrWithinTheRadius) {
  const NeighbourOutlines none;
  EXPECT_FALSE(none.within({0, 0}, 100));
  const NeighbourOutlines n({kernel::pline_from_points(std::vector<P>{{10, 0}, {20, 0}, {20, 10}, {10, 10}}, true)});
  EXPECT_TRUE(n.within({15, 5}, 0));
  EXPECT_TRUE(n.within({9.25, 5}, 0.8));
  EXPECT_FALSE(n.within({9.25, 5}, 0.7));
  EXPECT_FALSE(n.within({0, 5}, 5));
  EXPECT_TRUE(n.within({0, 5}, 10.5));
}

}  // namespace
}  // namespace torvane::cam
