/*
 * Joins rectangular parts of equal size into grids that share cuts, and offers each grid to the
 * nesting as one larger part. build_blocks sorts copies into groups by cell size, plans grids for
 * each group and turns each plan into a list of blocks through make_block. Its lists are
 * alternatives built from the same copies, so one list is to be used, not their union. Groups and
 * plans are matched by index, and copies are dealt out in input order. split_block later halves a
 * block, looking its members up again in the input.
 */
#include "nest/patterns/blocks.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <span>

#include "base/numbers.hpp"
#include "base/order.hpp"
#include "geometry/block.hpp"
#include "nest/problem/numbers.hpp"

namespace torvane::nest {

namespace {

// "block" as one 40-bit number.
constexpr unsigned __int128 block_tag = 0x626c6f636bULL;
constexpr double block_size_tolerance = 0.01;

// The copies of one cell size, in input order.
struct BlockGroup {
  // The size of the group's first copy. Later copies may differ from it by the tolerance but don't
  // change it, so the group can't drift.
  double w = 0.0;
  double h = 0.0;
  std::vector<BlockMember> copies;
};

// Equality by value lets build_blocks drop a plan that repeats an earlier one.
struct GridSize {
  std::uint64_t rows = 0;
  std::uint64_t cols = 0;
  friend bool operator==(const GridSize&, const GridSize&) = default;
};
using GroupPlan = std::vector<GridSize>;
using BlocksPlan = std::vector<GroupPlan>;

bool within_thousandth_degree(double a, double b) {
  // Measured round the circle: 359.9995 against 0 leaves 0.0005 on the short way and counts as
  // equal.
  const double d = reduce_degrees(a - b);
  return std::min(d, 360.0 - d) <= 0.001;
}

// Whether turn t is an allowed angle i x 360 / n of the run.
bool block_turn_allowed(double t, Turns turns) {
  std::uint64_t n = 0;
  switch (turns) {
    case Turns::turns_90: n = 4; break;
    case Turns::turns_45: n = 8; break;
    case Turns::turns_15: n = 24; break;
    // Other settings put no grid on the angles here; block_member_of has already turned away
    // slanted rectangles under as_drawn.
    default: return true;
  }
  for (std::uint64_t i = 0; i < n; ++i) {
    if (within_thousandth_degree(t, static_cast<double>(i) * 360.0 / static_cast<double>(n))) return true;
  }
  return false;
}

// The member a copy makes, with its cell size, or nothing when it cannot join.
std::optional<std::pair<BlockMember, kernel::P>> block_member_of(const NestItem& item, Turns turns) {
  if (!item.part || !item.part->bevels.empty()) return std::nullopt;
  const bool turning = turns != Turns::as_drawn;
  const kernel::Pline& outer = item.part->outer.pline;
  double w = 0.0;
  double h = 0.0;
  double turn = 0.0;
  if (auto rect = geometry::pline_as_axis_rect(outer)) {
    w = rect->max.x - rect->min.x;
    h = rect->max.y - rect->min.y;
  } else {
    // A slanted rectangle has to be turned to line up with the cells, which a run that keeps parts
    // as drawn rules out.
    if (!turning) return std::nullopt;
    auto turned = geometry::pline_as_rotated_rect(outer);
    if (!turned) return std::nullopt;
    turn = turned->angle_deg;
    // The quarter turns are tested too, because the swap below may add 90 degrees and the finished
    // block may itself be laid turned. With 45-degree steps a rectangle at 45 passes and one at 30
    // is refused.
    for (double q : {0.0, 90.0, 180.0, 270.0}) {
      if (!block_turn_allowed(turn + q, turns)) return std::nullopt;
    }
    w = turned->rect.max.x - turned->rect.min.x;
    h = turned->rect.max.y - turned->rect.min.y;
  }
  // With turning allowed the longer side becomes the width, so 50 x 100 and 100 x 50 share a
  // group, the first with 90 added to its turn. The tolerance keeps a near-square such as 50 x
  // 50.005 from being turned for nothing.
  if (turning && h - block_size_tolerance > w) {
    turn = reduce_degrees(turn + 90.0);
    std::swap(w, h);
  }
  return std::pair{BlockMember{item.part, item.id, turn}, kernel::P{w, h}};
}

std::vector<BlockGroup> block_groups(const NestInput& input, const std::unordered_set<base::Uuid>& skip) {
  std::vector<BlockGroup> groups;
  for (const NestItem& item : input.items) {
    if (skip.contains(item.id)) continue;
    auto member = block_member_of(item, input.turns);
    if (!member) continue;
    const auto [w, h] = member->second;
    auto it = std::find_if(groups.begin(), groups.end(), [&](const BlockGroup& g) {
      return std::abs(w - g.w) <= block_size_tolerance && std::abs(h - g.h) <= block_size_tolerance;
    });
    if (it == groups.end()) {
      groups.push_back(BlockGroup{w, h, {}});
      // The push_back may have moved the groups, so the iterator is taken anew.
      it = groups.end() - 1;
    }
    it->copies.push_back(std::move(member->first));
  }
  return groups;
}

// What one group's plans are measured against.
struct BlockPlanRoom {
  double w = 0.0;
  double h = 0.0;
  double gap = 0.0;
  double room = 0.0;  // V: outline growth on both sides plus one spacing
  double usable_w = 0.0;
  double usable_h = 0.0;
  bool turning = false;

  // N cells have n - 1 gaps, hence the one taken off: three columns of 100 with a gap of 2 measure
  // 304, and the room is added to that. When parts may turn, the block may also fit lying the
  // other way.
  bool fits(std::uint64_t rows, std::uint64_t cols) const {
    const double bw = static_cast<double>(cols) * (w + gap) - gap + room;
    const double bh = static_cast<double>(rows) * (h + gap) - gap + room;
    return (bw <= usable_w && bh <= usable_h) || (turning && bw <= usable_h && bh <= usable_w);
  }
};

// One trial: blocks of `a` across by k along (along columns when `along_cols`).
GroupPlan block_trial_plan(const BlockPlanRoom& room, std::uint64_t n, std::uint64_t a, bool along_cols,
                           std::optional<std::uint64_t> cap) {
  // The short side a is held fixed and k varies: a = 2 and k = 5 mean 2 rows of 5 along columns,
  // else 5 rows of 2.
  auto grid = [&](std::uint64_t k) { return along_cols ? GridSize{a, k} : GridSize{k, a}; };
  auto fits = [&](std::uint64_t k) {
    const GridSize g = grid(k);
    return room.fits(g.rows, g.cols);
  };
  if (!fits(1)) return {};
  // Rounded up, so k can ask for more than there is. Seven copies with a = 2 allow k = 4, or 8
  // cells; the loop below then adds nothing, and the remainder step makes one 2 x 3 block and
  // leaves one copy single.
  std::uint64_t kmax = (n + a - 1) / a;
  if (cap) kmax = std::min(kmax, *cap);
  std::uint64_t k = 1;
  while (k < kmax && fits(k + 1)) ++k;
  // One cell is no block.
  if (a * k < 2) return {};
  GroupPlan plan;
  std::uint64_t r = n;
  while (r >= a * k) {
    plan.push_back(grid(k));
    r -= a * k;
  }
  // What the equal blocks leave over forms one shorter block if that has at least two cells;
  // copies beyond it stay out of the plan.
  const std::uint64_t q = r / a;
  if (q * a >= 2) plan.push_back(grid(q));
  return plan;
}

// Lower cost wins; the perimeter serves to break ties between plans of equal cost.
struct BlockPlanCost {
  double cost = 0.0;
  double perimeter = 0.0;
};

BlockPlanCost block_plan_cost(const BlockPlanRoom& room, std::uint64_t n, const GroupPlan& plan) {
  const double w = room.w;
  const double h = room.h;
  const double g = room.gap;
  const double single = 2.0 * (w + h) + 80.0;
  std::uint64_t cells = 0;
  double cuts = 0.0;
  double perimeter = 0.0;
  for (const GridSize& b : plan) {
    const double rows = static_cast<double>(b.rows);
    const double cols = static_cast<double>(b.cols);
    const double hb = rows * (h + g) - g;
    const double wb = cols * (w + g) - g;
    // A shared line is counted once. With cells of 100 x 50 and no gap, 2 rows of 3 cost 4 x 100 +
    // 3 x 300 + 80 = 1380, while six single copies cost 6 x 380 = 2280.
    cuts += (cols + 1.0) * hb + (rows + 1.0) * wb + 80.0;
    perimeter += 2.0 * (wb + hb);
    cells += b.rows * b.cols;
  }
  // The counts are unsigned, so the test keeps the difference from wrapping round.
  const double left = cells >= n ? 0.0 : static_cast<double>(n - cells);
  return {single * left + cuts, perimeter};
}

GroupPlan plan_group(const BlockPlanRoom& room, std::uint64_t n, std::optional<std::uint64_t> cap) {
  if (n < 2) return {};
  GroupPlan best;
  BlockPlanCost best_cost;
  bool have = false;
  // On a full tie the earlier shape stays: two rows, one row, two columns, then one column. An
  // empty result means that the whole group stays single.
  for (const auto& [a, along_cols] : {std::pair{2ULL, true}, {1ULL, true}, {2ULL, false}, {1ULL, false}}) {
    GroupPlan trial = block_trial_plan(room, n, a, along_cols, cap);
    if (trial.empty()) continue;
    const BlockPlanCost c = block_plan_cost(room, n, trial);
    const auto by_cost = base::total_cmp(c.cost, best_cost.cost);
    if (!have || by_cost < 0 || (by_cost == 0 && base::total_less(c.perimeter, best_cost.perimeter))) {
      best = std::move(trial);
      best_cost = c;
      have = true;
    }
  }
  return best;
}

std::uint64_t longest_side(const GroupPlan& plan) {
  std::uint64_t t = 0;
  for (const GridSize& b : plan) t = std::max({t, b.rows, b.cols});
  return t;
}

// Plan B's cap: the most cells along the first block that keep it within
// three times as long as it is wide; nothing when that would not shorten it.
std::optional<std::uint64_t> three_to_one_cap(const BlockGroup& group, double g, const GridSize& first) {
  const std::uint64_t nr = first.rows;
  const std::uint64_t nc = first.cols;
  const std::uint64_t m = std::min(nr, nc);
  const double across = nc < nr ? group.w : group.h;
  const double along = nc < nr ? group.h : group.w;
  // Solves k (along + g) - g <= 3 x width for k. For 2 rows of 8 cells of 100 x 50 with a gap of
  // 2, the width is 102 and 308 / 102 gives 3; three cells measure 304, within 306.
  const double t =
      std::floor((3.0 * (static_cast<double>(m) * (across + g) - g) + g) / std::max(along + g, 0.00001));
  // A single row may keep two cells even beyond three to one, as a cap of one would leave no block
  // of that shape.
  const auto cap = base::saturating_cast<std::uint64_t>(std::max(t, m == 1 ? 2.0 : 1.0));
  if (cap < std::max(nr, nc)) return cap;
  return std::nullopt;
}

std::vector<PartBlock> blocks_from_plan(const std::vector<BlockGroup>& groups, const BlocksPlan& plan, double gap,
                                        double clearance) {
  std::vector<PartBlock> out;
  for (std::size_t gi = 0; gi < groups.size(); ++gi) {
    const BlockGroup& group = groups[gi];
    std::size_t next = 0;
    std::uint32_t k = 0;
    for (const GridSize& b : plan[gi]) {
      const std::uint64_t need = b.rows * b.cols;
      // Next doesn't pass the number of copies, so the subtraction can't wrap.
      if (group.copies.size() - next >= need) {
        std::vector<BlockMember> members(group.copies.begin() + static_cast<std::ptrdiff_t>(next),
                                         group.copies.begin() + static_cast<std::ptrdiff_t>(next + need));
        next += need;
        out.push_back(make_block(group.w, group.h, b.rows, b.cols, gap, clearance, k, members));
      }
      // Counts skipped grids as well, so a block's id follows its position in the plan.
      ++k;
    }
  }
  return out;
}

}  // namespace

PartBlock make_block(double w, double h, std::uint64_t rows, std::uint64_t cols, double gap, double clearance,
                     std::uint32_t k, const std::vector<BlockMember>& members) {
  const double wb = static_cast<double>(cols) * (w + gap) - gap;
  const double hb = static_cast<double>(rows) * (h + gap) - gap;
  const auto w100 = base::saturating_cast<std::uint64_t>(std::round(w * 100.0));
  const auto h100 = base::saturating_cast<std::uint64_t>(std::round(h * 100.0));
  // The id depends on cell size in hundredths and on the grid, not on the members, so equal grids
  // get the same part id. From the low end the fields are cols, rows, height, width and tag.
  const unsigned __int128 part_value = (block_tag << 88) ^ (static_cast<unsigned __int128>(w100) << 64) ^
                                       (static_cast<unsigned __int128>(h100) << 32) ^
                                       (static_cast<unsigned __int128>(rows) << 16) ^ cols;

  std::string name = "Block";
  geometry::PartSource source;
  if (!members.empty() && members.front().part) {
    name = members.front().part->name;
    source = members.front().part->source;
  }
  const std::vector<kernel::P> corners{{0.0, 0.0}, {wb, 0.0}, {wb, hb}, {0.0, hb}};
  geometry::Contour outer{0, kernel::pline_from_points(corners, true), geometry::ContourRole::Outer};
  geometry::Part part =
      geometry::new_part_with_issues(base::uuid_from_value(part_value), std::move(name), std::move(source),
                                     std::move(outer), {}, {});
  part.bbox = kernel::Rect{{0.0, 0.0}, {wb, hb}};
  double area = 0.0;
  for (const BlockMember& m : members) area += m.part ? m.part->area_mm2 : 0.0;
  // The members' own areas are summed, so gaps between cells don't count as used material.
  part.area_mm2 = area;

  PartBlock block;
  block.part = std::make_shared<const geometry::Part>(std::move(part));
  const double e = gap + clearance;
  // The outline reaches past the part's box by gap plus clearance on each side; build_blocks
  // counts the same growth in its room.
  block.outline = {{-e, -e}, {wb + e, -e}, {wb + e, hb + e}, {-e, hb + e}};
  block.member_placements.reserve(members.size());
  // Guards the division and remainder below against zero columns.
  const std::uint64_t per_row = std::max<std::uint64_t>(cols, 1);
  for (std::size_t i = 0; i < members.size(); ++i) {
    geometry::Placement at;
    // Cells are filled row by row, and a placement marks the cell's centre. With cells of 100 x
    // 50, a gap of 2 and 3 columns, member 4 is in the second column of the second row, at (152,
    // 77).
    at.x_mm = w / 2.0 + (w + gap) * static_cast<double>(i % per_row);
    at.y_mm = h / 2.0 + (h + gap) * static_cast<double>(i / per_row);
    at.rotation_deg = members[i].turn;
    block.member_placements.push_back(PlacedInstance{members[i].instance_id, at});
  }
  const unsigned __int128 first = members.empty() ? 0 : base::uuid_value(members.front().instance_id);
  // Built from the first member's id, so the same input gives the same block ids again, and the
  // tag and k mark it off from the member itself.
  block.id = base::uuid_from_value(first ^ (block_tag << 88) ^ (static_cast<unsigned __int128>(k) << 96));
  block.cell_w = w;
  block.cell_h = h;
  block.rows = rows;
  block.cols = cols;
  return block;
}

std::vector<std::vector<PartBlock>> build_blocks(const NestInput& input, const std::unordered_set<base::Uuid>& skip) {
  const std::vector<BlockGroup> groups = block_groups(input, skip);
  const ShareCuts share = input.share_cuts.value_or(ShareCuts{});
  const double g = share.block_gap;
  const double c = share.block_clearance;
  auto room_of = [&](const BlockGroup& group) {
    return BlockPlanRoom{group.w,
                         group.h,
                         g,
                         2.0 * (g + c) + input.spacing + 0.01,
                         input.usable.max.x - input.usable.min.x,
                         input.usable.max.y - input.usable.min.y,
                         input.turns != Turns::as_drawn};
  };

  BlocksPlan plan0;
  for (const BlockGroup& group : groups) plan0.push_back(plan_group(room_of(group), group.copies.size(), {}));

  // The uncapped plan comes first, so there is at least one list, even if it holds no blocks.
  std::vector<BlocksPlan> plans{plan0};
  // Shorter alternatives are worked out when some block has over five cells or over three in a
  // line: 2 x 3 and 1 x 4 qualify, 2 x 2 and 1 x 3 don't.
  const bool large = std::any_of(plan0.begin(), plan0.end(), [](const GroupPlan& p) {
    return std::any_of(p.begin(), p.end(),
                       [](const GridSize& b) { return b.rows * b.cols > 5 || std::max(b.rows, b.cols) > 3; });
  });
  if (large) {
    BlocksPlan halved;
    BlocksPlan three_to_one;
    for (std::size_t gi = 0; gi < groups.size(); ++gi) {
      const BlockGroup& group = groups[gi];
      const std::uint64_t n = group.copies.size();
      if (n < 2) {
        // Empty entries keep the plans in step with the groups, which blocks_from_plan relies on.
        halved.emplace_back();
        three_to_one.emplace_back();
        continue;
      }
      const std::uint64_t t = longest_side(plan0[gi]);
      std::optional<std::uint64_t> cap;
      // A longest side of 7 is capped at 4. Below 4 there is no cap, and the group gets its first
      // plan again.
      if (t >= 4) cap = (t + 1) / 2;
      halved.push_back(plan_group(room_of(group), n, cap));
      if (plan0[gi].empty()) {
        three_to_one.emplace_back();
      } else {
        three_to_one.push_back(plan_group(room_of(group), n, three_to_one_cap(group, g, plan0[gi].front())));
      }
    }
    for (BlocksPlan* p : {&halved, &three_to_one}) {
      // The second plan is compared with the first as well if that was added, so between one and
      // three differing lists result.
      if (std::find(plans.begin(), plans.end(), *p) == plans.end()) plans.push_back(std::move(*p));
    }
  }

  std::vector<std::vector<PartBlock>> lists;
  lists.reserve(plans.size());
  for (const BlocksPlan& p : plans) lists.push_back(blocks_from_plan(groups, p, g, c));
  return lists;
}

std::optional<std::pair<PartBlock, PartBlock>> split_block(const PartBlock& block, double gap, double clearance,
                                                           const NestInput& input) {
  const std::uint64_t nr = block.rows;
  const std::uint64_t nc = block.cols;
  // Three cells or fewer would leave a half with a single cell, which is no block.
  if (nr * nc <= 3) return std::nullopt;
  GridSize first;
  GridSize second;
  // Cuts across the longer count of cells: 2 rows of 5 become 2 x 2 and 2 x 3.
  if (nc < nr) {
    first = {nr / 2, nc};
    second = {nr - nr / 2, nc};
  } else {
    first = {nr, nc / 2};
    second = {nr, nc - nc / 2};
  }
  const std::uint64_t first_cells = first.rows * first.cols;
  const std::uint64_t second_cells = second.rows * second.cols;
  if (first_cells <= 1 || second_cells <= 1) return std::nullopt;

  std::vector<BlockMember> members;
  members.reserve(block.member_placements.size());
  for (const PlacedInstance& placed : block.member_placements) {
    auto it = std::find_if(input.items.begin(), input.items.end(),
                           [&](const NestItem& item) { return item.id == placed.id; });
    // A block holds its members' ids and turns but not their parts, so the input must still
    // contain them; if one is gone, there is no split.
    if (it == input.items.end()) return std::nullopt;
    members.push_back(BlockMember{it->part, placed.id, placed.placed ? placed.placed->rotation_deg : 0.0});
  }
  if (members.size() < first_cells + second_cells) return std::nullopt;
  // Members are dealt by stored order, not by where they lay: from 2 x 5 the first four go to the
  // 2 x 2 half. That works because the cells are equal.
  const auto mid = members.begin() + static_cast<std::ptrdiff_t>(first_cells);
  const std::vector<BlockMember> low(members.begin(), mid);
  const std::vector<BlockMember> high(mid, members.end());
  return std::pair{make_block(block.cell_w, block.cell_h, first.rows, first.cols, gap, clearance, 0, low),
                   make_block(block.cell_w, block.cell_h, second.rows, second.cols, gap, clearance, 1, high)};
}

std::vector<PartBlock> copy_block_list(const std::vector<PartBlock>& blocks) {
  std::vector<PartBlock> out = blocks;
  for (PartBlock& b : out) {
    // The vector copy shares the Part objects through their pointers, so each block gets a Part of
    // its own here.
    if (b.part) b.part = std::make_shared<const geometry::Part>(*b.part);
  }
  return out;
}

}  // namespace torvane::nest
