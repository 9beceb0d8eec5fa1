// Feeds arbitrary bytes to the SVG reader: it may refuse them, but must not
// crash, hang, read out of bounds, recurse without bound or throw anything
// but std::bad_alloc.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "io/svg_read.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  torvane::io::ImportOptions options;
  options.classify_by_name = true;
  options.mark_layers = {"MARK"};
  auto drawing = torvane::io::read_svg(bytes, options);
  if (drawing) {
    std::size_t n = drawing->issues.size();
    for (const auto& pl : drawing->contours) n += pl.vertices.size();
    for (const auto& f : drawing->features) n += f.contours.size();
    (void)n;
  }
  return 0;
}
