/*
 * Turns the copies laid on one sheet into an ordered toolpath with its issues and times. Each
 * contour is placed, offset by half the cut width and given a start, and the finished cuts wait in
 * per-copy records until the order of copies and blocks is known; only then are ops emitted. The
 * later passes work on the whole op list in a fixed sequence: rapids are rerouted, corners slowed,
 * drops and tilted cuts checked, and the time counted last. Copy indices tie the tables together,
 * so a copy without a part still has its slot. A contour that can't be cut becomes an issue and
 * the rest of the sheet is still planned.
 */
#include "cam/plan/plan.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/numbers.hpp"
#include "cam/bevel/bevel_check.hpp"
#include "cam/bevel/bevel_paths.hpp"
#include "cam/order/corner_slowdown.hpp"
#include "cam/mill/depth_slices.hpp"
#include "cam/order/early_drop.hpp"
#include "cam/plan/emit.hpp"
#include "cam/offset/kerf.hpp"
#include "cam/plan/marks.hpp"
#include "cam/plan/nesting_holes.hpp"
#include "cam/plan/placed.hpp"
#include "cam/blocks/sheet_blocks.hpp"
#include "cam/plan/stats.hpp"
#include "cam/offset/walks.hpp"
#include "geometry/place.hpp"

namespace torvane::cam {

namespace {

// The words of the planner's messages for the sheet's process.
struct ProcessWords {
  // Follows the width in a message, as in "narrower than the 1.50 mm kerf".
  const char* noun;
  // Closes the messages about a hole that is left out as too small.
  const char* remedy;
};

ProcessWords words_for(core::Process p) {
  if (p == core::Process::Mill) return {"tool", "Drill it by hand, use a smaller tool, or remove it in CAD."};
  return {"kerf", "Drill it after cutting, or remove it in CAD."};
}

// Ties an issue to one contour of one copy and pins it to the middle of the contour's box: extents
// (10, 20) to (30, 60) give the point (20, 40). The copy must have a part, because its id is read
// unchecked.
geometry::Issue contour_issue(geometry::Severity severity, geometry::IssueCode code, std::string message,
                              const PlacedPart& copy, const PlacedContour& k) {
  geometry::Issue i;
  i.severity = severity;
  i.code = code;
  i.message = std::move(message);
  i.part_id = copy.part->id;
  i.instance_id = copy.instance_id;
  i.at = 0.5 * (k.extents.min + k.extents.max);
  return i;
}

// The ops of one loop's cut from its start: Rapid, Pierce, LeadIn, Profile…,
// Overcut…, LeadOut, TorchOff.
ContourCut loop_cut(const kernel::Pline& loop, const LoopStart& ls, const PlacedPart& copy,
                    std::uint32_t contour_id, const CutSettings& settings) {
  ContourCut cut;
  const PlannedStart& ps = ls.start;
  const double f = ls.feed_mm_min;
  const P s = ps.lead_in.start;
  const P p = ps.start.at;
  cut.start = s;
  cut.ops.emplace_back(Rapid{s});
  cut.ops.emplace_back(Pierce{s, PierceSource{copy.instance_id, contour_id}});
  cut.ops.emplace_back(Cut{lead_seg(ps.lead_in), f, CutKind::LeadIn});
  // Follows the end of the latest cut through profile, overcut and lead-out, so `cut.end` is where
  // the head really stops whichever of these are present. The ordering of cuts measures from that
  // point.
  P at = ps.lead_in.end;
  // The direction is settled first and the loop restarted at the lead-in's meeting point second,
  // so the segments come out in cutting order from that point.
  const kernel::Pline turned = cut_loop_copy(loop, settings.cut_direction);
  const kernel::Pline restarted = loop_starting_at(turned, p);
  // About one op per vertex, plus the rapid, pierce, leads, torch-off and a few overcut segments.
  // A longer overcut merely makes the vector grow.
  cut.ops.reserve(restarted.vertices.size() + 8);
  for (const Seg& seg : pline_to_segs(restarted)) {
    cut.ops.emplace_back(Cut{seg, f, CutKind::Profile});
    at = seg_to(seg);
  }
  if (settings.overcut_mm > 0.0)
    for (const Seg& seg : pline_head_segs(restarted, settings.overcut_mm)) {
      cut.ops.emplace_back(Cut{seg, f, CutKind::Overcut});
      at = seg_to(seg);
    }
  if (ps.lead_out) {
    cut.ops.emplace_back(Cut{lead_seg(*ps.lead_out), f, CutKind::LeadOut});
    at = ps.lead_out->end;
  }
  cut.ops.emplace_back(TorchOff{});
  cut.end = at;
  return cut;
}

bool has_edge_bevel(const geometry::Part& part, std::uint32_t contour_id) {
  return std::any_of(part.bevels.begin(), part.bevels.end(),
                     [&](const geometry::EdgeBevel& b) { return b.contour == contour_id; });
}

// Without a bevel head the tilt fields keep their defaults. That does no harm, because the setup
// is read only where the depth slices exist, and those need a head.
BevelSetup bevel_setup_of(const SheetPlanInput& input) {
  BevelSetup s;
  s.rows = input.bevel_rows;
  s.thickness_mm = input.thickness_mm;
  if (const auto& head = input.bevel_head) {
    s.max_tilt_deg = head->max_tilt_deg;
    s.pivot_height_mm = head->pivot_height_mm;
    s.tilt_speed_deg_s = head->tilt_speed_deg_s;
    s.loop_extra_mm = head->loop_extra_mm;
    s.corner_loop = head->corner_loop;
  }
  return s;
}

// The cut of placed contour `k` of copy `c` by the bevel head, or none with
// the planner's failure reported on the part.
std::optional<ContourCut> bevel_contour_cut(const SheetPlanInput& input, const BevelSetup& setup,
                                            LoopStartTables& tables,
                                            const std::vector<std::vector<PlacedContour>>& placed, std::size_t c,
                                            const PlacedContour& k, const geometry::Contour& drawn,
                                            std::optional<P> user_at, std::vector<geometry::Issue>& issues) {
  const PlacedPart& copy = input.copies[c];
  const geometry::Part& part = *copy.part;
  BevelLoop loop;
  // The user's start is an offset from the bbox centre in the part's own drawing. It is added to
  // the reference point before placing, so it goes through the same placement as the contour;
  // added afterwards it would miss the mirroring.
  if (user_at) {
    const P ref = geometry::part_reference_point(part);
    loop.start = geometry::place_point(copy.placement, ref, ref + *user_at);
  }
  const ContourLeadSettings leads = bevel_contour_leads(input.settings, tables, copy, k, drawn);
  loop.lead_in = leads.lead_in;
  loop.lead_out = leads.lead_out;
  loop.feed_mm_min = leads.feed_mm_min;
  loop.segment_bevels = segment_bevels_of_contour(part, copy.placement.mirrored, k);
  loop.contour = k.pline;
  loop.contour_id = k.contour_id;
  loop.instance_id = copy.instance_id;
  loop.is_hole = k.role == geometry::ContourRole::Hole;
  std::vector<kernel::Pline> others;
  // The outline is the first contour of a placed copy, so this gathers the outlines of the other
  // copies. The copy being cut is left out, as are copies without a part, whose lists are empty
  // and have no front.
  for (std::size_t j = 0; j < placed.size(); ++j) {
    if (j != c && !placed[j].empty()) others.push_back(placed[j].front().pline);
  }
  auto planned = plan_bevel_paths(loop, setup, input.settings, input.sheet, NeighbourOutlines(std::move(others)));
  if (!planned) {
    const geometry::Issue& e = planned.error();
    issues.push_back(contour_issue(e.severity, e.code, e.message, copy, k));
    return std::nullopt;
  }
  // A cut that succeeds can still bring issues, and these are put on the part as well.
  stamp_bevel_issues(planned->issues, copy, k, issues);
  return ContourCut{std::move(planned->ops), planned->first_pierce, planned->last_point};
}

}  // namespace

// Runs with fresh tables that end with this call. The overload below takes the caller's tables by
// reference, so they can outlast one sheet.
SheetPlan plan_sheet(const SheetPlanInput& input) {
  LoopStartTables tables;
  return plan_sheet(input, tables);
}

SheetPlan plan_sheet(const SheetPlanInput& input, LoopStartTables& tables) {
  const CutSettings& settings = input.settings;
  const ProcessWords words = words_for(settings.process);
  const std::string width = base::fixed_text(settings.cut_width_mm, 2);
  // Half the cut width, the distance from the drawn line to the tool's centre: a 1.5 mm kerf gives
  // 0.75 mm.
  const double r = settings.cut_width_mm / 2.0;
  SheetPlan plan;

  // 1. Placed contours, obstacles and start table.
  const auto placed = placed_contours_of_sheet(input.copies);
  // The boxes point into `placed`, as do the outline sources and the rapid obstacles further down,
  // so `placed` must stay unchanged until the plan is done.
  const LeadObstacles obstacles{input.sheet, contour_boxes_of_sheet(placed)};
  const auto user_starts = start_points_by_contour(input.start_points);

  // 2. The sheet's depth slices, when a bevel head cuts beveled parts.
  std::optional<DepthSlices> slices;
  const bool beveled = std::any_of(input.copies.begin(), input.copies.end(),
                                   [](const PlacedPart& c) { return c.part && !c.part->bevels.empty(); });
  // Empty `slices` also act as a switch: without a head, or without a bevel on any part, every
  // contour takes the plain offset path and step 14 is skipped.
  if (input.bevel_head && beveled) slices = sheet_depth_slices(input.copies, input.thickness_mm);
  const BevelSetup bevel_setup = bevel_setup_of(input);

  // 3. Nesting.
  const std::vector<NestLink> links = find_nesting_holes(placed);

  // 4. Blocks of rectangles, never on a Mill sheet.
  std::vector<geometry::GridBlock> blocks;
  // Empty for a copy that is in no block, which on a Mill sheet means every copy.
  std::vector<std::optional<std::size_t>> block_of_copy(input.copies.size());
  if (settings.process != core::Process::Mill) {
    blocks = geometry::detect_part_grids(outline_rects_of_copies(placed), block_eligible_copies(input.copies, input, links),
                                         settings.cut_width_mm)
                 .blocks;
    for (std::size_t b = 0; b < blocks.size(); ++b)
      for (const std::size_t m : blocks[b].cells) block_of_copy.at(m) = b;
  }

  // 5. Every contour of every copy. A hole wide enough that its slug stands
  // on the slats once cut free keeps its kerf loop as the slug's outline;
  // an outline keeps what re-planning its start needs.
  std::vector<CopyCuts> cuts(input.copies.size());
  // Runs parallel to `cuts[c].inner`: each cut pushed there needs an entry here, `no_slug` where
  // nothing is tracked, or later holes would be matched with the wrong slug.
  std::vector<std::vector<std::size_t>> slug_of_inner(input.copies.size());
  std::vector<kernel::Pline> slugs;
  // The copy each slug fell out of. Copies and slugs share one range of tags, copies first: with 5
  // copies, tags 0 to 4 are copies and tag 7 is `slugs[2]`, which belongs to copy `slug_owner[2]`.
  std::vector<std::size_t> slug_owner;
  struct OutlineSource {
    const PlacedContour* contour = nullptr;
    const geometry::Contour* drawn = nullptr;
    // Held by value, because the offset result it comes from lasts only for one turn of the
    // contour loop. The two pointers reach into `placed` and the part, which outlive it.
    kernel::Pline loop;
  };
  std::vector<std::optional<OutlineSource>> outline_sources(input.copies.size());
  const bool torch = settings.process != core::Process::Mill;
  for (std::size_t c = 0; c < input.copies.size(); ++c) {
    const PlacedPart& copy = input.copies[c];
    if (!copy.part) continue;
    std::size_t k_index = 0;
    for (const geometry::Contour& drawn : geometry::part_contours_iter(*copy.part)) {
      // Steps on before any `continue` below, so drawn and placed contours stay paired. Both lists
      // come from `part_contours_iter` in the same order.
      const PlacedContour& k = placed[c][k_index++];
      const bool hole = k.role == geometry::ContourRole::Hole;
      // Only the outline is left to the block; the holes of its copies are still planned here.
      if (!hole && block_of_copy[c]) continue;  // the block cut cuts it
      std::optional<P> user_at;
      if (auto it = user_starts.find({copy.part->id, k.contour_id}); it != user_starts.end()) user_at = it->second;
      // Decided per contour, so a straight hole in a beveled part is still cut the plain way.
      if (slices && has_edge_bevel(*copy.part, k.contour_id)) {
        if (auto cut = bevel_contour_cut(input, bevel_setup, tables, placed, c, k, drawn, user_at, plan.issues)) {
          if (hole) {
            cuts[c].inner.push_back(std::move(*cut));
            slug_of_inner[c].push_back(no_slug);
          } else
            cuts[c].outline = std::move(*cut);
        }
        // Also reached when the bevel planner failed: the contour then stays uncut with its issue
        // reported, and is not cut square instead.
        continue;
      }
      ContourOffset off = offset_for_cut(k.pline, hole, r);
      // Counted before small loops are erased, so a hole that split into three loops and kept one
      // still gets the warning about its narrow section.
      const std::size_t offset_loops = off.loops.size();
      // A torch cuts a kerf loop that fits inside its own width (its radius
      // below half the kerf) as a dot, not a hole: such a loop is left out
      // as a hole too small to cut. A slot keeps its loop by its length.
      std::optional<std::string> too_small;
      if (hole && torch && off.outcome == OffsetOutcome::Loops) {
        // The longer side decides. With a 1.5 mm kerf, a round 2.8 mm hole leaves a loop 1.3 mm
        // across, which goes, while a 3.2 mm hole leaves 1.7 mm and stays. A 10 by 1.6 mm slot
        // leaves 8.5 by 0.1 mm and stays too.
        std::erase_if(off.loops, [&](const kernel::Pline& l) {
          const std::optional<kernel::Rect> b = kernel::pline_extents(l);
          return !b || std::max(b->max.x - b->min.x, b->max.y - b->min.y) < settings.cut_width_mm;
        });
        if (off.loops.empty())
          too_small = fmt::format("A hole is less than twice the {} mm {} across, so Torvane won't cut it. {}", width,
                                  words.noun, words.remedy);
      }
      if (off.outcome == OffsetOutcome::Vanished)
        too_small = fmt::format("A hole is narrower than the {} mm {}, so Torvane won't cut it. {}", width,
                                words.noun, words.remedy);
      if (too_small) {
        plan.issues.push_back(contour_issue(geometry::Severity::Warning, geometry::IssueCode::HoleTooSmall,
                                            std::move(*too_small), copy, k));
        continue;
      }
      if (off.outcome == OffsetOutcome::Failed) {
        plan.issues.push_back(contour_issue(
            geometry::Severity::Error, geometry::IssueCode::OffsetFailed,
            fmt::format("Torvane couldn't offset {} ({}). Check it for overlapping lines in CAD and re-import.",
                        hole ? "a hole in this part" : "this part's outline", off.reason),
            copy, k));
        continue;
      }
      if (offset_loops > 1)
        plan.issues.push_back(contour_issue(
            geometry::Severity::Warning, geometry::IssueCode::HoleTooSmall,
            fmt::format("Part of a hole is narrower than the {} mm {}, so that section won't be cut.", width,
                        words.noun),
            copy, k));
      // Starts come back one per loop and are matched by index below, so the small loops must be
      // gone from `off.loops` before this call.
      ContourStarts starts =
          plan_contour_starts(settings, obstacles, tables, copy, k, drawn, off.loops, user_at,
                              PierceNeighbours{placed, c});
      plan.issues.insert(plan.issues.end(), starts.issues.begin(), starts.issues.end());
      // Measured on the drawn hole, not on its kerf loop, and the answer holds for each loop the
      // hole yields.
      const bool slug = hole && torch &&
                        std::max(k.extents.max.x - k.extents.min.x, k.extents.max.y - k.extents.min.y) >= tipping_slug_mm;
      for (std::size_t l = 0; l < off.loops.size(); ++l) {
        ContourCut cut = loop_cut(off.loops[l], starts.loops[l], copy, k.contour_id, settings);
        if (hole) {
          cuts[c].inner.push_back(std::move(cut));
          // The size is read before the push below, so the tag names the slug about to be added.
          slug_of_inner[c].push_back(slug ? input.copies.size() + slugs.size() : no_slug);
          if (slug) {
            slugs.push_back(off.loops[l]);
            slug_owner.push_back(c);
          }
        } else {
          cuts[c].outline = std::move(cut);
          // Kept only for a single loop whose start the planner chose itself; a start set by the
          // user must not move with the head.
          if (!user_at && off.loops.size() == 1) outline_sources[c] = OutlineSource{&k, &drawn, off.loops[l]};
        }
      }
    }
  }

  // 6. Block cuts.
  const std::vector<BlockPath> block_cuts = plan_sheet_blocks(blocks, input, obstacles, plan.issues);

  // 7. Cut groups, children and free copies, then one group per block.
  const std::vector<CutGroup> groups = cut_groups_of_copies(cuts);
  const auto children = nested_children(links);
  const std::vector<std::size_t> free = free_copies(links, block_of_copy);
  std::vector<CutGroup> top = cut_groups_at(free, groups);
  // Blocks follow the free copies in `top`, so an index tells which kind it is: with 4 free
  // copies, 3 is the last of them and 5 is `blocks[1]`. The emission loop relies on this layout.
  for (std::size_t b = 0; b < blocks.size(); ++b)
    top.push_back(CutGroup{CutEnds{block_cuts[b].start, block_cuts[b].end}, block_group_entries(blocks[b].cells, groups)});

  // 8, 9. From the sheet's corner, marks first.
  std::vector<ToolpathOp> ops;
  P at = input.sheet.min;
  // Marks go down while nothing has been cut loose yet.
  if (settings.mark_feed_mm_min) emit_marks(sheet_marks(input.copies), *settings.mark_feed_mm_min, at, ops);

  // 10, 11. Order and emission.
  const std::vector<std::size_t> order = order_cuts(top, at);
  std::vector<const std::string*> names(input.copies.size());
  // `names` holds pointers, so a copy without a part needs a string that outlives the emission and
  // isn't null.
  static const std::string no_name;
  for (std::size_t c = 0; c < input.copies.size(); ++c)
    names[c] = input.copies[c].part ? &input.copies[c].part->name : &no_name;
  Emission e{ops, at, std::vector<bool>(input.copies.size(), false), names, cuts, groups, children, {}};
  if (!slugs.empty()) e.slugs = slug_of_inner;
  // The outline started where the head stands after a slug, when a start
  // there clears as every start must; else the one planned.
  e.outline_near = [&](std::size_t c, P near) -> std::optional<ContourCut> {
    const std::optional<OutlineSource>& src = outline_sources[c];
    if (!src) return std::nullopt;
    const PlacedPart& copy = input.copies[c];
    const std::vector<kernel::Pline> loops{src->loop};
    ContourStarts starts = plan_contour_starts(settings, obstacles, tables, copy, *src->contour, *src->drawn, loops,
                                               std::nullopt, PierceNeighbours{placed, c}, near);
    // Any issue at the new start, even a warning, is enough to fall back to the planned one, so
    // moving a start never adds an issue to the plan.
    if (!starts.issues.empty() || starts.loops.size() != 1) return std::nullopt;
    return loop_cut(src->loop, starts.loops.front(), copy, src->contour->contour_id, settings);
  };
  for (const std::size_t t : order) {
    if (t >= free.size()) {
      emit_block(e, blocks[t - free.size()], block_cuts[t - free.size()]);
      continue;
    }
    const std::size_t c = free[t];
    if (e.visited[c]) continue;
    // Set before anything of the copy is emitted, so a second turn for the same copy ends at the
    // check above.
    e.visited[c] = true;
    emit_copy_with_nested(e, c);
    // The outline comes last: once it is cut the part is loose, and holes cut after that could end
    // up out of place.
    emit_outline(e, c);
  }

  // 11a. On a torch table a part or a slug cut free can tip up into the
  // head's way: rapids go round them, and a rapid that finds no way round
  // names the parts it crosses (a slug by its part). A router's rapids run
  // above the stock.
  if (torch) {
    // Indexed by the shared tags. An entry stays null for a copy without a placed outline. The
    // slug pointers hold because `slugs` no longer grows.
    std::vector<const kernel::Pline*> outlines(input.copies.size() + slugs.size(), nullptr);
    for (std::size_t c = 0; c < placed.size(); ++c)
      if (!placed[c].empty() && placed[c].front().role == geometry::ContourRole::Outer)
        outlines[c] = &placed[c].front().pline;
    for (std::size_t s = 0; s < slugs.size(); ++s) outlines[input.copies.size() + s] = &slugs[s];
    auto owner = [&](std::size_t tag) { return tag < input.copies.size() ? tag : slug_owner[tag - input.copies.size()]; };
    // Several rapids can cross the same parts and would word the same warning; only the first is
    // reported.
    std::vector<std::string> said;
    // A rapid stores only its target, so each pass over the ops must be told where the head
    // begins. It has to be the corner that `at` started from.
    for (const LeftCrossing& left : route_rapids_around_cut_parts(
             ops, input.sheet.min, e.freed, outlines, travel_clearance(settings.cut_width_mm), input.copies.size())) {
      std::vector<std::string> crossed_names;
      for (const std::size_t tag : left.crossed) crossed_names.push_back(*names[owner(tag)]);
      std::string message = crossing_warning(crossed_names, settings.lead_out.has_value());
      if (std::find(said.begin(), said.end(), message) != said.end()) continue;
      said.push_back(message);
      const std::size_t c = owner(left.copy);
      plan.issues.push_back(contour_issue(geometry::Severity::Warning, geometry::IssueCode::EarlyDrop,
                                          std::move(message), input.copies[c], placed[c].front()));
    }
  }

  // 12. Corner slowdown.
  if (settings.corner_slowdown) ops = apply_corner_slowdown(ops, *settings.corner_slowdown, settings.cut_width_mm);

  // 13. Early drops over the final steps.
  check_early_drops(ops, input.copies, placed, links, blocks, plan.issues);

  // 14. Tilted cuts against the copies' cross-sections.
  if (slices) {
    const auto spots = check_tilted_cuts(ops, {input.sheet.min, 0.0, false}, *slices,
                                         {bevel_setup, settings.cut_width_mm, settings.feed_mm_min});
    // However many spots are found, they are folded into at most one issue for the sheet.
    if (auto issue = tilted_cut_issue(spots)) plan.issues.push_back(std::move(*issue));
  }

  // 15. Statistics and per-op seconds from the sheet's corner.
  const double pierce_s = pierce_seconds(settings);
  // Totals and per-op seconds are taken from the same final list with the same pierce time and
  // rapid speed, so they describe the same run. A pass that changes `ops` has to go before this
  // point.
  plan.toolpath.stats = toolpath_stats(ops, input.sheet.min, pierce_s, settings.rapid_mm_min);
  plan.op_seconds = step_seconds(ops, pierce_s, settings.rapid_mm_min, input.sheet.min);
  // Moved out last, since the two calculations above still read `ops`.
  plan.toolpath.ops = std::move(ops);
  return plan;
}

}  // namespace torvane::cam
