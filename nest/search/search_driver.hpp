// The top of the randomised search of one sheet run: the phase instants, one
// initial layout evaluated at once, the lattice warm-up, the seed genomes
// from sort orders, lattices and turn variants, and the workers on their own
// scoped threads. Results reach the caller only through the race state.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "nest/search/genome.hpp"
#include "nest/patterns/lattice_record.hpp"
#include "nest/problem/problem.hpp"
#include "nest/race/race_shared.hpp"
#include "nest/search/search_worker.hpp"

namespace torvane::nest {

// Keys of a part for the start orders: its footprint area; the longer side,
// the width and the height of its first orientation's box (a part without
// orientations is a programming error: std::out_of_range).
double part_key_area(const NestProblem& problem, std::uint64_t part);
double part_key_longer_side(const NestProblem& problem, std::uint64_t part);
double part_key_width(const NestProblem& problem, std::uint64_t part);
double part_key_height(const NestProblem& problem, std::uint64_t part);

// Up to five distinct instance orders without turns: by the four part keys
// (larger first), then, with more than one part, the first of them
// interleaved (first, last, second, second to last, ...).
std::vector<std::vector<OrderEntry>> base_orders(const NestProblem& problem);

// Strip widths that let part P's lattice L fill a band of the sheet with its
// n copies: the usable width (bottom) or height (left); otherwise the widths
// of the three cheapest row counts, capped at the breadth, and the breadth.
std::vector<double> lattice_breadths(const NestProblem& problem, std::uint64_t part, const Lattice& lattice,
                                     std::uint64_t copies);

// The two seed lists the workers share out.
struct SearchSeeds {
  std::vector<SearchGenome> seeds;
  std::vector<SearchGenome> free_seeds;  // only before mark_35
};
// From the problem as it stands (lattices only when its table is filled).
SearchSeeds build_search_seeds(const NestProblem& problem);

// The genome evaluated before anything else: the area order, no lattice, the
// forced free-turn flags, the first target width and the full-sheet estimate.
SearchGenome initial_search_genome(const NestProblem& problem);

// Runs body(0) on the calling thread and body(1), ..., body(max(count, 1) - 1)
// on scoped threads started through nest/search/threads.hpp, so that count
// workers keep count threads busy, and returns when all have ended. An
// exception ends only its own body. When a thread cannot be started, that
// body and every later one run one after another on the calling thread.
void run_search_workers(std::uint64_t count, const std::function<void(std::uint64_t index)>& body);

// One search of a sheet run; returns when every worker has ended. An empty
// `placer` means place_sequence. A phased run with several workers starts
// them all on first sequences of their own; on CPUs too few or too busy for
// them, all but the one furthest on stand back late in the budget. With a
// step budget the workers search apart on step clocks (see RaceTiming).
void search_driver(const NestProblem& problem, const RaceTiming& timing, const std::atomic<bool>& cancel,
                   RaceShared& shared, const SequencePlacer& placer = {});

}  // namespace torvane::nest
