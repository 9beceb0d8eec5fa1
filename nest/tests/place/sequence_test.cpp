// Sequence placement: resuming from checkpoints against the plain run, forced
// turns, sheets opened and dropped, lattice genes, the stop test, threads
// over one problem, and the refinement of output records.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>

#include "base/random.hpp"
#include "nest/patterns/breadth.hpp"
#include "nest/problem/problem_cells.hpp"
#include "nest/place/sequence.hpp"

namespace {

using namespace torvane;
using namespace torvane::nest;
using U64s = std::vector<std::uint64_t>;

NestPart box_part(double w, double h, std::vector<double> angles = {0, 90}) {
  const Ring r = {{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}};
  return prepare_nest_part(r, angles, w * h);
}

SearchGenome in_order(std::uint64_t n, double strip_width) {
  SearchGenome g;
  for (std::uint64_t i = 0; i < n; ++i) g.order.push_back({i, std::nullopt});
  g.strip_width = strip_width;
  return g;
}

// Ten parts (boxes, a triangle and an L, some turning every 15 degrees),
// 32 copies in all, on a 300 x 200 sheet with two sheets allowed.
NestProblem mixed_problem(Gather gather = Gather::bottom_left) {
  std::vector<double> every15;
  for (int k = 0; k < 24; ++k) every15.push_back(15.0 * k);
  const Ring tri = {{-15, -10}, {15, -10}, {-15, 10}};
  const Ring ell = {{-12, -12}, {12, -12}, {12, -4}, {-4, -4}, {-4, 12}, {-12, 12}};
  std::vector<NestPart> parts = {box_part(60, 30),          box_part(40, 40),
                                 box_part(25, 15, every15), prepare_nest_part(tri, every15, 300),
                                 prepare_nest_part(ell, std::vector<double>{0, 90, 180, 270}, 320),
                                 box_part(70, 20),          box_part(10, 50),
                                 box_part(33, 27, every15), box_part(18, 18),
                                 box_part(45, 12)};
  U64s instance_part;
  for (std::uint64_t i = 0; i < 32; ++i) instance_part.push_back(i % parts.size());
  return new_nest_problem({{0, 0}, {300, 200}}, gather, 2, parts, instance_part, {});
}

SearchGenome shuffled(base::Xoshiro256pp& rng, SearchGenome g, std::uint64_t from) {
  for (std::uint64_t i = g.order.size() - 1; i > from; --i)
    std::swap(g.order[i], g.order[from + rng.below(i - from + 1)]);
  for (std::uint64_t i = from; i < g.order.size(); ++i)
    if (rng.below(4) == 0) g.order[i].turn = static_cast<std::uint16_t>(rng.below(3));
  return g;
}

std::vector<std::uint64_t> steps_of(const std::vector<SequenceCheckpoint>& cps) {
  std::vector<std::uint64_t> out;
  for (const auto& c : cps) out.push_back(c.step);
  return out;
}

TEST(PlaceSequence, ResumeEqualsPlain) {
  const NestProblem p = mixed_problem();
  base::Xoshiro256pp rng(62);
  for (int round = 0; round < 6; ++round) {
    SearchGenome first = shuffled(rng, in_order(32, 120 + 80 * rng.unit_f64()), 0);
    first.tie_break = round % 2 == 1;
    first.all_turns = {false, false, round % 3 == 0};
    const auto parent = place_sequence_plain(p, first, false, 0, nullptr);
    ASSERT_TRUE(parent);
    ASSERT_EQ(steps_of(parent->checkpoints), (U64s{8, 16, 24}));
    const SearchGenome second = shuffled(rng, first, 20);
    int genes = 0;
    const auto resumed = place_sequence(p, second, parent->checkpoints, 20, false, 0, [&] { return ++genes < 0; });
    const auto plain = place_sequence_plain(p, second, false, 0, nullptr);
    ASSERT_TRUE(resumed && plain);
    EXPECT_EQ(genes, 32 - 16) << "resumed at the checkpoint of step 16";
    EXPECT_EQ(resumed->placements, plain->placements) << round;
    EXPECT_EQ(resumed->score, plain->score) << round;
    EXPECT_EQ(steps_of(resumed->checkpoints), (U64s{8, 16, 24}));
  }
  // A limit below the first checkpoint starts fresh; an extra checkpoint.
  const SearchGenome g = in_order(32, 200);
  const auto parent = place_sequence_plain(p, g, true, 5, nullptr);
  ASSERT_TRUE(parent);
  EXPECT_EQ(steps_of(parent->checkpoints), (U64s{5, 8, 16, 24}));
  const auto fresh = place_sequence(p, g, std::span(parent->checkpoints).subspan(1), 5, false, 0, nullptr);
  EXPECT_EQ(fresh->placements, parent->placements);
  EXPECT_EQ(steps_of(fresh->checkpoints), (U64s{8, 16, 24}));
}

// A genome of more than 512 genes keeps a checkpoint every 16 genes (at
// most 64 of them: their copies of the placements and caches grow with the
// genes, not their square), and resumes from them as a short one does.
TEST(PlaceSequence, ALongGenomeKeepsFewCheckpointsAndResumesTheSame) {
  const std::vector<NestPart> parts = {box_part(20, 10), box_part(14, 14)};
  U64s instance_part;
  for (std::uint64_t i = 0; i < 520; ++i) instance_part.push_back(i % 2);
  const NestProblem p = new_nest_problem({{0, 0}, {300, 200}}, Gather::bottom_left, 8, parts, instance_part, {});
  base::Xoshiro256pp rng(64);
  const SearchGenome first = in_order(520, 200);
  const auto parent = place_sequence_plain(p, first, false, 0, nullptr);
  ASSERT_TRUE(parent);
  U64s every16;
  for (std::uint64_t k = 16; k < 520; k += 16) every16.push_back(k);
  EXPECT_EQ(steps_of(parent->checkpoints), every16);
  const SearchGenome second = shuffled(rng, first, 300);
  int genes = 0;
  const auto resumed = place_sequence(p, second, parent->checkpoints, 300, false, 0, [&] { return ++genes < 0; });
  const auto plain = place_sequence_plain(p, second, false, 0, nullptr);
  ASSERT_TRUE(resumed && plain);
  EXPECT_EQ(genes, 520 - 288) << "resumed at the checkpoint of step 288";
  EXPECT_EQ(resumed->placements, plain->placements);
  EXPECT_EQ(resumed->score, plain->score);
}

TEST(PlaceSequence, TurnsSheetsAndStops) {
  // Part 0: 100 x 100 fills a sheet; part 1: 200 x 10 fits nowhere; part 2
  // a 30 x 10 bar with right angles and 45-degree turns.
  const NestProblem p =
      new_nest_problem({{0, 0}, {100, 100}}, Gather::bottom_left, 3,
                       {box_part(100, 100, {0}), box_part(200, 10, {0, 90}), box_part(30, 10, {0, 45, 90})},
                       {0, 1, 0, 0, 0, 2}, {});
  SearchGenome g = in_order(5, 100);
  const auto r = place_sequence_plain(p, g, false, 0, nullptr);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->placements[0]->sheet, 0u);
  EXPECT_FALSE(r->placements[1]) << "the sheet opened for it is dropped again";
  EXPECT_EQ(r->placements[2]->sheet, 1u);
  EXPECT_EQ(r->placements[3]->sheet, 2u);
  EXPECT_FALSE(r->placements[4]) << "the sheet limit is 3";
  EXPECT_EQ(r->score.sheets_used, 3u);
  EXPECT_DOUBLE_EQ(r->score.unplaced_area, 2000 + 10000);

  // Forced turns: a valid one is used; one beyond the list, or one outside
  // the allowed right angles, is ignored (and rules the lattice out).
  const NestProblem bar = new_nest_problem({{0, 0}, {100, 100}}, Gather::bottom_left, 1,
                                           {box_part(30, 10, {0, 45, 90})}, {0}, {});
  SearchGenome one = in_order(1, 100);
  const auto unforced = place_sequence_plain(bar, one, false, 0, nullptr);
  for (const auto& [turn, want] : {std::pair{2, 2u}, {7, 0u}, {1, 0u}}) {
    one.order[0].turn = static_cast<std::uint16_t>(turn);
    const auto forced = place_sequence_plain(bar, one, false, 0, nullptr);
    EXPECT_EQ(forced->placements[0]->orientation, want) << turn;
    if (turn != 2) {
      EXPECT_EQ(forced->placements, unforced->placements) << turn;
    }
  }
  one.all_turns = {true};  // now 45 degrees is allowed
  one.order[0].turn = 1;
  EXPECT_EQ(place_sequence_plain(bar, one, false, 0, nullptr)->placements[0]->orientation, 1u);

  // A stop before the first gene gives none; later, none as well.
  EXPECT_FALSE(place_sequence_plain(p, g, false, 0, [] { return true; }));
  int calls = 0;
  EXPECT_FALSE(place_sequence_plain(p, g, false, 0, [&] { return ++calls == 3; }));
}

TEST(PlaceSequence, LatticeGenes) {
  // Eight 10 mm squares; the lattice spaces them 13 apart along x, which
  // place_one alone never would.
  NestProblem p = new_nest_problem({{0, 0}, {200, 100}}, Gather::bottom_left, 1, {box_part(10, 10, {0})},
                                   U64s(8, 0), {});
  Lattice l;
  l.motif = {{0, {0, 0}}};
  l.a = {13, 0};
  l.b = {0, 13};
  l.box_min = {-5, -5};
  l.box_max = {5, 5};
  p.cells->lattice_table.store(std::make_shared<const LatticeTable>(LatticeTable{{l}}));
  SearchGenome g = in_order(8, 100);
  g.pattern_genes = {0};
  const auto on_lattice = place_sequence_plain(p, g, false, 0, nullptr);
  g.pattern_genes = {1};  // beyond the part's list: one by one
  const auto one_by_one = place_sequence_plain(p, g, false, 0, nullptr);
  ASSERT_TRUE(on_lattice && one_by_one);
  EXPECT_EQ(one_by_one->placements, place_sequence_plain(p, in_order(8, 100), false, 0, nullptr)->placements);
  for (std::uint64_t i = 1; i < 8; ++i) {
    const double dx = on_lattice->placements[i]->x - on_lattice->placements[0]->x;
    const double dy = on_lattice->placements[i]->y - on_lattice->placements[0]->y;
    EXPECT_NEAR(dx, 13.0 * std::round(dx / 13.0), 1e-9) << i;
    EXPECT_NEAR(dy, 13.0 * std::round(dy / 13.0), 1e-9) << i;
  }
  EXPECT_NE(on_lattice->placements, one_by_one->placements);
}

TEST(PlaceSequence, SelectionRoutines) {
  EXPECT_TRUE(checkpoints_before({}, 0).empty());
  std::vector<SequenceCheckpoint> cps(3);
  cps[0].step = 8, cps[1].step = 16, cps[2].step = 24;
  EXPECT_EQ(steps_of(checkpoints_before(cps, 0)), U64s{});
  EXPECT_EQ(steps_of(checkpoints_before(cps, 16)), (U64s{8}));
  EXPECT_EQ(new_placer_cache_list(2, 5).size(), 3u);
  EXPECT_TRUE(new_placer_cache_list(5, 5).empty());

  // Four orientations with right angles {0, 2} (0 and 180), one part with
  // no right angles: turn candidates with an empty, a short and a full
  // all-turns list.
  const Ring tri = {{-15, -10}, {15, -10}, {-15, 10}};
  const NestProblem p = new_nest_problem(
      {{0, 0}, {100, 100}}, Gather::bottom_left, 1,
      {prepare_nest_part(tri, std::vector<double>{0, 45, 180, 225}, 300), prepare_nest_part(tri, std::vector<double>{45, 60}, 300)},
      {}, {});
  SearchGenome g;
  EXPECT_EQ(sequence_turn_candidates(p, g), (std::vector<U64s>{{0, 2}, {0, 1}}));
  g.all_turns = {true};
  EXPECT_EQ(sequence_turn_candidates(p, g), (std::vector<U64s>{{0, 1, 2, 3}, {0, 1}}));

  // Free-orientation flags: primary {0} of four orientations 0.5 mm too
  // wide gets the flag; 0.000005 mm too wide does not; a part whose four
  // orientations are all right angles never does.
  struct Case {
    double over;
    std::vector<double> angles;
    bool flag;
  };
  for (const Case& c : {Case{0.5, {0, 30, 60, 120}, true}, Case{0.000005, {0, 30, 60, 120}, false},
                        Case{0.5, {0, 90, 180, 270}, false}}) {
    const NestProblem q = new_nest_problem({{0, 0}, {100, 300}}, Gather::bottom_left, 1,
                                           {box_part(100 + c.over, 250, c.angles), box_part(10, 10)}, {}, {});
    const auto flags = parts_needing_free_angles(q);
    EXPECT_EQ(flags.empty() ? false : static_cast<bool>(flags[0]), c.flag) << c.over;
  }
}

TEST(PlaceSequence, ThreadsOverOneProblem) {
  const NestProblem p = mixed_problem(Gather::top_right);
  base::Xoshiro256pp rng(7);
  std::vector<SearchGenome> genomes;
  for (int t = 0; t < 4; ++t) genomes.push_back(shuffled(rng, in_order(32, 150), 0));
  std::vector<std::optional<SequenceResult>> parallel(4);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&, t] { parallel[t] = place_sequence_plain(p, genomes[t], false, 0, nullptr); });
  }
  const NestProblem q = mixed_problem(Gather::top_right);  // fresh cells: sequential runs
  for (int t = 0; t < 4; ++t) {
    const auto seq = place_sequence_plain(q, genomes[t], false, 0, nullptr);
    ASSERT_TRUE(parallel[t] && seq);
    EXPECT_EQ(parallel[t]->placements, seq->placements) << t;
    EXPECT_EQ(parallel[t]->score, seq->score) << t;
  }
}

TEST(RefineOutputPlacements, MatchesRotations) {
  const NestProblem p =
      new_nest_problem({{0, 0}, {100, 100}}, Gather::bottom_left, 1, {box_part(30, 10, {0, 90})}, {0, 0}, {});
  std::vector<PlacedInstance> records = {{{}, geometry::Placement{50, 50, 359.9995, false, 0}}, {{}, std::nullopt}};
  const auto refined = refine_output_placements(p, records, 100, nullptr);
  ASSERT_TRUE(refined);
  EXPECT_EQ(refined->placements[0]->orientation, 0u);
  EXPECT_FALSE(refined->placements[1]);
  EXPECT_LT(refined->placements[0]->x, 50) << "the pass pulled the copy to the corner";
  // Matching alone (the pass stopped at once): -270.0004 is 90 degrees.
  records[0].placed->rotation_deg = -270.0004;
  const auto matched = refine_output_placements(p, records, 100, [] { return true; });
  EXPECT_EQ(matched->placements[0], (NestPlacement{1, 50, 50, 0}));
  records[0].placed->rotation_deg = 45;
  EXPECT_FALSE(refine_output_placements(p, records, 100, nullptr));
}

}  // namespace
