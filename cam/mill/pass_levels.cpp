/*
 * Turns a range of pass numbers into cutting heights, shallowest first.
 */
#include "cam/mill/pass_levels.hpp"

namespace torvane::cam {

std::vector<double> pass_z_levels(double depth, std::uint32_t n, std::uint32_t first,
                                  std::uint32_t last) {
  std::vector<double> out;
  // The 64-bit counter lets the loop end even when last is the largest 32-bit value.
  for (std::uint64_t k = first; k <= last; ++k) {
    out.push_back(static_cast<double>(k) * (-depth) / static_cast<double>(n));
  }
  return out;
}

}  // namespace torvane::cam
