// Placing the copies of a part laid out as a lattice: the first copy by
// place_one, then every lattice position on the sheet kept as a slot of the
// sheet's cache, and each later copy given the best free slot still feasible.
#pragma once

#include <cstdint>
#include <optional>

#include "nest/patterns/lattice_record.hpp"
#include "nest/place/place.hpp"

namespace torvane::nest {

struct SlotPlacement {
  std::uint64_t orientation = 0;
  double x = 0.0;
  double y = 0.0;
};

// Not committed. None when place_one finds no place for the first copy, when
// the part's slot list is empty, or when no available slot is feasible; the
// caller then places the copy with place_one.
std::optional<SlotPlacement> place_on_lattice_slots(PlacerCache& cache, const NestProblem& problem,
                                                    std::uint32_t sheet, std::uint64_t part, const Lattice& pattern,
                                                    double cross_limit, bool area_first);

}  // namespace torvane::nest
