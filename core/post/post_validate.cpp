/*
 * Checks a post against the rules of one process and gathers each broken rule as a problem under
 * the key of a field. validate_post_config builds one Validation and hands it to the check
 * functions in turn. The section and code checks also collect the address words they meet, and the
 * section check notes whether a line moves Z; the process and units checks read that later, so the
 * order of the calls matters. section_placeholders tells the height checks which probe values are
 * in use. post_warnings stands apart and looks only at G92 offsets.
 */
#include "core/post/post_validate.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "core/post/gcode_read.hpp"

namespace torvane::core {

namespace {

using geometry::field_problem_list;

// The eight sections in the order every walk takes them, with their keys.
std::array<std::pair<std::string_view, const std::vector<std::string>*>, 8> sections_of(
    const PostConfig& post) {
  // The pointers borrow the post's own lists, so the post must outlive the array. This order is
  // also the one in which section lines are checked and section_placeholders meets the values.
  return {{{"header", &post.header},
           {"before_pierce", &post.before_pierce},
           {"after_pierce", &post.after_pierce},
           {"before_torch_off", &post.before_torch_off},
           {"after_cut", &post.after_cut},
           {"before_mark", &post.before_mark},
           {"after_mark", &post.after_mark},
           {"footer", &post.footer}}};
}

std::array<std::pair<std::string_view, const std::vector<std::string>*>, 3> bevel_lists_of(
    const BevelHead& bevel) {
  return {{{"bevel.start", &bevel.start}, {"bevel.before_cut", &bevel.before_cut}, {"bevel.end", &bevel.end}}};
}

// The process words that stand for "torch" and "Torch" in the sentences.
struct ProcessWords {
  std::string_view lower;
  std::string_view capital;
};

ProcessWords process_words(Process process) {
  switch (process) {
    case Process::Laser:
      return {"laser", "Laser"};
    case Process::Waterjet:
      return {"jet", "Jet"};
    case Process::Plasma:
    case Process::Mill:
      break;
  }
  return {"torch", "Torch"};
}

// A sentence in its plasma wording, with "torch" and "Torch" put in the
// process's words.
std::string worded(std::string_view plasma_text, const ProcessWords& words) {
  // One pass over the source text, so a replacement is never scanned again. The match is on
  // letters, not whole words, and case picks the form: for a laser, "Torch on code" becomes "Laser
  // on code" and "the torch" becomes "the laser".
  std::string out;
  out.reserve(plasma_text.size() + 8);
  for (std::size_t i = 0; i < plasma_text.size();) {
    const std::string_view rest = plasma_text.substr(i);
    if (rest.starts_with("torch")) {
      out += words.lower;
      i += 5;
    } else if (rest.starts_with("Torch")) {
      out += words.capital;
      i += 5;
    } else {
      out += plasma_text[i++];
    }
  }
  return out;
}

bool is_blank(std::string_view text) { return base::trim_white_space(text).empty(); }

// The C0 controls, DEL and the C1 controls. Tab and line breaks are among them, so a line that
// holds one of these is refused as not being a single line.
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool has_control_character(std::string_view text) {
  return std::ranges::any_of(base::CodePoints(text), is_control);
}

bool has_brace(std::string_view text) { return text.find_first_of("{}") != std::string_view::npos; }

// The address words of a post line as a controller reads them: the
// placeholders of a line that parses stand in as the number 0, so "X{kerf}"
// is an X word; comments are left out, and packed words ("G0X5Y5") count.
std::vector<GcodeWord> line_address_words(std::string_view line) {
  const auto pieces = parse_template(line);
  // A line that fails to parse is scanned as written instead of being dropped, so the word checks
  // still run beside the brace problem.
  if (!pieces) return scan_gcode_words(line);
  std::string text;
  text.reserve(line.size());
  for (const TemplatePiece& piece : *pieces) {
    if (piece.kind == TemplatePiece::Kind::Literal)
      text.append(piece.literal);
    else
      text += '0';
  }
  return scan_gcode_words(text);
}

bool moves_xy(std::string_view line) {
  return std::ranges::any_of(line_address_words(line),
                             [](const GcodeWord& w) { return w.letter == 'X' || w.letter == 'Y'; });
}

bool tilts(std::string_view line) {
  return std::ranges::any_of(line_address_words(line), [](const GcodeWord& w) { return w.letter == 'A'; });
}

// Starts with the closing brace, since check_section_lines puts an opening brace and the parse
// error before it: the unknown name feedrate gives "{feedrate} isn't a value Torvane can fill in".
constexpr std::string_view unknown_value_tail =
    "} isn't a value Torvane can fill in. Use {pierce_height}, {cut_height}, {safe_height}, {probe_depth}, "
    "{switch_offset}, {thickness}, {kerf}, {feed}, {plunge_feed}, {probe_feed}, {pierce_delay} (seconds), "
    "{pierce_delay_ms}, {thc_volts}, {amps}, {rpm}, {tool_diameter}, {power} (percent), {power_s} (the S value "
    "for that power) or {quality} (a waterjet's 1 to 5).";
constexpr std::string_view single_line_text = "Each post line must be a single line.";

// The state that the steps share: the list, the words gathered for the
// units check (read as the checker reads them, so that packed words such as
// "G21G90" count) and whether a section line moves Z.
struct Validation {
  const PostConfig& post;
  Process process;
  ProcessWords words;
  field_problem_list list;
  std::vector<GcodeWord> word_list;
  // Set by check_section_lines alone; Z words in the torch, marker or bevel lines don't count.
  bool z_flag = false;

  bool mill() const { return process == Process::Mill; }
};

void check_decimals(Validation& v) {
  const PostConfig& p = v.post;
  // An inch step is 25.4 times as long: 4 decimals give 0.0001 in, about 0.0025 mm, while 3 would
  // give 0.025 mm against the 0.001 mm of a 3-decimal millimetre post. Hence the higher lower
  // limit.
  if (p.units == WorkUnits::in) {
    if (p.decimals < 4 || p.decimals > 6)
      push_field_problem_text(v.list, "decimals",
                              "Inch output needs 4 to 6 decimals, or arcs drift off their centers.");
  } else if (p.decimals < 3 || p.decimals > 6) {
    push_field_problem_text(v.list, "decimals",
                            "Millimeter output needs 3 to 6 decimals, or arcs drift off their centers.");
  }
}

void check_torch_codes(Validation& v) {
  const PostConfig& p = v.post;
  if (!v.mill()) {
    check_not_blank_field(v.list, "torch_on", worded("Torch on code", v.words), p.torch_on);
    check_not_blank_field(v.list, "torch_off", worded("Torch off code", v.words), p.torch_off);
    if (same_code(p.torch_on, p.torch_off))
      push_field_problem(v.list, "torch_off", worded("Torch on and torch off need different codes.", v.words));
  }
  const std::string exact =
      worded("The torch codes can't use {values}: write the exact line the controller reads.", v.words);
  if (has_brace(p.torch_on)) push_field_problem_text(v.list, "torch_on", exact);
  if (has_brace(p.torch_off)) push_field_problem_text(v.list, "torch_off", exact);
}

void check_marker_tool_change(Validation& v) {
  const PostConfig& p = v.post;
  // The views point into the post's lists, which outlive this call. Blank lines are dropped so
  // that they neither count as a tool change nor match each other.
  const auto non_blank = [](const std::vector<std::string>& lines) {
    std::vector<std::string_view> out;
    for (const std::string& line : lines)
      if (!is_blank(line)) out.push_back(line);
    return out;
  };
  const auto before = non_blank(p.before_mark);
  const auto after = non_blank(p.after_mark);
  if (before.empty() || after.empty()) {
    push_field_problem(v.list, "before_mark",
                       worded("On the torch's codes the marker needs a tool change: Before Mark picks the "
                              "marker and After Mark the torch, such as M06 T2 and M06 T1.",
                              v.words));
    return;
  }
  // One common line is enough to fail, even when the others differ: M06 T2 with G4 P1 against M06
  // T1 with G4 P1 is refused because of the G4 P1.
  const bool shared = std::ranges::any_of(before, [&](std::string_view b) {
    return std::ranges::any_of(after, [&](std::string_view a) { return same_code(a, b); });
  });
  if (shared)
    push_field_problem_text(v.list, "after_mark",
                            "Before Mark and After Mark need different lines, so the file says which tool is on.");
}

// Three cases: a mill may have no marker codes, a blank marker_on means no marker and so no other
// marker line, and a set marker_on needs an off code that differs from it and a mark feed.
void check_marker_codes(Validation& v) {
  const PostConfig& p = v.post;
  if (v.mill()) {
    if (!is_blank(p.marker_on) || !is_blank(p.marker_off))
      push_field_problem_text(v.list, "marker_on", "A mill engraves its mark lines itself, so it has no marker codes.");
  } else if (is_blank(p.marker_on)) {
    if (!is_blank(p.marker_off) || !p.before_mark.empty() || !p.after_mark.empty())
      push_field_problem_text(v.list, "marker_on", "Set the marker on code too, or clear the other marker lines.");
  } else {
    check_not_blank_field(v.list, "marker_off", "Marker off code", p.marker_off);
    if (same_code(p.marker_on, p.marker_off))
      push_field_problem_text(v.list, "marker_off", "Marker on and marker off need different codes.");
    // When both codes equal the torch's, the marker runs as another tool on the same codes, which
    // is allowed if tool changes surround the mark lines. Any other overlap is refused, crossed
    // ones included: with M03 and M05 for the torch, a marker on M07 and M05 shares only the off
    // code and fails.
    if (same_code(p.marker_on, p.torch_on) && same_code(p.marker_off, p.torch_off)) {
      check_marker_tool_change(v);
    } else if (same_code(p.marker_on, p.torch_on) || same_code(p.marker_on, p.torch_off) ||
               same_code(p.marker_off, p.torch_on) || same_code(p.marker_off, p.torch_off)) {
      std::string_view text;
      switch (v.process) {
        case Process::Waterjet:
          text = "Give the marker its own on and off codes: the jet's on and off codes are for cutting.";
          break;
        case Process::Laser:
          text =
              "Give engraving its own on and off codes, such as M4 S100 and S0 on GRBL: the laser's on and off "
              "codes are for cutting.";
          break;
        case Process::Plasma:
        case Process::Mill:
          text = "Give the marker its own on and off codes, or both of the torch's with a tool change before and "
                 "after it.";
          break;
      }
      push_field_problem_text(v.list, "marker_on", text);
    }
    check_positive_field(v.list, "mark_feed_mm_min", "Mark feed", p.mark_feed_mm_min);
  }
  const std::string_view exact = "The marker codes can't use {values}: write the exact line the controller reads.";
  if (has_brace(p.marker_on)) push_field_problem_text(v.list, "marker_on", exact);
  if (has_brace(p.marker_off)) push_field_problem_text(v.list, "marker_off", exact);
}

void check_section_lines(Validation& v) {
  const PostConfig& p = v.post;
  const bool marker = !is_blank(p.marker_on);
  const std::string torch_text = worded(
      "The torch codes go in Torch on and Torch off only: Torvane lights the torch once per pierce and turns it "
      "off after every cut.",
      v.words);
  for (const auto& [key, lines] : sections_of(p)) {
    // Header and footer may move X and Y; the six sections between them run around a pierce, cut
    // or mark, where the XY position belongs to the writer.
    const bool around_cut = key != "header" && key != "footer";
    for (const std::string& line : *lines) {
      if (has_control_character(line)) push_field_problem_text(v.list, key, single_line_text);
      if (const auto parsed = parse_template(line); !parsed) {
        std::string message = "{";
        message.append(parsed.error()).append(unknown_value_tail);
        push_field_problem(v.list, key, std::move(message));
      }
      const bool torch = same_code(line, p.torch_on) || same_code(line, p.torch_off);
      if (!v.mill() && torch) push_field_problem_text(v.list, key, torch_text);
      // The torch test keeps a marker that shares the torch's codes from being reported twice for
      // one line.
      if (marker && !torch && (same_code(line, p.marker_on) || same_code(line, p.marker_off)))
        push_field_problem_text(v.list, key, "The marker codes go in Marker on and Marker off only.");
      if (around_cut && moves_xy(line))
        push_field_problem_text(v.list, key, "The pierce and cut lines can't move X or Y; Torvane makes every XY move.");
      const std::vector<GcodeWord> words = line_address_words(line);
      v.word_list.insert(v.word_list.end(), words.begin(), words.end());
      // Placeholders were read as 0, so Z{pierce_height} counts as a Z move here even though its
      // height isn't known yet.
      if (std::ranges::any_of(words, [](const GcodeWord& w) { return w.letter == 'Z'; })) v.z_flag = true;
    }
  }
}

void check_codes(Validation& v) {
  const PostConfig& p = v.post;
  for (const std::string* code : {&p.torch_on, &p.torch_off, &p.marker_on, &p.marker_off}) {
    // Scanned as written, without parse_template, because braces are refused in these codes. Their
    // words join the list so that a units word in a code, such as G20 in torch_on, is seen by
    // check_units.
    const std::vector<GcodeWord> words = scan_gcode_words(*code);
    v.word_list.insert(v.word_list.end(), words.begin(), words.end());
    if (has_control_character(*code)) push_field_problem_text(v.list, "torch_on", single_line_text);
  }
}

void check_process_rules(Validation& v) {
  const PostConfig& p = v.post;
  // A mill has its own rules and leaves early: the laser power and height mode checks below don't
  // apply to it.
  if (v.mill()) {
    check_positive_field(v.list, "safe_height_mm", "Clearance height", p.safe_height_mm);
    const std::array<std::pair<std::string_view, const std::vector<std::string>*>, 4> at_cut{{
        {"before_pierce", &p.before_pierce},
        {"after_pierce", &p.after_pierce},
        {"before_torch_off", &p.before_torch_off},
        {"after_cut", &p.after_cut},
    }};
    for (const auto& [key, lines] : at_cut)
      if (std::ranges::any_of(*lines, [](const std::string& l) { return !is_blank(l); }))
        push_field_problem_text(v.list, key,
                                "A router's file has no lines at each cut: Torvane writes every plunge and lift. "
                                "Put lines that run once, such as M8 for coolant or a dust boot, in the header and "
                                "footer.");
    return;
  }
  // The power_s placeholder is s_max times the percentage, so a zero here would write an S value
  // of 0 at every laser power.
  if (v.process == Process::Laser && p.s_max == 0)
    push_field_problem_text(v.list, "s_max", "Full power must be an S value more than 0, such as 1000 for GRBL ($30).");
  if (p.heights == Heights::Program) {
    check_positive_field(v.list, "safe_height_mm", "Safe height", p.safe_height_mm);
    // Probe values matter only when a section line writes them; a post that never names
    // {probe_feed} may leave that feed at zero.
    const auto used = section_placeholders(p);
    const auto uses = [&](Placeholder x) { return std::ranges::find(used, x) != used.end(); };
    if (uses(Placeholder::probe_feed))
      check_positive_field(v.list, "probe.feed_mm_min", "Probe feed", p.probe.feed_mm_min);
    if (uses(Placeholder::probe_depth))
      check_positive_field(v.list, "probe.depth_mm", "Probe depth", p.probe.depth_mm);
    // Zero is allowed, since Z-{switch_offset} then becomes Z0.0; a negative offset would leave
    // two minus signs in a row.
    if (uses(Placeholder::switch_offset))
      check_non_negative_field(v.list, "probe.switch_offset_mm", "Switch offset", p.probe.switch_offset_mm);
    if (!v.z_flag)
      push_field_problem_text(v.list, "heights",
                              "With program heights the post must move Z: add the touch off and heights to Before "
                              "pierce, After pierce and After cut.");
  } else if (v.z_flag) {
    push_field_problem_text(v.list, "heights",
                            "These lines move Z, but the controller sets the heights. Remove the Z moves, or set "
                            "Heights to Program.");
  }
}

void check_units(Validation& v) {
  const bool inches = v.post.units == WorkUnits::in;
  // G70 and G20 set inches, G71 and G21 millimetres.
  const auto sets = [&](const GcodeWord& w, bool inch) {
    if (w.letter != 'G') return false;
    // Codes are compared in tenths, so G21 is 210 and a code with a decimal, such as G92.1, keeps
    // its own number, 921. A word without such a value gives -1, which matches nothing.
    const long long code = code_times_ten(w.value).value_or(-1);
    return inch ? (code == 700 || code == 200) : (code == 710 || code == 210);
  };
  const bool has_right = std::ranges::any_of(v.word_list, [&](const GcodeWord& w) { return sets(w, inches); });
  const bool has_wrong = std::ranges::any_of(v.word_list, [&](const GcodeWord& w) { return sets(w, !inches); });
  // One right word isn't enough: a millimetre post with G21 in the header and G20 in any section
  // or code still fails, as the two contradict each other.
  if (has_right && !has_wrong) return;
  push_field_problem_text(v.list, "header",
                          inches ? "The header must set inches (G70 or G20) to match the output units."
                                 : "The header must set millimeters (G71 or G21) to match the output units.");
}

void check_line_numbers(Validation& v) {
  if (v.post.line_numbers > 1000)
    push_field_problem_text(v.list, "line_numbers", "Count line numbers by 1 to 1000, or 0 for none.");
}

void check_bevel(Validation& v) {
  if (!v.post.bevel) return;
  const BevelHead& b = *v.post.bevel;
  if (v.process == Process::Laser || v.mill())
    push_field_problem_text(v.list, "bevel",
                            "Only a plasma table or a waterjet has a bevel head here. Remove the bevel head.");
  // Written as a negated range so that NaN, which fails both comparisons, is refused too. 60
  // passes and 0 doesn't.
  if (!(b.max_tilt_deg > 0.0 && b.max_tilt_deg <= 60.0))
    push_field_problem_text(v.list, "bevel.max_tilt_deg", "The largest tilt must be more than 0° and at most 60°.");
  check_positive_field(v.list, "bevel.tilt_speed_deg_s", "Tilt speed", b.tilt_speed_deg_s);
  // Zero and negative pivot heights pass; only NaN and the infinities are refused.
  if (!std::isfinite(b.pivot_height_mm))
    push_field_problem_text(v.list, "bevel.pivot_height_mm", "The pivot height must be a number.");
  check_non_negative_field(v.list, "bevel.loop_extra_mm", "Loop room", b.loop_extra_mm);

  const std::string_view tilt_text = "These lines can't tilt the head: Torvane writes every tilt as an A word.";
  const auto check_tilt = [&](std::string_view key, const std::vector<std::string>& lines) {
    if (std::ranges::any_of(lines, [](const std::string& l) { return tilts(l); }))
      push_field_problem_text(v.list, key, tilt_text);
  };
  for (const auto& [key, lines] : sections_of(v.post)) check_tilt(key, *lines);
  for (const auto& [key, lines] : bevel_lists_of(b)) check_tilt(key, *lines);

  // The bevel lines don't go through check_section_lines, so the single-line, brace and XY rules
  // are applied to them here.
  for (const auto& [key, lines] : bevel_lists_of(b)) {
    for (const std::string& line : *lines) {
      if (has_control_character(line)) push_field_problem_text(v.list, key, single_line_text);
      if (has_brace(line))
        push_field_problem_text(v.list, key,
                                "The bevel head's lines can't use {values}: write the exact line the controller reads.");
      if (moves_xy(line)) push_field_problem_text(v.list, key, "The bevel head's lines can't move X or Y.");
    }
  }
}

void check_file_extension(Validation& v) {
  const std::string& ext = v.post.file_extension;
  // The ranges are spelled out so that the answer doesn't depend on the locale and a byte above
  // 0x7F is refused. nc passes; .nc and an empty extension don't.
  const bool plain = !ext.empty() && std::ranges::all_of(ext, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
  if (!plain)
    push_field_problem_text(v.list, "file_extension",
                            "Use letters and digits only for the file extension, without the dot.");
}

}  // namespace

geometry::field_problem_list validate_post_config(const PostConfig& post, std::string_view prefix,
                                                  Process process) {
  Validation v{post, process, process_words(process), geometry::new_field_problem_list(prefix), {}, false};
  check_decimals(v);
  check_torch_codes(v);
  check_marker_codes(v);
  // This call and the next must come before check_process_rules and check_units, which read the
  // z_flag and word_list they fill. With an empty word_list the units check would fail on each
  // post.
  check_section_lines(v);
  check_codes(v);
  check_process_rules(v);
  check_units(v);
  check_line_numbers(v);
  check_bevel(v);
  check_file_extension(v);
  return std::move(v.list);
}

geometry::field_problem_list check_post_config(const PostConfig& post) {
  // Plasma gives the sentences their torch wording and applies neither the mill rules nor the
  // laser's power check.
  return validate_post_config(post, "", Process::Plasma);
}

std::vector<Placeholder> section_placeholders(const PostConfig& post) {
  std::vector<Placeholder> used;
  for (const auto& [key, lines] : sections_of(post)) {
    for (const std::string& line : *lines) {
      const auto pieces = parse_template(line);
      // Validation reports a line that doesn't parse, so it is skipped here and adds no values,
      // not even those it names before the bad brace.
      if (!pieces) continue;
      for (const TemplatePiece& piece : *pieces)
        if (piece.kind == TemplatePiece::Kind::Placeholder && std::ranges::find(used, piece.placeholder) == used.end())
          used.push_back(piece.placeholder);
    }
  }
  return used;
}

std::vector<std::string> post_warnings(const PostConfig& post) {
  std::vector<std::string> out;
  const auto has = [](const std::vector<std::string>& lines, long long code) {
    return std::ranges::any_of(lines, [code](const std::string& line) {
      return std::ranges::any_of(scan_gcode_words(line), [code](const GcodeWord& w) {
        return w.letter == 'G' && code_times_ten(w.value) == code;
      });
    });
  };
  bool sets_g92 = false;
  for (const auto& [key, lines] : sections_of(post)) sets_g92 = sets_g92 || has(*lines, 920);
  // G92 counts in any section but its cancel, G92.1, only in the footer: a G92.1 in after_cut
  // doesn't silence the warning.
  if (sets_g92 && !has(post.footer, 921))
    out.emplace_back(
        "This post sets Z with G92 but its footer doesn't cancel it: add G92.1 to the footer in Settings > Machine > "
        "Post, or the next program runs off that offset. Torvane won't write a file from it until then.");
  return out;
}

}  // namespace torvane::core
