/*
 * Finds the one stock piece that can take every copy of a job and lays the job out on it.
 * find_stock_task turns the matching inventory items into candidates, sorts them by free area and
 * walks them in batches: cheap tests rule pieces out, and the rest get a short arrange on a thread
 * each. The first piece in search order whose try places every copy gets a longer final run, with
 * the try's own layout as the fallback. The threads run under run_watched, which ties one shared
 * stop flag to the user's cancel and a deadline, so that the search can be held to one time bound.
 */
#include "app/commands/stock_fit.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <span>
#include <thread>
#include <utility>

#include "base/parallel.hpp"
#include "app/services/log.hpp"
#include "app/services/runtime.hpp"
#include "app/commands/stock_commands.hpp"
#include "base/order.hpp"
#include "core/stock/stock.hpp"
#include "core/stock/stock_room.hpp"
#include "nest/race/arrange.hpp"
#include "nest/race/pallisk_items.hpp"

namespace torvane::app {

namespace {

constexpr std::string_view stock_fit_target = "torvane_app::stock_fit";
// A piece larger than the bed by more than this is too big.
constexpr double bed_tolerance_mm = 1e-5;
// Two full sheets this close in both sides are of one size.
constexpr double same_size_mm = 0.5;

// Only issues of severity Error rule a part out; a part with lesser issues, or with none, passes.
bool shape_can_be_cut(const geometry::Part& part) {
  return std::none_of(part.issues.begin(), part.issues.end(),
                      [](const geometry::Issue& i) { return i.severity == geometry::Severity::Error; });
}

// An empty placement list passes too, so this means something only for a job with copies;
// find_stock_task returns early when it counts none.
bool every_copy_placed(const nest::NestOutcome& outcome) {
  return std::all_of(outcome.placements.begin(), outcome.placements.end(),
                     [](const nest::PlacedInstance& p) { return p.placed.has_value(); });
}

struct PieceSize {
  double w = 0;
  double l = 0;
};

// Width is held against width and length against length, so 1000 x 500 matches 1000.4 x 499.6 but
// not 500 x 1000.
bool same_size(const PieceSize& a, const PieceSize& b) {
  return std::abs(a.w - b.w) <= same_size_mm && std::abs(a.l - b.l) <= same_size_mm;
}

// The piece less the margin on all four sides: 1000 x 500 with a margin of 10 gives the corners
// (10, 10) and (990, 490).
kernel::Rect usable_area(const StockCandidate& c, double margin) {
  return kernel::Rect{{margin, margin}, {c.item.w_mm - margin, c.item.l_mm - margin}};
}

// Free area first; on a tie a piece already cut into (or a remnant) before a
// clean sheet, so partly used stock goes first; then the label's bytes.
bool search_order(const StockCandidate& a, const StockCandidate& b) {
  if (const auto by_area = base::total_cmp(a.free_area, b.free_area); by_area != 0) return by_area < 0;
  const bool a_clean = candidate_is_clean(a);
  if (a_clean != candidate_is_clean(b)) return !a_clean;
  return a.item.label < b.item.label;
}

// How often a running try is checked against the bound and the cancel flag.
constexpr std::chrono::milliseconds stock_watch_step{2};

// Deadlines are set and checked through this one clock, so a clock given in the search moves all
// of them together. The sleep between checks in run_watched still takes real time.
StockClock::time_point stock_now(const StockSearch& search) {
  return search.clock ? search.clock() : StockClock::now();
}

// The time left until `deadline`, never below zero.
std::chrono::nanoseconds time_left(const StockSearch& search, StockClock::time_point deadline) {
  return std::max<std::chrono::nanoseconds>(deadline - stock_now(search), std::chrono::nanoseconds{0});
}

// One try of a batch, run on its own thread.
struct Try {
  std::size_t candidate = 0;
  nest::NestInput input;
  std::optional<nest::NestOutcome> result;
  std::exception_ptr failure;
};

// Runs body(k, stop) for k < n, each on its own thread, and raises `stop`
// for all of them when the user cancels or `clock` passes `deadline`, so a
// try that overruns is cut at the bound rather than making the whole search
// wait for it. All joined before it returns. A thread that cannot start
// leaves the rest unstarted; fail(k) keeps its failure.
template <class Body, class Fail>
void run_watched(std::size_t n, StockClock::time_point deadline, const StockSearch& search,
                 const std::atomic<bool>& cancel, Body&& body, Fail&& fail) {
  // Starts from the cancel flag's present value, so after an earlier cancel the bodies see stop
  // raised from their first look at it.
  std::atomic<bool> stop = cancel.load();
  std::atomic<std::size_t> running = 0;
  {
    std::vector<std::jthread> threads;
    threads.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
      try {
        // Counted before the thread starts. If the thread counted itself, the loop below could
        // read zero and leave before a late starter ran, and nothing would raise stop while the
        // join waits for it.
        ++running;
        threads.emplace_back([&, k] {
          // The body must not let an exception out: one that leaves a thread's function ends the
          // process, and the count would never go down. Both callers catch inside their bodies.
          body(k, stop);
          --running;
        });
      } catch (...) {
        --running;
        // Called inside the handler, because the callers' fail reads std::current_exception.
        // Threads already started run on and are still watched and joined below.
        fail(k);
        break;
      }
    }
    // Polls until the last body has returned; the end of the scope then joins the threads. Raising
    // stop only asks, so a body that doesn't look at it is still waited for.
    while (running.load() > 0) {
      if (!stop.load() && (cancel.load() || stock_now(search) >= deadline)) stop = true;
      std::this_thread::sleep_for(stock_watch_step);
    }
  }
}

// One thread per try, cut at the deadline.
void run_batch(std::span<Try> batch, const StockTry& try_sheet, StockClock::time_point deadline,
               const StockSearch& search, const std::atomic<bool>& cancel) {
  run_watched(
      batch.size(), deadline, search, cancel,
      [&](std::size_t k, const std::atomic<bool>& stop) {
        // Each thread writes only its own element, and the elements are read after run_batch has
        // joined them all, so no lock is needed.
        Try& t = batch[k];
        try {
          t.result = try_sheet(t.input, arrange_seed, stop);
        } catch (...) {
          t.failure = std::current_exception();
        }
      },
      [&](std::size_t k) { batch[k].failure = std::current_exception(); });
}

std::uint32_t batch_width(const StockSearch& search) {
  if (search.workers != 0) return search.workers;
  return static_cast<std::uint32_t>(base::usable_cpus());
}

}  // namespace

bool candidate_is_clean(const StockCandidate& candidate) {
  // A remnant doesn't count as clean even with no cuts recorded on it, because the kind must be
  // sheet as well.
  return candidate.item.kind == core::StockKind::sheet && candidate.obstacles.parts.empty();
}

std::vector<StockCandidate> stock_candidates(const core::Inventory& inventory, const core::ProcessPreset& preset,
                                             double recut_clearance, double edge_margin) {
  std::vector<StockCandidate> out;
  for (const core::StockItem& item : inventory.items) {
    if (item.deleted || item.status != core::StockStatus::in_stock) continue;
    if (!core::stock_item_matches(item, preset.material, preset.thickness_mm)) continue;
    StockCandidate c;
    c.item = item;
    c.sheet = geometry::Sheet{item.w_mm, item.l_mm, item.label,
                              core::collect_cut_outlines_of_piece(inventory.history, item.id)};
    c.obstacles = earlier_cut_obstacles(c.sheet, recut_clearance);
    const double m = edge_margin;
    // Each side is held at zero before multiplying. Without that, a 20 x 20 piece with a margin of
    // 15 would get -10 * -10 = 100 of free area instead of none.
    c.free_area = std::max(item.w_mm - 2 * m, 0.0) * std::max(item.l_mm - 2 * m, 0.0);
    for (const auto& cut : c.obstacles.parts) {
      const kernel::Rect& box = cut->bbox;
      // A cut that crosses the margin isn't taken off, as part of it lies outside the area counted
      // above. Such a piece may look roomier than it is, and the later tests and the try see the
      // real obstacles.
      if (box.min.x >= m && box.min.y >= m && box.max.x <= item.w_mm - m && box.max.y <= item.l_mm - m)
        c.free_area -= cut->area_mm2;
    }
    out.push_back(std::move(c));
  }
  return out;
}

AppError find_stock_stopped(std::string_view why) {
  return new_app_error("Find Stock stopped: " + std::string(why), ErrorKind::Internal);
}

expected<StockFit, AppError> find_stock_task(AppState& state, forms::FindRequest req, const StockSearch& search) {
  if (auto refused = preset_refusal(req.preset)) return unexpected(std::move(*refused));
  auto guard = arrange_busy_guard(state);
  if (!guard) return unexpected(std::move(guard.error()));
  // Read before the inventory is loaded and the shapes are prepared, so that work counts against
  // the search's time bound too.
  const StockClock::time_point started = stock_now(search);
  auto inventory = load_inventory_or_error(state.data_dir);
  if (!inventory) return unexpected(std::move(inventory.error()));
  std::optional<PieceSize> bed;
  double clearance = default_arrange_recut_clearance_mm;
  {
    // The bed and clearance are copied out in this short scope, so the state's lock isn't held
    // while the search runs.
    auto inner = lock_inner(state);
    if (inner->machine) {
      bed = PieceSize{inner->machine->bed_mm.x + bed_tolerance_mm, inner->machine->bed_mm.y + bed_tolerance_mm};
      clearance = inner->machine->recut_clearance_mm;
    }
  }
  // Where the page placed or locked a copy does not bind the search.
  std::vector<geometry::Instance> copies = std::move(req.instances);
  for (geometry::Instance& copy : copies) {
    copy.placed.reset();
    copy.locked = false;
  }
  const PartShapes shapes = prepare_part_shapes(state, req.preset, copies, req.starts);
  StockFit fit;
  double part_area = 0;
  for (const geometry::Instance& copy : copies) {
    const PartShape* shape = shape_for_instance(shapes, copy);
    // Copies without a shape that can be cut add neither to the count nor to the area needed.
    if (!shape || !shape_can_be_cut(*shape->footprint)) continue;
    ++fit.copies;
    part_area += shape->footprint->area_mm2;
  }
  if (fit.copies == 0)
    return unexpected(
        new_app_error("There are no parts to fit. Add parts that can be cut first.", ErrorKind::Invalid));

  const double m = req.preset.edge_margin_mm;
  std::vector<StockCandidate> candidates = stock_candidates(*inventory, req.preset, clearance, m);
  // Pieces equal in area, cleanness and label keep their inventory order, so the same stock is
  // searched in the same order each time.
  base::stable_merge_sort(candidates, search_order);

  // An empty std::function throws when called, so the real search is put in its place here.
  const StockTry try_sheet = search.try_sheet ? search.try_sheet : StockTry(nest::arrange_search_only);
  // The width sets the bound as well. With 8 at a time, 24 tries make 3 batches of 500 ms, so the
  // tries end 1.5 s after the start and the whole search at 3.5 s; with 5 at a time it is 5
  // batches and 2.5 s.
  const std::uint32_t width = batch_width(search);
  // The whole search ends within its bound: the tries' share of it, then the
  // final run's budget.
  const StockClock::time_point tries_end = started + stock_search_bound(width) - stock_final_budget;
  const std::atomic<bool>& cancel = *state.arrange_cancel;
  auto try_input = [&](const StockCandidate& c, std::chrono::nanoseconds budget) {
    return build_nest_input(shapes, copies, req.preset, usable_area(c, m), c.obstacles, req.options, budget, 1);
  };

  // Indexed like the sorted candidates. An entry still empty at the end was never reached and is
  // reported as unchecked.
  std::vector<std::optional<FitVerdict>> verdicts(candidates.size());
  // Filled only once a batch has ended, so two sheets of one size in the same batch are both
  // tried; the list spares later batches the repeat.
  std::vector<PieceSize> failed_sizes;  // of clean sheets
  std::size_t next = 0;
  std::size_t tries = 0;
  std::optional<std::size_t> found;
  std::optional<nest::NestOutcome> found_layout;
  while (!found && next < candidates.size()) {
    if (cancel.load()) break;
    const std::chrono::nanoseconds left = time_left(search, tries_end);
    if (left <= std::chrono::nanoseconds{0}) break;
    // The last batch may get less than a full try: with 200 ms left, each of its tries gets 200
    // ms.
    const std::chrono::nanoseconds try_budget = std::min<std::chrono::nanoseconds>(stock_try_budget, left);
    std::vector<Try> batch;
    // Pieces ruled out by a quick test take no place in the batch, so one pass can go through many
    // candidates, and the batch may end up empty, in which case run_batch starts no thread.
    while (batch.size() < width && next < candidates.size()) {
      const std::size_t k = next++;
      const StockCandidate& c = candidates[k];
      const PieceSize size{c.item.w_mm, c.item.l_mm};
      const bool clean = candidate_is_clean(c);
      // The tests run from cheap to dear, and the first that applies gives the verdict. Width is
      // held against the bed's x and length against its y; the piece isn't turned to fit.
      if (bed && (size.w > bed->w || size.l > bed->l)) {
        verdicts[k] = FitVerdict::too_big;
      } else if (clean && std::any_of(failed_sizes.begin(), failed_sizes.end(),
                                      [&](const PieceSize& f) { return same_size(f, size); })) {
        // Only clean sheets share a failure by size: a piece with earlier cuts has obstacles of
        // its own, so its result says nothing about another of the same size.
        verdicts[k] = FitVerdict::no_room;
      } else if (part_area > c.free_area) {
        verdicts[k] = FitVerdict::too_small;
      } else if (nest::NestInput input = try_input(c, try_budget);
                 !nest::copies_that_fit_nowhere(input).empty()) {
        verdicts[k] = FitVerdict::too_small;
      } else if (tries == stock_max_tries) {
        // The limit is tested last, so after 24 tries the remaining pieces still get a too_big,
        // too_small or no_room verdict where a quick test can give one.
        verdicts[k] = FitVerdict::unchecked;
      } else {
        ++tries;
        batch.push_back(Try{k, std::move(input), std::nullopt, nullptr});
      }
    }
    // The deadline counts from now, not from when the budget was worked out, so time spent
    // building inputs isn't taken from the tries unless tries_end comes first.
    run_batch(batch, try_sheet, std::min(stock_now(search) + try_budget, tries_end), search, cancel);
    for (const Try& t : batch)
      if (t.failure) return unexpected(find_stock_stopped(failure_text(t.failure)));
    // Walked in search order, not in order of finishing: if the second and fourth tries both fit,
    // the second is taken and the fourth is marked unchecked.
    for (Try& t : batch) {
      const bool fits = t.result && every_copy_placed(*t.result);
      if (found) {
        verdicts[t.candidate] = FitVerdict::unchecked;
      } else if (fits) {
        verdicts[t.candidate] = FitVerdict::fits;
        found = t.candidate;
        found_layout = std::move(t.result);
      } else if (cancel.load()) {
        // A try that a cancel may have cut short proves nothing about the piece, so it isn't
        // called no_room and its size isn't remembered.
        verdicts[t.candidate] = FitVerdict::unchecked;
      } else {
        verdicts[t.candidate] = FitVerdict::no_room;
        const StockCandidate& c = candidates[t.candidate];
        if (candidate_is_clean(c)) failed_sizes.push_back(PieceSize{c.item.w_mm, c.item.l_mm});
      }
    }
  }
  // A cancel after a find only shortens the final run; the piece found is still returned.
  fit.stopped_early = !found && cancel.load();

  if (found) {
    const StockCandidate& c = candidates[*found];
    const ArrangeNester& final_run = search.final_run;
    const StockClock::time_point end = started + stock_search_bound(width);
    const std::chrono::nanoseconds budget =
        std::min<std::chrono::nanoseconds>(stock_final_budget, time_left(search, end));
    // The input is built again because the one used for the try carries the try's shorter budget.
    nest::NestInput input = try_input(c, budget);
    const nest::ArrangeProgressCallback quiet = [](const nest::ArrangeProgress&) {};
    std::optional<nest::NestOutcome> longer;
    std::exception_ptr final_failure;
    run_watched(
        1, std::min(stock_now(search) + budget, end), search, cancel,
        [&](std::size_t, const std::atomic<bool>& stop) {
          try {
            longer = final_run ? final_run(arrange_seed, std::move(input), quiet, stop)
                               : nest::arrange_parts(arrange_seed, std::move(input), quiet, stop);
          } catch (...) {
            final_failure = std::current_exception();
          }
        },
        [&](std::size_t) { final_failure = std::current_exception(); });
    // The failure is kept inside the thread and thrown again here, once run_watched has joined it.
    if (final_failure) std::rethrow_exception(final_failure);
    // The longer run may be cut short or leave copies off, so its layout is used only when
    // complete; otherwise the try's layout, already known to place every copy, stands.
    const nest::NestOutcome& used = longer && every_copy_placed(*longer) ? *longer : *found_layout;
    forms::ArrangeResult placed = answer_placements(used, shapes);
    fit.found = FoundPiece{c.item.id, c.sheet, std::move(placed.placements), placed.utilization};
  }
  fit.checked.reserve(candidates.size());
  for (std::size_t k = 0; k < candidates.size(); ++k)
    fit.checked.push_back(PieceCheck{candidates[k].item.id, verdicts[k].value_or(FitVerdict::unchecked)});

  if (found)
    log_info(stock_fit_target, "found stock",
             {{"copies", fit.copies},
              {"pieces", candidates.size()},
              {"tries", tries},
              {"found", candidates[*found].item.label}});
  else
    log_info(stock_fit_target, "found stock",
             {{"copies", fit.copies}, {"pieces", candidates.size()}, {"tries", tries}});
  return fit;
}

}  // namespace torvane::app
