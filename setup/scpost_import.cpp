/*
 * Turns the text of a SheetCAM post into a Torvane post configuration and a list of notes for the
 * user. The text is cut into tokens and handlers, and a run of reading steps then shares one
 * `PostReading`: a step evaluates the handler it needs, writes what it recognises over a copy of
 * the base configuration, and records what it left out or assumed. The steps depend on their
 * order, because the footer is compared with the torch off line already read, the header may
 * switch the output units that later evaluations use, and the heights are judged from the lines
 * stored before them. The helpers at the end hold the rules for single lines and for the motion
 * handlers.
 */
#include "setup/scpost_import.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/unicode.hpp"
#include "core/post/gcode_read.hpp"

namespace torvane::setup {
namespace {

// Every note the reader gives, as the user reads them.
namespace note {
constexpr std::string_view handler_problem = "{} has {}.";
constexpr std::string_view no_torch_on_line = "OnPenDown has no line that only switches the torch on, so torch on stays.";
constexpr std::string_view no_pen_down = "The post has no OnPenDown, so torch on stays.";
constexpr std::string_view no_torch_off_line =
    "OnPenUp has no line that only switches the torch off, so torch off stays.";
constexpr std::string_view no_pen_up = "The post has no OnPenUp, so torch off stays.";
constexpr std::string_view header_units = "The header is the post's {} one.";
constexpr std::string_view header_stays = "OnInit writes nothing Torvane can use, so the header stays.";
constexpr std::string_view units_follow_header = "The header always sets {}, so Output Units are {} too.";
constexpr std::string_view footer_torch_off =
    "Left out the footer's {}: Torvane turns the torch off after every cut already.";
constexpr std::string_view footer_moves =
    "The footer moves the torch after the last cut; the preview doesn't draw that move.";
constexpr std::string_view no_finish = "The post has no OnFinish, so the footer stays.";
constexpr std::string_view comments_off = "OnComment writes comments Torvane can't match, so comments are off.";
constexpr std::string_view decimals_clamped = "The post writes {} decimals; Torvane uses {}, the closest it allows.";
constexpr std::string_view program_heights =
    "The post moves Z, so Torvane writes the heights too (Heights: Program). Check the safe height and the touch "
    "off in the review.";
// Holds a literal placeholder in braces, so it is added to the notes as it stands. Passed through
// `formatted`, `{safe_height}` would be taken for a named argument and fmt would throw.
constexpr std::string_view added_after_cut = "Added G00 Z{safe_height} after each cut, where SheetCAM lifts the torch.";
constexpr std::string_view added_header = "Added G00 Z{safe_height} to the header, so the first rapid is high.";
constexpr std::string_view left_out_handler = "Left out {} ({}).";
constexpr std::string_view last =
    "Torvane writes its own moves, arcs and number format; only the settings above come from the post.";
}  // namespace note

constexpr std::string_view safe_height_line = "G00 Z{safe_height}";

// The patterns arrive as run-time values, so `fmt::vformat` is used and a pattern that doesn't fit
// its arguments throws at run time instead of failing to compile. `args` are passed on as lvalues,
// which `make_format_args` needs because it keeps references to them; they outlive the call here.
std::string formatted(std::string_view pattern, auto&&... args) {
  return fmt::vformat(pattern, fmt::make_format_args(args...));
}

// The state the steps share. `metric_output` decides the unit tests in `evaluate`, so changing it
// changes what later evaluations return; it has to agree with `result.config.units`.
struct PostReading {
  std::vector<ScpostHandler> handlers;
  bool metric_output = false;
  post::ScpostImport result;

  // When a post defines a handler twice, the first one counts. The pointer leads into `handlers`,
  // so that vector must not change while a step holds it.
  const ScpostHandler* find(std::string_view name) const {
    for (const auto& h : handlers)
      if (h.name == name) return &h;
    return nullptr;
  }
  // Runs the handler afresh on every call and leaves `result` alone. The problems come back in the
  // output and reach the user only if the caller notes them.
  HandlerOutput evaluate(const ScpostHandler& h) const {
    HandlerOutput out;
    eval_scpost_handler(h.body, metric_output, out);
    return out;
  }
  // Also appends a note for a line left out because it holds a value mark, so a second call for
  // the same handler would tell the user twice.
  std::vector<std::string> lines(const ScpostHandler& h) {
    return handler_lines(evaluate(h).text, h.name, result.notes);
  }
};

std::vector<std::string> upper_words(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  auto flush = [&] {
    // A moved-from string has an unspecified value, so the `clear` after this is what guarantees
    // that the next word starts empty.
    if (!word.empty()) words.push_back(std::move(word));
    word.clear();
  };
  // Splits at spaces and at the control characters from tab to carriage return: "g00  x1" gives
  // "G00" and "X1". Empty words are never produced.
  for (char c : line) {
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      flush();
    } else {
      word += base::ascii_upper(c);
    }
  }
  flush();
  return words;
}

bool has_required_handler(const PostReading& r) {
  // One of these six is enough for the text to count as a post; with none of them `import_scpost`
  // returns nothing.
  for (std::string_view n : {"OnInit", "OnFinish", "OnRapid", "OnMove", "OnPenDown", "OnPenUp"})
    if (r.find(n)) return true;
  return false;
}

// Step 3: the first line of the first non-empty string of OnAbout.
void read_post_name(PostReading& r) {
  const ScpostHandler* about = r.find("OnAbout");
  if (!about) return;
  for (const auto& t : about->body) {
    if (t.kind != ScpostTokenKind::String || t.text.empty()) continue;
    std::string_view first = t.text;
    first = first.substr(0, first.find('\n'));
    if (first.ends_with('\r')) first.remove_suffix(1);
    first = base::trim_white_space(first);
    if (!first.empty()) r.result.name = std::string(first);
    // Only the first non-empty string is looked at. "Plasma\r\nRev 2" gives "Plasma"; if its first
    // line is blank, the name stays unset and later strings are not tried.
    return;
  }
}

// Step 4: the problems of the handlers that give settings lines.
void note_handler_problems(PostReading& r) {
  for (std::string_view n : {"OnInit", "OnFinish", "OnPenDown", "OnPenUp", "OnComment"}) {
    const ScpostHandler* h = r.find(n);
    if (!h) continue;
    for (const auto& p : r.evaluate(*h).problems) r.result.notes.push_back(formatted(note::handler_problem, n, p));
  }
}

// Steps 5 and 6: the torch lines of OnPenDown and OnPenUp.
void read_torch_lines(PostReading& r, std::string_view handler, std::vector<std::string>& before, std::string& torch,
                      std::vector<std::string>& after, std::string_view no_line, std::string_view no_handler) {
  // `before`, `torch` and `after` are fields of the configuration being built. They are assigned
  // together and only once a torch line is found, so both early returns leave the base's values in
  // place.
  const ScpostHandler* h = r.find(handler);
  if (!h) {
    r.result.notes.emplace_back(no_handler);
    return;
  }
  const auto lines = r.lines(*h);
  auto split = split_torch_line(lines);
  if (!split) {
    r.result.notes.emplace_back(no_line);
    return;
  }
  before = std::move(split->before);
  torch = std::move(split->line);
  after = std::move(split->after);
}

// The units the lines set: inches (G20, G70) or millimetres (G21, G71),
// none when they set neither or both.
std::optional<core::WorkUnits> units_set_by(const std::vector<std::string>& lines) {
  bool inch = false;
  bool mm = false;
  for (const std::string& line : lines) {
    for (const core::GcodeWord& w : core::scan_gcode_words(line)) {
      if (w.letter != 'G') continue;
      // Codes are compared in tenths, so G20 is 200 and G71 is 710. A value without a code becomes
      // -1, which matches neither unit.
      const long long code = core::code_times_ten(w.value).value_or(-1);
      inch = inch || code == 200 || code == 700;
      mm = mm || code == 210 || code == 710;
    }
  }
  // Equal flags mean that no unit code was seen or that both kinds were; neither case tells which
  // units hold at the end.
  if (inch == mm) return std::nullopt;
  return inch ? core::WorkUnits::in : core::WorkUnits::mm;
}

// A header that sets the other units whatever the job asks for: the output
// units follow it, or the post could not be saved (its header would fight
// its units). Decimals rise to the least the new units take.
void follow_header_units(PostReading& r, const ScpostHandler& init, const std::vector<std::string>& lines) {
  const auto units = units_set_by(lines);
  if (!units || *units == r.result.config.units) return;
  HandlerOutput other;
  // Evaluates OnInit a second time as if the job asked for the other units. Only a header that
  // sets the same units both times is taken as fixed: with a base in mm, G20 in both runs switches
  // to inches, while G20 and then G21 changes nothing.
  eval_scpost_handler(init.body, !r.metric_output, other);
  // Takes the left-out notes of this trial run and is dropped, since `read_header` has already
  // recorded them from the first run.
  std::vector<std::string> scratch_notes;
  if (units_set_by(handler_lines(other.text, init.name, scratch_notes)) != units) return;
  core::PostConfig& c = r.result.config;
  c.units = *units;
  // Kept in step with `c.units`, so the handlers evaluated after the header take the branches for
  // the new units.
  r.metric_output = *units == core::WorkUnits::mm;
  // The least is 3 decimals for mm and 4 for inches: 3 becomes 4 on a switch to inches, while 5
  // stays 5. The template argument is spelled out because the two operands have different types.
  c.decimals = std::max<std::uint8_t>(c.decimals, r.metric_output ? 3 : 4);
  const char* name = r.metric_output ? "millimeters" : "inches";
  r.result.notes.push_back(formatted(note::units_follow_header, name, name));
}

// Step 7.
void read_header(PostReading& r, std::string_view text) {
  const ScpostHandler* h = r.find("OnInit");
  auto lines = h ? r.lines(*h) : std::vector<std::string>{};
  if (lines.empty()) {
    r.result.notes.emplace_back(note::header_stays);
    return;
  }
  // Has to come before the move below, which empties `lines`, and before the units note, which
  // reads the `metric_output` this call may change.
  follow_header_units(r, *h, lines);
  r.result.config.header = std::move(lines);
  // The note is given only when the post mentions "metric" somewhere, as a post that never does
  // has no metric variant to choose from.
  if (text.find("metric") != std::string_view::npos)
    r.result.notes.push_back(formatted(note::header_units, r.metric_output ? "metric" : "inch"));
}

bool moves_after_last_cut(std::string_view line) {
  const std::string up = base::ascii_upper(line);
  // The third character tells a rapid from other codes: "G00 X0" and "G0 X0" pass, "G01 X0"
  // doesn't. The length test comes first because it guards `up[2]`.
  return up.size() >= 3 && up.starts_with("G0") && (up[2] == '0' || up[2] == ' ') &&
         up.find('X') != std::string::npos;
}

// Step 8.
void read_footer(PostReading& r) {
  const ScpostHandler* h = r.find("OnFinish");
  if (!h) {
    r.result.notes.emplace_back(note::no_finish);
    return;
  }
  const auto lines = r.lines(*h);
  // Relies on `torch_off` being settled, so OnPenUp must be read first. If that gave no line, the
  // base's torch off is compared instead.
  FooterSplit split = split_footer_torch_off(lines, r.result.config.torch_off);
  if (!split.torch_off.empty()) r.result.notes.push_back(formatted(note::footer_torch_off, r.result.config.torch_off));
  if (std::any_of(split.others.begin(), split.others.end(), moves_after_last_cut))
    r.result.notes.emplace_back(note::footer_moves);
  // Replaces the base's footer even when no lines are left, unlike the header, which stays when
  // OnInit gives none.
  r.result.config.footer = std::move(split.others);
}

// Step 9.
void read_comment_style(PostReading& r) {
  const ScpostHandler* h = r.find("OnComment");
  auto& style = r.result.config.comment_style;
  if (!h) {
    style = core::CommentStyle::None;
    return;
  }
  const std::string text = r.evaluate(*h).text;
  if (base::trim_white_space(text).empty()) {
    // The parenthesis is tested before the semicolon, so a handler that writes both counts as
    // Paren. A missing or blank handler turns comments off without a note.
    style = core::CommentStyle::None;
  } else if (text.find('(') != std::string::npos) {
    style = core::CommentStyle::Paren;
  } else if (text.find(';') != std::string::npos) {
    style = core::CommentStyle::Semicolon;
  } else {
    style = core::CommentStyle::None;
    r.result.notes.emplace_back(note::comments_off);
  }
}

// Step 10: the coordinate format of the first motion call that has one.
void read_decimals(PostReading& r, const MotionOutputs& motion) {
  // The outputs stand in the order rapid, move, arc, and the first coordinate call with a usable
  // format decides for the whole post.
  for (const auto& out : motion.outputs) {
    for (const auto& call : out.numbers) {
      const auto d = number_call_decimals(call);
      if (!d) continue;
      const unsigned lowest = r.metric_output ? 3 : 4;
      // Keeps the result within 3 to 6 for mm and 4 to 6 for inches. In mm the format "0.00" gives
      // 2, which is raised to 3 and noted; "0.0000" gives 4 and stays.
      const unsigned chosen = std::clamp(*d, lowest, 6u);
      if (chosen != *d) r.result.notes.push_back(formatted(note::decimals_clamped, *d, chosen));
      r.result.config.decimals = static_cast<std::uint8_t>(chosen);
      return;
    }
  }
}

bool args_name(const NumberCall& call, std::string_view name) {
  return std::any_of(call.args.begin(), call.args.end(), [&](const ScpostToken& t) { return is_name(t, name); });
}

// Step 11.
void read_feed_style(PostReading& r) {
  const ScpostHandler* h = r.find("OnMove");
  if (!h) return;
  for (const auto& call : r.evaluate(*h).numbers) {
    if (!args_name(call, "feedRate")) continue;
    // The first call that names `feedRate` decides. `ModalNumber` writes a value only when it
    // changes, so it turns the setting off; `Number` and `NonModalNumber` turn it on. Without such
    // a call the base's setting stays.
    r.result.config.feed_on_every_cut_line = !call.modal;
    return;
  }
}

// Step 12: from OnArc's tokens as written.
void read_arc_centres(PostReading& r) {
  const ScpostHandler* h = r.find("OnArc");
  if (!h) return;
  // Searches the raw tokens rather than an evaluation, because a value such as `arcCentreX -
  // currentX` is reduced to a mark in the output text. Branches that the units would rule out are
  // searched as well.
  const auto& b = h->body;
  // Written as `i + 2 < b.size()` so that a body of fewer than two tokens can't wrap the unsigned
  // size around.
  for (std::size_t i = 0; i + 2 < b.size(); ++i) {
    if (is_name(b[i], "arcCentreX") && is_symbol(b[i + 1], "-") && is_name(b[i + 2], "currentX")) {
      r.result.config.arc_center = core::ArcCenter::Incremental;
      return;
    }
  }
  // Reached only when no difference from `currentX` was found, so the centre is named but not as
  // an offset. If `arcCentreX` never appears, the base's choice stays.
  if (std::any_of(b.begin(), b.end(), [](const ScpostToken& t) { return is_name(t, "arcCentreX"); }))
    r.result.config.arc_center = core::ArcCenter::Absolute;
}

bool any_line_moves_z(std::span<const std::string> lines) {
  return std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return line_moves_z(l); });
}

// Step 13.
void read_heights(PostReading& r, const MotionOutputs& motion) {
  core::PostConfig& c = r.result.config;
  bool moves = false;
  for (const auto& out : motion.outputs) {
    // Z counts as moved if a motion handler writes the letter or passes `endZ` to a number call,
    // which catches a Z value whose letter isn't in the text.
    if (out.text.find('Z') != std::string::npos) moves = true;
    for (const auto& call : out.numbers)
      if (args_name(call, "endZ")) moves = true;
  }
  // Looks at the stored lines, so it must run after the header, footer and torch steps. Lines kept
  // from the base count too, among them the two mark lists, which no step here writes.
  for (const auto* lines :
       {&c.header, &c.before_pierce, &c.after_pierce, &c.before_torch_off, &c.after_cut, &c.before_mark, &c.after_mark,
        &c.footer}) {
    if (any_line_moves_z(*lines)) moves = true;
  }
  if (!moves) {
    c.heights = core::Heights::Controller;
    return;
  }
  c.heights = core::Heights::Program;
  r.result.notes.emplace_back(note::program_heights);
  // Added only when no line of the list moves Z already, so a post that lifts the torch itself
  // doesn't get a second lift. The same holds for the header.
  if (!any_line_moves_z(c.after_cut)) {
    c.after_cut.emplace_back(safe_height_line);
    r.result.notes.emplace_back(note::added_after_cut);
  }
  if (!any_line_moves_z(c.header)) {
    c.header.emplace_back(safe_height_line);
    r.result.notes.emplace_back(note::added_header);
  }
}

// Step 14.
void note_left_out_handlers(PostReading& r) {
  constexpr std::pair<std::string_view, std::string_view> left_out[] = {
      {"OnNewLine", "line numbers"},
      {"OnToolChange", "tool changes"},
      {"OnNewOperation", "operation start codes"},
      {"OnNewPart", "part start codes"},
      {"OnDrill", "drill cycles"},
  };
  for (const auto& [handler, words] : left_out) {
    const ScpostHandler* h = r.find(handler);
    // A handler that exists but writes nothing gets no note, since nothing of the user's post is
    // lost.
    if (h && !base::trim_white_space(r.evaluate(*h).text).empty())
      r.result.notes.push_back(formatted(note::left_out_handler, words, handler));
  }
}

}  // namespace

std::optional<TorchLineSplit> split_torch_line(std::span<const std::string> lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto words = upper_words(lines[i]);
    const bool has_m = std::any_of(words.begin(), words.end(), [](const std::string& w) { return w.starts_with('M'); });
    const bool has_other = std::any_of(words.begin(), words.end(), [](const std::string& w) {
      return w.find('{') != std::string::npos ||
             (!w.empty() && std::string_view("XYZFG").find(w.front()) != std::string_view::npos);
    });
    // The first line with an M word and no X, Y, Z, F or G word or placeholder wins. From "G00
    // Z{cut_height}", "M03", "G04 P1" the second is taken, the first goes to `before` and the last
    // to `after`. "M03 G04 P1" is passed over because it does more than switch.
    if (!has_m || has_other) continue;
    TorchLineSplit s;
    s.before.assign(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(i));
    s.line = lines[i];
    s.after.assign(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1, lines.end());
    return s;
  }
  return std::nullopt;
}

FooterSplit split_footer_torch_off(std::span<const std::string> lines, std::string_view torch_off) {
  FooterSplit s;
  const std::string off = base::ascii_upper(torch_off);
  // Compares whole lines without regard to case and keeps the order: with torch off "M05", "m05"
  // is taken out but "M05 M09" stays.
  for (const auto& l : lines) (base::ascii_upper(l) == off ? s.torch_off : s.others).push_back(l);
  return s;
}

bool line_moves_z(std::string_view line) {
  for (const auto& w : upper_words(line))
    if (w.size() >= 2 && w.front() == 'Z') return true;
  return false;
}

// Handlers the post lacks are skipped, so a position in `outputs` doesn't tell which handler it
// came from. The fixed order of names matters to `read_decimals`, which stops at the first format
// it finds.
MotionOutputs eval_motion_handlers(std::span<const ScpostHandler> handlers, bool metric_output) {
  MotionOutputs m;
  for (std::string_view name : {"OnRapid", "OnMove", "OnArc"}) {
    const auto it =
        std::find_if(handlers.begin(), handlers.end(), [&](const ScpostHandler& h) { return h.name == name; });
    if (it == handlers.end()) continue;
    HandlerOutput out;
    eval_scpost_handler(it->body, metric_output, out);
    m.outputs.push_back(std::move(out));
  }
  return m;
}

// Returns nothing only when the post has none of the handlers `has_required_handler` asks for.
// After that, whatever can't be read leaves a setting at its base value or a default, usually with
// a note.
std::optional<post::ScpostImport> import_scpost(std::string_view text, const core::PostConfig& base) {
  PostReading r;
  r.handlers = find_scpost_handlers(tokenize_scpost(text));
  if (!has_required_handler(r)) return std::nullopt;
  r.metric_output = base.units == core::WorkUnits::mm;
  r.result.config = base;
  core::PostConfig& c = r.result.config;
  read_post_name(r);
  note_handler_problems(r);
  read_torch_lines(r, "OnPenDown", c.before_pierce, c.torch_on, c.after_pierce, note::no_torch_on_line,
                   note::no_pen_down);
  read_torch_lines(r, "OnPenUp", c.before_torch_off, c.torch_off, c.after_cut, note::no_torch_off_line,
                   note::no_pen_up);
  read_header(r, text);
  read_footer(r);
  read_comment_style(r);
  // Evaluated after `read_header`, which may have switched the units, and shared by the decimals
  // and heights steps so the motion handlers aren't run for both.
  const MotionOutputs motion = eval_motion_handlers(r.handlers, r.metric_output);
  read_decimals(r, motion);
  read_feed_style(r);
  read_arc_centres(r);
  read_heights(r, motion);
  note_left_out_handlers(r);
  r.result.notes.emplace_back(note::last);
  // `r.result` is a member, not a local variable, so without `std::move` it would be copied into
  // the returned optional.
  return std::move(r.result);
}

}  // namespace torvane::setup
