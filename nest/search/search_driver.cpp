#include "nest/search/search_driver.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <tuple>

#include "base/clock.hpp"
#include "base/parallel.hpp"
#include "nest/patterns/breadth.hpp"
#include "nest/search/genome_ops.hpp"
#include "nest/patterns/lattice_table.hpp"
#include "nest/problem/numbers.hpp"
#include "nest/problem/orders.hpp"
#include "nest/search/threads.hpp"

namespace torvane::nest {

namespace {

using namespace std::chrono_literals;
using Order = std::vector<OrderEntry>;
using Genes = std::vector<std::optional<std::uint8_t>>;

const PartOrientation& first_orientation(const NestProblem& problem, std::uint64_t part) {
  return problem.parts.at(part).orientations.at(0);
}

Order instances_by(const NestProblem& problem, double (*key)(const NestProblem&, std::uint64_t)) {
  std::vector<double> keys;
  for (std::uint64_t p = 0; p < problem.parts.size(); ++p) keys.push_back(key(problem, p));
  std::vector<std::uint64_t> idx(problem.instance_part.size());
  for (std::uint64_t i = 0; i < idx.size(); ++i) idx[i] = i;
  const auto part_key = [&](std::uint64_t p) { return keys.at(p); };
  sort_stable(idx, [&](std::uint64_t a, std::uint64_t b) {
    return shape_key_order(problem.instance_part, part_key, a, b);
  });
  Order out;
  for (const std::uint64_t i : idx) out.push_back({i, std::nullopt});
  return out;
}

// The order with the entries of `part` moved to the front or to the end,
// both groups keeping their relative order.
Order with_part_moved(const NestProblem& problem, const Order& order, std::uint64_t part, bool to_front) {
  Order mine, rest;
  for (const OrderEntry& e : order) (problem.instance_part.at(e.instance) == part ? mine : rest).push_back(e);
  Order out = to_front ? mine : rest;
  const Order& tail = to_front ? rest : mine;
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

bool in_primary(const NestPart& part, std::uint64_t orientation) {
  return std::find(part.right_angle.begin(), part.right_angle.end(), orientation) != part.right_angle.end();
}
// Every motif copy in the part's primary list (true without a primary list).
bool motif_within_primary(const NestPart& part, const Lattice& l) {
  if (part.right_angle.empty()) return true;
  return std::all_of(l.motif.begin(), l.motif.end(), [&](const MotifCopy& m) { return in_primary(part, m.orientation); });
}
bool motif_leaves_primary(const NestPart& part, const Lattice& l) {
  return !part.right_angle.empty() &&
         std::any_of(l.motif.begin(), l.motif.end(), [&](const MotifCopy& m) { return !in_primary(part, m.orientation); });
}
bool restricted(const NestPart& part) {
  return !part.right_angle.empty() && part.right_angle.size() < part.orientations.size();
}

Genes one_gene(std::uint64_t parts, std::uint64_t part, std::uint64_t k) {
  Genes g(parts);
  g.at(part) = static_cast<std::uint8_t>(k);
  return g;
}

struct SeedMaker {
  std::uint32_t full_sheets = 0;
  SearchGenome operator()(Order order, Genes genes, std::vector<bool> flags, double width, bool tie = false) const {
    SearchGenome g;
    g.order = std::move(order);
    g.pattern_genes = std::move(genes);
    g.all_turns = std::move(flags);
    g.strip_width = width;
    g.full_sheets = full_sheets;
    g.tie_break = tie;
    return g;
  }
};

bool corner_gather(Gather g) { return g != Gather::bottom && g != Gather::left; }

}  // namespace

double part_key_area(const NestProblem& problem, std::uint64_t part) { return problem.parts.at(part).footprint_area; }
double part_key_longer_side(const NestProblem& problem, std::uint64_t part) {
  const PartOrientation& o = first_orientation(problem, part);
  return box_longer_side({{o.min_x, o.min_y}, {o.max_x, o.max_y}});
}
double part_key_width(const NestProblem& problem, std::uint64_t part) {
  const PartOrientation& o = first_orientation(problem, part);
  return o.max_x - o.min_x;
}
double part_key_height(const NestProblem& problem, std::uint64_t part) {
  const PartOrientation& o = first_orientation(problem, part);
  return o.max_y - o.min_y;
}

std::vector<Order> base_orders(const NestProblem& problem) {
  std::vector<Order> out;
  for (auto key : {part_key_area, part_key_longer_side, part_key_width, part_key_height}) {
    Order o = instances_by(problem, key);
    if (std::find(out.begin(), out.end(), o) == out.end()) out.push_back(std::move(o));
  }
  if (problem.parts.size() > 1) {
    const Order& first = out.front();
    Order mixed;
    for (std::size_t lo = 0, hi = first.size(); lo < hi;) {
      mixed.push_back(first[lo++]);
      if (lo < hi) mixed.push_back(first[--hi]);
    }
    if (std::find(out.begin(), out.end(), mixed) == out.end()) out.push_back(std::move(mixed));
  }
  return out;
}

std::vector<double> lattice_breadths(const NestProblem& problem, std::uint64_t part, const Lattice& lattice,
                                     std::uint64_t copies) {
  const kernel::Rect& u = problem.sheet_box;
  const double w = u.max.x - u.min.x, h = u.max.y - u.min.y;
  if (problem.gather == Gather::bottom) return {w};
  if (problem.gather == Gather::left) return {h};
  const double s = std::min(w, h), len = std::max(w, h);
  const bool breadth_x = h >= w;
  const auto along = [&](kernel::P v, bool breadth) { return (breadth == breadth_x) ? v.x : v.y; };
  const double m = std::max(std::abs(along(lattice.a, false)), std::abs(along(lattice.b, false)));
  const double q = std::max(std::abs(along(lattice.a, true)), std::abs(along(lattice.b, true)));
  if (!(m > 1e-6) || !(q > 1e-6)) return {s};

  // Copy boxes in the gather corner's frame: both axes point into the sheet,
  // the first along the breadth.
  const bool from_right = problem.gather == Gather::bottom_right || problem.gather == Gather::top_right;
  const bool from_top = problem.gather == Gather::top_left || problem.gather == Gather::top_right;
  const NestPart& np = problem.parts.at(part);
  struct FrameBox {
    double b0, b1, l0, l1;  // breadth and long-axis spans
  };
  const auto frame_box = [&](const MotifCopy& c) {
    const PartOrientation& o = np.orientations.at(c.orientation);
    double x0 = c.offset.x + o.min_x, x1 = c.offset.x + o.max_x, y0 = c.offset.y + o.min_y, y1 = c.offset.y + o.max_y;
    if (from_right) std::tie(x0, x1) = std::pair{-x1, -x0};
    if (from_top) std::tie(y0, y1) = std::pair{-y1, -y0};
    return breadth_x ? FrameBox{x0, x1, y0, y1} : FrameBox{y0, y1, x0, x1};
  };
  double c_ext = 0.0, d_ext = 0.0;
  std::uint64_t motif = lattice.motif.size();
  if (!lattice.motif.empty()) {
    const FrameBox ref = frame_box(lattice.motif.at(lattice.anchor));
    for (const MotifCopy& c : lattice.motif) {
      const FrameBox b = frame_box(c);
      c_ext = std::max(c_ext, b.b1 - ref.b0);
      d_ext = std::max(d_ext, b.l1 - ref.l0);
    }
  }
  if (motif == 0) motif = 1;
  const std::uint64_t k = (copies + motif - 1) / motif;
  std::vector<base::F64Pair> costs;
  std::vector<double> widths;
  for (std::uint64_t j = 1; j <= k; ++j) {
    const double breadth = static_cast<double>(j - 1) * q + c_ext;
    if (breadth > s) break;
    const double length = static_cast<double>((k + j - 1) / j - 1) * m + d_ext;
    if (!(length <= len)) continue;
    const double lo = std::max(std::min(breadth, length), 1e-9);
    const double cost = breadth * length * (1 + 0.15 * std::max(0.0, std::max(breadth, length) / lo - 1.3));
    costs.push_back({cost, widths.size()});
    widths.push_back(breadth + 0.003);
  }
  sort_stable(costs, key_first_order);
  std::vector<double> out;
  for (std::size_t t = 0; t < costs.size() && t < 3; ++t) out.push_back(std::min(widths[costs[t].payload], s));
  if (std::none_of(out.begin(), out.end(), [&](double v) { return std::abs(v - s) <= 1e-6; })) out.push_back(s);
  return out;
}

SearchGenome initial_search_genome(const NestProblem& problem) {
  const SeedMaker seed{full_sheet_estimate(problem)};
  return seed(instances_by(problem, part_key_area), {}, parts_needing_free_angles(problem),
              target_cross_extents(problem).front());
}

SearchSeeds build_search_seeds(const NestProblem& problem) {
  SearchSeeds out;
  const std::uint64_t nparts = problem.parts.size();
  const std::vector<Order> orders = base_orders(problem);
  const Order& first = orders.front();
  const std::vector<double> widths = target_cross_extents(problem);
  const SeedMaker seed{full_sheet_estimate(problem)};
  const std::vector<bool> forced = parts_needing_free_angles(problem);
  const std::shared_ptr<const LatticeTable> table = lattice_cache_ready(problem);
  std::vector<std::uint64_t> pattern_parts;
  if (table)
    for (std::uint64_t p = 0; p < table->size() && p < nparts; ++p)
      if (!(*table)[p].empty()) pattern_parts.push_back(p);
  std::vector<std::uint64_t> copies(nparts, 0);
  for (const std::uint64_t p : problem.instance_part) ++copies.at(p);
  auto& seeds = out.seeds;

  for (const double b : widths) {
    for (const Order& o : orders) seeds.push_back(seed(o, {}, forced, b));
    if (corner_gather(problem.gather)) seeds.push_back(seed(first, {}, forced, b, true));
  }
  if (pattern_parts.size() >= 2) {
    Genes g(nparts);
    for (const std::uint64_t p : pattern_parts) {
      const auto& list = (*table)[p];
      for (std::size_t k = 0; k < list.size() && k < 256; ++k)
        if (motif_within_primary(problem.parts[p], list[k])) {
          g[p] = static_cast<std::uint8_t>(k);
          break;
        }
    }
    for (const double b : widths) seeds.push_back(seed(first, g, forced, b));
    if (seed.full_sheets > 0)
      for (const std::uint64_t p : pattern_parts)
        seeds.push_back(seed(with_part_moved(problem, first, p, false), g, forced, widths.back()));
  }
  for (std::uint64_t k = 0; k < 6; ++k)
    for (const std::uint64_t p : pattern_parts) {
      const auto& list = (*table)[p];
      if (k >= list.size() || !motif_within_primary(problem.parts[p], list[k])) continue;
      const Order o = with_part_moved(problem, first, p, true);
      for (const double b : lattice_breadths(problem, p, list[k], copies[p]))
        seeds.push_back(seed(o, one_gene(nparts, p, k), forced, b));
    }
  if (problem.instance_part.size() < 81 || pattern_parts.empty()) {
    std::vector<double> areas;
    for (const NestPart& p : problem.parts) areas.push_back(p.footprint_area);
    std::vector<std::uint64_t> by_area(nparts);
    for (std::uint64_t p = 0; p < nparts; ++p) by_area[p] = p;
    sort_stable(by_area, [&](std::uint64_t a, std::uint64_t b) { return part_area_order(areas, a, b); });
    for (std::size_t r = 0; r < by_area.size() && r < 2; ++r) {
      const std::uint64_t p = by_area[r];
      const NestPart& part = problem.parts[p];
      std::vector<std::uint64_t> turns(part.right_angle.begin(), part.right_angle.end());
      if (turns.empty())
        for (std::uint64_t t = 0; t < 4 && t < part.orientations.size(); ++t) turns.push_back(t);
      for (const std::uint64_t t : turns)
        for (std::size_t wi = 0; wi < widths.size() && wi < 4; ++wi) {
          Order o = first;
          for (OrderEntry& e : o)
            if (problem.instance_part[e.instance] == p) e.turn = static_cast<std::uint16_t>(t);
          seeds.push_back(seed(std::move(o), {}, forced, widths[wi]));
        }
    }
  }

  std::vector<bool> free_flags(nparts, false);
  bool any_restricted = false;
  for (std::uint64_t p = 0; p < nparts; ++p) any_restricted |= (free_flags[p] = restricted(problem.parts[p]));
  if (!any_restricted) return out;
  const std::size_t two = std::min<std::size_t>(widths.size(), 2);
  for (std::size_t wi = 0; wi < two; ++wi) out.free_seeds.push_back(seed(first, {}, free_flags, widths[wi]));
  if (pattern_parts.size() >= 2) {
    Genes hg(nparts);
    for (const std::uint64_t p : pattern_parts) {
      const auto& list = (*table)[p];
      std::uint64_t k = 0;
      for (std::size_t j = 0; j < list.size(); ++j)
        if (motif_leaves_primary(problem.parts[p], list[j])) {
          k = j < 256 ? j : 0;
          break;
        }
      hg[p] = static_cast<std::uint8_t>(k);
    }
    for (std::size_t wi = 0; wi < two; ++wi) out.free_seeds.push_back(seed(first, hg, free_flags, widths[wi]));
  }
  for (const std::uint64_t p : pattern_parts) {
    if (!free_flags[p]) continue;
    const auto& list = (*table)[p];
    const Order o = with_part_moved(problem, first, p, true);
    std::vector<bool> only(nparts, false);
    only[p] = true;
    int taken = 0;
    for (std::size_t k = 0; k < list.size() && taken < 6; ++k) {
      if (!motif_leaves_primary(problem.parts[p], list[k])) continue;
      ++taken;
      for (const double b : lattice_breadths(problem, p, list[k], copies[p]))
        out.free_seeds.push_back(seed(o, one_gene(nparts, p, k), only, b));
    }
  }
  return out;
}

void run_search_workers(std::uint64_t count, const std::function<void(std::uint64_t index)>& body) {
  const std::uint64_t n = std::max<std::uint64_t>(count, 1);
  const auto guarded = [&body](std::uint64_t i) {
    try {
      body(i);
    } catch (...) {
      // One failing worker ends alone; what it offered stays in the race state.
    }
  };
  std::vector<std::jthread> threads;
  threads.reserve(n - 1);
  std::uint64_t i = 1;
  for (; i < n; ++i) {
    auto t = start_thread([&guarded, i] { guarded(i); });
    if (!t) break;
    threads.push_back(std::move(*t));
  }
  guarded(0);
  for (; i < n; ++i) guarded(i);
}

namespace {

// The first sequences of a phased run, one per worker at once. When the
// CPUs are fewer or busier than the workers, none of them may end in time:
// from 40 % of the budget on, while none has ended and the one furthest on
// would not end by the deadline at its pace so far, all but that one stop
// and wait, so that it gets the CPUs to itself.
class FirstSequences {
 public:
  FirstSequences(std::uint64_t workers, std::uint64_t genes, base::SteadyInstant t0, base::SteadyInstant deadline)
      : placed_(workers), gone_(workers, false), genes_(genes), t0_(t0), deadline_(deadline),
        yield_from_(t0 + scale_duration(deadline > t0 ? deadline - t0 : std::chrono::nanoseconds{0}, 0.4)),
        mark_(t0), settle_(scale_duration(deadline > t0 ? deadline - t0 : std::chrono::nanoseconds{0}, 0.05)) {}

  // Asked once per gene of worker i's first sequence: whether it stands back.
  // The leader is chosen under a lock, at the first question from 40 % of
  // the budget on, among the workers still going, and kept while it goes
  // on: chosen again at every question, the asker, whose count has just
  // moved on, leads or ties, and workers that keep step would each go on as
  // the leader of their own questions.
  bool stand_back(std::uint64_t i) {
    if (ended_.load(std::memory_order_relaxed)) return false;
    const base::SteadyInstant now = base::steady_now();
    if (now < yield_from_) return false;
    std::lock_guard lock(mutex_);
    if (!leader_ || gone_[*leader_]) {
      // The one furthest on; of those as far, the first.
      std::optional<std::uint64_t> lead;
      std::uint64_t most = 0;
      for (std::uint64_t k = 0; k < placed_.size(); ++k)
        if (const std::uint64_t p = placed_[k].load(std::memory_order_relaxed); !gone_[k] && (!lead || p > most))
          most = p, lead = k;
      leader_ = lead;
    }
    if (*leader_ == i) return false;
    // The leader's pace: it has placed `most` of `genes_` genes since t0.
    const std::uint64_t most = placed_[*leader_].load(std::memory_order_relaxed);
    const double share = most > 0 ? static_cast<double>(genes_) / static_cast<double>(most) : 1e9;
    if (t0_ + scale_duration(now - t0_, std::min(share, 1e9)) <= deadline_) return false;
    gone_[i] = true;
    // The leader's pace is judged afresh from here, with one worker fewer
    // beside it.
    mark_ = now;
    mark_count_ = most;
    return true;
  }
  // Worker i's first sequence placed one more gene.
  void count(std::uint64_t i) { placed_[i].fetch_add(1, std::memory_order_relaxed); }
  // Asked once per gene of worker i's first sequence after count: whether no
  // first sequence will end by the deadline. From 40 % of the budget on,
  // while none has ended, the leader (a lone worker leads from the start)
  // judges its pace since the last worker stood back (once a twentieth of
  // the budget has passed since) or since t0: when the genes it has left
  // take it past the deadline at that pace, none would end.
  bool none_would_end(std::uint64_t i) {
    if (ended_.load(std::memory_order_relaxed)) return false;
    const base::SteadyInstant now = base::steady_now();
    if (now < yield_from_) return false;
    std::lock_guard lock(mutex_);
    if (placed_.size() > 1 && leader_ != i) return false;
    if (now < mark_ + settle_) return false;
    const std::uint64_t done = placed_[i].load(std::memory_order_relaxed);
    if (done <= mark_count_ || done >= genes_) return false;
    const double pace = static_cast<double>(done - mark_count_) / std::chrono::duration<double>(now - mark_).count();
    const double left = static_cast<double>(genes_ - done) / pace;
    return now + std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(left)) > deadline_;
  }
  // Worker i's first sequence is over, however it ended: it leads no more.
  void leave(std::uint64_t i) {
    std::lock_guard lock(mutex_);
    gone_[i] = true;
  }
  void ended() { ended_.store(true, std::memory_order_relaxed); }
  bool any_ended() const { return ended_.load(std::memory_order_relaxed); }

 private:
  std::vector<std::atomic<std::uint64_t>> placed_;
  std::mutex mutex_;
  std::vector<bool> gone_;               // stood back or over, under mutex_
  std::optional<std::uint64_t> leader_;  // under mutex_
  std::uint64_t genes_;
  base::SteadyInstant t0_, deadline_, yield_from_;
  base::SteadyInstant mark_;           // under mutex_: whence the leader's pace is judged
  std::uint64_t mark_count_ = 0;       // under mutex_: its genes then
  std::chrono::nanoseconds settle_{0};
  std::atomic<bool> ended_{false};
};

SearchPhases search_phases(const NestProblem& problem, const RaceTiming& timing, base::SteadyInstant t0) {
  const std::chrono::nanoseconds r =
      timing.deadline > t0 ? std::chrono::duration_cast<std::chrono::nanoseconds>(timing.deadline - t0) : 0ns;
  SearchPhases phases;
  phases.first_phase_end = t0;
  if (timing.phased && problem.instance_part.size() >= 10 && !timing.stop_at_first_complete)
    phases.first_phase_end = t0 + std::min<std::chrono::nanoseconds>(scale_duration(r, 0.6), 3s);
  phases.mark_35 = t0 + scale_duration(r, 0.35);
  phases.mark_55 = t0 + scale_duration(r, 0.55);
  phases.mark_55_late = phases.mark_55 + std::min<std::chrono::nanoseconds>(scale_duration(r, 0.3), 2s);
  return phases;
}

void warm_up_lattices(const NestProblem& problem, const RaceTiming& timing, const std::atomic<bool>& cancel,
                      RaceShared& shared) {
  if (!timing.phased || should_stop(cancel, shared, timing.deadline)) return;
  const base::SteadyInstant now = base::steady_now();
  const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(timing.deadline - now);
  const base::SteadyInstant warm_deadline = now + std::min<std::chrono::nanoseconds>(scale_duration(left, 0.25), 750ms);
  if (!lattice_cache_ready(problem))
    build_lattice_cache(problem, [&] { return should_stop(cancel, shared, warm_deadline); });
}

// The first sequences of the workers: the initial genome first, then the
// leading seeds, which need no lattice; only the initial one unless the run
// is phased with several workers.
std::vector<SearchGenome> first_genomes(const NestProblem& problem, const RaceTiming& timing, std::uint64_t w) {
  if (!(timing.phased && w >= 2 && !timing.stop_at_first_complete)) return {initial_search_genome(problem)};
  std::vector<SearchGenome> firsts = build_search_seeds(problem).seeds;
  if (firsts.empty()) firsts.push_back(initial_search_genome(problem));
  firsts.front() = initial_search_genome(problem);
  if (firsts.size() > w) firsts.resize(w);
  return firsts;
}

// A run measured in steps: every worker searches on its own, with a race
// state and a step clock of its own and an equal share of the steps, so that
// nothing it does hangs on the others' timing; the lattices are built whole
// beforehand. Their layouts then meet in `shared` in worker order (a tie
// keeps the lower worker's). The workers run on as many threads as the
// process may use; their number does not follow the CPUs, so the layout is
// the same on any machine.
void stepped_search(const NestProblem& problem, const RaceTiming& timing, const std::atomic<bool>& cancel,
                    RaceShared& shared, const SequencePlacer& placer, bool real_placer) {
  const std::uint64_t w = std::max<std::uint64_t>(timing.threads, 1);
  const base::SteadyInstant epoch = base::steady_now();
  const std::chrono::nanoseconds span = timing.step_span > 0ns ? timing.step_span : std::chrono::nanoseconds(1s);
  const std::uint64_t share = std::max<std::uint64_t>(timing.steps / w, 1);
  const std::chrono::nanoseconds tick = std::max<std::chrono::nanoseconds>(span / static_cast<std::int64_t>(share), 1ns);
  RaceTiming own = timing;
  own.deadline = epoch + tick * static_cast<std::int64_t>(share);
  {
    // Standing still, the clock never reaches the warm-up's deadline.
    const base::ThreadStepClock still(epoch, 0ns);
    RaceShared calm(false);
    warm_up_lattices(problem, own, cancel, calm);
  }
  const SearchSeeds seeds = build_search_seeds(problem);
  const std::vector<SearchGenome> firsts = first_genomes(problem, own, w);
  std::vector<std::unique_ptr<RaceShared>> locals(w);
  const auto worker = [&](std::size_t i) {
    const base::ThreadStepClock clock(epoch, tick);
    locals[i] = std::make_unique<RaceShared>(false);
    RaceShared& mine = *locals[i];
    const auto stop = [&] { return should_stop(cancel, mine, own.deadline); };
    std::optional<std::uint64_t> seen;
    if (firsts.size() == 1 && i > 0) seen = genome_fingerprint(firsts[0], problem);
    if (i < firsts.size() && !stop()) {
      std::optional<SequenceResult> res;
      NestPlacements partial;
      res = real_placer ? place_sequence(problem, firsts[i], {}, 0, false, 0, stop, &partial)
                        : placer(problem, firsts[i], {}, 0, false, 0, stop);
      if (res) {
        offer_search(mine, res->placements, res->score, firsts[i]);
        seen = genome_fingerprint(firsts[i], problem);
        if (own.stop_at_first_complete && res->score.unplaced_area <= 0) return;
      } else if (real_placer) {
        offer_partial(mine, partial);
      }
    }
    const SearchWorkerEnv env{i,      w,    own, mine, problem, seeds.seeds, seeds.free_seeds, seen,
                              cancel, search_phases(problem, own, epoch), placer};
    search_worker(env);
  };
  // Plain threads, as every search's, as many as the process may use.
  const auto guarded = [&](std::size_t i) -> base::IndexResult {
    try {
      worker(i);
    } catch (...) {
      // One failing worker ends alone, as in a run by time.
    }
    return {};
  };
  (void)base::parallel_for_on_threads(0, w, w, base::IndexBody(guarded));
  for (const auto& l : locals) {
    if (!l) continue;
    if (const auto best = take_best(*l)) offer_search(shared, best->placements, best->score, best->genome);
    if (const auto partial = take_partial(*l)) offer_partial(shared, *partial);
  }
}

}  // namespace

void search_driver(const NestProblem& problem, const RaceTiming& timing, const std::atomic<bool>& cancel,
                   RaceShared& shared, const SequencePlacer& placer_in) {
  const bool real_placer = !placer_in;
  const SequencePlacer placer = real_placer ? real_sequence_placer() : placer_in;
  if (timing.steps > 0) return stepped_search(problem, timing, cancel, shared, placer, real_placer);
  const base::SteadyInstant t0 = base::steady_now();
  const SearchPhases phases = search_phases(problem, timing, t0);
  const auto stop_test = [&] { return should_stop(cancel, shared, timing.deadline); };
  const std::uint64_t w = std::max<std::uint64_t>(timing.threads, 1);
  const std::vector<SearchGenome> firsts = first_genomes(problem, timing, w);
  FirstSequences race(w, problem.instance_part.size(), t0, timing.deadline);

  // A first sequence, offered as soon as it is done; one the stop cuts
  // short leaves what it placed as the run's partial layout. A worker that
  // stood back for the leader waits until a layout exists or the run ends.
  const auto first_sequence = [&](std::uint64_t i) -> std::optional<LayoutScore> {
    const SearchGenome& g = firsts[i];
    // Over on every way out, a failure's among them, so that a leader that
    // failed leaves the lead to another.
    struct Leave {
      FirstSequences& race;
      std::uint64_t i;
      ~Leave() { race.leave(i); }
    } const leave{race, i};
    std::optional<SequenceResult> res;
    bool stood_back = false;
    const SequenceStopTest stop = [&] {
      if (stop_test()) return true;
      race.count(i);
      // No attempt will be complete in time: the search ends here, and the
      // race finishes the furthest partial attempt in the time left.
      if (timing.finish_partial && race.none_would_end(i)) {
        shared.search_hopeless.store(true);
        return true;
      }
      stood_back = firsts.size() > 1 && race.stand_back(i);
      return stood_back;
    };
    if (real_placer) {
      NestPlacements partial;
      std::vector<PlacerCache> caches;
      res = place_sequence(problem, g, {}, 0, false, 0, stop, &partial, &caches);
      if (!res) offer_partial(shared, partial, std::move(caches));
    } else {
      res = placer(problem, g, {}, 0, false, 0, stop);
    }
    if (stood_back)
      while (!race.any_ended() && !stop_test()) std::this_thread::sleep_for(10ms);
    if (!res) return std::nullopt;
    race.ended();
    offer_search(shared, res->placements, res->score, g);
    return res->score;
  };

  if (firsts.size() > 1) {
    // The workers start at once, each on a first sequence of its own (a
    // layout exists as soon as the fastest of them ends, not after one whole
    // sequence on one thread); the first to end warms up the lattices and
    // builds the seed lists while the others wait for them.
    std::once_flag prepared;
    SearchSeeds seeds;
    run_search_workers(w, [&](std::uint64_t i) {
      std::optional<std::uint64_t> seen;
      if (i < firsts.size() && !stop_test() && first_sequence(i)) seen = genome_fingerprint(firsts[i], problem);
      std::call_once(prepared, [&] {
        warm_up_lattices(problem, timing, cancel, shared);
        seeds = build_search_seeds(problem);
      });
      const SearchWorkerEnv env{i,      w,    timing, shared, problem, seeds.seeds, seeds.free_seeds, seen,
                                cancel, phases, placer};
      search_worker(env);
    });
    return;
  }

  std::optional<std::uint64_t> initial_fingerprint;
  if (!stop_test()) {
    if (const auto score = first_sequence(0)) {
      initial_fingerprint = genome_fingerprint(firsts[0], problem);
      if (timing.stop_at_first_complete && score->unplaced_area <= 0) {
        shared.stop.store(true);
        return;
      }
    }
  }
  warm_up_lattices(problem, timing, cancel, shared);
  const SearchSeeds seeds = build_search_seeds(problem);
  run_search_workers(w, [&](std::uint64_t i) {
    const SearchWorkerEnv env{i,      w,    timing, shared, problem, seeds.seeds, seeds.free_seeds, initial_fingerprint,
                              cancel, phases, placer};
    search_worker(env);
  });
}

}  // namespace torvane::nest
