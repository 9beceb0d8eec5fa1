// The block pass steps: the sheet run's items (copies in holes and block
// members left out, one block item per block), the summary that compares
// results, and the blocks a result kept.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/uuid.hpp"
#include "nest/race/block_pass.hpp"

namespace {

using namespace torvane;
using namespace torvane::nest;
using namespace std::chrono_literals;

// A w x h rectangle with its corner at the origin, listed counter-clockwise. The id alone sets the
// uuid, so two calls with the same number give separate parts with equal ids.
std::shared_ptr<const geometry::Part> block_test_part(unsigned id, double w, double h) {
  const std::vector<kernel::P> pts{{0, 0}, {w, 0}, {w, h}, {0, h}};
  return std::make_shared<const geometry::Part>(geometry::new_part_with_issues(
      base::uuid_from_value(id), "p", {}, {0, kernel::pline_from_points(pts, true), geometry::ContourRole::Outer}, {},
      {}));
}

// The block's part and outline have fixed sizes whatever the members are: a 60 x 20 box, and the
// same box grown by 1 on each side. Ids from 800 and 900 up stay clear of the copies' 100s and
// 200s.
PartBlock block_of(std::span<const NestItem> members, unsigned id) {
  PartBlock b;
  b.part = block_test_part(900 + id, 60, 20);
  b.outline = {{-1, -1}, {61, -1}, {61, 21}, {-1, 21}};
  b.id = base::uuid_from_value(800 + id);
  // These ids are the block's only link to its copies, so leaving members out of a run has to work
  // through them. An empty span gives a block without members.
  for (const NestItem& m : members) b.member_placements.push_back({m.id, geometry::Placement{}});
  return b;
}

TEST(RunSheetWithBlocks, ItemsOutsideHolesAndBlocksThenTheBlocks) {
  const auto p = block_test_part(1, 10, 10);
  NestInput in;
  in.spacing = 3;
  in.max_sheets = 4;
  in.seconds = 9s;
  for (unsigned k = 0; k < 10; ++k) in.items.push_back({p, {}, base::uuid_from_value(100 + k), false});
  // The first and last copies, so a filter that skipped either end of the list would show.
  const UsedCopies in_holes{in.items[0].id, in.items[9].id};
  std::vector<NestInput> seen;
  std::vector<ArrangeProgress> reports;
  // Stands in for the sheet run: it keeps the input it was handed and reports once, which shows
  // that the progress callback passed on leads to the wrapper.
  const RunSheet runner = [&](NestInput sub, const ArrangeProgressCallback& progress) {
    seen.push_back(sub);
    progress({1, 2, 0.5, 0});
    NestOutcome out;
    out.warning = "w";
    return out;
  };
  const ArrangeProgressCallback wrapper = [&](const ArrangeProgress& r) { reports.push_back(r); };
  // The context holds pointers to these locals, so they must outlive both runs below.
  const SheetRunContext ctx{&in, &in_holes, &runner, &wrapper};

  const NestOutcome plain = run_sheet_with_blocks(ctx, {}, 2s);
  EXPECT_EQ(plain.warning, "w");
  ASSERT_EQ(seen.size(), 1u);
  ASSERT_EQ(seen[0].items.size(), 8u);
  EXPECT_EQ(seen[0].items.front().id, in.items[1].id);
  EXPECT_EQ(seen[0].seconds, 2s);
  EXPECT_EQ(seen[0].max_sheets, 4);
  EXPECT_EQ(seen[0].spacing, 3.0);
  EXPECT_EQ(reports.size(), 1u);

  // Copies 2 to 7 become members. With 0 and 9 in holes, only 1 and 8 remain, followed by the
  // block: three items.
  const std::vector<PartBlock> blocks{block_of(std::span(in.items).subspan(2, 6), 1)};
  run_sheet_with_blocks(ctx, blocks, 1s);
  ASSERT_EQ(seen[1].items.size(), 3u);
  EXPECT_EQ(seen[1].items[0].id, in.items[1].id);
  EXPECT_EQ(seen[1].items[1].id, in.items[8].id);
  const NestItem& b = seen[1].items[2];
  EXPECT_EQ(b.id, blocks[0].id);
  EXPECT_EQ(b.part, blocks[0].part);
  EXPECT_EQ(b.cover_points, blocks[0].outline);
  EXPECT_TRUE(b.is_block);
}

TEST(SheetResultSummary, BlocksCountTheirMembers) {
  const auto p = block_test_part(1, 10, 10);
  const auto q = block_test_part(2, 5, 4);
  NestInput in;
  for (unsigned k = 0; k < 6; ++k) in.items.push_back({p, {}, base::uuid_from_value(100 + k), false});
  in.items.push_back({p, {}, base::uuid_from_value(200), false});
  in.items.push_back({q, {}, base::uuid_from_value(201), false});
  in.items.push_back({q, {}, base::uuid_from_value(202), false});
  const std::vector<PartBlock> blocks{block_of(std::span(in.items).first(6), 1),
                                      block_of(std::span(in.items).first(0), 2)};
  const geometry::Placement here{};
  const std::vector<PlacedInstance> records{
      {blocks[0].id, here}, {in.items[6].id, here}, {in.items[7].id, here}, {in.items[8].id, std::nullopt},
      {blocks[1].id, std::nullopt}};
  // The placed block counts as its six members and the two placed copies add one each, giving 8.
  // Area takes the block's own part, 60 x 20, not 6 x 100 for its members; unplaced records add
  // nothing.
  const SheetSummary s = sheet_result_summary(in, records, blocks);
  EXPECT_EQ(s.copies, 8u);
  EXPECT_DOUBLE_EQ(s.area, blocks[0].part->area_mm2 + 100.0 + 20.0);

  // The set mixes a block id with a plain copy's id; the latter matches no block and must not add
  // one.
  const std::unordered_set<base::Uuid> placed{blocks[0].id, in.items[6].id};
  const auto kept = placed_blocks(blocks, placed);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].id, blocks[0].id);
  EXPECT_TRUE(placed_blocks(blocks, {}).empty());
}

}  // namespace
