// The resolved tree of an SVG drawing: groups (with their id), paths, images
// and text, every basic shape, `use` reference and style already resolved,
// every path with its visible flag, its absolute transform onto CSS pixels
// and absolute segments. Built on pugixml; the geometry is read here.
//
// Normalisation the import relies on:
// - after a close, a drawing command that does not start with a move starts
//   from the subpath's start point (an explicit MoveTo is put in);
// - points are kept and transformed in single precision (`float`); the
//   reader then scales them by 25.4/96 with y negated;
// - arcs, circles, ellipses and rounded corners become cubics of at most 90
//   degrees, so geometry is compared within a tolerance, not vertex lists;
// - physical units are read at 96 px per inch (mm, cm, in, pt, pc).
//
// The file comes from outside. Only same-document "#id" references are
// followed (href and xlink:href); no file, URL or other resource is ever
// opened (`use` of another file, `image` data, @import, external DTDs and
// entities are ignored; pugixml expands no user entities). Safety limits
// against hostile files, far beyond any real drawing: at most
// svg_max_elements elements counted after `use` expansion, `use` cycles
// skipped, nesting deeper than svg_max_depth refused; no walk recurses
// deeper than that.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/expected.hpp"
#include "io/svg_values.hpp"

namespace torvane::io {

inline constexpr std::size_t svg_max_elements = 1'000'000;
inline constexpr std::size_t svg_max_depth = 1024;

// The affine map x' = a x + c y + e, y' = b x + d y + f in single precision.
struct SvgTransform {
  float a = 1.0F, b = 0.0F, c = 0.0F, d = 1.0F, e = 0.0F, f = 0.0F;

  SvgPoint apply(SvgPoint p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
  friend bool operator==(const SvgTransform&, const SvgTransform&) = default;
};

struct SvgPath {
  // A fill or a stroke other than none, and visibility visible.
  bool visible = true;
  SvgTransform transform;  // user units of the path onto document pixels
  std::vector<SvgSegment> segments;
};

struct SvgImage {};
struct SvgText {};

struct SvgNode;

struct SvgGroup {
  std::string id;
  std::vector<SvgNode> children;
};

struct SvgNode {
  std::variant<SvgGroup, SvgPath, SvgImage, SvgText> value;
};

struct SvgTree {
  SvgGroup root;         // the root svg element
  double width_px = 0.0;  // the document's size in CSS pixels
  double height_px = 0.0;
};

// Parses and resolves the bytes, or gives the description of why not:
// "provided data has not an UTF-8 encoding", "the maximum number of SVG
// elements has been reached", "SVG has an invalid size", "SVG data parsing
// failed cause " + the XML parser's description, or the sentence for gzip
// data (first bytes 1F 8B).
expected<SvgTree, std::string> parse_svg_tree(std::string_view bytes);

}  // namespace torvane::io
