// The attribute values of an SVG drawing that carry geometry: numbers and
// lengths, number lists, transform lists, path data (every command resolved
// to absolute moves, lines, quadratic and cubic curves and closes, arcs as
// cubics of at most 90 degrees each), viewBox and preserveAspectRatio.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace torvane::io {

// A point in user units.
struct SvgPoint {
  float x = 0.0F;
  float y = 0.0F;
  friend bool operator==(const SvgPoint&, const SvgPoint&) = default;
};

enum class SvgSegmentKind { MoveTo, LineTo, QuadTo, CubicTo, Close };

// One absolute path segment. MoveTo and LineTo use p[0]; QuadTo has its
// control point in p[0] and its end in p[1]; CubicTo has its two control
// points in p[0], p[1] and its end in p[2]; Close uses none.
struct SvgSegment {
  SvgSegmentKind kind = SvgSegmentKind::MoveTo;
  std::array<SvgPoint, 3> p{};
  friend bool operator==(const SvgSegment&, const SvgSegment&) = default;
};

// An affine map x' = a x + c y + e, y' = b x + d y + f, composed in double
// precision.
struct SvgMatrix {
  double a = 1.0, b = 0.0, c = 0.0, d = 1.0, e = 0.0, f = 0.0;
  friend bool operator==(const SvgMatrix&, const SvgMatrix&) = default;
};

// this ∘ then: the map that applies `then` first, then `outer`.
SvgMatrix svg_multiply(const SvgMatrix& outer, const SvgMatrix& then);
SvgMatrix svg_translate(double tx, double ty);
SvgMatrix svg_scale(double sx, double sy);

enum class SvgUnit { None, Px, Mm, Cm, In, Pt, Pc, Em, Ex, Percent };

struct SvgLength {
  double value = 0.0;
  SvgUnit unit = SvgUnit::None;
};

// A length with an optional unit, blanks around it allowed; none when the
// text is not one.
std::optional<SvgLength> parse_svg_length(std::string_view text);

// The length in user units (CSS pixels, 96 per inch); a percentage takes
// `percent_base` as its 100%.
double svg_length_to_user(SvgLength length, double percent_base);

// The numbers of a list separated by blanks and/or commas, up to the first
// text that is not a number.
std::vector<double> parse_svg_number_list(std::string_view text);

// The transform list; none when the text is not a valid list (the element
// then draws untransformed, as the empty list would).
std::optional<SvgMatrix> parse_svg_transform(std::string_view text);

// The segments of path data, read up to the first error (what came before
// it is kept). H and V become lines, S and T are expanded, arcs become
// cubics; after a close, a drawing command starts with a move to the
// subpath's start point.
std::vector<SvgSegment> parse_svg_path_data(std::string_view text);

// Appends the cubics of an elliptical arc from `from` to `to`, at most 90
// degrees each; a zero radius gives a line, equal end points nothing.
void append_svg_arc(std::vector<SvgSegment>& out, double x1, double y1, double rx, double ry,
                    double rotation_deg, bool large_arc, bool sweep, double x2, double y2);

struct SvgViewBox {
  double x = 0.0, y = 0.0, width = 0.0, height = 0.0;
};

// Four numbers with width and height above 0; none otherwise.
std::optional<SvgViewBox> parse_svg_view_box(std::string_view text);

// The map of a viewBox onto a viewport of the given size under a
// preserveAspectRatio value (empty text: xMidYMid meet).
SvgMatrix svg_view_box_matrix(const SvgViewBox& box, std::string_view preserve_aspect_ratio,
                              double width, double height);

}  // namespace torvane::io
