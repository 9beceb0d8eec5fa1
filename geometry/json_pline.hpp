// JSON forms of points, boxes and polylines. A polyline is stored as its
// `Repr` (closed flag, then [x, y, bulge] triples) and checked on reading:
// every number finite, every bulge within -1..=1. Read and write them with
// base/json's read_text / read_value / write_text / write_value.
#pragma once

#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/expected.hpp"
#include "base/json/record.hpp"
#include "kernel/pline.hpp"

namespace torvane::kernel {

// Both skip keys they do not know; the positional forms are [x, y] and [min, max].
template <class V>
void fields(V& v, P& p) {
  v.record("P", base::json::skip_unknown);
  v("x", p.x);
  v("y", p.y);
}

template <class V>
void fields(V& v, Rect& r) {
  v.record("Rect", base::json::skip_unknown);
  v("min", r.min);
  v("max", r.max);
}

}  // namespace torvane::kernel

namespace torvane::geometry {

// One stored vertex: always the array [x, y, bulge], never an object.
struct ReprVertex {
  double x = 0.0;
  double y = 0.0;
  double bulge = 0.0;
  friend bool operator==(const ReprVertex&, const ReprVertex&) = default;
};

// The stored form of a polyline, as read: its numbers are not yet checked.
struct Repr {
  bool closed = false;
  std::vector<ReprVertex> vertices;
  friend bool operator==(const Repr&, const Repr&) = default;
};

template <class V>
void fields(V& v, Repr& r) {
  v.record("Repr", base::json::skip_unknown);
  v("closed", r.closed);
  v("vertices", r.vertices);
}

inline constexpr std::string_view pline_vertex_not_finite = "polyline vertex is not a finite number";
inline constexpr std::string_view pline_bulge_outside = "polyline bulge is outside -1..=1";

// The polyline of a stored form: the vertices unchanged and in order, or the
// error of the first vertex with a number that is not finite or a bulge of
// magnitude over 1. Nothing is split or merged; an empty list is accepted.
expected<kernel::Pline, base::Error> pline_from_repr(const Repr& repr);
Repr repr_from_pline(const kernel::Pline& pl);

}  // namespace torvane::geometry

namespace torvane::base::json {

template <>
struct Codec<geometry::ReprVertex> {
  static bool read(Source& s, geometry::ReprVertex& out);
  static void write(Sink& k, const geometry::ReprVertex& v);
};

// A Pline reads as its Repr followed by pline_from_repr's checks, and is
// written as its Repr.
template <>
struct Codec<kernel::Pline> {
  static bool read(Source& s, kernel::Pline& out);
  static void write(Sink& k, const kernel::Pline& pl);
};

}  // namespace torvane::base::json
