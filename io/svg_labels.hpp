// The plain XML pass over an SVG drawing: what the resolved tree does not
// keep. The layer labels Inkscape writes in its own namespace (by element
// id), the number of text elements and whether the root's size is given in
// physical units. A document type declaration makes the pass fail.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace torvane::io {

// The namespace under which Inkscape writes its own attributes.
inline constexpr std::string_view inkscape_namespace_uri = "http://www.inkscape.org/namespaces/inkscape";

struct SvgLabels {
  std::unordered_map<std::string, std::string> labels;  // id -> label; a repeated id keeps the last
  std::size_t text_count = 0;                           // elements named "text", any namespace
  bool pixel_units = false;  // the root's width or height is missing or not physical
};

// None when the bytes are not UTF-8, do not parse as XML, or hold a
// document type declaration.
std::optional<SvgLabels> read_svg_labels(std::string_view bytes);

// A root width or height written in physical units: trimmed, at least 2
// bytes, ending in "mm", "cm", "in", "pt" or "pc" (case as written).
bool svg_size_is_physical(std::string_view value);

}  // namespace torvane::io
