#include "post/gcode_motion.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <cmath>
#include <string>

#include "cam/offset/arc_sweep.hpp"
#include "fmt/format.h"

namespace torvane::post {

namespace {

constexpr double tilt_tolerance_deg = 0.01;
constexpr double height_tolerance_mm = 0.01;
// Arcs the writer never produces: a bit more than half a turn.
constexpr double max_arc_sweep = 3.491592653589793;
constexpr double degrees_per_radian = 57.29577951308232;

// A number with `decimals` digits after the point, correctly rounded.
std::string fixed(double value, int decimals) {
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return std::string(buf, r.ptr);
}

// The shortest plain form that reads back as the same number ("45", "38.2").
std::string plain(double value) {
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

// A feed as the user reads it: at most one decimal, no trailing zeros.
std::string plain_number(double value) {
  std::string s = fixed(value, 1);
  if (s.ends_with(".0")) s.resize(s.size() - 2);
  return s;
}

double squared_distance(kernel::P a, kernel::P b) {
  const double dx = a.x - b.x;
  const double dy = a.y - b.y;
  return dx * dx + dy * dy;
}

// The checker's units once the file set them, else the post's.
double file_scale(const GcodeChecker& c) {
  return c.units.value_or(c.post.units) == core::WorkUnits::in ? 25.4 : 1.0;
}

void report_once(GcodeChecker& c, bool& reported, std::size_t line, std::string_view text) {
  if (reported) return;
  reported = true;
  report_problem(c, line, text);
}

bool is_cut(Motion m) { return m != Motion::G0; }

// G10 L20 sets the height (like G92); G10 without L20 only changes offsets.
bool l_is_20(const LineWords& w) {
  return w.l && std::fabs(*w.l - 20.0) <= std::max(std::fabs(*w.l), 20.0) * 1e-9;
}

void check_torch_z(GcodeChecker& c, std::size_t line, bool own, const LineWords& w, double z, bool sets_height,
                   bool offsets_only) {
  if (c.post.heights == core::Heights::Controller) {
    report_problem(c, line, "the file moves Z, but this post leaves every torch height to the controller.");
    return;
  }
  if (!own) {
    report_problem(c, line, "Z moves come only from the post's own lines; Torvane's cuts move in X and Y.");
    return;
  }
  if (sets_height) {
    c.z = z;
  } else if (offsets_only || w.probe) {
    c.z.reset();
  } else if (!w.machine_move && c.motion) {
    if (z < -height_tolerance_mm) report_problem(c, line, "Z goes below the plate.");
    c.z = z;
  }
}

void check_mill_z(GcodeChecker& c, std::size_t line, double z, bool untracked) {
  if (untracked) {
    c.z.reset();
    return;
  }
  const MillLimits& m = *c.mill;
  const double h = c.post.z_zero == core::ZZero::Table ? z - m.thickness_mm : z;
  const double bottom = m.thickness_mm + m.cut_past_mm;
  if (h < -height_tolerance_mm - bottom)
    report_problem(c, line,
                   fmt::format("Z goes to {} mm, below the {} mm bottom of the cut.", fixed(h, 2), fixed(-bottom, 2)));
  if (c.motion == Motion::G0 && h < std::min(m.clearance_mm, 1.0) - height_tolerance_mm)
    report_problem(c, line, "a rapid move (G0) down into the stock.");
  if (h < -height_tolerance_mm && !c.spindle_on)
    report_once(c, c.reported.spindle, line, "the tool goes into the stock with the spindle off.");
  c.z = h;
}

void check_tilt(GcodeChecker& c, std::size_t line, const LineWords& w) {
  const bool xy = w.x || w.y;
  if (!w.a) {
    if (xy && c.motion == Motion::G0 && std::fabs(c.tilt) > tilt_tolerance_deg)
      report_problem(c, line, "a rapid move (G0) with the head tilted.");
    return;
  }
  const double a = *w.a;
  const double max_tilt = c.post.bevel ? c.post.bevel->max_tilt_deg : 0.0;
  if (!std::isfinite(a) || std::fabs(a) > max_tilt + tilt_tolerance_deg)
    report_problem(c, line, fmt::format("the head tilts to {}°, past its largest tilt of {}°.", plain(a), plain(max_tilt)));
  if (!c.motion) {
    report_problem(c, line, "a tilt (A) comes without a move code (G0 to G3).");
  } else if (*c.motion == Motion::G0) {
    if (xy) report_problem(c, line, "the head tilts during a rapid move (G0).");
    else if (c.torch_on)
      report_problem(c, line, "the head tilts with G00 while the torch is on: Torvane tilts only along a cut.");
  } else if (!c.torch_on) {
    report_problem(c, line, "the head tilts along a move with the torch off.");
  }
  c.tilt = a;
}

void check_heights_at_move(GcodeChecker& c, std::size_t line, Motion motion) {
  if (c.mill) {
    if (!c.z) {
      report_once(c, c.reported.height, line,
                  "the tool moves before the file sets its height. Start with a move to the clearance height.");
      if (is_cut(motion) && !c.spindle_on) report_once(c, c.reported.spindle, line, "a cut move with the spindle off.");
      return;
    }
    if (motion == Motion::G0 && *c.z < c.mill->clearance_mm - height_tolerance_mm)
      report_problem(c, line, fmt::format("a rapid move with the tool {} mm over the stock, below the {} mm clearance.",
                                          fixed(*c.z, 2), fixed(c.mill->clearance_mm, 2)));
    else if (is_cut(motion) && !c.spindle_on)
      report_once(c, c.reported.spindle, line, "a cut move with the spindle off.");
    return;
  }
  if (c.post.heights != core::Heights::Program) return;
  if (!c.z) {
    report_once(c, c.reported.height, line,
                "the torch moves before the file sets its height. Start the header with a move to the safe height.");
    return;
  }
  if (motion == Motion::G0 && *c.z < c.post.safe_height_mm - height_tolerance_mm)
    report_problem(c, line, fmt::format("a rapid move with the torch {} mm over the plate, below the {} mm safe height.",
                                        fixed(*c.z, 2), fixed(c.post.safe_height_mm, 2)));
  else if (is_cut(motion) && c.torch_on && *c.z <= height_tolerance_mm)
    report_problem(c, line, "a cut move with the torch at or below the plate.");
}

// With the planned toolpath: the written arc is one of the next planned
// arcs (same end and centre), and it turns the planned way. The writer
// drops arcs too short to write, so a few planned ones may be passed over.
void check_arc_direction(GcodeChecker& c, std::size_t line, kernel::P end, kernel::P center, bool ccw) {
  if (!c.planned_arcs) return;
  const std::vector<PlannedArc>& plan = *c.planned_arcs;
  constexpr std::size_t look_ahead = 64;
  constexpr double same_point_mm2 = 0.01 * 0.01;
  const std::size_t last = std::min(plan.size(), c.next_planned_arc + look_ahead);
  for (std::size_t k = c.next_planned_arc; k < last; ++k) {
    if (squared_distance(plan[k].to, end) > same_point_mm2 || squared_distance(plan[k].center, center) > same_point_mm2)
      continue;
    c.next_planned_arc = k + 1;
    if (plan[k].ccw != ccw)
      report_problem(c, line,
                     fmt::format("the arc turns {} but the toolpath turns {} here, so it would cut the other side of "
                                 "its circle.",
                                 ccw ? "counterclockwise (G3)" : "clockwise (G2)",
                                 ccw ? "clockwise (G2)" : "counterclockwise (G3)"));
    return;
  }
}

void check_arc(GcodeChecker& c, std::size_t line, const LineWords& w, kernel::P s, kernel::P e, bool ccw,
               double scale) {
  if (!w.i || !w.j) {
    report_problem(c, line, "an arc needs both I and J.");
    return;
  }
  kernel::P center{*w.i * scale, *w.j * scale};
  if (c.post.arc_center == core::ArcCenter::Incremental) center = {center.x + s.x, center.y + s.y};
  if (squared_distance(s, e) <= 1e-10) {
    report_problem(c, line, "an arc starts and ends at the same point, which controllers cut as a full circle.");
    return;
  }
  const double r1 = std::sqrt(squared_distance(s, center));
  const double r2 = std::sqrt(squared_distance(e, center));
  if (std::fabs(r1 - r2) > 0.01)
    report_problem(c, line, fmt::format("the arc's radius is {} mm from its start but {} mm from its end.",
                                        fixed(r1, 4), fixed(r2, 4)));
  check_arc_direction(c, line, e, center, ccw);
  const double sweep = std::fabs(cam::arc_sweep_angle(s, e, center, ccw));
  if (sweep > max_arc_sweep)
    report_problem(c, line,
                   fmt::format("the arc turns {} degrees. Torvane never writes arcs over 180 degrees, so this would "
                               "likely cut a nearly full circle.",
                               fixed(sweep * degrees_per_radian, 0)));
  const kernel::P extremes[] = {{center.x + r1, center.y},
                                {center.x, center.y + r1},
                                {center.x - r1, center.y},
                                {center.x, center.y - r1}};
  for (const kernel::P& p : extremes)
    if (std::fabs(cam::arc_sweep_angle(s, p, center, ccw)) < sweep) check_bed_point(c, line, p);
}

// A written feed against a feed the plan gives: the file rounds its F, and
// an inch file to a coarser step.
bool same_feed(double written, double planned) {
  return std::fabs(written - planned) <= planned * 0.01 + 1.5;
}

// A cut with the torch on (any feed move on a mill) faster than the
// preset's feed by more than 20 %, or a torch cut slower than the lowest
// feed the preset allows and at none of the feeds it slows to on purpose:
// once per F. A move that tilts the head may run as slow as the tilt needs
// (`tilting_feed`): its floor is the head's, not the cut's.
void check_cut_feed(GcodeChecker& c, std::size_t line, std::optional<double> tilting_feed) {
  if (!c.preset_feed_mm_min || c.feed_over_reported || (!c.mill && !c.torch_on)) return;
  if (c.feed_mm_min > *c.preset_feed_mm_min * 1.2 + 1e-9) {
    c.feed_over_reported = true;
    report_problem(c, line,
                   fmt::format("the cut feed of {} mm/min is more than 20 % above the preset's {} mm/min.",
                               plain_number(c.feed_mm_min), plain_number(*c.preset_feed_mm_min)));
    return;
  }
  // A router slows its plunges and ramps to any feed: only a torch cut has
  // a lowest feed.
  if (c.mill || !(c.feed_mm_min < c.slowest_feed_mm_min - 1e-9)) return;
  if (tilting_feed && (c.feed_mm_min >= *tilting_feed || same_feed(c.feed_mm_min, *tilting_feed))) return;
  for (double slowed : c.slowed_feeds_mm_min)
    if (same_feed(c.feed_mm_min, slowed)) return;
  c.feed_over_reported = true;
  // Half the feed, unless a tilted head may run slower.
  const bool half = std::fabs(c.slowest_feed_mm_min - *c.preset_feed_mm_min * 0.5) <= 1e-9;
  report_problem(c, line,
                 fmt::format("the cut feed of {} mm/min is below {} mm/min, {} {} mm/min, so the cut's edge would be "
                             "ruined.",
                             plain_number(c.feed_mm_min), plain_number(c.slowest_feed_mm_min),
                             half ? "half the preset's" : "the slowest the bevel feeds allow with the preset's",
                             plain_number(*c.preset_feed_mm_min)));
}

// Marks run at the post's mark feed; any other feed with the marker picked
// is a cut made at the marker's offset: once until the next pick.
void check_marker_pick(GcodeChecker& c, std::size_t line) {
  if (c.mill || !c.pick_patterns || !c.marker_picked || !c.marker_on || c.picked_cut_reported) return;
  if (same_feed(c.feed_mm_min, c.post.mark_feed_mm_min)) return;
  c.picked_cut_reported = true;
  report_problem(c, line,
                 fmt::format("a cut at {} mm/min while the marker is picked (marks run at {} mm/min), so the torch "
                             "would cut at the marker's offset. Pick the torch first.",
                             plain_number(c.feed_mm_min), plain_number(c.post.mark_feed_mm_min)));
}


// The lowest feed of a move from `s` to `e` that tilts the head by the
// line's A: the move must last as long as the tilt at the head's speed.
std::optional<double> tilting_feed(const GcodeChecker& c, const LineWords& w, kernel::P s, kernel::P e) {
  if (!w.a || !c.post.bevel || !(c.post.bevel->tilt_speed_deg_s > 0.0)) return std::nullopt;
  const double turn = std::fabs(*w.a - c.tilt_before_line);
  if (!(turn > tilt_tolerance_deg)) return std::nullopt;
  return 60.0 * std::sqrt(squared_distance(s, e)) * c.post.bevel->tilt_speed_deg_s / turn;
}

// The next planned step, of the few after `next`, that ends at `end`, with
// `next` moved past it; none when the written move ends at none of them
// (the writer drops moves too short to write).
template <class Planned>
const Planned* next_planned(const std::vector<Planned>& plan, std::size_t& next, kernel::P end) {
  constexpr std::size_t look_ahead = 64;
  constexpr double same_point_mm2 = 0.01 * 0.01;
  const std::size_t last = std::min(plan.size(), next + look_ahead);
  for (std::size_t k = next; k < last; ++k) {
    if (squared_distance(plan[k].to, end) > same_point_mm2) continue;
    next = k + 1;
    return &plan[k];
  }
  return nullptr;
}

// With the planned toolpath: a tilted cut ends at the tilt the plan gives
// its end (on the side the post's positive A leans to) and runs no faster
// than the plan's bevel feed.
void check_planned_tilt(GcodeChecker& c, std::size_t line, const LineWords& w, kernel::P end) {
  if (!c.planned_tilts || !c.post.bevel || (!w.a && std::fabs(c.tilt) <= tilt_tolerance_deg)) return;
  const PlannedTilt* planned = next_planned(*c.planned_tilts, c.next_planned_tilt, end);
  if (!planned) return;
  const double sign = c.post.bevel->positive_tilt == core::TiltSide::Right ? -1.0 : 1.0;
  const double wanted = planned->deg * sign;
  if (std::fabs(c.tilt - wanted) > 0.05)
    report_problem(c, line,
                   fmt::format("the head tilts to {}° here but the toolpath tilts it to {}°, so the bevel would come "
                               "out at the wrong angle or on the wrong side.",
                               plain_number(c.tilt), plain_number(wanted)));
  else if (c.feed_mm_min > planned->feed_mm_min && !same_feed(c.feed_mm_min, planned->feed_mm_min))
    report_problem(c, line,
                   fmt::format("the tilted cut runs at {} mm/min but the toolpath's bevel feed here is {} mm/min, so "
                               "the bevel's edge would be ruined.",
                               plain_number(c.feed_mm_min), plain_number(planned->feed_mm_min)));
}

// With the planned toolpath: a ramp into the stock (a move in X or Y and
// Z on a mill) runs no faster than the plan's ramp feed.
void check_planned_ramp(GcodeChecker& c, std::size_t line, const LineWords& w, kernel::P end) {
  if (!c.mill || !w.z || !c.planned_ramps) return;
  const PlannedRamp* planned = next_planned(*c.planned_ramps, c.next_planned_ramp, end);
  if (planned && c.feed_mm_min > planned->feed_mm_min && !same_feed(c.feed_mm_min, planned->feed_mm_min))
    report_problem(c, line,
                   fmt::format("the ramp runs at {} mm/min but the toolpath ramps at {} mm/min here, so the tool "
                               "would go into the stock at the wrong feed.",
                               plain_number(c.feed_mm_min), plain_number(planned->feed_mm_min)));
}

// The X or Y of a line: the position, the bed, the heights, the move itself,
// the feed and the arc.
void check_position(GcodeChecker& c, std::size_t line, const LineWords& w, double scale) {
  if (w.g92 || w.g10) {
    report_problem(c, line,
                   "G92 or G10 shifts X or Y, so Torvane can't check the parts against the bed. Remove the X and Y "
                   "words from that line.");
    return;
  }
  if (w.machine_move || w.probe) {
    c.position.reset();
    return;
  }
  if (!c.motion) {
    report_problem(c, line, "a position comes without a move code (G0 to G3).");
    return;
  }
  const Motion motion = *c.motion;
  if (!c.units) report_once(c, c.reported.units, line, "the units (G70 or G20, G71 or G21) aren't set before the first move.");
  if (!c.absolute_set) report_once(c, c.reported.absolute, line, "absolute positions (G90) aren't set before the first move.");
  const std::optional<kernel::P> start = c.position;
  if (!start && !(w.x && w.y)) {
    report_problem(c, line, "the first move needs both X and Y.");
    return;
  }
  const kernel::P target{w.x ? *w.x * scale : start->x, w.y ? *w.y * scale : start->y};
  check_bed_point(c, line, target);
  check_heights_at_move(c, line, motion);

  if (w.a && is_cut(motion) && start) {
    if (squared_distance(*start, target) <= 0.0025)
      report_problem(c, line,
                     "the head tilts on a cut that doesn't move. Torvane tilts the head only along a cut that goes "
                     "somewhere.");
    c.position = target;
  } else {
    c.position = target;
    if (c.dwell_due && !c.mill) {
      c.dwell_due = false;
      report_problem(c, line, "the torch moves off without the post's pierce dwell, so it won't pierce through.");
    }
    if (motion == Motion::G0) {
      if (c.torch_on) report_problem(c, line, "a rapid move (G0) while the torch is on.");
      if (c.marker_on) report_problem(c, line, "a rapid move (G0) while the marker is on.");
      return;
    }
    if (!start) {
      report_problem(c, line, "a cut move comes before any start position.");
      return;
    }
  }
  if (!c.feed_set) report_once(c, c.reported.feed, line, "a cut move comes before any feed rate (F).");
  check_cut_feed(c, line, tilting_feed(c, w, *start, target));
  check_marker_pick(c, line);
  check_planned_tilt(c, line, w, target);
  check_planned_ramp(c, line, w, target);
  if (motion == Motion::G1) return;
  check_arc(c, line, w, *start, target, motion == Motion::G3, scale);
}

}  // namespace

void check_line_motion(GcodeChecker& c, std::size_t line, bool own, const LineWords& w) {
  if (w.motion) c.motion = w.motion;
  if (w.machine_move && c.post.heights == core::Heights::Program) c.z.reset();
  const double scale = file_scale(c);
  // Axis words of G92, G10, G28/G30/G53 and probes belong to those codes.
  const bool modal_move = !w.g92 && !w.g10 && !w.machine_move && !w.probe;
  // A height with no move code yet: what the controller does with it is its
  // own choice, as for a position.
  if (w.z && modal_move && !c.motion) {
    report_problem(c, line, "a position comes without a move code (G0 to G3).");
    return;
  }

  if (w.z) {
    const bool sets_height = w.g92 || (w.g10 && l_is_20(w));
    const bool offsets_only = w.g10 && !l_is_20(w);
    const double z = *w.z * scale;
    if (c.mill) check_mill_z(c, line, z, w.machine_move || sets_height || offsets_only || w.probe);
    else check_torch_z(c, line, own, w, z, sets_height, offsets_only);
  }

  c.tilt_before_line = c.tilt;
  check_tilt(c, line, w);

  const bool arc_mode = c.motion == Motion::G2 || c.motion == Motion::G3;
  // An arc code, or a move in arc mode, needs its centre; a centre in line
  // or rapid mode belongs to no arc.
  if (modal_move && arc_mode && (w.motion || w.x || w.y || w.z) && !w.i && !w.j) {
    report_problem(c, line, "an arc needs both I and J.");
    return;
  }
  if (modal_move && !arc_mode && c.motion && (w.i || w.j)) {
    report_problem(c, line, "an arc center (I or J) on a line that isn't an arc.");
    return;
  }

  if (!w.x && !w.y) {
    // A plunge that moves only Z is a cut too: a controller refuses it
    // without a feed rate just as it refuses an XY cut.
    const bool height_move = w.z && !w.g92 && !w.g10 && !w.machine_move && !w.probe;
    if (height_move && c.motion && is_cut(*c.motion) && !c.feed_set) {
      report_once(c, c.reported.feed, line, "a cut move comes before any feed rate (F).");
    }
    if (w.i || w.j) report_problem(c, line, "an arc center (I or J) comes without an end point.");
    return;
  }
  check_position(c, line, w, scale);
}

void check_bed_point(GcodeChecker& c, std::size_t line, kernel::P p) {
  const BedRect& b = c.bed;
  if (b.x_min <= p.x && p.x <= b.x_max && b.y_min <= p.y && p.y <= b.y_max) return;
  if (c.issues.size() >= max_listed_problems) {
    ++c.more_problems;
    return;
  }
  c.issues.push_back(geometry::Issue{
      .severity = geometry::Severity::Error,
      .code = geometry::IssueCode::OutsideBed,
      .message = fmt::format("Line {}: the torch goes to ({}, {}) mm, outside the {} x {} mm bed. Move the parts, or "
                             "check the bed size in Settings.",
                             line, fixed(p.x, 1), fixed(p.y, 1), fixed(b.x_max - b.x_min, 0), fixed(b.y_max - b.y_min, 0)),
      .part_id = std::nullopt,
      .instance_id = std::nullopt,
      .at = p});
}

}  // namespace torvane::post
