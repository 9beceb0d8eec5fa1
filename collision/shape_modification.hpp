// How an outline becomes a collision shape: the settings of the derivation,
// its two directions (items grow, containers shrink), the offset by a
// clearance and the greedy simplification within an area bound.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/expected.hpp"
#include "collision/simple_polygon.hpp"

namespace torvane::collision {

struct ShapeModificationConfig {
  // Largest relative change of area a simplification may cause (0.001 =
  // 0.1 %); absent: no simplification and no closing of concavities.
  std::optional<float> max_area_change;
  // Offset distance in the direction of the mode; absent or 0: no offset.
  std::optional<float> offset_distance;
  // (concavity_distance_ratio, concavity_area_ratio) of close_concavities;
  // used only together with max_area_change.
  std::optional<std::pair<float, float>> concavity_closing;
  friend bool operator==(const ShapeModificationConfig&, const ShapeModificationConfig&) = default;
};

enum class ModificationMode {
  Grow = 0,    // the result covers the input: items
  Shrink = 1,  // the result lies inside the input: containers
};

// Positions (previous, vertex, next) into a point list.
struct Corner {
  std::size_t a = 0;
  std::size_t b = 0;
  std::size_t c = 0;
  friend bool operator==(const Corner&, const Corner&) = default;
};

// One possible step of the simplification.
struct SimplificationCandidate {
  enum class Kind {
    Concave,       // remove a vertex whose corner turns clockwise
    ConvexConvex,  // replace two convex vertices by the meeting point of the outer edges
    Collinear,     // remove a vertex whose corner does not turn
  };
  Kind kind = Kind::Concave;
  Corner first;
  Corner second;  // ConvexConvex only
  friend bool operator==(const SimplificationCandidate&, const SimplificationCandidate&) = default;
};

// The outer edges of a ConvexConvex pair do not meet beyond both vertices.
struct InvalidCandidate {
  friend bool operator==(const InvalidCandidate&, const InvalidCandidate&) = default;
};

// "Corner(4, 5, 6)".
std::string corner_debug(const Corner& c);
// "Concave(Corner(4, 5, 6))", "ConvexConvex(Corner(4, 5, 6), Corner(5, 6, 7))".
std::string candidate_debug(const SimplificationCandidate& c);
// "InvalidCandidate".
std::string invalid_candidate_debug(const InvalidCandidate&);

// Entry points: input errors as Input, broken invariants as Invariant.
// The outline offset by distance, outwards in Grow and inwards in Shrink;
// double precision inside, rounded to single once at the end.
Result<SimplePolygon> offset_polygon(const SimplePolygon& poly, ModificationMode mode, float distance);
// Greedy removal of vertices, cheapest area change first, while the total
// relative change stays within max_area_change. Fails only on a broken invariant.
Result<SimplePolygon> simplify_polygon(const SimplePolygon& poly, ModificationMode mode, float max_area_change);

// The same and their working steps for code inside collision/: they call
// fatal(). The steps work on the simplification's working point list.
namespace inner {

// `measured` as new_simple_polygon takes it.
Result<SimplePolygon> offset_polygon(const SimplePolygon& poly, ModificationMode mode, float distance,
                                     bool measured = true);
// The same without filling narrow pockets before a growing offset: the whole
// outline goes to the overlay. The reference the filled offset is held to.
Result<SimplePolygon> offset_polygon_unfilled(const SimplePolygon& poly, ModificationMode mode, float distance);
// `measured` as new_simple_polygon takes it.
SimplePolygon simplify_polygon(const SimplePolygon& poly, ModificationMode mode, float max_area_change,
                               bool measured = true);
// The same run, step by step as written: every step gathers, orders and tests
// all candidates afresh. Quadratic; the reference the fast run is held to.
SimplePolygon simplify_polygon_stepwise(const SimplePolygon& poly, ModificationMode mode, float max_area_change);

// Corner((i - 1) mod n, i, (i + 1) mod n) for i = 0 .. n - 1.
std::vector<Corner> corners_of(std::size_t n);
torvane::expected<float, InvalidCandidate> candidate_area_change(const SimplificationCandidate& candidate,
                                                                 std::span<const Point> points);
bool candidate_is_valid(const SimplificationCandidate& candidate, std::span<const Point> points);
torvane::expected<Point, InvalidCandidate> replacement_point(const Corner& first, const Corner& second,
                                                             std::span<const Point> points);
// Ascending change, InvalidCandidate as +infinity, NaN after every number,
// equal changes in their given order; each change computed once.
std::vector<const SimplificationCandidate*> order_candidates(std::span<const SimplificationCandidate> candidates,
                                                             std::span<const Point> points);
// The candidates of one step on the points, in gathering order.
std::vector<SimplificationCandidate> gather_candidates(std::span<const Point> points, ModificationMode mode);
// The candidate carried out on a copy of the points.
std::vector<Point> execute_candidate(const SimplificationCandidate& candidate, std::span<const Point> points);
// 0.5 x sum (x_k - x_k+1)(y_k + y_k+1), cyclic, in single precision.
float points_signed_area(std::span<const Point> points);

}  // namespace inner

}  // namespace torvane::collision
