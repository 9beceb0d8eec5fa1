/*
 * Splits a placement into a turn, which is kept for reuse, and a shift, which is added on every
 * call. place writes the result into one working polygon, either from the kept turn or through the
 * general transform when a mirror is involved, so each call overwrites the last result. The store
 * hands out one such object per item id.
 */
#include "optimizer/turned_shape.hpp"

#include <bit>
#include <cmath>

#include "collision/fatal.hpp"
#include "collision/transformation.hpp"

namespace torvane::optimizer {

using collision::Point;

namespace {
// (m00 x + m01 y, m10 x + m11 y): the turned part of transform_point.
inline Point turned(const collision::Transformation& t, Point p) {
  const auto& m = t.m;
  return {m[0][0] * p.x + m[0][1] * p.y, m[1][0] * p.x + m[1][1] * p.y};
}
inline Point moved(Point r, float tx, float ty) {
  const Point out{r.x + tx, r.y + ty};
  if (std::isnan(out.x) || std::isnan(out.y)) collision::fatal("transformed point is NaN");
  return out;
}
}  // namespace

// The working copy starts as the whole reference, so fields the fast path does not write already
// hold the right values.
TurnedShapes::TurnedShapes(const collision::SimplePolygon& reference) : reference_(&reference), working_(reference) {}

const TurnedShapes::Turn& TurnedShapes::turn_for(float rotation) {
  // Compared as bits, 0.0 and -0.0 get separate entries, which keeps signed zeros in the products
  // exact.
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(rotation);
  for (std::size_t k = 0; k < used_; ++k)
    if (turns_[k].rotation_bits == bits) return turns_[k];
  // Eight slots fill first; then the ninth new rotation overwrites slot 0 and the tenth slot 1.
  // Reuse does not renew an entry's age.
  Turn& t = used_ < kTurns ? turns_[used_++] : turns_[next_++ % kTurns];
  ++turned_;
  t.rotation_bits = bits;
  const collision::Transformation m =
      collision::inner::compose_d_transformation(collision::DTransformation{false, rotation, {0.0f, 0.0f}});
  const collision::SimplePolygon& ref = *reference_;
  t.points.resize(ref.points.size());
  for (std::size_t k = 0; k < ref.points.size(); ++k) t.points[k] = turned(m, ref.points[k]);
  t.poi = turned(m, ref.poi.center);
  t.poles.clear();
  t.piers.clear();
  if (ref.surrogate) {
    for (const collision::Circle& c : ref.surrogate->poles) t.poles.push_back(turned(m, c.center));
    for (const collision::Edge& e : ref.surrogate->piers) t.piers.push_back({turned(m, e.start), turned(m, e.end)});
  }
  return t;
}

const collision::SimplePolygon& TurnedShapes::place(const collision::DTransformation& d) {
  const collision::SimplePolygon& ref = *reference_;
  // Mirrors reverse the point order and flip the hull: the general path.
  const bool plain = !d.reflected && !std::isnan(d.rotation) &&
                     (!working_.surrogate || working_.surrogate->hull_reversed == ref.surrogate->hull_reversed);
  // After a mirrored placement the working hull is still reversed, so the next unmirrored one also
  // comes through here, which restores the point order; the one after that can use the kept turn
  // again.
  if (!plain) {
    collision::inner::transform_polygon_into(working_, ref, collision::inner::compose_d_transformation(d));
    return working_;
  }
  const auto [tx, ty] = d.translation;
  if (std::isnan(tx)) collision::fatal("tx is NaN");
  if (std::isnan(ty)) collision::fatal("ty is NaN");
  const Turn& t = turn_for(d.rotation);
  if (working_.points.size() != t.points.size())
    collision::fatal("transform_polygon_into: the polygons differ in point count");
  for (std::size_t k = 0; k < t.points.size(); ++k) working_.points[k] = moved(t.points[k], tx, ty);
  working_.poi.center = moved(t.poi, tx, ty);
  if (working_.surrogate) {
    collision::SPSurrogate& s = *working_.surrogate;
    const std::size_t poles = std::min(s.poles.size(), t.poles.size());
    for (std::size_t k = 0; k < poles; ++k) s.poles[k].center = moved(t.poles[k], tx, ty);
    const std::size_t piers = std::min(s.piers.size(), t.piers.size());
    for (std::size_t k = 0; k < piers; ++k) {
      s.piers[k] = ref.surrogate->piers[k];
      s.piers[k].start = moved(t.piers[k].start, tx, ty);
      s.piers[k].end = moved(t.piers[k].end, tx, ty);
    }
  }
  // Taken from the moved points, after the loop above, so that it agrees with their rounded
  // coordinates.
  working_.bbox = collision::inner::points_bbox(working_.points);
  return working_;
}

TurnedShapes& TurnedShapeStore::of(const collision::Item& item) {
  if (item.id >= by_item_.size()) by_item_.resize(item.id + 1);
  // The vector holds pointers, so references given out earlier stay valid when it grows. The shape
  // seen at an id's first use is kept, and that shape must outlive the store's entry.
  std::unique_ptr<TurnedShapes>& slot = by_item_[item.id];
  if (!slot) slot = std::make_unique<TurnedShapes>(*item.collision_shape);
  return *slot;
}

}  // namespace torvane::optimizer
