// Feeds arbitrary bytes to the plot reader and the import entry behind it:
// they may refuse them, but must not crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "io/hpgl_read.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto drawing = torvane::io::read_hpgl(bytes);
  if (drawing) {
    std::size_t n = drawing->issues.size();
    for (const auto& pl : drawing->contours) n += pl.vertices.size();
    (void)n;
  }
  return 0;
}
