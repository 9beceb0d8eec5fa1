#include "post/gcode_check.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "base/unicode.hpp"
#include "fmt/format.h"
#include "post/gcode_motion.hpp"

namespace torvane::post {

namespace {

// A tool code as the line read back compares with it: without its comments
// (the code may hold one; the line read back never does), normalized.
std::string tool_code(std::string_view code) {
  auto stripped = core::strip_comments(code);
  return core::normalize_code(stripped ? std::string_view(*stripped) : code);
}

bool matches_any(const std::vector<core::LinePattern>& patterns, std::string_view line) {
  for (const core::LinePattern& p : patterns)
    if (core::match_line_pattern(p, line)) return true;
  return false;
}

constexpr double tilt_tolerance_deg = 0.01;
constexpr double plate_tolerance_mm = 0.01;

constexpr std::string_view incremental_positions =
    "incremental positions (G91) aren't supported. Torvane writes absolute positions.";

void not_written(GcodeChecker& c, std::size_t line, double value) {
  report_problem(c, line, fmt::format("G{} isn't a code Torvane writes.", value));
}

void units_word(GcodeChecker& c, std::size_t line, core::WorkUnits set, double value) {
  c.units = set;
  if (c.post.units == set) return;
  const bool inch = set == core::WorkUnits::in;
  report_problem(c, line,
                 fmt::format("the file sets {} (G{}) but the post writes {}.", inch ? "inches" : "millimeters",
                             value, inch ? "millimeters" : "inches"));
}

void set_motion(GcodeChecker& c, std::size_t line, LineWords& words, Motion m) {
  if (words.motion) {
    report_problem(c, line,
                   fmt::format("a line gives two motion codes (G{} and G{}); controllers differ on which one they use.",
                               static_cast<int>(*words.motion), static_cast<int>(m)));
    words.conflicting = true;
  }
  words.motion = m;
}

void g_word(GcodeChecker& c, std::size_t line, bool own, double value, LineWords& words) {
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
      if ((k == 901) == (c.post.arc_center == core::ArcCenter::Incremental))
        report_problem(c, line, "the file's arc center mode (G90.1 or G91.1) doesn't match the post settings.");
      return;
    case 910: report_problem(c, line, incremental_positions); return;
    case 40: words.dwell = true; break;
    default: break;
  }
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

void m_word(GcodeChecker& c, std::size_t line, bool own, double value) {
  if (!c.mill) {
    if (!own) report_problem(c, line, "M words aren't expected here.");
    return;
  }
  const auto code = core::code_times_ten(value);
  switch (code.value_or(-1)) {
    case 20:
    case 300:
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

void read_words(GcodeChecker& c, std::size_t line, bool own, const std::vector<core::GcodeWord>& words,
                LineWords& out) {
  // The letters whose value a controller takes from one word only.
  constexpr std::string_view single = "XYZAIJF";
  std::array<int, single.size()> given{};
  for (const core::GcodeWord& w : words) {
    if (const auto k = single.find(w.letter); k != std::string_view::npos && ++given[k] == 2) {
      report_problem(c, line,
                     fmt::format("{} is given twice on one line; controllers differ on which one they use.", w.letter));
      out.conflicting = true;
    }
    switch (w.letter) {
      case 'A':
        if (c.post.bevel) out.a = w.value;
        else if (!own) report_problem(c, line, "the file tilts the head (A), but this machine has no bevel head.");
        break;
      case 'F':
        if (w.value > 0.0) {
          c.feed_set = true;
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
      case 'P':
        out.p = w.value;
        if (!own) report_problem(c, line, "P words aren't expected here.");
        break;
      case 'X': out.x = w.value; break;
      case 'Y': out.y = w.value; break;
      case 'Z': out.z = w.value; break;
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
}

bool tilted(const GcodeChecker& c) { return std::fabs(c.tilt) > tilt_tolerance_deg; }

// A line that equals one of the tool codes: checks and the new tool state.
// False when the line is no tool code.
bool tool_code_line(GcodeChecker& c, std::size_t line, const std::string& text) {
  const bool marker_codes = !c.pick_patterns || c.marker_picked;
  if (marker_codes && c.marker_on_code && text == *c.marker_on_code) {
    if (c.marker_on) report_problem(c, line, "the marker starts while it is already on.");
    if (c.torch_on) report_problem(c, line, "the marker starts while the torch is on.");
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
    if (!c.position) {
      report_problem(c, line, "the torch turns on before any move.");
      return true;
    }
    if (tilted(c)) report_problem(c, line, "the torch turns on with the head tilted. It fires only level.");
    if (c.post.heights == core::Heights::Program) {
      if (!c.z) report_problem(c, line, "the torch lights before the file sets its height.");
      else if (*c.z <= plate_tolerance_mm) report_problem(c, line, "the torch lights at or below the plate.");
    }
    c.torch_on = true;
    c.dwell_due = !c.dwell_patterns.empty();
    return true;
  }
  if (text == c.torch_off_code) {
    if (!c.torch_on) report_problem(c, line, "the torch turns off while it is already off.");
    c.torch_on = false;
    return true;
  }
  return false;
}

bool holds_g91(const std::vector<core::GcodeWord>& words) {
  return std::any_of(words.begin(), words.end(), [](const core::GcodeWord& w) {
    return w.letter == 'G' && core::code_times_ten(w.value) == 910;
  });
}

// The post's lines after the torch comes on that wait out the pierce delay.
std::vector<core::LinePattern> dwell_patterns_of(const core::PostConfig& post) {
  if (post.heights != core::Heights::Program) return {};
  std::vector<std::string> lines;
  for (const std::string& l : post.after_pierce)
    if (l.find("{pierce_delay") != std::string::npos) lines.push_back(l);
  return core::collect_line_patterns(lines);
}

void check_line(GcodeChecker& c, std::size_t line, std::string_view raw) {
  auto prepared = core::prepare_program_line(raw);
  if (!prepared) {
    report_problem(c, line, prepared.error());
    return;
  }
  const std::string& text = prepared->normalized;
  if (text.empty()) return;

  if (!c.footer_patterns.empty()) {
    c.recent_lines.push_back(text);
    if (c.recent_lines.size() > c.footer_patterns.size()) c.recent_lines.pop_front();
  }

  if (c.pick_patterns) {
    if (matches_any(c.pick_patterns->marker, text)) {
      if (c.torch_on) report_problem(c, line, "the marker is picked while the torch is on.");
      c.marker_picked = true;
    } else if (matches_any(c.pick_patterns->torch, text)) {
      if (c.marker_on) report_problem(c, line, "the torch is picked while the marker is on.");
      c.marker_picked = false;
    }
  }

  if (!c.mill && tool_code_line(c, line, text)) return;

  const bool own = matches_any(c.own_line_patterns, text);
  const auto words = core::tokenize_gcode_line(prepared->words);
  if (!words) {
    if (!own) report_problem(c, line, words.error());
    return;
  }
  // An edited header that asks for incremental positions is refused for
  // that, not for the other codes of the line it no longer matches.
  if (!own && holds_g91(*words)) {
    report_problem(c, line, incremental_positions);
    return;
  }
  if (c.dwell_due && matches_any(c.dwell_patterns, text)) c.dwell_due = false;
  LineWords line_words;
  read_words(c, line, own, *words, line_words);
  if (line_words.dwell && (!line_words.p || !(*line_words.p >= 0.0)))
    report_problem(c, line, "a dwell (G4) needs a P word of zero or more.");
  if (line_words.conflicting) return;
  check_line_motion(c, line, own, line_words);
}

std::string joined_footer(const core::PostConfig& post) {
  std::string out;
  for (std::size_t i = 0; i < post.footer.size(); ++i) {
    if (i > 0) out += ", ";
    out += post.footer[i];
  }
  return out;
}

void check_end(GcodeChecker& c, std::size_t last_line) {
  if (c.torch_on) report_problem(c, last_line, "the torch is still on at the end of the file.");
  if (tilted(c)) report_problem(c, last_line, "the head is still tilted at the end of the file.");
  if (c.marker_on) report_problem(c, last_line, "the marker is still on at the end of the file.");
  if (c.spindle_on && !c.program_ended)
    report_problem(c, last_line, "the spindle is still on at the end of the file.");
  if (c.footer_patterns.empty()) return;
  bool ends = c.recent_lines.size() == c.footer_patterns.size();
  for (std::size_t i = 0; ends && i < c.footer_patterns.size(); ++i)
    ends = core::match_line_pattern(c.footer_patterns[i], c.recent_lines[i]);
  if (!ends)
    report_problem(c, last_line,
                   fmt::format("the file doesn't end with the post's footer ({}).", joined_footer(c.post)));
}

}  // namespace

GcodeChecker new_gcode_checker(const BedRect& bed, const core::PostConfig& post,
                               std::optional<MillLimits> mill) {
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
                 .dwell_patterns = dwell_patterns_of(post),
                 .dwell_due = false,
                 .reported = {},
                 .issues = {},
                 .more_problems = 0};
  if (core::has_marker(post)) {
    c.marker_on_code = tool_code(post.marker_on);
    c.marker_off_code = tool_code(post.marker_off);
    if (core::same_code(post.marker_on, post.torch_on) && core::same_code(post.marker_off, post.torch_off))
      c.pick_patterns =
          PickPatterns{core::collect_line_patterns(post.before_mark), core::collect_line_patterns(post.after_mark)};
  }
  return c;
}

void report_problem(GcodeChecker& checker, std::size_t line, std::string_view text) {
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

std::vector<geometry::Issue> check_gcode(GcodeChecker& checker, std::string_view program) {
  const std::vector<std::string_view> lines = core::split_program_lines(program);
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
  return std::move(checker.issues);
}

std::vector<geometry::Issue> check_gcode_program(std::string_view program, const BedRect& bed,
                                                 const core::PostConfig& post) {
  GcodeChecker checker = new_gcode_checker(bed, post, std::nullopt);
  return check_gcode(checker, program);
}

std::vector<geometry::Issue> check_mill_gcode_program(std::string_view program, const BedRect& bed,
                                                      const core::PostConfig& post,
                                                      const MillLimits& mill) {
  GcodeChecker checker = new_gcode_checker(bed, post, mill);
  return check_gcode(checker, program);
}

std::vector<geometry::Issue> check_gcode(std::string_view program, const kernel::Rect& bed,
                                         const core::PostConfig& post,
                                         const std::optional<MillLimits>& mill,
                                         std::optional<double> preset_feed_mm_min) {
  GcodeChecker checker = new_gcode_checker(BedRect{bed.min.x, bed.min.y, bed.max.x, bed.max.y}, post, mill);
  checker.preset_feed_mm_min = preset_feed_mm_min;
  return check_gcode(checker, program);
}

}  // namespace torvane::post
