// An item's collision shape at candidate placements, with the turned points
// kept per rotation: a placement search tries a few rotations over and over,
// and between two samples of one rotation only the translation changes. The
// result is bit for bit what transform_polygon_into gives for the same
// transformation (the turned part of each point is the same product sum, and
// the translation is added last there too).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "collision/d_transformation.hpp"
#include "collision/item.hpp"
#include "collision/simple_polygon.hpp"

namespace torvane::optimizer {

class TurnedShapes {
 public:
  static constexpr std::size_t kTurns = 8;  // rotations kept; the oldest goes first

  // The reference must outlive this.
  explicit TurnedShapes(const collision::SimplePolygon& reference);

  // The reference placed by t, valid until the next call. May throw
  // collision::InvariantError as transform_polygon_into does.
  const collision::SimplePolygon& place(const collision::DTransformation& t);
  const collision::SimplePolygon& shape() const { return working_; }
  std::uint64_t turn_count() const { return turned_; }  // rotations worked out so far

 private:
  struct Turn {
    std::uint32_t rotation_bits = 0;
    std::vector<collision::Point> points;
    collision::Point poi;
    std::vector<collision::Point> poles;
    std::vector<collision::Edge> piers;
  };
  const Turn& turn_for(float rotation);

  const collision::SimplePolygon* reference_;
  collision::SimplePolygon working_;
  std::array<Turn, kTurns> turns_;
  std::size_t used_ = 0, next_ = 0;
  std::uint64_t turned_ = 0;
};

// One TurnedShapes per item of an instance, made at first use and kept, so a
// worker's searches reuse them across passes.
class TurnedShapeStore {
 public:
  TurnedShapeStore() = default;
  // A copy starts empty: the shapes are only worked-out figures.
  TurnedShapeStore(const TurnedShapeStore&) {}
  TurnedShapeStore& operator=(const TurnedShapeStore&) {
    by_item_.clear();
    return *this;
  }
  TurnedShapeStore(TurnedShapeStore&&) = default;
  TurnedShapeStore& operator=(TurnedShapeStore&&) = default;

  TurnedShapes& of(const collision::Item& item);

 private:
  std::vector<std::unique_ptr<TurnedShapes>> by_item_;
};

}  // namespace torvane::optimizer
