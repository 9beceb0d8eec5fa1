// The heights of the step-down passes of router milling: pass k of n at
// depth D lies at k * (-D) / n, so the last pass reaches -D exactly.
#pragma once

#include <cstdint>
#include <vector>

namespace torvane::cam {

// One height per pass number k from `first` to `last` inclusive, multiplied
// before it is divided; an empty range (first > last) gives none.
std::vector<double> pass_z_levels(double depth, std::uint32_t n, std::uint32_t first,
                                  std::uint32_t last);

}  // namespace torvane::cam
