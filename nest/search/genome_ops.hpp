// When two search genomes describe the same layout (a field-by-field equality
// and a 64-bit fingerprint, both by part rather than by instance), the genome
// that tries to do without the last sheet of a layout, and the position of a
// part's first entry in an order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "nest/search/genome.hpp"
#include "nest/problem/problem.hpp"
#include "nest/race/run_records.hpp"

namespace torvane::nest {

// The part of an entry's instance. An instance outside the problem is a
// programming error and throws (std::out_of_range), which stops the run.
inline std::uint64_t entry_part(const NestProblem& problem, const OrderEntry& e) {
  return problem.instance_part.at(e.instance);
}

// SipHash-1-3 with zero keys over the genome's fixed byte stream (integers
// little-endian): strip_width's bit pattern (8), tie_break (1), full_sheets
// (4); per part below the part count its pattern gene (8 bytes 1 then the
// value byte, or 8 bytes 0) and its all-turns flag (1); per order entry the
// part of its instance (8) and its turn (8 bytes 1 then 2 value bytes, or 8
// bytes 0). Lists shorter than the part count read as absent and false; an
// absent turn's stored value is ignored. Streams without allocating.
std::uint64_t genome_fingerprint(const SearchGenome& genome, const NestProblem& problem);

// Same strip_width bits, tie_break and full_sheets; per part the same pattern
// gene and all-turns flag (read as above); at every position below the shorter
// order's length instances of the same part with the same turn.
bool genome_equal(const SearchGenome& a, const SearchGenome& b, const NestProblem& problem);

// The genome of a multi-sheet attempt with its order stably sorted by sheet
// (unplaced last), full_sheets = sheets used - 1, `prefix` the entries on the
// kept sheets 0 .. sheets used - 2. Nothing for a layout on one sheet, or when
// fewer than two entries follow the prefix.
struct SheetReducedGenome {
  SearchGenome genome;
  std::uint64_t prefix = 0;
  std::uint32_t kept_sheets = 0;
};
std::optional<SheetReducedGenome> sheet_reduced_genome(const SheetAttempt& attempt, const NestProblem& problem);

// The position within `entries` of the first entry whose instance belongs to
// `part`; nothing when none does.
std::optional<std::uint64_t> first_position_of_part(std::span<const OrderEntry> entries, const NestProblem& problem,
                                                    std::uint64_t part);

}  // namespace torvane::nest
