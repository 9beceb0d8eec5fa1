// Blocks of identical rectangles: which copies group together, the block
// sizes the plans choose, the derived ids, splitting, and a placed block
// expanded back into its members with independent geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <tuple>
#include <vector>

#include "base/uuid.hpp"
#include "geometry/place.hpp"
#include "nest/patterns/blocks.hpp"
#include "nest/problem/numbers.hpp"

namespace {

using namespace torvane;
using namespace torvane::nest;
using kernel::P;

// A w x h rectangle turned by `turn_deg` about the origin.
std::shared_ptr<const geometry::Part> block_test_rect(double w, double h, double turn_deg = 0.0,
                                                      bool bevelled = false) {
  // The corners are turned counterclockwise about (0, 0) and keep their drawn order, so a turned
  // rectangle has no side along x or y but the same ring direction and area.
  const double a = turn_deg * std::numbers::pi / 180.0;
  std::vector<P> pts;
  for (const P p : {P{0, 0}, P{w, 0}, P{w, h}, P{0, h}}) {
    pts.push_back(turn_deg == 0.0 ? p
                                  : P{p.x * std::cos(a) - p.y * std::sin(a), p.x * std::sin(a) + p.y * std::cos(a)});
  }
  geometry::Contour outer{0, kernel::pline_from_points(pts, true), geometry::ContourRole::Outer};
  // Every rectangle carries id 7 and the name "plate", whatever its size or turn. Parts that a
  // test expects to stay apart therefore have to be told apart by their geometry or bevels, not by
  // their part id.
  auto part = geometry::new_part_with_issues(base::uuid_from_value(7), "plate", {}, std::move(outer), {}, {});
  // One default bevel entry is enough to count as bevelled. It has to be added here, while the
  // part is still mutable, because the returned pointer is to a const Part.
  if (bevelled) part.bevels.push_back({});
  return std::make_shared<const geometry::Part>(std::move(part));
}

NestInput block_test_input(const std::vector<std::shared_ptr<const geometry::Part>>& parts, Turns turns,
                           kernel::Rect usable = {{0, 0}, {1000, 1000}}) {
  NestInput in;
  // The cut sharing values (2 and 3) and the spacing are defaults; a test that needs other numbers
  // overwrites them on the returned input.
  in.share_cuts = ShareCuts{2.0, 3.0};
  in.spacing = 5.0;
  in.usable = usable;
  in.turns = turns;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Copy ids follow the position, 100 + i, so a test can name the copy it expects in a block as
    // in.items[i].id. Several items may point to the same Part; only this id tells them apart.
    in.items.push_back(NestItem{parts[i], {}, base::uuid_from_value(100 + i), false});
  }
  return in;
}

using BlockGrid = std::pair<std::uint64_t, std::uint64_t>;

// (cell w, cell h, members) of each block.
using BlockShape = std::tuple<double, double, std::size_t>;
// Rows and columns are left out, so tests that compare these shapes check the cell size and the
// number of members but not how the grid is arranged.
std::vector<BlockShape> block_shapes_of(const std::vector<PartBlock>& blocks) {
  std::vector<BlockShape> out;
  for (const PartBlock& b : blocks) out.emplace_back(b.cell_w, b.cell_h, b.member_placements.size());
  return out;
}

TEST(BuildBlocks, GroupsCopiesByCellSize) {
  const auto tall = block_test_rect(50, 100);
  const auto wide = block_test_rect(100, 50);
  // These two heights sit on either side of the grouping tolerance: 50.01 still joins the 50 mm
  // copies and 50.02 does not.
  const auto wide_plus = block_test_rect(100, 50.01);
  const auto wide_more = block_test_rect(100, 50.02);
  const auto turned30 = block_test_rect(100, 50, 30);
  const auto bevelled = block_test_rect(100, 50, 0, true);
  struct Case {
    const char* name;
    std::vector<std::shared_ptr<const geometry::Part>> parts;
    Turns turns;
    std::vector<BlockShape> expected;
  };
  // Blocks are compared by index, so their order counts as well. When quarter turns are allowed
  // the cell is given long side first, 100 x 50; as drawn, the tall copies keep their 50 x 100
  // cell. Laying the rectangle drawn at 30 degrees flat takes 150 or 330 degrees more, which are
  // multiples of 15 but not of 45 or 90.
  const std::vector<Case> cases = {
      {"tall and wide share a cell when turning", {tall, wide}, Turns::turns_90, {{100, 50, 2}}},
      {"as drawn they stay apart", {tall, tall, wide, wide}, Turns::as_drawn, {{50, 100, 2}, {100, 50, 2}}},
      {"as drawn, one of each makes nothing", {tall, wide}, Turns::as_drawn, {}},
      {"0.01 mm apart share a group", {wide, wide_plus}, Turns::turns_90, {{100, 50, 2}}},
      {"0.02 mm apart do not", {wide, wide_more}, Turns::turns_90, {}},
      {"a bevelled part never joins", {wide, bevelled}, Turns::turns_90, {}},
      {"a turned rectangle needs turns", {wide, turned30}, Turns::as_drawn, {}},
      {"30 degrees is no quarter turn", {wide, turned30}, Turns::turns_90, {}},
      {"nor a multiple of 45", {wide, turned30}, Turns::turns_45, {}},
      {"but a multiple of 15", {wide, turned30}, Turns::turns_15, {{100, 50, 2}}},
      {"and any turn", {wide, turned30}, Turns::any, {{100, 50, 2}}},
  };
  for (const Case& c : cases) {
    const auto lists = build_blocks(block_test_input(c.parts, c.turns), {});
    // One plan comes back even when nothing groups; it is then an empty list, so lists[0] can be
    // read for the cases that expect no block.
    ASSERT_EQ(lists.size(), 1u) << c.name;
    const auto got = block_shapes_of(lists[0]);
    ASSERT_EQ(got.size(), c.expected.size()) << c.name;
    // The sizes of a turned rectangle come from sines and cosines, so they are compared with a
    // tolerance, while member counts must match exactly.
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(std::get<0>(got[i]), std::get<0>(c.expected[i]), 1e-6) << c.name;
      EXPECT_NEAR(std::get<1>(got[i]), std::get<1>(c.expected[i]), 1e-6) << c.name;
      EXPECT_EQ(std::get<2>(got[i]), std::get<2>(c.expected[i])) << c.name;
    }
  }
}

TEST(BuildBlocks, MemberTurnsLayEveryCellLongSideAlongX) {
  const auto lists =
      build_blocks(block_test_input({block_test_rect(50, 100), block_test_rect(100, 50, 30)}, Turns::any), {});
  ASSERT_EQ(lists[0].size(), 1u);
  const auto& members = lists[0][0].member_placements;
  ASSERT_EQ(members.size(), 2u);
  // 270 degrees would lay this rectangle flat too, as 330 would the next one; the test fixes the
  // smaller of the two turns in both cases.
  EXPECT_EQ(members[0].placed->rotation_deg, 90.0);
  // Drawn at 30 degrees: 60 more stands it upright, 150 lays it flat.
  EXPECT_NEAR(members[1].placed->rotation_deg, 150.0, 1e-6);
}

TEST(BuildBlocks, SkippedCopiesNeverJoin) {
  const auto wide = block_test_rect(100, 50);
  const NestInput in = block_test_input({wide, wide, wide}, Turns::turns_90);
  // Skipping one of three copies leaves a pair, which still makes a block. Skipping two leaves a
  // single copy, and one copy alone makes no block.
  EXPECT_EQ(block_shapes_of(build_blocks(in, {in.items[0].id})[0]), (std::vector<BlockShape>{{100, 50, 2}}));
  EXPECT_TRUE(build_blocks(in, {in.items[0].id, in.items[2].id})[0].empty());
}

// Seven 100 x 50 copies, no gap, clearance or spacing, as drawn: 100.01 mm of
// height holds two rows; the width decides whether four columns fit.
TEST(BuildBlocks, SevenCopiesMakeOneTwoByThreeBlockAndOneSingle) {
  // Both widths end in 2 x 3, for different reasons. At 350 only three 100 mm columns fit. At 450
  // four would fit, but two full rows of four need eight copies and there are seven.
  for (const double usable_w : {350.0, 450.0}) {
    NestInput in = block_test_input(std::vector(7, block_test_rect(100, 50)), Turns::as_drawn,
                                    {{0, 0}, {usable_w, 120}});
    in.share_cuts = ShareCuts{0.0, 0.0};
    in.spacing = 0.0;
    const auto lists = build_blocks(in, {});
    ASSERT_EQ(lists.size(), 1u) << usable_w;
    ASSERT_EQ(lists[0].size(), 1u) << usable_w;
    EXPECT_EQ(lists[0][0].rows, 2u) << usable_w;
    EXPECT_EQ(lists[0][0].cols, 3u) << usable_w;
    // The members are the first six copies; the seventh stays single.
    EXPECT_EQ(lists[0][0].member_placements.back().id, in.items[5].id);
  }
}

TEST(BuildBlocks, LongBlocksAddHalvedAndShorterPlans) {
  // Twelve copies on a strip two rows high.
  const NestInput in = block_test_input(std::vector(12, block_test_rect(100, 50)), Turns::as_drawn,
                                  {{0, 0}, {2000, 130}});
  const auto lists = build_blocks(in, {});
  // Plan 0: one 2 x 6 block; halved (at most 3 along): two 2 x 3 blocks; the
  // three-to-one plan is the halved one again and is not repeated.
  ASSERT_EQ(lists.size(), 2u);
  ASSERT_EQ(lists[0].size(), 1u);
  EXPECT_EQ(BlockGrid(lists[0][0].rows, lists[0][0].cols), BlockGrid(2, 6));
  ASSERT_EQ(lists[1].size(), 2u);
  for (const auto& b : lists[1]) EXPECT_EQ(BlockGrid(b.rows, b.cols), BlockGrid(2, 3));
  // Both blocks have the same cell and grid, so only their members set them apart: the first
  // starts at copy 0, the second at copy 6.
  EXPECT_NE(lists[1][0].id, lists[1][1].id);
  EXPECT_EQ(lists[1][1].member_placements.front().id, in.items[6].id);
}

TEST(MakeBlock, DerivedIdsAndRecord) {
  const auto part = block_test_rect(100, 50);
  std::vector<BlockMember> members;
  for (unsigned i = 0; i < 6; ++i) members.push_back({part, base::uuid_from_value(0x1111 + i), 0.0});
  const PartBlock b = make_block(100, 50, 2, 3, 2, 3, 1, members);
  // The part id is built from the shape: 0x2710 is 10000 and 0x1388 is 5000, the cell sides in
  // hundredths of a millimetre, followed by 2 rows and 3 columns. No member id goes in, unlike the
  // block's own id below.
  EXPECT_EQ(base::uuid_text(b.part->id), "626c6f63-6b00-2710-0000-138800020003");
  // First member 00..1111, "block" at byte 0, k = 1 at byte 3.
  EXPECT_EQ(base::uuid_text(b.id), "626c6f62-6b00-0000-0000-000000001111");
  EXPECT_EQ(b.part->name, "plate");
  // The box holds the cells and the gaps between them: 3 * 100 + 2 * 2 = 304 by 2 * 50 + 2 = 102.
  // The area below counts the members alone, 30000, not the 31008 of the box.
  EXPECT_EQ(b.part->bbox, (kernel::Rect{{0, 0}, {304, 102}}));
  EXPECT_DOUBLE_EQ(b.part->area_mm2, 6 * 5000.0);
  // The outline lies 5 mm outside the box on each side, the sum of the gap 2 and the clearance 3.
  EXPECT_EQ(b.outline, (std::vector<P>{{-5, -5}, {309, -5}, {309, 107}, {-5, 107}}));
  // Members fill the grid row by row, so index 4 is the second column of the second row. Its
  // placement is the cell centre in the block's own coordinates: half a cell plus one pitch, where
  // a pitch is cell plus gap.
  EXPECT_EQ(b.member_placements[4].placed->x_mm, 50 + 102);
  EXPECT_EQ(b.member_placements[4].placed->y_mm, 25 + 52);

  // The name and source are taken from a member's part; with no members they fall back to "Block"
  // and a default source.
  const PartBlock empty = make_block(10, 10, 1, 2, 0, 0, 0, {});
  EXPECT_EQ(empty.part->name, "Block");
  EXPECT_EQ(empty.part->source, geometry::PartSource{});
  // Sizes that are no number give 0 in the id rather than undefined bits.
  const PartBlock odd = make_block(std::nan(""), -4, 1, 2, 0, 0, 0, members);
  // The NaN width and the negative height both become zero, while the grid, 1 by 2, is still
  // written.
  EXPECT_EQ(base::uuid_text(odd.part->id), "626c6f63-6b00-0000-0000-000000010002");
}

TEST(SplitBlock, HalvesAlongTheLongerSide) {
  const auto part = block_test_rect(40, 20);
  struct Case {
    std::uint64_t rows, cols;
    std::optional<std::pair<BlockGrid, BlockGrid>> halves;
  };
  // Length in millimetres decides the side, not the count: 2 x 2 cells of 40 x 20 at gap 2 measure
  // 82 x 42, so the columns are divided. An odd count gives the smaller half first, 5 rows into 2
  // and 3. Dividing 3 x 1 would leave a single copy as one half, and the result is no split.
  const std::vector<Case> cases = {
      {2, 2, {{{2, 1}, {2, 1}}}},
      {1, 4, {{{1, 2}, {1, 2}}}},
      {2, 3, {{{2, 1}, {2, 2}}}},
      {5, 1, {{{2, 1}, {3, 1}}}},
      {3, 1, std::nullopt},
      {1, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<std::shared_ptr<const geometry::Part>> parts(c.rows * c.cols, part);
    const NestInput in = block_test_input(parts, Turns::turns_90);
    std::vector<BlockMember> members;
    // The 90 degree turn does not follow from the cell size; it is a recognisable value that has
    // to reach both halves unchanged.
    for (const auto& item : in.items) members.push_back({item.part, item.id, 90.0});
    const PartBlock block = make_block(40, 20, c.rows, c.cols, 2, 3, 0, members);
    const auto split = split_block(block, 1, 1, in);
    ASSERT_EQ(split.has_value(), c.halves.has_value()) << c.rows << "x" << c.cols;
    if (!split) continue;
    EXPECT_EQ(BlockGrid(split->first.rows, split->first.cols), c.halves->first);
    EXPECT_EQ(BlockGrid(split->second.rows, split->second.cols), c.halves->second);
    // The halves hold the members in order, with their turns, at the new gap.
    std::vector<base::Uuid> ids;
    // Members are dealt out by list order, not by where they lay. In the 2 x 3 case the first half
    // takes members 0 and 1, though the first column of the old grid held 0 and 3.
    for (const auto* half : {&split->first, &split->second}) {
      for (const auto& m : half->member_placements) {
        ids.push_back(m.id);
        EXPECT_EQ(m.placed->rotation_deg, 90.0);
      }
    }
    std::vector<base::Uuid> expected;
    for (const auto& m : members) expected.push_back(m.instance_id);
    EXPECT_EQ(ids, expected);
    // The outline is rebuilt from the new gap and clearance, 1 + 1 = 2, rather than the 2 + 3 the
    // block was made with.
    EXPECT_EQ(split->first.outline[0], (P{-2, -2}));
    EXPECT_NE(split->first.id, split->second.id);
  }
}

TEST(SplitBlock, MembersMissingFromTheInputGiveNoSplit) {
  const auto part = block_test_rect(40, 20);
  NestInput in = block_test_input({part, part, part, part}, Turns::turns_90);
  std::vector<BlockMember> members;
  for (const auto& item : in.items) members.push_back({item.part, item.id, 0.0});
  const PartBlock block = make_block(40, 20, 2, 2, 2, 3, 0, members);
  // The block is made while all four copies are present, and a 2 x 2 block does split in the table
  // above. Removing one copy from the input is therefore what makes the split fail.
  in.items.pop_back();
  EXPECT_FALSE(split_block(block, 2, 3, in));
}

// A block laid at (x, y, 90 degrees) and expanded by the placement rule: the
// member outlines, placed with their own parts, lie exactly g apart inside
// the placed block rectangle.
TEST(MakeBlock, PlacedBlockExpandsToMembersGApart) {
  const double g = 1.5;
  const auto tall = block_test_rect(30, 60);  // turned 90 into a 60 x 30 cell
  const NestInput in = block_test_input(std::vector(6, tall), Turns::turns_90);
  std::vector<BlockMember> members;
  for (const auto& item : in.items) members.push_back({item.part, item.id, 90.0});
  const PartBlock block = make_block(60, 30, 2, 3, g, 4, 0, members);

  const geometry::Placement at{500, 300, 90, false, 0};
  const auto [blo, bhi] = geometry::placed_outline_extents(at, *block.part);
  std::vector<kernel::Rect> boxes;
  double area = 0;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const auto& cell = *block.member_placements[i].placed;
    // This is the expansion rule: the block's placement carries each cell centre onto the sheet,
    // that point becomes the member's position, and the two turns add up, here 90 + 90 = 180
    // degrees.
    const P centre = geometry::place_point(at, geometry::part_reference_point(*block.part), {cell.x_mm, cell.y_mm});
    const geometry::Placement member{centre.x, centre.y, reduce_degrees(cell.rotation_deg + at.rotation_deg), false,
                                     0};
    // The extents come from the member's own part, so the checks below compare two independently
    // built geometries; 1e-9 allows for rounding in the turns.
    const auto [lo, hi] = geometry::placed_outline_extents(member, *members[i].part);
    boxes.push_back({lo, hi});
    area += members[i].part->area_mm2;
    EXPECT_GE(lo.x, blo.x - 1e-9);
    EXPECT_GE(lo.y, blo.y - 1e-9);
    EXPECT_LE(hi.x, bhi.x + 1e-9);
    EXPECT_LE(hi.y, bhi.y + 1e-9);
  }
  // Turned by 90 the block's columns run up the sheet: member i + 1 sits
  // g above member i within a row, and the next row g to the left.
  EXPECT_NEAR(boxes[1].min.y - boxes[0].max.y, g, 1e-9);
  EXPECT_NEAR(boxes[2].min.y - boxes[1].max.y, g, 1e-9);
  EXPECT_NEAR(boxes[0].min.x - boxes[3].max.x, g, 1e-9);
  // At 180 degrees in total the 30 x 60 part stands upright again, so it is 30 wide on the sheet.
  EXPECT_NEAR(boxes[0].max.x - boxes[0].min.x, 30, 1e-9);
  EXPECT_DOUBLE_EQ(block.part->area_mm2, area);
}

TEST(CopyBlockList, CopiesOwnTheirParts) {
  const auto part = block_test_rect(40, 20);
  const PartBlock block = make_block(40, 20, 1, 2, 0, 0, 0, {{part, base::uuid_from_value(1), 0}, {part, base::uuid_from_value(2), 0}});
  const auto copy = copy_block_list({block});
  ASSERT_EQ(copy.size(), 1u);
  // A PartBlock holds its part by pointer, so copying the struct alone would share it. Different
  // addresses with equal contents show that the list copy made a new Part.
  EXPECT_NE(copy[0].part.get(), block.part.get());
  EXPECT_EQ(*copy[0].part, *block.part);
  EXPECT_EQ(copy[0].member_placements, block.member_placements);
}

}  // namespace
