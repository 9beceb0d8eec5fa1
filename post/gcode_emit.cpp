/*
 * Turns a planned toolpath into the G-code text of one sheet, as the post asks for it. The writer
 * first checks the post, the bevel settings and the job's values, then writes the header, one
 * toolpath step after another and the footer. It remembers the last written position, height, feed
 * and tilt as whole numbers in output precision, so a move that would change nothing is left out
 * and a feed is repeated only when needed. Lines taken from the post can carry words of their own,
 * so they clear what they may have changed. The first error ends the run and no partial program is
 * returned.
 */
#include "post/gcode_emit.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <utility>

#include "base/ascii.hpp"
#include "base/overloaded.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "cam/offset/arc_sweep.hpp"
#include "core/files/errors.hpp"
#include "core/post/gcode_read.hpp"
#include "core/post/post_format.hpp"
#include "core/post/post_validate.hpp"

namespace torvane::post {

namespace {

using core::NumberFormat;
using kernel::P;

// The largest turn an arc may make, radians.
constexpr double max_arc_sweep = std::numbers::pi + 0.35;
// Shorter arcs are written as lines, mm.
constexpr double min_arc_chord_mm = 0.05;
// Start and end radii of a written arc may differ by this much, mm.
constexpr double arc_radius_tolerance_mm = 0.01;

// A position counted in the smallest step the post can write, so two points are equal exactly when
// their written digits are. With a factor of 1 and a scale of 1000, an x of 12346 stands for
// 12.346 mm.
struct QPoint {
  std::int64_t x = 0;
  std::int64_t y = 0;
  friend bool operator==(const QPoint&, const QPoint&) = default;
};

template <class T>
using Result = expected<T, EmitError>;

EmitError bad_number(std::size_t step) { return EmitError{EmitError::BadNumber{step}}; }

// The running state of one program.
class GcodeWriter {
 public:
  // Keeps references to the post, the job and the toolpath's steps, so all three must outlive the
  // writer.
  GcodeWriter(const core::PostConfig& post, const core::PostJobInfo& job, const cam::Toolpath& toolpath)
      : post_(post),
        job_(job),
        ops_(toolpath.ops),
        length_(core::length_format(post)),
        feed_format_(core::feed_format(post)),
        angle_(core::angle_format()),
        header_(core::header_format(post)),
        eol_(post.line_ending == core::LineEnding::Crlf ? "\r\n" : "\n"),
        mill_(job.process == core::Process::Mill) {}

  // To be called once per writer: the text is moved out at the end, and the line number and modal
  // state are not reset.
  Result<std::string> run(double est_time_s);

 private:
  // Output lines.
  void write_code_line(std::string_view text);
  void write_comment(std::string_view text);
  Result<void> write_section(const std::vector<std::string>& lines);
  void write_header_comments(double est_time_s);

  // Motion.
  std::string format_xy(QPoint p) const {
    return fmt::format("X{} Y{}", core::format_fixed(p.x, length_), core::format_fixed(p.y, length_));
  }
  void write_rapid_xy(QPoint p);
  Result<void> rapid_to(P p, std::size_t step);
  Result<std::int64_t> z_value(double to_z, std::size_t step) const;
  Result<std::string> feed_word(double feed_mm_min, std::size_t step);
  Result<void> write_feed_move(const cam::Seg& seg, double feed_mm_min, std::optional<double> ramp_z,
                               std::optional<double> tilt_deg, std::size_t step);
  bool arc_fits(QPoint start, QPoint end, QPoint center, bool ccw) const;
  P to_mm(QPoint q) const { return P{static_cast<double>(q.x) / length_.factor / length_.scale,
                                     static_cast<double>(q.y) / length_.factor / length_.scale}; }
  bool bevel_for_pierce(std::size_t pierce) const;

  // Steps.
  Result<void> write_step(std::size_t i);
  Result<void> rapid_step(const cam::Rapid& r, std::size_t i);
  Result<void> pierce_step(const cam::Pierce& p, std::size_t i);
  Result<void> mark_on_step(const cam::MarkOn& m, std::size_t i);
  Result<void> mark_off_step();
  Result<void> after_mark_if_selected();

  const core::PostConfig& post_;
  const core::PostJobInfo& job_;
  const std::vector<cam::ToolpathOp>& ops_;
  const NumberFormat length_;
  const NumberFormat feed_format_;
  const NumberFormat angle_;
  const NumberFormat header_;
  const std::string_view eol_;
  const bool mill_;

  std::string out_;
  // The last written XY. Empty at the start and after a post line with X or Y; then the next rapid
  // is written whatever its target, and a feed move is refused for want of a start.
  std::optional<QPoint> xy_;
  // The last written height, counted like XY and already shifted for a post that zeros on the
  // table. Empty means unknown, so the next height is written.
  std::optional<std::int64_t> z_;
  // The last written feed in steps of the feed format, not of the length format.
  std::optional<std::int64_t> feed_;
  // The last written tilt with the machine's sign. It starts at 0 and post lines don't clear it,
  // so a first tilt to 0 writes nothing: the program counts on an upright head at its start.
  std::int64_t a_ = 0;
  std::uint32_t line_no_ = 0;
  // Turns the plan's tilt into the machine's A, 1 or -1. It is set in run before the first step.
  double a_sign_ = 1.0;
  bool tilting_ = false;
  bool marker_shares_torch_ = false;
  // True while a marker that shares the torch's codes is picked, from before_mark until
  // after_mark. With marker codes of its own it stays false, and after_mark_if_selected does
  // nothing.
  bool marker_selected_ = false;
  // The toolpath's own current point, unrounded: the end of the last move,
  // also of one that was dropped.
  std::optional<P> here_;
};

void GcodeWriter::write_code_line(std::string_view text) {
  const std::string_view trimmed = base::trim_white_space(text);
  // A step of 0 means no line numbers. The number is raised before it is written, so a step of 10
  // gives N10, N20, N30.
  if (post_.line_numbers != 0) {
    // Added in 64 bits and held at the 32-bit maximum, so a very long program repeats the last
    // number instead of wrapping round to small ones.
    const std::uint64_t next = static_cast<std::uint64_t>(line_no_) + post_.line_numbers;
    line_no_ = next > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                                : static_cast<std::uint32_t>(next);
    out_ += fmt::format("N{} ", line_no_);
  }
  out_ += trimmed;
  out_ += eol_;
}

// Comments bypass write_code_line, so they carry no N number and don't use one up.
void GcodeWriter::write_comment(std::string_view text) {
  switch (post_.comment_style) {
    case core::CommentStyle::None:
      return;
    case core::CommentStyle::Paren:
      out_ += fmt::format("({})", sanitize_comment_text(text));
      break;
    case core::CommentStyle::Semicolon:
      out_ += fmt::format("; {}", sanitize_comment_text(text));
      break;
  }
  out_ += eol_;
}

// Fills and writes the lines in order, stopping at the first value the job lacks. Lines before it
// are already in the output by then, but the error makes run give up the whole text.
Result<void> GcodeWriter::write_section(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    auto filled = core::render_template_line(line, job_, post_, length_, feed_format_);
    if (!filled) return unexpected(EmitError{filled.error()});
    // Judged on the filled line, since a placeholder may bring in words too. Without the reset, a
    // section that moves to X0 Y0 would leave the old position in xy_, and a rapid back to that
    // position would be dropped.
    const SectionForgets forgets = section_line_forgets(*filled);
    if (forgets.xy) xy_.reset();
    if (forgets.z) z_.reset();
    if (forgets.feed) feed_.reset();
    write_code_line(*filled);
  }
  return {};
}

void GcodeWriter::write_header_comments(double est_time_s) {
  const std::string_view unit = post_.units == core::WorkUnits::mm ? "mm" : "in";
  auto length = [&](double mm) { return core::format_header_length(mm, header_); };
  write_comment(fmt::format("Job: {}", job_.job_name));
  write_comment(fmt::format("Preset: {}", job_.preset_name));
  // A note of several lines still becomes one comment, because its line breaks are turned into
  // spaces.
  if (!base::trim_white_space(job_.note).empty()) write_comment(job_.note);
  write_comment(fmt::format("Material: {}", job_.material));
  write_comment(fmt::format("Thickness: {} {}", length(job_.thickness_mm), unit));
  switch (job_.process) {
    case core::Process::Plasma:
      write_comment(fmt::format("Amps: {}", job_.amps));
      break;
    case core::Process::Laser:
      if (job_.power_percent) write_comment(fmt::format("Power: {} %", core::format_trimmed(*job_.power_percent, 1)));
      break;
    case core::Process::Mill:
      if (job_.tool_diameter_mm) write_comment(fmt::format("Tool: {} {} end mill", length(*job_.tool_diameter_mm), unit));
      if (job_.spindle_rpm) write_comment(fmt::format("Spindle: {} rpm", core::format_trimmed(*job_.spindle_rpm, 0)));
      break;
    case core::Process::Waterjet:
      if (job_.quality) write_comment(fmt::format("Quality: Q{}", *job_.quality));
      break;
  }
  // Gives "Sheet 2 of 5" when the job numbers its sheets, else plain "Sheet".
  const std::string label = job_.sheet_number
                                ? fmt::format("Sheet {} of {}", job_.sheet_number->number, job_.sheet_number->count)
                                : std::string("Sheet");
  write_comment(fmt::format("{}: {} x {} {}", label, length(job_.sheet_w_mm), length(job_.sheet_l_mm), unit));
  if (mill_) {
    write_comment(post_.z_zero == core::ZZero::Table ? "Z zero: the table" : "Z zero: top of the stock");
    write_comment("Tool compensated: YES. Leave cutter compensation off on the controller");
  } else {
    write_comment("Kerf compensated: YES. Turn kerf compensation off on the controller");
  }
  write_comment(fmt::format("Estimated time: {}", estimated_time_text(est_time_s)));
  write_comment(fmt::format("Torvane {}", job_.version));
}

void GcodeWriter::write_rapid_xy(QPoint p) {
  // Compared after rounding, so a rapid shorter than the post's precision writes no line.
  if (xy_ && *xy_ == p) return;
  write_code_line("G00 " + format_xy(p));
  xy_ = p;
}

// Both axes are converted before anything is written. The unrounded point goes to here_ even when
// the line is dropped, since arc turns are measured from it.
Result<void> GcodeWriter::rapid_to(P p, std::size_t step) {
  const auto x = core::quantize(p.x, length_);
  const auto y = core::quantize(p.y, length_);
  if (!x || !y) return unexpected(bad_number(step));
  write_rapid_xy(QPoint{*x, *y});
  here_ = p;
  return {};
}

// Heights of the toolpath are from the stock's top; a post that zeros on the
// table of a mill measures from below the stock.
Result<std::int64_t> GcodeWriter::z_value(double to_z, std::size_t step) const {
  double z = to_z;
  // On 10 mm stock a cut to -10 becomes 0, the table, and a clearance of 5 becomes 15.
  if (mill_ && post_.z_zero == core::ZZero::Table) z += job_.thickness_mm;
  const auto q = core::quantize(z, length_);
  if (!q) return unexpected(bad_number(step));
  return *q;
}

// Returns " F" with the number, or an empty string when that feed is already in force and the post
// doesn't want it on each cut line. It records the feed as written, so a caller must write the
// line it gets the word for.
Result<std::string> GcodeWriter::feed_word(double feed_mm_min, std::size_t step) {
  const auto q = core::quantize(feed_mm_min, feed_format_);
  // Tested after rounding: a small positive feed that rounds to 0 would be written as F0, so it is
  // refused too.
  if (!q || *q <= 0) return unexpected(bad_number(step));
  if (!post_.feed_on_every_cut_line && feed_ && *feed_ == *q) return std::string();
  feed_ = *q;
  return " F" + core::format_fixed(*q, feed_format_);
}

// Works on the rounded points, because those are what the controller gets. With a start at 0,0, a
// centre at 5,0 and an end at 10.02,0 the radii are 5 and 5.02, which differ by more than 0.01, so
// the arc doesn't fit.
bool GcodeWriter::arc_fits(QPoint start, QPoint end, QPoint center, bool ccw) const {
  const P s = to_mm(start), e = to_mm(end), c = to_mm(center);
  const double r_start = std::hypot(s.x - c.x, s.y - c.y);
  const double r_end = std::hypot(e.x - c.x, e.y - c.y);
  // Written as a negated comparison so that a radius that isn't a number is refused as well.
  if (!(std::fabs(r_start - r_end) <= arc_radius_tolerance_mm)) return false;
  // The limit is about 200 degrees: a half circle passes with room for rounding, a three-quarter
  // circle doesn't.
  return std::fabs(cam::arc_sweep_angle(s, e, c, ccw)) <= max_arc_sweep;
}

// Cuts, ramps and tilted cuts share this path. Numbers are converted and checked first, then a
// move without effect is dropped, then the line is written, and only after that is the state moved
// on.
Result<void> GcodeWriter::write_feed_move(const cam::Seg& seg, double feed_mm_min, std::optional<double> ramp_z,
                                          std::optional<double> tilt_deg, std::size_t step) {
  // The chord and incremental centres are measured from the last written point, so a feed move
  // can't be written without one.
  if (!xy_) return unexpected(EmitError{EmitError::NoStart{step}});
  const P to = cam::seg_to(seg);
  const auto ex = core::quantize(to.x, length_);
  const auto ey = core::quantize(to.y, length_);
  if (!ex || !ey) return unexpected(bad_number(step));
  const QPoint end{*ex, *ey};
  std::optional<std::int64_t> zq;
  if (ramp_z) {
    auto z = z_value(*ramp_z, step);
    if (!z) return unexpected(z.error());
    zq = *z;
  }
  std::optional<std::int64_t> aq;
  if (tilt_deg) {
    aq = core::quantize(*tilt_deg * a_sign_, angle_);
    if (!aq) return unexpected(bad_number(step));
  }
  const bool a_changed = aq && *aq != a_;

  // An arc that turns too far is refused before it can vanish as a move to
  // the same point or be flattened into a short line.
  const auto* arc = std::get_if<cam::Arc>(&seg);
  // For example, 350 degrees at a radius of 0.1 mm has a chord of about 0.017 mm and would
  // otherwise become a tiny straight cut. The turn is measured from the unrounded point, as the
  // rounded start and end may coincide.
  if (arc && here_ && std::fabs(cam::arc_sweep_angle(*here_, arc->to, arc->center, arc->ccw)) > max_arc_sweep) {
    return unexpected(EmitError{EmitError::ArcPrecision{step}});
  }

  // A ramp that stays at the same XY is still written when its height changes or the last height
  // is unknown, and so is a changed tilt. This comes before feed_word, so a dropped move doesn't
  // mark its feed as written.
  if (end == *xy_ && !(zq && (!z_ || *zq != *z_)) && !a_changed) {
    // Only the unrounded point moves on; xy_ stays at what the controller was told. Each end is
    // rounded from its own coordinates, so dropped moves don't add up to an error.
    here_ = to;
    return {};
  }
  auto f = feed_word(feed_mm_min, step);
  if (!f) return unexpected(f.error());
  const std::string z_word = zq ? " Z" + core::format_fixed(*zq, length_) : std::string();
  const std::string a_word = a_changed ? " A" + core::format_fixed(*aq, angle_) : std::string();

  const P start_mm = to_mm(*xy_), end_mm = to_mm(end);
  const double chord = std::hypot(end_mm.x - start_mm.x, end_mm.y - start_mm.y);
  // A short arc keeps its Z, A and F words when it becomes a line; only the curve is lost.
  if (!arc || chord < min_arc_chord_mm) {
    write_code_line(fmt::format("G01 {}{}{}{}", format_xy(end), z_word, a_word, *f));
  } else {
    const auto cx = core::quantize(arc->center.x, length_);
    const auto cy = core::quantize(arc->center.y, length_);
    if (!cx || !cy) return unexpected(bad_number(step));
    const QPoint center{*cx, *cy};
    if (!arc_fits(*xy_, end, center, arc->ccw)) return unexpected(EmitError{EmitError::ArcPrecision{step}});
    const bool incremental = post_.arc_center == core::ArcCenter::Incremental;
    const std::int64_t i = incremental ? center.x - xy_->x : center.x;
    const std::int64_t j = incremental ? center.y - xy_->y : center.y;
    write_code_line(fmt::format("{} {}{} I{} J{}{}{}", arc->ccw ? "G03" : "G02", format_xy(end), z_word,
                                core::format_fixed(i, length_), core::format_fixed(j, length_), a_word, *f));
  }
  // The height and tilt are updated only when this move carried them, so a plain cut leaves both
  // as they were.
  xy_ = end;
  here_ = to;
  if (zq) z_ = *zq;
  if (a_changed) a_ = *aq;
  return {};
}

// A TiltCut before the next TorchOff: the bevel head cuts this run tilted.
bool GcodeWriter::bevel_for_pierce(std::size_t pierce) const {
  for (std::size_t k = pierce + 1; k < ops_.size(); ++k) {
    // Ends the search at this run's own torch-off, so a tilted cut of a later run doesn't count. A
    // Tilt step alone doesn't make the run a bevel either.
    if (std::holds_alternative<cam::TorchOff>(ops_[k])) return false;
    if (std::holds_alternative<cam::TiltCut>(ops_[k])) return true;
  }
  return false;
}

// Puts the marker back at most once per pick: a rapid to something other than a mark, a pierce and
// the end of the program all call it, and the first one clears the flag.
Result<void> GcodeWriter::after_mark_if_selected() {
  if (!marker_selected_) return {};
  marker_selected_ = false;
  return write_section(post_.after_mark);
}

// Two marks and then a cut give before_mark ahead of the first rapid, nothing between the marks,
// and after_mark ahead of the rapid to the pierce. Only the very next step is looked at to tell
// whether the rapid leads to a mark.
Result<void> GcodeWriter::rapid_step(const cam::Rapid& r, std::size_t i) {
  if (marker_shares_torch_) {
    // The marker is picked before a run of marks and put back after it, as
    // a tool change.
    const bool next_marks = i + 1 < ops_.size() && std::holds_alternative<cam::MarkOn>(ops_[i + 1]);
    if (next_marks && !marker_selected_) {
      if (auto s = write_section(post_.before_mark); !s) return s;
      marker_selected_ = true;
    } else if (marker_selected_ && !next_marks) {
      if (auto s = after_mark_if_selected(); !s) return s;
    }
  }
  return rapid_to(r.to, i);
}

// On a mill this is only a rapid to the spot. For a torch the order matters: marker put back,
// rapid, bevel lines, before_pierce, torch on, after_pierce.
Result<void> GcodeWriter::pierce_step(const cam::Pierce& p, std::size_t i) {
  if (mill_) return rapid_to(p.at, i);
  // Does something only when no rapid came between the last mark and this pierce. With shared
  // codes, torch_on would otherwise fire the marker.
  if (auto s = after_mark_if_selected(); !s) return s;
  if (auto r = rapid_to(p.at, i); !r) return r;
  // The bevel settings can be read here without a test, because run refuses a tilting toolpath on
  // a post that has none.
  if (tilting_ && bevel_for_pierce(i)) {
    if (auto s = write_section(post_.bevel->before_cut); !s) return s;
  }
  if (auto s = write_section(post_.before_pierce); !s) return s;
  write_code_line(post_.torch_on);
  // These lines may clear xy_, and the first cut would then have no start, so the position is set
  // again below. Its conversions need no check: rapid_to has already converted the same values.
  if (auto s = write_section(post_.after_pierce); !s) return s;
  // The torch fires where the rapid went, whatever the sections said.
  xy_ = QPoint{*core::quantize(p.at.x, length_), *core::quantize(p.at.y, length_)};
  here_ = p.at;
  marker_selected_ = false;
  return {};
}

Result<void> GcodeWriter::mark_on_step(const cam::MarkOn& m, std::size_t i) {
  if (mill_) return rapid_to(m.at, i);
  if (!core::has_marker(post_)) {
    return unexpected(EmitError{EmitError::Invalid{"The toolpath marks lines, but this post has no marker codes."}});
  }
  // A marker with shared codes is picked before the head travels, as rapid_step does it, and only
  // if that hasn't happened yet. A marker with its own codes gets its before_mark lines at the
  // mark itself, for each mark.
  if (marker_shares_torch_) {
    if (!marker_selected_) {
      if (auto s = write_section(post_.before_mark); !s) return s;
      marker_selected_ = true;
    }
    if (auto r = rapid_to(m.at, i); !r) return r;
  } else {
    if (auto r = rapid_to(m.at, i); !r) return r;
    if (auto s = write_section(post_.before_mark); !s) return s;
  }
  write_code_line(post_.marker_on);
  // As after a pierce, restores the start that before_mark may have cleared.
  xy_ = QPoint{*core::quantize(m.at.x, length_), *core::quantize(m.at.y, length_)};
  here_ = m.at;
  return {};
}

// With shared codes after_mark is held back, so that the next mark can follow without another tool
// change; after_mark_if_selected writes it later.
Result<void> GcodeWriter::mark_off_step() {
  if (mill_) return {};
  write_code_line(post_.marker_off);
  if (!marker_shares_torch_) return write_section(post_.after_mark);
  return {};
}

Result<void> GcodeWriter::write_step(std::size_t i) {
  return std::visit(
      base::Overloaded{
          [&](const cam::Comment& c) -> Result<void> {
            write_comment(c.text);
            return {};
          },
          [&](const cam::Rapid& r) { return rapid_step(r, i); },
          [&](const cam::Pierce& p) { return pierce_step(p, i); },
          [&](const cam::Cut& c) { return write_feed_move(c.seg, c.feed_mm_min, std::nullopt, std::nullopt, i); },
          [&](const cam::TorchOff&) -> Result<void> {
            // A mill has no torch codes to write, so neither before_torch_off nor after_cut is
            // used.
            if (mill_) return {};
            if (auto s = write_section(post_.before_torch_off); !s) return s;
            write_code_line(post_.torch_off);
            return write_section(post_.after_cut);
          },
          [&](const cam::MarkOn& m) { return mark_on_step(m, i); },
          [&](const cam::MarkOff&) { return mark_off_step(); },
          [&](const cam::RapidZ& r) -> Result<void> {
            auto z = z_value(r.to_z, i);
            if (!z) return unexpected(z.error());
            // Left out only when the height is known and equal; after a post line with a Z it is
            // written again.
            if (z_ && *z_ == *z) return {};
            write_code_line("G00 Z" + core::format_fixed(*z, length_));
            z_ = *z;
            return {};
          },
          [&](const cam::ZMove& m) -> Result<void> {
            auto z = z_value(m.to_z, i);
            if (!z) return unexpected(z.error());
            if (z_ && *z_ == *z) return {};
            // Asked for only once the move is sure to be written, since feed_word records the
            // feed.
            auto f = feed_word(m.feed_mm_min, i);
            if (!f) return unexpected(f.error());
            write_code_line(fmt::format("G01 Z{}{}", core::format_fixed(*z, length_), *f));
            z_ = *z;
            return {};
          },
          [&](const cam::Ramp& r) { return write_feed_move(r.seg, r.feed_mm_min, r.to_z, std::nullopt, i); },
          [&](const cam::TiltCut& t) { return write_feed_move(t.seg, t.feed_mm_min, std::nullopt, t.to_deg, i); },
          [&](const cam::Tilt& t) -> Result<void> {
            // With a sign of -1, a planned 30 degrees is written as A-30. The comparison uses the
            // signed, rounded value, as a_ holds it.
            const auto a = core::quantize(t.to_deg * a_sign_, angle_);
            if (!a) return unexpected(bad_number(i));
            if (*a == a_) return {};
            write_code_line("G00 A" + core::format_fixed(*a, angle_));
            a_ = *a;
            return {};
          },
      },
      ops_[i]);
}

// Does the checks that need no output first, so most of the settings' errors show before a step is
// written; position and arc errors come from the steps themselves.
Result<std::string> GcodeWriter::run(double est_time_s) {
  const geometry::field_problem_list problems = core::validate_post_config(post_, "", job_.process);
  if (!problems.problems.empty()) {
    return unexpected(
        EmitError{EmitError::Invalid{core::join_field_problems(problems)}});
  }

  // Known before the first line is written, because the bevel's start lines, the sign of A and the
  // choice at each pierce depend on it.
  for (const cam::ToolpathOp& op : ops_) {
    if (std::holds_alternative<cam::TiltCut>(op) || std::holds_alternative<cam::Tilt>(op)) tilting_ = true;
  }
  if (tilting_) {
    if (!post_.bevel) {
      return unexpected(EmitError{EmitError::Invalid{
          "This toolpath tilts the head, but the machine has no bevel head. Turn the bevels off in Edit Part, or "
          "set up the bevel head in Settings > Machine."}});
    }
    if (!post_.bevel->positive_tilt) {
      return unexpected(EmitError{EmitError::Invalid{
          "Set which way a positive A leans in Settings > Machine > Bevel Head, after cutting the bevel coupon."}});
    }
    // Without the flip, a machine whose positive A leans right would cut each bevel to the wrong
    // side.
    a_sign_ = *post_.bevel->positive_tilt == core::TiltSide::Left ? 1.0 : -1.0;
  }

  // A value the post needs and the job lacks fails before anything is
  // written, even when the program would never reach its section.
  for (core::Placeholder p : core::section_placeholders(post_)) {
    // Looked up only to see that it exists; write_section fills the value in later.
    auto v = core::placeholder_value(p, job_, post_, length_, feed_format_);
    if (!v) return unexpected(EmitError{v.error()});
  }

  write_header_comments(est_time_s);
  if (auto s = write_section(post_.header); !s) return unexpected(s.error());
  if (tilting_) {
    if (auto s = write_section(post_.bevel->start); !s) return unexpected(s.error());
  }
  // Both the on and the off code must match the torch's. If only one does, the marker counts as
  // having codes of its own. Set before the loop, since the steps read it.
  marker_shares_torch_ = core::has_marker(post_) && core::same_code(post_.marker_on, post_.torch_on) &&
                         core::same_code(post_.marker_off, post_.torch_off);
  for (std::size_t i = 0; i < ops_.size(); ++i) {
    if (auto s = write_step(i); !s) return unexpected(s.error());
  }
  // A program that ends with marks still has the marker picked here; it is put back before the
  // bevel's end lines and the footer.
  if (auto s = after_mark_if_selected(); !s) return unexpected(s.error());
  if (tilting_) {
    if (auto s = write_section(post_.bevel->end); !s) return unexpected(s.error());
  }
  if (auto s = write_section(post_.footer); !s) return unexpected(s.error());
  return std::move(out_);
}

}  // namespace

// Step numbers are positions in the toolpath's list counted from 0, so the first step is step 0.
std::string fmt_emit_error(const EmitError& e) {
  return std::visit(
      base::Overloaded{
          [](const EmitError::Invalid& v) { return fmt::format("The post settings aren't valid: {}", v.message); },
          [](const EmitError::MissingValue& v) {
            return fmt::format(
                "This post writes the {} into the file, but the preset has none. Set it in Settings > Presets.",
                core::placeholder_label(v.placeholder));
          },
          [](const EmitError::BadNumber& v) {
            return fmt::format("Step {} of the toolpath has a position that isn't a usable number.", v.step);
          },
          [](const EmitError::NoStart& v) {
            return fmt::format("Step {} of the toolpath cuts before any move sets a start point.", v.step);
          },
          [](const EmitError::ArcPrecision& v) {
            return fmt::format(
                "Step {} of the toolpath has an arc that can't be written exactly at this precision. Raise the "
                "post's decimals.",
                v.step);
          },
      },
      e.value);
}

// The writer lives only for this call, so its references to the arguments stay valid.
expected<std::string, EmitError> emit_sheet_gcode(const core::PostConfig& post, const cam::Toolpath& toolpath,
                                                  const core::PostJobInfo& job) {
  GcodeWriter writer(post, job, toolpath);
  return writer.run(toolpath.stats.est_time_s);
}

// Keeps any text within one comment: a closing bracket or a line break would end the comment early
// and leave the rest to be read as code. "Gate (left); 5 µm" becomes "Gate [left], 5 ?m", with one
// question mark per character outside ASCII.
std::string sanitize_comment_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : base::CodePoints(text)) {
    if (c == U'(') out += '[';
    else if (c == U')') out += ']';
    else if (c == U';') out += ',';
    else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) out += ' ';
    else if (c > 0x7F) out += '?';
    else out += static_cast<char>(c);
  }
  return std::string(base::trim_white_space(out));
}

std::string estimated_time_text(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) return "unknown";
  // Rounded half away from zero, as std::round does; held within the count.
  const double rounded = std::round(seconds);
  // The bound lies just below 2^64, about 1.845e19. Converting a larger value would be undefined,
  // so it is held at the maximum.
  const auto secs = rounded < 1.8e19 ? static_cast<std::uint64_t>(rounded) : std::numeric_limits<std::uint64_t>::max();
  // Split after rounding, so 59.6 becomes "1 min 0 s" and never "60 s". From an hour up the
  // seconds are left out: 3725 gives "1 h 2 min".
  const std::uint64_t h = secs / 3600, m = (secs / 60) % 60, s = secs % 60;
  if (secs >= 3600) return fmt::format("{} h {} min", h, m);
  if (m > 0) return fmt::format("{} min {} s", m, s);
  return fmt::format("{} s", s);
}

// Goes by the letters alone, in either case, and not by the code they belong to, so an X on a line
// that doesn't move the head clears the position too. Tilt words aren't reported.
SectionForgets section_line_forgets(std::string_view filled_line) {
  SectionForgets f;
  for (const core::GcodeWord& w : core::scan_gcode_words(filled_line)) {
    const char letter = base::ascii_upper(w.letter);
    if (letter == 'X' || letter == 'Y') f.xy = true;
    else if (letter == 'Z') f.z = true;
    else if (letter == 'F') f.feed = true;
  }
  return f;
}

}  // namespace torvane::post
