// A 50-copy plasma sheet whose nearest-first order travels over parts it has
// already cut free, and a count of such rapids made from the steps alone: a
// copy is free once the torch goes off after its outline's pierce, and a
// rapid crosses it when a point sampled along it lies inside the copy's
// placed outline, clear of its edge. Shared by the planner's tests and the
// cut-order benchmark.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <numbers>
#include <vector>

#include "cam/offset/kerf.hpp"
#include "cam/order/cut_part_travel.hpp"
#include "cam/plan/placed.hpp"
#include "cam/tests/plan_fixture.hpp"

namespace torvane::cam::travel_fixture {

// Plates with holes, L brackets, rings each holding a disc, and plates
// turned half round, in a loosely jittered grid of `cols` cells a row
// (8 x 5 cells for the 50 copies).
inline SheetPlanInput fifty_copy_sheet(int n = 50, int cols = 8) {
  using namespace plan_fixture;
  const double k = std::tan(std::numbers::pi / 8);
  const auto plate = make_part(1, "Plate", rect_loop(0, 0, 80, 50, false),
                               {circle_loop({10, 10}, 4, true), circle_loop({70, 10}, 4, true),
                                circle_loop({10, 40}, 4, true), circle_loop({70, 40}, 4, true),
                                circle_loop({40, 25}, 12, true)});
  const auto bracket = make_part(
      2, "Bracket",
      kernel::pline_from_vertices(std::vector<kernel::PlineVertex>{{0, 0, 0}, {82, 0, k}, {90, 8, 0}, {90, 22, 0},
                                                                   {25, 22, 0}, {25, 60, 0}, {0, 60, 0}},
                                  true),
      {circle_loop({12, 48}, 5, true), circle_loop({78, 11}, 5, true)});
  const auto ring = make_part(3, "Ring", circle_loop({0, 0}, 30, false), {circle_loop({0, 0}, 16, true)});
  const auto disc = make_part(4, "Disc", circle_loop({0, 0}, 10, false), {circle_loop({0, 0}, 3, true)});
  std::vector<PlacedPart> copies;
  int cell = 0;
  for (int i = 0; i < n; ++i) {
    const int kind = i % 5;
    if (kind == 3) {  // the disc in the ring just placed
      const PlacedPart& r = copies.back();
      copies.push_back(place(i, disc, r.placement.x_mm, r.placement.y_mm));
      continue;
    }
    const double x = 60 + 105.0 * (cell % cols) + (cell * 37 % 7);
    const double y = 45 + 75.0 * (cell / cols) + (cell * 13 % 5);
    ++cell;
    if (kind == 0) copies.push_back(place(i, plate, x, y));
    if (kind == 1) copies.push_back(place(i, bracket, x, y, cell % 2 ? 0.0 : 180.0));
    if (kind == 2) copies.push_back(place(i, ring, x, y));
    if (kind == 4) copies.push_back(place(i, plate, x, y, 180.0));
  }
  const int rows = (cell + cols - 1) / cols;
  if (n > 50)  // ids of their own past what one byte numbers
    for (std::size_t i = 0; i < copies.size(); ++i) {
      copies[i].instance_id.bytes[14] = static_cast<std::uint8_t>(1 + i / 100);
      copies[i].instance_id.bytes[15] = static_cast<std::uint8_t>(i % 100);
    }
  SheetPlanInput in = sheet_of(plasma(), std::move(copies));
  in.sheet = kernel::Rect{{0, 0}, {105.0 * cols + 60, 75.0 * rows + 45}};
  return in;
}

// `n` plain 40 mm discs on a jittered grid 44 mm apart, cut by a waterjet
// without a lead-out or an overcut: every cut ends on its kerf path, and the
// nearest-first order leaves many rapids over discs already cut.
inline SheetPlanInput disc_sheet(int n) {
  using namespace plan_fixture;
  const auto disc = make_part(5, "Disc", circle_loop({0, 0}, 20, false));
  const int cols = 20;
  std::vector<PlacedPart> copies;
  for (int i = 0; i < n; ++i) {
    const double x = 30 + 44.0 * (i % cols) + (i * 37 % 7) * 0.25;
    const double y = 30 + 44.0 * (i / cols) + (i * 13 % 5) * 0.25;
    PlacedPart c = place(0, disc, x, y);
    c.instance_id.bytes[14] = static_cast<std::uint8_t>(1 + i / 200);
    c.instance_id.bytes[15] = static_cast<std::uint8_t>(i % 200);
    copies.push_back(std::move(c));
  }
  CutSettings s = plasma(0.9);
  s.process = core::Process::Waterjet;
  s.lead_in = core::Lead{core::LeadKind::Line, 4, 0};
  s.lead_out = std::nullopt;
  s.overcut_mm = 0;
  SheetPlanInput in = sheet_of(s, std::move(copies));
  in.sheet = kernel::Rect{{0, 0}, {30 + 44.0 * cols + 10, 30 + 44.0 * ((n + cols - 1) / cols) + 10}};
  return in;
}

struct RapidCount {
  std::size_t rapids = 0;
  std::size_t over_cut_parts = 0;
  double travel_mm = 0.0;
  double longest_over_mm = 0.0;  // of the rapids over cut parts
};

// The rapids of the steps, walked from `start`, and those that pass over
// the inside of a copy of `in` already cut free.
inline RapidCount rapids_over_cut_parts(const std::vector<ToolpathOp>& ops, const SheetPlanInput& in, P start) {
  const auto placed = placed_contours_of_sheet(in.copies);
  const auto index_of = copy_index_by_id(in.copies);
  std::vector<char> free(in.copies.size(), 0);
  const std::size_t none = in.copies.size();
  std::size_t cutting = none;  // the copy whose outline the torch is on
  RapidCount count;
  P at = start;
  auto inside = [&](std::size_t c, P q) {
    const kernel::Pline& outline = placed[c].front().pline;
    if (kernel::pline_winding_number(outline, q) == 0) return false;
    const auto near = kernel::pline_closest_point(outline, q);
    return near && near->distance > 0.01;
  };
  for (const ToolpathOp& op : ops) {
    if (const auto* p = std::get_if<Pierce>(&op)) {
      cutting = none;
      if (auto it = index_of.find(p->source.instance_id); it != index_of.end() && in.copies[it->second].part &&
                                                            p->source.contour_id == in.copies[it->second].part->outer.id)
        cutting = it->second;
    } else if (std::holds_alternative<TorchOff>(op)) {
      if (cutting != none) free[cutting] = 1;
      cutting = none;
    } else if (const auto* r = std::get_if<Rapid>(&op)) {
      ++count.rapids;
      const double len = std::hypot(r->to.x - at.x, r->to.y - at.y);
      count.travel_mm += len;
      const int samples = std::max(2, static_cast<int>(len / 0.2));
      bool over = false;
      for (std::size_t c = 0; c < free.size() && !over; ++c) {
        if (!free[c] || placed[c].empty()) continue;
        const kernel::Rect& b = placed[c].front().extents;
        if (std::max(at.x, r->to.x) < b.min.x || std::min(at.x, r->to.x) > b.max.x ||
            std::max(at.y, r->to.y) < b.min.y || std::min(at.y, r->to.y) > b.max.y)
          continue;
        for (int s = 1; s < samples && !over; ++s) {
          const double t = static_cast<double>(s) / samples;
          over = inside(c, P{at.x + t * (r->to.x - at.x), at.y + t * (r->to.y - at.y)});
        }
      }
      if (over) {
        ++count.over_cut_parts;
        count.longest_over_mm = std::max(count.longest_over_mm, len);
      }
    }
    if (const auto* r = std::get_if<Rapid>(&op)) at = r->to;
    if (const auto* p = std::get_if<Pierce>(&op)) at = p->at;
    if (const auto* m = std::get_if<MarkOn>(&op)) at = m->at;
    if (const auto* c = std::get_if<Cut>(&op)) at = seg_to(c->seg);
    if (const auto* c = std::get_if<TiltCut>(&op)) at = seg_to(c->seg);
  }
  return count;
}

struct KeepCount {
  std::size_t over_slugs = 0;  // rapids over a slug cut free
  std::size_t near_legs = 0;   // legs of a way round closer than `keep` to a part or slug cut free
  std::size_t legs = 0;        // legs of ways round judged
};

// The rapids of the steps against the slugs of the holes at least
// tipping_slug_mm wide (their kerf loops, free once the torch goes off after
// the hole's pierce), and the legs of every way round (a run of more than
// one rapid) against the parts and slugs cut free: each sampled point at
// least `keep` off them. A rapid that starts or ends inside a slug may leave
// or reach it the straight way within 10 mm; the first leg of a way round
// is not judged against what its start stands within `keep` of, nor the
// last against what its end does.
inline KeepCount rapids_keeping_off(const std::vector<ToolpathOp>& ops, const SheetPlanInput& in, P start,
                                    double keep) {
  const auto placed = placed_contours_of_sheet(in.copies);
  const auto index_of = copy_index_by_id(in.copies);
  struct Region {
    kernel::Pline loop;
    bool slug = false;
    bool free = false;
  };
  std::vector<Region> regions;
  std::map<std::pair<std::size_t, std::uint32_t>, std::size_t> region_of;  // (copy, contour) -> region
  for (std::size_t c = 0; c < placed.size(); ++c)
    for (const PlacedContour& k : placed[c]) {
      if (k.role == geometry::ContourRole::Outer) {
        region_of[{c, k.contour_id}] = regions.size();
        regions.push_back({k.pline, false, false});
        continue;
      }
      if (std::max(k.extents.max.x - k.extents.min.x, k.extents.max.y - k.extents.min.y) < tipping_slug_mm) continue;
      const ContourOffset off = offset_for_cut(k.pline, true, in.settings.cut_width_mm / 2);
      if (off.outcome != OffsetOutcome::Loops) continue;
      region_of[{c, k.contour_id}] = regions.size();
      kernel::Pline loop = off.loops.front();
      kernel::pline_invert(loop);
      regions.push_back({loop, true, false});
    }
  auto inside = [&](const Region& r, P q) {
    if (kernel::pline_winding_number(r.loop, q) == 0) return false;
    const auto near = kernel::pline_closest_point(r.loop, q);
    return near && near->distance > 0.01;
  };
  auto off_by = [&](const Region& r, P q) {
    if (kernel::pline_winding_number(r.loop, q) != 0) return 0.0;
    const auto near = kernel::pline_closest_point(r.loop, q);
    return near ? near->distance : 1e9;
  };
  auto samples = [](P a, P b, double step) {
    std::vector<P> out;
    const int n = std::max(2, static_cast<int>(std::hypot(b.x - a.x, b.y - a.y) / step));
    for (int s = 0; s <= n; ++s) out.push_back(a + (static_cast<double>(s) / n) * (b - a));
    return out;
  };
  KeepCount count;
  std::size_t cutting = regions.size();
  P at = start;
  std::vector<P> chain{start};
  auto judge_chain = [&] {
    if (chain.size() > 2) {
      const P first = chain.front(), last = chain.back();
      for (std::size_t l = 0; l + 1 < chain.size(); ++l) {
        ++count.legs;
        bool near = false;
        for (const Region& r : regions) {
          if (!r.free || near) continue;
          if ((l == 0 && off_by(r, first) < keep) || (l + 2 == chain.size() && off_by(r, last) < keep)) continue;
          const double least = keep;
          for (const P& q : samples(chain[l], chain[l + 1], 0.1))
            if (off_by(r, q) < least - 1e-3) near = true;
        }
        count.near_legs += near;
      }
    }
    chain.assign(1, at);
  };
  for (const ToolpathOp& op : ops) {
    if (const auto* r = std::get_if<Rapid>(&op)) {
      bool over = false;
      for (const Region& g : regions) {
        if (!g.free || !g.slug || over) continue;
        const std::vector<P> qs = samples(at, r->to, 0.2);
        const double step = std::hypot(r->to.x - at.x, r->to.y - at.y) / static_cast<double>(qs.size() - 1);
        std::size_t lo = 0, hi = qs.size();
        while (lo < hi && kernel::pline_winding_number(g.loop, qs[lo]) != 0) ++lo;
        if (lo * step > 10.0) lo = 0;
        while (hi > lo && kernel::pline_winding_number(g.loop, qs[hi - 1]) != 0) --hi;
        if ((qs.size() - hi) * step > 10.0) hi = qs.size();
        for (std::size_t k = lo; k < hi && !over; ++k) over = inside(g, qs[k]);
      }
      count.over_slugs += over;
      at = r->to;
      chain.push_back(at);
      continue;
    }
    judge_chain();
    if (const auto* p = std::get_if<Pierce>(&op)) {
      cutting = regions.size();
      if (auto it = index_of.find(p->source.instance_id); it != index_of.end())
        if (auto rg = region_of.find({it->second, p->source.contour_id}); rg != region_of.end()) cutting = rg->second;
      at = p->at;
    } else if (std::holds_alternative<TorchOff>(op)) {
      if (cutting < regions.size()) regions[cutting].free = true;
      cutting = regions.size();
    }
    if (const auto* m = std::get_if<MarkOn>(&op)) at = m->at;
    if (const auto* c = std::get_if<Cut>(&op)) at = seg_to(c->seg);
    if (const auto* c = std::get_if<TiltCut>(&op)) at = seg_to(c->seg);
    chain.assign(1, at);
  }
  return count;
}

// The steps with the corners of every way round taken out: each rapid
// straight to where the next cut starts.
inline std::vector<ToolpathOp> straight_rapids(const std::vector<ToolpathOp>& ops) {
  std::vector<ToolpathOp> out;
  for (std::size_t i = 0; i < ops.size(); ++i)
    if (!(std::holds_alternative<Rapid>(ops[i]) && i + 1 < ops.size() && std::holds_alternative<Rapid>(ops[i + 1])))
      out.push_back(ops[i]);
  return out;
}

}  // namespace torvane::cam::travel_fixture
