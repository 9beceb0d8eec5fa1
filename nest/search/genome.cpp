/*
 * Both readers check the index before touching the list, so callers need not grow short lists
 * first.
 */
#include "nest/search/genome.hpp"


namespace torvane::nest {

std::optional<std::uint8_t> pattern_gene(const SearchGenome& g, std::size_t part) {
  return part < g.pattern_genes.size() ? g.pattern_genes[part] : std::nullopt;
}

bool all_turns_of(const SearchGenome& g, std::size_t part) { return part < g.all_turns.size() && g.all_turns[part]; }

}  // namespace torvane::nest
