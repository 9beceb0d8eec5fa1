/*
 * Identifies genomes by what they lay out and derives a follow-up genome from a finished attempt.
 * The fingerprint and the equality test read the same fields through the same accessors, so a
 * field added to one belongs in the other as well. Order entries are reduced to their part, which
 * makes copies of one part interchangeable in both.
 */
#include "nest/search/genome_ops.hpp"

#include <bit>
#include <vector>

#include "base/siphash.hpp"
#include "nest/problem/orders.hpp"

namespace torvane::nest {

std::uint64_t genome_fingerprint(const SearchGenome& genome, const NestProblem& problem) {
  base::SipHasher h(1, 3, 0, 0);
  h.write_le(std::bit_cast<std::uint64_t>(genome.strip_width), 8);
  h.write_le(genome.tie_break ? 1 : 0, 1);
  h.write_le(genome.full_sheets, 4);
  for (std::size_t p = 0; p < problem.parts.size(); ++p) {
    const std::optional<std::uint8_t> gene = pattern_gene(genome, p);
    // The presence flag goes in before the value, so an absent gene and gene 0 feed different
    // bytes to the hash.
    h.write_le(gene ? 1 : 0, 8);
    if (gene) h.write_le(*gene, 1);
    h.write_le(all_turns_of(genome, p) ? 1 : 0, 1);
  }
  for (const OrderEntry& e : genome.order) {
    h.write_le(entry_part(problem, e), 8);
    h.write_le(e.turn ? 1 : 0, 8);
    if (e.turn) h.write_le(*e.turn, 2);
  }
  return h.finish();
}

bool genome_equal(const SearchGenome& a, const SearchGenome& b, const NestProblem& problem) {
  // Widths are compared by their bits, just as they are hashed, so 0.0 and -0.0 differ in both
  // places.
  if (std::bit_cast<std::uint64_t>(a.strip_width) != std::bit_cast<std::uint64_t>(b.strip_width) ||
      a.tie_break != b.tie_break || a.full_sheets != b.full_sheets)
    return false;
  for (std::size_t p = 0; p < problem.parts.size(); ++p)
    if (pattern_gene(a, p) != pattern_gene(b, p) || all_turns_of(a, p) != all_turns_of(b, p)) return false;
  const std::size_t n = std::min(a.order.size(), b.order.size());
  for (std::size_t k = 0; k < n; ++k) {
    const OrderEntry& x = a.order[k];
    const OrderEntry& y = b.order[k];
    if (entry_part(problem, x) != entry_part(problem, y) || x.turn != y.turn) return false;
  }
  return true;
}

std::optional<SheetReducedGenome> sheet_reduced_genome(const SheetAttempt& attempt, const NestProblem& problem) {
  const std::uint32_t s = attempt.score.sheets_used;
  if (s <= 1) return std::nullopt;
  const SearchGenome& parent = attempt.genome;
  // Indexed by instance, not by order position, so the keys stay valid while the order is sorted
  // below.
  std::vector<std::uint32_t> sheet_key(problem.instance_part.size(), unplaced_sheet);
  for (const OrderEntry& e : parent.order) {
    const std::optional<NestPlacement>& placed = attempt.placements.at(e.instance);
    sheet_key.at(e.instance) = placed ? placed->sheet : unplaced_sheet;
  }
  SheetReducedGenome out;
  out.genome = parent;
  const SheetNumbers ctx{sheet_key};
  // A stable sort keeps the parent's sequence among entries that compare equal.
  sort_stable(out.genome.order,
              [&](const OrderEntry& a, const OrderEntry& b) { return sheet_number_order(ctx, a.instance, b.instance); });
  const std::vector<OrderEntry>& order = out.genome.order;
  std::size_t prefix = 0;
  while (prefix < order.size() && sheet_key[order[prefix].instance] < s - 1) ++prefix;
  // With three sheets used and sorted keys 0, 0, 1, 2, 2, the prefix is 3 and two entries remain,
  // which is enough; a single remaining entry gives no genome.
  if (prefix == order.size() || order.size() - prefix < 2) return std::nullopt;
  // In that example sheets 0 and 1 keep the full breadth, and strip_width applies from sheet 2 on.
  out.genome.full_sheets = s - 1;
  out.prefix = prefix;
  out.kept_sheets = s - 1;
  return out;
}

std::optional<std::uint64_t> first_position_of_part(std::span<const OrderEntry> entries, const NestProblem& problem,
                                                    std::uint64_t part) {
  // The position counts from the start of the given span, so a caller passing a tail of the order
  // must add its offset.
  for (std::size_t k = 0; k < entries.size(); ++k)
    if (entry_part(problem, entries[k]) == part) return k;
  return std::nullopt;
}

}  // namespace torvane::nest
