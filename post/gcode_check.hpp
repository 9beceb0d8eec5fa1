// The G-code safety checker: every program is read back before it is saved
// or sent, line by line, with the tool codes, the words of each line and the
// end of the file checked against the post that wrote it. A check is a pure
// function of its inputs and never fails; its findings are the issue list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cam/plan/toolpath.hpp"
#include "core/machine/machine.hpp"
#include "core/post/gcode_read.hpp"
#include "core/post/post_config.hpp"
#include "core/post/post_template.hpp"
#include "core/preset/preset.hpp"
#include "core/preset/process.hpp"
#include "geometry/issue.hpp"
#include "kernel/pline.hpp"

namespace torvane::post {

// The area every position must stay inside, mm.
struct BedRect {
  double x_min = 0.0;
  double y_min = 0.0;
  double x_max = 0.0;
  double y_max = 0.0;
  friend bool operator==(const BedRect&, const BedRect&) = default;
};

// The stock of a mill program: its thickness, how far the tool may go below
// its bottom, and the height above its top for rapid moves; mm.
struct MillLimits {
  double thickness_mm = 0.0;
  double cut_past_mm = 0.0;
  double clearance_mm = 0.0;
  friend bool operator==(const MillLimits&, const MillLimits&) = default;
};

// An arc of the planned toolpath: where it ends, its centre and its turn; mm.
struct PlannedArc {
  kernel::P to;
  kernel::P center;
  bool ccw = false;
  friend bool operator==(const PlannedArc&, const PlannedArc&) = default;
};

// A tilted cut of the planned toolpath: where it ends, the tilt it ends at
// (degrees, positive to the left of the cut as the plan has it) and its feed.
struct PlannedTilt {
  kernel::P to;
  double deg = 0.0;
  double feed_mm_min = 0.0;
  friend bool operator==(const PlannedTilt&, const PlannedTilt&) = default;
};

// A ramp of the planned toolpath: where it ends and its feed.
struct PlannedRamp {
  kernel::P to;
  double feed_mm_min = 0.0;
  friend bool operator==(const PlannedRamp&, const PlannedRamp&) = default;
};

// What a check knows of the job besides the post: the preset's feeds and
// pierce delay, the arcs and tilted cuts of the sheet's toolpath in cutting
// order, which of its tool starts are marks, and the job's values that the
// post's own lines are filled with.
struct JobLimits {
  std::optional<double> feed_mm_min;  // the preset's cut feed
  // A torch cut slower than this, and not at one of the slowed feeds, ruins
  // the cut's edge: half the cut feed, less where a tilted head slows down.
  double slowest_feed_mm_min = 0.0;
  // The feeds the plan slows to on purpose: the small-hole feed and the
  // corner slowdown's feeds.
  std::vector<double> slowed_feeds_mm_min;
  std::optional<double> pierce_delay_s;
  std::optional<std::vector<PlannedArc>> arcs;
  std::optional<std::vector<PlannedTilt>> tilts;
  std::optional<std::vector<PlannedRamp>> ramps;
  // Per start of the torch or marker in order, whether it starts a mark.
  std::optional<std::vector<bool>> mark_starts;
  std::optional<core::PostJobInfo> info;
  friend bool operator==(const JobLimits&, const JobLimits&) = default;
};

// The modal move code.
enum class Motion : std::uint8_t { G0, G1, G2, G3 };

// What one line's words say, for the move checks.
struct LineWords {
  std::optional<Motion> motion;  // the last move code on the line
  bool g10 = false;
  bool g92 = false;
  bool machine_move = false;  // G28, G30 or G53
  bool probe = false;         // G31, G31.1-G31.3, G38.2-G38.5
  bool dwell = false;         // G4
  // As written, in file units; A in degrees, only with a bevel head.
  std::optional<double> x, y, z, i, j, l, a;
  std::optional<double> p;  // the dwell's time, as written
  // A letter given twice or two move codes: controllers differ on which
  // one they use, so the line's move is not judged.
  bool conflicting = false;
};

// The marker-pick and torch-pick lines of a marker that shares the torch's
// codes.
struct PickPatterns {
  std::vector<core::LinePattern> marker;
  std::vector<core::LinePattern> torch;
};

// A post line as the job fills it in.
struct FilledLine {
  std::string text;                      // as the post writes it, normalized
  std::string canonical;                 // its words as the checker compares lines
  std::vector<core::GcodeWord> words;    // empty when the line isn't all G-code words
  std::vector<std::string_view> labels;  // per word, the value it is filled with ("" for a literal)
  enum class Section : std::uint8_t { Header, BeforePierce, AfterPierce, BeforeTorchOff, AfterCut, Other };
  Section section = Section::Other;
};

// With the job's values: every post line filled in, and the sequences that
// must stand round each pierce and torch-off and at the start.
struct JobLines {
  std::vector<FilledLine> all;
  std::vector<FilledLine> header;
  std::vector<FilledLine> after_pierce;  // without the pierce dwell, which has a check of its own
  std::vector<FilledLine> before_torch_off;
  std::string marker_pick;  // the pick lines of a marker that shares the torch's codes, joined
};

// Reports made at most once per program.
struct ReportedOnce {
  bool units = false;
  bool absolute = false;
  bool feed = false;
  bool height = false;
  bool spindle = false;
};

// The state of one check of one program; built by new_gcode_checker, used
// once by check_gcode. It refers to the post it was built with.
struct GcodeChecker {
  BedRect bed;
  std::optional<MillLimits> mill;  // present for a mill check
  const core::PostConfig& post;
  std::vector<core::LinePattern> own_line_patterns;
  std::vector<core::LinePattern> footer_patterns;
  // The last non-empty normalized lines, never more than footer patterns.
  std::deque<std::string> recent_lines;
  std::string torch_on_code;
  std::string torch_off_code;
  std::optional<std::string> marker_on_code;
  std::optional<std::string> marker_off_code;
  std::optional<PickPatterns> pick_patterns;
  std::optional<kernel::P> position;  // last known XY, mm
  // Last known height, mm: above the plate, or above the stock's top.
  std::optional<double> z;
  bool feed_set = false;
  std::optional<Motion> motion;
  bool absolute_set = false;
  std::optional<core::WorkUnits> units;
  bool torch_on = false;
  bool marker_on = false;
  bool spindle_on = false;
  bool program_ended = false;
  bool marker_picked = false;
  double tilt = 0.0;  // degrees
  // The preset's cut feed, when the check knows the preset: a cut more than
  // 20 % faster ruins the part, whatever the controller accepts.
  std::optional<double> preset_feed_mm_min;
  double feed_mm_min = 0.0;        // the last F, mm/min
  bool feed_over_reported = false;  // a feed report (too fast, too slow) for the last F
  // The post's pierce dwell lines (after the torch comes on): every pierce
  // must wait on one of them before the torch moves off.
  std::vector<core::LinePattern> dwell_patterns;
  bool dwell_due = false;
  ReportedOnce reported;
  std::vector<geometry::Issue> issues;
  std::size_t more_problems = 0;
  // Which dwell lines give their time in milliseconds ({pierce_delay_ms}).
  std::vector<bool> dwell_in_ms;
  // The rest of the job's limits; an empty lower bound checks no slow cut.
  double slowest_feed_mm_min = 0.0;
  std::vector<double> slowed_feeds_mm_min;
  std::optional<double> pierce_delay_s;
  // On a post that sets the heights: the touch-off lines before a pierce
  // (probing and G92), and which of them came since the last pierce.
  std::vector<core::LinePattern> touch_off_patterns;
  std::vector<bool> touched_off;
  // The Z values (file units) that the post's G92 lines set.
  std::vector<double> g92_z;
  // A cut with the marker picked was reported since the last pick line.
  bool picked_cut_reported = false;
  // The planned arcs and the next one a written arc may be.
  std::optional<std::vector<PlannedArc>> planned_arcs;
  std::size_t next_planned_arc = 0;
  std::optional<std::vector<PlannedTilt>> planned_tilts;
  std::size_t next_planned_tilt = 0;
  double tilt_before_line = 0.0;  // degrees, the tilt the line starts at
  std::optional<std::vector<PlannedRamp>> planned_ramps;
  std::size_t next_planned_ramp = 0;
  std::optional<std::vector<bool>> mark_starts;
  std::size_t next_start = 0;
  std::optional<JobLines> job_lines;
  std::size_t header_next = 0;
  std::size_t after_pierce_next = 0;
  std::deque<std::string> recent_canonical;  // the last code lines, as many as before_torch_off has
  bool g92_in_force = false;                 // a G92 since the last G92.1
  std::size_t last_g92_line = 0;
};

// The words of a comment-free line as the checker compares lines: each
// letter with the shortest form of its number ("M03" and "M3" are one), or
// the normalized text when the line isn't all G-code words.
std::string canonical_line(std::string_view words_text);

// Fills the post's lines with the job's values for the checks that hold them.
void set_job_lines(GcodeChecker& checker, const core::PostJobInfo& info);

// At most this many problems are kept; the rest are counted.
inline constexpr std::size_t max_listed_problems = 50;

// A checker for one program: the patterns and codes of the post, all states
// at their start. A mill check when `mill` is present, else a torch check.
GcodeChecker new_gcode_checker(const BedRect& bed, const core::PostConfig& post,
                               std::optional<MillLimits> mill);

// Records "Line {line}: {text}" as an InvalidGcode error at the checker's
// position, or only counts it once 50 problems are kept.
void report_problem(GcodeChecker& checker, std::size_t line, std::string_view text);

// Checks every line of the program and the end of the file; returns the
// issues in the order found (with a last count line when some weren't kept).
std::vector<geometry::Issue> check_gcode(GcodeChecker& checker, std::string_view program);

// A torch check (plasma, laser, waterjet).
std::vector<geometry::Issue> check_gcode_program(std::string_view program, const BedRect& bed,
                                                 const core::PostConfig& post);
// A mill check.
std::vector<geometry::Issue> check_mill_gcode_program(std::string_view program, const BedRect& bed,
                                                      const core::PostConfig& post,
                                                      const MillLimits& mill);

// The bed as a rectangle and the limits when the program is milled; with
// the preset's cut feed, a cut faster than it by more than 20 % is refused,
// and a torch cut slower than half of it.
std::vector<geometry::Issue> check_gcode(std::string_view program, const kernel::Rect& bed,
                                         const core::PostConfig& post,
                                         const std::optional<MillLimits>& mill,
                                         std::optional<double> preset_feed_mm_min = std::nullopt);

// The same with what the check knows of the job.
std::vector<geometry::Issue> check_gcode(std::string_view program, const kernel::Rect& bed,
                                         const core::PostConfig& post,
                                         const std::optional<MillLimits>& mill, const JobLimits& job);

// The limits of a preset cut on a machine (feeds and pierce delay; no arcs).
JobLimits job_limits(const core::ProcessPreset& preset, const core::MachineProfile& machine);

// The arcs of a toolpath's feed moves, in order.
std::vector<PlannedArc> planned_arcs(const cam::Toolpath& toolpath);

// The cuts of a toolpath that tilt the head or run with it tilted, in order.
std::vector<PlannedTilt> planned_tilts(const cam::Toolpath& toolpath);

// The ramps of a toolpath, in order.
std::vector<PlannedRamp> planned_ramps(const cam::Toolpath& toolpath);

// Per start of the torch or the marker in a toolpath, whether it is a mark.
std::vector<bool> planned_mark_starts(const cam::Toolpath& toolpath);

// Everything a check of a written sheet knows: the preset's limits on the
// machine, the toolpath's arcs, tilts and mark starts, and the job's values.
JobLimits sheet_job_limits(const core::ProcessPreset& preset, const core::MachineProfile& machine,
                           const cam::Toolpath& toolpath, const core::PostJobInfo& info);

}  // namespace torvane::post
