// Genome equality and fingerprint read parts, not instances, ignore what the
// short lists leave out, and see every bit of strip_width; the sheet-reduced
// genome of a multi-sheet layout and the cases where there is none.
#include "nest/search/genome_ops.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace torvane::nest {
namespace genome_ops_test {

// Two parts: instances 0, 1, 2 of part 0 and 3, 4 of part 1.
NestProblem two_part_problem() {
  NestProblem p;
  p.parts.resize(2);
  // This table is how an instance number leads to its part. Comparison, fingerprint and position
  // lookup all need it, which is why they take the problem as well as the genome.
  p.instance_part = {0, 0, 0, 1, 1};
  p.sheet_box = {{0, 0}, {100, 100}};
  return p;
}

SearchGenome base_genome() {
  SearchGenome g;
  // Read as parts the order is 0, 1, 0, 1, 0, with turns none, 1, 2, none, none. The tests below
  // rely on this mix, for example to swap two entries that differ in part but not in turn.
  g.order = {{0, std::nullopt}, {3, 1}, {1, 2}, {4, std::nullopt}, {2, std::nullopt}};
  g.strip_width = 100.0;
  return g;
}

TEST(GenomeOps, SameLayoutVariantsAreEqualAndHashAlike) {
  const NestProblem problem = two_part_problem();
  const SearchGenome g = base_genome();
  // Each change keeps the sequence of parts and turns. Swapping the instances at positions 0 and 4
  // gives 2, 3, 1, 4, 0, which still reads as parts 0, 1, 0, 1, 0, and the turns stay at their
  // positions.
  const std::pair<std::string, std::function<void(SearchGenome&)>> same[] = {
      {"copies of part 0 exchanged", [](SearchGenome& x) { std::swap(x.order[0].instance, x.order[4].instance); }},
      {"copies of part 1 exchanged", [](SearchGenome& x) { std::swap(x.order[1].instance, x.order[3].instance); }},
      {"pattern genes all absent", [](SearchGenome& x) { x.pattern_genes = {std::nullopt, std::nullopt}; }},
      {"all turns all false", [](SearchGenome& x) { x.all_turns = {false, false}; }},
      {"entries beyond the part count", [](SearchGenome& x) {
         // The problem has two parts, so index 2 belongs to none and the values 7 and true must
         // not be read.
         x.pattern_genes = {std::nullopt, std::nullopt, 7};
         x.all_turns = {false, false, true};
       }},
  };
  for (const auto& [name, change] : same) {
    SearchGenome v = g;
    change(v);
    EXPECT_TRUE(genome_equal(g, v, problem)) << name;
    // The lists differ in length between the two genomes, so the comparison is made both ways
    // round to cover the short list on either side.
    EXPECT_TRUE(genome_equal(v, g, problem)) << name;
    EXPECT_EQ(genome_fingerprint(g, problem), genome_fingerprint(v, problem)) << name;
  }
}

TEST(GenomeOps, EveryFieldThatChangesTheLayoutDiffers) {
  const NestProblem problem = two_part_problem();
  const SearchGenome g = base_genome();
  // The first two rows give the same double: values near 100 are about 1.42e-14 apart, so the
  // literal rounds to the next one up. A present 0 must also differ from an absent value, for
  // genes and turns alike. In the swap of positions 0 and 3 both entries have no turn, so only the
  // part sequence changes, to 1, 1, 0, 0, 0.
  const std::pair<std::string, std::function<void(SearchGenome&)>> differ[] = {
      {"strip_width one bit up", [](SearchGenome& x) { x.strip_width = std::nextafter(100.0, 200.0); }},
      {"strip_width 100.00000000000001", [](SearchGenome& x) { x.strip_width = 100.00000000000001; }},
      {"tie_break", [](SearchGenome& x) { x.tie_break = true; }},
      {"full_sheets", [](SearchGenome& x) { x.full_sheets = 1; }},
      {"pattern gene present", [](SearchGenome& x) { x.pattern_genes = {std::nullopt, 0}; }},
      {"all turns of part 1", [](SearchGenome& x) { x.all_turns = {false, true}; }},
      {"copies of different parts exchanged",
       [](SearchGenome& x) { std::swap(x.order[0].instance, x.order[3].instance); }},
      {"a turn made absent", [](SearchGenome& x) { x.order[1].turn.reset(); }},
      {"a turn present as 0", [](SearchGenome& x) { x.order[0].turn = 0; }},
      {"a turn's value", [](SearchGenome& x) { x.order[2].turn = 3; }},
  };
  for (const auto& [name, change] : differ) {
    SearchGenome v = g;
    change(v);
    EXPECT_FALSE(genome_equal(g, v, problem)) << name;
    EXPECT_NE(genome_fingerprint(g, problem), genome_fingerprint(v, problem)) << name;
  }
  // 0.0 and -0.0 are different bit patterns.
  SearchGenome zero = g, negative_zero = g;
  // The two zeros compare equal with ==, so a plain comparison of doubles would call these genomes
  // equal while a hash over their bytes told them apart. Equal genomes must have equal
  // fingerprints, so both functions go by the bits.
  zero.strip_width = 0.0;
  negative_zero.strip_width = -0.0;
  EXPECT_FALSE(genome_equal(zero, negative_zero, problem));
  EXPECT_NE(genome_fingerprint(zero, problem), genome_fingerprint(negative_zero, problem));
}

TEST(GenomeOps, FingerprintIsSipHashOneThreeOfTheFixedStream) {
  // The 66-byte stream: 100.0, tie-break 1, full sheets 2; part 0 gene 3 and
  // all-turns 0; part 1 no gene and all-turns 1; an entry of part 1 turned
  // 5; an entry of part 0 without a turn. The value was computed by an
  // independent SipHash-1-3 (CPython's, hash seed 0) over those bytes.
  NestProblem problem;
  problem.parts.resize(2);
  problem.instance_part = {0, 1};
  SearchGenome g;
  g.strip_width = 100.0;
  g.tie_break = true;
  g.full_sheets = 2;
  // One gene for two parts: the short list makes part 1 read as having no gene, and that absence
  // still takes part in the stream.
  g.pattern_genes = {3};
  g.all_turns = {false, true};
  g.order = {{1, 5}, {0, std::nullopt}};
  // The fixed value pins the whole encoding. A change to the order of the fields, their widths,
  // the way absence is marked or the hash itself makes this fail, even where equal genomes would
  // still hash alike.
  EXPECT_EQ(genome_fingerprint(g, problem), 0x94b15471e55493a6ull);
}

TEST(GenomeOps, EqualityComparesOnlyTheShorterOrder) {
  const NestProblem problem = two_part_problem();
  SearchGenome a = base_genome(), b = base_genome();
  // The first three entries remain the same, and the two that only the longer order has are not
  // looked at. Equality therefore does not show that the orders have the same length.
  b.order.resize(3);
  EXPECT_TRUE(genome_equal(a, b, problem));
  // This entry lies within the shared three and had turn 2, so the difference is seen.
  b.order[2].turn = 0;
  EXPECT_FALSE(genome_equal(a, b, problem));
}

TEST(GenomeOps, FirstPositionOfPart) {
  const NestProblem problem = two_part_problem();
  const SearchGenome g = base_genome();
  EXPECT_EQ(first_position_of_part(g.order, problem, 0), 0u);
  EXPECT_EQ(first_position_of_part(g.order, problem, 1), 1u);
  // Positions count from the start of the span passed in. Without the first two entries the
  // instances are 1, 4, 2, and instance 4 is the first of part 1, at index 1.
  EXPECT_EQ(first_position_of_part(std::span(g.order).subspan(2), problem, 1), 1u);  // entry 3
  EXPECT_EQ(first_position_of_part(g.order, problem, 2), std::nullopt);
  // An empty order gives no position, just like a part that does not occur.
  EXPECT_EQ(first_position_of_part({}, problem, 0), std::nullopt);
}

// An attempt over `sheets` (one per instance; -1 unplaced) with the order
// given by instance, sheets_used as given.
SheetAttempt attempt_on(const std::vector<int>& sheets, const std::vector<std::uint64_t>& order,
                        std::uint32_t sheets_used) {
  SheetAttempt a;
  for (int s : sheets) {
    if (s < 0) {
      a.placements.push_back(std::nullopt);
    } else {
      // Orientation and position are the same for each placed instance, so the layouts in these
      // tests differ only by sheet.
      a.placements.push_back(NestPlacement{0, 0.0, 0.0, static_cast<std::uint32_t>(s)});
    }
  }
  // Odd instances get turn 1 and even ones none. An entry's turn can then be checked from its
  // instance number after reordering.
  for (std::uint64_t i : order) a.genome.order.push_back({i, i % 2 ? std::optional<std::uint16_t>(1) : std::nullopt});
  // These values are set so that a reduced genome which lost a field on the way can be told from
  // one that copied it.
  a.genome.strip_width = 42.0;
  a.genome.tie_break = true;
  a.genome.pattern_genes = {1};
  a.genome.all_turns = {true};
  // The count is passed in and not worked out from the sheets, so a case can claim two sheets
  // while its placements use only one.
  a.score.sheets_used = sheets_used;
  return a;
}

std::vector<std::uint64_t> instances_of(const SearchGenome& g) {
  std::vector<std::uint64_t> out;
  for (const OrderEntry& e : g.order) out.push_back(e.instance);
  return out;
}

TEST(GenomeOps, SheetReductionSortsBySheetAndKeepsThePrefix) {
  NestProblem problem;
  problem.parts.resize(1);
  problem.instance_part.assign(9, 0);
  // Sheet 0: instances 1, 4, 6, 8; sheet 1: 0, 3, 7; unplaced: 2, 5.
  const SheetAttempt a = attempt_on({1, 0, -1, 1, 0, -1, 0, 1, 0}, {7, 2, 6, 0, 1, 5, 4, 3, 8}, 2);
  const auto reduced = sheet_reduced_genome(a, problem);
  ASSERT_TRUE(reduced);
  // The sort is stable: within a sheet, entries keep their order from the genome. Sheet 0 gives 6,
  // 1, 4, 8, not 1, 4, 6, 8; then come 7, 0, 3 of sheet 1, and the unplaced 2, 5 at the end.
  EXPECT_EQ(instances_of(reduced->genome), (std::vector<std::uint64_t>{6, 1, 4, 8, 7, 0, 3, 2, 5}));
  // The prefix counts the entries on sheets before the last used one, here the four of sheet 0.
  // With two sheets used, one is kept, and full_sheets in the new genome takes that same number.
  EXPECT_EQ(reduced->prefix, 4u);
  EXPECT_EQ(reduced->kept_sheets, 1u);
  EXPECT_EQ(reduced->genome.full_sheets, 1u);
  // Every other field, and each entry's turn, comes along.
  EXPECT_EQ(reduced->genome.strip_width, 42.0);
  EXPECT_TRUE(reduced->genome.tie_break);
  EXPECT_EQ(reduced->genome.pattern_genes, a.genome.pattern_genes);
  EXPECT_EQ(reduced->genome.all_turns, a.genome.all_turns);
  // The turn moves with its entry. Had the instances been sorted while the turns stayed in place,
  // the odd and even pattern would break.
  for (const OrderEntry& e : reduced->genome.order) EXPECT_EQ(e.turn.has_value(), e.instance % 2 == 1);
}

TEST(GenomeOps, SheetReductionHasNothingToOffer) {
  NestProblem problem;
  problem.parts.resize(1);
  problem.instance_part.assign(4, 0);
  struct Case {
    std::string name;
    SheetAttempt attempt;
  };
  // With one sheet there is no earlier sheet to keep, even though two instances are unplaced. In
  // the second case only instance 1 follows the prefix, and in the third nothing does, because all
  // four are on sheet 0 although two sheets are claimed.
  const Case cases[] = {
      {"one sheet", attempt_on({0, 0, -1, -1}, {0, 1, 2, 3}, 1)},
      {"a single instance on the last sheet", attempt_on({0, 1, 0, 0}, {0, 1, 2, 3}, 2)},
      {"nothing on or after the last sheet", attempt_on({0, 0, 0, 0}, {0, 1, 2, 3}, 2)},
  };
  for (const Case& c : cases) EXPECT_FALSE(sheet_reduced_genome(c.attempt, problem)) << c.name;
  // The last sheet of three with two instances gives a two-sheet prefix.
  const auto three = sheet_reduced_genome(attempt_on({2, 1, 0, 2}, {3, 2, 1, 0}, 3), problem);
  ASSERT_TRUE(three);
  // Instance 2 is on sheet 0 and instance 1 on sheet 1, which makes the prefix of two. Instances 3
  // and 0 share the last sheet and keep their order from the genome.
  EXPECT_EQ(instances_of(three->genome), (std::vector<std::uint64_t>{2, 1, 3, 0}));
  EXPECT_EQ(three->prefix, 2u);
  EXPECT_EQ(three->kept_sheets, 2u);
}

}  // namespace genome_ops_test
}  // namespace torvane::nest
