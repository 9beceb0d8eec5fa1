/*
 * Makes Items from callers' descriptions. import_item is the full path: the outline becomes a
 * polygon, its centroid gives the pre-transformation, the allowed rotations and mirror axes become
 * one set, and new_item derives the shared shapes. import_item_like repeats just the per-item part
 * and takes the shapes from a finished twin; same_item_shape and item_shape_hash tell which inputs
 * may be paired that way. Refused input travels back as a Result, while an InvariantError passes
 * through the inner functions to whoever guards the call.
 */
#include "collision/item.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "collision/container.hpp"
#include "collision/fail_fast.hpp"
#include "collision/log.hpp"
#include "collision/raw_points.hpp"

namespace torvane::collision {
namespace {

constexpr float kDegreesToRadians = 0.017453292f;
// Also written out as 65536 in step_angles and in two messages; change them together.
constexpr std::size_t kAngleLimit = 65536;

template <class T>
torvane::unexpected<CollisionError> pass(Result<T>&& r) {
  return torvane::unexpected<CollisionError>(std::move(r).error());
}

// Into [0, period): the second fmod turns a sum that rounds up to the
// period itself into 0.
float reduce_degrees(float a, float period) {
  // fmod keeps the sign: -90 stays -90 and then becomes 270, while -1e-9 becomes exactly 360 and
  // only the second fmod makes it 0.
  float r = std::fmod(a, period);
  if (r < 0.0f) r = r + period;
  return std::fmod(r, period);
}

// Ascending by the total order of f32, runs of equal (==) angles reduced to their first.
void sort_and_reduce(std::vector<float>& angles) {
  if (angles.size() <= 1) return;
  std::stable_sort(angles.begin(), angles.end(), [](float a, float b) { return f32_total_cmp(a, b) < 0; });
  auto last = std::unique(angles.begin(), angles.end(), [](float kept, float v) { return v == kept; });
  angles.erase(last, angles.end());
}

Result<std::vector<float>> step_angles(float s) {
  if (!(std::isfinite(s) && s > 0.0f && s <= 360.0f)) return input_error("rotation step must be finite and in (0, 360]");
  const double step = s;
  const double u = std::round(360.0 / step);
  // A step of 90 gives u = 4. A step of 7 gives 51, and 7 * 51 = 357 misses 360, so it is refused.
  // The tolerance admits steps such as 360/7, which a float can only approximate. The bound on u
  // also keeps the cast below in range.
  if (!(u <= 65536.0 && std::abs(step * u - 360.0) <= 4.291534423828125e-05))
    return input_error("rotation step must divide 360 into at most 65536 angles");
  const auto n = static_cast<std::size_t>(u);
  std::vector<float> angles;
  angles.reserve(n);
  // Each angle is computed from j, not by adding the step, so rounding errors do not pile up: for
  // u = 4 and j = 3 it is 1080 / 4 = 270.
  for (std::size_t j = 0; j < n; ++j) angles.push_back(static_cast<float>(double(j) * 360.0 / u));
  return angles;
}

bool finite_point(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Whether every vertex of the item's outline is a finite number; a
// rectangle's far corner counts too, as its sum can overflow.
bool outline_is_finite(const ShapeInput& shape) {
  if (const auto* r = std::get_if<ShapeInput::Rectangle>(&shape.value))
    return finite_point({r->x_min, r->y_min}) && finite_point({r->x_min + r->width, r->y_min + r->height});
  auto all_finite = [](const std::vector<Point>& pts) { return std::all_of(pts.begin(), pts.end(), finite_point); };
  if (const auto* o = std::get_if<ShapeInput::Outline>(&shape.value)) return all_finite(o->points);
  if (const auto* p = std::get_if<ShapeInput::PolygonWithHoles>(&shape.value)) {
    if (!all_finite(p->outer)) return false;
    return std::all_of(p->holes.begin(), p->holes.end(), all_finite);
  }
  return true;
}

Result<SimplePolygon> outline_polygon(const ItemInput& input) {
  if (!outline_is_finite(input.shape))
    return input_error(fmt::format("item {} has a vertex that is not a finite number", input.id));
  struct Visitor {
    const ItemInput& input;
    Result<SimplePolygon> operator()(const ShapeInput::Rectangle& r) const {
      const float x_max = r.x_min + r.width;
      const float y_max = r.y_min + r.height;
      auto rect = new_rect(r.x_min, r.y_min, x_max, y_max);
      if (!rect) return pass(std::move(rect));
      return inner::polygon_from_rect(*rect);
    }
    Result<SimplePolygon> operator()(const ShapeInput::Outline& o) const {
      return inner::simple_polygon_from_points(o.points);
    }
    Result<SimplePolygon> operator()(const ShapeInput::PolygonWithHoles& p) const {
      if (!p.holes.empty()) return input_error(fmt::format("item {} has unsupported holes", input.id));
      return inner::simple_polygon_from_points(p.outer);
    }
    Result<SimplePolygon> operator()(const ShapeInput::MultiPolygon&) const {
      return input_error("No support for multipolygons yet");
    }
  };
  return std::visit(Visitor{input}, input.shape.value);
}

}  // namespace

namespace inner {

// Sums over the edges, the last one closing back to point 0, and divides by six times the stored
// area, whose sign must match the turning direction of the points. For the unit square,
// counter-clockwise from (0, 0), c is 0, 1, 1, 0, both sums reach 3 and each coordinate is 3 / 6 =
// 0.5. An area of 0 gives a result that is not finite, which import_item refuses.
Point polygon_centroid(const SimplePolygon& poly) {
  const std::vector<Point>& p = poly.points;
  const std::size_t n = p.size();
  float cx = 0.0f, cy = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    const Point& a = p[i];
    const Point& b = p[(i + 1) % n];
    const float c = a.x * b.y - b.x * a.y;
    cx = cx + c * (a.x + b.x);
    cy = cy + c * (a.y + b.y);
  }
  const float f = 1.0f / (6.0f * poly.area);
  return {f * cx, f * cy};
}

Result<RotationSet> rotation_set_from_input(const RotationInput& input) {
  std::vector<float> angles;
  if (std::holds_alternative<RotationInput::Continuous>(input.value)) return RotationSet::continuous();
  if (const auto* step = std::get_if<RotationInput::Step>(&input.value)) {
    auto a = step_angles(step->step);
    if (!a) return pass(std::move(a));
    angles = std::move(*a);
  } else {
    const auto& list = std::get<RotationInput::Discrete>(input.value).angles;
    if (list.empty() || list.size() > kAngleLimit) return input_error("discrete rotation requires 1..=65536 angles");
    if (!std::all_of(list.begin(), list.end(), [](float a) { return std::isfinite(a); }))
      return input_error("rotation angles must be finite");
    angles = list;
    for (float& a : angles) a = reduce_degrees(a, 360.0f);
  }
  // Angles are still in degrees here, so whole turns merge exactly: 0, 360 and 450 have been
  // reduced to 0, 0 and 90 and leave 0 and 90.
  sort_and_reduce(angles);
  // A lone 0, whether from a step of 360 or from a list such as {0, 360}, means no turning at all.
  if (angles.size() == 1 && angles[0] == 0.0f) return RotationSet::fixed();
  for (float& a : angles) a = a * kDegreesToRadians;
  return RotationSet::discrete(std::move(angles));
}

Result<std::vector<float>> reflection_axes_from_degrees(const std::vector<float>& axes) {
  if (axes.size() > kAngleLimit) return input_error("orientation angle list exceeds the count limit");
  if (!std::all_of(axes.begin(), axes.end(), [](float a) { return std::isfinite(a); }))
    return input_error("orientation angles must be finite");
  std::vector<float> out = axes;
  // A mirror line turned by 180 degrees is the same line, so the period is 180 and 190 becomes 10.
  for (float& a : out) a = reduce_degrees(a, 180.0f) * kDegreesToRadians;
  return out;
}

namespace {

// The rotations and mirror axes an input asks for, as one normalized set.
Result<OrientationSet> orientations_from_input(const ItemInput& input) {
  auto rotations = rotation_set_from_input(input.rotations);
  if (!rotations) return pass(std::move(rotations));
  auto axes = reflection_axes_from_degrees(input.reflection_axis_angles);
  if (!axes) return pass(std::move(axes));
  return normalize_orientation_set(std::move(*rotations), *axes);
}

}  // namespace

Result<Item> new_item(std::uint64_t index, std::uint64_t external_id, OriginalShape original,
                      OrientationSet orientations, std::optional<std::uint64_t> min_quality,
                      const ImportConfig& config) {
  if (auto q = check_min_quality(min_quality); !q) return pass(std::move(q));
  auto shared_original = std::make_shared<const OriginalShape>(std::move(original));
  auto collision = inner::modified_collision_shape(*shared_original);
  if (!collision) return pass(std::move(collision));
  const SPSurrogateConfig& surrogate_config = config.cde_config.item_surrogate_config;
  // Only success or failure of the result is read. This must come before the polygon is moved into
  // a shared const object below.
  if (auto s = inner::generate_polygon_surrogate(*collision, surrogate_config); !s) return pass(std::move(s));
  Item item;
  item.min_quality = min_quality;
  item.orientations = std::move(orientations);
  item.original_shape = std::move(shared_original);
  item.collision_shape = std::make_shared<const SimplePolygon>(std::move(*collision));
  item.id = index;
  item.external_id = external_id;
  item.surrogate_config = surrogate_config;
  return item;
}

Result<std::shared_ptr<const Item>> import_item(const ImportConfig& config, const ItemInput& input,
                                                std::uint64_t index) {
  COLLISION_LOG(LogLevel::Debug, kImportLogTarget, "[IMPORT] starting item {}", input.id);
  auto polygon = outline_polygon(input);
  if (!polygon) return pass(std::move(polygon));

  // Coordinates whose products overflow single precision give a centroid
  // that is not a number; the pre-transformation cannot hold it.
  const Point c = polygon_centroid(*polygon);
  if (!std::isfinite(c.x) || !std::isfinite(c.y))
    return input_error(fmt::format("item {} has a shape whose centroid is not a finite number", input.id));
  // A centroid at (3, 2) gives a translation by (-3, -2), which brings it to the origin. c has to
  // be computed beforehand, because the polygon is moved from in this statement. Grow turns the
  // configured offset outward.
  OriginalShape original{std::move(*polygon), inner::new_d_transformation(0.0f, -c.x, -c.y), config.modification,
                         ModificationMode::Grow};

  auto orientations = orientations_from_input(input);
  if (!orientations) return pass(std::move(orientations));

  auto item = inner::new_item(index, input.id, std::move(original), std::move(*orientations), input.min_quality, config);
  if (!item) return pass(std::move(item));
  return std::shared_ptr<const Item>(std::make_shared<const Item>(std::move(*item)));
}

namespace {
template <class T>
std::uint32_t bits(T v) {
  // Comparing bits keeps 0 and -0 apart, so shapes are shared just between inputs with identical
  // numbers, and equality agrees with the hash.
  return std::bit_cast<std::uint32_t>(v);
}
bool same_points(const std::vector<Point>& a, const std::vector<Point>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](Point p, Point q) {
           return bits(p.x) == bits(q.x) && bits(p.y) == bits(q.y);
         });
}
}  // namespace

bool same_item_shape(const ItemInput& a, const ItemInput& b) {
  // A rectangle never matches an outline with the same corners. The import config is not compared,
  // so both inputs must be meant for the same one.
  if (a.shape.value.index() != b.shape.value.index()) return false;
  if (const auto* r = std::get_if<ShapeInput::Rectangle>(&a.shape.value)) {
    const auto& q = std::get<ShapeInput::Rectangle>(b.shape.value);
    return bits(r->x_min) == bits(q.x_min) && bits(r->y_min) == bits(q.y_min) && bits(r->width) == bits(q.width) &&
           bits(r->height) == bits(q.height);
  }
  if (const auto* o = std::get_if<ShapeInput::Outline>(&a.shape.value))
    return same_points(o->points, std::get<ShapeInput::Outline>(b.shape.value).points);
  if (const auto* p = std::get_if<ShapeInput::PolygonWithHoles>(&a.shape.value)) {
    // A hole is refused with the item's own id: each input says so itself.
    const auto& q = std::get<ShapeInput::PolygonWithHoles>(b.shape.value);
    return p->holes.empty() && q.holes.empty() && same_points(p->outer, q.outer);
  }
  return false;  // several polygons are refused
}

// Must stay in step with same_item_shape: inputs that it calls equal have to hash alike, or a twin
// would be missed and imported again. The reverse is not needed, so holes are left out and a
// MultiPolygon hashes to its alternative's index alone.
std::size_t item_shape_hash(const ItemInput& input) {
  std::size_t h = input.shape.value.index();
  auto mix = [&h](std::uint32_t v) { h = (h ^ v) * 0x100000001b3ull; };
  auto points = [&](const std::vector<Point>& pts) {
    for (const Point& p : pts) {
      mix(bits(p.x));
      mix(bits(p.y));
    }
  };
  if (const auto* r = std::get_if<ShapeInput::Rectangle>(&input.shape.value)) {
    for (float v : {r->x_min, r->y_min, r->width, r->height}) mix(bits(v));
  } else if (const auto* o = std::get_if<ShapeInput::Outline>(&input.shape.value)) {
    points(o->points);
  } else if (const auto* p = std::get_if<ShapeInput::PolygonWithHoles>(&input.shape.value)) {
    points(p->outer);
  }
  return h;
}

// The twin must have been imported with the same config and from an outline that same_item_shape
// accepts, since its shapes and surrogate settings are taken over unchecked. Orientations are
// checked before quality, as in import_item, so bad values give the same error on either path.
Result<std::shared_ptr<const Item>> import_item_like(const ItemInput& input, std::uint64_t index, const Item& twin) {
  COLLISION_LOG(LogLevel::Debug, kImportLogTarget, "[IMPORT] starting item {}", input.id);
  auto orientations = orientations_from_input(input);
  if (!orientations) return pass(std::move(orientations));
  if (auto q = check_min_quality(input.min_quality); !q) return pass(std::move(q));
  // Copies the pointers to the original and collision shapes, not the polygons; the four fields
  // set next are the ones that may differ between twins.
  Item item = twin;
  item.min_quality = input.min_quality;
  item.orientations = std::move(*orientations);
  item.id = index;
  item.external_id = input.id;
  return std::shared_ptr<const Item>(std::make_shared<const Item>(std::move(item)));
}

}  // namespace inner

Result<std::shared_ptr<const Item>> import_item(const ImportConfig& config, const ItemInput& input,
                                                std::uint64_t index) {
  return guard_invariants([&] { return inner::import_item(config, input, index); });
}

Result<Item> new_item(std::uint64_t index, std::uint64_t external_id, OriginalShape original,
                      OrientationSet orientations, std::optional<std::uint64_t> min_quality,
                      const ImportConfig& config) {
  // The arguments are captured by reference and moved from, which works because the lambda runs
  // just once, before this returns.
  return guard_invariants([&] {
    return inner::new_item(index, external_id, std::move(original), std::move(orientations), min_quality, config);
  });
}

}  // namespace torvane::collision
