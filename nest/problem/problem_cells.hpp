// The once-filled cells of a prepared problem: no-fit polygons by (fixed
// part, moving part, relative angle), free regions per orientation for
// sheets without obstacles, and a cache of regions on sheets with them.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <tuple>
#include <unordered_map>

#include "base/locked_shared.hpp"
#include "nest/patterns/lattice_record.hpp"
#include "nest/place/clearance.hpp"
#include "nest/problem/nfp.hpp"
#include "nest/place/place.hpp"
#include "nest/problem/problem.hpp"

namespace torvane::nest {

// A shared pointer that threads store and load under a lock of its own
// (std::atomic<std::shared_ptr> is not safe to hand over with here).
using base::LockedShared;

template <class T>
struct OnceCell {
  std::atomic<bool> filled{false};
  std::mutex filling;
  std::shared_ptr<const T> value;
};

// The cell's value, made by `make` on the first call; a call that comes
// while another makes it waits for that one. Unlike std::call_once, the
// first call asks nothing of the kernel when no other waits: its wake-up
// system call, once per no-fit polygon and region made, was a few percent
// of a first sequence's time.
template <class T, class Make>
const std::shared_ptr<const T>& fill_once(OnceCell<T>& cell, const Make& make) {
  if (!cell.filled.load(std::memory_order_acquire)) {
    std::lock_guard lock(cell.filling);
    if (!cell.filled.load(std::memory_order_relaxed)) {
      cell.value = make();
      cell.filled.store(true, std::memory_order_release);
    }
  }
  return cell.value;
}

struct SlotKey {
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  std::int64_t w = 0;  // relative angle in 1e-6 degrees, in [0, 360000000)
  friend bool operator==(const SlotKey&, const SlotKey&) = default;
};
struct SlotKeyHash {
  std::size_t operator()(const SlotKey& k) const noexcept;
};

struct ProblemCells {
  // Problems of up to this many orientations index their filled no-fit
  // polygon cells by orientation pair too (8 bytes a pair).
  static constexpr std::uint64_t pair_index_limit = 512;

  explicit ProblemCells(std::uint64_t orientations)
      : region_cells(std::make_unique<OnceCell<FreeRegion>[]>(orientations)),
        pair_side(orientations <= pair_index_limit ? orientations : 0),
        filled_pairs(std::make_unique<std::atomic<const OnceCell<NoFitPolygon>*>[]>(pair_side * pair_side)) {}

  std::shared_mutex slot_mutex;
  std::unordered_map<SlotKey, std::unique_ptr<OnceCell<NoFitPolygon>>, SlotKeyHash> slots;
  std::atomic<std::uint64_t> nfp_computed{0};

  std::unique_ptr<OnceCell<FreeRegion>[]> region_cells;  // by flat orientation number

  std::shared_mutex region_mutex;
  std::map<std::tuple<std::uint64_t, std::uint32_t, std::uint64_t>, std::shared_ptr<const FreeRegion>> region_cache;

  // The interior discs of every part, and the largest disc radius of all.
  std::once_flag discs_once;
  std::vector<PartDiscs> discs;
  double largest_disc = 0.0;

  // Filled by the lattice search at most once per run; readers that only look
  // whether it is filled take it under its own lock.
  std::once_flag lattice_once;
  LockedShared<const LatticeTable> lattice_table;

  // The slot's cell of every orientation pair looked up before, set once
  // the cell is filled, at fixed * pair_side + moving by flat orientation
  // number: the next lookup of the pair takes neither the lock nor the key.
  // Empty (pair_side 0) for problems with more orientations.
  std::uint64_t pair_side = 0;
  std::unique_ptr<std::atomic<const OnceCell<NoFitPolygon>*>[]> filled_pairs;
};

// The slot key of an orientation pair.
SlotKey slot_key(const NestProblem& problem, std::uint64_t a, std::uint64_t i, std::uint64_t b, std::uint64_t j);

}  // namespace torvane::nest
