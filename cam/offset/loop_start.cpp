#include "cam/offset/loop_start.hpp"

#include <cmath>
#include <string>

#include <fmt/format.h>

#include "base/order.hpp"
#include "cam/offset/auto_start.hpp"
#include "cam/offset/inscribed_circle.hpp"
#include "cam/offset/walks.hpp"
#include "geometry/feature_check.hpp"
#include "geometry/place.hpp"

namespace torvane::cam {

namespace {

// The leads and feed a contour is cut with, and whether its loop is pierced
// at a circle's centre.
struct ContourLeads {
  CutSettings settings;  // lead_in, lead_out and small-hole rules applied
  double feed = 0.0;
  std::optional<P> centre_pierce;
};

double lead_size(const core::Lead& l) {
  return l.kind == core::LeadKind::Line ? l.length_mm : l.radius_mm;
}

void limit_lead(core::Lead& l, double s) {
  l.length_mm = std::fmin(l.length_mm, s);
  l.radius_mm = std::fmin(l.radius_mm, s);
}

const HoleMetrics& hole_metrics_of(LoopStartTables& tables, const CutSettings& settings,
                                   const PlacedPart& copy, const geometry::Contour& drawn,
                                   std::span<const kernel::Pline> loops) {
  const ContourKey key{copy.part->id, drawn.id};
  if (auto it = tables.hole_metrics.find(key); it != tables.hole_metrics.end()) return it->second;
  ++tables.hole_metric_computations;
  HoleMetrics m;
  m.box = kernel::pline_extents(drawn.pline).value_or(kernel::Rect{});
  const bool router = settings.process == core::Process::Mill;
  const kernel::Pline& sought = router && !loops.empty() ? loops.front() : drawn.pline;
  m.inscribed_radius = largest_inscribed_circle(sought, 0.025);
  return tables.hole_metrics.emplace(key, m).first->second;
}

ContourLeads contour_leads(const CutSettings& settings, LoopStartTables& tables,
                           const PlacedPart& copy, const PlacedContour& contour,
                           const geometry::Contour& drawn, std::span<const kernel::Pline> loops,
                           bool centre_pierce = true) {
  ContourLeads out{settings, settings.feed_mm_min, std::nullopt};
  if (contour.role != geometry::ContourRole::Hole) return out;
  const HoleMetrics& m = hole_metrics_of(tables, settings, copy, drawn, loops);
  if (settings.small_holes) {
    const double side = std::fmax(m.box.max.x - m.box.min.x, m.box.max.y - m.box.min.y);
    if (side <= settings.small_holes->max_size_mm + 0.00001) {
      out.settings.lead_in = settings.small_holes->lead_in;
      out.settings.lead_out = settings.small_holes->lead_out;
      out.feed = settings.feed_mm_min * settings.small_holes->feed_percent / 100.0;
    }
  }
  const double s = 0.4 * m.inscribed_radius;
  if (centre_pierce && loops.size() == 1 && lead_size(out.settings.lead_in) > s) {
    if (auto circle = geometry::pline_as_circle(loops.front())) {
      out.centre_pierce = circle->center;
      out.settings.lead_out.reset();
      return out;
    }
  }
  limit_lead(out.settings.lead_in, s);
  if (out.settings.lead_out) limit_lead(*out.settings.lead_out, s);
  return out;
}

StartCandidate placed_candidate(const PlacedPart& copy, const StartCandidate& c) {
  const P ref = geometry::part_reference_point(*copy.part);
  const geometry::CosSin cs = geometry::rotation_cos_sin(copy.placement.rotation_deg);
  auto turn = [&](P v) { return P{v.x * cs.cos - v.y * cs.sin, v.x * cs.sin + v.y * cs.cos}; };
  return StartCandidate{geometry::place_point(copy.placement, ref, c.at), turn(c.dir), turn(c.normal)};
}

std::string conflict_message(const CutSettings& settings, bool user_start, bool has_lead_out) {
  const bool router = settings.process == core::Process::Mill;
  const char* noun = has_lead_out ? "lead-in and lead-out" : "lead-in";
  const char* reach = router ? "the tool's radius" : "half a kerf";
  std::string m =
      user_start
          ? fmt::format("The {} at the start you placed comes within {} of another part or the sheet "
                        "edge. Drag the start somewhere else, or make the {} shorter.",
                        noun, reach, noun)
          : fmt::format("Every {} spot for this cut comes within {} of another part or the sheet "
                        "edge. Torvane used the one with the most room. Move the part, or make the {} "
                        "shorter.",
                        noun, reach, noun);
  if (router)
    m = fmt::format("{} On a router the {} is cut on every pass, so Torvane won't write the file "
                    "until it clears.",
                    m, noun);
  return m;
}

}  // namespace

ContourLeadSettings bevel_contour_leads(const CutSettings& settings, LoopStartTables& tables, const PlacedPart& copy,
                                        const PlacedContour& contour, const geometry::Contour& drawn) {
  const ContourLeads leads = contour_leads(settings, tables, copy, contour, drawn, {}, false);
  return {leads.settings.lead_in, leads.settings.lead_out, leads.feed};
}

ContourStarts plan_contour_starts(const CutSettings& settings, const LeadObstacles& obstacles,
                                  LoopStartTables& tables, const PlacedPart& copy,
                                  const PlacedContour& contour, const geometry::Contour& drawn,
                                  std::span<const kernel::Pline> loops, std::optional<P> user_at) {
  ContourStarts out;
  const double r = settings.cut_width_mm / 2.0;
  const double margin = r + 0.025;
  const double limit = r - 0.0001;
  const ContourLeads leads = contour_leads(settings, tables, copy, contour, drawn, loops);
  const P ref = geometry::part_reference_point(*copy.part);

  std::optional<P> user_point;
  std::optional<std::size_t> user_loop;
  if (user_at) {
    user_point = geometry::place_point(copy.placement, ref, ref + *user_at);
    double best = 0.0;
    for (std::size_t i = 0; i < loops.size(); ++i) {
      const auto near = kernel::pline_closest_point(loops[i], *user_point);
      if (!near) continue;
      if (!user_loop || base::total_less(near->distance, best)) {
        user_loop = i;
        best = near->distance;
      }
    }
  }
  std::optional<StartCandidate> auto_start;
  if (!user_at && contour.role == geometry::ContourRole::Outer && !copy.placement.mirrored) {
    auto it = tables.auto_starts.find(copy.part->id);
    if (it == tables.auto_starts.end())
      it = tables.auto_starts.emplace(copy.part->id, auto_start_for_part(*copy.part, settings)).first;
    if (it->second) auto_start = placed_candidate(copy, it->second->start);
  }

  for (std::size_t i = 0; i < loops.size(); ++i) {
    const kernel::Pline& loop = loops[i];
    const kernel::Pline cut_loop = cut_loop_copy(loop, settings.cut_direction);
    std::vector<StartCandidate> candidates;
    const bool user_here = user_loop && *user_loop == i;
    if (user_here) {
      if (auto s = snap_start_point(loop, *user_point)) candidates.push_back(*s);
    } else {
      if (auto_start) candidates.push_back(*auto_start);
      const auto more = choose_start_points(loop, r);
      candidates.insert(candidates.end(), more.begin(), more.end());
    }

    std::optional<PlannedStart> taken;
    std::optional<PlannedStart> roomiest;
    double room = 0.0;
    for (const StartCandidate& c : candidates) {
      std::optional<PlannedStart> planned =
          leads.centre_pierce ? std::optional(centre_pierce_leads(*leads.centre_pierce, c, leads.settings))
                              : leads_for_start(loop, cut_loop, c, leads.settings);
      if (!planned) continue;
      const double clear = planned_start_clearance(*planned, obstacles, margin);
      if (clear >= limit) {
        taken = planned;
        break;
      }
      // A clearance that is not a number never wins, nor keeps, the most room.
      const bool better = !roomiest || (std::isnan(room) && !std::isnan(clear)) || clear > room;
      if (better) {
        roomiest = planned;
        room = clear;
      }
    }
    if (!taken) {
      if (roomiest) {
        taken = roomiest;
      } else {
        PlannedStart first;
        const P v = loop.vertices.empty() ? P{} : kernel::vertex_point(loop.vertices.front());
        first.start = StartCandidate{v, {}, {}};
        first.lead_in.start = v;
        first.lead_in.end = v;
        taken = first;
      }
      geometry::Issue issue;
      issue.severity = settings.process == core::Process::Mill ? geometry::Severity::Error
                                                               : geometry::Severity::Warning;
      issue.code = geometry::IssueCode::LeadInConflict;
      issue.message = conflict_message(settings, user_here, leads.settings.lead_out.has_value());
      issue.part_id = copy.part->id;
      issue.instance_id = copy.instance_id;
      issue.at = taken->lead_in.start;
      out.issues.push_back(std::move(issue));
    }
    out.loops.push_back(LoopStart{*taken, leads.feed});
  }
  return out;
}

}  // namespace torvane::cam
