// Where tilted cuts reach the bottom of the plate: the lines the tilted beam
// draws there beside the programmed path, and the extra room a beveled part
// needs around it on the sheet.
#pragma once

#include <span>
#include <variant>
#include <vector>

#include "cam/bevel/bevel_setup.hpp"
#include "cam/plan/toolpath.hpp"
#include "geometry/part.hpp"

namespace torvane::cam {

// Walks `ops` from `start` as the head moves, keeping its place and tilt:
// `cut(seg, from, t0, t1)` for each Cut and TiltCut run from `from` (the tilt
// going from `t0` to `t1` degrees), `other(op)` for every other step once the
// head's place and tilt have followed it.
template <class OnCut, class OnOther>
void walk_head(std::span<const ToolpathOp> ops, P start, OnCut&& cut, OnOther&& other) {
  P at = start;
  double tilt = 0.0;
  for (const ToolpathOp& op : ops) {
    if (const auto* c = std::get_if<Cut>(&op)) {
      cut(c->seg, at, tilt, tilt);
      at = seg_to(c->seg);
      continue;
    }
    if (const auto* tc = std::get_if<TiltCut>(&op)) {
      cut(tc->seg, at, tilt, tc->to_deg);
      at = seg_to(tc->seg);
      tilt = tc->to_deg;
      continue;
    }
    if (const auto* r = std::get_if<Rapid>(&op)) {
      at = r->to;
    } else if (const auto* mk = std::get_if<MarkOn>(&op)) {
      at = mk->at;
    } else if (const auto* rp = std::get_if<Ramp>(&op)) {
      at = seg_to(rp->seg);
    } else if (const auto* p = std::get_if<Pierce>(&op)) {
      at = p->at;
    } else if (const auto* tl = std::get_if<Tilt>(&op)) {
      tilt = tl->to_deg;
    }
    other(op);
  }
}

// The bottom traces of the tilted cuts of `ops` walked from `start`, in
// toolpath order: points at most 0.5 mm apart, tan(bevel) x (T + pivot)
// beside the path (right for a positive tilt), each trace of two points or
// more; a trace ends at a TorchOff and at an upright cut.
std::vector<std::vector<P>> tilted_cut_bottom_paths(std::span<const ToolpathOp> ops, P start,
                                                    const BevelSetup& setup);

// The room (mm) the beam and the corner loops need around a part with edge
// bevels; 0 without a bevel of positive angle.
double bevel_spacing(const geometry::Part& part, const BevelSetup& setup, double cut_width_mm);

}  // namespace torvane::cam
