// Feeds arbitrary bytes to the DXF reader and both raw prescans: none may
// crash, hang, read out of bounds or throw anything but std::bad_alloc.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "io/dxf_load.hpp"
#include "io/dxf_prescan.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto drawing = torvane::io::load_dxf(bytes);
  if (drawing) {
    // Touch what was built so the sanitizers see every record.
    std::size_t n = drawing->entities.size();
    for (const auto& b : drawing->blocks) n += b.entities.size() + b.name.size();
    (void)n;
  }
  (void)torvane::io::check_unterminated_blocks(bytes);
  auto scan = torvane::io::scan_dxf_group_codes(bytes);
  (void)scan;
  return 0;
}
