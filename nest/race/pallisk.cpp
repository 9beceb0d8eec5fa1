/*
 * Packs the items for one sheet with a strip optimizer and maps its solution back onto the sheet.
 * The strip has a fixed height, but a layout may run past the sheet's length, so each layout is
 * measured against that length and what lies beyond it is dropped at the end. One PalliskRun is
 * shared by the main function and the reporter, and its frame has to match the optimizer call in
 * progress, since solutions reported meanwhile are mapped with it. Corner gathers first try a
 * lower band, then the full height, with at most one retry on reduced demand.
 */
#include "nest/race/pallisk.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "nest/place/collide.hpp"
#include "nest/patterns/loops.hpp"
#include "nest/problem/numbers.hpp"
#include "nest/problem/plane_math.hpp"

namespace torvane::nest {

namespace {

using Solution = std::shared_ptr<const collision::SPSolution>;
using PlacementMap = std::unordered_map<base::Uuid, geometry::Placement>;

double seconds_since(base::SteadyInstant start) {
  return std::chrono::duration<double>(base::steady_now() - start).count();
}

void report_progress(const ArrangeProgressCallback* progress, const ArrangeProgress& p) {
  if (progress && *progress) (*progress)(p);
}

// No placements give no box, which callers take as nothing to shift.
std::optional<kernel::Rect> box_of(std::span<const StripPlacement* const> kept) {
  if (kept.empty()) return std::nullopt;
  kernel::Rect b = kept.front()->box;
  for (const StripPlacement* p : kept) {
    b.min = {std::min(b.min.x, p->box.min.x), std::min(b.min.y, p->box.min.y)};
    b.max = {std::max(b.max.x, p->box.max.x), std::max(b.max.y, p->box.max.y)};
  }
  return b;
}

double demanded_area(std::span<const PartItem> items, std::span<const std::uint64_t> demand) {
  double a = 0.0;
  for (std::size_t i = 0; i < items.size() && i < demand.size(); ++i)
    a += static_cast<double>(demand[i]) * items[i].item_area;
  return a;
}

// The sink and heartbeat handed to the optimizer.
class PalliskReporter final : public optimizer::SolutionSink, public optimizer::ProgressHook {
 public:
  // The reporter keeps a bare pointer to the run, so the run must outlive the optimizer call that
  // uses it.
  explicit PalliskReporter(PalliskRun& run) : run_(&run) {}
  void report(std::shared_ptr<const collision::SPSolution> solution) override {
    if (solution) on_pallisk_solution(*run_, *solution);
  }
  void progress() override { repeat_latest_progress(*run_); }

 private:
  PalliskRun* run_;
};

// What is left of the call's time limit, counted from its start.
std::chrono::nanoseconds time_left(const PalliskRun& run, std::chrono::nanoseconds limit) {
  // Never negative: once the limit is used up, the result is zero.
  const auto used = std::chrono::duration_cast<std::chrono::nanoseconds>(base::steady_now() - run.start);
  return used < limit ? limit - used : std::chrono::nanoseconds{0};
}

// One optimizer run on `frame`, with its planned budget cut to the time left
// of the call's limit: the optimizer plans its phases from the budget, so a
// budget it cannot have would leave its last phase no time.
collision::Result<Solution> run_optimizer(PalliskRun& run, const OptimizeStrip& optimize, const StripFrame& frame,
                                          std::span<const std::uint64_t> demand, std::uint64_t seed,
                                          std::chrono::nanoseconds planned, std::chrono::nanoseconds limit,
                                          const std::atomic<bool>& stop) {
  const std::chrono::nanoseconds budget = std::min(planned, time_left(run, limit));
  // Set before the optimizer starts, because on_pallisk_solution maps each reported solution with
  // run.frame; a stale frame would put band solutions at full-height positions or the reverse.
  run.frame = frame;
  const std::vector<collision::ItemInput> records =
      optimizer_item_records(run.items, demand, run.turns, frame.swapped);
  PalliskReporter reporter(run);
  return optimize(records, frame.strip_height, seed, budget, stop, reporter, reporter);
}

// A solution mapped onto the sheet, with the frame it was packed in.
struct MappedLayout {
  std::vector<StripPlacement> placements;
};

// The solution's items when every turn is allowed.
std::optional<MappedLayout> map_layout(const PalliskRun& run, const Solution& solution, const StripFrame& frame) {
  if (!solution) return std::nullopt;
  bool turn_failure = false;
  // One turn that isn't allowed rejects the whole layout, not just that placement.
  MappedLayout m{collect_converted_placements(*solution, frame, run.turns, run.items, turn_failure)};
  if (turn_failure) return std::nullopt;
  return m;
}

double largest_reach(const MappedLayout& m) {
  double used = 0.0;
  for (const StripPlacement& p : m.placements) used = std::max(used, p.reach);
  return used;
}

// The band height of a corner gather: room for the tallest part's lowest
// turn, for the copies at 80 % density in a square, and for them at 60 %
// along the sheet's length.
double band_height(const PalliskRun& run, std::span<const std::uint64_t> demand, double length) {
  // Reads run.frame as the full-height frame, so it has to run before a band frame is set.
  // Example: a demanded area of 80000 on a length of 1000, with the tallest part needing 200,
  // gives sqrt(100000) = 316.2 against 200.002 and 133.3, so the band is 316.2 high unless the
  // strip is lower.
  const double a = demanded_area(run.items, demand);
  double min_h = 0.0;
  for (std::size_t i = 0; i < run.items.size(); ++i) {
    // A part with no demand isn't packed, so its height mustn't raise the band.
    if (demand[i] == 0) continue;
    const PartItem& item = run.items[i];
    const std::vector<double> turns =
        candidate_turns(item.packing_outline, item.allowed_turns ? item.allowed_turns : run.turns, run.frame);
    min_h = std::max(min_h, min_extent_over_turns(turns, item.packing_outline, run.frame.swapped));
  }
  const double want = max_ignoring_nan(max_ignoring_nan(min_h + 0.002, std::sqrt(a / 0.8)), a / (0.6 * length));
  const double hs = run.frame.strip_height;
  // Without a usable number the full height is returned, and the caller then skips the band run.
  if (std::isnan(want)) return hs;
  return std::min(hs, want);
}

}  // namespace

// Turns placed parts that stand within 3 degrees of a right angle exactly onto it, where the
// layout check still finds nothing wrong. A part at 88.5 degrees has r = 90 and a deviation of
// 1.5, so it is tried; one at 86 deviates by 4 and is left alone.
void right_angle_pass(const NestInput& input, PlacementMap& placed) {
  std::vector<const geometry::Part*> parts;
  parts.reserve(input.items.size());
  for (const NestItem& item : input.items) parts.push_back(item.part.get());
  const PartMap map = parts_by_id(parts);
  std::vector<geometry::Instance> records = instances_from_check_items(overlap_items_from_map(input.items, placed));
  LayoutCheckContext ctx;
  ctx.sheet_box = input.usable;
  ctx.usable_box = input.usable;
  ctx.spacing = input.spacing;
  OverlapShapeCache cache;
  // Sweeps repeat because one part's new turn can make room for another's. The loop ends: an
  // accepted part has no deviation left and isn't tried again, so each part changes at most once.
  for (bool changed = true; changed;) {
    changed = false;
    for (geometry::Instance& rec : records) {
      if (!rec.placed) continue;
      const double rot = rec.placed->rotation_deg;
      const double r = reduce_degrees(std::round(rot / 90.0) * 90.0);
      const double d = reduce_degrees(rot - r);
      const double dev = std::min(d, 360.0 - d);
      if (!(dev > 1e-6 && dev <= 3.0)) continue;
      geometry::Instance turned = rec;
      turned.placed->rotation_deg = r;
      const std::vector<geometry::Instance> moving{turned};
      // The trial is made on a copy, so a refused turn leaves the record as it was.
      if (!check_moving_parts(cache, map, records, moving, ctx, true).empty()) continue;
      rec.placed->rotation_deg = r;
      changed = true;
    }
  }
  // Only the angle is written back. The test on rec.placed also keeps the map's operator[] from
  // adding entries for unplaced copies.
  for (const geometry::Instance& rec : records)
    if (rec.placed) placed[rec.id].rotation_deg = rec.placed->rotation_deg;
}

// The move that brings the box into the gather corner; gathers to the bottom or the left use the
// bottom left corner. With a sheet reaching x = 1000 and a box ending at 700, a gather to the
// right moves by 300.
kernel::P gather_shift(const kernel::Rect& box, const kernel::Rect& sheet, Gather gather) {
  switch (gather) {
    case Gather::bottom_right: return {sheet.max.x - box.max.x, sheet.min.y - box.min.y};
    case Gather::top_left: return {sheet.min.x - box.min.x, sheet.max.y - box.max.y};
    case Gather::top_right: return {sheet.max.x - box.max.x, sheet.max.y - box.max.y};
    case Gather::bottom_left:
    case Gather::bottom:
    case Gather::left: break;
  }
  return {sheet.min.x - box.min.x, sheet.min.y - box.min.y};
}

// Called during an optimizer run, for each solution it reports. Only placements within the strip's
// length count, and the listener's box is moved into the gather corner as the final layout will
// be. A solution with a turn that isn't allowed is ignored, so the latest progress stays that of
// the one before.
void on_pallisk_solution(PalliskRun& run, const collision::SPSolution& solution) {
  bool turn_failure = false;
  const std::vector<StripPlacement> mapped =
      collect_converted_placements(solution, run.frame, run.turns, run.items, turn_failure);
  if (turn_failure) return;
  const std::vector<const StripPlacement*> kept = placements_within_strip(mapped, strip_length(run.frame));
  double kept_area = 0.0;
  for (const StripPlacement* p : kept) kept_area += run.items[p->part_index].part->area_mm2;
  std::optional<kernel::Rect> box = box_of(kept);
  if (box) {
    const kernel::P d = gather_shift(*box, run.input->usable, run.input->gather);
    *box = {box->min + d, box->max + d};
  }
  // The first value is the area still unplaced, including copies that were trimmed from the
  // demand. It needs total_copy_area summed before the first optimizer run.
  if (run.listener && *run.listener) (*run.listener)(run.total_copy_area - kept_area, box);
  const ArrangeProgress p{kept.size(), run.input->items.size(), usable_utilization(kept_area, run.input->usable),
                          seconds_since(run.start)};
  report_progress(run.progress, p);
  run.latest = p;
}

// Sends the last figures again with a fresh elapsed time; before the first solution there is
// nothing to repeat.
void repeat_latest_progress(PalliskRun& run) {
  if (!run.latest) return;
  run.latest->elapsed_s = seconds_since(run.start);
  report_progress(run.progress, *run.latest);
}

collision::Result<NestOutcome> nest_with_pallisk(std::uint64_t seed, NestInput input,
                                                 const ArrangeProgressCallback& progress,
                                                 const std::atomic<bool>& stop, const PalliskListener& listener,
                                                 const OptimizeStrip& optimize) {
  PalliskRun run;
  // Every later budget is measured from this instant, so the band run, the full run and the retry
  // share one limit.
  run.start = base::steady_now();
  run.input = &input;
  run.progress = &progress;
  run.listener = &listener;
  run.items = build_part_items(input);
  run.turns = turn_angles(input.turns);
  const StripFrame full = full_strip_frame(input.usable, input.gather);
  run.frame = full;
  const double length = strip_length(full);
  std::vector<std::uint64_t> demand = item_demands(run.items, full, run.turns);
  // The sheet's own area caps the demand, as the strip could otherwise grow far past the sheet.
  trim_demand_to_area(run.items, demand, full.strip_height * length);
  for (const NestItem& item : input.items) run.total_copy_area += item.part->area_mm2;
  const bool any_demand = std::any_of(demand.begin(), demand.end(), [](std::uint64_t d) { return d > 0; });

  const std::chrono::nanoseconds budget = input.seconds;
  std::chrono::nanoseconds full_budget = budget;
  std::optional<MappedLayout> outcome;

  const bool corner = input.gather == Gather::bottom_left || input.gather == Gather::bottom_right ||
                      input.gather == Gather::top_left || input.gather == Gather::top_right;
  if (corner && any_demand) {
    const double band = band_height(run, demand, length);
    // A band as high as the strip would only repeat the full run.
    if (full.strip_height > band) {
      StripFrame band_frame = full;
      band_frame.strip_height = band;
      auto solution = run_optimizer(run, optimize, band_frame, demand, seed, budget, budget, stop);
      if (!solution) return torvane::unexpected(solution.error());
      std::optional<MappedLayout> m = map_layout(run, *solution, band_frame);
      // The band layout counts only when all of it lies within the sheet's length, give or take
      // 0.001.
      if (m && largest_reach(*m) <= length + 0.001) {
        outcome = std::move(m);
      } else {
        // The full run now plans with half the budget, cut further to the time left: with 10 s
        // given and 8 s spent on the band, it gets 2 s, not 5.
        full_budget = half_duration(budget);
      }
    }
  }

  if (!outcome) {
    Solution solution;
    if (any_demand) {
      auto r = run_optimizer(run, optimize, full, demand, seed, full_budget, budget, stop);
      if (!r) return torvane::unexpected(r.error());
      solution = *r;
    }
    if (!solution) {
      // With demand but no solution, simple rows stand in; without demand nothing can be packed,
      // and every copy is returned unplaced.
      if (any_demand) return rows_fallback_with_warning(input, "The nester couldn't arrange these parts.", progress);
      NestOutcome none;
      for (const NestItem& item : input.items) none.placements.push_back({item.id, std::nullopt});
      none.warning = "None of the parts fit on the sheet.";
      return none;
    }
    outcome = map_layout(run, solution, full);
    if (!outcome)
      return rows_fallback_with_warning(input, "The nester returned a turn Arrange doesn't allow.", progress);
    const double used = largest_reach(*outcome);
    // No retry without time left: its start layout alone would replace the
    // full run's layout.
    if (used > length + 0.001 && !stop.load() && time_left(run, budget).count() > 0) {
      const double a = demanded_area(run.items, demand);
      // Assumes the retry packs as densely as this run did, less 3 %. The height cancels out: with
      // 1250 used on a length of 1000, the target is 0.97 * 0.8 = 77.6 % of the demanded area.
      trim_demand_to_area(run.items, demand, 0.97 * (a / (used * full.strip_height)) * (full.strip_height * length));
      auto retry = run_optimizer(run, optimize, full, demand, seed + 1, half_duration(budget), budget, stop);
      if (!retry) return torvane::unexpected(retry.error());
      // A retry without a usable layout leaves the first one in place, and its overhang is cut
      // below.
      if (std::optional<MappedLayout> m = map_layout(run, *retry, full)) outcome = std::move(m);
    }
  }

  // Onto the sheet: the items within its length, moved into the gather
  // corner, each taking its part's next copy in input order.
  const std::vector<const StripPlacement*> kept = placements_within_strip(outcome->placements, length);
  kernel::P shift{0.0, 0.0};
  if (const auto box = box_of(kept)) shift = gather_shift(*box, input.usable, input.gather);
  PlacementMap placed;
  std::vector<std::size_t> next_copy(run.items.size(), 0);
  for (const StripPlacement* p : kept) {
    const PartItem& item = run.items[p->part_index];
    std::size_t& k = next_copy[p->part_index];
    // Placements beyond a part's copies are dropped: with three ids, a fourth placement finds k =
    // 3 and is skipped.
    if (k >= item.copy_ids.size()) continue;
    placed[item.copy_ids[k++]] = geometry::Placement{p->x + shift.x, p->y + shift.y, p->rotation_deg, false, 0};
  }
  // Runs after the shift, since the check compares positions with the usable area of the sheet.
  if (input.turns == Turns::any) right_angle_pass(input, placed);

  double placed_area = 0.0;
  for (const NestItem& item : input.items)
    if (placed.contains(item.id)) placed_area += item.part->area_mm2;
  NestOutcome out;
  out.placements = output_records_from_map(input.items, placed);
  out.utilization = usable_utilization(placed_area, input.usable);
  out.stopped = stop.load();
  report_progress(&progress, {placed.size(), input.items.size(), out.utilization, seconds_since(run.start)});
  return out;
}

}  // namespace torvane::nest
