// The search moves: a scripted table that feeds each percent band and its
// fall-backs the draws it asks for (and checks the ranges and chances it asks
// with), and a property run of random moves on random genomes.
#include "nest/search/moves.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/random.hpp"
#include "nest/patterns/lattice_table.hpp"
#include "nest/problem/problem_cells.hpp"

namespace torvane::nest {
namespace moves_test {

// One scripted draw: what the move must ask for and what it gets.
struct Draw {
  char kind = 'b';  // b below, i inclusive, c chance, u unit52 (percent is below 100)
  std::uint64_t value = 0;
  std::uint64_t a = 0;  // below: the bound; inclusive: the low end
  std::uint64_t b = 0;  // inclusive: the high end
  double p = 0.0;       // chance: the probability; unit52: the value
};
// The value handed out comes first and the expected bound second: below(4, 5) answers 4 and
// requires that the move asked for a draw below 5.
Draw below(std::uint64_t v, std::uint64_t bound) { return {'b', v, bound, 0, 0.0}; }
// It has the same kind and bound as below(v, 100), so a move may call percent() or below(100) and
// match the script either way.
Draw percent(std::uint64_t v) { return below(v, 100); }
Draw inclusive(std::uint64_t v, std::uint64_t lo, std::uint64_t hi) { return {'i', v, lo, hi, 0.0}; }
Draw chance(bool v, double p) { return {'c', v ? 1u : 0u, 0, 0, p}; }
// The result travels in the p field because value holds integers; unit52() returns p directly.
Draw unit(double u) { return {'u', 0, 0, 0, u}; }

// A generator with the draw members of base::Xoshiro256pp that hands out the
// scripted draws in order and records every mismatch.
class ScriptedDraws {
 public:
  explicit ScriptedDraws(std::vector<Draw> draws) : draws_(std::move(draws)) {}

  std::uint64_t below(std::uint64_t bound) {
    // A mismatch is recorded rather than thrown, so the move runs to its end and run_cases can
    // report all of its faults under the case's name.
    const Draw d = take('b');
    if (d.a != bound) fail("below(" + std::to_string(bound) + "), scripted bound " + std::to_string(d.a));
    return d.value;
  }
  std::uint64_t percent() { return below(100); }
  std::uint64_t inclusive(std::uint64_t lo, std::uint64_t hi) {
    const Draw d = take('i');
    if (d.a != lo || d.b != hi)
      fail("inclusive(" + std::to_string(lo) + ", " + std::to_string(hi) + "), scripted " + std::to_string(d.a) +
           ".." + std::to_string(d.b));
    return d.value;
  }
  bool chance(double p) {
    const Draw d = take('c');
    // The comparison is exact: the script has to give the same double as the move, so a
    // probability computed another way can fail though it prints alike.
    if (d.p != p) fail("chance(" + std::to_string(p) + "), scripted " + std::to_string(d.p));
    return d.value != 0;
  }
  double unit52() { return take('u').p; }

  // This catches a move that asks for too few draws; one that asks for too many shows up as a
  // fault from take().
  bool all_used() const { return next_ == draws_.size(); }
  const std::vector<std::string>& faults() const { return faults_; }

 private:
  Draw take(char kind) {
    // Past the end of the script next_ stays put, so all_used() can still be true and the fault is
    // the only sign. The zeros returned may add a second fault in the caller, as a scripted bound
    // of 0 does not match the one asked for.
    if (next_ >= draws_.size()) {
      fail(std::string("an unscripted draw of kind ") + kind);
      return {kind, 0, 0, 0, 0.0};
    }
    // The draw is used up even when its kind is wrong, which keeps later requests in step with the
    // script. The number in the message counts from 0.
    const Draw d = draws_[next_++];
    if (d.kind != kind) fail("draw " + std::to_string(next_ - 1) + " is of kind " + kind + ", scripted " + d.kind);
    return d;
  }
  void fail(std::string what) { faults_.push_back(std::move(what)); }

  std::vector<Draw> draws_;
  std::size_t next_ = 0;
  std::vector<std::string> faults_;
};

// The box is centred on the origin, w along x and h along y, so box(20, 10) reaches from -10 to 10
// and from -5 to 5.
PartOrientation box(double w, double h) { return {-w / 2, -h / 2, w / 2, h / 2, 0.0}; }

// Sheet 100 wide and 200 tall (the corner gathers measure breadth along x).
// Part 0: four orientations, primary {0, 2}, all fitting; part 1: two
// orientations and no primary list; part 2: one orientation, primary {0}.
// The strip_width range is [40, 100] (part 2 is 40 wide).
NestProblem three_part_problem(std::vector<std::uint64_t> instance_part, Gather gather = Gather::bottom_left,
                               std::uint32_t sheet_limit = 1) {
  NestProblem p;
  p.parts.resize(3);
  p.parts[0].orientations = {box(20, 10), box(25, 25), box(10, 20), box(25, 25)};
  p.parts[0].right_angle = {0, 2};
  p.parts[1].orientations = {box(30, 5), box(5, 30)};
  p.parts[2].orientations = {box(40, 40)};
  p.parts[2].right_angle = {0};
  p.instance_part = std::move(instance_part);
  p.sheet_box = {{0, 0}, {100, 200}};
  p.gather = gather;
  p.sheet_limit = sheet_limit;
  return p;
}

// Lattice lists: two for part 0, none for part 1, one for part 2.
void give_lattices(NestProblem& p) {
  p.cells = std::make_shared<ProblemCells>(8);
  // Only the list lengths matter to the moves tested here, so the lattices stay
  // default-constructed. Part 1 keeps an empty list, which lets the pattern cases show that it is
  // skipped when a part is chosen.
  LatticeTable table(3);
  table[0].resize(2);
  table[2].resize(1);
  p.cells->lattice_table.store(std::make_shared<const LatticeTable>(std::move(table)));
}

// The order may name just some of the problem's instances, or repeat them; all turns start free.
// The default width of 80 lies inside the [40, 100] range, with room to stretch either way.
SearchGenome genome_of(const std::vector<std::uint64_t>& instances, double strip_width = 80.0) {
  SearchGenome g;
  for (std::uint64_t i : instances) g.order.push_back({i, std::nullopt});
  g.strip_width = strip_width;
  return g;
}

std::vector<std::uint64_t> instances_of(const SearchGenome& g) {
  std::vector<std::uint64_t> out;
  for (const OrderEntry& e : g.order) out.push_back(e.instance);
  return out;
}

std::vector<std::optional<std::uint16_t>> turns_of(const SearchGenome& g) {
  std::vector<std::optional<std::uint16_t>> out;
  for (const OrderEntry& e : g.order) out.push_back(e.turn);
  return out;
}

using Turns = std::vector<std::optional<std::uint16_t>>;
using Ids = std::vector<std::uint64_t>;
constexpr std::nullopt_t no = std::nullopt;

// Interleaved parts: instances 0, 1 of part 0, 2, 3 of part 1, 4 of part 2.
const std::vector<std::uint64_t> five = {0, 0, 1, 1, 2};

struct MoveCase {
  std::string name;
  NestProblem problem;
  SearchGenome genome;
  std::vector<Draw> draws;
  std::uint64_t first;                    // the returned position
  std::function<void(SearchGenome&)> expect;  // the parent changed as the move must change it
  std::optional<std::uint64_t> prefix{};  // a tail move with this prefix
};

void run_cases(const std::vector<MoveCase>& cases) {
  for (const MoveCase& c : cases) {
    // The move works on a copy, since the parent in the case is needed again below to build the
    // expected genome.
    SearchGenome got = c.genome;
    ScriptedDraws rng(c.draws);
    const std::uint64_t first =
        c.prefix ? tail_move(got, *c.prefix, c.problem, rng) : whole_order_move(got, c.problem, rng);
    // Expectation starts from the same parent and gets only the edits the case names, so the
    // comparisons below also prove that the other compared fields were left alone.
    SearchGenome want = c.genome;
    c.expect(want);
    EXPECT_EQ(first, c.first) << c.name;
    EXPECT_EQ(instances_of(got), instances_of(want)) << c.name;
    EXPECT_EQ(turns_of(got), turns_of(want)) << c.name;
    // Widths are compared bit for bit, which is why the cases spell out the stretch formula
    // instead of a rounded result.
    EXPECT_EQ(got.strip_width, want.strip_width) << c.name;
    EXPECT_EQ(got.full_sheets, want.full_sheets) << c.name;
    EXPECT_EQ(got.tie_break, want.tie_break) << c.name;
    EXPECT_EQ(got.all_turns, want.all_turns) << c.name;
    EXPECT_EQ(got.pattern_genes, want.pattern_genes) << c.name;
    EXPECT_TRUE(rng.all_used()) << c.name;
    for (const std::string& f : rng.faults()) ADD_FAILURE() << c.name << ": " << f;
  }
}

// Entries are looked up by instance in the old order, so a turn travels with its instance. Each id
// must be present, as the search result is dereferenced unchecked, and a repeated instance would
// always yield its first entry.
void order_is(SearchGenome& g, const Ids& ids) {
  std::vector<OrderEntry> order;
  for (std::uint64_t i : ids)
    order.push_back(*std::find_if(g.order.begin(), g.order.end(), [&](const OrderEntry& e) { return e.instance == i; }));
  g.order = order;
}

// Many percents sit on band edges: 11 still stretches and 12 swaps, 37 swaps and 38 moves, 51
// moves and 52 groups copies, 61 groups and 62 turns one entry, 77 turns one and 78 turns a part.
// Changing a band's share in the move means changing these numbers too.
TEST(SearchMoves, WholeOrderBands) {
  const NestProblem corner = three_part_problem(five);
  const NestProblem bottom = three_part_problem(five, Gather::bottom);
  const SearchGenome g = genome_of({0, 2, 1, 3, 4});
  // Position 1 gets a fixed turn beforehand, so that the case which sets an entry free has
  // something to clear.
  SearchGenome turned = g;
  turned.order[1].turn = 1;
  const auto unchanged = [](SearchGenome&) {};
  // Stretch factors run from 0.88 to 1.12: 50 with a draw of 0.75 becomes 50 × 1.06 = 53, while
  // 100 with 0.9 would be 109.6 and is held at 100. In the double swap, positions 4 and 1 give {0,
  // 4, 1, 3, 2}, then 2 and 3 give {0, 4, 3, 1, 2}. Grouping takes the copies out first: without 0
  // and 1 the rest is {2, 3, 4}, and slot 1 of it gives {2, 0, 1, 3, 4}. Grouping returns 0 even
  // where position 0 keeps its entry, so the result is a lower bound on the first change.
  std::vector<MoveCase> cases = {
      {"stretch", corner, genome_of({0, 2, 1, 3, 4}, 50.0), {percent(0), unit(0.75)}, 0,
       [](SearchGenome& x) { x.strip_width = 50.0 * (1.0 - 0.12 + 2 * 0.12 * 0.75); }},
      {"stretch stays at hi", corner, genome_of({0, 2, 1, 3, 4}, 100.0), {percent(11), unit(0.9)}, 0, unchanged},
      {"stretch stays at lo", corner, genome_of({0, 2, 1, 3, 4}, 40.0), {percent(5), unit(0.0)}, 0, unchanged},
      {"stretch clamps into the range", corner, genome_of({0, 2, 1, 3, 4}, 39.0), {percent(5), unit(0.1)}, 0,
       [](SearchGenome& x) { x.strip_width = 40.0; }},
      {"stretch under gather bottom is a double swap", bottom, g,
       {percent(0), below(4, 5), below(1, 5), below(2, 5), below(3, 5)}, 1,
       [](SearchGenome& x) { order_is(x, {0, 4, 3, 1, 2}); }},
      {"swap", corner, g, {percent(12), below(3, 5), below(1, 5)}, 1,
       [](SearchGenome& x) { order_is(x, {0, 3, 1, 2, 4}); }},
      {"swap with itself", corner, g, {percent(37), below(2, 5), below(2, 5)}, 2, unchanged},
      {"move forward", corner, g, {percent(38), below(0, 5), below(3, 5)}, 0,
       [](SearchGenome& x) { order_is(x, {2, 1, 3, 0, 4}); }},
      {"move back", corner, g, {percent(51), below(4, 5), below(1, 5)}, 1,
       [](SearchGenome& x) { order_is(x, {0, 4, 2, 1, 3}); }},
      {"group copies", corner, g, {percent(52), below(0, 3), inclusive(1, 0, 3)}, 0,
       [](SearchGenome& x) { order_is(x, {2, 0, 1, 3, 4}); }},
      {"group copies at the end", corner, g, {percent(61), below(1, 3), inclusive(3, 0, 3)}, 0,
       [](SearchGenome& x) { order_is(x, {0, 1, 4, 2, 3}); }},
      {"turn one from the primary list", corner, g, {percent(62), below(0, 5), chance(false, 0.3), below(1, 2)}, 0,
       [](SearchGenome& x) { x.order[0].turn = 2; }},
      {"turn one from the whole list", corner, g, {percent(77), below(1, 5), chance(false, 0.3), below(1, 2)}, 1,
       [](SearchGenome& x) { x.order[1].turn = 1; }},
      {"turn one set free", corner, turned, {percent(70), below(1, 5), chance(true, 0.3)}, 1,
       [](SearchGenome& x) { x.order[1].turn.reset(); }},
      {"turn one of a part with one candidate", corner, g, {percent(70), below(4, 5)}, 4, unchanged},
      {"turn part", corner, genome_of({2, 0, 3, 1, 4}), {percent(78), below(3, 5), chance(false, 0.35), below(0, 2)},
       1, [](SearchGenome& x) { x.order[1].turn = x.order[3].turn = 0; }},
      {"reverse a span of 7", corner, genome_of({0, 1, 2, 3, 4, 0, 1, 2, 3, 4}),
       {percent(84), below(8, 10), below(1, 10)}, 1, [](SearchGenome& x) {
         // Positions 1 to 8 are reversed: the drawn ends are both included and the span of 7 is
         // their distance, 8 - 1. The instances repeat in this genome, so order_is could not tell
         // the entries apart.
         std::reverse(x.order.begin() + 1, x.order.begin() + 9);
       }},
      {"shuffle a span of 6", corner, genome_of({0, 1, 2, 3, 4, 0, 1, 2, 3, 4}),
       {percent(89), below(2, 10), below(8, 10), inclusive(5, 2, 8), inclusive(7, 2, 7), inclusive(2, 2, 6),
        inclusive(5, 2, 5), inclusive(4, 2, 4), inclusive(3, 2, 3)},
       2, [](SearchGenome& x) {
         // t = 8 with 5, 7 with itself, 6 with 2, 5 with itself, 4 with itself, 3 with itself.
         std::swap(x.order[8], x.order[5]);
         // Six draws shuffle the seven entries at positions 2 to 8, from the top down; each
         // position swaps with one at or below it, never below the span's start. Just the swaps of
         // 8 with 5 and 6 with 2 change anything.
         std::swap(x.order[6], x.order[2]);
       }},
  };
  run_cases(cases);
}

// The chances are asked in turn: 0.6 for widening, then 0.7 for the tie-break, then the full-sheet
// count. A step that cannot apply must drop its draw as well, which is what the gather left, sheet
// limit 1 and nothing-to-widen cases check.
TEST(SearchMoves, WholeOrderGenomeWideBands) {
  const NestProblem corner = three_part_problem(five, Gather::bottom_left, 3);
  const NestProblem left = three_part_problem(five, Gather::left, 3);
  const NestProblem one_sheet = three_part_problem(five);
  NestProblem patterned = three_part_problem(five);
  give_lattices(patterned);
  // Part 0 first appears at position 2 and part 2 at position 1, so the position returned by a
  // per-part change shows which part was picked.
  const SearchGenome g = genome_of({2, 4, 0, 3, 1});
  // Part 0 is the one part with turns to widen, hence below(0, 1). Parts 0 and 2 have lattices, so
  // choice 1 of 2 means part 2. The gene is then drawn from 0 up to the list's length, and the
  // length itself means no pattern: with part 0's two lattices, 2 drops the gene.
  std::vector<MoveCase> cases = {
      {"widen turns", corner, g, {percent(90), chance(true, 0.6), below(0, 1)}, 2,
       [](SearchGenome& x) { x.all_turns = {true, false, false}; }},
      {"flip tie-break", corner, g, {percent(94), chance(false, 0.6), chance(true, 0.7)}, 0,
       [](SearchGenome& x) { x.tie_break = true; }},
      {"full sheets", corner, g, {percent(92), chance(false, 0.6), chance(false, 0.7), inclusive(1, 0, 1)}, 0,
       [](SearchGenome& x) { x.full_sheets = 1; }},
      {"full sheets under gather left, no tie-break chance", left, g,
       {percent(92), chance(false, 0.6), inclusive(1, 0, 1)}, 0, [](SearchGenome& x) { x.full_sheets = 1; }},
      {"sheet limit 1 changes nothing", one_sheet, g, {percent(92), chance(false, 0.6), chance(false, 0.7)}, 0,
       [](SearchGenome&) {}},
      {"pattern", patterned, g, {percent(95), below(1, 2), inclusive(0, 0, 1)}, 1,
       [](SearchGenome& x) { x.pattern_genes = {no, no, 0}; }},
      {"pattern dropped", patterned, g, {percent(99), below(0, 2), inclusive(2, 0, 2)}, 2,
       [](SearchGenome& x) { x.pattern_genes = {no, no, no}; }},
      {"pattern without lattices is a double swap", corner, g,
       {percent(99), below(0, 5), below(1, 5), below(3, 5), below(4, 5)}, 0,
       [](SearchGenome& x) { order_is(x, {4, 2, 0, 1, 3}); }},
  };
  // Flipping back: all_turns already true for part 0.
  SearchGenome widened = g;
  // A list shorter than the number of parts is valid, missing flags counting as false; the move
  // fills it up to three entries while turning part 0 back.
  widened.all_turns = {true};
  cases.push_back({"widen turns back", corner, widened, {percent(90), chance(true, 0.6), below(0, 1)}, 2,
                   [](SearchGenome& x) { x.all_turns = {false, false, false}; }});
  // No part with widenable turns: no 0.6 chance.
  NestProblem narrow = three_part_problem(five, Gather::bottom_left, 3);
  // Once the primary list names all four orientations of part 0, widening would add nothing, so
  // the 0.7 chance must be the first one asked.
  narrow.parts[0].right_angle = {0, 1, 2, 3};
  cases.push_back({"nothing to widen", narrow, g, {percent(90), chance(true, 0.7)}, 0,
                   [](SearchGenome& x) { x.tie_break = true; }});
  run_cases(cases);
}

TEST(SearchMoves, WholeOrderFallbacksOfSmallOrders) {
  const NestProblem corner = three_part_problem(five);
  NestProblem single_part = three_part_problem({0, 0, 0});
  // The instances all point to part 0, so dropping the other two parts leaves the indices valid.
  single_part.parts.resize(1);
  // Instance 1 belongs to part 0, whose primary list offers two turns, so turning one entry still
  // has an effect where reordering cannot.
  const SearchGenome one = genome_of({1});
  const SearchGenome two = genome_of({0, 2});
  const auto unchanged = [](SearchGenome&) {};
  const auto swapped = [](SearchGenome& x) { std::swap(x.order[0], x.order[1]); };
  // An empty order must not even draw the percent. In the double swaps one pair is a real swap and
  // the other names a single position twice: two real swaps of the same two entries would cancel
  // out and look like no move.
  std::vector<MoveCase> cases = {
      {"empty order", corner, genome_of({}), {}, 0, unchanged},
      {"n = 1 swap", corner, one, {percent(20)}, 0, unchanged},
      {"n = 1 move", corner, one, {percent(40)}, 0, unchanged},
      {"n = 1 group copies", corner, one, {percent(55)}, 0, unchanged},
      {"n = 1 turn part", corner, one, {percent(80)}, 0, unchanged},
      {"n = 1 reverse", corner, one, {percent(85)}, 0, unchanged},
      {"n = 1 turn one still turns", corner, one, {percent(65), below(0, 1), chance(false, 0.3), below(1, 2)}, 0,
       [](SearchGenome& x) { x.order[0].turn = 2; }},
      {"n = 2 group copies is a double swap", corner, two,
       {percent(55), below(0, 2), below(1, 2), below(1, 2), below(1, 2)}, 0, swapped},
      {"n = 2 reverse is a double swap", corner, two,
       {percent(88), below(1, 2), below(1, 2), below(0, 2), below(1, 2)}, 0, swapped},
      {"a single part: group copies is a double swap", single_part, genome_of({0, 1, 2}),
       {percent(60), below(2, 3), below(2, 3), below(0, 3), below(1, 3)}, 0, swapped},
  };
  run_cases(cases);
}

// Positions are drawn relative to the prefix and returned as places in the whole order: with
// prefix 2 of 5 entries, draws 2 and 1 below 3 swap positions 4 and 3, and 3 is returned. A tail
// of fewer than two entries draws nothing and gives back the prefix, even one past the end of the
// order.
TEST(SearchMoves, TailBands) {
  const NestProblem corner = three_part_problem(five);
  const NestProblem left = three_part_problem(five, Gather::left);
  const SearchGenome g = genome_of({0, 2, 1, 3, 4}, 80.0);
  const auto unchanged = [](SearchGenome&) {};
  // The bands differ from the whole-order ones: 21 still stretches and 22 swaps, 69 moves and 70
  // turns, 93 reverses and 94 is the double swap. The stretch is wider too, down to 0.85, so 80
  // can become 68.
  std::vector<MoveCase> cases = {
      {"stretch", corner, g, {percent(21), unit(0.0)}, 2, [](SearchGenome& x) { x.strip_width = 80.0 * (1.0 - 0.15); }, 2},
      {"stretch under gather left is a tail double swap", left, g,
       {percent(0), below(0, 3), below(2, 3), below(1, 3), below(2, 3)}, 2,
       [](SearchGenome& x) { order_is(x, {0, 2, 4, 1, 3}); }, 2},
      {"swap", corner, g, {percent(22), below(2, 3), below(1, 3)}, 3,
       [](SearchGenome& x) { order_is(x, {0, 2, 1, 4, 3}); }, 2},
      {"move", corner, g, {percent(69), below(0, 3), below(2, 3)}, 2,
       [](SearchGenome& x) { order_is(x, {0, 2, 3, 4, 1}); }, 2},
      {"turn one", corner, g, {percent(70), below(1, 3), chance(false, 0.3), below(0, 2)}, 3,
       [](SearchGenome& x) { x.order[3].turn = 0; }, 2},
      {"reverse", corner, g, {percent(86), below(2, 3), below(0, 3)}, 2,
       [](SearchGenome& x) { order_is(x, {0, 2, 4, 3, 1}); }, 2},
      {"reverse of two entries is a tail double swap", corner, g,
       {percent(93), below(0, 2), below(1, 2), below(1, 2), below(1, 2)}, 3,
       [](SearchGenome& x) { order_is(x, {0, 2, 1, 4, 3}); }, 3},
      {"tail double swap", corner, g, {percent(94), below(0, 3), below(2, 3), below(1, 3), below(1, 3)}, 2,
       [](SearchGenome& x) { order_is(x, {0, 2, 4, 3, 1}); }, 2},
      {"a prefix covering all but one entry", corner, g, {}, 4, unchanged, 4},
      {"a prefix beyond the order", corner, g, {}, 9, unchanged, 9},
  };
  run_cases(cases);
}

TEST(SearchMoves, RestartDrawsStripWidthInsideTheRange) {
  const NestProblem corner = three_part_problem(five);
  // A width of 7 lies outside the range, which shows that the draw does not depend on the old
  // value.
  SearchGenome g = genome_of({0, 1}, 7.0);
  ScriptedDraws low({unit(0.0)});
  draw_strip_width(g, corner, low);
  EXPECT_EQ(g.strip_width, 40.0);
  ScriptedDraws mid({unit(0.5)});
  draw_strip_width(g, corner, mid);
  // Halfway through the range is 40 + 0.5 × (100 - 40) = 70.
  EXPECT_EQ(g.strip_width, 70.0);
  // The edge gathers keep the seed's value and draw nothing.
  const NestProblem bottom = three_part_problem(five, Gather::bottom);
  // With an empty script, a single draw of whatever kind would be recorded as a fault.
  ScriptedDraws none({});
  draw_strip_width(g, bottom, none);
  EXPECT_EQ(g.strip_width, 70.0);
  EXPECT_TRUE(none.faults().empty());
}

// A random problem: 1 to 4 parts with random orientation lists and primary
// lists, 1 to 30 instances, any gather, a sheet limit of 1 to 3, lattices
// for some parts.
NestProblem random_problem(base::Xoshiro256pp& rng) {
  NestProblem p;
  p.parts.resize(1 + rng.below(4));
  for (NestPart& part : p.parts) {
    const std::uint64_t count = 1 + rng.below(5);
    for (std::uint64_t k = 0; k < count; ++k)
      part.orientations.push_back(box(5 + rng.unit52() * 120, 5 + rng.unit52() * 120));
    // The primary list may come out empty, partial or complete, in ascending order, so problems
    // with and without widenable turns both occur.
    for (std::uint32_t k = 0; k < count; ++k)
      if (rng.chance(0.5)) part.right_angle.push_back(k);
  }
  const std::uint64_t n = 1 + rng.below(30);
  // Parts are drawn independently for each instance, so a part may end up with no copies at all.
  for (std::uint64_t i = 0; i < n; ++i) p.instance_part.push_back(rng.below(p.parts.size()));
  p.sheet_box = {{0, 0}, {100, 100 + rng.unit52() * 100}};
  p.gather = static_cast<Gather>(rng.below(6));
  p.sheet_limit = static_cast<std::uint32_t>(1 + rng.below(3));
  // About half of the problems get no lattice table, which exercises the pattern band's fall-back
  // as well.
  if (rng.chance(0.5)) {
    p.cells = std::make_shared<ProblemCells>(1);
    LatticeTable table(p.parts.size());
    // Lists of 0 to 3 lattices: an empty one inside an existing table must be treated like a part
    // without patterns.
    for (auto& list : table) list.resize(rng.below(4));
    p.cells->lattice_table.store(std::make_shared<const LatticeTable>(std::move(table)));
  }
  return p;
}

TEST(SearchMoves, RandomMovesKeepTheGenomeSound) {
  // The fixed seed makes a failure repeatable, as problems and moves both draw from this one
  // generator.
  base::Xoshiro256pp rng(2024);
  std::uint64_t moves = 0;
  // At 200 moves a problem, this makes 500 random problems.
  while (moves < 100000) {
    const NestProblem problem = random_problem(rng);
    const CrossExtentBounds range = cross_extent_bounds(problem);
    const bool edge = gather_keeps_strip_width(problem.gather);
    SearchGenome current;
    for (std::uint64_t i = 0; i < problem.instance_part.size(); ++i) current.order.push_back({i, std::nullopt});
    rng.shuffle(std::span(current.order));
    // Edge gathers draw no width, so a value inside the range has to be set first; the other
    // gathers overwrite it in the next line.
    current.strip_width = range.upper;
    draw_strip_width(current, problem, rng);
    ASSERT_GE(current.strip_width, range.lower);
    ASSERT_LE(current.strip_width, range.upper);
    const double seed_width = current.strip_width;
    for (int step = 0; step < 200; ++step, ++moves) {
      SearchGenome child = current;
      const bool tail = rng.chance(0.3);
      // The prefix can equal the order's length, which leaves an empty tail. It is drawn for
      // whole-order moves too, where it goes unused.
      const std::uint64_t prefix = rng.below(child.order.size() + 1);
      const std::uint64_t first =
          tail ? tail_move(child, prefix, problem, rng) : whole_order_move(child, problem, rng);
      // A permutation of the instances.
      std::vector<std::uint64_t> ids = instances_of(child);
      // Sorted, the ids must read 0, 1, 2 and so on, so an instance lost or doubled by a move
      // shows up as a gap or a repeat.
      std::sort(ids.begin(), ids.end());
      for (std::uint64_t i = 0; i < ids.size(); ++i) ASSERT_EQ(ids[i], i);
      // Nothing before the first changed position changes.
      ASSERT_LE(first, std::max<std::uint64_t>(child.order.size(), tail ? prefix : 0));
      // Whole entries are compared, turns included. A resumed placement is given this position
      // along with the parent's checkpoints, so a change before it would make the reused start
      // wrong.
      for (std::uint64_t k = 0; k < std::min<std::uint64_t>(first, child.order.size()); ++k)
        ASSERT_EQ(child.order[k], current.order[k]) << "position " << k << " before " << first;
      // A tail move may change the order and turns behind the prefix and the strip width, but no
      // gene that applies to the whole genome.
      if (tail) {
        ASSERT_GE(first, prefix);
        ASSERT_EQ(child.pattern_genes, current.pattern_genes);
        ASSERT_EQ(child.all_turns, current.all_turns);
        ASSERT_EQ(child.full_sheets, current.full_sheets);
        ASSERT_EQ(child.tie_break, current.tie_break);
      }
      // A changed count must stay below the sheet limit, so with a limit of 1 a move can leave
      // nothing but 0 or the parent's value.
      ASSERT_TRUE(child.full_sheets == current.full_sheets || child.full_sheets < problem.sheet_limit);
      // The table is null for problems without lattices; a set gene is then a failure by itself,
      // checked before the table is read.
      const auto table = lattice_cache_ready(problem);
      for (std::size_t p = 0; p < child.pattern_genes.size(); ++p) {
        // An empty gene means the part follows no lattice, so there is no index to check.
        if (!child.pattern_genes[p]) continue;
        ASSERT_TRUE(table);
        ASSERT_LT(*child.pattern_genes[p], (*table)[p].size());
      }
      for (const OrderEntry& e : child.order) {
        // A free entry has no turn to check; a fixed one indexes the part's full orientation list,
        // not its primary list.
        if (!e.turn) continue;
        ASSERT_LT(*e.turn, problem.parts[problem.instance_part[e.instance]].orientations.size());
      }
      ASSERT_GE(child.strip_width, range.lower);
      ASSERT_LE(child.strip_width, range.upper);
      // Under gathers that keep the strip width, it must equal the seed's value exactly after any
      // number of moves.
      if (edge) {
        ASSERT_EQ(child.strip_width, seed_width);
      }
      // The child becomes the next parent, so changes pile up over 200 steps and moves meet
      // genomes already turned, widened or patterned. The handover comes last because the checks
      // above compare the child with its parent.
      current = std::move(child);
    }
  }
}

}  // namespace moves_test
}  // namespace torvane::nest
