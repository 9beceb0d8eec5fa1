/*
 * Rewrites a sheet plan as router steps with depth. plan_milling walks the plan once: a Pierce
 * starts a contour group, which read_group collects and mill_group cuts, and a MarkOn starts a run
 * that engrave_marks repeats at each level or that is dropped. The depths are worked out once
 * beforehand, and SheetMilling carries the step list, the height and the contours saved for the
 * onion skin. final_laps must come last, because it reads those saved contours and cuts the skin
 * only after the whole plan has been milled down to it.
 */
#include "cam/mill/milling.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/numbers.hpp"
#include "cam/mill/dogbone.hpp"
#include "cam/offset/measure.hpp"
#include "cam/mill/pass_levels.hpp"
#include "cam/mill/tabs.hpp"

namespace torvane::cam {

namespace {

constexpr std::uint32_t mill_pass_limit = 500;
constexpr std::uint32_t mill_ramp_lap_limit = 40;
// The square of 0.025 mm: a profile whose ends lie no further apart than this is milled as closed.
constexpr double open_end_gap_sq = 0.000625;
constexpr double deg_to_rad = 0.017453292519943295;

// The values of one sheet's milling, derived once.
struct MillDepths {
  double rough = 0.0;  // D: through, or down to the onion skin
  double full = 0.0;   // F: through the stock and the breakthrough
  std::uint32_t passes = 1;
  std::uint32_t engrave_levels = 1;
  bool final_laps = false;
  bool ramps = false;
  double ramp_rad = 0.0;
  double radius = 0.0;
};

MillDepths mill_depths(const MillParams& p) {
  MillDepths d;
  // A skin as thick as the stock, or thicker, is ignored, since it would leave nothing to cut.
  // With 18 mm stock, 0.5 mm breakthrough and a 0.4 mm skin, `full` is 18.5 and `rough` 17.6; a
  // step-down of 5 then gives 4 passes.
  const bool skin = p.onion_skin && p.onion_skin->thickness_mm > 0 && p.onion_skin->thickness_mm < p.thickness_mm;
  d.full = p.thickness_mm + p.breakthrough_mm;
  d.rough = skin ? p.thickness_mm - p.onion_skin->thickness_mm : d.full;
  d.passes = mill_pass_count(d.rough, p.step_down_mm);
  if (p.engrave_depth_mm) d.engrave_levels = mill_pass_count(*p.engrave_depth_mm, p.step_down_mm);
  d.final_laps = skin && p.onion_skin->final_pass;
  d.ramps = p.ramp_angle_deg && *p.ramp_angle_deg > 0;
  if (d.ramps) d.ramp_rad = *p.ramp_angle_deg * deg_to_rad;
  d.radius = p.tool_diameter_mm / 2;
  return d;
}

// Ramp laps for a drop of `depth` round a path of `length`: none when
// ramping is off or more than 40 laps would be needed.
std::optional<std::uint32_t> ramp_laps(const MillParams& p, const MillDepths& d, double depth, double length) {
  if (!d.ramps) return std::nullopt;
  // The angle limits the drop of a lap, and the step-down caps it. At 2 degrees a 100 mm path
  // could drop 3.49 mm, so a step-down of 3 decides and 17.6 mm takes 6 laps; a 10 mm path drops
  // 0.35 mm and would need 51, so it is plunged instead.
  double per_lap = std::tan(d.ramp_rad) * length;
  per_lap = std::isnan(per_lap) ? p.step_down_mm : std::min(p.step_down_mm, per_lap);
  const std::uint32_t n = mill_pass_count(depth, per_lap);
  if (n > mill_ramp_lap_limit) return std::nullopt;
  return n;
}

void push_cuts(MillOps& out, std::span<const Seg> segs, double feed, CutKind kind) {
  for (const Seg& s : segs) out.push(Cut{s, feed, kind});
}

// One contour group of the sheet plan as it is read.
struct ContourGroup {
  PierceSource source;
  P pierce;
  std::vector<Seg> lead_in;
  std::vector<Seg> profile;
  double feed = 0.0;
};

// Reads the group starting at the Pierce at `i`; returns the index after its
// TorchOff (or the plan's end).
std::size_t read_group(std::span<const ToolpathOp> ops, std::size_t i, ContourGroup& g) {
  const auto& pierce = std::get<Pierce>(ops[i]);
  g.source = pierce.source;
  g.pierce = pierce.at;
  for (++i; i < ops.size(); ++i) {
    if (std::holds_alternative<TorchOff>(ops[i])) return i + 1;
    const auto* cut = std::get_if<Cut>(&ops[i]);
    if (!cut) continue;
    // Every Cut overwrites the feed, so the last one of the group sets it for the whole contour.
    // Cuts other than lead-in and profile give nothing else: mill_group makes its own way out.
    g.feed = cut->feed_mm_min;
    if (cut->kind == CutKind::LeadIn) g.lead_in.push_back(cut->seg);
    if (cut->kind == CutKind::Profile) g.profile.push_back(cut->seg);
  }
  return i;
}

// Holds references to the arguments of plan_milling, so it must not outlive that call.
struct SheetMilling {
  const MillParams& params;
  MillDepths depths;
  const TabTest& gets_tabs;
  const ContourReliefTest& wants_relief;
  MillOps out;
  std::uint32_t tabs_left_out = 0;
  std::vector<FinalLapContour> saved;

  void mill_group(const ContourGroup& g) {
    // The profile starts where the lead-in ends, or at the pierce when there is no lead-in.
    const P p0 = g.lead_in.empty() ? g.pierce : seg_to(g.lead_in.back());
    std::vector<Seg> profile = g.profile;
    if (params.dogbones && g.source.contour_id != no_part_contour_id) {
      const ReliefTest bound = [&](P corner, double radius) {
        // An empty test means no reliefs; it is checked first because calling an empty
        // std::function throws.
        return wants_relief && wants_relief(g.source, corner, radius);
      };
      profile = add_dogbones(profile, p0, depths.radius, *params.dogbones, bound);
    }
    const MeasuredPath forward = measure_path(profile, p0);
    const double length = forward.total;
    // Leaves before a step is written or a tab counted. cut_lap divides by the path length, so a
    // path without length must not reach it.
    if (!(length > 1e-9)) return;

    const TabPlacement tabs = place_tabs(forward, gets_tabs && gets_tabs(g.source), params);
    if (tabs.left_out) ++tabs_left_out;

    const P end = profile.empty() ? p0 : seg_to(profile.back());
    const double gx = end.x - p0.x;
    const double gy = end.y - p0.y;
    const bool closed = gx * gx + gy * gy <= open_end_gap_sq;
    MeasuredPath backward;
    std::vector<PlacedTab> back_tabs;
    if (!closed) {
      backward = measure_path(reverse_path(profile, p0), end);
      // Distances on the reversed path run from the other end: a tab centred at 30 on a 100 mm
      // path sits at 70 on the way back.
      for (const PlacedTab& t : tabs.tabs) back_tabs.push_back({length - t.center_mm, t.width_mm});
    }
    const auto lap = [&](bool reverse, double from, double to) {
      if (reverse) {
        cut_lap(out, backward, from, to, g.feed, back_tabs, tabs.tab_top_z, CutKind::Profile);
      } else {
        cut_lap(out, forward, from, to, g.feed, tabs.tabs, tabs.tab_top_z, CutKind::Profile);
      }
    };

    const double d = depths.rough;
    const std::optional<std::uint32_t> ramped = ramp_laps(params, depths, d, length);
    const std::uint32_t n = ramped.value_or(depths.passes);
    const std::vector<double> levels = pass_z_levels(d, n, 0, n);  // levels[k]: k * (-D) / n

    out.push(Pierce{g.pierce, g.source});
    out.rapid_z_if_needed(params.approach_height_mm);
    // A ramp starts at the stock surface, a plunged contour at its first level. The pass count is
    // at least 1, so levels[1] exists.
    out.zmove_if_needed(ramped ? 0.0 : levels[1]);
    push_cuts(out, g.lead_in, g.feed, CutKind::LeadIn);
    if (ramped) {
      for (std::uint32_t k = 1; k <= n; ++k) lap(!closed && k % 2 == 0, levels[k - 1], levels[k]);
      // The last ramp leaves a sloping floor, so one level lap follows at the rough depth. On an
      // open path it is lap n + 1, which runs backward when n is odd.
      lap(!closed && n % 2 == 1, levels[n], levels[n]);
    } else {
      const std::vector<Seg> lead_back = reverse_path(g.lead_in, g.pierce);
      for (std::uint32_t k = 1; k <= n; ++k) {
        // A closed contour goes back along its lead-in and sinks at the pierce point, which keeps
        // the plunge off the profile. Otherwise cut_lap lowers the tool where the last lap ended,
        // and open paths alternate direction to start there.
        if (k >= 2 && closed && !g.lead_in.empty()) {
          push_cuts(out, lead_back, g.feed, CutKind::LeadOut);
          out.zmove_if_needed(levels[k]);
          push_cuts(out, g.lead_in, g.feed, CutKind::LeadIn);
        }
        lap(!closed && k % 2 == 0, levels[k], levels[k]);
      }
    }
    out.rapid_z_if_needed(params.safe_height_mm);
    if (depths.final_laps) {
      // Saves the path with its reliefs and tabs already in place, so the final laps follow the
      // same track and leave the same tabs standing.
      saved.push_back({g.lead_in, forward, tabs.tabs, g.source, g.pierce, p0, g.feed, tabs.tab_top_z,
                       ramped.has_value()});
    }
  }

  // The mark run from the MarkOn at `i`, engraved at every level; returns
  // the index of its MarkOff (or the plan's end).
  std::size_t engrave_marks(std::span<const ToolpathOp> ops, std::size_t i) {
    const auto& on = std::get<MarkOn>(ops[i]);
    std::vector<Cut> cuts;
    for (++i; i < ops.size() && !std::holds_alternative<MarkOff>(ops[i]); ++i) {
      if (const auto* c = std::get_if<Cut>(&ops[i])) cuts.push_back(*c);
    }
    bool closed = false;
    if (!cuts.empty()) {
      const P last = seg_to(cuts.back().seg);
      const double dx = last.x - on.at.x;
      const double dy = last.y - on.at.y;
      // Ends within 1e-9 count as closed, and such a mark runs the same way at each level; an open
      // one alternates, which avoids a return move.
      closed = dx * dx + dy * dy <= 1e-18;
    }
    std::vector<Seg> segs;
    for (const Cut& c : cuts) segs.push_back(c.seg);
    const std::vector<Seg> back = reverse_path(segs, on.at);
    out.push(on);
    out.rapid_z_if_needed(params.approach_height_mm);
    // plan_milling calls this only when an engraving depth is set; the dereference relies on that.
    const double e = *params.engrave_depth_mm;
    const std::uint32_t levels = depths.engrave_levels;
    for (std::uint32_t k = 1; k <= levels; ++k) {
      out.zmove_if_needed((-e * k) / levels);
      if (closed || (k - 1) % 2 == 0) {
        for (const Cut& c : cuts) out.push(c);
      } else {
        for (std::size_t j = 0; j < back.size(); ++j) {
          // The reversed run holds the cuts last to first, so piece j takes its feed and kind from
          // the cut counted from the end.
          const Cut& from = cuts[cuts.size() - 1 - j];
          out.push(Cut{back[j], from.feed_mm_min, from.kind});
        }
      }
    }
    // Stops on the MarkOff instead of after it, so that the loop in plan_milling writes it and
    // lifts the tool.
    return i;
  }

  void final_laps() {
    if (saved.empty()) return;
    out.push(Comment{"Onion skin: final laps"});
    const double d = depths.rough;
    const double f = depths.full;
    const double rest = f - d;
    for (const FinalLapContour& c : saved) {
      out.rapid_z_if_needed(params.safe_height_mm);
      // A ramped contour goes in directly on its profile; a plunged one returns to the pierce and
      // takes its lead-in again at full depth.
      const P s = c.ramped ? c.profile_start : c.pierce;
      out.push(Rapid{s});
      out.push(Pierce{s, c.source});
      out.rapid_z_if_needed(params.approach_height_mm);
      // The way down leads through the slot already cut, so it uses the faster of the two feeds.
      // It stops the approach height above the rough depth, at -16.6 for a depth of 17.6 and a
      // height of 1, and the rest goes at the plunge feed.
      const double sink = std::isnan(params.plunge_mm_min) ? c.feed_mm_min : std::max(c.feed_mm_min, params.plunge_mm_min);
      out.push(ZMove{params.approach_height_mm - d, sink});
      // The ZMove was pushed directly to give it its own feed, so the height has to be recorded by
      // hand.
      out.z = params.approach_height_mm - d;
      if (c.ramped) {
        std::uint32_t m = 1;
        if (depths.ramps) {
          double per_lap = std::tan(depths.ramp_rad) * c.path.total;
          per_lap = std::isnan(per_lap) ? params.step_down_mm : std::min(params.step_down_mm, per_lap);
          m = mill_pass_count(rest, per_lap);
          if (m > mill_ramp_lap_limit) m = 1;
        }
        out.zmove_if_needed(-d);
        for (std::uint32_t k = 1; k <= m; ++k) {
          // Each lap starts at the height where the one before ended, and the m laps together take
          // the drop from the rough depth to the full one.
          cut_lap(out, c.path, -d - (k - 1) * rest / m, -d - k * rest / m, c.feed_mm_min, c.tabs, c.tab_top_z,
                  CutKind::Profile);
        }
      } else {
        out.zmove_if_needed(-f);
        push_cuts(out, c.lead_in, c.feed_mm_min, CutKind::LeadIn);
      }
      // Levels the floor after the ramps; for a plunged contour this is the one lap that cuts the
      // skin.
      cut_lap(out, c.path, -f, -f, c.feed_mm_min, c.tabs, c.tab_top_z, CutKind::Profile);
      out.rapid_z_if_needed(params.safe_height_mm);
    }
  }
};

}  // namespace

std::uint32_t mill_pass_count(double depth, double step) {
  const std::uint64_t n = base::saturating_cast<std::uint64_t>(std::ceil(depth / step));
  // The clamp works on the 64-bit count, so narrowing it afterwards cannot wrap.
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(n, 1, mill_pass_limit));
}

MilledSheet plan_milling(std::span<const ToolpathOp> sheet_ops, const MillParams& params,
                         const TabTest& gets_tabs, std::span<const ToolpathOp> feature_ops,
                         const ContourReliefTest& wants_relief) {
  SheetMilling m{params, mill_depths(params), gets_tabs, wants_relief, MillOps{}, 0, {}};
  m.out.plunge_mm_min = params.plunge_mm_min;
  m.out.push(RapidZ{params.safe_height_mm});
  m.out.z = params.safe_height_mm;
  // These steps bypass the height tracking, so `z` stays right only because they end at the safe
  // height.
  m.out.ops.insert(m.out.ops.end(), feature_ops.begin(), feature_ops.end());

  std::size_t i = 0;
  while (i < sheet_ops.size()) {
    const ToolpathOp& op = sheet_ops[i];
    if (std::holds_alternative<Pierce>(op)) {
      ContourGroup g;
      i = read_group(sheet_ops, i, g);
      m.mill_group(g);
      // read_group has already moved i past the group, so the increment at the end of the loop
      // must be skipped.
      continue;
    }
    if (std::holds_alternative<MarkOn>(op)) {
      if (params.engrave_depth_mm) {
        i = m.engrave_marks(sheet_ops, i);
      } else {
        while (i < sheet_ops.size() && !std::holds_alternative<MarkOff>(sheet_ops[i])) ++i;
        if (i < sheet_ops.size()) ++i;  // the MarkOff goes with its run
      }
      continue;
    }
    if (std::holds_alternative<MarkOff>(op)) {
      m.out.push(op);
      m.out.rapid_z_if_needed(params.safe_height_mm);
    } else if (std::holds_alternative<Comment>(op) || std::holds_alternative<Rapid>(op) ||
               std::holds_alternative<Cut>(op)) {
      // Steps of other kinds, such as height moves in the plan, are dropped, because the heights
      // are set here.
      m.out.push(op);
    }
    ++i;
  }
  m.final_laps();
  return {std::move(m.out.ops), m.tabs_left_out};
}

}  // namespace torvane::cam
