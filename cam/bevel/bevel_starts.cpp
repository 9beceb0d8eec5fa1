#include "cam/bevel/bevel_starts.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "cam/offset/arc_sweep.hpp"
#include "cam/bevel/bevel_table.hpp"
#include "cam/bevel/bevel_traces.hpp"
#include "cam/offset/measure.hpp"
#include "cam/offset/plane.hpp"
#include "kernel/arc_math.hpp"

namespace torvane::cam {

namespace {

using kernel::arc_math::cross;
using kernel::arc_math::dot;

constexpr double level_tilt_deg = 0.01;
constexpr double start_sample_mm = 0.05;
constexpr double region_sample_mm = 1.0;
constexpr double start_same_sq = 1e-10;
constexpr double remaining_mm = 1e-5;
constexpr double tilt_run_up_mm = 5.0;
constexpr double search_step_mm = 2.0;
constexpr double open_lead_tilted_mm = 5.0;
constexpr double starts_deg_rad = std::numbers::pi / 180;

bool is_tilted(double tilt_deg) { return std::fabs(tilt_deg) > level_tilt_deg; }

geometry::Issue start_failure(std::string message, std::optional<P> at) {
  return {geometry::Severity::Error, geometry::IssueCode::Bevel, std::move(message), std::nullopt, std::nullopt, at};
}

// The fraction of the piece at which it comes nearest to q: a line's
// projection, an arc's share of its sweep up to q's angle, clamped to 0..1.
double fraction_toward(const PathPiece& piece, P q) {
  if (const auto* a = std::get_if<Arc>(&piece.seg)) {
    const double sweep = arc_sweep_angle(piece.from, a->to, a->center, a->ccw);
    const P r0 = piece.from - a->center;
    const P rq = q - a->center;
    double turn = std::atan2(cross(r0, rq), dot(r0, rq));
    if (a->ccw && turn < 0) turn += 2 * std::numbers::pi;
    if (!a->ccw && turn > 0) turn -= 2 * std::numbers::pi;
    if (!(sweep != 0)) return 0.0;
    return std::clamp(turn / sweep, 0.0, 1.0);
  }
  const P d = seg_to(piece.seg) - piece.from;
  const double dd = dot(d, d);
  if (!(dd > 0)) return 0.0;
  return std::clamp(dot(q - piece.from, d) / dd, 0.0, 1.0);
}

// The piece of `path` where a closed chain starts, and the fraction of it.
std::pair<std::size_t, double> chain_start_point(std::span<const CutPiece> path, std::optional<P> wanted) {
  std::optional<std::size_t> first_profile;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i].kind == CutKind::Profile) {
      first_profile = i;
      break;
    }
  }
  if (!first_profile) return {0, 0.0};
  if (wanted) {
    const CutPiece& first = path[*first_profile];
    const std::vector<P> samples = sample_segment(first.piece.from, first.piece.seg, start_sample_mm);
    const P seed = nearest_sample(std::span(samples).subspan(1), samples.front(), *wanted);
    const auto [index, near] =
        nearest_profile_point(path.subspan(*first_profile + 1), *first_profile + 1, {*first_profile, seed}, *wanted);
    return {index, fraction_toward(path[index].piece, near)};
  }
  // Lines before arcs, then the longer piece; later pieces win ties.
  std::size_t best = *first_profile;
  bool best_line = false;
  double best_len = -1.0;
  for (std::size_t i = *first_profile; i < path.size(); ++i) {
    if (path[i].kind != CutKind::Profile) continue;
    const bool line = std::holds_alternative<Line>(path[i].piece.seg);
    const double len = piece_length(path[i].piece);
    if ((line && !best_line) || (line == best_line && len >= best_len)) {
      best = i;
      best_line = line;
      best_len = len;
    }
  }
  return {best, 0.5};
}

// The part of the cut piece between distances a and b along it.
void append_part(std::vector<CutPiece>& out, const CutPiece& piece, double a, double b) {
  for (const PathPiece& part : slice_pieces(std::span(&piece.piece, 1), a, b)) {
    CutPiece cut = piece;
    cut.piece = part;
    out.push_back(cut);
  }
}

// The path begun and ended at fraction f of piece `index`.
std::vector<CutPiece> turned_path(std::span<const CutPiece> path, std::size_t index, double f) {
  std::vector<CutPiece> out;
  out.reserve(path.size() + 1);
  const double len = piece_length(path[index].piece);
  append_part(out, path[index], f * len, len);
  for (std::size_t i = index + 1; i < path.size(); ++i) out.push_back(path[i]);
  for (std::size_t i = 0; i < index; ++i) out.push_back(path[i]);
  append_part(out, path[index], 0.0, f * len);
  return out;
}

void append_overcut(std::vector<CutPiece>& path, double overcut_mm) {
  double left = overcut_mm;
  const std::size_t n = path.size();
  for (std::size_t i = 0; i < n && left > remaining_mm; ++i) {
    CutPiece piece = path[i];
    const double len = piece_length(piece.piece);
    if (!(len > 0)) continue;
    piece.kind = CutKind::Overcut;
    if (len <= left) {
      left -= len;
    } else {
      piece.piece = split_piece_at(piece.piece, left / len);
      left = 0;
    }
    path.push_back(piece);
  }
}

// The feed at which a run of `len` mm lasts at least as long as the head
// takes to tilt by `tilt_deg`.
double tilting_feed(double feed, double len, double tilt_deg, const BevelSetup& setup) {
  if (!(setup.tilt_speed_deg_s > 0)) return feed;
  return std::fmin(feed, 60 * len / (std::fabs(tilt_deg) / setup.tilt_speed_deg_s));
}

// A beam trace of an earlier cut: the segment from where the tilted beam
// enters the top of the plate to where it leaves the bottom (a point when
// the head is level).
struct BeamSample {
  P top;
  P bottom;
};

std::vector<BeamSample> earlier_cut_samples(std::span<const ToolpathOp> ops, const BevelSetup& setup) {
  std::vector<BeamSample> out;
  const double h = setup.pivot_height_mm;
  const double depth = setup.pivot_height_mm + setup.thickness_mm;
  const auto cut = [&](const Seg& seg, P at, double t0, double t1) {
    const PathPiece piece{seg, at};
    const double len = piece_length(piece);
    const double c = std::ceil(len);
    const std::size_t m = c >= 1 ? static_cast<std::size_t>(std::min(c, 1e6)) : 1;
    for (std::size_t k = 0; k <= m; ++k) {
      const double f = static_cast<double>(k) / static_cast<double>(m);
      const P p = point_at_fraction(piece, f);
      const double tau = t0 + (t1 - t0) * f;
      if (!is_tilted(tau)) {
        out.push_back({p, p});
        continue;
      }
      const P t = tangent_at_fraction(piece, f);
      const P q = P{t.y, -t.x} * (tau < 0 ? -1.0 : 1.0);
      const double k_tan = std::tan(bevel_angle_for_tilt(setup.rows, std::fabs(tau)) * starts_deg_rad);
      out.push_back({p + q * (k_tan * h), p + q * (k_tan * depth)});
    }
  };
  walk_head(ops, P{0, 0}, cut, [](const ToolpathOp&) {});
  return out;
}

bool near_other_part(const StartContext& ctx, P p, double radius) {
  return ctx.near_neighbour && ctx.near_neighbour(p, radius);
}

// The pierce of an open chain on plasma: the first lead length a, a + 2, ...
// (up to the longest lead) whose pierce point stays clear of the earlier
// cuts, the cut-away regions and the other parts.
std::optional<P> search_open_pierce(const StartContext& ctx, P s, P t, double a) {
  const std::vector<BeamSample> samples = earlier_cut_samples(ctx.emitted, ctx.setup);
  const double w = ctx.settings.cut_width_mm;
  const double clearance = ctx.distances.pierce_clearance_mm;
  const auto clear = [&](P p, double x) {
    for (const BeamSample& b : samples) {
      if (kernel::point_segment_distance(p, b.top, b.bottom).distance < clearance) return false;
    }
    for (const kernel::Pline& region : ctx.cut_away) {
      if (kernel::pline_contains_point(region, p)) return false;
    }
    if (near_other_part(ctx, p, w / 2 + 1)) return false;
    const double n = std::ceil(x);
    const std::size_t steps = n >= 1 ? static_cast<std::size_t>(n) : 1;
    for (std::size_t k = 1; k < steps; ++k) {
      if (near_other_part(ctx, s - t * (static_cast<double>(k) * x / n), w / 2 - 0.05)) return false;
    }
    return true;
  };
  for (int k = 0;; ++k) {
    const double x = a + search_step_mm * k;
    if (!(x <= ctx.distances.longest_lead_mm)) return std::nullopt;
    const P p = s - t * x;
    if (clear(p, x)) return p;
  }
}

// The lead as path pieces from the pierce point to s (an arc lead about its
// centre, else a line), and the pierce point.
struct BevelLeadIn {
  PathPiece piece;
  P pierce;
};

BevelLeadIn closed_lead_in(const core::Lead& lead, P s, P t, P n) {
  if (lead.kind == core::LeadKind::Arc) {
    const double r = lead.radius_mm;
    const P c = s + n * r;
    const P p = c - t * r;
    return {{Arc{s, c, cross(t, n) > 0}, p}, p};
  }
  const P p = s + n * lead.length_mm;
  return {{Line{s}, p}, p};
}

}  // namespace

core::Lead lead_size(const core::Lead& lead, P at, double tilt_deg, const BevelLoop& loop, const BevelSetup& setup,
                     const CutSettings& settings) {
  const double e = std::fabs(tilt_deg);
  const double w = settings.cut_width_mm;
  double f = 0.0;
  if (e > level_tilt_deg) {
    const double psi = bevel_angle_for_tilt(setup.rows, e);
    const core::BevelRow row = bevel_row_for_angle(setup.rows, psi, w, settings.feed_mm_min);
    f = row.kerf_mm / (2 * std::cos(psi * starts_deg_rad));
  }
  const bool inside = kernel::pline_contains_point(loop.contour, at);
  const auto near = kernel::pline_closest_point(loop.contour, at);
  const double dist = near ? near->distance : 0.0;
  const double m = (loop.is_hole != inside ? dist : -dist) + std::max(f, w / 2) + 1;
  core::Lead out = lead;
  out.length_mm = std::max(lead.length_mm, m);
  out.radius_mm = std::max(lead.radius_mm, m);
  if (e > level_tilt_deg) {
    // A tilted start takes an arc. A Line lead's radius means nothing, so its
    // length stands in for it; and the arc keeps some size even where the
    // path lies far out on the scrap side: an arc of no radius has no
    // direction to run up along, and the head would never tilt.
    if (lead.kind == core::LeadKind::Line) out.radius_mm = std::max(lead.length_mm, m);
    out.radius_mm = std::max(out.radius_mm, std::max(f, w / 2));
    out.kind = core::LeadKind::Arc;
  }
  return out;
}

expected<ChainStart, geometry::Issue> place_chain_start(const StartContext& ctx, std::vector<CutPiece> path,
                                                        bool closed) {
  const BevelLoop& loop = ctx.loop;
  const core::CutDirection direction = ctx.settings.cut_direction;
  const double feed = loop.feed_mm_min;
  if (closed && !path.empty()) {
    const auto [index, f] = chain_start_point(path, loop.start);
    path = turned_path(path, index, f);
    append_overcut(path, ctx.settings.overcut_mm);
  }
  const P s = path.empty() ? P{0, 0} : path.front().piece.from;
  const P t = path.empty() ? P{0, 0} : tangent_at_fraction(path.front().piece, 0.0);
  const double t0 = path.empty() ? 0.0 : path.front().tilt_from_deg;
  const P n = scrap_side_normal(t, direction);

  // The lead-in, from the pierce point P to the path's start.
  PathPiece lead;
  P p;
  if (closed) {
    const BevelLeadIn lp = closed_lead_in(lead_size(loop.lead_in, s, t0, loop, ctx.setup, ctx.settings), s, t, n);
    lead = lp.piece;
    p = lp.pierce;
  } else {
    const double a = is_tilted(t0) ? std::max(ctx.distances.lead_mm, open_lead_tilted_mm) : ctx.distances.lead_mm;
    if (ctx.settings.process == core::Process::Plasma) {
      const auto found = search_open_pierce(ctx, s, t, a);
      if (!found) {
        return unexpected(start_failure(
            "There's no solid plate to start this side's next pass on: the cuts before it have taken it, or a part "
            "is in the way. Move the part away from its neighbours, or change the bevel.",
            s));
      }
      p = *found;
    } else {
      p = s - t * a;
    }
    lead = {Line{s}, p};
  }

  ChainStart out;
  out.pieces.reserve(path.size() + 3);
  if (!is_tilted(t0)) {
    out.pieces.push_back({lead, 0.0, 0.0, feed, CutKind::LeadIn});
    out.pierce = p;
  } else if (closed) {
    const P d = tangent_at_fraction(lead, 0.0);
    const P run_up = p - d * tilt_run_up_mm;
    out.pierce = run_up;
    if (squared_distance(run_up, p) > start_same_sq) {
      const PathPiece rise{Line{p}, run_up};
      for (CutPiece& piece : cut_pieces_with_tilt_ramp(std::span(&rise, 1), 0.0, t0,
                                                       tilting_feed(feed, piece_length(rise), t0, ctx.setup),
                                                       CutKind::LeadIn)) {
        out.pieces.push_back(piece);
      }
    }
    // At full tilt the lead-in is a bevel cut: it takes the bevel row's feed,
    // as the path it runs onto does, so that the profile starts behind a
    // complete cut.
    out.pieces.push_back({lead, t0, t0, std::fmin(feed, path.front().feed_mm_min), CutKind::LeadIn});
  } else {
    out.pieces.push_back(
        {lead, 0.0, t0, tilting_feed(feed, piece_length(lead), t0, ctx.setup), CutKind::LeadIn});
    out.pierce = p;
  }
  if (is_tilted(t0) && loop.is_hole && !kernel::pline_contains_point(loop.contour, out.pierce)) {
    return unexpected(start_failure(
        "This hole is too small to start its bevel in: the torch must pierce level inside it and tilt before it "
        "cuts. Make the bevel smaller, or the hole bigger.",
        std::nullopt));
  }

  const bool has_path = !path.empty();
  const CutPiece last = has_path ? path.back() : CutPiece{};
  out.pieces.insert(out.pieces.end(), path.begin(), path.end());
  if (!has_path) return out;

  const P e = seg_to(last.piece.seg);
  const P te = tangent_at_fraction(last.piece, 1.0);
  const double tilt_end = last.tilt_to_deg;
  // A tilted lead-out is a bevel cut like the lead-in: the row's feed.
  const double out_feed = is_tilted(tilt_end) ? std::fmin(feed, last.feed_mm_min) : feed;
  if (closed) {
    if (!loop.lead_out) return out;
    core::Lead l = *loop.lead_out;
    if (is_tilted(tilt_end)) l = lead_size(l, e, tilt_end, loop, ctx.setup, ctx.settings);
    const P ne = scrap_side_normal(te, direction);
    PathPiece out_lead;
    if (l.kind == core::LeadKind::Arc) {
      const P c = e + ne * l.radius_mm;
      out_lead = {Arc{c + te * l.radius_mm, c, cross(te, ne) > 0}, e};
    } else {
      out_lead = {Line{e + ne * l.length_mm}, e};
    }
    out.pieces.push_back({out_lead, tilt_end, tilt_end, out_feed, CutKind::LeadOut});
    return out;
  }
  double d = std::max(loop.lead_in.length_mm, 1.0);
  if (loop.lead_out) d = loop.lead_out->kind == core::LeadKind::Line ? loop.lead_out->length_mm : loop.lead_out->radius_mm;
  out.pieces.push_back({{Line{e + te * d}, e}, tilt_end, tilt_end, out_feed, CutKind::LeadOut});
  return out;
}

void record_cut_region(std::span<const CutPiece> path, const PierceSource& source, const BevelSetup& setup,
                       std::vector<kernel::Pline>& regions) {
  if (path.empty()) return;
  const P start = path.front().piece.from;
  std::vector<ToolpathOp> ops;
  ops.reserve(path.size() + 3);
  ops.emplace_back(Tilt{path.front().tilt_from_deg, 0.0});
  ops.emplace_back(Pierce{start, source});
  for (ToolpathOp& op : cut_pieces_to_ops(path)) ops.push_back(std::move(op));
  ops.emplace_back(TorchOff{});
  std::vector<P> points;
  for (const CutPiece& piece : path) {
    for (const P q : sample_segment(piece.piece.from, piece.piece.seg, region_sample_mm)) {
      if (points.empty() || squared_distance(points.back(), q) > start_same_sq) points.push_back(q);
    }
  }
  for (kernel::Pline& region : closed_traces(std::move(points), tilted_cut_bottom_paths(ops, start, setup))) {
    regions.push_back(std::move(region));
  }
}

}  // namespace torvane::cam
