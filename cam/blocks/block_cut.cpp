/*
 * Plans one continuous cut through a block of touching parts. The row and column counts pick a
 * step list in grid indices, build_variant turns it into torch operations once per mirroring, and
 * plan_block_cuts drops the results that check_block_cuts refuses and ranks the rest. The position
 * kept in a variant's state is the start of its next cut, so a step list has to open with a Move.
 * Where no pattern fits or no mirroring passes, cut_block_line_by_line takes over.
 */
#include "cam/blocks/block_cut.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "cam/blocks/block_check.hpp"
#include "cam/offset/plane.hpp"

namespace torvane::cam {

namespace {

ChainStep move_to(std::int32_t along, std::int32_t across) { return {ChainStepKind::Move, CutKind::LeadIn, along, across}; }
ChainStep lead_in(std::int32_t along, std::int32_t across) { return {ChainStepKind::Cut, CutKind::LeadIn, along, across}; }
ChainStep profile(std::int32_t along, std::int32_t across) { return {ChainStepKind::Cut, CutKind::Profile, along, across}; }
ChainStep link(std::int32_t along, std::int32_t across) { return {ChainStepKind::Cut, CutKind::Link, along, across}; }

// Which pattern a block takes, and along which direction.
enum class ChainShape : std::uint8_t { none, single_row, double_row, three_by_three };
// `n` counts the parts along the pattern's long direction; `transpose` says that this direction
// runs over the rows.
struct ChainChoice {
  ChainShape shape = ChainShape::none;
  std::int32_t n = 0;
  bool transpose = false;
};

// The order of the tests settles overlaps: 2 x 2 fits both double-row tests and takes the first,
// untransposed. Five rows by two columns give n = 5 transposed; 3 x 4 gets no pattern.
ChainChoice chain_choice(std::size_t rows, std::size_t cols) {
  // The cap leaves headroom, so that sums such as n + 1 in the step builders cannot overflow 32
  // bits.
  const auto count = [](std::size_t v) { return static_cast<std::int32_t>(std::min<std::size_t>(v, INT32_MAX / 4)); };
  if (rows == 1 && cols > 1) return {ChainShape::single_row, count(cols), false};
  if (rows > 1 && cols == 1) return {ChainShape::single_row, count(rows), true};
  if (rows == 2 && cols > 1) return {ChainShape::double_row, count(cols), false};
  if (rows > 1 && cols == 2) return {ChainShape::double_row, count(rows), true};
  if (rows == 3 && cols == 3) return {ChainShape::three_by_three, 3, false};
  return {};
}

// A recorded profile stretch of a variant, for the overcut's choice.
struct ProfileStretch {
  P a;
  P b;
};

// One chain variant while it is built and once it is done.
struct ChainVariant {
  BlockCutState state;
  double total_length = 0.0;
  bool too_close = false;
  std::vector<ProfileStretch> profiles;
  std::optional<P> last_profile_dir;
};

// Profile cuts are not tested for closeness; one hit among the other kinds marks the whole
// variant, and later clear cuts do not reset it.
void chain_cut(ChainVariant& v, P q, CutKind kind, const CutSettings& s, const LeadObstacles& obstacles) {
  const P start = v.state.position;
  const double length = distance(start, q);
  v.total_length += length;
  if (kind == CutKind::Profile && length > 0.00001) {
    v.profiles.push_back({start, q});
    v.last_profile_dir = unit_or_zero(q - start);
  }
  if (kind == CutKind::LeadIn || kind == CutKind::Overcut || kind == CutKind::Link)
    v.too_close = segment_too_close(obstacles, start, q, s.cut_width_mm) || v.too_close;
  cut_line_to(v.state, q, kind, s.feed_mm_min);
}

// The overcut at the chain's end: along the recorded profile stretch from
// the end point that keeps closest to the last profile direction (not the
// one just cut back), at most its length less 0.00001.
void chain_overcut(ChainVariant& v, const CutSettings& s, const LeadObstacles& obstacles) {
  if (!(s.overcut_mm > 0.00001) || v.profiles.empty() || !v.last_profile_dir) return;
  const P e = v.state.position;
  const P last = *v.last_profile_dir;
  std::optional<P> best_dir;
  double best_dot = 0.0, best_reach = 0.0;
  for (const ProfileStretch& p : v.profiles) {
    const double reach = distance(p.a, p.b);
    if (!(reach > 0.00001)) continue;
    std::optional<P> other;
    // A stretch can be followed from either end. A single row of two ends at (1, 1), coming from
    // (2, 1); the edge recorded from (0, 1) to (1, 1) is then taken backwards and wins with a dot
    // product of 1.
    if (same_block_point(p.a, e)) {
      other = p.b;
    } else if (same_block_point(p.b, e)) {
      other = p.a;
    }
    if (!other) continue;
    const P dir = unit_or_zero(*other - e);
    const double dot = dir.x * last.x + dir.y * last.y;
    // Drops directions within about 8 degrees of straight back; the stretch just cut gives -1 and
    // goes here.
    if (dot < -0.99) continue;
    if (!best_dir || dot > best_dot + 0.00001 || (std::abs(dot - best_dot) <= 0.00001 && reach > best_reach)) {
      best_dir = dir;
      best_dot = dot;
      best_reach = reach;
    }
  }
  if (!best_dir) return;
  const double short_of_end = best_reach - 0.00001;
  const double length = std::isnan(short_of_end) ? s.overcut_mm : std::min(s.overcut_mm, short_of_end);
  if (!(length > 0.00001)) return;
  const P f{e.x + length * best_dir->x, e.y + length * best_dir->y};
  v.too_close = segment_too_close(obstacles, e, f, s.cut_width_mm) || v.too_close;
  cut_line_to(v.state, f, CutKind::Overcut, s.feed_mm_min);
  v.total_length += length;
}

ChainVariant build_variant(std::span<const ChainStep> steps, std::span<const double> xs, std::span<const double> ys,
                           double ext, bool transpose, bool flip_x, bool flip_y, const CutSettings& s,
                           const PierceSource& source, const LeadObstacles& obstacles) {
  ChainVariant v;
  v.state.source = source;
  for (const ChainStep& step : steps) {
    const P q = grid_step_point(xs, ys, ext, transpose, flip_x, flip_y, step.along, step.across);
    if (step.kind == ChainStepKind::Move) {
      start_cut_at(v.state, q);
    } else {
      chain_cut(v, q, step.cut_kind, s, obstacles);
    }
  }
  // The overcut goes on from the last point with the torch still burning, so it has to come before
  // the TorchOff.
  if (v.state.torch_on) {
    chain_overcut(v, s, obstacles);
    v.state.ops.emplace_back(TorchOff{});
    v.state.torch_on = false;
  }
  return v;
}

// The ranking keys of a sound variant.
struct VariantRank {
  bool too_close = false;
  bool preferred = false;    // mirror parity matches the machine's cut direction
  bool strict_pass = false;  // passes the check with the wider room threshold
  double total_length = 0.0;
  double distance = 0.0;     // from its first pierce to the reference point
};

// a beats b on the first key that is not a tie.
bool ranks_above(const VariantRank& a, const VariantRank& b) {
  if (a.too_close != b.too_close) return !a.too_close;
  if (a.preferred != b.preferred) return a.preferred;
  if (a.strict_pass != b.strict_pass) return a.strict_pass;
  // Lengths of 1000 and 1000.000005 tie here, and the variant that pierces nearer the reference
  // point wins.
  if (std::abs(a.total_length - b.total_length) > 0.00001) return a.total_length < b.total_length;
  return a.distance < b.distance;
}

BlockPath path_of(ChainVariant&& v) {
  BlockPath path;
  path.end = v.state.position;
  path.start = v.state.first_pierce.value_or(path.end);
  path.too_close = v.too_close;
  path.ops = std::move(v.state.ops);
  return path;
}

}  // namespace

std::vector<ChainStep> chain_steps_single_row(std::int32_t n) {
  // The first part is closed by the shared line, (1, 1) to (1, 0), so the second needs only its
  // three other sides. The chain then stands at (1, 1) for the loop below.
  std::vector<ChainStep> s = {move_to(1, -1),  lead_in(1, 0),  profile(0, 0), profile(0, 1), profile(1, 1),
                              profile(1, 0),   profile(2, 0),  profile(2, 1), profile(1, 1)};
  // Each round starts on line i - 2, where the last one ended. The outer edge from there to line i
  // - 1 is already cut, so the links go round it, and three profile cuts finish part i. For i = 3:
  // (1, 2), (2, 2), (2, 1), then (3, 1), (3, 0), (2, 0).
  for (std::int32_t i = 3; i <= n; ++i) {
    if (i % 2 == 1) {
      s.insert(s.end(), {link(i - 2, 2), link(i - 1, 2), link(i - 1, 1), profile(i, 1), profile(i, 0),
                         profile(i - 1, 0)});
    } else {
      s.insert(s.end(), {link(i - 2, -1), link(i - 1, -1), link(i - 1, 0), profile(i, 0), profile(i, 1),
                         profile(i - 1, 1)});
    }
  }
  return s;
}

std::vector<ChainStep> chain_steps_double_row(std::int32_t n) {
  std::vector<ChainStep> s = {move_to(-1, 1), lead_in(0, 1), profile(n, 1), profile(n, 2), profile(n - 1, 2)};
  // Snakes back from the far end: each round cuts interior line a - 1 across both rows, then one
  // column's outer edge. For n = 4 it visits (3, 0), (2, 0), (2, 2), (1, 2), (1, 0), (0, 0),
  // leaving every other outer edge on each side for later.
  for (std::int32_t a = n; a >= 2; --a) {
    const std::int32_t d = (n - a) % 2 == 0 ? 0 : 2;
    s.insert(s.end(), {profile(a - 1, d), profile(a - 2, d)});
  }
  // The snake ends at (0, 0) for even n and at (0, 2) for odd n. The side across from that end is
  // completed first, towards line n, then the other side on the way back.
  if (n % 2 == 0) {
    s.insert(s.end(), {profile(0, 2), profile(1, 2)});
    for (std::int32_t k = 2; k < n; k += 2) s.insert(s.end(), {link(k - 1, 3), link(k, 3), link(k, 2), profile(k + 1, 2)});
    // The links swing round the corner beyond line n, because the last column's top edge and the
    // upper half of its end edge are already cut.
    s.insert(s.end(), {link(n - 1, 3), link(n + 1, 3), link(n + 1, 1), link(n, 1), profile(n, 0), profile(n - 1, 0)});
    for (std::int32_t c = n - 3; c > 0; c -= 2)
      s.insert(s.end(), {link(c + 2, -1), link(c + 1, -1), link(c + 1, 0), profile(c, 0)});
  } else {
    s.insert(s.end(), {profile(0, 0), profile(1, 0)});
    for (std::int32_t k = 2; k < n; k += 2)
      s.insert(s.end(), {link(k - 1, -1), link(k, -1), link(k, 0), profile(k + 1, 0)});
    s.insert(s.end(), {profile(n, 1), link(n + 1, 1), link(n + 1, 3), link(n - 1, 3), link(n - 1, 2)});
    for (std::int32_t c = n; c >= 3; c -= 2) {
      s.push_back(profile(c - 2, 2));
      if (c - 2 > 2) s.insert(s.end(), {link(c - 2, 3), link(c - 3, 3), link(c - 3, 2)});
    }
  }
  return s;
}

std::vector<ChainStep> chain_steps_three_by_three() {
  // With along pointing right and across up, the parts are completed in this order: lower left,
  // middle left, lower middle, lower right, centre, upper left, upper middle, middle right, upper
  // right.
  return {move_to(-1, 1), lead_in(0, 1), profile(1, 1),  profile(1, 0),  profile(0, 0),  profile(0, 1),
          profile(0, 2),  profile(1, 2), profile(1, 1),  profile(2, 1),  profile(2, 0),  profile(1, 0),
          link(1, -1),    link(2, -1),   link(2, 0),     profile(3, 0),  profile(3, 1),  profile(2, 1),
          profile(2, 2),  profile(1, 2), profile(1, 3),  profile(0, 3),  profile(0, 2),  link(-1, 2),
          link(-1, 4),    link(1, 4),    link(1, 3),     profile(2, 3),  profile(2, 2),  profile(3, 2),
          profile(3, 1),  link(4, 1),    link(4, 2),     link(3, 2),     profile(3, 3),  profile(2, 3)};
}

P grid_step_point(std::span<const double> xs, std::span<const double> ys, double ext, bool transpose, bool flip_x,
                  bool flip_y, std::int32_t along, std::int32_t across) {
  const auto cols = static_cast<std::int64_t>(xs.size()) - 1;
  const auto rows = static_cast<std::int64_t>(ys.size()) - 1;
  // Transposing comes before the flips, so these mirror the sheet's x and y whichever way the
  // pattern runs.
  std::int64_t i = transpose ? across : along;
  std::int64_t j = transpose ? along : across;
  // Outside positions mirror too: with 3 columns, index -1 becomes 4, which lands `ext` beyond the
  // last line.
  if (flip_x) i = cols - i;
  if (flip_y) j = rows - j;
  const auto coordinate = [ext](std::span<const double> lines, std::int64_t k, std::int64_t last) {
    if (k < 0) return lines.front() - ext;
    if (k > last) return lines.back() + ext;
    return lines[static_cast<std::size_t>(k)];
  };
  return {coordinate(xs, i, cols), coordinate(ys, j, rows)};
}

BlockPath plan_block_cuts(const geometry::GridBlock& block, const CutSettings& settings, const PierceSource& source,
                          const LeadObstacles& obstacles, P reference) {
  const auto line_by_line = [&] { return cut_block_line_by_line(block, settings, source, obstacles, reference); };
  if (!settings.chain_blocks) return line_by_line();
  const ChainChoice choice = chain_choice(block.rows, block.cols);
  std::vector<ChainStep> steps;
  switch (choice.shape) {
    case ChainShape::none:
      return line_by_line();
    case ChainShape::single_row:
      steps = chain_steps_single_row(choice.n);
      break;
    case ChainShape::double_row:
      steps = chain_steps_double_row(choice.n);
      break;
    case ChainShape::three_by_three:
      steps = chain_steps_three_by_three();
      break;
  }

  const std::vector<double> xs = geometry::block_column_edges_x(block);
  const std::vector<double> ys = geometry::block_row_edges_y(block);
  const double w = settings.cut_width_mm;
  // The line-by-line cut takes its reach from the same function, so its operations can be checked
  // with this `ext` below.
  const double ext = block_pierce_reach(settings);
  // For w = 2 a side needs a room of 5 to be accepted and 25.4 to pass strictly; the 0.00001 keeps
  // a side with exactly that room from counting as tight.
  const double accept_thr = 2.5 * w - 0.00001;
  const double strict_thr = std::fmax(2.5 * w, 25.4) - 0.00001;
  const bool climb = settings.cut_direction == core::CutDirection::Climb;

  std::optional<ChainVariant> best;
  VariantRank best_rank;
  for (const bool flip_x : {false, true}) {
    for (const bool flip_y : {false, true}) {
      ChainVariant v = build_variant(steps, xs, ys, ext, choice.transpose, flip_x, flip_y, settings, source, obstacles);
      if (check_block_cuts(block, ext, w, v.state.ops, obstacles.sheet, accept_thr, RoomMode::plain)) continue;
      // Each flip, like the transposition, reverses the sense in which the chain turns, so two of
      // them cancel out. flip_x alone gives 1; with flip_y added it is 0, the parity preferred for
      // Climb.
      const int parity = (int{flip_x} + int{flip_y} + int{choice.transpose}) % 2;
      VariantRank rank;
      rank.too_close = v.too_close;
      rank.preferred = parity == (climb ? 0 : 1);
      rank.strict_pass =
          !check_block_cuts(block, ext, w, v.state.ops, obstacles.sheet, strict_thr, RoomMode::free_roomiest);
      rank.total_length = v.total_length;
      rank.distance = distance(v.state.first_pierce.value_or(v.state.position), reference);
      if (!best || ranks_above(rank, best_rank)) {
        best = std::move(v);
        best_rank = rank;
      }
    }
  }
  if (!best) return line_by_line();
  if (!best->too_close) return path_of(std::move(*best));
  // Even the best chain is too close here. The line cut replaces it only if it keeps clear and
  // passes the same check; otherwise the chain is returned with too_close set.
  BlockPath lines = line_by_line();
  if (!lines.too_close && !check_block_cuts(block, ext, w, lines.ops, obstacles.sheet, accept_thr, RoomMode::plain))
    return lines;
  return path_of(std::move(*best));
}

}  // namespace torvane::cam
