// The mirrored twin of a part: the part turned over, as a copy laid mirrored
// is cut. Geometry reflected about the centre of the part's box, the top and
// bottom of every beveled side swapped, bevel segments renumbered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/uuid.hpp"
#include "geometry/part.hpp"

namespace torvane::geometry {

// The twin's id: the first six bytes XORed with the letters of "mirror", so
// the twin of the twin has the original id again.
base::Uuid mirrored_part_id(const base::Uuid& id);

// The segment that side `segment` of a closed contour of `vertex_count`
// vertices becomes once the contour runs backwards: (2m - 2 - s mod m) mod m,
// the closing side staying the closing side.
std::uint32_t mirrored_segment(std::uint32_t segment, std::size_t vertex_count);

// The bevel with its top and bottom swapped (V <-> A, YTop <-> YBottom, the
// top and bottom values of X and K exchanged).
Bevel turned_over_bevel(const Bevel& bevel);

// The mirrored twin of a part; the part given is not changed. Open lines and
// issues are copied as they are, in the part's own coordinates.
Part mirror_part(const Part& part);

}  // namespace torvane::geometry
