#include "kernel/offset.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <span>
#include <tuple>

#include "kernel/arc_math.hpp"
#include "kernel/box_index.hpp"
#include "kernel/intersect.hpp"

// The offset runs in five steps over one or more input loops at once:
//  1. move every segment and join the moved segments at each vertex into the
//     raw offset path of each loop (round arc at an opening corner, trim or
//     a connector through the vertex at a folding one);
//  2. find where the raw paths meet themselves and each other (and, for an
//     open input, the circles of radius |d| about its two ends);
//  3. cut the raw paths there into slices;
//  4. keep the slices that stay at |d| or more from the input: between two
//     cut points the distance to the input cannot fall below |d| without the
//     path meeting the raw offset of the nearer input piece, so testing a few
//     points of a slice judges all of it;
//  5. stitch the kept slices end to start into loops.

namespace torvane::kernel {

namespace {

using arc_math::cross;
using arc_math::dot;
using arc_math::norm_sq;

constexpr double pi = std::numbers::pi;
constexpr std::uint32_t no_source = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t npos = static_cast<std::size_t>(-1);

bool near(P a, P b, double eps) { return norm_sq(a - b) <= eps * eps; }

bool pline_is_finite(const Pline& pl) {
  return std::all_of(pl.vertices.begin(), pl.vertices.end(), [](const PlineVertex& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.bulge);
  });
}

// Signed sweep of the arc about c from a to b in the given sense, for arcs of
// up to half a turn; a piece that would run backwards gets 0.
double sweep_about(P c, P a, P b, bool ccw) {
  const P u = a - c;
  const P v = b - c;
  double ang = std::atan2(cross(u, v), dot(u, v));
  if (ccw) {
    if (ang < -pi / 2.0) {
      ang += 2.0 * pi;
    } else if (ang < 0.0) {
      ang = 0.0;
    }
  } else {
    if (ang > pi / 2.0) {
      ang -= 2.0 * pi;
    } else if (ang > 0.0) {
      ang = 0.0;
    }
  }
  return ang;
}

// --- input ------------------------------------------------------------------

// One input segment, numbered across all input loops.
struct InputSeg {
  PlineVertex start;
  P end;
};

// The input loops cleaned for the offset: repeated points merged, arcs of
// more than half a turn split.
Pline clean_input(const Pline& pl, double pos_eps) {
  return split_wide_arcs(pline_remove_repeated(pl, pos_eps));
}

// Distance questions against every input segment.
class InputIndex {
 public:
  explicit InputIndex(std::span<const Pline> loops) {
    std::vector<BoxEntry> entries;
    for (const Pline& pl : loops) {
      const std::size_t n = pline_segment_count(pl);
      for (std::size_t i = 0; i < n; ++i) {
        const P e = vertex_point(pl.vertices[pline_segment_end(pl, i)]);
        entries.push_back({segment_extents(pl.vertices[i], e), static_cast<std::uint32_t>(segs_.size())});
        segs_.push_back({pl.vertices[i], e});
      }
    }
    index_ = BoxIndex(entries);
  }

  // True when some input segment comes closer to q than r.
  bool closer_than(P q, double r) const {
    if (!(r > 0.0)) return false;
    const Rect box{{q.x - r, q.y - r}, {q.x + r, q.y + r}};
    const double r2 = r * r;
    bool found = false;
    index_.visit(box, [&](std::uint32_t k) {
      const InputSeg& s = segs_[k];
      if (norm_sq(q - closest_point_on_segment(s.start, s.end, q)) < r2) found = true;
      return !found;
    });
    return found;
  }

 private:
  std::vector<InputSeg> segs_;
  BoxIndex index_;
};

// --- step 1: raw offset -----------------------------------------------------

// One input segment moved sideways.
struct Moved {
  P a;
  P b;
  bool arc = false;        // still an arc (an arc whose radius vanished becomes a chord)
  bool collapsed = false;  // an arc that shrank to nothing
  P center;
  bool ccw = false;
  std::uint32_t source = no_source;
};

// One segment of a raw offset path.
struct RawSeg {
  P a;
  P b;
  double bulge = 0.0;
  bool arc = false;
  P center;
  bool ccw = false;
  std::uint32_t source = no_source;  // input segment it moved from; joins have none
};

double moved_bulge(const Moved& m) {
  return m.arc ? std::tan(sweep_about(m.center, m.a, m.b, m.ccw) / 4.0) : 0.0;
}

Moved move_segment(const PlineVertex& s, P e, double d, double pos_eps, std::uint32_t source) {
  Moved m;
  m.source = source;
  const P a = vertex_point(s);
  if (bulge_is_straight(s.bulge)) {
    const P u = e - a;
    const double len = std::sqrt(norm_sq(u));
    const P n{-u.y / len, u.x / len};
    m.a = a + d * n;
    m.b = e + d * n;
    return m;
  }
  const arc_math::Arc arc = arc_math::make_arc(a, e, s.bulge);
  const bool ccw = s.bulge > 0.0;
  const double r = ccw ? arc.radius - d : arc.radius + d;
  const double k = r / arc.radius;
  m.a = arc.center + k * (a - arc.center);
  m.b = arc.center + k * (e - arc.center);
  if (r > pos_eps) {
    m.arc = true;
    m.center = arc.center;
    m.ccw = ccw;
  } else {
    m.collapsed = true;
  }
  return m;
}

RawSeg raw_of(const Moved& m) {
  RawSeg r;
  r.a = m.a;
  r.b = m.b;
  r.arc = m.arc;
  r.center = m.center;
  r.ccw = m.ccw;
  r.source = m.source;
  return r;
}

RawSeg raw_line(P a, P b) {
  RawSeg r;
  r.a = a;
  r.b = b;
  return r;
}

// Arc of radius |d| about the drawn vertex v from e to s, turning the way
// the offset side wraps round the corner; split when over half a turn.
void round_join(std::vector<RawSeg>& out, P v, P e, P s, double d) {
  const bool ccw = d < 0.0;
  const P u = e - v;
  const P w = s - v;
  double sweep = std::atan2(cross(u, w), dot(u, w));
  if (ccw && sweep < 0.0) sweep += 2.0 * pi;
  if (!ccw && sweep > 0.0) sweep -= 2.0 * pi;
  RawSeg r;
  r.arc = true;
  r.center = v;
  r.ccw = ccw;
  if (std::abs(sweep) <= pi) {
    r.a = e;
    r.b = s;
    out.push_back(r);
    return;
  }
  const double half = std::atan2(u.y, u.x) + sweep / 2.0;
  const double rad = std::sqrt(norm_sq(u));
  const P mid{v.x + rad * std::cos(half), v.y + rad * std::sin(half)};
  r.a = e;
  r.b = mid;
  out.push_back(r);
  r.a = mid;
  r.b = s;
  out.push_back(r);
}

// Joins moved segment m1 (ending at the drawn vertex v with direction t1) to
// m2 (starting there with direction t2). May trim the end of m1 and the start
// of m2; appends any join segments to `out`.
void join_at_vertex(Moved& m1, Moved& m2, P v, P t1, P t2, double d, double pos_eps,
                    std::vector<RawSeg>& out) {
  if (near(m1.b, m2.a, pos_eps)) {
    m2.a = m1.b;
    return;
  }
  const double turn = cross(t1, t2);
  const bool straight_on = std::abs(turn) < 1e-9;
  const bool opens = straight_on ? dot(t1, t2) < 0.0 : turn * d < 0.0;
  if (opens) {
    round_join(out, v, m1.b, m2.a, d);
    return;
  }
  if (!m1.collapsed && !m2.collapsed && !straight_on) {
    const PlineVertex s1{m1.a.x, m1.a.y, moved_bulge(m1)};
    const PlineVertex s2{m2.a.x, m2.a.y, moved_bulge(m2)};
    const SegmentIntersections x = intersect_segments(s1, m1.b, s2, m2.b, pos_eps);
    if (x.overlap_count == 0 && x.point_count > 0) {
      const P p = x.points[x.point_count - 1];
      m1.b = p;
      m2.a = p;
      return;
    }
  }
  // No meeting point: run through the vertex; these connectors lie closer
  // than |d| to the input and are dropped with the slices that hold them.
  out.push_back(raw_line(m1.b, v));
  out.push_back(raw_line(v, m2.a));
}

// The raw offset path of one cleaned input loop, appended to `out`. Returns
// false when nothing of it is left (every segment shorter than pos_eps).
bool raw_offset_path(const Pline& pl, double d, double pos_eps, std::uint32_t first_source,
                     std::vector<RawSeg>& out) {
  const std::size_t n = pline_segment_count(pl);
  std::vector<Moved> moved;
  moved.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const P e = vertex_point(pl.vertices[pline_segment_end(pl, i)]);
    moved.push_back(move_segment(pl.vertices[i], e, d, pos_eps,
                                 first_source + static_cast<std::uint32_t>(i)));
  }
  const std::size_t joins = pl.closed ? n : n - 1;
  std::vector<std::vector<RawSeg>> join_segs(joins);
  for (std::size_t j = 0; j < joins; ++j) {
    const std::size_t k = j + 1 == n ? 0 : j + 1;
    const P v = vertex_point(pl.vertices[k]);
    const P e1 = v;
    const P t1 = segment_tangent_at(pl.vertices[j], e1, v);
    const P e2 = vertex_point(pl.vertices[pline_segment_end(pl, k)]);
    const P t2 = segment_tangent_at(pl.vertices[k], e2, v);
    join_at_vertex(moved[j], moved[k], v, t1, t2, d, pos_eps, join_segs[j]);
  }
  // Pieces shorter than pos_eps are left out; the path is made continuous
  // again below.
  std::vector<RawSeg> kept;
  kept.reserve(n * 2);
  auto keep = [&kept, pos_eps](const RawSeg& r) {
    if (std::abs(r.b.x - r.a.x) < pos_eps && std::abs(r.b.y - r.a.y) < pos_eps) return;
    kept.push_back(r);
  };
  for (std::size_t i = 0; i < n; ++i) {
    keep(raw_of(moved[i]));
    if (i < joins) {
      for (const RawSeg& r : join_segs[i]) keep(r);
    }
  }
  if (kept.empty() || (pl.closed && kept.size() < 2)) return false;
  for (std::size_t k = 1; k < kept.size(); ++k) kept[k].a = kept[k - 1].b;
  if (pl.closed) kept.front().a = kept.back().b;
  for (RawSeg& r : kept) {
    r.bulge = r.arc ? std::tan(sweep_about(r.center, r.a, r.b, r.ccw) / 4.0) : 0.0;
    if (bulge_is_straight(r.bulge)) {
      r.arc = false;
      r.bulge = 0.0;
    }
  }
  if (out.empty()) {
    out = std::move(kept);
  } else {
    out.insert(out.end(), kept.begin(), kept.end());
  }
  return true;
}

// All raw paths, one after another.
struct RawPath {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool closed = false;
  P cap_start;  // for an open path: the drawn ends, about which the caps turn
  P cap_end;
};

struct Raw {
  std::vector<RawSeg> segs;
  std::vector<RawPath> paths;
  std::vector<std::size_t> path_of;  // path index of each segment

  std::size_t next(std::size_t k) const {
    const RawPath& p = paths[path_of[k]];
    if (k + 1 < p.end) return k + 1;
    return p.closed ? p.begin : npos;
  }
};

// --- step 2: where the raw paths meet ---------------------------------------

struct Split {
  double t = 0.0;
  P p;
};

// Position of p along the raw segment, 0 at its start and 1 at its end.
double param_on(const RawSeg& r, P p) {
  if (!r.arc) {
    const P u = r.b - r.a;
    const double len2 = norm_sq(u);
    return len2 > 0.0 ? std::clamp(dot(p - r.a, u) / len2, 0.0, 1.0) : 0.0;
  }
  const double total = sweep_about(r.center, r.a, r.b, r.ccw);
  if (total == 0.0) return 0.0;
  const double part = sweep_about(r.center, r.a, p, r.ccw);
  return std::clamp(part / total, 0.0, 1.0);
}

PlineVertex start_vertex(const RawSeg& r) { return {r.a.x, r.a.y, r.bulge}; }

std::vector<std::vector<Split>> find_splits(const Raw& raw, std::span<const InputSeg> band_segs, double d,
                                            double pos_eps) {
  const std::size_t n = raw.segs.size();
  std::vector<std::vector<Split>> splits(n);
  auto add = [&](std::size_t k, P p) { splits[k].push_back({param_on(raw.segs[k], p), p}); };

  std::vector<BoxEntry> entries;
  entries.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    const Rect b = segment_extents(start_vertex(raw.segs[k]), raw.segs[k].b);
    entries.push_back({{{b.min.x - pos_eps, b.min.y - pos_eps}, {b.max.x + pos_eps, b.max.y + pos_eps}},
                       static_cast<std::uint32_t>(k)});
  }
  const BoxIndex index(entries);
  std::vector<std::uint32_t> hits;
  for (std::size_t i = 0; i < n; ++i) {
    hits.clear();
    index.query(entries[i].box, hits);
    std::sort(hits.begin(), hits.end());
    const RawSeg& si = raw.segs[i];
    for (std::uint32_t hj : hits) {
      const std::size_t j = hj;
      if (j <= i) continue;
      const RawSeg& sj = raw.segs[j];
      const SegmentIntersections x = intersect_segments(start_vertex(si), si.b, start_vertex(sj), sj.b, pos_eps);
      if (x.empty()) continue;
      const bool i_then_j = raw.next(i) == j;
      const bool j_then_i = raw.next(j) == i;
      auto at_joint = [&](P p) {
        return (i_then_j && near(p, si.b, pos_eps)) || (j_then_i && near(p, sj.b, pos_eps));
      };
      for (std::size_t k = 0; k < x.point_count; ++k) {
        if (at_joint(x.points[k])) continue;
        add(i, x.points[k]);
        add(j, x.points[k]);
      }
      for (std::size_t k = 0; k < x.overlap_count; ++k) {
        for (P p : {x.overlaps[k].start, x.overlaps[k].end}) {
          if (at_joint(p)) continue;
          add(i, p);
          add(j, p);
        }
      }
    }
  }

  // Input that crosses itself breaks the rule that slices are all near or
  // all far: a raw path can cross an input segment and come out on its far
  // side, where no raw piece marks the distance |d|. There every raw segment
  // is also cut where it meets the outline of the band of width |d| about
  // each input segment (both moved copies and the circles at its ends).
  const double rad = std::abs(d);
  if (!band_segs.empty()) {
    std::vector<BoxEntry> band_entries;
    band_entries.reserve(band_segs.size());
    for (std::size_t k = 0; k < band_segs.size(); ++k) {
      const Rect b = segment_extents(band_segs[k].start, band_segs[k].end);
      band_entries.push_back({{{b.min.x - rad, b.min.y - rad}, {b.max.x + rad, b.max.y + rad}},
                              static_cast<std::uint32_t>(k)});
    }
    const BoxIndex band_index(band_entries);
    std::vector<std::pair<PlineVertex, P>> curves;
    for (std::size_t i = 0; i < n; ++i) {
      const RawSeg& si = raw.segs[i];
      hits.clear();
      band_index.query(entries[i].box, hits);
      std::sort(hits.begin(), hits.end());
      for (std::uint32_t h : hits) {
        const InputSeg& in = band_segs[h];
        curves.clear();
        for (double side : {rad, -rad}) {
          const Moved m = move_segment(in.start, in.end, side, 0.0, no_source);
          if (!m.collapsed) curves.push_back({{m.a.x, m.a.y, moved_bulge(m)}, m.b});
        }
        for (P c : {vertex_point(in.start), in.end}) {
          curves.push_back({{c.x + rad, c.y, 1.0}, {c.x - rad, c.y}});
          curves.push_back({{c.x - rad, c.y, 1.0}, {c.x + rad, c.y}});
        }
        for (const auto& [cv, ce] : curves) {
          const SegmentIntersections x = intersect_segments(start_vertex(si), si.b, cv, ce, pos_eps);
          for (std::size_t k = 0; k < x.point_count; ++k) add(i, x.points[k]);
        }
      }
    }
  }

  // The end caps of open paths: near a drawn end the raw path can come
  // closer than |d| to that end without meeting any other raw piece.
  for (const RawPath& path : raw.paths) {
    if (path.closed) continue;
    for (P c : {path.cap_start, path.cap_end}) {
      const PlineVertex h1{c.x + rad, c.y, 1.0};
      const PlineVertex h2{c.x - rad, c.y, 1.0};
      const P e1{c.x - rad, c.y};
      const P e2{c.x + rad, c.y};
      hits.clear();
      index.query({{c.x - rad, c.y - rad}, {c.x + rad, c.y + rad}}, hits);
      std::sort(hits.begin(), hits.end());
      for (std::uint32_t hk : hits) {
        if (hk < path.begin || hk >= path.end) continue;
        const RawSeg& s = raw.segs[hk];
        for (const auto& [hv, he] : {std::pair{h1, e1}, std::pair{h2, e2}}) {
          const SegmentIntersections x = intersect_segments(start_vertex(s), s.b, hv, he, pos_eps);
          for (std::size_t k = 0; k < x.point_count; ++k) add(hk, x.points[k]);
          for (std::size_t k = 0; k < x.overlap_count; ++k) {
            add(hk, x.overlaps[k].start);
            add(hk, x.overlaps[k].end);
          }
        }
      }
    }
  }
  return splits;
}

// --- step 3: slices ---------------------------------------------------------

// A stretch of one raw segment.
struct Piece {
  P a;
  P b;
  double bulge = 0.0;
  std::uint32_t raw = 0;
  double t0 = 0.0;  // where on the raw segment it starts
};

struct Slice {
  std::vector<Piece> pieces;
  P start() const { return pieces.front().a; }
  P end() const { return pieces.back().b; }
};

Piece piece_of(const RawSeg& r, std::size_t k, P a, P b, double t0) {
  Piece p;
  p.a = a;
  p.b = b;
  p.raw = static_cast<std::uint32_t>(k);
  p.t0 = t0;
  if (r.arc) {
    p.bulge = std::tan(sweep_about(r.center, a, b, r.ccw) / 4.0);
    if (bulge_is_straight(p.bulge)) p.bulge = 0.0;
  }
  return p;
}

std::vector<Slice> slice_paths(const Raw& raw, std::vector<std::vector<Split>>& splits, double pos_eps) {
  const std::size_t n = raw.segs.size();
  std::vector<char> cut_at_start(n, 0);
  std::vector<std::vector<Split>> inner(n);
  for (std::size_t k = 0; k < n; ++k) {
    std::vector<Split>& sp = splits[k];
    std::sort(sp.begin(), sp.end(), [](const Split& x, const Split& y) {
      return std::tie(x.t, x.p.x, x.p.y) < std::tie(y.t, y.p.x, y.p.y);
    });
    const RawSeg& r = raw.segs[k];
    for (const Split& s : sp) {
      if (near(s.p, r.a, pos_eps)) {
        cut_at_start[k] = 1;
      } else if (near(s.p, r.b, pos_eps)) {
        const std::size_t nx = raw.next(k);
        if (nx != npos) cut_at_start[nx] = 1;
      } else if (inner[k].empty() || !near(inner[k].back().p, s.p, pos_eps)) {
        inner[k].push_back(s);
      }
    }
  }

  std::vector<Slice> slices;
  for (const RawPath& path : raw.paths) {
    std::vector<Piece> pieces;
    std::vector<char> cut_before;
    for (std::size_t k = path.begin; k < path.end; ++k) {
      const RawSeg& r = raw.segs[k];
      P from = r.a;
      double t_from = 0.0;
      bool cut = cut_at_start[k] != 0;
      for (const Split& s : inner[k]) {
        pieces.push_back(piece_of(r, k, from, s.p, t_from));
        cut_before.push_back(cut ? 1 : 0);
        from = s.p;
        t_from = s.t;
        cut = true;
      }
      pieces.push_back(piece_of(r, k, from, r.b, t_from));
      cut_before.push_back(cut ? 1 : 0);
    }
    const std::size_t m = pieces.size();
    if (m == 0) continue;
    std::size_t first = 0;
    if (path.closed) {
      first = npos;
      for (std::size_t k = 0; k < m && first == npos; ++k) {
        if (cut_before[k]) first = k;
      }
      if (first == npos) {
        slices.push_back({pieces});
        continue;
      }
    }
    Slice cur;
    for (std::size_t s = 0; s < m; ++s) {
      const std::size_t k = (first + s) % m;
      if (cut_before[k] && !cur.pieces.empty()) {
        slices.push_back(std::move(cur));
        cur = Slice{};
      }
      cur.pieces.push_back(pieces[k]);
    }
    if (!cur.pieces.empty()) slices.push_back(std::move(cur));
  }
  return slices;
}

// --- step 4: keep the slices far enough from the input -----------------------

bool slice_is_clear(const Slice& s, const InputIndex& input, double r) {
  for (const Piece& p : s.pieces) {
    if (input.closer_than(p.a, r)) return false;
    if (input.closer_than(arc_midpoint({p.a.x, p.a.y, p.bulge}, p.b), r)) return false;
  }
  return !input.closer_than(s.end(), r);
}

// --- step 5: stitching --------------------------------------------------------

struct Chain {
  std::vector<Piece> pieces;
  bool closed = false;
};

std::vector<Chain> stitch(const std::vector<Slice>& slices, bool close_loops, double join_eps) {
  const std::size_t n = slices.size();
  std::vector<BoxEntry> entries;
  entries.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    const P s = slices[k].start();
    entries.push_back({{{s.x - join_eps, s.y - join_eps}, {s.x + join_eps, s.y + join_eps}},
                       static_cast<std::uint32_t>(k)});
  }
  const BoxIndex index(entries);
  std::vector<char> used(n, 0);
  std::vector<Chain> chains;
  for (std::size_t k = 0; k < n; ++k) {
    if (used[k]) continue;
    used[k] = 1;
    Chain chain;
    chain.pieces = slices[k].pieces;
    const P start = slices[k].start();
    while (true) {
      const P end = chain.pieces.back().b;
      if (close_loops && near(end, start, join_eps)) {
        chain.closed = true;
        break;
      }
      std::size_t best = npos;
      double best_d2 = 0.0;
      index.visit({end, end}, [&](std::uint32_t c) {
        if (used[c]) return true;
        const double d2 = norm_sq(slices[c].start() - end);
        if (d2 > join_eps * join_eps) return true;
        if (best == npos || d2 < best_d2 || (d2 == best_d2 && c < best)) {
          best = c;
          best_d2 = d2;
        }
        return true;
      });
      if (best == npos) break;
      used[best] = 1;
      chain.pieces.insert(chain.pieces.end(), slices[best].pieces.begin(), slices[best].pieces.end());
    }
    chains.push_back(std::move(chain));
  }
  // Chains that stopped short may continue one another.
  bool merged = true;
  while (merged) {
    merged = false;
    for (std::size_t a = 0; a < chains.size() && !merged; ++a) {
      if (chains[a].closed) continue;
      for (std::size_t b = 0; b < chains.size() && !merged; ++b) {
        if (b == a || chains[b].closed) continue;
        if (!near(chains[a].pieces.back().b, chains[b].pieces.front().a, join_eps)) continue;
        chains[a].pieces.insert(chains[a].pieces.end(), chains[b].pieces.begin(), chains[b].pieces.end());
        chains.erase(chains.begin() + static_cast<std::ptrdiff_t>(b));
        const std::size_t at = b < a ? a - 1 : a;
        Chain& c = chains[at];
        if (close_loops && near(c.pieces.back().b, c.pieces.front().a, join_eps)) c.closed = true;
        merged = true;
      }
    }
  }
  return chains;
}

// --- output -----------------------------------------------------------------

struct Loop {
  Pline pline;
  std::uint32_t raw = 0;
  double t0 = 0.0;
};

Piece merge_pieces(const Raw& raw, const Piece& first, const Piece& second) {
  const RawSeg& r = raw.segs[first.raw];
  return piece_of(r, first.raw, first.a, second.b, first.t0);
}

std::optional<Loop> loop_of_chain(const Raw& raw, Chain chain, double pos_eps, double join_eps) {
  std::vector<Piece> ps;
  ps.reserve(chain.pieces.size());
  for (const Piece& p : chain.pieces) {
    if (!ps.empty() && ps.back().raw == p.raw && ps.back().t0 < p.t0 && near(ps.back().b, p.a, join_eps)) {
      ps.back() = merge_pieces(raw, ps.back(), p);
    } else {
      ps.push_back(p);
    }
  }
  if (chain.closed && ps.size() > 2 && ps.back().raw == ps.front().raw && ps.back().t0 > ps.front().t0) {
    ps.front() = merge_pieces(raw, ps.back(), ps.front());
    ps.pop_back();
  }
  std::size_t start = 0;
  if (chain.closed) {
    auto key = [&](const Piece& p) {
      const std::uint32_t src = raw.segs[p.raw].source;
      return std::tuple(src == no_source ? 1 : 0, src, p.raw, p.t0);
    };
    for (std::size_t k = 1; k < ps.size(); ++k) {
      if (key(ps[k]) < key(ps[start])) start = k;
    }
  }
  Loop loop;
  loop.raw = ps[start].raw;
  loop.t0 = ps[start].t0;
  Pline& pl = loop.pline;
  pl.closed = chain.closed;
  pl.vertices.reserve(ps.size() + 1);
  for (std::size_t s = 0; s < ps.size(); ++s) {
    const Piece& p = ps[(start + s) % ps.size()];
    pl.vertices.push_back({p.a.x, p.a.y, p.bulge});
  }
  if (!chain.closed) pl.vertices.push_back({ps.back().b.x, ps.back().b.y, 0.0});
  pl = pline_remove_repeated(pl, pos_eps);
  if (pl.vertices.size() < 2) return std::nullopt;
  return loop;
}

// The whole offset of cleaned input loops (each with at least 2 vertices).
std::vector<Pline> offset_loops(std::span<const Pline> inputs, double d, double pos_eps, double join_eps) {
  Raw raw;
  std::uint32_t source = 0;
  bool any_open = false;
  for (const Pline& pl : inputs) {
    RawPath path;
    path.begin = raw.segs.size();
    path.closed = pl.closed;
    if (!pl.closed) {
      path.cap_start = vertex_point(pl.vertices.front());
      path.cap_end = vertex_point(pl.vertices.back());
      any_open = true;
    }
    const bool kept = raw_offset_path(pl, d, pos_eps, source, raw.segs);
    source += static_cast<std::uint32_t>(pline_segment_count(pl));
    if (!kept) continue;
    path.end = raw.segs.size();
    raw.path_of.resize(path.end, raw.paths.size());
    raw.paths.push_back(path);
  }
  if (raw.segs.empty()) return {};

  std::vector<InputSeg> band_segs;
  for (const Pline& pl : inputs) {
    if (!pline_has_self_intersection(pl, pos_eps)) continue;
    const std::size_t n = pline_segment_count(pl);
    for (std::size_t i = 0; i < n; ++i) {
      band_segs.push_back({pl.vertices[i], vertex_point(pl.vertices[pline_segment_end(pl, i)])});
    }
  }
  std::vector<std::vector<Split>> splits = find_splits(raw, band_segs, d, pos_eps);
  std::vector<Slice> slices = slice_paths(raw, splits, pos_eps);

  const InputIndex input(inputs);
  const double tol = std::min(join_eps, 0.5 * std::abs(d));
  const double clear = std::abs(d) - tol;
  std::vector<Slice> kept;
  for (Slice& s : slices) {
    if (slice_is_clear(s, input, clear)) kept.push_back(std::move(s));
  }
  // Slices in the order of where they begin on the raw paths.
  std::stable_sort(kept.begin(), kept.end(), [](const Slice& x, const Slice& y) {
    return std::tie(x.pieces.front().raw, x.pieces.front().t0) < std::tie(y.pieces.front().raw, y.pieces.front().t0);
  });

  std::vector<Chain> chains = stitch(kept, !any_open, join_eps);
  std::vector<Loop> loops;
  for (Chain& c : chains) {
    if (std::optional<Loop> l = loop_of_chain(raw, std::move(c), pos_eps, join_eps)) loops.push_back(std::move(*l));
  }
  std::stable_sort(loops.begin(), loops.end(), [](const Loop& x, const Loop& y) {
    return std::tie(x.raw, x.t0) < std::tie(y.raw, y.t0);
  });
  std::vector<Pline> out;
  out.reserve(loops.size());
  for (Loop& l : loops) out.push_back(std::move(l.pline));
  return out;
}

double closed_area(Pline pl) {
  pl.closed = true;
  return pline_signed_area(pl);
}

}  // namespace

std::vector<Pline> parallel_offset(const Pline& pline, double d, double pos_eps, double join_eps) {
  if (pline.vertices.size() < 2 || !std::isfinite(d) || !pline_is_finite(pline)) return {};
  if (d == 0.0) return {pline};
  const Pline clean = clean_input(pline, pos_eps);
  if (clean.vertices.size() < 2) return {};
  return offset_loops(std::span(&clean, 1), d, pos_eps, join_eps);
}

ShapeOffset shape_offset(const Pline& outer, std::span<const Pline> islands, double d, double pos_eps,
                         double join_eps) {
  ShapeOffset out;
  if (!std::isfinite(d) || d < 0.0 || !pline_is_finite(outer)) return out;
  std::vector<Pline> loops;
  Pline wall = clean_input(outer, pos_eps);
  wall.closed = true;
  if (wall.vertices.size() < 2) return out;
  if (pline_signed_area(wall) < 0.0) pline_invert(wall);
  loops.push_back(std::move(wall));
  for (const Pline& island : islands) {
    if (!pline_is_finite(island)) continue;
    Pline il = clean_input(island, pos_eps);
    il.closed = true;
    if (il.vertices.size() < 2) continue;
    if (pline_signed_area(il) > 0.0) pline_invert(il);
    loops.push_back(std::move(il));
  }
  std::vector<Pline> result;
  if (d == 0.0) {
    result = loops;
  } else {
    result = offset_loops(loops, d, pos_eps, join_eps);
  }
  for (Pline& pl : result) {
    if (closed_area(pl) >= 0.0) {
      out.ccw_loops.push_back(std::move(pl));
    } else {
      out.cw_loops.push_back(std::move(pl));
    }
  }
  return out;
}

}  // namespace torvane::kernel
