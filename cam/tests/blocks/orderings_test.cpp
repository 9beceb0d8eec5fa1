// The block planners' event and link orders: latest timestamp first, first
// counter before second, equal timestamps in their input order.
#include "cam/blocks/orderings.hpp"

#include <gtest/gtest.h>

namespace torvane::cam {
namespace orderings_test {

TEST(BlockOrderings, EventsLatestFirstAndStable) {
  std::vector<BlockEvent> events = {
      FinalEdgeEvent{{2, 0}, 1}, PierceEvent{{1, 5}, {2}}, WholePartEvent{{2, 3}, {3}},
      FinalEdgeEvent{{2, 0}, 4},  // equal to the first: stays after it
  };
  order_events_latest_first(events);
  const std::vector<BlockEvent> want = {WholePartEvent{{2, 3}, {3}}, FinalEdgeEvent{{2, 0}, 1},
                                        FinalEdgeEvent{{2, 0}, 4}, PierceEvent{{1, 5}, {2}}};
  EXPECT_EQ(events, want);
}

TEST(BlockOrderings, LinksLatestFirstAndStable) {
  std::vector<CellLink> links = {{{2, 0}, 0, 1}, {{1, 5}, 1, 2}, {{2, 3}, 2, 3}, {{1, 5}, 9, 9}, {{0, 7}, 4, 5}};
  order_links_latest_first(links);
  const std::vector<CellLink> want = {{{2, 3}, 2, 3}, {{2, 0}, 0, 1}, {{1, 5}, 1, 2}, {{1, 5}, 9, 9}, {{0, 7}, 4, 5}};
  EXPECT_EQ(links, want);
}

}  // namespace orderings_test
}  // namespace torvane::cam
