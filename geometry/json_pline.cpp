/*
 * Converts polylines between the kernel's type and JSON by way of the plain Repr. Reading fills a
 * Repr first, each vertex from a three-number array, and only then checks the numbers and builds
 * the polyline. Writing copies the polyline into a Repr without those checks.
 */
#include "geometry/json_pline.hpp"

#include <cmath>
#include <string>
#include <utility>

#include "base/json/messages.hpp"

namespace torvane::geometry {

expected<kernel::Pline, base::Error> pline_from_repr(const Repr& repr) {
  kernel::Pline pl;
  pl.closed = repr.closed;
  pl.vertices.reserve(repr.vertices.size());
  for (const ReprVertex& v : repr.vertices) {
    // This test must come before the bulge range: a NaN bulge would pass there, since NaN > 1.0 is
    // false.
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.bulge))
      return unexpected(base::Error{std::string(pline_vertex_not_finite)});
    if (std::fabs(v.bulge) > 1.0) return unexpected(base::Error{std::string(pline_bulge_outside)});
    pl.vertices.push_back({v.x, v.y, v.bulge});
  }
  return pl;
}

Repr repr_from_pline(const kernel::Pline& pl) {
  Repr r;
  r.closed = pl.closed;
  r.vertices.reserve(pl.vertices.size());
  for (const kernel::PlineVertex& v : pl.vertices) r.vertices.push_back({v.x, v.y, v.bulge});
  return r;
}

}  // namespace torvane::geometry

namespace torvane::base::json {

namespace {
constexpr std::string_view vertex_expected = "an array of length 3";
}

bool Codec<geometry::ReprVertex>::read(Source& s, geometry::ReprVertex& out) {
  Kind kind = Kind::null;
  if (!s.peek(kind)) return false;
  if (kind != Kind::array) return s.fail_type(vertex_expected);
  if (!s.begin_array()) return false;
  // The index picks the member to fill. For [4, 5] the third round finds no element and reports
  // length 2, with x and y already written to `out`.
  double* slots[3] = {&out.x, &out.y, &out.bulge};
  bool more = false;
  for (std::size_t i = 0; i < 3; ++i) {
    if (!s.next_element(more)) return false;
    if (!more) return s.fail(msg::invalid_length(i, vertex_expected));
    if (!detail::read_float(s, *slots[i])) return false;
  }
  // A fourth step tells a complete array from a longer one such as [1, 2, 0, 9].
  if (!s.next_element(more)) return false;
  if (!more) return true;
  if (s.text_road()) return s.fail_syntax(msg::trailing_characters);
  return s.fail(msg::invalid_length(s.array_length(), msg::fewer_elements));
}

void Codec<geometry::ReprVertex>::write(Sink& k, const geometry::ReprVertex& v) {
  k.begin_array();
  k.floating(v.x);
  k.floating(v.y);
  k.floating(v.bulge);
  k.end_array();
}

bool Codec<kernel::Pline>::read(Source& s, kernel::Pline& out) {
  geometry::Repr repr;
  if (!Codec<geometry::Repr>::read(s, repr)) return false;
  auto pl = geometry::pline_from_repr(repr);
  if (!pl) return s.fail(std::move(pl.error().message));
  // Assigned only after the checks pass, so a refused polyline leaves the caller's object as it
  // was.
  out = std::move(*pl);
  return true;
}

void Codec<kernel::Pline>::write(Sink& k, const kernel::Pline& pl) {
  Codec<geometry::Repr>::write(k, geometry::repr_from_pline(pl));
}

}  // namespace torvane::base::json
