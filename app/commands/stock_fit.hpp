// The stock search behind find_stock: the inventory's pieces that match the
// preset, smallest free area first, each ruled out by quick tests or tried
// with a short one-sheet search, W tries at a time on scoped threads, until
// the first piece that takes every copy; then one longer run on that piece.
// Shares the nester's busy guard and cancel flag with the arrange task.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_error.hpp"
#include "app/job/arrange.hpp"
#include "app/forms/layout_forms.hpp"
#include "app/services/state.hpp"
#include "app/commands/stock_fit_answers.hpp"
#include "base/expected.hpp"
#include "core/preset/preset.hpp"
#include "core/stock/stock_records.hpp"
#include "geometry/part.hpp"
#include "nest/race/run_records.hpp"

namespace torvane::app {

// The budget of one try, the most tries of one search, and the budget of the
// final run on the piece found.
inline constexpr std::chrono::milliseconds stock_try_budget{500};
inline constexpr std::size_t stock_max_tries = 24;
inline constexpr std::chrono::seconds stock_final_budget{2};

using StockClock = std::chrono::steady_clock;

// The bound of a whole search with W tries at a time: ceil(24 / W) batches of
// one try budget, then the final run's budget. Each try is cut when the
// tries' share runs out, and the final run at the bound.
constexpr std::chrono::nanoseconds stock_search_bound(std::uint32_t workers) {
  const std::size_t w = workers == 0 ? 1 : workers;
  return static_cast<std::chrono::nanoseconds::rep>((stock_max_tries + w - 1) / w) * stock_try_budget +
         stock_final_budget;
}

// One piece that may hold the job.
struct StockCandidate {
  geometry::Sheet sheet;  // the item's size and label, `cut` its earlier cuts
  EarlierCuts obstacles;  // those cuts with the recut clearance
  core::StockItem item;
  // The area inside the edge margin less the earlier cuts that lie wholly
  // inside it.
  double free_area = 0;
};

// A full sheet nothing was cut from yet.
bool candidate_is_clean(const StockCandidate& candidate);

// The live, in-stock items that match the preset's material and thickness
// (a reservation is not looked at), in inventory order.
std::vector<StockCandidate> stock_candidates(const core::Inventory& inventory, const core::ProcessPreset& preset,
                                             double recut_clearance, double edge_margin);

// One try on one sheet: the layout when every copy is placed, none otherwise.
using StockTry = std::function<std::optional<nest::NestOutcome>(const nest::NestInput& input, std::uint64_t seed,
                                                                const std::atomic<bool>& cancel)>;

// What the search runs; an empty member is the real one.
struct StockSearch {
  StockTry try_sheet;        // nest::arrange_search_only
  ArrangeNester final_run;   // nest::arrange_parts
  std::uint32_t workers = 0;  // tries at a time: the hardware threads, 4 when unknown
  std::function<StockClock::time_point()> clock{};  // steady_clock::now
};

// "Find Stock stopped: <why>", the failure of a search that ended without
// a result.
AppError find_stock_stopped(std::string_view why);

// Fails Busy while another arrange or search runs, Invalid when the stock
// file does not load or no copy has a shape that can be cut, and with
// find_stock_stopped when a try's thread could not start or failed (after
// every thread of its batch has ended). The busy guard is free again on
// every return.
expected<StockFit, AppError> find_stock_task(AppState& state, forms::FindRequest req,
                                             const StockSearch& search = {});

}  // namespace torvane::app
