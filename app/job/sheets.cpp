/*
 * Turns the highest sheet index among placed copies into a bounded sheet count.
 */
#include "app/job/sheets.hpp"

#include <fmt/format.h>

namespace torvane::app {

expected<std::uint32_t, AppError> sheet_count(std::span<const geometry::Instance> placements) {
  std::uint64_t count = 0;
  for (const geometry::Instance& c : placements) {
    // Widened before the + 1, so the highest 32-bit index gives 4294967296 instead of wrapping to
    // 0.
    if (c.placed) count = std::max<std::uint64_t>(count, std::uint64_t{c.placed->sheet} + 1);
  }
  if (count > max_job_sheets) {
    return unexpected(new_app_error(
        fmt::format("This job has copies on sheet {}. A job can have at most {} sheets.", count, max_job_sheets),
        ErrorKind::Invalid));
  }
  return static_cast<std::uint32_t>(count);
}

}  // namespace torvane::app
