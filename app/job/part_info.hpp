// The page's view of a part: every contour, mark, open line, feature and
// bevelable side flattened into coordinate lists around the centre of the
// part's box, with its size, issues and bevels. Pure; any thread.
#pragma once

#include <span>
#include <vector>

#include "app/forms/part_forms.hpp"
#include "geometry/part.hpp"

namespace torvane::app {

// The PartInfo of one part; a copy that holds nothing of the part.
forms::PartInfo part_edit_transform(const geometry::Part& part);

// One PartInfo per part, in order.
std::vector<forms::PartInfo> part_infos(std::span<const geometry::Part> parts);

}  // namespace torvane::app
