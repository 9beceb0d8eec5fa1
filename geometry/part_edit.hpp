// Editing a part: the record of what the part editor changes at once (shapes
// deleted, cut through, marked, milled, and the bevels of the sides), the
// checks that refuse an edit with sentences for the user, and the building of
// the edited part as a new part beside the old one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/uuid.hpp"
#include "geometry/part.hpp"

namespace torvane::geometry {

// One shape to mill: a hole by its contour id, any other shape by its
// position in its list of the part as it stood before the edit.
struct MillShape {
  std::uint64_t at = 0;
  FeatureKind kind = FeatureKind::Pocket;
  std::optional<double> depth_mm{};  // none leaves the feature without a depth

  friend bool operator==(const MillShape&, const MillShape&) = default;
};

// Everything the part editor changes at once. Holes are named by contour id,
// marks, open lines and features by position. Lists may name a shape twice or
// name shapes the part does not have; of several milling entries for one
// shape the first counts.
struct PartEdit {
  std::vector<std::uint32_t> holes{};            // holes to delete
  std::vector<std::uint64_t> marks{};            // marks to delete
  std::vector<std::uint64_t> open_lines{};       // open lines to delete
  std::vector<std::uint32_t> mark_holes{};       // holes to mark instead of cut
  std::vector<std::uint64_t> mark_open_lines{};  // open lines to mark
  std::vector<std::uint64_t> cut_marks{};        // closed marks to cut through as holes
  std::vector<std::uint64_t> features{};         // features to delete
  std::vector<MillShape> mill_holes{};           // holes to mill (`at` is the hole's id)
  std::vector<MillShape> mill_marks{};
  std::vector<MillShape> mill_open_lines{};
  std::vector<MillShape> mill_features{};        // features given a new kind and depth
  std::vector<std::uint64_t> cut_features{};     // features to cut through as holes
  std::optional<std::vector<EdgeBevel>> bevels{};  // the whole new bevel list when present

  friend bool operator==(const PartEdit&, const PartEdit&) = default;
};

// The sentences that refuse the edit, each once, in the order first found;
// empty when it may be applied.
std::vector<std::string> check_part_edit(const Part& part, const PartEdit& edit);

// The edited part under `new_id`; the old part is left as it was. Expects an
// edit that check_part_edit let through, but accepts any (entries naming no
// shape are ignored). New holes take ids after the highest id of the old part.
Part apply_part_edit(const Part& part, const PartEdit& edit, const base::Uuid& new_id);

}  // namespace torvane::geometry
