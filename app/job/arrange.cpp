/*
 * Carries one arrange request from check to answer. arrange_task refuses an invalid preset, takes
 * the busy guard, and has the parts turned into footprints with lead-ins and the earlier cuts into
 * obstacles. build_nest_input packs these for the nester, and answer_placements turns its outcome
 * into the page's form. The stored parts and the machine are read only under lock_inner, and the
 * search runs after that lock is released. Progress goes through ProgressThrottle, which keeps the
 * newest record in a slot shared with AppState.
 */
#include "app/job/arrange.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <malloc.h>

#include "app/forms/answer.hpp"
#include "app/services/log.hpp"
#include "base/clock.hpp"
#include "cam/bevel/bevel_setup.hpp"
#include "cam/bevel/bevel_traces.hpp"
#include "cam/offset/auto_start.hpp"
#include "cam/plan/plan_records.hpp"
#include "core/files/errors.hpp"
#include "core/preset/preset_validate.hpp"
#include "geometry/mirror.hpp"
#include "nest/race/arrange.hpp"
#include "nest/problem/footprint.hpp"

namespace torvane::app {

namespace {

constexpr std::string_view arrange_target = "torvane_app::nest";
constexpr auto progress_interval = std::chrono::milliseconds(50);

std::string_view gather_log_name(nest::Gather gather) {
  constexpr std::array<std::string_view, 6> names = {"BottomLeft", "BottomRight", "TopLeft",
                                                     "TopRight",   "Bottom",      "Left"};
  // The enumerator's value is the index, so the names must keep the order of nest::Gather, and a
  // new enumerator needs a name here too.
  return names[static_cast<std::size_t>(gather)];
}

std::string_view turns_log_name(nest::Turns turns) {
  constexpr std::array<std::string_view, 5> names = {"AsDrawn", "Step90", "Step45", "Step15", "Any"};
  // Indexed like the gather names: the order must follow nest::Turns.
  return names[static_cast<std::size_t>(turns)];
}

bool has_error_issue(const geometry::Part& part) {
  return std::any_of(part.issues.begin(), part.issues.end(),
                     [](const geometry::Issue& i) { return i.severity == geometry::Severity::Error; });
}

// The bevel head's record for the room around beveled parts: only with a
// machine in use whose post has a bevel head, for Plasma and Waterjet.
std::optional<cam::BevelSetup> bevel_record(const core::ProcessPreset& preset,
                                            const std::optional<core::MachineProfile>& machine) {
  if (!machine || !machine->post.bevel) return std::nullopt;
  if (preset.process != core::Process::Plasma && preset.process != core::Process::Waterjet) return std::nullopt;
  return cam::bevel_setup_for_head(preset, *machine->post.bevel);
}

// An arc counts with its full diameter, so a radius of 3 mm reaches 6 mm; every other kind counts
// with its length.
double lead_reach(const core::Lead& lead) {
  return lead.kind == core::LeadKind::Arc ? 2.0 * lead.radius_mm : lead.length_mm;
}

// A NaN reach leaves `best` as it was, so one unusable lead does not spoil the maximum over the
// others.
void take_reach(double& best, const core::Lead& lead) {
  const double r = lead_reach(lead);
  if (!std::isnan(r)) best = std::max(best, r);
}

}  // namespace

// Makes one footprint per distinct part under the lock, then works out the lead-ins and fills the
// map without it. A part id that the state does not hold gets no shape, and the later steps pass
// over its copies.
PartShapes prepare_part_shapes(AppState& state, const core::ProcessPreset& preset,
                               std::span<const geometry::Instance> instances,
                               std::span<const core::StartPoint> starts) {
  const double width = core::preset_cut_width_mm(preset);
  std::optional<cam::CutSettings> settings;
  // Footprints by part id, in the order the request first names them.
  std::vector<geometry::Part> footprints;
  // Gives each part's position in `footprints`. The same position is used in `mirrored` and in
  // both lead lists, so nothing may be reordered between these steps.
  std::map<base::Uuid, std::size_t> index;
  {
    auto inner = lock_inner(state);
    // Without a machine `settings` stays empty: the shapes then get no lead-ins, and the cut gap
    // at the end comes from the preset's own values.
    if (inner->machine) settings = cam::cut_settings_from_machine_and_preset(preset, *inner->machine);
    const std::optional<cam::BevelSetup> bevel = bevel_record(preset, inner->machine);
    for (const geometry::Instance& copy : instances) {
      if (index.contains(copy.part_id)) continue;
      const auto found = inner->parts.find(copy.part_id);
      if (found == inner->parts.end()) continue;
      // The room depends on the part's own bevels as well as the head, so it is worked out for
      // each part; without a bevel record it is 0.
      const double room = bevel ? cam::bevel_spacing(found->second, *bevel, width) : 0.0;
      index.emplace(copy.part_id, footprints.size());
      footprints.push_back(nest::part_footprint(found->second, room));
    }
  }
  PartShapes out;
  // A plain bool array, zeroed by the trailing (), because std::vector<bool> packs its bits and
  // cannot be viewed as a span of bool.
  const std::unique_ptr<bool[]> mirrored(new bool[footprints.size()]());
  for (const geometry::Instance& copy : instances) {
    if (!copy.mirrored) continue;
    out.mirrored_copies.insert(copy.id);
    const auto found = index.find(copy.part_id);
    if (found != index.end()) mirrored[found->second] = true;
  }
  // One lead-in list per stored shape, each of its own shape.
  cam::LeadFootprints leads;
  if (settings)
    leads = cam::lead_footprints_of_parts(footprints, std::span<const bool>(mirrored.get(), footprints.size()),
                                          settings, starts);
  for (const auto& [part_id, k] : index) {
    // The mirrored twin must be made first: the part's own entry below moves footprints[k] away. A
    // part with no mirrored copy gets no twin.
    if (mirrored[k]) {
      PartShape& twin = out.shapes[ShapeKey{part_id, true}];
      twin.footprint = std::make_shared<const geometry::Part>(geometry::mirror_part(footprints[k]));
      if (settings) twin.lead_in = std::move(leads.mirrored[k]);
    }
    PartShape& own = out.shapes[ShapeKey{part_id, false}];
    if (settings) own.lead_in = std::move(leads.parts[k]);
    own.footprint = std::make_shared<const geometry::Part>(std::move(footprints[k]));
  }
  const double lead_length = settings ? settings->lead_in.length_mm : preset.lead_in.length_mm;
  const double cut_width = settings ? settings->cut_width_mm : preset.kerf_mm;
  // The larger of the lead-in length and twice the cut width: a 2 mm lead with a 1.5 mm cut gives
  // 3 mm, a 5 mm lead gives 5 mm. When the width is NaN the lead length alone counts.
  out.cut_gap = std::isnan(cut_width) ? lead_length : std::max(lead_length, 2.0 * cut_width);
  return out;
}

// Returns null when the copy's part has no shape. The pointer leads into the map of `shapes`, so
// it holds only as long as that map does, and copies of one part with the same mirroring get the
// same pointer.
const PartShape* shape_for_instance(const PartShapes& shapes, const geometry::Instance& instance) {
  const auto found = shapes.shapes.find(ShapeKey{instance.part_id, instance.mirrored});
  return found == shapes.shapes.end() ? nullptr : &found->second;
}

EarlierCuts earlier_cut_obstacles(const geometry::Sheet& sheet, double clearance) {
  EarlierCuts out;
  out.clearance = clearance;
  const auto outlines = kernel::outlines_from_flat_coords(sheet.cut);
  for (std::size_t i = 0; i < outlines.size(); ++i) {
    kernel::Pline outline = kernel::pline_from_points(outlines[i], true);
    // Outlines with negative signed area are reversed, so that every obstacle's outer contour runs
    // the same way round.
    if (kernel::pline_signed_area(outline) < 0.0) kernel::pline_invert(outline);
    geometry::Contour outer{0, std::move(outline), geometry::ContourRole::Outer};
    out.parts.push_back(std::make_shared<const geometry::Part>(geometry::new_part_with_issues(
        base::uuid_from_value(static_cast<unsigned __int128>(i)), "Earlier cut", {}, std::move(outer), {}, {})));
  }
  return out;
}

// Looks at the lead-in and lead-out of the normal cuts and, when the preset has them, of the small
// holes. The result is at least 0, even if no lead has a usable reach.
double longest_lead_reach(const core::ProcessPreset& preset) {
  double best = 0.0;
  take_reach(best, preset.lead_in);
  if (preset.lead_out) take_reach(best, *preset.lead_out);
  if (preset.small_holes) {
    take_reach(best, preset.small_holes->lead_in);
    if (preset.small_holes->lead_out) take_reach(best, *preset.small_holes->lead_out);
  }
  return best;
}

// Sorts the copies into obstacles and items, adds the earlier cuts as further obstacles, and then
// fills in the limits and options. A copy without a shape lands in neither group.
nest::NestInput build_nest_input(const PartShapes& shapes, std::span<const geometry::Instance> instances,
                                 const core::ProcessPreset& preset, const kernel::Rect& usable,
                                 const EarlierCuts& earlier, const forms::ArrangeOptions& options,
                                 std::chrono::nanoseconds seconds, std::int32_t max_sheets) {
  nest::NestInput input;
  // One list of cover points per part shape, which all its copies share.
  std::unordered_map<const PartShape*, nest::CoverPoints> cover;
  const auto cover_of = [&](const PartShape* shape) -> const nest::CoverPoints& {
    // The lead-in points are converted only when a shape is first met; later copies find the
    // stored list. References into an unordered_map stay valid when it grows.
    return cover.try_emplace(shape, shape->lead_in).first->second;
  };
  for (const geometry::Instance& copy : instances) {
    // A copy must be both locked and placed to be an obstacle. One that is locked but has no place
    // yet goes to the next loop as an item to arrange.
    if (!copy.locked || !copy.placed) continue;
    const PartShape* shape = shape_for_instance(shapes, copy);
    if (!shape) continue;
    nest::FixedItem kept;
    kept.kind = nest::FixedKind::copy;
    kept.x = copy.placed->x_mm;
    kept.y = copy.placed->y_mm;
    kept.rotation_deg = copy.placed->rotation_deg;
    kept.sheet = copy.placed->sheet;
    kept.part = shape->footprint;
    kept.cover_points = cover_of(shape);
    input.fixed.push_back(std::move(kept));
  }
  for (const geometry::Instance& copy : instances) {
    if (copy.locked && copy.placed) continue;
    const PartShape* shape = shape_for_instance(shapes, copy);
    // Parts with an error are not handed to the nester. copies_with_problems uses the same tests
    // to count them for the warning, so the two must change together.
    if (!shape || has_error_issue(*shape->footprint)) continue;
    input.items.push_back(nest::NestItem{shape->footprint, cover_of(shape), copy.id, false});
  }
  for (const auto& part : earlier.parts) {
    nest::FixedItem cut;
    cut.kind = nest::FixedKind::cut_area;
    cut.clearance = earlier.clearance;
    // The position is the middle of the outline's box in sheet coordinates: a cut from x = 100 to
    // x = 300 gets x = 200.
    cut.x = (part->bbox.min.x + part->bbox.max.x) / 2.0;
    cut.y = (part->bbox.min.y + part->bbox.max.y) / 2.0;
    cut.part = part;
    input.fixed.push_back(std::move(cut));
  }
  if (options.share_cuts && preset.process != core::Process::Mill)
    input.share_cuts = nest::ShareCuts{preset.kerf_mm, shapes.cut_gap};
  // The longest lead plus the cut width: an arc lead of radius 3 mm and a 1.5 mm cut give 7.5 mm.
  input.lead_reach = longest_lead_reach(preset) + core::preset_cut_width_mm(preset);
  input.seconds = seconds;
  input.usable = usable;
  input.spacing = preset.part_spacing_mm;
  input.max_sheets = max_sheets;
  input.fill_holes = options.fill_holes;
  input.turns = options.turns;
  input.gather = options.gather;
  return input;
}

std::optional<AppError> preset_refusal(const core::ProcessPreset& preset) {
  geometry::field_problem_list problems = core::validate_process_preset(preset);
  if (problems.problems.empty()) return std::nullopt;
  // All problems found go into one error, so the user sees them together and not one per attempt.
  return app_error_from_generate_error(core::GenerateError{core::GenerateError::PresetInvalid{std::move(problems)}});
}

// Counts the copies that build_nest_input leaves out because of an error, and the distinct parts
// they belong to. Three copies from two such parts give copies 3 and parts 2.
CopiesWithProblems copies_with_problems(const PartShapes& shapes, std::span<const geometry::Instance> instances) {
  CopiesWithProblems out;
  std::set<base::Uuid> parts;
  for (const geometry::Instance& copy : instances) {
    if (copy.locked && copy.placed) continue;
    const PartShape* shape = shape_for_instance(shapes, copy);
    if (!shape || !has_error_issue(*shape->footprint)) continue;
    ++out.copies;
    parts.insert(copy.part_id);
  }
  out.parts = parts.size();
  return out;
}

std::optional<std::string> copies_with_problems_text(const CopiesWithProblems& left_out) {
  if (left_out.copies == 0) return std::nullopt;
  // Copies and parts take singular or plural separately, and the verb follows the copies: "3
  // copies of 1 part with problems stay in the tray."
  return fmt::format("{} {} of {} {} with problems {} in the tray.", left_out.copies,
                     left_out.copies == 1 ? "copy" : "copies", left_out.parts, left_out.parts == 1 ? "part" : "parts",
                     left_out.copies == 1 ? "stays" : "stay");
}

forms::ArrangeResult answer_placements(const nest::NestOutcome& outcome, const PartShapes& shapes) {
  forms::ArrangeResult result;
  result.placements.pairs.reserve(outcome.placements.size());
  for (const nest::PlacedInstance& record : outcome.placements) {
    nest::PlacedInstance pair{record.id, record.placed};
    if (pair.placed) {
      // Mirroring is settled by the request, not by the search: the nester was given the mirrored
      // footprint, so the flag is put back here by copy id.
      pair.placed->mirrored = shapes.mirrored_copies.contains(record.id);
    } else {
      ++result.unplaced;
    }
    result.placements.pairs.push_back(std::move(pair));
  }
  result.utilization = outcome.utilization;
  result.stopped_early = outcome.stopped;
  result.warning = outcome.warning;
  return result;
}

std::string serialize_arrange_result(const forms::ArrangeResult& result) {
  return forms::write_answer(result, 64 * result.placements.pairs.size() + 128);
}

// The state sits behind a shared_ptr, so copies of the throttle share one start time and one
// last-forward time. Elapsed time counts from this construction.
ProgressThrottle::ProgressThrottle(std::shared_ptr<ArrangeProgressSlot> slot, OnArrangeProgress forward)
    : shared_(std::make_shared<Shared>(Shared{std::move(slot), std::move(forward), std::nullopt, base::steady_now()})) {}

void ProgressThrottle::operator()(const nest::ArrangeProgress& record) const {
  Shared& s = *shared_;
  nest::ArrangeProgress timed = record;
  {
    std::lock_guard lock(s.slot->mutex);
    const auto now = base::steady_now();
    // Read under the mutex and never below the stored record's, so that
    // forwards racing outside it still run forward.
    timed.elapsed_s = std::chrono::duration<double>(now - s.start).count();
    if (s.slot->progress) timed.elapsed_s = std::max(timed.elapsed_s, s.slot->progress->elapsed_s);
    s.slot->progress = ArrangeProgress{static_cast<std::uint32_t>(timed.placed),
                                       static_cast<std::uint32_t>(timed.total), timed.utilization,
                                       timed.elapsed_s};
    // The slot above takes every record, but one is forwarded only if 50 ms have passed since the
    // last. Records at 0, 30 and 60 ms are all stored, and those at 0 and 60 ms go on. `last` is
    // set under the mutex, so two threads cannot both claim the same interval.
    if (s.last && now - *s.last < progress_interval) return;
    s.last = now;
  }
  // Called after the mutex is released, so a slow receiver does not hold up the other threads'
  // records.
  if (s.forward) s.forward(timed);
}

namespace {

// The nester's threads leave their malloc arenas holding what they freed;
// handed back after each arrange, so that arranges one after another in one
// program do not each keep their peak. Off the answer's path: the trim locks
// every arena in turn, and a starved search thread the race no longer waits
// for may hold one for seconds.
void release_freed_memory() {
  try {
    // The lambda captures nothing, so the detached thread may outlive the arrange. If no thread
    // can be started, the trim runs on the caller's thread instead.
    std::thread([] { (void)::malloc_trim(0); }).detach();
  } catch (const std::system_error&) {
    (void)::malloc_trim(0);
  }
}

}  // namespace

expected<forms::ArrangeResult, AppError> arrange_task(AppState& state, forms::ArrangeRequest req,
                                                      const OnArrangeProgress& on_progress,
                                                      const ArrangeNester& nester) {
  if (auto refused = preset_refusal(req.preset)) return unexpected(std::move(*refused));
  // Held until the function returns, so it covers the whole search. The preset is checked first,
  // and a refused one never takes the guard.
  auto guard = arrange_busy_guard(state);
  if (!guard) return unexpected(std::move(guard.error()));
  const PartShapes shapes = prepare_part_shapes(state, req.preset, req.instances, req.starts);
  double clearance = default_arrange_recut_clearance_mm;
  {
    auto inner = lock_inner(state);
    if (inner->machine) clearance = inner->machine->recut_clearance_mm;
  }
  const EarlierCuts earlier = earlier_cut_obstacles(req.sheet, clearance);
  const double m = req.preset.edge_margin_mm;
  // The margin comes off all four sides: a 3000 by 1500 mm sheet with a 10 mm margin leaves the
  // area from (10, 10) to (2990, 1490).
  const kernel::Rect usable{{m, m}, {req.sheet.w_mm - m, req.sheet.l_mm - m}};
  const std::int32_t max_sheets = req.options.sheets == forms::Sheets::one ? 1 : 50;
  const std::uint32_t requested = req.options.seconds;
  // Keeps the search between 1 and 600 seconds: 0 becomes 1 and 900 becomes 600. The log entry at
  // the end shows the requested number, not this one.
  const std::chrono::seconds limit(std::clamp<std::uint32_t>(requested, 1, 600));
  nest::NestInput input =
      build_nest_input(shapes, req.instances, req.preset, usable, earlier, req.options, limit, max_sheets);

  const ProgressThrottle throttle(state.arrange_progress, on_progress);
  const nest::ArrangeProgressCallback callback = [&throttle](const nest::ArrangeProgress& p) { throttle(p); };
  // A nester passed in by the caller takes the place of nest::arrange_parts and gets the same
  // arguments. Only one branch runs, so `input` is moved once.
  const nest::NestOutcome outcome = nester ? nester(arrange_seed, std::move(input), callback, *state.arrange_cancel)
                                           : nest::arrange_parts(arrange_seed, std::move(input), callback,
                                                                 *state.arrange_cancel);
  release_freed_memory();
  // The throttle may have held back the last record, so the newest one is read from the slot and
  // sent once more. It is copied out first, so that the callback runs without the mutex.
  std::optional<ArrangeProgress> newest;
  {
    std::lock_guard lock(state.arrange_progress->mutex);
    newest = state.arrange_progress->progress;
  }
  if (newest && on_progress)
    on_progress(nest::ArrangeProgress{newest->placed, newest->total, newest->utilization, newest->elapsed_s});

  forms::ArrangeResult result = answer_placements(outcome, shapes);
  // The note on left-out copies is added after the nester's own warning, with a space between, or
  // stands alone if there is none.
  if (auto left_out = copies_with_problems_text(copies_with_problems(shapes, req.instances)))
    result.warning = result.warning ? *result.warning + " " + *left_out : *left_out;
  if (result.warning) log_warn(arrange_target, "arrange: " + *result.warning);
  log_info(arrange_target, "arranged",
           {{"copies", result.placements.pairs.size()},
            {"unplaced", result.unplaced},
            {"utilization", result.utilization},
            {"gather", gather_log_name(req.options.gather)},
            {"turns", turns_log_name(req.options.turns)},
            {"seconds", requested}});
  return result;
}

}  // namespace torvane::app
