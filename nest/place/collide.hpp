// The layout checks: every copy of a sheet against the sheet edge, its margin,
// the outlines already cut and the other copies (overlap, spacing, shared
// cuts), and the copies being dragged against the rest. They compare the true
// outlines of the copies, shared per part, rotation and mirror state through a
// cache, and give their findings in a fixed order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/uuid.hpp"
#include "geometry/part.hpp"
#include "kernel/box_index.hpp"
#include "kernel/pline.hpp"

namespace torvane::nest {

// A closed point ring (first point not repeated; edge i runs from point i to
// point (i + 1) mod n) with an index of its edges (value: the edge number)
// and its box ((0, 0)-(0, 0) without points).
struct EdgeRing {
  std::vector<kernel::P> points;
  kernel::BoxIndex edges;
  kernel::Rect box;
};

// Box of the points, NaN coordinates never becoming an extreme.
EdgeRing edge_ring_from_points(std::vector<kernel::P> points);
// Arcs flattened to within 0.01 mm; box from the polyline's own extents
// (arcs included) when it has at least 2 vertices.
EdgeRing edge_ring_from_polyline(const kernel::Pline& pl);

// The rings of one part at one rotation and mirror state, relative to the
// copy's position. Immutable once built.
struct OverlapShape {
  std::optional<kernel::Rect> rect;  // the placed outline when it is an axis-aligned rectangle
  EdgeRing outline;
  std::vector<EdgeRing> holes;
  bool has_bevels = false;
};

// The cache key of a shape: rotation_key is the rotation reduced into
// [0, 360) in steps of 1e-6 degrees, so 0 and 360, 90, 450 and -270 share one.
struct ShapeKey {
  base::Uuid part_id;
  std::int64_t rotation_key = 0;
  bool mirrored = false;
  friend bool operator==(const ShapeKey&, const ShapeKey&) = default;
};
std::int64_t rotation_key(double rotation_deg);

struct ShapeKeyHash {
  std::size_t operator()(const ShapeKey& k) const noexcept;
};

// Shapes by (part id, rotation key, mirrored). The checks only add to it; the
// owner keeps it as long as it likes and drops a replaced part's entries with
// forget_part (an owner that also checked the part's mirrored twin forgets
// geometry::mirrored_part_id of it too). Not synchronised: one check at a time.
class OverlapShapeCache {
 public:
  std::shared_ptr<const OverlapShape> find(const ShapeKey& key) const;
  void insert(const ShapeKey& key, std::shared_ptr<const OverlapShape> shape);
  void forget_part(const base::Uuid& part_id);
  std::size_t size() const { return shapes_.size(); }

 private:
  std::unordered_map<ShapeKey, std::shared_ptr<const OverlapShape>, ShapeKeyHash> shapes_;
};

// Part id to part record; the records belong to the caller.
using PartMap = std::unordered_map<base::Uuid, const geometry::Part*>;

// One placed copy in one check.
struct PlacedShape {
  std::shared_ptr<const OverlapShape> shape;
  base::Uuid instance_id;
  kernel::P position;
  kernel::Rect box;  // the outline's box plus position
  std::uint32_t sheet = 0;
};

// None for an unplaced copy, a copy with a position or rotation that is not
// finite, or a copy of a part the map does not hold. The mirror state is the
// instance's own `mirrored`, not its placement's.
std::optional<PlacedShape> placed_overlap_shape(OverlapShapeCache& cache, const PartMap& parts,
                                                const geometry::Instance& copy);

struct RingDistance {
  double distance = 0.0;  // +infinity when no edges came within the clearance
  kernel::P at;           // in b's frame
};
// The smallest distance between an edge of a (moved by offset) and an edge of
// b, among edge pairs whose boxes grown by clearance meet; exact whenever the
// true distance is at most the clearance. 0 at the first crossing or contact.
RingDistance ring_distance(const EdgeRing& a, kernel::P offset, const EdgeRing& b, double clearance);

// Even-odd rule: edges with exactly one end strictly above p.y whose x at
// p.y is strictly greater than p.x.
bool point_in_ring_even_odd(kernel::P p, std::span<const kernel::P> ring);

enum class ConflictKind {
  Overlap,     // the outlines touch or cross, or one lies in the other's material
  TooClose,    // closer than the spacing
  OffSheet,    // reaches past the sheet edge
  InMargin,    // its box grown by half the spacing reaches into the margin
  EarlierCut,  // too near an outline already cut out of the sheet
  KerfApart,   // one kerf from a neighbour without sharing the cut in a block
};

// One finding of the layout checks.
struct LayoutConflict {
  base::Uuid instance_id;               // the copy, or the first of a pair
  std::optional<base::Uuid> other_id;   // the second copy of a pair finding
  ConflictKind kind = ConflictKind::Overlap;
  kernel::P at;                         // where it shows, sheet coordinates
  double gap_mm = 0.0;                  // measured clearance (TooClose, KerfApart, EarlierCut)
  friend bool operator==(const LayoutConflict&, const LayoutConflict&) = default;
};

// The settings of one check.
struct LayoutCheckContext {
  std::vector<std::vector<kernel::P>> cut_outlines;  // sheet 0 only
  kernel::Rect sheet_box;
  kernel::Rect usable_box;
  double spacing = 0.0;
  double recut_clearance = 0.0;
  double kerf = 0.0;  // 0 or less: no shared-cut rule
};

// The context of a job sheet: sheet (0, 0)-(w, l), usable box inset by the
// margin, cut outlines from the sheet's flat lists.
LayoutCheckContext layout_check_context(const geometry::Sheet& sheet, double margin, double spacing,
                                        double recut_clearance, double kerf);

// Unordered id pairs: copies of one block that share their cuts, and facing
// copies one kerf apart that are not in one block.
using IdPair = std::pair<base::Uuid, base::Uuid>;  // stored smaller id first
struct SharedCutPairs {
  std::set<IdPair> block_pairs;
  std::set<IdPair> kerf_apart_pairs;
};

std::optional<LayoutConflict> test_part_pair_overlap(const PlacedShape& a, const PlacedShape& b, double spacing);
std::optional<LayoutConflict> sheet_finding(const PlacedShape& copy, const LayoutCheckContext& ctx);
std::optional<LayoutConflict> earlier_cut_finding(const PlacedShape& copy, std::span<const EdgeRing> cut_rings,
                                                  const LayoutCheckContext& ctx);
SharedCutPairs shared_cut_pairs(std::span<const PlacedShape* const> copies, double kerf);
std::optional<LayoutConflict> classify_shared_cut_pair(const SharedCutPairs& pairs, LayoutConflict finding);

// Test seam: when set, called on every raw hit list of the copies' box index
// before it is sorted (a test shuffles it to show the order never leaks out).
using HitListHook = std::function<void(std::vector<std::uint32_t>&)>;

// Every finding of a layout: first each copy's sheet and earlier-cut findings
// in copy order, then each pair whose grown boxes meet, once, by (i, j).
std::vector<LayoutConflict> check_overlaps(OverlapShapeCache& cache, const PartMap& parts,
                                           std::span<const geometry::Instance> copies,
                                           const LayoutCheckContext& ctx, const HitListHook& hook = {});

// The findings of the moving copies at their proposed places, grouped per
// moving copy: its own findings, then against the fixed copies (the layout's
// copies that are not moving), then, unless rigid, against later moving ones.
std::vector<LayoutConflict> check_moving_parts(OverlapShapeCache& cache, const PartMap& parts,
                                               std::span<const geometry::Instance> layout,
                                               std::span<const geometry::Instance> moving,
                                               const LayoutCheckContext& ctx, bool rigid,
                                               const HitListHook& hook = {});

// The nester's own copy record: state 2 means unplaced, the sheet an i32 (a
// negative sheet counts as unplaced), the mirror state its own flag. Read
// into the same copy list as a job's instances.
struct OverlapCheckItem {
  base::Uuid instance_id;
  base::Uuid part_id;
  double x = 0.0;
  double y = 0.0;
  double rotation_deg = 0.0;
  std::int32_t sheet = 0;
  std::uint8_t state = 0;
  bool locked = false;
  bool mirrored = false;
};
std::vector<geometry::Instance> instances_from_check_items(std::span<const OverlapCheckItem> items);

}  // namespace torvane::nest
