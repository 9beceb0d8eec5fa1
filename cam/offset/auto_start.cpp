/*
 * Finds where the cut of a part's outline can begin and which points its leads sweep. The outline
 * is offset by half the cut width, and candidate starts on that loop are tried in order against
 * the part's own contours. The leads of the start found, or of the user's start, are sampled and
 * each sample is ringed with an octagon. The batch function runs this for the parts and their
 * mirrored twins as parallel jobs that share only read-only input.
 */
#include "cam/offset/auto_start.hpp"

#include <array>
#include <cmath>
#include <numbers>

#include "base/parallel.hpp"
#include "cam/offset/kerf.hpp"
#include "cam/offset/measure.hpp"
#include "cam/offset/walks.hpp"
#include "geometry/mirror.hpp"

namespace torvane::cam {

namespace {

// The first kerf loop of the part's outline, if the offset gives loops.
std::optional<kernel::Pline> outline_kerf_loop(const geometry::Part& part, double r) {
  ContourOffset off = offset_for_cut(part.outer.pline, false, r);
  if (off.outcome != OffsetOutcome::Loops || off.loops.empty()) return std::nullopt;
  return std::move(off.loops.front());
}

// The octagon whose sides touch the circle of radius r.
std::array<P, 8> kerf_octagon(double r) {
  // Corners at r / cos 22.5° put the middles of the sides on the circle, so the octagon encloses
  // it: r = 1 gives corners at 1.082.
  const double d = r / 0.9238795325112867;
  std::array<P, 8> out;
  for (int k = 0; k < 8; ++k) {
    const double a = k * std::numbers::pi / 4.0;
    out[static_cast<std::size_t>(k)] = {d * std::cos(a), d * std::sin(a)};
  }
  return out;
}

void append_lead_footprint(const LeadPath& lead, const std::array<P, 8>& octagon,
                           std::vector<P>& out) {
  for (const P& q : sample_segment(lead.start, lead_seg(lead), 0.05))
    for (const P& o : octagon) out.push_back(q + o);
}

}  // namespace

std::optional<PlannedStart> first_clear_start(std::span<const StartCandidate> candidates,
                                              const kernel::Pline& loop,
                                              const kernel::Pline& cut_loop,
                                              const CutSettings& settings,
                                              const LeadObstacles& obstacles, double margin,
                                              double limit) {
  // The order of the candidates is their preference, since the search stops at the first that
  // fits. One without leads is passed over and does not end the search.
  for (const StartCandidate& c : candidates) {
    std::optional<PlannedStart> planned = leads_for_start(loop, cut_loop, c, settings);
    if (!planned) continue;
    if (planned_start_clearance(*planned, obstacles, margin) >= limit) return planned;
  }
  return std::nullopt;
}

std::vector<ContourBox> contour_boxes_of_part(const geometry::Part& part) {
  std::vector<ContourBox> out;
  out.reserve(1 + part.holes.size());
  auto add = [&](const kernel::Pline& pl) {
    // Keeps a pointer to the polyline, so the part must outlive the boxes and its holes must not
    // be moved meanwhile.
    out.push_back(ContourBox{&pl, kernel::pline_extents(pl).value_or(part.bbox)});
  };
  add(part.outer.pline);
  for (const geometry::Contour& h : part.holes) add(h.pline);
  return out;
}

std::optional<PlannedStart> auto_start_for_part(const geometry::Part& part,
                                                const CutSettings& settings) {
  const double r = settings.cut_width_mm / 2.0;
  const std::optional<kernel::Pline> loop = outline_kerf_loop(part, r);
  if (!loop) return std::nullopt;
  // The candidates are chosen on the loop as offset, while the leads also need it in the cutting
  // direction, so both are kept.
  const kernel::Pline cut_loop = cut_loop_copy(*loop, settings.cut_direction);
  const LeadObstacles obstacles{std::nullopt, contour_boxes_of_part(part)};
  const std::vector<StartCandidate> candidates = choose_start_points(*loop, r);
  // The start sits on the kerf loop, about r from the outline, so the limit is a little under r to
  // let rounding through. A 0.2 mm cut asks for 0.0999 mm, with a margin of 0.125.
  return first_clear_start(candidates, *loop, cut_loop, settings, obstacles, r + 0.025, r - 0.0001);
}

std::vector<P> lead_footprint_points(const geometry::Part& part,
                                     const std::optional<CutSettings>& settings,
                                     std::optional<P> start) {
  if (!settings) return {};
  const double r = settings->cut_width_mm / 2.0;
  std::optional<PlannedStart> planned;
  if (start) {
    const std::optional<kernel::Pline> loop = outline_kerf_loop(part, r);
    if (!loop) return {};
    // The user's start is relative to the middle of the box, so that is added before snapping to
    // the kerf loop.
    const P centre = 0.5 * (part.bbox.min + part.bbox.max);
    const std::optional<StartCandidate> snapped = snap_start_point(*loop, centre + *start);
    if (!snapped) return {};
    planned = leads_for_start(*loop, cut_loop_copy(*loop, settings->cut_direction), *snapped, *settings);
  } else {
    planned = auto_start_for_part(part, *settings);
  }
  // Covers both branches: a user's start whose leads cannot be built, and a part without an
  // automatic start.
  if (!planned) return {};
  const std::array<P, 8> octagon = kerf_octagon(r);
  std::vector<P> out;
  append_lead_footprint(planned->lead_in, octagon, out);
  if (planned->lead_out) append_lead_footprint(*planned->lead_out, octagon, out);
  out.push_back(planned->start.at - settings->cut_width_mm * planned->start.normal);
  return out;
}

std::optional<P> footprint_start(const geometry::Part& part,
                                 std::span<const core::StartPoint> starts, bool mirrored) {
  for (const core::StartPoint& s : starts) {
    if (s.part_id != part.id || s.contour_id != part.outer.id) continue;
    return mirrored ? P{-s.at.x, s.at.y} : s.at;
  }
  return std::nullopt;
}

LeadFootprints lead_footprints_of_parts(std::span<const geometry::Part> parts,
                                        std::span<const bool> has_mirrored_copy,
                                        const std::optional<CutSettings>& settings,
                                        std::span<const core::StartPoint> starts) {
  const std::size_t n = parts.size();
  LeadFootprints out;
  // Sized before the jobs start, so no entry moves while threads write to the lists.
  out.parts.resize(n);
  out.mirrored.resize(n);
  // Jobs 0..n-1 are the parts, n..2n-1 their twins; each writes only its own entry.
  auto job = [&](std::size_t i) {
    // With 3 parts, job 4 is the twin of part 1. Without parts the range is empty, so this never
    // divides by zero.
    const std::size_t k = i % n;
    if (i < n) {
      out.parts[k] = lead_footprint_points(parts[k], settings, footprint_start(parts[k], starts, false));
    } else if (k < has_mirrored_copy.size() && has_mirrored_copy[k]) {
      // Parts beyond the end of the flag list count as having no twin, and their entries stay
      // empty.
      out.mirrored[k] = lead_footprint_points(geometry::mirror_part(parts[k]), settings,
                                              footprint_start(parts[k], starts, true));
    }
  };
  // The fallback repeats jobs that may already have run. That gives the same result, because a job
  // depends only on its input and overwrites its own entry.
  if (!base::parallel_for(0, 2 * n, 0, job)) {
    // The pool could not run every job: finish them on this thread.
    for (std::size_t i = 0; i < 2 * n; ++i) job(i);
  }
  return out;
}

}  // namespace torvane::cam
