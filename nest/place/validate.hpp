// The last check of every layout a sheet runner returns: the layout editor's
// overlap and spacing check over the copies being nested and the locked
// copies already on the sheet, each copy against its part's nesting outline.
// Findings among the locked copies alone do not reject a layout.
#pragma once

#include <cstdint>
#include <span>

#include "base/uuid.hpp"
#include "nest/place/collide.hpp"
#include "nest/race/run_records.hpp"

namespace torvane::nest {

// The id a locked copy is checked under: ASCII "lock", four zero bytes and
// the copy's index among the fixed copies, big-endian.
base::Uuid fixed_copy_id(std::uint64_t index);

// Record i belongs to item i (a shorter layout checks only the items it
// covers). True when no finding names any item of the input. Every copy is
// checked unmirrored with the outline of its own part id: a mirrored copy
// comes as its part's mirrored twin, which has an id and outline of its own.
bool validate_layout(const NestInput& input, std::span<const PlacedInstance> layout);

// The same with the caller's shape cache.
bool validate_layout(const NestInput& input, std::span<const PlacedInstance> layout, OverlapShapeCache& cache);

}  // namespace torvane::nest
