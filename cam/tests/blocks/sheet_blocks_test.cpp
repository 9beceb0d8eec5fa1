// Blocks on the sheet: which copies may join, the block cut in the sheet's
// toolpath with its members' holes first, the two block warnings, and the
// early-drop check over hand-made step lists.
#include "cam/blocks/sheet_blocks.hpp"

#include <gtest/gtest.h>

#include "cam/order/early_drop.hpp"
#include "cam/plan/plan.hpp"
#include "cam/tests/plan_fixture.hpp"

namespace torvane::cam {
namespace sheet_blocks_test {

using namespace plan_fixture;

// Four 50 x 20 strips a cut width (1.5) apart in one row, the first one's
// centre at (100, 100).
std::vector<PlacedPart> strip_row(const std::shared_ptr<const geometry::Part>& strip, int first_id = 1) {
  std::vector<PlacedPart> row;
  for (int k = 0; k < 4; ++k) row.push_back(place(first_id + k, strip, 100 + 51.5 * k, 100));
  return row;
}

std::vector<PierceSource> pierce_sources(const SheetPlan& plan) {
  std::vector<PierceSource> out;
  for (const ToolpathOp& op : plan.toolpath.ops)
    if (const auto* p = std::get_if<Pierce>(&op)) out.push_back(p->source);
  return out;
}

std::size_t block_pierces(const SheetPlan& plan) {
  std::size_t n = 0;
  for (const PierceSource& s : pierce_sources(plan)) n += s.contour_id == block_contour_id;
  return n;
}

CutSettings chained() {
  CutSettings s = plasma();
  s.chain_blocks = true;
  return s;
}

TEST(SheetBlocks, ARowOfStripsIsCutFromOnePierce) {
  const auto strip = make_part(1, "Strip", rect_loop(0, 0, 50, 20, false));
  const SheetPlan plan = plan_sheet(sheet_of(chained(), strip_row(strip)));
  const std::vector<PierceSource> sources = pierce_sources(plan);
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0], (PierceSource{id_of(101), block_contour_id}));
  EXPECT_TRUE(plan.issues.empty());
  // The block's Comment names the first member's part, just before its cut.
  const auto it = std::find_if(plan.toolpath.ops.begin(), plan.toolpath.ops.end(),
                               [](const ToolpathOp& op) { return std::holds_alternative<Rapid>(op); });
  ASSERT_NE(it, plan.toolpath.ops.begin());
  EXPECT_EQ(*(it - 1), ToolpathOp{Comment{"Strip"}});
}

TEST(SheetBlocks, NoBlockOnAMillSheet) {
  const auto strip = make_part(1, "Strip", rect_loop(0, 0, 50, 20, false));
  CutSettings s = chained();
  s.process = core::Process::Mill;
  const SheetPlan plan = plan_sheet(sheet_of(s, strip_row(strip)));
  EXPECT_EQ(block_pierces(plan), 0u);
  EXPECT_EQ(pierce_sources(plan).size(), 4u);
}

TEST(SheetBlocks, WhoMayJoinABlock) {
  const auto strip = make_part(1, "Strip", rect_loop(0, 0, 50, 20, false));
  auto beveled = std::make_shared<geometry::Part>(*strip);
  beveled->bevels.push_back(geometry::EdgeBevel{0, std::nullopt, geometry::Bevel{}});
  const auto disc = make_part(3, "Disc", circle_loop({0, 0}, 10, false));
  std::vector<PlacedPart> copies = {place(1, strip, 100, 100), place(2, beveled, 200, 100), place(3, disc, 300, 100),
                                    place(4, strip, 400, 100)};
  SheetPlanInput in = sheet_of(chained(), copies);
  std::vector<NestLink> links(copies.size());
  links[3] = NestLink{true, 0, 1};

  EXPECT_EQ(block_eligible_copies(copies, in, links), (std::vector<bool>{true, true, true, false}));
  in.bevel_head = PlanBevelHead{45, 10, 90, 3, core::CornerLoop::Arc};
  EXPECT_EQ(block_eligible_copies(copies, in, links), (std::vector<bool>{true, false, true, false}));
  in.settings.process = core::Process::Mill;
  EXPECT_EQ(block_eligible_copies(copies, in, links), (std::vector<bool>(4, false)));

  const auto rects = outline_rects_of_copies(placed_contours_of_sheet(copies));
  ASSERT_EQ(rects.size(), 4u);
  EXPECT_EQ(rects[0], (kernel::Rect{{75, 90}, {125, 110}}));
  EXPECT_FALSE(rects[2]);  // a circle is no rectangle

  // A copy turned by 45 degrees is no axis-aligned rectangle.
  std::vector<PlacedPart> row = strip_row(strip);
  row[2].placement.rotation_deg = 45;
  EXPECT_FALSE(outline_rects_of_copies(placed_contours_of_sheet(row))[2]);
}

TEST(SheetBlocks, MembersHolesComeBeforeTheBlockCut) {
  const auto holed = make_part(1, "Holed", rect_loop(0, 0, 50, 20, false), {circle_loop({25, 10}, 4, true)});
  const SheetPlan plan = plan_sheet(sheet_of(chained(), strip_row(holed)));
  const std::vector<PierceSource> sources = pierce_sources(plan);
  ASSERT_EQ(sources.size(), 5u);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(sources[static_cast<std::size_t>(k)].contour_id, 1u);
  EXPECT_EQ(sources[4].contour_id, block_contour_id);
  EXPECT_TRUE(plan.issues.empty()) << plan.issues.front().message;
}

TEST(SheetBlocks, BlockWarnings) {
  // 2 x 3 cells of 100 x 50 at gap 5 from (10, 20): edge lines x 7.5 ..
  // 322.5, y 17.5 .. 127.5, centre (165, 72.5). A sheet just round the
  // grid leaves no room for pierces outside it.
  const geometry::GridBlock block{{0, 1, 2, 3, 4, 5}, 2, 3, 100, 50, 10, 20, 5};
  EXPECT_EQ(block_grid_centre(block), (P{165, 72.5}));
  const auto cell = make_part(1, "Cell", rect_loop(0, 0, 100, 50, false));
  std::vector<PlacedPart> copies;
  for (int k = 0; k < 6; ++k) copies.push_back(place(k + 1, cell, 60 + 105 * (k % 3), 45 + 55 * (k / 3)));
  for (const bool chain : {true, false}) {
    CutSettings s = plasma(5);
    s.chain_blocks = chain;
    SheetPlanInput in = sheet_of(s, copies);
    in.sheet = kernel::Rect{{5, 15}, {325, 130}};
    std::vector<geometry::Issue> issues;
    const std::vector<BlockPath> cuts = plan_sheet_blocks(std::span(&block, 1), in, LeadObstacles{in.sheet, {}}, issues);
    ASSERT_EQ(cuts.size(), 1u);
    EXPECT_FALSE(cuts[0].ops.empty());
    const auto drop = std::find_if(issues.begin(), issues.end(),
                                   [](const geometry::Issue& i) { return i.code == geometry::IssueCode::EarlyDrop; });
    ASSERT_NE(drop, issues.end()) << chain;
    EXPECT_EQ(drop->at, (P{165, 72.5}));
    EXPECT_EQ(drop->instance_id, id_of(101));
    EXPECT_EQ(drop->message,
              std::string("A cut in this block can drop a part from the sheet before all of its edges are finished. ") +
                  (chain ? "Give the block more room from the sheet edge, increase the edge margin, or turn off One "
                           "Pierce per Block in the preset."
                         : "Move the block away from the sheet edge, or increase the edge margin."));
  }

  // A neighbour just beyond the row's pierce line: the block is still cut
  // from its pierce, with the lead-in warning there.
  const auto strip = make_part(1, "Strip", rect_loop(0, 0, 50, 20, false));
  const auto post = make_part(2, "Post", rect_loop(0, 0, 300, 10, false));
  std::vector<PlacedPart> row = strip_row(strip);
  row.push_back(place(9, post, 177.25, 90 - 3 - 5 - 0.5));
  row.push_back(place(10, post, 177.25, 110 + 3 + 5 + 0.5));
  const SheetPlan plan = plan_sheet(sheet_of(chained(), row));
  EXPECT_EQ(block_pierces(plan), 1u);
  const auto conflict = std::find_if(plan.issues.begin(), plan.issues.end(), [](const geometry::Issue& i) {
    return i.code == geometry::IssueCode::LeadInConflict && i.instance_id == id_of(101);
  });
  ASSERT_NE(conflict, plan.issues.end());
  EXPECT_EQ(conflict->message,
            "The cuts just outside this block come within half a kerf of another part or the sheet edge. Move the "
            "block, or what's beside it.");
  const auto pierce = std::find_if(plan.toolpath.ops.begin(), plan.toolpath.ops.end(), [](const ToolpathOp& op) {
    const auto* p = std::get_if<Pierce>(&op);
    return p && p->source.contour_id == block_contour_id;
  });
  ASSERT_NE(pierce, plan.toolpath.ops.end());
  EXPECT_EQ(conflict->at, std::get<Pierce>(*pierce).at);
}

// Early drops over hand-made steps: copy 0 a plate with two holes (1, 2),
// copy 1 a tab lying in hole 1 of copy 0, copies 2 and 3 a block of two.
struct DropSheet {
  std::vector<PlacedPart> copies;
  std::vector<std::vector<PlacedContour>> placed;
  std::vector<NestLink> links;
  std::vector<geometry::GridBlock> blocks;

  DropSheet() {
    const auto plate = make_part(1, "Plate", rect_loop(0, 0, 100, 60, false),
                                 {rect_loop(10, 10, 40, 50, true), rect_loop(60, 10, 90, 50, true)});
    const auto tab = make_part(2, "Tab", rect_loop(0, 0, 10, 10, false));
    const auto strip = make_part(3, "Strip", rect_loop(0, 0, 20, 10, false), {circle_loop({10, 5}, 2, true)});
    copies = {place(1, plate, 100, 100), place(2, tab, 75, 100), place(3, strip, 300, 100),
              place(4, strip, 321.5, 100)};
    placed = placed_contours_of_sheet(copies);
    links = find_nesting_holes(placed);
    geometry::GridBlock b;
    b.cells = {2, 3};
    b.rows = 1;
    b.cols = 2;
    blocks = {b};
  }

  std::vector<geometry::Issue> check(const std::vector<std::pair<int, std::uint32_t>>& runs) const {
    std::vector<ToolpathOp> ops;
    for (const auto& [copy, contour] : runs) {
      ops.emplace_back(Rapid{{static_cast<double>(copy), static_cast<double>(contour)}});
      ops.emplace_back(Pierce{{static_cast<double>(copy), static_cast<double>(contour)},
                              {copies[static_cast<std::size_t>(copy)].instance_id, contour}});
      ops.emplace_back(Cut{Line{{0, 0}}, 1000, CutKind::Profile});
      ops.emplace_back(TorchOff{});
    }
    std::vector<geometry::Issue> issues;
    check_early_drops(ops, copies, placed, links, blocks, issues);
    return issues;
  }
};

TEST(EarlyDrop, LateCutsAreWarnedOncePerCopy) {
  const DropSheet sheet;
  ASSERT_TRUE(sheet.links[1].nested);
  const std::string own =
      "A cut inside this part runs after the part is already cut loose from the sheet. Check the part's contours and "
      "placement before cutting.";
  const std::string nested =
      "A part nested inside a hole is cut after the surrounding part is already cut loose from the sheet. Check the "
      "layout before cutting.";
  const std::uint32_t block = block_contour_id;
  // In order: no warning.
  EXPECT_TRUE(sheet.check({{1, 0}, {0, 1}, {0, 2}, {0, 0}, {2, 1}, {3, 1}, {2, block}}).empty());
  // Two late holes: one warning, at the first late hole's pierce.
  auto issues = sheet.check({{0, 0}, {0, 1}, {0, 2}});
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].message, own);
  EXPECT_EQ(issues[0].at, (P{0, 1}));
  EXPECT_EQ(issues[0].instance_id, id_of(101));
  // Warned for its own late hole, not again for the late nested tab; and
  // the other way round.
  issues = sheet.check({{0, 0}, {0, 1}, {1, 0}});
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].message, own);
  issues = sheet.check({{0, 1}, {0, 0}, {1, 0}, {0, 2}});
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].message, nested);
  EXPECT_EQ(issues[0].instance_id, id_of(101));
  // A block member's hole after the block's pierce.
  issues = sheet.check({{2, block}, {3, 1}});
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].instance_id, id_of(104));
  // An outline never cut: never loose. A second outline run does not move
  // the drop index.
  EXPECT_TRUE(sheet.check({{0, 1}, {0, 2}, {1, 0}}).empty());
  issues = sheet.check({{0, 1}, {0, 0}, {0, 0}, {0, 2}});
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].at, (P{0, 2}));
}

}  // namespace sheet_blocks_test
}  // namespace torvane::cam
