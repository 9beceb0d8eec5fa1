/*
 * Replays a G-code program line by line against the post settings and the job that it should come
 * from, and collects disagreements as issues with line numbers. A GcodeChecker carries the state
 * (position, units, torch, marker, tilt, G92) from line to line, so lines go in program order and
 * one checker serves one program. new_gcode_checker prepares it from the post, a JobLimits adds
 * the job's plan, check_line runs per line and check_end looks at what is left on. Each line's
 * words end up in a LineWords for check_line_motion. The last functions derive the JobLimits from
 * preset, machine and toolpath.
 */
#include "post/gcode_check.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numbers>
#include <utility>

#include "base/unicode.hpp"
#include "core/post/post_format.hpp"
#include "core/post/post_template.hpp"
#include "fmt/format.h"
#include "post/gcode_motion.hpp"

namespace torvane::post {

namespace {

// A tool code as the line read back compares with it: without its comments
// (the code may hold one; the line read back never does), normalized.
std::string tool_code(std::string_view code) {
  // When the comments can't be stripped, the code is compared as it stands.
  auto stripped = core::strip_comments(code);
  return canonical_line(stripped ? std::string_view(*stripped) : code);
}

bool matches_any(const std::vector<core::LinePattern>& patterns, std::string_view line) {
  for (const core::LinePattern& p : patterns)
    if (core::match_line_pattern(p, line)) return true;
  return false;
}

// A head within this many degrees of level counts as level, so a leftover tilt of 0.005 doesn't
// stop the torch from lighting.
constexpr double tilt_tolerance_deg = 0.01;
// Serves two checks: the torch must light higher than this above the plate, and a G92 value may
// differ from the post's by this much once both are in millimeters.
constexpr double plate_tolerance_mm = 0.01;

// The shortest text that reads back as the number, without a sign on zero.
std::string canonical_number(double value) {
  // Negative zero equals 0.0 too, so both give "0"; to_chars would write "-0" and two equal lines
  // would then compare as different.
  if (value == 0.0) return "0";
  char buf[64];
  // Without a format argument to_chars writes the shortest text that reads back exactly, so 10.00
  // and 10 both give "10". That is far shorter than 64 characters for a double, which is why the
  // error code isn't looked at.
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

// One post line filled with the job's values, with the value each word
// holds; none for a line that is blank, doesn't parse or lacks a value.
std::optional<FilledLine> fill_post_line(std::string_view line, const core::PostJobInfo& info,
                                         const core::PostConfig& post, const core::NumberFormat& length,
                                         const core::NumberFormat& feed, FilledLine::Section section) {
  const auto pieces = core::parse_template(line);
  if (!pieces) return std::nullopt;
  std::string out;
  std::vector<std::pair<std::size_t, core::Placeholder>> filled_at;  // where each value begins
  for (const core::TemplatePiece& piece : *pieces) {
    if (piece.kind == core::TemplatePiece::Kind::Literal) {
      out.append(piece.literal);
      continue;
    }
    const auto value = core::placeholder_value(piece.placeholder, info, post, length, feed);
    if (!value) return std::nullopt;
    // True for a value made only of zeros, a point and a sign, such as "0.000" or "-0.0".
    const bool zero = value->find_first_not_of("-0.") == std::string::npos;
    // A template may hold its own minus before a placeholder: "Z-" filled with "0.000" becomes
    // "Z0.000" here instead of "Z-0.000". The minus goes before the offset is noted below, so that
    // the offset is where the value really begins.
    if (zero && !out.empty() && out.back() == '-') out.pop_back();
    filled_at.emplace_back(out.size(), piece.placeholder);
    out += *value;
  }
  // A post line that is only a comment ends here, so the program isn't expected to hold it.
  const auto stripped = core::strip_comments(out);
  if (!stripped || base::trim_white_space(*stripped).empty()) return std::nullopt;
  FilledLine f;
  // The two texts have different uses: text goes into messages, canonical is what lines are
  // compared by.
  f.text = core::normalize_code(*stripped);
  f.canonical = canonical_line(*stripped);
  f.section = section;
  // The words and their values' labels, when the line is all G-code words
  // and no comment moved them.
  if (*stripped == out) {
    for (std::size_t pos = 0;;) {
      const auto next = core::next_gcode_word(out, pos);
      // Text that isn't a G-code word clears both lists, so they describe the whole line or
      // nothing. An empty result without an error is the end of the line.
      if (!next) {
        f.words.clear();
        f.labels.clear();
        break;
      }
      if (!*next) break;
      std::string_view label;
      // A value belongs to the word it starts in, behind the letter. In "G4 P" plus a value, the
      // value starts at offset 4 and the P word at 3, so P gets the label. G4 gets an empty one,
      // which keeps labels and words at equal length for report_other_value.
      for (const auto& [at, placeholder] : filled_at)
        if ((*next)->begin < at && at < (*next)->end) label = core::placeholder_label(placeholder);
      f.words.push_back((*next)->word);
      f.labels.push_back(label);
      pos = (*next)->end;
    }
  }
  return f;
}

constexpr std::string_view incremental_positions =
    "incremental positions (G91) aren't supported. Torvane writes absolute positions.";

void not_written(GcodeChecker& c, std::size_t line, double value) {
  report_problem(c, line, fmt::format("G{} isn't a code Torvane writes.", value));
}

void units_word(GcodeChecker& c, std::size_t line, core::WorkUnits set, double value) {
  // The file's unit is taken over even when it is the wrong one, so later feeds and G92 values are
  // scaled by what the file says.
  c.units = set;
  if (c.post.units == set) return;
  const bool inch = set == core::WorkUnits::in;
  report_problem(c, line,
                 fmt::format("the file sets {} (G{}) but the post writes {}.", inch ? "inches" : "millimeters",
                             value, inch ? "millimeters" : "inches"));
}

// A second motion code on a line, even the same one again, marks the line as conflicting, and
// check_line then takes no move from it.
void set_motion(GcodeChecker& c, std::size_t line, LineWords& words, Motion m) {
  if (words.motion) {
    report_problem(c, line,
                   fmt::format("a line gives two motion codes (G{} and G{}); controllers differ on which one they use.",
                               static_cast<int>(*words.motion), static_cast<int>(m)));
    words.conflicting = true;
  }
  words.motion = m;
}

// Works in two passes. The first switch settles codes that mean the same on any line and returns.
// A break there leads to the second, which sets a flag for a line of the post's own, while a
// foreign line is reported and sets none.
void g_word(GcodeChecker& c, std::size_t line, bool own, double value, LineWords& words) {
  // Codes are compared in tenths so that decimal ones are whole numbers: G90.1 is 901 and G1 is
  // 10. A value that doesn't convert becomes -1, which matches no case and is treated as an
  // unknown code.
  const auto code = core::code_times_ten(value);
  const long long k = code.value_or(-1);
  switch (k) {
    case 0: set_motion(c, line, words, Motion::G0); return;
    case 10: set_motion(c, line, words, Motion::G1); return;
    case 20: set_motion(c, line, words, Motion::G2); return;
    case 30: set_motion(c, line, words, Motion::G3); return;
    case 200:
    case 700: units_word(c, line, core::WorkUnits::in, value); return;
    case 210:
    case 710: units_word(c, line, core::WorkUnits::mm, value); return;
    case 900: c.absolute_set = true; return;
    case 901:
    case 911:
      // G90.1 means absolute arc centers and G91.1 incremental ones. The comparison is true for
      // the two mismatches: 901 on an incremental post, and 911 on a post that isn't incremental.
      if ((k == 901) == (c.post.arc_center == core::ArcCenter::Incremental))
        report_problem(c, line, "the file's arc center mode (G90.1 or G91.1) doesn't match the post settings.");
      return;
    case 910: report_problem(c, line, incremental_positions); return;
    // The cancel takes effect in the state even from a foreign line, which is still reported below
    // as a code the post doesn't write.
    case 921: c.g92_in_force = false; break;
    case 40:
      // Set before asking whether the post dwells, because check_line wants a valid P word with
      // every G4, also on a post without dwell lines.
      words.dwell = true;
      // A post that waits out its pierces writes dwells: any G4 is judged
      // as one, by its P word.
      if (!c.dwell_patterns.empty()) return;
      break;
    case 920:
      // The post's touch-off writes G92: the line is judged by its value.
      if (!c.g92_z.empty()) {
        words.g92 = true;
        return;
      }
      break;
    default: break;
  }
  // Stays null for codes that have no flag; those pass silently on one of the post's own lines.
  bool* flag = nullptr;
  switch (k) {
    case 100: flag = &words.g10; break;
    case 920: flag = &words.g92; break;
    case 280:
    case 300:
    case 530: flag = &words.machine_move; break;
    case 310:
    case 311:
    case 312:
    case 313:
    case 382:
    case 383:
    case 384:
    case 385: flag = &words.probe; break;
    default: break;
  }
  if (!own) not_written(c, line, value);
  else if (flag) *flag = true;
}

// The spindle state exists for a mill only. On other machines an M word passes on the post's own
// lines and is reported anywhere else.
void m_word(GcodeChecker& c, std::size_t line, bool own, double value) {
  if (!c.mill) {
    if (!own) report_problem(c, line, "M words aren't expected here.");
    return;
  }
  const auto code = core::code_times_ten(value);
  switch (code.value_or(-1)) {
    case 20:
    case 300:
      // M2 and M30 end the program and count as a spindle stop, so check_end asks for no M5 after
      // them.
      c.spindle_on = false;
      c.program_ended = true;
      return;
    case 30:
    case 40: c.spindle_on = true; return;
    case 50: c.spindle_on = false; return;
    default: break;
  }
  if (!own) report_problem(c, line, fmt::format("M{} isn't a code Torvane writes.", std::round(value)));
}

// Goes through the words from left to right and changes the checker's state as it goes, so an
// earlier word on the line already affects a later one. When a letter comes twice, the last value
// stays in out, but the line is marked as conflicting.
void read_words(GcodeChecker& c, std::size_t line, bool own, const std::vector<core::GcodeWord>& words,
                LineWords& out) {
  // The letters whose value a controller takes from one word only.
  constexpr std::string_view single = "XYZAIJFP";
  std::array<int, single.size()> given{};
  for (const core::GcodeWord& w : words) {
    // Reports at the second occurrence exactly, so X1 X2 X3 gives one problem, not two.
    if (const auto k = single.find(w.letter); k != std::string_view::npos && ++given[k] == 2) {
      report_problem(c, line,
                     fmt::format("{} is given twice on one line; controllers differ on which one they use.", w.letter));
      out.conflicting = true;
    }
    switch (w.letter) {
      case 'A':
        // Without a bevel head, an A word on the post's own line is passed over and leaves no tilt
        // in out.
        if (c.post.bevel) out.a = w.value;
        else if (!own) report_problem(c, line, "the file tilts the head (A), but this machine has no bevel head.");
        break;
      case 'F':
        // A feed of zero or less is reported and leaves the earlier feed in force.
        if (w.value > 0.0) {
          c.feed_set = true;
          // Uses the unit in force when this word is read: in "G20 F100" the G20 has already been
          // applied, which gives 2540 mm/min. Until the file sets a unit, the post's unit counts.
          c.feed_mm_min = w.value * (c.units.value_or(c.post.units) == core::WorkUnits::in ? 25.4 : 1.0);
          c.feed_over_reported = false;
        } else {
          report_problem(c, line, "the feed rate (F) must be above zero.");
        }
        break;
      case 'G': g_word(c, line, own, w.value, out); break;
      case 'I': out.i = w.value; break;
      case 'J': out.j = w.value; break;
      case 'M': m_word(c, line, own, w.value); break;
      // Judged after the loop, because the G4 that justifies a P word may stand behind it on the
      // line.
      case 'P': out.p = w.value; break;
      case 'X': out.x = w.value; break;
      case 'Y': out.y = w.value; break;
      case 'Z': out.z = w.value; break;
      // An L word is kept from the post's own lines only; on another line it falls through and is
      // reported like any unexpected letter.
      case 'L':
        if (own) {
          out.l = w.value;
          break;
        }
        [[fallthrough]];
      default:
        if (!own) report_problem(c, line, fmt::format("{} words aren't expected here.", w.letter));
        break;
    }
  }
  // P is a dwell's time on a post that dwells, and foreign anywhere else.
  if (out.p && !own && !(out.dwell && !c.dwell_patterns.empty()))
    report_problem(c, line, "P words aren't expected here.");
}

bool tilted(const GcodeChecker& c) { return std::fabs(c.tilt) > tilt_tolerance_deg; }

std::string joined_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += ", ";
    out += lines[i];
  }
  return out;
}

// The post's before-torch-off lines stand right before the torch stops
// (the torch-off line is the last of the recent lines).
void check_before_torch_off(GcodeChecker& c, std::size_t line) {
  // Without the job's values there are no filled lines to compare with, so nothing is asked.
  if (!c.job_lines) return;
  const std::vector<FilledLine>& want = c.job_lines->before_torch_off;
  const std::deque<std::string>& recent = c.recent_canonical;
  for (std::size_t k = 0; k < want.size(); ++k) {
    // With two lines wanted and three recent ones, want[0] is 2 back at index 0 and want[1] is 1
    // back at index 1; index 2 is the torch-off line itself. The size test below must come first,
    // or the unsigned subtraction would wrap around when the program is still too short.
    const std::size_t back = want.size() - k;  // how far before the torch-off line
    if (recent.size() > back && recent[recent.size() - 1 - back] == want[k].canonical) continue;
    report_problem(c, line,
                   fmt::format("the torch stops without the post's line {} right before it, as the post writes it "
                               "before every torch-off.",
                               want[k].text));
    return;
  }
}

// A line that equals one of the tool codes: checks and the new tool state.
// False when the line is no tool code.
bool tool_code_line(GcodeChecker& c, std::size_t line, const std::string& text) {
  // When marker and torch share their codes, the text can't tell them apart and the last pick line
  // decides. With separate codes pick_patterns is unset and the marker codes count at any time.
  const bool marker_codes = !c.pick_patterns || c.marker_picked;
  const bool starts = (c.marker_on_code && text == *c.marker_on_code) || text == c.torch_on_code;
  // Each start line, torch or marker, uses up one entry of mark_starts, even if the line is then
  // reported; otherwise later starts would be compared with the wrong entries. The size test must
  // stay before the index step, so starts beyond the plan read nothing.
  const bool planned_mark = starts && c.mark_starts && c.next_start < c.mark_starts->size() &&
                            (*c.mark_starts)[c.next_start++];
  // With shared codes and no marker pick, marker_codes is false, so after this report the line
  // goes on below as a torch start.
  if (planned_mark && c.pick_patterns && !c.marker_picked)
    report_problem(c, line,
                   fmt::format("the marks start without the post's marker pick ({}) before them, so the torch would "
                               "burn them through the part.",
                               joined_lines(c.post.before_mark)));
  if (marker_codes && c.marker_on_code && text == *c.marker_on_code) {
    if (c.marker_on) report_problem(c, line, "the marker starts while it is already on.");
    if (c.torch_on) report_problem(c, line, "the marker starts while the torch is on.");
    // A start without a known position is reported but doesn't switch the marker on in the state.
    // The result is still true, since the line was a tool code and needs no further check.
    if (!c.position) {
      report_problem(c, line, "the marker starts before any move.");
      return true;
    }
    c.marker_on = true;
    return true;
  }
  if (marker_codes && c.marker_off_code && text == *c.marker_off_code) {
    if (!c.marker_on) report_problem(c, line, "the marker stops while it is already off.");
    c.marker_on = false;
    return true;
  }
  if (text == c.torch_on_code) {
    if (c.torch_on) report_problem(c, line, "the torch turns on while it is already on.");
    if (c.marker_on) report_problem(c, line, "the torch turns on while the marker is on.");
    // As with the marker, the torch stays off in the state here, and the touch-off seen so far
    // isn't used up.
    if (!c.position) {
      report_problem(c, line, "the torch turns on before any move.");
      return true;
    }
    if (tilted(c)) report_problem(c, line, "the torch turns on with the head tilted. It fires only level.");
    // The height checks apply only where the program itself sets the heights.
    if (c.post.heights == core::Heights::Program) {
      if (!c.z) report_problem(c, line, "the torch lights before the file sets its height.");
      else if (*c.z <= plate_tolerance_mm) report_problem(c, line, "the torch lights at or below the plate.");
    }
    // Every touch-off line of the post must have been seen since the torch last came on. A post
    // without such lines has an empty list, and nothing is asked.
    if (std::find(c.touched_off.begin(), c.touched_off.end(), false) != c.touched_off.end())
      report_problem(c, line,
                     "the torch lights without the post's touch-off before it, so its heights come from an old "
                     "zero.");
    // Clearing the marks makes one touch-off good for one pierce; without this the first one would
    // cover all later pierces.
    std::fill(c.touched_off.begin(), c.touched_off.end(), false);
    // Starts the after-pierce sequence again from its first line, so the lines that follow are
    // compared with it in order.
    if (c.job_lines) c.after_pierce_next = 0;
    c.torch_on = true;
    // The first dwell after this is held against the pierce delay, and check_line then clears the
    // mark.
    c.dwell_due = !c.dwell_patterns.empty();
    return true;
  }
  if (text == c.torch_off_code) {
    if (!c.torch_on) report_problem(c, line, "the torch turns off while it is already off.");
    // check_line has already added the torch-off line to recent_canonical; the offsets in the
    // check count on that.
    check_before_torch_off(c, line);
    c.torch_on = false;
    return true;
  }
  return false;
}

// Takes the code in tenths and wants an exact match: 920 finds G92 but not G92.1, which is 921.
bool has_code(const std::vector<core::GcodeWord>& words, long long code) {
  return std::any_of(words.begin(), words.end(), [code](const core::GcodeWord& w) {
    return w.letter == 'G' && core::code_times_ten(w.value) == code;
  });
}

// The post's lines after the torch comes on that wait out the pierce delay.
std::vector<std::string> dwell_lines_of(const core::PostConfig& post) {
  std::vector<std::string> lines;
  // The search text has no closing brace, so it also finds "{pierce_delay_ms". Lines that give no
  // pattern are left out to keep this list in step with dwell_patterns, since dwell_in_ms is built
  // from the one and indexed by the other.
  for (const std::string& l : post.after_pierce)
    if (l.find("{pierce_delay") != std::string::npos && core::pattern_from_post_line(l)) lines.push_back(l);
  return lines;
}

// Gives the index and not just a yes, because dwell_in_ms and touched_off hold one entry per
// pattern in the same order.
std::optional<std::size_t> first_match(const std::vector<core::LinePattern>& patterns, std::string_view line) {
  for (std::size_t k = 0; k < patterns.size(); ++k)
    if (core::match_line_pattern(patterns[k], line)) return k;
  return std::nullopt;
}

bool probes(const std::vector<core::GcodeWord>& words) {
  // In tenths: G31 to G31.3 and G38.2 to G38.5, the probing moves.
  for (long long code : {310, 311, 312, 313, 382, 383, 384, 385})
    if (has_code(words, code)) return true;
  return false;
}

bool holds_g92(const core::LinePattern& pattern) {
  std::string text;
  // A pattern has gaps where the values go. Putting "0" in each gives a line that can be scanned,
  // so "G92 Z" with a gap is read as G92 Z0.
  for (const core::LinePiece& p : pattern.pieces) text += p.kind == core::LinePiece::Kind::Literal ? p.literal : "0";
  return has_code(core::scan_gcode_words(text), 920);
}

// On a post that sets the heights, the lines before a pierce that find the
// plate: its probing moves and the G92 that makes the plate Z zero.
std::vector<std::string> touch_off_lines_of(const core::PostConfig& post) {
  std::vector<std::string> lines;
  // On other posts the empty list turns the touch-off check off altogether.
  if (post.heights != core::Heights::Program) return lines;
  for (const std::string& l : post.before_pierce) {
    const auto words = core::scan_gcode_words(l);
    if ((probes(words) || has_code(words, 920)) && core::pattern_from_post_line(l)) lines.push_back(l);
  }
  return lines;
}

// The Z that each of the post's G92 lines sets, in file units, as the
// writer fills it in (the switch offset is the post's own value).
std::vector<double> g92_values_of(const core::PostConfig& post) {
  // An empty result matters as well: g_word and is_touch_off_g92 take it to mean that the post's
  // touch-off writes no G92, and a G92 on a foreign line is then reported as a foreign code.
  std::vector<double> out;
  const core::NumberFormat length = core::length_format(post);
  const core::NumberFormat feed = core::feed_format(post);
  for (const std::vector<std::string>* section : {&post.header, &post.before_pierce, &post.after_pierce,
                                                  &post.before_torch_off, &post.after_cut, &post.footer}) {
    for (const std::string& l : *section) {
      // Rendered with an empty job, so a line that can't be rendered without job values is skipped
      // and the values collected come from the post alone.
      const auto rendered = core::render_template_line(l, core::PostJobInfo{}, post, length, feed);
      if (!rendered) continue;
      const auto words = core::scan_gcode_words(*rendered);
      if (!has_code(words, 920)) continue;
      for (const core::GcodeWord& w : words)
        if (w.letter == 'Z') out.push_back(w.value);
    }
  }
  return out;
}

// A line of only G92 and Z on a post whose touch-off writes G92: the
// touch-off's G92 line, whatever its value.
bool is_touch_off_g92(const GcodeChecker& c, const std::vector<core::GcodeWord>& words) {
  // G92 Z1.5 qualifies, while G92 X0 Z0 doesn't because of its X word.
  if (c.g92_z.empty() || !has_code(words, 920)) return false;
  return std::all_of(words.begin(), words.end(), [](const core::GcodeWord& w) {
    return w.letter == 'Z' || (w.letter == 'G' && core::code_times_ten(w.value) == 920);
  });
}

// A G92 sets the plate's height: any other value than the post's puts every
// later height off by the difference.
void check_g92_value(GcodeChecker& c, std::size_t line, double z) {
  // Both values are in file units, so the difference is scaled before it meets the tolerance in
  // millimeters. A difference of 0.0005 is fine in a metric file, but in inches it is 0.0127 mm
  // and gets reported. Matching any one of the post's values is enough.
  const double scale = c.units.value_or(c.post.units) == core::WorkUnits::in ? 25.4 : 1.0;
  for (double expected : c.g92_z)
    if (std::fabs(z - expected) * scale <= plate_tolerance_mm) return;
  report_problem(c, line, fmt::format("G92 sets Z to {} but the post's touch-off sets it to {}.", z, c.g92_z.front()));
}

// The dwell after a pierce against the preset's pierce delay, in the unit of
// the post's dwell line; the writer rounds to 1 ms.
void check_dwell_time(GcodeChecker& c, std::size_t line, const LineWords& w, bool in_ms) {
  // A missing or negative P has its own report in check_line and isn't reported twice. Writing the
  // test as a negated >= also catches a value that is not a number.
  if (!c.pierce_delay_s || !w.p || !(*w.p >= 0.0)) return;
  const double wanted = in_ms ? *c.pierce_delay_s * 1000.0 : *c.pierce_delay_s;
  // Half of the last digit written, in the unit of the line. A delay of 0.5004 s written as P0.5
  // passes, because the limit is 0.5004 - 0.0005 = 0.4999. The 1e-9 below takes up floating-point
  // error, and a longer dwell is accepted.
  const double slack = in_ms ? 0.5 : 0.0005;
  if (*w.p >= wanted - slack - 1e-9) return;
  const char* unit = in_ms ? "ms" : "s";
  report_problem(c, line,
                 fmt::format("the pierce dwell of {} {} is shorter than the preset's pierce delay of {} {}, so it "
                             "won't pierce through.",
                             *w.p, unit, wanted, unit));
}

// The tolerance grows with the values: at 1000 it is 0.000001. Against zero nothing but zero is
// equal, and <= lets two zeros pass.
bool same_value(double a, double b) { return std::fabs(a - b) <= std::max(std::fabs(a), std::fabs(b)) * 1e-9; }

// The same words but for their values, with the same G and M codes: a post
// line written with other values.
bool same_shape(const std::vector<core::GcodeWord>& words, const FilledLine& filled) {
  // Words are compared place by place: G1 Z5 F100 has the shape of G1 Z6 F100, but not of G0 Z5
  // F100 or G1 F100 Z5. A filled line without a word list matches nothing.
  if (words.size() != filled.words.size() || words.empty()) return false;
  for (std::size_t k = 0; k < words.size(); ++k) {
    const core::GcodeWord& a = words[k];
    const core::GcodeWord& b = filled.words[k];
    if (a.letter != b.letter) return false;
    if ((a.letter == 'G' || a.letter == 'M') && !same_value(a.value, b.value)) return false;
  }
  return true;
}

// Reads job_lines without testing it, so it may be called only once the job's lines are set.
bool is_filled_line(const GcodeChecker& c, const std::string& canonical) {
  return std::any_of(c.job_lines->all.begin(), c.job_lines->all.end(),
                     [&](const FilledLine& f) { return f.canonical == canonical; });
}

// Where in the program the checker stands, as the post section a line
// written there most likely comes from.
FilledLine::Section likely_section(const GcodeChecker& c) {
  using S = FilledLine::Section;
  // The order of the tests decides. Before the first known position it is the header, and while
  // the torch burns it is the after-pierce part. A touch-off mark exists only between a touch-off
  // and the next torch start, so it points to the lines before a pierce.
  if (!c.position) return S::Header;
  if (c.torch_on) return S::AfterPierce;
  if (std::find(c.touched_off.begin(), c.touched_off.end(), true) != c.touched_off.end()) return S::BeforePierce;
  return S::AfterCut;
}

// The post line that a line not among the filled ones is, written with
// other values: one with the same words and codes, from the section the
// checker stands in when there are several. None for the moves the writer
// makes itself (XY, and every move of a mill).
const FilledLine* nearest_filled(const GcodeChecker& c, const std::vector<core::GcodeWord>& words) {
  for (const core::GcodeWord& w : words) {
    if (w.letter == 'X' || w.letter == 'Y') return nullptr;
    if (c.mill && w.letter == 'G' && w.value >= 0.0 && w.value <= 3.0) return nullptr;
  }
  const FilledLine::Section here = likely_section(c);
  // The pointer leads into job_lines->all and holds only as long as that list isn't replaced. If
  // no line of the current section fits, the first fitting one in post order is used, or null when
  // there is none.
  const FilledLine* found = nullptr;
  for (const FilledLine& f : c.job_lines->all) {
    if (!same_shape(words, f)) continue;
    if (f.section == here) return &f;
    if (!found) found = &f;
  }
  return found;
}

std::string word_text(const core::GcodeWord& w) { return w.letter + canonical_number(w.value); }

// A post line written with another value than the job gives it.
void report_other_value(GcodeChecker& c, std::size_t line, const std::vector<core::GcodeWord>& words,
                        const FilledLine& filled) {
  // The caller has matched the shapes, so both lists are equally long and their codes agree. Only
  // the first differing value is reported; if all are equal within same_value, nothing is.
  for (std::size_t k = 0; k < words.size(); ++k) {
    if (same_value(words[k].value, filled.words[k].value)) continue;
    const std::string_view label = filled.labels[k];
    if (!label.empty())
      report_problem(c, line,
                     fmt::format("the {} is {} but the post writes {} for this job ({}).", label,
                                 word_text(words[k]), word_text(filled.words[k]), filled.text));
    else
      report_problem(c, line,
                     fmt::format("{} isn't the post's {} ({}).", word_text(words[k]), word_text(filled.words[k]),
                                 filled.text));
    return;
  }
}

// One line against a sequence of post lines that must come in order: the
// next one, or the same written with other values (reported on its own),
// else the sequence is broken (reported once with `message`). A pierce
// dwell line may stand among them.
void follow_sequence(GcodeChecker& c, std::size_t line, const std::string& canonical,
                     const std::vector<core::GcodeWord>* words, const std::vector<FilledLine>& sequence,
                     std::size_t& next, fmt::format_string<const std::string&> message, bool dwells = false) {
  // An index at the end means that nothing is expected: the sequence is finished, broken or not
  // yet started.
  if (next >= sequence.size()) return;
  const FilledLine& want = sequence[next];
  // A line with the right shape but other values still counts as this step, so a wrong number
  // isn't also reported as a missing line.
  if (canonical == want.canonical || (words && same_shape(*words, want))) {
    ++next;
    return;
  }
  if (dwells && words && has_code(*words, 40)) return;
  report_problem(c, line, fmt::format(message, want.text));
  // Stops the watch, otherwise every later line would be reported too. The after-pierce sequence
  // starts afresh with the next torch-on; the header doesn't.
  next = sequence.size();
}

// The order of the steps matters. Recent lines are recorded before a tool code can end the check,
// picks are applied before the codes whose meaning they decide, and whether the line is the post's
// own is settled before read_words, which is stricter with foreign lines.
void check_line(GcodeChecker& c, std::size_t line, std::string_view raw) {
  auto prepared = core::prepare_program_line(raw);
  // Such a line changes no state, so the next one is checked against what stood before it.
  if (!prepared) {
    report_problem(c, line, prepared.error());
    return;
  }
  const std::string& text = prepared->normalized;
  // Lines with nothing in them don't enter the recent lists, so blank lines may stand within the
  // footer or before a torch-off.
  if (text.empty()) return;

  // Keeps just as many lines as the footer has, for check_end to compare one by one at the end.
  if (!c.footer_patterns.empty()) {
    c.recent_lines.push_back(text);
    if (c.recent_lines.size() > c.footer_patterns.size()) c.recent_lines.pop_front();
  }

  // The marker's patterns are tried first, so a line that fits both lists counts as a marker pick.
  // There is no return, because a pick line goes through the other checks as well.
  if (c.pick_patterns) {
    if (matches_any(c.pick_patterns->marker, text)) {
      if (c.torch_on) report_problem(c, line, "the marker is picked while the torch is on.");
      c.marker_picked = true;
      c.picked_cut_reported = false;
    } else if (matches_any(c.pick_patterns->torch, text)) {
      if (c.marker_on) report_problem(c, line, "the torch is picked while the marker is on.");
      c.marker_picked = false;
    }
  }

  const auto words = core::tokenize_gcode_line(prepared->words);
  const std::string canonical = canonical_line(prepared->words);
  if (c.job_lines) {
    c.recent_canonical.push_back(canonical);
    // One more than the before-torch-off lines, to leave room for the torch-off line itself.
    if (c.recent_canonical.size() > c.job_lines->before_torch_off.size() + 1) c.recent_canonical.pop_front();
    // Comes before the tool codes, so a torch start where a header line is due breaks the sequence
    // too. A line that doesn't split into words can still match by its canonical text.
    follow_sequence(c, line, canonical, words ? &*words : nullptr, c.job_lines->header, c.header_next,
                    "the file doesn't start with the post's header: {} should come here.");
  }

  // A mill has no torch or marker codes to follow. The return also keeps the torch-on line itself
  // from being compared with the after-pierce sequence it has just started.
  if (!c.mill && tool_code_line(c, line, canonical)) return;

  // With the job known, a line must equal one filled with the job's values. Without it, fitting a
  // post pattern is enough, whatever the values.
  bool own = c.job_lines ? is_filled_line(c, canonical) : matches_any(c.own_line_patterns, text);
  if (c.job_lines && words) {
    follow_sequence(c, line, canonical, &*words, c.job_lines->after_pierce, c.after_pierce_next,
                    "the torch moves on without the post's after-pierce line {} here; the post writes its "
                    "after-pierce lines in order once the torch is on.",
                    true);
    // A touch-off G92 is left out here because check_g92_value judges its value later. Another
    // near match is reported once and then treated as the post's own, so its words aren't reported
    // again as foreign.
    if (!own && !is_touch_off_g92(c, *words)) {
      if (const FilledLine* near = nearest_filled(c, *words)) {
        report_other_value(c, line, *words, *near);
        own = true;
      }
    }
  }
  // A post may write lines that aren't made of G-code words; those pass if they are its own.
  if (!words) {
    if (!own) report_problem(c, line, words.error());
    return;
  }
  // An edited header that asks for incremental positions is refused for
  // that, not for the other codes of the line it no longer matches.
  if (!own && has_code(*words, 910)) {
    report_problem(c, line, incremental_positions);
    return;
  }
  const std::optional<std::size_t> dwell_line = c.dwell_due ? first_match(c.dwell_patterns, text) : std::nullopt;
  if (const auto k = first_match(c.touch_off_patterns, text)) c.touched_off[*k] = true;
  // A G92 with another value fits no filled line, yet it stands for the touch-off. Marking it as
  // done leaves the wrong value as the one problem, without a second report about a missing
  // touch-off.
  if (!own && is_touch_off_g92(c, *words)) {
    own = true;
    for (std::size_t k = 0; k < c.touch_off_patterns.size(); ++k)
      if (holds_g92(c.touch_off_patterns[k])) c.touched_off[k] = true;
  }
  LineWords line_words;
  read_words(c, line, own, *words, line_words);
  if (line_words.dwell && (!line_words.p || !(*line_words.p >= 0.0)))
    report_problem(c, line, "a dwell (G4) needs a P word of zero or more.");
  // Either sign will do: a line that fits one of the post's dwell patterns, or any G4. The mark is
  // cleared at the first, so later dwells aren't held against the pierce delay.
  if (c.dwell_due && (dwell_line || line_words.dwell)) {
    c.dwell_due = false;
    // A G4 that fits no pattern is read in the unit of the post's first dwell line. That entry
    // exists, because dwell_due is set only when there are dwell patterns.
    check_dwell_time(c, line, line_words, c.dwell_in_ms[dwell_line.value_or(0)]);
  }
  if (line_words.g92 && line_words.z) check_g92_value(c, line, *line_words.z);
  if (line_words.g92 && !line_words.x && !line_words.y && !line_words.z && !line_words.a)
    report_problem(c, line, "G92 gives no axis to set, and controllers refuse it without one.");
  // The line is remembered so that check_end can point to it if no G92.1 follows.
  if (line_words.g92) {
    c.g92_in_force = true;
    c.last_g92_line = line;
  }
  // It is unclear which move a controller would make of such a line, and it is already reported,
  // so no move is taken from it.
  if (line_words.conflicting) return;
  check_line_motion(c, line, own, line_words);
}

void check_end(GcodeChecker& c, std::size_t last_line) {
  if (c.g92_in_force)
    report_problem(c, last_line,
                   fmt::format("the file sets Z with G92 (line {}) and doesn't cancel it with G92.1 before it ends, "
                               "so the next program would run off that offset.",
                               c.last_g92_line));
  if (c.torch_on) report_problem(c, last_line, "the torch is still on at the end of the file.");
  if (tilted(c)) report_problem(c, last_line, "the head is still tilted at the end of the file.");
  if (c.marker_on) report_problem(c, last_line, "the marker is still on at the end of the file.");
  if (c.spindle_on && !c.program_ended)
    report_problem(c, last_line, "the spindle is still on at the end of the file.");
  if (c.footer_patterns.empty()) return;
  // Too few lines already fail the check, and the loop then doesn't run, so recent_lines isn't
  // read past its end.
  bool ends = c.recent_lines.size() == c.footer_patterns.size();
  for (std::size_t i = 0; ends && i < c.footer_patterns.size(); ++i)
    ends = core::match_line_pattern(c.footer_patterns[i], c.recent_lines[i]);
  if (!ends)
    report_problem(c, last_line,
                   fmt::format("the file doesn't end with the post's footer ({}).", joined_lines(c.post.footer)));
}

}  // namespace

// Sets up everything that follows from the post alone. The job's plan and filled lines stay unset
// until the caller adds them, and the checks in this file that need them are skipped until then.
GcodeChecker new_gcode_checker(const BedRect& bed, const core::PostConfig& post,
                               std::optional<MillLimits> mill) {
  // Designated initializers must stand in the order in which the struct declares its fields.
  GcodeChecker c{.bed = bed,
                 .mill = mill,
                 .post = post,
                 .own_line_patterns = core::collect_post_line_patterns(post),
                 .footer_patterns = core::collect_line_patterns(post.footer),
                 .recent_lines = {},
                 .torch_on_code = tool_code(post.torch_on),
                 .torch_off_code = tool_code(post.torch_off),
                 .marker_on_code = std::nullopt,
                 .marker_off_code = std::nullopt,
                 .pick_patterns = std::nullopt,
                 .position = std::nullopt,
                 .z = std::nullopt,
                 .feed_set = false,
                 .motion = std::nullopt,
                 .absolute_set = false,
                 .units = std::nullopt,
                 .torch_on = false,
                 .marker_on = false,
                 .spindle_on = false,
                 .program_ended = false,
                 .marker_picked = false,
                 .tilt = 0.0,
                 .preset_feed_mm_min = std::nullopt,
                 .feed_mm_min = 0.0,
                 .feed_over_reported = false,
                 .dwell_patterns = core::collect_line_patterns(dwell_lines_of(post)),
                 .dwell_due = false,
                 .reported = {},
                 .issues = {},
                 .more_problems = 0,
                 .dwell_in_ms = {},
                 .slowest_feed_mm_min = 0.0,
                 .slowed_feeds_mm_min = {},
                 .pierce_delay_s = std::nullopt,
                 .touch_off_patterns = core::collect_line_patterns(touch_off_lines_of(post)),
                 .touched_off = {},
                 .g92_z = g92_values_of(post),
                 .picked_cut_reported = false,
                 .planned_arcs = std::nullopt,
                 .next_planned_arc = 0,
                 .planned_tilts = std::nullopt,
                 .next_planned_tilt = 0,
                 .tilt_before_line = 0.0,
                 .planned_ramps = std::nullopt,
                 .next_planned_ramp = 0,
                 .mark_starts = std::nullopt,
                 .next_start = 0,
                 .job_lines = std::nullopt,
                 .header_next = 0,
                 .after_pierce_next = 0,
                 .recent_canonical = {},
                 .g92_in_force = false,
                 .last_g92_line = 0};
  // One entry per dwell pattern in the same order, true when the line gives the delay in
  // milliseconds.
  for (const std::string& l : dwell_lines_of(post))
    c.dwell_in_ms.push_back(l.find("{pierce_delay_ms") != std::string::npos);
  c.touched_off.assign(c.touch_off_patterns.size(), false);
  if (core::has_marker(post)) {
    c.marker_on_code = tool_code(post.marker_on);
    c.marker_off_code = tool_code(post.marker_off);
    // Only when marker and torch share both their on and off codes does a code's meaning depend on
    // the tool picked last. With pick_patterns unset, the codes speak for themselves.
    if (core::same_code(post.marker_on, post.torch_on) && core::same_code(post.marker_off, post.torch_off))
      c.pick_patterns =
          PickPatterns{core::collect_line_patterns(post.before_mark), core::collect_line_patterns(post.after_mark)};
  }
  return c;
}

// Brings different spellings of the same words to one text: "G01 X10.00" and "G1 X10" both give
// "G1 X10". The words keep their order. A line that can't be split, or has no words, falls back to
// its normalized text, so it can still be compared.
std::string canonical_line(std::string_view words_text) {
  const auto words = core::tokenize_gcode_line(words_text);
  if (!words || words->empty()) return core::normalize_code(words_text);
  std::string out;
  for (const core::GcodeWord& w : *words) {
    if (!out.empty()) out += ' ';
    out += word_text(w);
  }
  return out;
}

// Fills the post's lines with the job's values and resets both sequences, so it has to run before
// the first line is checked.
void set_job_lines(GcodeChecker& c, const core::PostJobInfo& info) {
  using S = FilledLine::Section;
  const core::PostConfig& post = c.post;
  const core::NumberFormat length = core::length_format(post);
  const core::NumberFormat feed = core::feed_format(post);
  JobLines lines;
  const auto add = [&](const std::vector<std::string>& section, S kind, std::vector<FilledLine>* sequence) {
    for (const std::string& l : section) {
      std::optional<FilledLine> filled = fill_post_line(l, info, post, length, feed, kind);
      if (!filled) continue;
      // Pierce dwells stay out of the ordered sequences, because they have a check of their own
      // through dwell_due, but they do go into the full list. The copy must be made before the
      // next line moves the filled line away.
      if (sequence && l.find("{pierce_delay") == std::string::npos) sequence->push_back(*filled);
      lines.all.push_back(std::move(*filled));
    }
  };
  add(post.header, S::Header, &lines.header);
  add(post.before_pierce, S::BeforePierce, nullptr);
  add(post.after_pierce, S::AfterPierce, &lines.after_pierce);
  add(post.before_torch_off, S::BeforeTorchOff, &lines.before_torch_off);
  add(post.after_cut, S::AfterCut, nullptr);
  // likely_section doesn't return Other, so these lines are chosen as a near match only when none
  // from the current section fits.
  add(post.before_mark, S::Other, nullptr);
  add(post.after_mark, S::Other, nullptr);
  add(post.footer, S::Other, nullptr);
  if (post.bevel) {
    add(post.bevel->start, S::Other, nullptr);
    add(post.bevel->before_cut, S::Other, nullptr);
    add(post.bevel->end, S::Other, nullptr);
  }
  // An index at the end means no after-pierce line is expected until the torch comes on. It must
  // be read here, before lines is moved from below.
  c.after_pierce_next = lines.after_pierce.size();
  c.header_next = 0;
  c.job_lines = std::move(lines);
}

void report_problem(GcodeChecker& checker, std::size_t line, std::string_view text) {
  // Past the limit problems are only counted; check_gcode turns the count into one closing issue.
  if (checker.issues.size() >= max_listed_problems) {
    ++checker.more_problems;
    return;
  }
  checker.issues.push_back(geometry::Issue{.severity = geometry::Severity::Error,
                                           .code = geometry::IssueCode::InvalidGcode,
                                           .message = fmt::format("Line {}: {}", line, text),
                                           .part_id = std::nullopt,
                                           .instance_id = std::nullopt,
                                           .at = checker.position});
}

// Empties the checker's issues into the result, so a checker isn't meant for a second program.
std::vector<geometry::Issue> check_gcode(GcodeChecker& checker, std::string_view program) {
  const std::vector<std::string_view> lines = core::split_program_lines(program);
  // Line numbers in messages start at 1.
  for (std::size_t n = 0; n < lines.size(); ++n) check_line(checker, n + 1, lines[n]);
  check_end(checker, lines.size());
  if (checker.more_problems > 0)
    checker.issues.push_back(
        geometry::Issue{.severity = geometry::Severity::Error,
                        .code = geometry::IssueCode::InvalidGcode,
                        .message = fmt::format("{} more G-code problems aren't listed.", checker.more_problems),
                        .part_id = std::nullopt,
                        .instance_id = std::nullopt,
                        .at = std::nullopt});
  // The member is reached through a reference, so without the move the list would be copied.
  return std::move(checker.issues);
}

// Checks without a job: post lines are matched by pattern, and their values aren't compared with a
// job's.
std::vector<geometry::Issue> check_gcode_program(std::string_view program, const BedRect& bed,
                                                 const core::PostConfig& post) {
  GcodeChecker checker = new_gcode_checker(bed, post, std::nullopt);
  return check_gcode(checker, program);
}

std::vector<geometry::Issue> check_mill_gcode_program(std::string_view program, const BedRect& bed,
                                                      const core::PostConfig& post,
                                                      const MillLimits& mill) {
  // Passing the limits is what makes the checker treat the program as a mill's: spindle codes are
  // followed and torch codes aren't.
  GcodeChecker checker = new_gcode_checker(bed, post, mill);
  return check_gcode(checker, program);
}

std::vector<geometry::Issue> check_gcode(std::string_view program, const kernel::Rect& bed,
                                         const core::PostConfig& post,
                                         const std::optional<MillLimits>& mill,
                                         std::optional<double> preset_feed_mm_min) {
  JobLimits job;
  job.feed_mm_min = preset_feed_mm_min;
  // Half the preset feed is the lower limit, so 3000 mm/min gives 1500.
  if (preset_feed_mm_min) job.slowest_feed_mm_min = *preset_feed_mm_min * 0.5;
  return check_gcode(program, bed, post, mill, job);
}

std::vector<geometry::Issue> check_gcode(std::string_view program, const kernel::Rect& bed,
                                         const core::PostConfig& post,
                                         const std::optional<MillLimits>& mill, const JobLimits& job) {
  GcodeChecker checker = new_gcode_checker(BedRect{bed.min.x, bed.min.y, bed.max.x, bed.max.y}, post, mill);
  // The plan has to be in place before check_gcode runs, as the whole program is checked in that
  // one call.
  checker.preset_feed_mm_min = job.feed_mm_min;
  checker.slowest_feed_mm_min = job.slowest_feed_mm_min;
  checker.slowed_feeds_mm_min = job.slowed_feeds_mm_min;
  checker.pierce_delay_s = job.pierce_delay_s;
  checker.planned_arcs = job.arcs;
  checker.planned_tilts = job.tilts;
  checker.planned_ramps = job.ramps;
  checker.mark_starts = job.mark_starts;
  if (job.info) set_job_lines(checker, *job.info);
  return check_gcode(checker, program);
}

JobLimits job_limits(const core::ProcessPreset& preset, const core::MachineProfile& machine) {
  JobLimits job;
  const double feed = preset.feed_mm_min;
  job.feed_mm_min = feed;
  job.pierce_delay_s = preset.pierce_delay_s;
  // A tilted head cuts at its bevel row's feed, or by default slower with the
  // cosine of its tilt; the feed between two rows is interpolated, so only
  // the lowest counts.
  double lowest = feed;
  if (machine.post.bevel) {
    // The steepest tilt has the smallest cosine and so the lowest default feed: 3000 mm/min at 45
    // degrees gives about 2121. A bevel row with a lower feed takes its place.
    lowest = std::min(lowest, feed * std::cos(machine.post.bevel->max_tilt_deg * std::numbers::pi / 180.0));
    for (const core::BevelRow& row : preset.bevel) lowest = std::min(lowest, row.feed_mm_min);
  }
  // Half of the lowest feed is still accepted; 2121 gives about 1061.
  job.slowest_feed_mm_min = lowest * 0.5;
  // Kept as a list of its own, because the loop below appends to slowed_feeds_mm_min and must not
  // walk the vector it is growing. With 3000 mm/min, small holes at 60 percent and a corner share
  // of 0.5, the result is 3000, 1800, 1500 and 900.
  std::vector<double> full{feed};
  if (preset.small_holes) full.push_back(feed * preset.small_holes->feed_percent / 100.0);
  job.slowed_feeds_mm_min = full;
  if (const auto& slow = machine.corner_slowdown) {
    for (double f : full) job.slowed_feeds_mm_min.push_back(f * slow->feed_share);
    // On a bevel machine the lower limit shrinks by the same share, from about 1061 to 530 with a
    // share of 0.5.
    if (machine.post.bevel) job.slowest_feed_mm_min *= slow->feed_share;
  }
  return job;
}

// Keeps the toolpath's order and leaves out straight segments. Arcs count whether they are cut
// level, in a ramp or while the head tilts.
std::vector<PlannedArc> planned_arcs(const cam::Toolpath& toolpath) {
  std::vector<PlannedArc> out;
  const auto add = [&out](const cam::Seg& seg) {
    if (const auto* a = std::get_if<cam::Arc>(&seg)) out.push_back({a->to, a->center, a->ccw});
  };
  for (const cam::ToolpathOp& op : toolpath.ops) {
    if (const auto* cut = std::get_if<cam::Cut>(&op)) add(cut->seg);
    else if (const auto* ramp = std::get_if<cam::Ramp>(&op)) add(ramp->seg);
    else if (const auto* tilt = std::get_if<cam::TiltCut>(&op)) add(tilt->seg);
  }
  return out;
}

std::vector<PlannedTilt> planned_tilts(const cam::Toolpath& toolpath) {
  std::vector<PlannedTilt> out;
  // The head starts level. The tilt is carried over from one operation to the next, since a plain
  // cut doesn't say at which angle it runs.
  double tilt = 0.0;
  for (const cam::ToolpathOp& op : toolpath.ops) {
    if (const auto* cut = std::get_if<cam::TiltCut>(&op)) {
      tilt = cut->to_deg;
      out.push_back({cam::seg_to(cut->seg), tilt, cut->feed_mm_min});
    } else if (const auto* turn = std::get_if<cam::Tilt>(&op)) {
      // Turning the head cuts nothing, so it adds no entry but changes what the next cuts count
      // as. Tilt to 30, cut, tilt to 0, cut gives one entry, at 30 degrees.
      tilt = turn->to_deg;
    } else if (const auto* held = std::get_if<cam::Cut>(&op); held && tilt != 0.0) {
      // A cut with the head held tilted is a bevel cut too.
      out.push_back({cam::seg_to(held->seg), tilt, held->feed_mm_min});
    }
  }
  return out;
}

// A ramp along an arc is listed by planned_arcs as well, so one operation can be in both lists.
std::vector<PlannedRamp> planned_ramps(const cam::Toolpath& toolpath) {
  std::vector<PlannedRamp> out;
  for (const cam::ToolpathOp& op : toolpath.ops)
    if (const auto* ramp = std::get_if<cam::Ramp>(&op)) out.push_back({cam::seg_to(ramp->seg), ramp->feed_mm_min});
  return out;
}

// One entry per start, in program order, as tool_code_line uses them up: a mark followed by two
// pierces gives true, false, false.
std::vector<bool> planned_mark_starts(const cam::Toolpath& toolpath) {
  std::vector<bool> out;
  for (const cam::ToolpathOp& op : toolpath.ops) {
    if (std::holds_alternative<cam::Pierce>(op)) out.push_back(false);
    else if (std::holds_alternative<cam::MarkOn>(op)) out.push_back(true);
  }
  return out;
}

// Joins the limits from the preset and machine with the plan of this one toolpath. Setting info is
// what makes check_gcode compare the post's lines with the job's exact values.
JobLimits sheet_job_limits(const core::ProcessPreset& preset, const core::MachineProfile& machine,
                           const cam::Toolpath& toolpath, const core::PostJobInfo& info) {
  JobLimits job = job_limits(preset, machine);
  job.arcs = planned_arcs(toolpath);
  job.tilts = planned_tilts(toolpath);
  job.ramps = planned_ramps(toolpath);
  job.mark_starts = planned_mark_starts(toolpath);
  job.info = info;
  return job;
}

}  // namespace torvane::post
