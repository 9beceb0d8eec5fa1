// Readable test output for points, polylines and classified parts.
#pragma once

#include <ostream>

#include "geometry/classify.hpp"

namespace torvane::kernel {

// GoogleTest finds PrintTo by argument-dependent lookup, so this overload has to stay in the
// namespace of P; elsewhere a failed comparison would not use it.
inline void PrintTo(const P& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }

inline void PrintTo(const Pline& pl, std::ostream* os) {
  *os << (pl.closed ? "closed[" : "open[");
  // The last number is the bulge of the segment that starts at this vertex.
  for (const PlineVertex& v : pl.vertices) *os << " (" << v.x << ", " << v.y << ", " << v.bulge << ")";
  *os << " ]";
}

}  // namespace torvane::kernel

namespace torvane::geometry {

inline void PrintTo(const OpenLine& l, std::ostream* os) {
  kernel::PrintTo(l.pline, os);
  *os << " at ";
  kernel::PrintTo(l.at, os);
}

// Holes and gaps are written out in full, open lines only as a count.
inline void PrintTo(const PartLoops& p, std::ostream* os) {
  *os << "{outer ";
  kernel::PrintTo(p.outer, os);
  *os << ", " << p.holes.size() << " holes";
  for (const kernel::Pline& h : p.holes) {
    *os << " ";
    kernel::PrintTo(h, os);
  }
  *os << ", gaps";
  for (const kernel::P& g : p.gaps) {
    *os << " ";
    kernel::PrintTo(g, os);
  }
  *os << ", " << p.open_lines.size() << " open lines}";
}

}  // namespace torvane::geometry
