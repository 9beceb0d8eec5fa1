/*
 * Picks, for each kerf loop of a placed contour, where it is pierced and how the cut leads in and
 * out. The contour's leads and feed are settled first, from the settings and the hole's
 * measurements; then each loop's candidate spots are tried in order of preference against the
 * obstacles, the other copies and the copy's own contours. When no spot passes, a fallback is
 * still chosen and an issue recorded, so every loop yields one start. Measurements and automatic
 * starts are kept in the caller's tables without the settings in their keys, so one set of tables
 * must serve one set of settings.
 */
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
  // In the placed frame, like the loops. Whenever it is set the lead-out has been dropped, and
  // every candidate is led in from this one point.
  std::optional<P> centre_pierce;
  // A hole no wider than a pierce's crater: pierced at `centre_pierce`, the
  // middle of its widest spot, which its start lies nearest to.
  bool narrow = false;
  bool thinner_than_plate = false;  // a plasma hole narrower than the plate is thick
};

double lead_size(const core::Lead& l) {
  return l.kind == core::LeadKind::Line ? l.length_mm : l.radius_mm;
}

// Caps both sizes, so the limit holds whichever one the lead's kind uses: with s 1.6, a length of
// 5 becomes 1.6 and a length of 1 stays.
void limit_lead(core::Lead& l, double s) {
  l.length_mm = std::fmin(l.length_mm, s);
  l.radius_mm = std::fmin(l.radius_mm, s);
}

void scale_lead(core::Lead& l, double f) {
  l.length_mm *= f;
  l.radius_mm *= f;
}

// The leads of `c` with both leads shortened to `share` of their size; at 0
// the pierce lies on the kerf path and there is no lead-out.
std::optional<PlannedStart> shortened_leads(const kernel::Pline& loop, const kernel::Pline& cut_loop,
                                            const StartCandidate& c, CutSettings settings, double share) {
  scale_lead(settings.lead_in, share);
  // An arc of no radius has no centre a program can write.
  if (share <= 0.0) {
    settings.lead_in.kind = core::LeadKind::Line;
    settings.lead_out.reset();
  }
  else if (settings.lead_out) scale_lead(*settings.lead_out, share);
  return leads_for_start(loop, cut_loop, c, settings);
}

// Cheap test before the exact distance: a point outside the box grown by `reach` can be neither
// inside the contour nor within `reach` of it.
bool box_within(const kernel::Rect& e, P at, double reach) {
  return e.min.x - reach <= at.x && at.x <= e.max.x + reach && e.min.y - reach <= at.y && at.y <= e.max.y + reach;
}

// The returned reference points into a std::map, so later insertions for other holes leave it
// valid.
const HoleMetrics& hole_metrics_of(LoopStartTables& tables, const CutSettings& settings,
                                   const PlacedPart& copy, const geometry::Contour& drawn,
                                   std::span<const kernel::Pline> loops) {
  const ContourKey key{copy.part->id, drawn.id};
  if (auto it = tables.hole_metrics.find(key); it != tables.hole_metrics.end()) return it->second;
  ++tables.hole_metric_computations;
  HoleMetrics m;
  m.box = kernel::pline_extents(drawn.pline).value_or(kernel::Rect{});
  const bool router = settings.process == core::Process::Mill;
  // A router's circle is sought in its first kerf loop, when there is one, and the others' in the
  // drawn hole. The centre is used for a pierce only off the router, so there it is in the drawn
  // frame and still has to be placed.
  const kernel::Pline& sought = router && !loops.empty() ? loops.front() : drawn.pline;
  const InscribedCircle circle = largest_inscribed_circle_of(sought, 0.025);
  m.inscribed_radius = circle.radius;
  m.inscribed_centre = circle.centre;
  return tables.hole_metrics.emplace(key, m).first->second;
}

ContourLeads contour_leads(const CutSettings& settings, LoopStartTables& tables,
                           const PlacedPart& copy, const PlacedContour& contour,
                           const geometry::Contour& drawn, std::span<const kernel::Pline> loops,
                           bool centre_pierce = true) {
  // Outlines leave with the settings' own leads and feed; everything below applies to holes alone.
  ContourLeads out{settings, settings.feed_mm_min, std::nullopt};
  if (contour.role != geometry::ContourRole::Hole) return out;
  const HoleMetrics& m = hole_metrics_of(tables, settings, copy, drawn, loops);
  // The hole's width is its smaller side: the inscribed circle's diameter
  // (found to 0.025 mm), never more than the larger side of its box, so a
  // slot counts by its width.
  const double width =
      std::fmin(std::fmax(m.box.max.x - m.box.min.x, m.box.max.y - m.box.min.y), 2.0 * m.inscribed_radius + 0.05);
  if (settings.process == core::Process::Plasma && settings.plate_thickness_mm > 0.0)
    out.thinner_than_plate = 2.0 * m.inscribed_radius < settings.plate_thickness_mm;
  // The small-hole leads replace the usual ones before the limits below, so they are capped as
  // well. A feed of 2000 at 50 percent becomes 1000.
  if (settings.small_holes) {
    const double side = width;
    if (side <= settings.small_holes->max_size_mm + 0.00001) {
      out.settings.lead_in = settings.small_holes->lead_in;
      out.settings.lead_out = settings.small_holes->lead_out;
      out.feed = settings.feed_mm_min * settings.small_holes->feed_percent / 100.0;
    }
  }
  const double s = 0.4 * m.inscribed_radius;
  const double crater = pierce_crater_radius(settings);
  // The crater exceeds half the cut width only on plasma. With a 2 mm kerf the crater is 2, so a
  // hole whose inscribed radius is below 2.025 is pierced in its middle. This comes before the
  // round-hole case, so such a hole is marked narrow even when it is a circle.
  if (centre_pierce && settings.process != core::Process::Mill && crater > settings.cut_width_mm / 2.0 &&
      m.inscribed_radius < crater + 0.025) {
    const P ref = geometry::part_reference_point(*copy.part);
    out.centre_pierce = geometry::place_point(copy.placement, ref, m.inscribed_centre);
    out.narrow = true;
    out.settings.lead_out.reset();
    return out;
  }
  // A lead-in too long for a single round loop moves the pierce to the centre instead of being cut
  // short. With inscribed radius 5 the limit s is 2: a lead-in of 3 goes to the centre, one of 1.5
  // is kept.
  if (centre_pierce && loops.size() == 1 && lead_size(out.settings.lead_in) > s) {
    if (auto circle = geometry::pline_as_circle(loops.front())) {
      out.centre_pierce = circle->center;
      out.settings.lead_out.reset();
      return out;
    }
  }
  // On a torch table the pierce inside a hole keeps a crater off every wall:
  // deep enough off the wall its lead leaves, short of the crater's reach of
  // the wall across (the inscribed circle's diameter away, less its
  // precision).
  double cap = s;
  if (settings.process != core::Process::Mill) {
    const double r = settings.cut_width_mm / 2.0;
    const double deep = crater - r + 0.001;
    const double across = 2.0 * m.inscribed_radius - crater - r - 0.025;
    // With a 2 mm plasma kerf, r is 1, the crater 2 and deep 1.001. Inscribed radius 4 gives s 1.6
    // and across 4.975, so the cap is 1.6; radius 2.1 gives s 0.84 and across 1.175, so the cap
    // rises to 1.001. The far wall has the last word, and the cap never drops below 0.
    cap = std::fmax(0.0, std::fmin(std::fmax(s, deep), across));
  }
  limit_lead(out.settings.lead_in, cap);
  if (out.settings.lead_out) limit_lead(*out.settings.lead_out, cap);
  return out;
}

// The point is turned and moved, the two directions only turned: at 90 degrees (1, 0) becomes (0,
// 1). Mirroring is not applied to the directions, so the caller must pass unmirrored copies only.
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

kernel::Rect drawn_box(const geometry::Contour& drawn) {
  return kernel::pline_extents(drawn.pline).value_or(kernel::Rect{});
}

geometry::Issue hole_warning(const PlacedPart& copy, P at, std::string message) {
  geometry::Issue issue;
  issue.severity = geometry::Severity::Warning;
  issue.code = geometry::IssueCode::HoleTooSmall;
  issue.message = std::move(message);
  issue.part_id = copy.part->id;
  issue.instance_id = copy.instance_id;
  issue.at = at;
  return issue;
}

geometry::Issue pierce_marks_part(const PlacedPart& copy, P at) {
  geometry::Issue issue;
  issue.severity = geometry::Severity::Warning;
  issue.code = geometry::IssueCode::LeadInConflict;
  issue.message = fmt::format(
      "Part {}: the pierce will mark its edge. Give it more room, or make the lead-in longer.", copy.part->name);
  issue.part_id = copy.part->id;
  issue.instance_id = copy.instance_id;
  issue.at = at;
  return issue;
}

// An Error, where a crater on the part's own edge is only a Warning, though both carry the same
// issue code.
geometry::Issue no_room_to_pierce(const PlacedPart& copy, P at) {
  geometry::Issue issue;
  issue.severity = geometry::Severity::Error;
  issue.code = geometry::IssueCode::LeadInConflict;
  issue.message = fmt::format(
      "Part {}: there's no room to pierce without damaging a neighbour. Move it or give it more room.",
      copy.part->name);
  issue.part_id = copy.part->id;
  issue.instance_id = copy.instance_id;
  issue.at = at;
  return issue;
}

}  // namespace

double pierce_crater_radius(const CutSettings& settings) {
  return settings.process == core::Process::Plasma ? settings.cut_width_mm : settings.cut_width_mm / 2.0;
}

bool pierce_damages_neighbour(const PierceNeighbours& neighbours, P at, double crater) {
  // The small allowance lets a pierce exactly one crater away from a contour pass despite
  // rounding.
  const double reach = crater - 0.0001;
  for (std::size_t j = 0; j < neighbours.placed.size(); ++j) {
    if (j == neighbours.own) continue;
    const std::vector<PlacedContour>& contours = neighbours.placed[j];
    // Both flags start afresh for each copy, and the verdict waits until all its contours are
    // seen, since a hole may come after the outline around it. A pierce in another copy's hole, 5
    // mm off the wall with a crater of 2, does no damage; one in its solid material does, however
    // far from an edge.
    bool in_outline = false;
    bool in_hole = false;
    for (const PlacedContour& k : contours) {
      if (!box_within(k.extents, at, reach)) continue;
      if (const auto near = kernel::pline_closest_point(k.pline, at); near && near->distance < reach) return true;
      if (!kernel::pline_contains_point(k.pline, at)) continue;
      if (k.role == geometry::ContourRole::Outer) in_outline = true;
      else in_hole = true;
    }
    if (in_outline && !in_hole) return true;
  }
  return false;
}

// Only nearness to a contour counts here, not being inside one. `own` must be a valid index into
// `placed`.
bool pierce_marks_own_part(const PierceNeighbours& neighbours, P at, double crater) {
  const double reach = crater - 0.0001;
  for (const PlacedContour& k : neighbours.placed[neighbours.own]) {
    if (!box_within(k.extents, at, reach)) continue;
    if (const auto near = kernel::pline_closest_point(k.pline, at); near && near->distance < reach) return true;
  }
  return false;
}

ContourLeadSettings bevel_contour_leads(const CutSettings& settings, LoopStartTables& tables, const PlacedPart& copy,
                                        const PlacedContour& contour, const geometry::Contour& drawn) {
  // With no loops and centre piercing turned off, both centre cases are skipped, so a hole too
  // tight for its leads gets them capped instead.
  const ContourLeads leads = contour_leads(settings, tables, copy, contour, drawn, {}, false);
  return {leads.settings.lead_in, leads.settings.lead_out, leads.feed};
}

ContourStarts plan_contour_starts(const CutSettings& settings, const LeadObstacles& obstacles,
                                  LoopStartTables& tables, const PlacedPart& copy,
                                  const PlacedContour& contour, const geometry::Contour& drawn,
                                  std::span<const kernel::Pline> loops, std::optional<P> user_at,
                                  std::optional<PierceNeighbours> neighbours, std::optional<P> prefer_near) {
  ContourStarts out;
  const double crater = pierce_crater_radius(settings);
  // Without `neighbours` neither this test nor the next one finds harm, and starts are judged by
  // clearance alone.
  auto damages = [&](const PlannedStart& s) {
    return neighbours && pierce_damages_neighbour(*neighbours, s.lead_in.start, crater);
  };
  auto marks_own = [&](const PlannedStart& s) {
    return neighbours && settings.process != core::Process::Mill &&
           pierce_marks_own_part(*neighbours, s.lead_in.start, crater);
  };
  const double r = settings.cut_width_mm / 2.0;
  const double margin = r + 0.025;
  // Slightly under half the cut width, so a start with exactly that clearance is accepted despite
  // rounding.
  const double limit = r - 0.0001;
  const ContourLeads leads = contour_leads(settings, tables, copy, contour, drawn, loops);
  const P ref = geometry::part_reference_point(*copy.part);

  std::optional<P> user_point;
  std::optional<std::size_t> user_loop;
  if (user_at) {
    // `user_at` is an offset from the part's reference point, so that point is added before
    // placing. The nearest loop then takes the user's start; on a tie the earlier loop keeps it.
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
  // `narrow` is set only together with `centre_pierce`, which the dereference relies on.
  if (leads.narrow)
    out.issues.push_back(hole_warning(copy, *leads.centre_pierce,
                                      fmt::format("Part {}: a slot or hole is narrower than the pierce; expect a "
                                                  "damaged edge.",
                                                  copy.part->name)));
  if (leads.thinner_than_plate)
    out.issues.push_back(hole_warning(
        copy, geometry::place_point(copy.placement, ref, 0.5 * (drawn_box(drawn).min + drawn_box(drawn).max)),
        fmt::format("Part {}: a hole is narrower than the plate is thick, so plasma won't cut it cleanly. Drill it "
                    "after cutting.",
                    copy.part->name)));
  std::optional<StartCandidate> auto_start;
  if (!user_at && contour.role == geometry::ContourRole::Outer && !copy.placement.mirrored) {
    auto it = tables.auto_starts.find(copy.part->id);
    // An empty result is stored too, so a part without an automatic start is not worked out again
    // for its next copy.
    if (it == tables.auto_starts.end())
      it = tables.auto_starts.emplace(copy.part->id, auto_start_for_part(*copy.part, settings)).first;
    if (it->second) auto_start = placed_candidate(copy, it->second->start);
  }

  for (std::size_t i = 0; i < loops.size(); ++i) {
    const kernel::Pline& loop = loops[i];
    const kernel::Pline cut_loop = cut_loop_copy(loop, settings.cut_direction);
    // The order is the preference, because the first start to pass every test ends the search. On
    // the user's loop theirs is the only candidate, so a conflict there is reported rather than
    // avoided by moving the start.
    std::vector<StartCandidate> candidates;
    const bool user_here = user_loop && *user_loop == i;
    if (user_here) {
      if (auto s = snap_start_point(loop, *user_point)) candidates.push_back(*s);
    } else {
      if (leads.narrow)
        if (auto s = snap_start_point(loop, *leads.centre_pierce)) candidates.push_back(*s);
      if (prefer_near)
        if (auto s = snap_start_point(loop, *prefer_near)) candidates.push_back(*s);
      if (auto_start) candidates.push_back(*auto_start);
      const auto more = choose_start_points(loop, r);
      candidates.insert(candidates.end(), more.begin(), more.end());
    }

    std::optional<PlannedStart> taken;
    std::optional<PlannedStart> roomiest;
    // The first start that clears and harms no neighbour, though its crater
    // marks the part itself: taken when no start spares the part as well.
    std::optional<PlannedStart> marking;
    double room = 0.0;
    bool roomiest_harms = false;
    for (const StartCandidate& c : candidates) {
      std::optional<PlannedStart> planned =
          leads.centre_pierce ? std::optional(centre_pierce_leads(*leads.centre_pierce, c, leads.settings))
                              : leads_for_start(loop, cut_loop, c, leads.settings);
      if (!planned) continue;
      const double clear = planned_start_clearance(*planned, obstacles, margin);
      const bool harms = damages(*planned);
      // A start with enough room that harms a neighbour is not accepted; it goes on to compete for
      // roomiest below.
      if (clear >= limit && !harms) {
        if (!marks_own(*planned)) {
          taken = planned;
          break;
        }
        if (!marking) marking = planned;
        continue;
      }
      // A clearance that is not a number never wins, nor keeps, the most room.
      // A start that harms no neighbour beats one that does.
      const bool same_harm = roomiest && harms == roomiest_harms;
      // Harm is compared before room: a harmless start with 0.3 clear beats a harmful one with
      // 0.9. Among equals the larger clearance wins, and a tie keeps the earlier candidate.
      const bool better = !roomiest || (roomiest_harms && !harms) ||
                          (same_harm && ((std::isnan(room) && !std::isnan(clear)) || clear > room));
      if (better) {
        roomiest = planned;
        room = clear;
        roomiest_harms = harms;
      }
    }
    // This start clears and harms no neighbour, so no lead-in conflict is raised, only the warning
    // about the marked edge further down.
    if (!taken && marking) {
      taken = marking;
    } else if (!taken) {
      if (roomiest) {
        taken = roomiest;
        // Shorter leads, down to a pierce on the kerf path, before leads
        // that cut where they must not or a pierce that harms a neighbour:
        // the longest that fits at any spot, else a pierce on the kerf path
        // that harms no neighbour, at the roomiest spot when it can. A start
        // the user placed keeps its leads, and a router (whose leads are cut
        // on every pass) its refusal.
        if (!leads.centre_pierce && !user_here && settings.process != core::Process::Mill) {
          // Within each, a pierce whose crater spares the part itself first.
          std::optional<PlannedStart> harmless = shortened_leads(loop, cut_loop, roomiest->start, leads.settings, 0.0);
          if (harmless && damages(*harmless)) harmless.reset();
          std::optional<PlannedStart> fits, fits_marking;
          // Every spot is tried at one share before the next, so a longer lead outranks an earlier
          // candidate: a 4 mm lead is tried at 2, 1, 0.5 and 0 mm. A start that fits but marks the
          // part is remembered while shorter leads are still searched for one that does not.
          for (const double share : {0.5, 0.25, 0.125, 0.0}) {
            for (const StartCandidate& c : candidates) {
              auto shorter = shortened_leads(loop, cut_loop, c, leads.settings, share);
              if (!shorter || damages(*shorter)) continue;
              const bool marks = marks_own(*shorter);
              if (planned_start_clearance(*shorter, obstacles, margin) >= limit) {
                if (!marks) {
                  fits = shorter;
                  break;
                }
                if (!fits_marking) fits_marking = shorter;
              } else if (share == 0.0 && (!harmless || (marks_own(*harmless) && !marks))) {
                harmless = shorter;
              }
            }
            if (fits) break;
          }
          // Sparing the part outranks clearance: a bare pierce that leaves it unmarked is taken
          // before shortened leads that clear but mark it. If all four are empty, the roomiest
          // start stays with its full leads.
          const bool spared = harmless && !marks_own(*harmless);
          if (fits) taken = fits;
          else if (spared) taken = harmless;
          else if (fits_marking) taken = fits_marking;
          else if (harmless) taken = harmless;
        }
      } else {
        // No candidate gave usable leads. A lead-in of no length at the loop's first vertex keeps
        // `loops` at one entry per kerf loop and gives the issue below a position.
        PlannedStart first;
        const P v = loop.vertices.empty() ? P{} : kernel::vertex_point(loop.vertices.front());
        first.start = StartCandidate{v, {}, {}};
        first.lead_in.start = v;
        first.lead_in.end = v;
        taken = first;
      }
      // Raised even when shortened leads now clear, since the leads asked for did not fit. It is
      // placed at the start finally taken, so it must come after the fallback.
      geometry::Issue issue;
      issue.severity = settings.process == core::Process::Mill ? geometry::Severity::Error
                                                               : geometry::Severity::Warning;
      issue.code = geometry::IssueCode::LeadInConflict;
      issue.message = conflict_message(settings, user_here, leads.settings.lead_out.has_value());
      issue.part_id = copy.part->id;
      issue.instance_id = copy.instance_id;
      issue.at = taken->lead_in.start;
      out.issues.push_back(std::move(issue));
      // Comes on top of the conflict warning, when even the start finally taken harms a neighbour.
      // A router needs no second issue, its conflict being an Error already.
      if (settings.process != core::Process::Mill && damages(*taken))
        out.issues.push_back(no_room_to_pierce(copy, taken->lead_in.start));
    }
    // A hole narrower than the pierce has said so already.
    if (!leads.narrow && marks_own(*taken)) out.issues.push_back(pierce_marks_part(copy, taken->lead_in.start));
    // `taken` holds a value on every path here: an accepted start, a marking one, the roomiest or
    // a shortened form of it, or the bare vertex.
    out.loops.push_back(LoopStart{*taken, leads.feed});
  }
  return out;
}

}  // namespace torvane::cam
