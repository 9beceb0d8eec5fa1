/*
 * Builds the turned-over twin of a part. mirror_part sends the contours, marks and features
 * through one shared mirrored placement, so they keep their positions relative to each other.
 * Bevels are then derived from the original part, with segments renumbered and shapes swapped.
 * That renumbering must match the vertex order place_polyline gives a mirrored loop.
 */
#include "geometry/mirror.hpp"

#include <array>
#include <type_traits>
#include <variant>

#include "geometry/place.hpp"

namespace torvane::geometry {
namespace {

constexpr std::array<std::uint8_t, 6> mirror_letters = {0x6D, 0x69, 0x72, 0x72, 0x6F, 0x72};

// The contour a bevel refers to: the outline when the id is its own, else the
// first hole with that id.
const Contour* contour_with_id(const Part& part, std::uint32_t id) {
  if (part.outer.id == id) return &part.outer;
  for (const Contour& hole : part.holes) {
    if (hole.id == id) return &hole;
  }
  return nullptr;
}

EdgeBevel turned_over_edge_bevel(const Part& part, const EdgeBevel& edge) {
  EdgeBevel out = edge;
  if (edge.segment) {
    const Contour* contour = contour_with_id(part, edge.contour);
    // Without a known contour that has vertices there is no count to renumber by, so the segment
    // stays as it is; the shape is still swapped.
    if (contour && !contour->pline.vertices.empty()) {
      out.segment = mirrored_segment(*edge.segment, contour->pline.vertices.size());
    }
  }
  out.bevel = turned_over_bevel(edge.bevel);
  return out;
}

}  // namespace

base::Uuid mirrored_part_id(const base::Uuid& id) {
  base::Uuid out = id;
  // A first byte of 0x10 becomes 0x7D, and a second pass gives 0x10 back.
  for (std::size_t i = 0; i < mirror_letters.size(); ++i) out.bytes[i] ^= mirror_letters[i];
  return out;
}

std::uint32_t mirrored_segment(std::uint32_t segment, std::size_t vertex_count) {
  if (vertex_count == 0) return segment;
  const auto m = static_cast<std::uint64_t>(vertex_count);
  const std::uint64_t s = segment % m;
  // For m = 4, segments 0, 1, 2, 3 become 2, 1, 0, 3. As s is at most m - 1, starting from 2m
  // keeps the unsigned subtraction from going below zero.
  return static_cast<std::uint32_t>((2 * m - 2 - s) % m);
}

Bevel turned_over_bevel(const Bevel& bevel) {
  return std::visit(
      [](const auto& b) -> Bevel {
        using T = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<T, Bevel::V>) {
          return Bevel{Bevel::A{b.angle_deg}};
        } else if constexpr (std::is_same_v<T, Bevel::A>) {
          return Bevel{Bevel::V{b.angle_deg}};
        } else if constexpr (std::is_same_v<T, Bevel::YTop>) {
          return Bevel{Bevel::YBottom{b.angle_deg, b.land_mm}};
        } else if constexpr (std::is_same_v<T, Bevel::YBottom>) {
          return Bevel{Bevel::YTop{b.angle_deg, b.land_mm}};
        } else if constexpr (std::is_same_v<T, Bevel::X>) {
          // The fields are top before bottom, so passing the bottom values first makes the swap.
          // An unset depth stays unset on the other side.
          return Bevel{Bevel::X{b.bottom_deg, b.top_deg, b.bottom_depth_mm, b.top_depth_mm}};
        } else {
          // A shape added to the variant stops the build here instead of being treated as K.
          static_assert(std::is_same_v<T, Bevel::K>);
          return Bevel{
              Bevel::K{b.bottom_deg, b.top_deg, b.land_mm, b.bottom_depth_mm, b.top_depth_mm}};
        }
      },
      bevel.shape);
}

Part mirror_part(const Part& part) {
  const kernel::P c = part_reference_point(part);
  // The reference point is both pivot and target, so the flip does not shift the part: with c.x =
  // 10, a point at x = 3 lands at 17.
  const Placement flip{c.x, c.y, 0.0, true, 0};
  const auto reflect = [&](const kernel::Pline& pl) { return place_polyline(flip, c, pl); };

  Part twin;
  twin.id = mirrored_part_id(part.id);
  twin.name = part.name;
  twin.source = part.source;
  twin.outer = part.outer;
  twin.outer.pline = reflect(part.outer.pline);
  twin.holes = part.holes;
  for (Contour& hole : twin.holes) hole.pline = reflect(hole.pline);
  // Reflecting about the centre of the box maps the box onto itself and keeps the area, so neither
  // is computed again.
  twin.bbox = part.bbox;
  twin.area_mm2 = part.area_mm2;
  twin.issues = part.issues;
  twin.marks = part.marks;
  for (Mark& mark : twin.marks) mark.pline = reflect(mark.pline);
  // Open lines stay in the part's own coordinates: a part that has any is
  // never placed, so they are only ever shown where the drawing had them.
  twin.open_lines = part.open_lines;
  twin.features = part.features;
  for (Feature& feature : twin.features) {
    feature.outline = reflect(feature.outline);
    for (Contour& island : feature.islands) island.pline = reflect(island.pline);
  }
  twin.bevels.reserve(part.bevels.size());
  for (const EdgeBevel& edge : part.bevels) twin.bevels.push_back(turned_over_edge_bevel(part, edge));
  return twin;
}

}  // namespace torvane::geometry
