// Convex pieces of a footprint and the no-fit polygon of two parts: where the
// moving part's reference point makes its footprint overlap the fixed one's
// (strictly inside collides, the boundary touches), as the union of the
// Minkowski sums of every pair of convex pieces.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kernel/overlay.hpp"
#include "kernel/pline.hpp"
#include "nest/problem/footprint_ring.hpp"

namespace torvane::nest {

// A simple counter-clockwise ring as convex counter-clockwise pieces: a
// convex ring itself; otherwise ear clipping, triangles merged across their
// diagonals longest first while the pieces stay convex; the convex hull when
// the clipping fails (a clockwise ring, for one).
std::vector<Ring> convex_decompose(std::span<const kernel::P> ring);

// P and Q joined across the diagonal a-b (P holding b -> a, Q holding a -> b):
// P from a round to b, then Q without a and b. None when an edge is missing.
std::optional<std::vector<std::uint64_t>> merge_index_cycles(std::span<const std::uint64_t> p,
                                                             std::span<const std::uint64_t> q, std::uint64_t a,
                                                             std::uint64_t b);

// The linked vertex cycle of the ear clipping: (i + 1) mod n and
// (i + n - 1) mod n for i in first .. end - 1.
std::vector<std::uint64_t> next_indices(std::uint64_t n, std::uint64_t first, std::uint64_t end);
std::vector<std::uint64_t> prev_indices(std::uint64_t n, std::uint64_t first, std::uint64_t end);

// A triangle of the ear clipping: previous, ear, next vertex.
struct Triangle {
  std::uint64_t prev = 0;
  std::uint64_t ear = 0;
  std::uint64_t next = 0;
};
std::vector<std::vector<std::uint64_t>> triangle_pieces(std::span<const Triangle> triangles);
// The present pieces as point rings, cleaned, kept when more than 2 points remain.
std::vector<Ring> collect_piece_rings(std::span<const std::optional<std::vector<std::uint64_t>>> pieces,
                                      std::span<const kernel::P> points);

// The Minkowski sum of two convex counter-clockwise rings, cleaned.
Ring minkowski_sum_convex(std::span<const kernel::P> p, std::span<const kernel::P> q);

// For each piece a of `fixed` and then each b of `moving`: a + (-b), closed
// into a polygon; a-major.
std::vector<kernel::Polygon> piece_pair_sums(std::span<const Ring> fixed, std::span<const Ring> moving);

// The no-fit polygon of `moving` around `fixed`: the single sum as it is, or
// the union of all sums (overlay grid 1e-5 mm).
std::vector<kernel::Polygon> nfp_from_pieces(std::span<const Ring> fixed, std::span<const Ring> moving);

// The pieces turned by angle_deg about the origin (exact at quarter turns).
std::vector<Ring> turn_pieces(std::span<const Ring> pieces, double angle_deg);

// The no-fit polygon of one orientation pair, in the fixed part's unturned
// frame: it depends only on the relative angle.
struct NoFitPolygon {
  bool nonempty = false;
  kernel::Rect box;  // of every exterior point
  std::vector<kernel::Polygon> polygons;
};
NoFitPolygon no_fit_polygon(std::span<const Ring> fixed_pieces, double fixed_angle_deg,
                            std::span<const Ring> moving_pieces, double moving_angle_deg);

// True when q (in the fixed part's unturned frame) lies strictly inside an
// exterior and strictly outside every hole of one polygon.
bool nfp_collides(const NoFitPolygon& nfp, kernel::P q);

}  // namespace torvane::nest
