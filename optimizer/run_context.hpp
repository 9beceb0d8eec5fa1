// What every phase of one optimizer run reads: the limit that tells it when
// to stop, the two callbacks through which it reports to its caller, and the
// fixed settings of the exploration and compression phases and their
// separators.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "base/clock.hpp"
#include "collision/problem.hpp"

namespace torvane::optimizer {

// Log targets of the optimizer's events (the collision engine's log facade).
inline constexpr std::string_view kExploreLogTarget = "pallisk::optimizer::explore";
inline constexpr std::string_view kCompressLogTarget = "pallisk::optimizer::compress";
inline constexpr std::string_view kSeparatorLogTarget = "pallisk::optimizer::separator";
inline constexpr std::string_view kWorkerLogTarget = "pallisk::optimizer::worker";
inline constexpr std::string_view kLbfLogTarget = "pallisk::optimizer::lbf";
inline constexpr std::string_view kOptimizerLogTarget = "pallisk::optimizer";
inline constexpr std::string_view kSearchLogTarget = "pallisk::sample::search";
inline constexpr std::string_view kDescentLogTarget = "pallisk::sample::coord_descent";

// How much one placement search may sample.
struct SamplingBudget {
  std::uint64_t container_draws = 0;  // samples over the whole container
  std::uint64_t focus_draws = 0;      // samples around a placed item's current place
  std::uint64_t kept_best = 1;        // shortlist capacity, at least 1
  friend bool operator==(const SamplingBudget&, const SamplingBudget&) = default;
};

struct SeparationSettings {
  std::uint64_t report_level = 3;  // of the summary events: 3 info, 4 debug
  // Iterations without an improvement of more than 2 % that end a strike.
  std::uint64_t stale_iteration_limit = 0;
  // Strikes in a row without a 2 % improvement that end a separation.
  std::uint64_t max_strikes = 0;
  std::uint64_t worker_count = 1;  // at least 1
  SamplingBudget sampling;
  friend bool operator==(const SeparationSettings&, const SeparationSettings&) = default;
};

inline SeparationSettings exploration_separation_settings() { return {3, 200, 3, 3, {50, 25, 3}}; }
inline SeparationSettings compression_separation_settings() { return {4, 100, 5, 3, {50, 25, 3}}; }
// The constructive start's search budget.
inline SamplingBudget lbf_sampling_budget() { return {1000, 0, 3}; }

// When a phase has to stop: the caller's stop flag (read with relaxed loads;
// another thread sets it), a passed deadline, or a used-up share of a step
// budget. Steps are the separators' parallel steps, counted on a counter
// that the phases of one run share: a run bounded by steps does the same
// work however busy the machine is, and so gives the same layout each time.
class RunLimit {
 public:
  explicit RunLimit(const std::atomic<bool>& stop, std::optional<base::SteadyInstant> deadline = std::nullopt)
      : stop_(&stop), deadline_(deadline) {}
  // Also runs out once `steps` has reached `step_end`.
  RunLimit(const std::atomic<bool>& stop, std::optional<base::SteadyInstant> deadline,
           std::atomic<std::uint64_t>& steps, std::uint64_t step_end)
      : stop_(&stop), deadline_(deadline), steps_(&steps), step_end_(step_end) {}

  // An instant equal to the deadline has not run out yet.
  bool ran_out() const {
    if (stop_->load(std::memory_order_relaxed)) return true;
    if (steps_ && steps_->load(std::memory_order_relaxed) >= step_end_) return true;
    return deadline_ && base::steady_now() > *deadline_;
  }
  bool stop_requested() const { return stop_->load(std::memory_order_relaxed); }
  const std::optional<base::SteadyInstant>& deadline() const { return deadline_; }
  const std::atomic<bool>& stop_flag() const { return *stop_; }
  // Called by the separator after each parallel step.
  void count_step() const {
    if (steps_) steps_->fetch_add(1, std::memory_order_relaxed);
  }
  bool counts_steps() const { return steps_ != nullptr; }
  std::uint64_t steps_taken() const { return steps_ ? steps_->load(std::memory_order_relaxed) : 0; }
  std::uint64_t step_end() const { return step_end_; }

 private:
  const std::atomic<bool>* stop_;
  std::optional<base::SteadyInstant> deadline_;
  std::atomic<std::uint64_t>* steps_ = nullptr;
  std::uint64_t step_end_ = 0;
};

// A run's budget in separator steps instead of time.
struct StepBudget {
  std::uint64_t steps = 0;
};

// Receives every new best solution of a run, on the run's thread.
class SolutionSink {
 public:
  virtual ~SolutionSink() = default;
  virtual void report(std::shared_ptr<const collision::SPSolution> solution) = 0;
};

// Told that the run is still working; carries no data.
class ProgressHook {
 public:
  virtual ~ProgressHook() = default;
  virtual void progress() = 0;
};

// The caller's progress hook with the instant of its last call, so the
// separator calls it at most every 0.1 s.
class ProgressTicker {
 public:
  static constexpr std::chrono::milliseconds kInterval{100};
  ProgressTicker(ProgressHook& hook, base::SteadyInstant start) : hook_(&hook), last_(start) {}
  // Calls the hook when at least the interval has passed since the last call.
  void tick() {
    const base::SteadyInstant now = base::steady_now();
    if (now - last_ < kInterval) return;
    last_ = now;
    hook_->progress();
  }

 private:
  ProgressHook* hook_;
  base::SteadyInstant last_;
};

struct ExploreSettings {
  std::optional<std::uint64_t> failed_attempt_limit;  // pool size that ends exploration
  SeparationSettings separator = exploration_separation_settings();
  std::chrono::nanoseconds time_budget{0};
  // The shrink step adapts: it starts at initial_shrink_ratio, grows by
  // shrink_growth after every narrower feasible layout up to
  // max_shrink_ratio, and halves, down to shrink_ratio, when a shrink fails
  // to separate. Only at shrink_ratio does a failed width go to the pool.
  float shrink_ratio = 0.001f;
  float initial_shrink_ratio = 0.01f;
  float max_shrink_ratio = 0.01f;
  float shrink_growth = 2.0f;
  float pool_spread = 0.25f;
  float large_item_share = 0.75f;
};

struct CompressSettings {
  SeparationSettings separator = compression_separation_settings();
  std::chrono::nanoseconds time_budget{0};
};

namespace inner {
// collision::value_or_fatal for results without a value.
inline void ok_or_fatal(collision::Result<void>&& r) {
  if (!r) collision::fatal(r.error().message);
}
}  // namespace inner

}  // namespace torvane::optimizer
