// The toolpath of one sheet: every torch, marker, router and bevel-head step
// in the order the machine performs it, with the statistics of the whole
// list. Every planner appends to it; the G-code writer and the page read it.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "base/uuid.hpp"
#include "kernel/pline.hpp"

namespace torvane::cam {

using kernel::P;

// A straight move from the current position to `to`.
struct Line {
  P to;
  friend bool operator==(const Line&, const Line&) = default;
};

// A circular arc about `center` from the current position to `to`. Its
// radius is taken at the start; an arc that ends where it starts is a full
// circle.
struct Arc {
  P to;
  P center;
  bool ccw = false;
  friend bool operator==(const Arc&, const Arc&) = default;
};

// The motion of a cutting step; it starts at the current position.
using Seg = std::variant<Line, Arc>;

inline P seg_to(const Seg& s) {
  return std::visit([](const auto& m) { return m.to; }, s);
}

// What a cutting step is for, in declaration order (written by name).
enum class CutKind : std::uint8_t {
  LeadIn,   // from the pierce point onto the contour
  Profile,  // the contour itself
  Overcut,  // the stretch of the contour cut again past its start
  LeadOut,  // off the contour
  Mark,     // a marking line, between MarkOn and MarkOff
  Link,     // a connection within a block or bevel run
  Loop,     // a corner loop of the bevel head
  Pocket,   // pocket clearing of a router feature
  Drill,    // a drilling of a router feature
  Engrave,  // an engraving of a router feature
};

// Reserved contour ids of a pierce that starts no single part contour.
inline constexpr std::uint32_t block_contour_id = std::numeric_limits<std::uint32_t>::max();
inline constexpr std::uint32_t no_part_contour_id = block_contour_id - 1;
inline constexpr std::uint32_t pocket_contour_id = block_contour_id - 2;
inline constexpr std::uint32_t drill_contour_id = block_contour_id - 3;
inline constexpr std::uint32_t engrave_contour_id = block_contour_id - 4;

// What a pierce starts: the copy and the contour of its part, or one of the
// reserved ids above (with the block's first copy, or the nil UUID).
struct PierceSource {
  base::Uuid instance_id;
  std::uint32_t contour_id = 0;
  friend bool operator==(const PierceSource&, const PierceSource&) = default;
};

// A comment line of the program; no motion.
struct Comment {
  std::string text;
  friend bool operator==(const Comment&, const Comment&) = default;
};
// Rapid XY move with the tool off.
struct Rapid {
  P to;
  friend bool operator==(const Rapid&, const Rapid&) = default;
};
// Pierce (or plunge) at the current position; starts a cut run.
struct Pierce {
  P at;
  PierceSource source;
  friend bool operator==(const Pierce&, const Pierce&) = default;
};
// Cutting motion along `seg`.
struct Cut {
  Seg seg;
  double feed_mm_min = 0.0;
  CutKind kind = CutKind::Profile;
  friend bool operator==(const Cut&, const Cut&) = default;
};
// Ends a cut run.
struct TorchOff {
  friend bool operator==(const TorchOff&, const TorchOff&) = default;
};
// Marker on at the current position; starts a marking run.
struct MarkOn {
  P at;
  friend bool operator==(const MarkOn&, const MarkOn&) = default;
};
// Ends a marking run.
struct MarkOff {
  friend bool operator==(const MarkOff&, const MarkOff&) = default;
};
// Rapid move of the height axis (0 is the stock top, negative goes in).
struct RapidZ {
  double to_z = 0.0;
  friend bool operator==(const RapidZ&, const RapidZ&) = default;
};
// Height move at a feed (router plunges).
struct ZMove {
  double to_z = 0.0;
  double feed_mm_min = 0.0;
  friend bool operator==(const ZMove&, const ZMove&) = default;
};
// XY motion along `seg` while the height moves to `to_z`.
struct Ramp {
  Seg seg;
  double to_z = 0.0;
  double feed_mm_min = 0.0;
  CutKind kind = CutKind::Profile;
  friend bool operator==(const Ramp&, const Ramp&) = default;
};
// XY motion along `seg` while the bevel head tilts to `to_deg`.
struct TiltCut {
  Seg seg;
  double to_deg = 0.0;
  double feed_mm_min = 0.0;
  CutKind kind = CutKind::Profile;
  friend bool operator==(const TiltCut&, const TiltCut&) = default;
};
// The bevel head tilts to `to_deg` in place, taking `secs`.
struct Tilt {
  double to_deg = 0.0;
  double secs = 0.0;
  friend bool operator==(const Tilt&, const Tilt&) = default;
};

// One step; readers switch on this declaration order. Only Comment owns heap
// data, so steps copy freely.
using ToolpathOp = std::variant<Comment, Rapid, Pierce, Cut, TorchOff, MarkOn, MarkOff, RapidZ,
                                ZMove, Ramp, TiltCut, Tilt>;

struct ToolpathStats {
  std::uint32_t pierces = 0;
  double cut_len_mm = 0.0;    // XY length of Cut and Ramp (not Mark) and every TiltCut
  double rapid_len_mm = 0.0;  // XY length of Rapid plus the height travel of RapidZ
  double est_time_s = 0.0;
  friend bool operator==(const ToolpathStats&, const ToolpathStats&) = default;
};

struct Toolpath {
  std::vector<ToolpathOp> ops;
  ToolpathStats stats;
  friend bool operator==(const Toolpath&, const Toolpath&) = default;
};

// A run of segments with its arc-length table: `starts[k]` is where segment k
// begins, `distances[k]` the length of the run before it.
struct MeasuredPath {
  std::vector<Seg> segs;
  std::vector<P> starts;
  std::vector<double> distances;
  double total = 0.0;
  friend bool operator==(const MeasuredPath&, const MeasuredPath&) = default;
};

}  // namespace torvane::cam
