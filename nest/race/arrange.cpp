#include "nest/race/arrange.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>
#include <numeric>

#include "base/clock.hpp"
#include "base/order.hpp"
#include "base/parallel.hpp"
#include "geometry/place.hpp"
#include "nest/holes/hole_fill.hpp"
#include "nest/holes/holes.hpp"
#include "nest/patterns/rows.hpp"
#include "nest/problem/numbers.hpp"
#include "nest/problem/orders.hpp"
#include "nest/problem/prepare.hpp"
#include "nest/race/block_pass.hpp"
#include "nest/race/pallisk.hpp"
#include "nest/race/race.hpp"
#include "nest/race/runners.hpp"
#include "nest/search/threads.hpp"

namespace torvane::nest {

namespace {

using namespace std::chrono_literals;
using PlacementMap = std::unordered_map<base::Uuid, geometry::Placement>;
using std::chrono::nanoseconds;

nanoseconds clamp_duration(nanoseconds d, nanoseconds lo, nanoseconds hi) { return std::clamp(d, lo, hi); }

nanoseconds since(base::SteadyInstant start) {
  return std::chrono::duration_cast<nanoseconds>(base::steady_now() - start);
}

bool whole_seconds_at_least(nanoseconds t, std::int64_t s) {
  return std::chrono::duration_cast<std::chrono::seconds>(t).count() >= s;
}

// Whether a copy of the item can lie on a sheet of the run at all: some
// allowed orientation of its footprint fits the usable area (the sheet
// runs' own test, 1e-5 slack).
bool fits_on_a_sheet(const NestInput& input, const NestItem& item) {
  NestInput one = input_with_items(input, {item});
  one.fixed.clear();
  const NestProblem problem = prepare_problem(one);
  const kernel::Rect& u = problem.sheet_box;
  const double w = u.max.x - u.min.x, h = u.max.y - u.min.y;
  if (problem.parts.empty()) return false;
  return std::any_of(problem.parts.front().orientations.begin(), problem.parts.front().orientations.end(),
                     [&](const PartOrientation& o) { return o.max_x - o.min_x <= w + 1e-5 && o.max_y - o.min_y <= h + 1e-5; });
}

// The hole regions of the first copy of each distinct part, larger box first.
// A part that fits on no sheet hosts nothing: its copies stay unplaced, and
// the copies that would have gone into its holes are nested as any others.
std::vector<HoleFillRegion> collect_hole_regions(const NestInput& input, double inset) {
  std::vector<HoleFillRegion> regions;
  std::unordered_set<base::Uuid> seen;
  for (const NestItem& item : input.items) {
    if (!seen.insert(item.part->id).second) continue;
    if (item.part->holes.empty() || !fits_on_a_sheet(input, item)) continue;
    for (const geometry::Contour& hole : item.part->holes) {
      const std::optional<kernel::Rect> rect = largest_hole_rect(hole.pline, inset);
      if (std::optional<HoleRegion> region = free_region_of_hole(hole.pline, inset)) {
        regions.push_back({item.part, region->box, std::move(region->obstacles), rect});
      } else if (rect) {
        regions.push_back({item.part, *rect, {}, rect});
      }
    }
  }
  base::stable_merge_sort(regions,
                          [](const HoleFillRegion& a, const HoleFillRegion& b) { return fill_region_order(a.box, b.box); });
  return regions;
}

// The copies one host copy holds in one hole region.
struct RegionFill {
  std::size_t region = 0;
  base::Uuid host;
  std::vector<HoleRecord> records;
};

struct HolesPass {
  UsedCopies nested;
  HoleAssignments filled;
  // What the pass worked with, for the refills during the sheet runs.
  std::vector<HoleFillRegion> regions;
  std::vector<RegionFill> fills;
  std::unordered_map<base::Uuid, double> part_area;
  std::unordered_map<base::Uuid, double> outline_area;
  std::uint64_t fill_steps = 0;
};

HoleCandidateContext candidate_context(const NestInput& input, const HolesPass& pass, const HoleFillRegion& region) {
  const double w = region.box.max.x - region.box.min.x;
  const double h = region.box.max.y - region.box.min.y;
  return {&input, region.host.get(), std::min(w, h), std::max(w, h), std::max(w * h, 1.0), &pass.outline_area};
}

nanoseconds holes_pass_budget(nanoseconds t) { return std::min(divide_duration(t, 5), nanoseconds(1s)); }

// The CPU time the calling thread has had (none known: the most).
nanoseconds thread_cpu_time() {
  timespec ts{};
  if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return nanoseconds::max();
  return std::chrono::seconds(ts.tv_sec) + nanoseconds(ts.tv_nsec);
}

// What the holes pass has used of its budget: the CPU time its thread had
// where the CPU is shared and the thread got less than the wall clock (the
// same fills cost the same work on any machine), else the wall time.
class PassClock {
 public:
  PassClock() : wall_(base::steady_now()), cpu_(thread_cpu_time()) {}
  nanoseconds wall() const { return since(wall_); }
  nanoseconds used() const {
    const nanoseconds cpu = thread_cpu_time();
    if (cpu == nanoseconds::max() || cpu_ == nanoseconds::max()) return wall();
    return std::min(wall(), cpu - cpu_);
  }

 private:
  base::SteadyInstant wall_;
  nanoseconds cpu_;
};

// A timed fill's first rung: a few steps of the quick run, which on the
// shop's holes place what a quarter second's search placed, at a fraction
// of its work; the rungs above double it.
constexpr std::uint64_t first_fill_steps = 8;
constexpr std::uint64_t most_fill_steps = 1024;

HolesPass run_holes_pass(const NestInput& input, nanoseconds t, const std::atomic<bool>& cancel,
                         const RunSheetQuick& fill) {
  HolesPass pass;
  const base::SteadyInstant start = base::steady_now();
  const PassClock clock;
  const nanoseconds budget = holes_pass_budget(t);
  // However starved its thread, the pass takes at most twice its budget of
  // wall time, and leaves the sheet runs half the arrange.
  const nanoseconds wall_cap = std::max(budget, std::min(2 * budget, divide_duration(t, 2)));
  const nanoseconds per_fill = clamp_duration(divide_duration(t, 10), 300ms, 1500ms);
  const double inset = std::max(input.lead_reach, 0.0) + (input.spacing * 0.5 + 0.1 + 0.005);
  pass.regions = collect_hole_regions(input, inset);
  const std::vector<HoleFillRegion>& regions = pass.regions;
  std::unordered_map<base::Uuid, double>& part_area = pass.part_area;
  std::unordered_map<base::Uuid, double>& outline_area = pass.outline_area;
  for (const NestItem& item : input.items) {
    part_area.emplace(item.part->id, item.part->area_mm2);
    outline_area.emplace(item.part->id, std::max(std::abs(kernel::pline_signed_area(item.part->outer.pline)), 1.0));
  }
  // A pass by steps fills every hole it has candidates for; each fill gets
  // up to a thirty-second of the steps (at least 64).
  const std::uint64_t fill_steps = input.steps > 0 ? std::max<std::uint64_t>(input.steps / 32, 64) : 0;
  pass.fill_steps = fill_steps;
  const bool by_steps = fill_steps > 0;
  auto time_left = [&] { return !cancel.load() && (by_steps || (clock.used() < budget && clock.wall() < wall_cap)); };
  for (std::size_t ri = 0; ri < regions.size(); ++ri) {
    const HoleFillRegion& region = regions[ri];
    if (!time_left()) break;
    const HoleCandidateContext cctx = candidate_context(input, pass, region);
    // By time the fills are measured in steps too, from a few up, so that
    // the first rung's copies do not hang on the CPU the pass gets.
    const HoleFillContext fctx{start, budget, per_fill, &region, &input, &fill, &part_area,
                               by_steps ? 64u : first_fill_steps};
    const std::uint64_t most_steps = by_steps ? fill_steps : most_fill_steps;
    // It climbs while a rung gains (as a search ends when it stalls) and
    // while its share lasts, by each clock, so that on a starved CPU one
    // hole's climb does not take the wall time the first rungs of the
    // others need.
    const std::size_t regions_left = regions.size() - ri;
    const nanoseconds used_start = clock.used(), wall_start = clock.wall();
    const nanoseconds used_share = divide_duration(duration_left(budget, used_start), regions_left);
    const nanoseconds wall_share = divide_duration(duration_left(wall_cap, wall_start), regions_left);
    // A rung costs about twice the one before: it starts only when that
    // much of the share is left, so that no rung runs far past it.
    nanoseconds rung_used = used_start, rung_wall = wall_start;
    const std::function<bool(bool)> timed_climb = [&](bool gained) {
      const nanoseconds used = clock.used(), wall = clock.wall();
      const nanoseconds next_used = 2 * (used - rung_used), next_wall = 2 * (wall - rung_wall);
      rung_used = used;
      rung_wall = wall;
      return gained && time_left() && used - used_start + next_used <= used_share &&
             wall - wall_start + next_wall <= wall_share;
    };
    const std::function<bool(bool)> climb = by_steps ? std::function<bool(bool)>{} : timed_climb;
    std::vector<NestItem> candidates = select_hole_candidates(cctx, pass.nested, pass.filled);
    if (candidates.empty()) continue;
    std::unordered_set<base::Uuid> kinds;
    for (const NestItem& c : candidates) kinds.insert(c.part->id);
    const std::size_t tries_limit = std::max<std::size_t>(kinds.size(), 1);
    std::size_t tries = 0;
    std::optional<HoleFill> tmpl = best_hole_fill(fctx, candidates, most_steps, climb);
    if (!tmpl) continue;
    for (const base::Uuid& host : host_copies(input.items, *region.host, pass.nested)) {
      HoleAssignment result = assign_hole_copies(tmpl->records, input, pass.nested, pass.filled);
      if (tmpl->area * 0.7 > result.area && tries < tries_limit && time_left()) {
        candidates = select_hole_candidates(cctx, pass.nested, pass.filled);
        if (!candidates.empty()) {
          std::optional<HoleFill> again = best_hole_fill(fctx, candidates, most_steps, climb);
          ++tries;
          if (again) {
            HoleAssignment refit = assign_hole_copies(again->records, input, pass.nested, pass.filled);
            if (refit.area > result.area + 1e-5) {
              result = std::move(refit);
              tmpl = std::move(again);
            }
          }
        }
      }
      if (result.records.empty() || !(result.area > 0.0)) break;
      for (const HoleRecord& r : result.records) pass.nested.insert(r.id);
      auto& list = pass.filled[host];
      list.insert(list.end(), result.records.begin(), result.records.end());
      pass.fills.push_back({ri, host, std::move(result.records)});
    }
  }
  return pass;
}

// While the holes pass works (up to a second), a first layout of every copy
// on a thread of its own, reported as soon as it is there: the sheet runs,
// whose layouts the progress shows next, start only after the pass. It ends
// with the pass, reporting what it has placed by then, and is joined there,
// so that it takes no CPU from the sheet runs and no report of it comes
// after theirs. It reads the arrange's input where it is, and what it made
// (its placer state and layout) is gone once its report is made, before the
// sheet runs start theirs.
//
// On one CPU it would take half of the pass's, and with it parts from the
// holes: there (and where its thread cannot start) the progress gets every
// copy in simple rows, the layout of last resort, which costs next to
// nothing, so that the page has a layout to count from while the pass works.
class FirstLayoutReport {
 public:
  FirstLayoutReport(const NestInput& input, nanoseconds budget, const ArrangeProgressCallback& progress,
                    const RunFirstLayout& run, base::SteadyInstant start) {
    if (!run || !progress) return;
    if (base::usable_cpus() >= 2) {
      // Its own end a little before the pass's, so that the pass does not
      // wait for the checks of what it placed.
      std::optional<std::jthread> thread =
          start_thread([this, &input, &progress, &run, start, end = scale_duration(budget, 0.8)] {
            try {
              report(progress, run(input, end, stop_), start);
            } catch (...) {
              // No first layout: the sheet runs report first.
            }
          });
      if (thread) {
        thread_ = std::move(*thread);
        return;
      }
    }
    try {
      report(progress, rows_layout(input), start);
    } catch (...) {
      // No first layout: the sheet runs report first.
    }
  }
  FirstLayoutReport(const FirstLayoutReport&) = delete;
  FirstLayoutReport& operator=(const FirstLayoutReport&) = delete;
  ~FirstLayoutReport() {
    stop_.store(true);
    stop_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  // Every copy in simple rows over the sheets the run allows, the rows
  // kept apart by the leads' reach where there are leads, as the sheet
  // runs' own rows beside placed copies are.
  static NestOutcome rows_layout(const NestInput& input) {
    NestOutcome out;
    out.placements = rows_on_sheets(input, {}, 0, input.lead_reach > 0.0);
    out.utilization = rows_utilization(input, out.placements);
    return out;
  }
  static void report(const ArrangeProgressCallback& progress, const NestOutcome& out, base::SteadyInstant start) {
    const auto placed = static_cast<std::uint64_t>(std::count_if(
        out.placements.begin(), out.placements.end(), [](const PlacedInstance& p) { return p.placed.has_value(); }));
    if (placed > 0 && !out.warning)
      progress({placed, out.placements.size(), out.utilization,
                std::chrono::duration<double>(base::steady_now() - start).count()});
  }

  std::atomic<bool> stop_{false};
  std::jthread thread_;
};

// Each fill record takes a copy of its part: first one of `own` (the copies
// the host's hole holds now), then the first free one in item order (not
// in a hole, not a host copy, not a block member).
std::vector<HoleRecord> assign_keeping(std::span<const FillRecord> fill, std::span<const HoleRecord> own,
                                       const NestInput& input, const UsedCopies& used,
                                       const HoleAssignments& assignments) {
  std::unordered_map<base::Uuid, base::Uuid> part_of;
  for (const NestItem& item : input.items) part_of.emplace(item.id, item.part->id);
  std::vector<bool> own_taken(own.size(), false);
  UsedCopies taken;
  std::vector<HoleRecord> out;
  for (const FillRecord& rec : fill) {
    std::optional<base::Uuid> id;
    for (std::size_t k = 0; k < own.size() && !id; ++k)
      if (!own_taken[k] && part_of.at(own[k].id) == rec.part_id) own_taken[k] = true, id = own[k].id;
    if (!id)
      for (const NestItem& item : input.items)
        if (item.part->id == rec.part_id && !used.contains(item.id) && !assignments.contains(item.id) &&
            !taken.contains(item.id)) {
          id = item.id;
          break;
        }
    if (!id) continue;
    taken.insert(*id);
    out.push_back({*id, rec.at});
  }
  // A refill that lets one of the hole's copies go would leave it nowhere.
  if (std::find(own_taken.begin(), own_taken.end(), false) != own_taken.end()) return {};
  return out;
}

// Fills the holes again while the sheet runs work, each round with twice
// the steps of the one before, and keeps a host's new fill only when it
// holds every copy the hole held and more, so that a longer arrange never
// has fewer copies in holes. The copies it takes were laid on the sheets by
// the run; in a hole they come off them. By time it starts at 256 steps and
// goes on until `stop` (which also ends the fill under way); by steps it
// makes two rounds from twice the pass's steps, so that its work is fixed.
void refill_holes(HolesPass& pass, const NestInput& input, const std::unordered_set<base::Uuid>& members,
                  const RunSheetQuick& fill, const std::atomic<bool>& stop) {
  const bool by_steps = pass.fill_steps > 0;
  // Every host copy's hole, those the pass left empty included (in the
  // pass's order, then region by region); no host copy goes into a hole.
  UsedCopies hosts;
  for (std::size_t ri = 0; ri < pass.regions.size(); ++ri)
    for (const base::Uuid& host : host_copies(input.items, *pass.regions[ri].host, pass.nested)) {
      hosts.insert(host);
      const bool held = std::any_of(pass.fills.begin(), pass.fills.end(),
                                    [&](const RegionFill& f) { return f.region == ri && f.host == host; });
      if (!held) pass.fills.push_back({ri, host, {}});
    }
  for (std::uint64_t s = by_steps ? 2 * pass.fill_steps : 256, round = 0; !by_steps || round < 2; s *= 2, ++round) {
    for (RegionFill& f : pass.fills) {
      if (stop.load()) return;
      const HoleFillRegion& region = pass.regions[f.region];
      UsedCopies used = pass.nested;
      for (const HoleRecord& r : f.records) used.erase(r.id);
      used.insert(members.begin(), members.end());
      used.insert(hosts.begin(), hosts.end());
      std::vector<NestItem> candidates = select_hole_candidates(candidate_context(input, pass, region), used, pass.filled);
      if (candidates.size() <= f.records.size()) continue;
      const HoleFillContext ctx{base::steady_now(), 250ms, 250ms, &region, &input, &fill, &pass.part_area, s};
      const std::optional<HoleFill> again = fill_hole(ctx, candidates);
      if (!again || stop.load()) continue;
      std::vector<HoleRecord> records = assign_keeping(again->records, f.records, input, used, pass.filled);
      if (records.size() <= f.records.size()) continue;
      std::vector<HoleRecord>& list = pass.filled[f.host];
      std::erase_if(list, [&](const HoleRecord& r) {
        return std::any_of(f.records.begin(), f.records.end(), [&](const HoleRecord& o) { return o.id == r.id; });
      });
      list.insert(list.end(), records.begin(), records.end());
      for (const HoleRecord& r : records) pass.nested.insert(r.id);
      f.records = std::move(records);
    }
    if (s > (std::uint64_t{1} << 40)) return;
  }
}

std::vector<PartBlock> choose_blocks(const NestInput& input, const UsedCopies& nested, nanoseconds t,
                                     const std::atomic<bool>& cancel, const BlockTrial& trial) {
  std::vector<std::vector<PartBlock>> variants = build_blocks(input, nested);
  if (variants.empty()) return {};
  if (variants.size() < 2 || !whole_seconds_at_least(t, 2) || cancel.load()) return std::move(variants.front());
  const nanoseconds v = clamp_duration(scale_duration(t, 0.04), 60ms, 120ms);
  std::optional<LayoutScore> best = trial(input, nested, variants[0], v);
  if (!best) return std::move(variants.front());
  std::size_t chosen = 0;
  for (std::size_t k = 1; k < variants.size(); ++k) {
    if (cancel.load()) break;
    const std::optional<LayoutScore> s = trial(input, nested, variants[k], v);
    if (s && block_variant_better(*s, *best)) {
      best = s;
      chosen = k;
    }
  }
  return std::move(variants[chosen]);
}

std::unordered_set<base::Uuid> placed_ids(const NestOutcome& o) {
  std::unordered_set<base::Uuid> out;
  for (const PlacedInstance& p : o.placements)
    if (p.placed) out.insert(p.id);
  return out;
}

bool retry_is_better(const SheetSummary& after, const SheetSummary& before) {
  return after.copies > before.copies || (after.copies == before.copies && after.area > before.area + 1e-5);
}

// Turns a position in a part's own coordinates into the sheet's, about the
// centre of the part's box, with the rotations added.
geometry::Placement carried_placement(const geometry::Placement& owner, const geometry::Part& owner_part,
                                      const geometry::Placement& local) {
  const kernel::P p = geometry::place_point(owner, geometry::part_reference_point(owner_part), {local.x_mm, local.y_mm});
  return {p.x, p.y, reduce_degrees(local.rotation_deg + owner.rotation_deg), false, owner.sheet};
}

RunSheetQuick quick_fill(std::uint64_t seed, const std::atomic<bool>& cancel) {
  return [seed, &cancel](NestInput in, std::vector<FixedObstacle> extra) {
    return quick_runner(std::move(in), std::move(extra), seed, cancel);
  };
}

BlockTrial block_trial(std::uint64_t seed, const std::atomic<bool>& cancel) {
  return [seed, &cancel](const NestInput& in, const std::unordered_set<base::Uuid>& excluded,
                         std::span<const PartBlock> blocks, nanoseconds budget) {
    return block_runner(in, excluded, blocks, budget, seed, cancel);
  };
}

}  // namespace

bool block_variant_better(const LayoutScore& candidate, const LayoutScore& best) {
  const double d = candidate.unplaced_area - best.unplaced_area;
  if (d < -1e-5) return true;
  if (std::abs(d) > 1e-5) return false;
  if (candidate.sheets_used != best.sheets_used) return candidate.sheets_used < best.sheets_used;
  return candidate.gather_score < best.gather_score * 0.98;
}

NestOutcome arrange_sheets(NestInput input, const ArrangeProgressCallback& progress, const std::atomic<bool>& cancel,
                           const RunSheetQuick& fill, const RunSheet& main, const BlockTrial& trial,
                           const RunHoleRefill& refill_runner, const RunFirstLayout& first) {
  const base::SteadyInstant start = base::steady_now();
  const nanoseconds t = input.seconds;
  // Every run of the arrange (the holes pass's fills and checks, the first
  // layout, the sheet runs, the refills) prepares a part's shapes once.
  if (!input.shapes) input.shapes = std::make_shared<PreparedShapes>();
  // A spacing wider than the sheet leaves room for no copy: nothing to try.
  if (spacing_leaves_no_room(input)) {
    NestOutcome none;
    for (const NestItem& item : input.items) none.placements.push_back({item.id, std::nullopt});
    none.utilization = sheet_utilization(input, none.placements);
    none.stopped = cancel.load();
    return none;
  }

  HolesPass holes;
  if (input.fill_holes) {
    // A pass with holes to fill may take a second: a first layout for the
    // progress meanwhile.
    const bool holed = std::any_of(input.items.begin(), input.items.end(),
                                   [](const NestItem& item) { return !item.part->holes.empty(); });
    const FirstLayoutReport first_layout(input, holes_pass_budget(t), holed && !cancel.load() ? progress : nullptr,
                                         first, start);
    holes = run_holes_pass(input, t, cancel, fill);
  }

  std::vector<PartBlock> blocks;
  if (input.share_cuts) blocks = choose_blocks(input, holes.nested, t, cancel, trial);
  std::unordered_set<base::Uuid> members;
  for (const PartBlock& b : blocks)
    for (const PlacedInstance& m : b.member_placements) members.insert(m.id);

  double part_area = 0.0;
  for (const NestItem& item : input.items) part_area += item.part->area_mm2;
  const double sheet_w = std::max(input.usable.max.x - input.usable.min.x, 0.0);
  const double sheet_h = std::max(input.usable.max.y - input.usable.min.y, 0.0);
  nanoseconds reserve{0};
  if (!blocks.empty() && whole_seconds_at_least(t, 2) && part_area > sheet_limit(input) * (sheet_w * sheet_h * 0.45))
    reserve = clamp_duration(scale_duration(t, 0.15), 250ms, 600ms);
  // A run by steps takes no clock into its budgets: they only scale its
  // rules, and must not follow how long the passes before took.
  const auto used = [&] { return input.steps > 0 ? nanoseconds{0} : since(start); };
  const nanoseconds main_budget = std::max(duration_left(duration_left(t, used()), reserve), std::min(t, nanoseconds(1s)));

  const std::uint64_t total = input.items.size();
  const ArrangeProgressCallback wrapped = progress ? progress_with_total(progress, total) : ArrangeProgressCallback{};
  const SheetRunContext ctx{&input, &holes.nested, &main, &wrapped};

  // The holes are filled again as long as the sheet runs go on (a copy of
  // the pass: the runs read the pass's copies), on a CPU of their own where
  // there are 3 or more; on fewer beside the runs, at a lower priority, so
  // that they take what the runs leave and little of the rest.
  HolesPass refilled;
  std::atomic<bool> refill_stop{false};
  std::optional<CpuReservation> refill_cpu;
  std::optional<std::jthread> refill;
  const bool by_steps = input.steps > 0;
  const RunSheetQuick refill_run = [&](NestInput in, std::vector<FixedObstacle> extra) {
    return refill_runner(std::move(in), std::move(extra), refill_stop);
  };
  if (!holes.fills.empty() && !cancel.load() && (by_steps || refill_runner)) {
    refilled = holes;
    const bool own_cpu = !by_steps && base::usable_cpus() >= 3;
    if (own_cpu) refill_cpu.emplace(1);
    refill = start_thread([&, own_cpu, by_steps] {
      if (!own_cpu && !by_steps) (void)lower_thread_priority();
      try {
        refill_holes(refilled, input, members, by_steps ? fill : refill_run, refill_stop);
      } catch (...) {
        refilled = holes;  // what the pass found stays
      }
    });
    if (!refill) refill_cpu.reset();
  }
  NestOutcome run = run_sheet_with_blocks(ctx, blocks, main_budget);

  if (!blocks.empty() && !cancel.load()) {
    const auto ids = placed_ids(run);
    std::vector<PartBlock> unplaced;
    for (const PartBlock& b : blocks)
      if (!ids.contains(b.id)) unplaced.push_back(b);
    if (!unplaced.empty()) {
      const base::SteadyInstant deadline = start + std::max(t, used() + nanoseconds(200ms));
      auto left = [&] {
        return input.steps > 0 ? t : std::chrono::duration_cast<nanoseconds>(deadline - base::steady_now());
      };
      // Split retry.
      std::vector<PartBlock> split = copy_block_list(placed_blocks(blocks, ids));
      bool changed = false;
      // A block that cannot be split is left out: its copies go singly.
      for (const PartBlock& b : unplaced) {
        if (auto halves = split_block(b, input.share_cuts->block_gap, input.share_cuts->block_clearance, input)) {
          split.push_back(std::move(halves->first));
          split.push_back(std::move(halves->second));
          changed = true;
        }
      }
      if (changed && !cancel.load()) {
        const SheetSummary before = sheet_result_summary(input, run.placements, blocks);
        NestOutcome again = run_sheet_with_blocks(ctx, split, std::max(half_duration(duration_left(left(), 0ns)), nanoseconds(100ms)));
        if (retry_is_better(sheet_result_summary(input, again.placements, split), before)) {
          run = std::move(again);
          blocks = std::move(split);
        }
      }
      // Drop retry.
      std::vector<PartBlock> kept = placed_blocks(blocks, placed_ids(run));
      if (kept.size() < blocks.size() && !cancel.load()) {
        const SheetSummary before = sheet_result_summary(input, run.placements, blocks);
        NestOutcome again = run_sheet_with_blocks(ctx, kept, std::max(duration_left(left(), 0ns), nanoseconds(100ms)));
        if (retry_is_better(sheet_result_summary(input, again.placements, kept), before)) {
          run = std::move(again);
          blocks = std::move(kept);
        }
      }
    }
  }

  if (refill) {
    if (!by_steps) refill_stop.store(true);
    if (cancel.load()) refill_stop.store(true);
    refill.reset();  // joins
    refill_cpu.reset();
    holes = std::move(refilled);
  }

  // Assembly.
  PlacementMap placed;
  for (const PlacedInstance& p : run.placements)
    if (p.placed) placed[p.id] = *p.placed;
  for (const PartBlock& b : blocks) {
    const auto it = placed.find(b.id);
    if (it == placed.end()) continue;
    const geometry::Placement block_at = it->second;
    for (const PlacedInstance& m : b.member_placements)
      if (m.placed) placed[m.id] = carried_placement(block_at, *b.part, *m.placed);
  }
  std::unordered_map<base::Uuid, const geometry::Part*> part_of;
  for (const NestItem& item : input.items) part_of.emplace(item.id, item.part.get());
  for (const auto& [owner, records] : holes.filled) {
    const auto it = placed.find(owner);
    if (it == placed.end()) continue;
    const geometry::Placement owner_at = it->second;
    for (const HoleRecord& r : records) placed[r.id] = carried_placement(owner_at, *part_of.at(owner), r.at);
  }
  std::uint32_t sheets = 1;
  for (const auto& [id, p] : placed) sheets = std::max(sheets, p.sheet + 1);
  double area = 0.0;
  for (const NestItem& item : input.items)
    if (placed.contains(item.id)) area += item.part->area_mm2;
  for (const FixedItem& f : input.fixed)
    if (f.kind == FixedKind::copy && f.sheet < sheets && f.part) area += f.part->area_mm2;
  const double denom = static_cast<double>(sheets) * (input.usable.max.x - input.usable.min.x) *
                       (input.usable.max.y - input.usable.min.y);
  NestOutcome out;
  out.utilization = denom > 0.0 ? std::clamp(area / denom, 0.0, 1.0) : 0.0;
  out.placements = output_records_from_map(input.items, placed);
  out.warning = run.warning;
  out.stopped = run.stopped;
  if ((!holes.nested.empty() || !members.empty()) && progress) {
    std::uint64_t n = 0;
    for (const NestItem& item : input.items) n += placed.contains(item.id) ? 1 : 0;
    progress({n, total, out.utilization, std::chrono::duration<double>(base::steady_now() - start).count()});
  }
  return out;
}

NestOutcome arrange_parts(std::uint64_t seed, NestInput input, const ArrangeProgressCallback& progress,
                          const std::atomic<bool>& cancel) {
  const RunSheetQuick fill = quick_fill(seed, cancel);
  const RaceOptimizer optimizer = pallisk_race_optimizer();
  const RunSheet main = [seed, &cancel, &optimizer](NestInput in, const ArrangeProgressCallback& p) {
    return race_strategies(std::move(in), p, seed, cancel, optimizer);
  };
  // A refill measured in steps, ended by its own stop flag or the cancel.
  const RunHoleRefill refill = [seed, &cancel](NestInput in, std::vector<FixedObstacle> extra,
                                               const std::atomic<bool>& stop) {
    if (cancel.load()) return quick_runner(std::move(in), std::move(extra), seed, cancel);
    return quick_runner(std::move(in), std::move(extra), seed, stop);
  };
  // The first layout: one worker that stops at its first complete layout.
  const RunFirstLayout first = [seed](const NestInput& in, nanoseconds budget, const std::atomic<bool>& stop) {
    return search_only_runner(in, {}, seed, stop, budget);
  };
  return arrange_sheets(std::move(input), progress, cancel, fill, main, block_trial(seed, cancel), refill, first);
}

std::optional<NestOutcome> arrange_search_only(const NestInput& input, std::uint64_t seed,
                                               const std::atomic<bool>& cancel) {
  NestInput one = input;
  one.max_sheets = 1;
  const RunSheet main = [seed, &cancel](NestInput in, const ArrangeProgressCallback& p) {
    return search_only_runner(std::move(in), p, seed, cancel);
  };
  NestOutcome out = arrange_sheets(std::move(one), {}, cancel, quick_fill(seed, cancel), main, block_trial(seed, cancel));
  if (std::any_of(out.placements.begin(), out.placements.end(), [](const PlacedInstance& p) { return !p.placed; }))
    return std::nullopt;
  return out;
}

}  // namespace torvane::nest
