// Output records from nester placements, a placement map and rows, the sheet
// limit of an input and the strip width range of a problem.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "nest/search/genome.hpp"
#include "nest/race/run_records.hpp"

namespace {

using namespace torvane;
using namespace torvane::nest;

// Item i gets the id value i + 1, so ids are distinct and repeatable between calls, and a test can
// name a value outside the list, such as 99.
std::vector<NestItem> items_of(unsigned n) {
  std::vector<NestItem> items(n);
  for (unsigned i = 0; i < n; ++i) items[i].id = base::uuid_from_value(i + 1);
  return items;
}

// Part 0 is a 10 by 4 box that becomes 4 by 10 in its 90.0 orientation; part 1 has a single
// orientation at 30.0. Instances 0 and 2 are copies of part 0.
NestProblem two_part_problem() {
  NestProblem p;
  NestPart a;
  a.orientations = {{-5, -2, 5, 2, 0.0}, {-2, -5, 2, 5, 90.0}};
  NestPart b;
  b.orientations = {{-1, -3, 1, 3, 30.0}};
  p.parts = {a, b};
  p.instance_part = {0, 1, 0};
  p.sheet_box = {{0, 0}, {100, 50}};
  return p;
}

TEST(RunRecords, BuildOutputPlacementsPairsToTheShorterList) {
  const NestProblem problem = two_part_problem();
  const auto items = items_of(3);
  // The first number is an index into the part's orientations, not an angle: instance 0 is of part
  // 0, whose orientation 1 gives the 90.0 expected below. The last number is the sheet.
  const NestPlacements placements = {NestPlacement{1, 10, 20, 2}, std::nullopt};
  const auto out = build_output_placements(items, placements, problem);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].id, items[0].id);
  EXPECT_EQ(out[0].placed, (geometry::Placement{10, 20, 90.0, false, 2}));
  EXPECT_EQ(out[1].id, items[1].id);
  EXPECT_FALSE(out[1].placed);
  // Here the items are the shorter list: one item against three placements gives one record.
  EXPECT_EQ(build_output_placements(items_of(1), NestPlacements(3), problem).size(), 1u);
}

TEST(RunRecords, RecordsFromAMapAndFromRows) {
  const auto items = items_of(3);
  EXPECT_EQ(output_records_from_map(items, {}),
            (std::vector<PlacedInstance>{{items[0].id, {}}, {items[1].id, {}}, {items[2].id, {}}}));
  std::unordered_map<base::Uuid, geometry::Placement> map;
  map[items[2].id] = {1, 2, 3, true, 4};
  // No item has the id 99. The record count below stays at three because the items drive the
  // output, not the map's entries.
  map[base::uuid_from_value(99)] = {};
  const auto out = output_records_from_map(items, map);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_FALSE(out[0].placed);
  EXPECT_EQ(out[2].placed, map[items[2].id]);

  // Rows carry no ids and pair with items by position, so one row for three items gives one
  // record.
  const std::vector<std::optional<geometry::Placement>> rows = {geometry::Placement{5, 6, 90, false, 0}};
  const auto r = rows_output_records(items, rows);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].placed, rows[0]);
}

TEST(RunRecords, SheetLimit) {
  NestInput in;
  // Zero and negative limits become 1; from 1 upwards the value passes through unchanged.
  for (auto [given, want] : {std::pair{0, 1u}, {-3, 1u}, {1, 1u}, {50, 50u}}) {
    in.max_sheets = given;
    EXPECT_EQ(sheet_limit(in), want) << given;
  }
}

TEST(RunRecords, GenomeListsReadShort) {
  // Genome lists shorter than the part count read as absent and false.
  SearchGenome g;
  g.all_turns = {true};
  EXPECT_TRUE(all_turns_of(g, 0));
  EXPECT_FALSE(all_turns_of(g, 5));
  EXPECT_FALSE(pattern_gene(g, 0));
}

}  // namespace
