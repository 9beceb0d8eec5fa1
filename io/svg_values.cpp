// Numbers, lengths, transform lists, path data and viewBox mapping of SVG.
#include "io/svg_values.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <string>

namespace torvane::io {

namespace {

// Turns SVG attribute text into numbers, matrices and absolute path segments. A Scanner walks the
// text with a single cursor; the length, number-list, transform and path parsers each own one and
// decide what a failed read means: the first error ends a path or a number list with the earlier
// part kept, while a bad length or transform gives nothing at all. Path data keeps its running
// state in double precision and rounds to float only when a segment is stored, and its arc
// commands go through append_svg_arc, which turns them into cubics. The viewBox reader builds on
// the number list, and its mapping shares the matrix helpers with the transform parser.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A cursor over attribute text with the number grammar of SVG: an optional
// sign, digits with an optional fraction (".5" and "1." included), an
// optional exponent. "1.5.5" reads as 1.5 then .5.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : s_(text) {}

  bool at_end() const { return i_ >= s_.size(); }
  // The end reads as a null character, which is no digit, letter, comma or bracket, so callers can
  // test the next character without a separate bounds check.
  char peek() const { return at_end() ? '\0' : s_[i_]; }
  // There is no bounds check here; callers first make sure that a character is waiting.
  void advance() { ++i_; }
  std::size_t pos() const { return i_; }
  std::string_view rest() const { return s_.substr(i_); }

  void skip_spaces() {
    while (!at_end() && is_space(s_[i_])) ++i_;
  }
  // Blanks, at most one comma, blanks.
  void skip_separator() {
    skip_spaces();
    if (peek() == ',') {
      ++i_;
      skip_spaces();
    }
  }

  // Finds the extent of the number by hand with j, then lets from_chars convert exactly that
  // stretch. The cursor moves only on success, so after a failed read it still stands where the
  // number was expected.
  std::optional<double> number() {
    const std::size_t start = i_;
    std::size_t j = i_;
    if (j < s_.size() && (s_[j] == '+' || s_[j] == '-')) ++j;
    const std::size_t mantissa = j;
    while (j < s_.size() && is_digit(s_[j])) ++j;
    bool digits = j > mantissa;
    if (j < s_.size() && s_[j] == '.') {
      const std::size_t frac = j + 1;
      std::size_t k = frac;
      while (k < s_.size() && is_digit(s_[k])) ++k;
      // A dot counts when digits stand on at least one side of it, so "5." and ".5" pass while a
      // lone "." is no number.
      if (k > frac || digits) {
        digits = true;
        j = k;
      }
    }
    if (!digits) return std::nullopt;
    if (j < s_.size() && (s_[j] == 'e' || s_[j] == 'E')) {
      std::size_t k = j + 1;
      if (k < s_.size() && (s_[k] == '+' || s_[k] == '-')) ++k;
      const std::size_t exp_digits = k;
      while (k < s_.size() && is_digit(s_[k])) ++k;
      // The exponent is taken only if digits follow it. In "5em" the e is followed by m, so j
      // stays after the 5 and the unit "em" is left for rest() to return.
      if (k > exp_digits) j = k;
    }
    // from_chars takes no leading '+'.
    std::size_t from = start;
    if (s_[from] == '+') ++from;
    double value = 0.0;
    const auto r = std::from_chars(s_.data() + from, s_.data() + j, value);
    // On a range error from_chars leaves value unmodified, so the result has to be set by hand.
    if (r.ec == std::errc::result_out_of_range) {
      // Too large gives infinity, too small zero, as a double would.
      const bool negative = s_[start] == '-';
      // The sign of the exponent decides which way the range was left: "1e999" counts as huge and
      // becomes infinity, "1e-999" becomes zero. Callers that need finite values must test for
      // infinity themselves.
      const bool huge = [&] {
        for (std::size_t k = from; k < j; ++k) {
          if (s_[k] == 'e' || s_[k] == 'E') return k + 1 < j && s_[k + 1] != '-';
        }
        return true;
      }();
      value = huge ? HUGE_VAL : 0.0;
      if (negative) value = -value;
    } else if (r.ec != std::errc{} || r.ptr != s_.data() + j) {
      return std::nullopt;
    }
    i_ = j;
    return value;
  }

  // An arc flag: a single 0 or 1, which may be packed against what follows.
  std::optional<bool> flag() {
    // Reads one character only, so the packed "01" gives the flags 0 and 1 in two calls, where
    // number() would take both digits as the single value 1.
    if (peek() == '0' || peek() == '1') {
      const bool v = peek() == '1';
      ++i_;
      return v;
    }
    return std::nullopt;
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

std::string_view trim(std::string_view t) {
  while (!t.empty() && is_space(t.front())) t.remove_prefix(1);
  while (!t.empty() && is_space(t.back())) t.remove_suffix(1);
  return t;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Rounding happens here, when a segment is stored. The parsers carry on with their double values,
// so a long run of relative commands does not add up float errors.
SvgPoint to_float(double x, double y) { return {static_cast<float>(x), static_cast<float>(y)}; }

}  // namespace

SvgMatrix svg_multiply(const SvgMatrix& m, const SvgMatrix& n) {
  // The last two entries send the inner offset through the outer map: scale 2 after translate 3
  // gives e = 6, while translate 3 after scale 2 gives e = 3. Swapping the arguments therefore
  // changes the result.
  return {m.a * n.a + m.c * n.b,       m.b * n.a + m.d * n.b,       m.a * n.c + m.c * n.d,
          m.b * n.c + m.d * n.d,       m.a * n.e + m.c * n.f + m.e, m.b * n.e + m.d * n.f + m.f};
}

SvgMatrix svg_translate(double tx, double ty) { return {1.0, 0.0, 0.0, 1.0, tx, ty}; }
SvgMatrix svg_scale(double sx, double sy) { return {sx, 0.0, 0.0, sy, 0.0, 0.0}; }

// Blanks are trimmed from the ends only, and all that follows the number must be a unit: "5MM" is
// accepted because case is ignored, but "5 mm" leaves " mm", which matches no entry.
std::optional<SvgLength> parse_svg_length(std::string_view text) {
  Scanner sc(trim(text));
  const auto v = sc.number();
  if (!v) return std::nullopt;
  const std::string_view unit = sc.rest();
  static constexpr std::pair<std::string_view, SvgUnit> units[] = {
      {"", SvgUnit::None},  {"px", SvgUnit::Px}, {"mm", SvgUnit::Mm}, {"cm", SvgUnit::Cm},
      {"in", SvgUnit::In},  {"pt", SvgUnit::Pt}, {"pc", SvgUnit::Pc}, {"em", SvgUnit::Em},
      {"ex", SvgUnit::Ex},  {"%", SvgUnit::Percent}};
  for (const auto& [name, u] : units) {
    if (ascii_iequal(unit, name)) return SvgLength{*v, u};
  }
  return std::nullopt;
}

double svg_length_to_user(SvgLength length, double percent_base) {
  switch (length.unit) {
    case SvgUnit::None:
    case SvgUnit::Px: return length.value;
    // Multiplying before dividing keeps the factor readable: 25.4 mm gives 25.4 * 96 / 25.4 = 96
    // pixels.
    case SvgUnit::Mm: return length.value * 96.0 / 25.4;
    case SvgUnit::Cm: return length.value * 96.0 / 2.54;
    case SvgUnit::In: return length.value * 96.0;
    case SvgUnit::Pt: return length.value * 96.0 / 72.0;
    case SvgUnit::Pc: return length.value * 96.0 / 6.0;
    // em and ex use fixed sizes of 16 and 8 pixels; no font size enters the calculation.
    case SvgUnit::Em: return length.value * 16.0;
    case SvgUnit::Ex: return length.value * 8.0;
    case SvgUnit::Percent: return length.value * percent_base / 100.0;
  }
  return length.value;
}

std::vector<double> parse_svg_number_list(std::string_view text) {
  std::vector<double> out;
  Scanner sc(text);
  sc.skip_spaces();
  while (!sc.at_end()) {
    const auto v = sc.number();
    // Stopping here also guarantees that the loop ends, since a failed read does not move the
    // cursor. In "10,,20" the separator takes one comma, the second one fails as a number, and the
    // list is just 10.
    if (!v) break;
    out.push_back(*v);
    sc.skip_separator();
  }
  return out;
}

// Reads name(arguments) items and folds them into one matrix. Empty text gives the identity, but
// one malformed item discards the whole list, including the items before it.
std::optional<SvgMatrix> parse_svg_transform(std::string_view text) {
  Scanner sc(text);
  SvgMatrix m;
  sc.skip_separator();
  while (!sc.at_end()) {
    std::size_t start = sc.pos();
    while (!sc.at_end() && ((sc.peek() >= 'a' && sc.peek() <= 'z') || (sc.peek() >= 'A' && sc.peek() <= 'Z'))) {
      sc.advance();
    }
    // The scanner runs over the untrimmed text, so its positions can be used directly as offsets
    // into text.
    const std::string_view name = text.substr(start, sc.pos() - start);
    sc.skip_spaces();
    if (sc.peek() != '(') return std::nullopt;
    sc.advance();
    sc.skip_spaces();
    double args[6] = {};
    std::size_t n = 0;
    // Text that ends before the closing bracket also leaves this loop, because number() fails at
    // the end.
    while (sc.peek() != ')') {
      // A seventh argument is refused before it could be written past the end of args.
      if (n == 6) return std::nullopt;
      const auto v = sc.number();
      if (!v) return std::nullopt;
      args[n++] = *v;
      sc.skip_separator();
    }
    sc.advance();
    SvgMatrix t;
    if (name == "matrix" && n == 6) {
      t = {args[0], args[1], args[2], args[3], args[4], args[5]};
    } else if (name == "translate" && (n == 1 || n == 2)) {
      // A missing second argument means 0 for translate, but a copy of the first for scale, which
      // makes the scaling uniform.
      t = svg_translate(args[0], n == 2 ? args[1] : 0.0);
    } else if (name == "scale" && (n == 1 || n == 2)) {
      t = svg_scale(args[0], n == 2 ? args[1] : args[0]);
    } else if (name == "rotate" && (n == 1 || n == 3)) {
      const double r = args[0] * std::numbers::pi / 180.0;
      const SvgMatrix rot{std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0.0, 0.0};
      // The rightmost map acts first: the centre is moved to the origin, the rotation is applied,
      // and the centre is moved back. With rotate(90 10 0) the point (10,0) becomes (0,0), stays
      // there, and returns to (10,0).
      t = n == 3 ? svg_multiply(svg_translate(args[1], args[2]),
                                svg_multiply(rot, svg_translate(-args[1], -args[2])))
                 : rot;
    } else if (name == "skewX" && n == 1) {
      t = {1.0, 0.0, std::tan(args[0] * std::numbers::pi / 180.0), 1.0, 0.0, 0.0};
    } else if (name == "skewY" && n == 1) {
      t = {1.0, std::tan(args[0] * std::numbers::pi / 180.0), 0.0, 1.0, 0.0, 0.0};
    } else {
      return std::nullopt;
    }
    // Each new item goes on the inner side, so the last one in the text acts on the point first.
    // For "translate(10) scale(2)", x = 1 becomes 2 and then 12.
    m = svg_multiply(m, t);
    sc.skip_separator();
  }
  return m;
}

// Converts the end-point form of an arc into a centre, a start angle and a sweep, then cuts the
// sweep into equal cubics. The start point is not stored, so the last point in out must already be
// (x1, y1).
void append_svg_arc(std::vector<SvgSegment>& out, double x1, double y1, double rx, double ry,
                    double rotation_deg, bool large_arc, bool sweep, double x2, double y2) {
  if (x1 == x2 && y1 == y2) return;
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  if (rx == 0.0 || ry == 0.0 || !std::isfinite(rx) || !std::isfinite(ry)) {
    out.push_back({SvgSegmentKind::LineTo, {to_float(x2, y2)}});
    return;
  }
  const double phi = rotation_deg * std::numbers::pi / 180.0;
  const double cs = std::cos(phi), sn = std::sin(phi);
  const double dx2 = (x1 - x2) / 2.0, dy2 = (y1 - y2) / 2.0;
  // Half the chord, turned into the axes of the ellipse. The two end points become (x1p, y1p) and
  // its negative, with the chord's midpoint as origin.
  const double x1p = cs * dx2 + sn * dy2;
  const double y1p = -sn * dx2 + cs * dy2;
  const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
  // Above 1 the ellipse is too small to reach both end points, so both radii grow by the same
  // factor. From (0,0) to (10,0) with radius 2, lambda is 25/4 = 6.25, the factor is 2.5 and the
  // radius becomes 5.
  if (lambda > 1.0) {
    const double k = std::sqrt(lambda);
    rx *= k;
    ry *= k;
  }
  const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
  const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
  // After the radii have been enlarged num should be 0, but rounding can make it slightly
  // negative; the clamp keeps the square root from giving NaN.
  double coef = den > 0.0 ? std::sqrt(std::fmax(0.0, num / den)) : 0.0;
  // Two ellipses pass through both points, and the flags choose between their centres. From (0,0)
  // to (10,0) with radius 10, large 0 and sweep 1 put the centre at about (5, 8.66); with both
  // flags 0 it lies at about (5, -8.66).
  if (large_arc == sweep) coef = -coef;
  const double cxp = coef * rx * y1p / ry;
  const double cyp = -coef * ry * x1p / rx;
  const double cx = cs * cxp - sn * cyp + (x1 + x2) / 2.0;
  const double cy = sn * cxp + cs * cyp + (y1 + y2) / 2.0;
  const auto angle = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  // Directions from the centre to the start and end points, divided by the radii so that the
  // ellipse becomes a unit circle and plain angles apply.
  const double ux = (x1p - cxp) / rx, uy = (y1p - cyp) / ry;
  const double vx = (-x1p - cxp) / rx, vy = (-y1p - cyp) / ry;
  const double theta1 = angle(1.0, 0.0, ux, uy);
  double dtheta = angle(ux, uy, vx, vy);
  // atan2 gives at most half a turn either way. If its sign disagrees with the sweep flag, a full
  // turn is added or taken off so that the arc runs the other way round.
  if (!sweep && dtheta > 0.0) dtheta -= 2.0 * std::numbers::pi;
  if (sweep && dtheta < 0.0) dtheta += 2.0 * std::numbers::pi;
  // Must come before the conversion to int below, which is undefined for NaN or infinity. Finite
  // radii alone do not rule this out, since the end points may be infinite.
  if (!std::isfinite(dtheta)) {
    out.push_back({SvgSegmentKind::LineTo, {to_float(x2, y2)}});
    return;
  }
  // One cubic per started quarter turn. The small subtraction keeps rounding from adding a piece:
  // a half turn computed as 2.0000000001 quarters still gives 2, not 3.
  const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(dtheta) / (std::numbers::pi / 2.0) - 1e-9)));
  const double delta = dtheta / n;
  // Handle length as a multiple of the tangent vector, for a piece of angle delta; about 0.5523
  // for a quarter turn. It takes the sign of delta, so the same formula serves both directions.
  const double k = 4.0 / 3.0 * std::tan(delta / 4.0);
  const auto point = [&](double t, double& px, double& py) {
    const double c = std::cos(t), s = std::sin(t);
    px = cx + rx * c * cs - ry * s * sn;
    py = cy + rx * c * sn + ry * s * cs;
  };
  const auto tangent = [&](double t, double& tx, double& ty) {
    const double c = std::cos(t), s = std::sin(t);
    tx = -rx * s * cs - ry * c * sn;
    ty = -rx * s * sn + ry * c * cs;
  };
  double px = x1, py = y1;
  for (int i = 0; i < n; ++i) {
    const double t0 = theta1 + i * delta, t1 = t0 + delta;
    double qx = 0.0, qy = 0.0;
    // The last piece ends on the given point rather than a computed one, so the next command
    // starts exactly where this arc stops.
    if (i + 1 == n) {
      qx = x2;
      qy = y2;
    } else {
      point(t1, qx, qy);
    }
    double d0x = 0.0, d0y = 0.0, d1x = 0.0, d1y = 0.0;
    tangent(t0, d0x, d0y);
    tangent(t1, d1x, d1y);
    out.push_back({SvgSegmentKind::CubicTo,
                   {to_float(px + k * d0x, py + k * d0y), to_float(qx - k * d1x, qy - k * d1y),
                    to_float(qx, qy)}});
    px = qx;
    py = qy;
  }
}

// Runs one command per turn of the loop. cmd stays set between turns, so a further group of
// numbers without a letter repeats the same command.
std::vector<SvgSegment> parse_svg_path_data(std::string_view text) {
  std::vector<SvgSegment> out;
  Scanner sc(text);
  double cx = 0.0, cy = 0.0;          // current point
  double sx = 0.0, sy = 0.0;          // start of the subpath
  double rx_c = 0.0, ry_c = 0.0;      // last control point, for S and T
  char last = '\0';                   // previous command, upper case
  bool after_close = false;
  char cmd = '\0';
  sc.skip_spaces();
  while (true) {
    sc.skip_spaces();
    if (sc.at_end()) break;
    const char c = sc.peek();
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      cmd = c;
      sc.advance();
      sc.skip_spaces();
    } else if (cmd == '\0' || cmd == 'Z' || cmd == 'z') {
      break;  // numbers with no command, or after a close
    }
    const bool rel = cmd >= 'a' && cmd <= 'z';
    const char up = static_cast<char>(rel ? cmd - 'a' + 'A' : cmd);
    // This also refuses a leading Z, so the output is either empty or begins with a MoveTo.
    if (out.empty() && up != 'M') break;  // path data starts with a move
    if (up == 'Z') {
      out.push_back({SvgSegmentKind::Close, {}});
      cx = sx;
      cy = sy;
      after_close = true;
      last = 'Z';
      // Skips the argument handling. after_close stays set until the next command, which either is
      // a move itself or gets one put in before it.
      continue;
    }
    if (after_close && up != 'M') {
      out.push_back({SvgSegmentKind::MoveTo, {to_float(sx, sy)}});
    }
    after_close = false;
    // Relative commands are offset from the point before the command, fixed here once, so all
    // pairs of a curve share the same origin.
    const double ox = rel ? cx : 0.0, oy = rel ? cy : 0.0;
    double a[7] = {};
    const auto read = [&](int count) {
      for (int i = 0; i < count; ++i) {
        if (i > 0) sc.skip_separator();
        const auto v = sc.number();
        if (!v) return false;
        a[i] = *v;
      }
      // Skipping the separator after the last number lets "L1,2,3,4" go on straight to the second
      // pair.
      sc.skip_separator();
      return true;
    };
    bool ok = true;
    switch (up) {
      case 'M':
        if (!(ok = read(2))) break;
        cx = ox + a[0];
        cy = oy + a[1];
        sx = cx;
        sy = cy;
        out.push_back({SvgSegmentKind::MoveTo, {to_float(cx, cy)}});
        // up is already fixed, so last still becomes M for this turn. "m1 1 2 2" gives a move to
        // (1,1) and then a relative line to (3,3).
        cmd = rel ? 'l' : 'L';  // further pairs are lines
        break;
      case 'L':
        if (!(ok = read(2))) break;
        cx = ox + a[0];
        cy = oy + a[1];
        out.push_back({SvgSegmentKind::LineTo, {to_float(cx, cy)}});
        break;
      case 'H':
        if (!(ok = read(1))) break;
        cx = ox + a[0];
        out.push_back({SvgSegmentKind::LineTo, {to_float(cx, cy)}});
        break;
      case 'V':
        if (!(ok = read(1))) break;
        cy = oy + a[0];
        out.push_back({SvgSegmentKind::LineTo, {to_float(cx, cy)}});
        break;
      case 'C':
      case 'S': {
        double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0, x = 0.0, y = 0.0;
        if (up == 'C') {
          if (!(ok = read(6))) break;
          x1 = ox + a[0];
          y1 = oy + a[1];
          x2 = ox + a[2];
          y2 = oy + a[3];
          x = ox + a[4];
          y = oy + a[5];
        } else {
          if (!(ok = read(4))) break;
          // The previous control point is mirrored through the current point only if the last
          // command was a cubic one, as rx_c and ry_c also hold quadratic control points. After a
          // curve with second control (2,4) and end (4,4), the new first control is (6,4).
          x1 = (last == 'C' || last == 'S') ? 2.0 * cx - rx_c : cx;
          y1 = (last == 'C' || last == 'S') ? 2.0 * cy - ry_c : cy;
          x2 = ox + a[0];
          y2 = oy + a[1];
          x = ox + a[2];
          y = oy + a[3];
        }
        out.push_back({SvgSegmentKind::CubicTo, {to_float(x1, y1), to_float(x2, y2), to_float(x, y)}});
        rx_c = x2;
        ry_c = y2;
        cx = x;
        cy = y;
        break;
      }
      case 'Q':
      case 'T': {
        double x1 = 0.0, y1 = 0.0, x = 0.0, y = 0.0;
        if (up == 'Q') {
          if (!(ok = read(4))) break;
          x1 = ox + a[0];
          y1 = oy + a[1];
          x = ox + a[2];
          y = oy + a[3];
        } else {
          if (!(ok = read(2))) break;
          // A mirrored control point is stored again below, so a chain of T commands keeps
          // reflecting from one to the next. After any other command the control point falls on
          // the current point.
          x1 = (last == 'Q' || last == 'T') ? 2.0 * cx - rx_c : cx;
          y1 = (last == 'Q' || last == 'T') ? 2.0 * cy - ry_c : cy;
          x = ox + a[0];
          y = oy + a[1];
        }
        out.push_back({SvgSegmentKind::QuadTo, {to_float(x1, y1), to_float(x, y)}});
        rx_c = x1;
        ry_c = y1;
        cx = x;
        cy = y;
        break;
      }
      case 'A': {
        const auto rxv = sc.number();
        if (!rxv) { ok = false; break; }
        sc.skip_separator();
        const auto ryv = sc.number();
        if (!ryv) { ok = false; break; }
        sc.skip_separator();
        const auto rot = sc.number();
        if (!rot) { ok = false; break; }
        sc.skip_separator();
        // The flags need flag() instead of the shared read helper, since they may be written
        // without separators, as in "a5 5 0 0110 10".
        const auto large = sc.flag();
        if (!large) { ok = false; break; }
        sc.skip_separator();
        const auto sweep = sc.flag();
        if (!sweep) { ok = false; break; }
        sc.skip_separator();
        const auto xv = sc.number();
        if (!xv) { ok = false; break; }
        sc.skip_separator();
        const auto yv = sc.number();
        if (!yv) { ok = false; break; }
        sc.skip_separator();
        const double x = ox + *xv, y = oy + *yv;
        append_svg_arc(out, cx, cy, *rxv, *ryv, *rot, *large, *sweep, x, y);
        cx = x;
        cy = y;
        break;
      }
      default:
        ok = false;
        break;
    }
    // A command with a missing or bad number adds no segment of its own and ends the reading.
    if (!ok) break;
    last = up;
  }
  return out;
}

std::optional<SvgViewBox> parse_svg_view_box(std::string_view text) {
  const auto v = parse_svg_number_list(text);
  if (v.size() != 4) return std::nullopt;
  // Width and height are later used as divisors, so they must be above zero. The finiteness checks
  // catch oversized numbers such as 1e999, which number() returns as infinity.
  if (!(v[2] > 0.0) || !(v[3] > 0.0) || !std::isfinite(v[2]) || !std::isfinite(v[3]) ||
      !std::isfinite(v[0]) || !std::isfinite(v[1])) {
    return std::nullopt;
  }
  return SvgViewBox{v[0], v[1], v[2], v[3]};
}

SvgMatrix svg_view_box_matrix(const SvgViewBox& box, std::string_view preserve_aspect_ratio,
                              double width, double height) {
  std::string_view t = trim(preserve_aspect_ratio);
  if (t.starts_with("defer")) t = trim(t.substr(5));
  std::string_view align = t, mode;
  if (const auto sp = t.find_first_of(" \t\r\n"); sp != std::string_view::npos) {
    align = t.substr(0, sp);
    mode = trim(t.substr(sp));
  }
  if (align.empty()) align = "xMidYMid";
  const double sx = width / box.width, sy = height / box.height;
  if (align == "none") {
    // Each axis is stretched on its own, so there is no free space to align; the box origin is
    // moved to 0 before scaling.
    return svg_multiply(svg_scale(sx, sy), svg_translate(-box.x, -box.y));
  }
  // The smaller scale fits the whole box inside the viewport, the larger one covers the viewport.
  // A 100 by 50 box in 200 by 200 gives scales 2 and 4: s is 2 normally and 4 for slice.
  const double s = mode == "slice" ? std::fmax(sx, sy) : std::fmin(sx, sy);
  double tx = -box.x * s, ty = -box.y * s;
  // Space left over on each axis, negative where slice overflows. In that example the normal case
  // leaves 100 in y, so Mid shifts by 50; slice leaves -200 in x, so Mid shifts by -100.
  const double free_x = width - box.width * s, free_y = height - box.height * s;
  // Eight characters fit the xMidYMax pattern, with the axis words at positions 1 and 5. Min needs
  // no branch because it adds no shift; a value of another length is centred on both axes.
  if (align.size() == 8) {
    const std::string_view ax = align.substr(1, 3), ay = align.substr(5, 3);
    if (ax == "Mid") tx += free_x / 2.0;
    if (ax == "Max") tx += free_x;
    if (ay == "Mid") ty += free_y / 2.0;
    if (ay == "Max") ty += free_y;
  } else {
    tx += free_x / 2.0;
    ty += free_y / 2.0;
  }
  return {s, 0.0, 0.0, s, tx, ty};
}

}  // namespace torvane::io
