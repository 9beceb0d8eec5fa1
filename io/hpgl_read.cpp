/*
 * Decodes a plot file to code points, cuts them into two-letter instructions with their numbers,
 * and plays these on a PlotterState. Pen-down moves gather vertices in its run, in plotter units;
 * flush_pen_run scales the run to millimetres and adds it to the finished lines, so the run must
 * be flushed wherever one line ends and another may begin. Arcs, three-point arcs and circles
 * share split_arc, which starts from the current pen. A refusal is decided only after the whole
 * text is read, from flags gathered on the way.
 */
#include "io/hpgl_read.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "geometry/issue.hpp"

namespace torvane::io {

namespace {

constexpr double mm_per_plotter_unit = 0.025;
constexpr double radians_per_degree = 0.017453292519943295;
constexpr double two_pi = 2.0 * std::numbers::pi;

constexpr std::string_view no_pen_moves = "it has no pen moves (IN, SP, PU, PD, PA, PR)";
constexpr std::string_view scales_to_user_units =
    "it scales to user units (SC), which Torvane can't place on the sheet. Export it in plotter units";

constexpr std::array<std::string_view, 10> unsupported_mnemonics = {"BR", "BZ", "EP", "EW", "FP",
                                                                     "PE", "PM", "RA", "RR", "WG"};
// Meeting one of these marks the text as a plot file. Arc and edge rectangle instructions are not
// in the set, so a file holding nothing else is refused.
constexpr std::array<std::string_view, 7> pen_mnemonics = {"CI", "IN", "PA", "PD", "PR", "PU", "SP"};

bool is_ascii_letter(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }
// Needs an ASCII letter, since the cast to char would cut down a larger code point; tokenise tests
// both characters first.
char upper(char32_t c) { return static_cast<char>(c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c); }

template <std::size_t N>
bool is_one_of(std::string_view m, const std::array<std::string_view, N>& set) {
  for (std::string_view s : set)
    if (s == m) return true;
  return false;
}

// A token of an optional sign, digits and at most one point. Anything else,
// and a value out of the double range, is not a number.
std::optional<double> parse_number(std::string_view token) {
  // from_chars accepts a leading minus but not a plus.
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  if (token.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value, std::chars_format::fixed);
  // Text left over rejects the whole token: "1.2.3" gives no number rather than 1.2.
  if (ec != std::errc() || end != token.data() + token.size()) return std::nullopt;
  return value;
}

void append_to_run(PlotterState& s, kernel::P p) { s.run.push_back(kernel::PlineVertex{p.x, p.y, 0.0}); }

// The run takes its starting point only when something is drawn, so lowering the pen without
// moving adds no vertex.
void start_run_if_empty(PlotterState& s) {
  if (s.run.empty()) append_to_run(s, s.pen);
}

void move_to(PlotterState& s, kernel::P target) {
  if (s.pen_down) {
    start_run_if_empty(s);
    append_to_run(s, target);
  }
  s.pen = target;
}

void move_through_pairs(PlotterState& s, const std::vector<double>& n) {
  // A last number without a partner is ignored. In relative mode a pair counts from where the pair
  // before it ended, as move_to has already moved the pen: from (0, 0), PR10,0,0,5 ends at (10,
  // 5).
  for (std::size_t i = 0; i + 1 < n.size(); i += 2) {
    const kernel::P p{n[i], n[i + 1]};
    move_to(s, s.absolute ? p : kernel::P{s.pen.x + p.x, s.pen.y + p.y});
  }
}

double angle_in_turn(double a) {
  double r = std::fmod(a, two_pi);
  // fmod keeps the sign of its dividend, so a negative remainder is lifted by a turn: -π/2 becomes
  // 3π/2.
  if (r < 0) r += two_pi;
  return r;
}

void three_point_arc(PlotterState& s, kernel::P p1, kernel::P p2) {
  const kernel::P p0 = s.pen;
  // Four times the signed area of the triangle p0 p1 p2, and the divisor for its circumcentre.
  // Near zero the points are in line or coincide and give no usable centre, so a straight line to
  // p2 stands in for the arc.
  const double d = 2.0 * (p0.x * (p1.y - p2.y) + p1.x * (p2.y - p0.y) + p2.x * (p0.y - p1.y));
  if (std::fabs(d) < 1e-9) {
    if (s.pen_down) {
      start_run_if_empty(s);
      append_to_run(s, p2);
    }
  } else {
    const double q0 = p0.x * p0.x + p0.y * p0.y, q1 = p1.x * p1.x + p1.y * p1.y, q2 = p2.x * p2.x + p2.y * p2.y;
    const kernel::P c{(q0 * (p1.y - p2.y) + q1 * (p2.y - p0.y) + q2 * (p0.y - p1.y)) / d,
                      (q0 * (p2.x - p1.x) + q1 * (p0.x - p2.x) + q2 * (p1.x - p0.x)) / d};
    const double a0 = std::atan2(p0.y - c.y, p0.x - c.x);
    const double a1 = std::atan2(p1.y - c.y, p1.x - c.x);
    const double a2 = std::atan2(p2.y - c.y, p2.x - c.x);
    const double d1 = angle_in_turn(a1 - a0), d2 = angle_in_turn(a2 - a0);
    // Going counter-clockwise is right only if p1 is met no later than p2. From (10, 0) through
    // (0, -10) to (-10, 0), d1 is 3π/2 and d2 is π, so the sweep is -π, clockwise through the
    // bottom.
    split_arc(s, c, d1 <= d2 ? d2 : -(two_pi - d2));
  }
  // Drops the rounding left by split_arc, and moves the pen in the straight case too.
  s.pen = p2;
}

void circle(PlotterState& s, double radius) {
  const kernel::P kept = s.pen;
  const bool kept_down = s.pen_down;
  // Ends the line in progress, so the circle becomes a polyline of its own. This happens for a
  // zero radius as well.
  flush_pen_run(s);
  if (radius == 0) return;
  s.pen = {kept.x + radius, kept.y};
  s.pen_down = true;
  split_arc(s, kept, two_pi);
  flush_pen_run(s);
  s.pen = kept;
  s.pen_down = kept_down;
}

void edge_rectangle(PlotterState& s, kernel::P corner) {
  const kernel::P kept = s.pen;
  const bool kept_down = s.pen_down;
  flush_pen_run(s);
  // The rectangle is drawn even if the pen was up; move_to would otherwise only move it.
  s.pen_down = true;
  move_to(s, {corner.x, kept.y});
  move_to(s, corner);
  move_to(s, {kept.x, corner.y});
  move_to(s, kept);
  flush_pen_run(s);
  s.pen = kept;
  s.pen_down = kept_down;
}

struct Reader {
  PlotterState state;
  bool has_pen_moves = false;
  bool scales = false;  // SC with numbers met: nothing more is drawn
  std::size_t labels = 0;
  std::size_t commands = 0;

  void command(std::string_view m, const std::vector<double>& n) {
    ++commands;
    // Comes before the scales test, so a file whose pen moves all follow SC is refused for its
    // scaling, not for lacking pen moves.
    if (is_one_of(m, pen_mnemonics)) has_pen_moves = true;
    if (scales) return;
    PlotterState& s = state;
    const kernel::P pen = s.pen;
    if (m == "PU") {
      // Without this the next PD would join its line to this one across the gap. PD itself does
      // not flush, so a repeated PD continues the same line.
      flush_pen_run(s);
      s.pen_down = false;
      move_through_pairs(s, n);
    } else if (m == "PD") {
      s.pen_down = true;
      move_through_pairs(s, n);
    } else if (m == "PA" || m == "PR") {
      s.absolute = m == "PA";
      move_through_pairs(s, n);
    } else if ((m == "AA" || m == "AR") && n.size() >= 3) {
      const kernel::P c = m == "AA" ? kernel::P{n[0], n[1]} : kernel::P{pen.x + n[0], pen.y + n[1]};
      split_arc(s, c, n[2] * radians_per_degree);
    } else if ((m == "AT" || m == "RT") && n.size() >= 4) {
      const bool abs = m == "AT";
      three_point_arc(s, abs ? kernel::P{n[0], n[1]} : kernel::P{pen.x + n[0], pen.y + n[1]},
                      abs ? kernel::P{n[2], n[3]} : kernel::P{pen.x + n[2], pen.y + n[3]});
    } else if (m == "CI" && !n.empty()) {
      circle(s, n[0]);
    } else if ((m == "EA" || m == "ER") && n.size() >= 2) {
      edge_rectangle(s, m == "EA" ? kernel::P{n[0], n[1]} : kernel::P{pen.x + n[0], pen.y + n[1]});
    } else if (m == "IN" || m == "DF") {
      flush_pen_run(s);
      s.pen_down = false;
      s.absolute = true;
    } else if (m == "SC" && !n.empty()) {
      scales = true;
    } else if (is_one_of(m, unsupported_mnemonics)) {
      bool listed = false;
      for (const std::string& u : s.unsupported) listed = listed || u == m;
      if (!listed) s.unsupported.emplace_back(m);
    }
  }

  void tokenise(const std::u32string& text) {
    char32_t terminator = 3;  // ETX
    std::vector<double> numbers;
    std::string token;
    auto end_token = [&] {
      if (token.empty()) return;
      if (auto v = parse_number(token)) numbers.push_back(*v);
      token.clear();
    };
    const std::size_t size = text.size();
    std::size_t t = 0;
    while (t < size) {
      if (!is_ascii_letter(text[t]) || t + 1 == size || !is_ascii_letter(text[t + 1])) {
        ++t;
        continue;
      }
      const char m[2] = {upper(text[t]), upper(text[t + 1])};
      const std::string_view mnemonic(m, 2);
      t += 2;
      if (mnemonic == "CO") {
        while (t < size && text[t] != U';' && text[t] != U'"') ++t;
        if (t < size && text[t] == U'"') {
          ++t;
          while (t < size && text[t] != U'"') ++t;
          if (t < size) ++t;
        }
        ++commands;
      } else if (mnemonic == "DT") {
        if (t < size && text[t] != U';') terminator = text[t++];
        ++commands;
      } else if (mnemonic == "LB") {
        // The text is skipped unread so its letters are not taken for instructions. A label
        // without its terminator swallows the rest of the file.
        ++labels;
        while (t < size && text[t] != terminator) ++t;
        if (t < size) ++t;
        ++commands;
      } else {
        numbers.clear();
        // A letter ends the numbers, so instructions need no separator, and a sign starts a new
        // number: PD10-20 gives 10 and -20.
        for (; t < size && !is_ascii_letter(text[t]) && text[t] != U';'; ++t) {
          const char32_t c = text[t];
          if ((c >= U'0' && c <= U'9') || c == U'.') {
            token.push_back(static_cast<char>(c));
          } else if (c == U'+' || c == U'-') {
            end_token();
            token.push_back(static_cast<char>(c));
          } else {
            end_token();
          }
        }
        end_token();
        command(mnemonic, numbers);
      }
    }
    // Keeps the last line of a file that ends with the pen down.
    flush_pen_run(state);
  }
};

std::u32string decode(std::string_view bytes) {
  std::u32string text;
  text.reserve(bytes.size());
  for (char32_t c : base::CodePoints(bytes)) text.push_back(c);
  return text;
}

}  // namespace

void split_arc(PlotterState& s, kernel::P centre, double sweep) {
  const double dx = s.pen.x - centre.x, dy = s.pen.y - centre.y;
  if (sweep == 0 || (dx == 0 && dy == 0)) return;
  // Safety limit far beyond any real plot: past ten full turns only the first
  // turn and the remainder are drawn, so a few bytes can't ask for an
  // unbounded number of pieces. The path covers the same circle and ends
  // where the whole sweep would.
  if (std::fabs(sweep) > 10 * two_pi) sweep = std::copysign(two_pi + std::fmod(std::fabs(sweep), two_pi), sweep);
  // An infinite sweep has become NaN in fmod above; converting it to int below would be undefined.
  if (!std::isfinite(sweep)) return;
  const double r = std::hypot(dx, dy);
  const double a0 = std::atan2(dy, dx);
  // Pieces of at most half a turn keep the bulge within 1 in size. A sweep of 270 degrees gives
  // two pieces of 135 degrees, each with a bulge of about 0.668.
  const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / std::numbers::pi)));
  const double step = sweep / n;
  if (!s.pen_down) {
    s.pen = {centre.x + r * std::cos(a0 + n * step), centre.y + r * std::sin(a0 + n * step)};
    return;
  }
  for (int i = 1; i <= n; ++i) {
    const kernel::P p{centre.x + r * std::cos(a0 + i * step), centre.y + r * std::sin(a0 + i * step)};
    start_run_if_empty(s);
    // A bulge belongs to the vertex its piece starts from, so it is set before the end point is
    // appended.
    s.run.back().bulge = std::tan(step / 4);
    append_to_run(s, p);
    s.pen = p;
  }
}

void flush_pen_run(PlotterState& s) {
  if (s.run.size() >= 2) {
    for (kernel::PlineVertex& v : s.run) {
      // Scaling in place is fine because the run is cleared below: 400 units become 10 mm.
      v.x *= mm_per_plotter_unit;
      v.y *= mm_per_plotter_unit;
    }
    s.finished.push_back(kernel::pline_from_vertices(s.run, false));
  }
  s.run.clear();
}

expected<ImportedDrawing, ImportError> read_hpgl(std::string_view bytes, std::size_t* commands_read) {
  Reader reader;
  reader.tokenise(decode(bytes));
  // Written before the refusals, so the caller gets the count even when the file is refused.
  if (commands_read != nullptr) *commands_read = reader.commands;
  if (!reader.has_pen_moves) return unexpected(ImportError{ImportError::Hpgl{std::string(no_pen_moves)}});
  if (reader.scales) return unexpected(ImportError{ImportError::Hpgl{std::string(scales_to_user_units)}});

  ImportedDrawing out;
  out.sha256 = file_fingerprint(bytes);
  out.contours = std::move(reader.state.finished);
  out.units_used = geometry::Units::mm;
  out.units_detected = geometry::Units::mm;
  out.entities = reader.commands;
  if (!reader.state.unsupported.empty()) {
    std::string names;
    for (const std::string& m : reader.state.unsupported) names += (names.empty() ? "" : ", ") + m;
    out.issues.push_back(geometry::file_warning(
        geometry::IssueCode::UnsupportedEntity,
        fmt::format("Skipped what Torvane can't cut from this plot file: {}. Export outlines only.", names)));
  }
  if (reader.labels > 0)
    out.issues.push_back(geometry::file_warning(
        geometry::IssueCode::UnsupportedEntity,
        fmt::format("Skipped {} text {}. Turn text into outlines before exporting.", reader.labels,
                    reader.labels == 1 ? "label" : "labels")));
  return out;
}

}  // namespace torvane::io
