/*
 * Sorts hazards into a tree of quartered boxes and answers whether an edge or a circle meets them.
 * A registered entry is stored in a node, and the pieces that constrict cuts from it go down to
 * the children, so a parent keeps the full list for its box and a child the part that reaches it.
 * Lists are kept sorted with Entire entries ahead of Partial ones: first-hit queries read the
 * answer off the front, while collecting queries compare n_edges with a threshold to choose
 * between a node's list and its children. A hazard must be in the store before its Partial entry
 * is cut, because its shape is looked up there.
 */
#include "collision/quadtree.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "collision/simple_polygon.hpp"

namespace torvane::collision {
namespace {

using Kind = HazardPresence::Kind;

// The primitive tests, inline because the queries run them millions of
// times; edges_cross is edges_intersect of the primitives, formula for formula.

inline bool ranges_overlap(float a0, float a1, float b0, float b1) { return !(std::max(a0, b0) > std::min(a1, b1)); }

inline bool boxes_overlap(const Rect& a, const Rect& b) {
  return ranges_overlap(a.x_min, a.x_max, b.x_min, b.x_max) && ranges_overlap(a.y_min, a.y_max, b.y_min, b.y_max);
}

// Compares the edge's own bounding box with r. This is necessary but not sufficient for a touch: a
// slanted edge can pass a corner of r and still give true.
inline bool edge_box_overlaps(const Edge& e, const Rect& r) {
  return ranges_overlap(std::min(e.start.x, e.end.x), std::max(e.start.x, e.end.x), r.x_min, r.x_max) &&
         ranges_overlap(std::min(e.start.y, e.end.y), std::max(e.start.y, e.end.y), r.y_min, r.y_max);
}

// Borders count as inside, so a point on the line between two quadrants belongs to both.
inline bool point_in_box(Point p, const Rect& r) {
  return p.x >= r.x_min && p.x <= r.x_max && p.y >= r.y_min && p.y <= r.y_max;
}

inline bool box_contains(const Rect& outer, const Rect& inner_box) {
  return outer.x_min <= inner_box.x_min && outer.y_min <= inner_box.y_min && inner_box.x_max <= outer.x_max &&
         inner_box.y_max <= outer.y_max;
}

// The edge-against-box rule: box overlap, an end point inside, else the
// box's corners not all on one side of the edge's line.
inline bool edge_touches_box(const Edge& e, const Rect& r) {
  // The side test below treats the edge as an endless line; this check is what limits it to the
  // edge's extent, so it can't be dropped as a mere shortcut.
  if (!edge_box_overlaps(e, r)) return false;
  if (point_in_box(e.start, r) || point_in_box(e.end, r)) return true;
  const float x1 = e.start.x, y1 = e.start.y;
  const float dx = e.end.x - x1, dy = e.end.y - y1;
  // The sign tells on which side of the edge's line a corner lies, and zero means on it. For the
  // edge (0,3) to (3,0) and the box from (0,0) to (1,1), the four corners give 3, 6, 6 and 9: one
  // side, so no touch although the boxes overlap.
  auto side = [&](float cx, float cy) { return (cx - x1) * dy - (cy - y1) * dx; };
  const float s0 = side(r.x_max, r.y_max), s1 = side(r.x_min, r.y_max);
  const float s2 = side(r.x_max, r.y_min), s3 = side(r.x_min, r.y_min);
  // The comparisons are strict, so an edge that only grazes a corner counts as touching.
  if (s0 < 0.0f && s1 < 0.0f && s2 < 0.0f && s3 < 0.0f) return false;
  if (s0 > 0.0f && s1 > 0.0f && s2 > 0.0f && s3 > 0.0f) return false;
  return true;
}

inline bool edges_cross(const Edge& a, const Edge& b) {
  if (std::max(std::min(a.start.x, a.end.x), std::min(b.start.x, b.end.x)) >
          std::min(std::max(a.start.x, a.end.x), std::max(b.start.x, b.end.x)) ||
      std::max(std::min(a.start.y, a.end.y), std::min(b.start.y, b.end.y)) >
          std::min(std::max(a.start.y, a.end.y), std::max(b.start.y, b.end.y)))
    return false;
  // Solves a.end - t * d1 = b.end - u * d2, so t and u run backwards: 0 at an edge's end point, 1
  // at its start.
  const Point d1 = a.end - a.start;
  const Point d2 = b.end - b.start;
  const float den = d1.x * d2.y - d1.y * d2.x;
  // Parallel edges count as not crossing, even when they lie on top of each other.
  if (den == 0.0f) return false;
  const Point p = a.end - b.end;
  const float t = (p.x * d2.y - p.y * d2.x) / den;
  // Written as a negation so that a NaN is rejected too.
  if (!(t >= 0.0f && t <= 1.0f)) return false;  // u only when t passes
  const float u = (p.x * d1.y - p.y * d1.x) / den;
  return u >= 0.0f && u <= 1.0f;
}

// Where the edge crosses the segment from s to f, as the parameter along
// the segment (0 at s, 1 at f); the same test as edges_cross.
inline bool segment_crossing(Point s, Point f, const Edge& e, float& param) {
  // The segment is reversed because the parameter is measured from an edge's end: with s as the
  // end, t is 0 at s and 1 at f.
  const Edge a{f, s};
  if (!edge_box_overlaps(e, Rect{std::min(s.x, f.x), std::min(s.y, f.y), std::max(s.x, f.x), std::max(s.y, f.y)}))
    return false;
  const Point d1 = a.end - a.start;
  const Point d2 = e.end - e.start;
  const float den = d1.x * d2.y - d1.y * d2.x;
  if (den == 0.0f) return false;
  const Point p = a.end - e.end;
  const float t = (p.x * d2.y - p.y * d2.x) / den;
  if (!(t >= 0.0f && t <= 1.0f)) return false;
  const float u = (p.x * d1.y - p.y * d1.x) / den;
  if (!(u >= 0.0f && u <= 1.0f)) return false;
  param = t;
  return true;
}

// Clamping the centre to the box gives the box's nearest point, which is the centre itself when it
// lies inside. Squared lengths are compared, which saves a square root, and an exact touch counts.
inline bool circle_touches_box(const Circle& c, const Rect& r) {
  const float px = std::clamp(c.center.x, r.x_min, r.x_max);
  const float py = std::clamp(c.center.y, r.y_min, r.y_max);
  const float dx = c.center.x - px, dy = c.center.y - py;
  return dx * dx + dy * dy <= c.radius * c.radius;
}

inline bool circle_touches_edge(const Circle& c, const Edge& e) {
  const Point d = e.end - e.start;
  const float len_sq = dot(d, d);
  Point nearest = e.start;
  // An edge of zero length has no direction to project on and would divide by zero; it is treated
  // as the point e.start.
  if (len_sq != 0.0f) {
    // The centre's projection on the edge's line, 0 at the start and 1 at the end. For the edge
    // (0,0) to (4,0) and centre (6,1), t is 24 / 16 = 1.5, so the end point is nearest and the
    // squared distance is 4 + 1 = 5: a radius of 2 misses, 3 touches.
    const float t = dot(c.center - e.start, d) / len_sq;
    if (t < 0.0f) nearest = e.start;
    else if (t > 1.0f) nearest = e.end;
    else nearest = e.start + t * d;
  }
  const Point v = c.center - nearest;
  return dot(v, v) <= c.radius * c.radius;
}

// Classes of a child while the touched quadrants are worked out.
enum : std::uint8_t { kUntouched = 0, kTouched = 1, kUndecided = 2 };

// Settles cheap cases first: a child whose box misses the edge's box is out, and one holding an
// end point is in. Only a child the edge might pass right through stays undecided, and it is
// settled by where the edge crosses the box's sides and middle lines.
std::array<bool, 4> touched(const Edge& e, const Rect& box, const Rect& q0, const Rect& q1, const Rect& q2,
                            const Rect& q3) {
  const Rect* q[4] = {&q0, &q1, &q2, &q3};
  std::uint8_t cls[4];
  bool undecided = false;
  for (int i = 0; i < 4; ++i) {
    if (!edge_box_overlaps(e, *q[i])) {
      cls[i] = kUntouched;
    } else if (point_in_box(e.start, *q[i]) || point_in_box(e.end, *q[i])) {
      cls[i] = kTouched;
    } else {
      cls[i] = kUndecided;
      undecided = true;
    }
  }
  if (undecided) {
    // The lower left corner of the upper right quadrant is the point where the four children meet.
    const float cx = q0.x_min, cy = q0.y_min;
    auto open = [&](int a) { return cls[a] == kUndecided; };
    auto mark = [&](int a) {
      if (cls[a] == kUndecided) cls[a] = kTouched;
    };
    // Marks the children of the half of the segment s -> f holding the
    // crossing; both halves at exactly the middle.
    auto test = [&](Point s, Point f, std::initializer_list<int> first, std::initializer_list<int> second) {
      float t = 0.0f;
      if (!segment_crossing(s, f, e, t)) return;
      if (t <= 0.5f)
        for (int a : first) mark(a);
      if (t >= 0.5f)
        for (int a : second) mark(a);
    };
    // Each call names the children along the first and second half of its segment. With a box from
    // 0 to 4 and an edge at y = 1 from x = -1 to 5, the left side, walked from the top down, is
    // crossed at t = 0.75, which marks child 2; the right side, walked upwards, is crossed at
    // 0.25, which marks child 3.
    if (open(1) || open(2)) test({box.x_min, box.y_max}, {box.x_min, box.y_min}, {1}, {2});
    if (open(3) || open(0)) test({box.x_max, box.y_min}, {box.x_max, box.y_max}, {3}, {0});
    if (open(0) || open(1)) test({box.x_max, box.y_max}, {box.x_min, box.y_max}, {0}, {1});
    if (open(2) || open(3)) test({box.x_min, box.y_min}, {box.x_max, box.y_min}, {2}, {3});
    // The middle lines border two children on either half, so one crossing can mark a pair. They
    // are tried only while a child is still undecided after the four outer sides.
    if (open(0) || open(1) || open(2) || open(3)) test({box.x_min, cy}, {box.x_max, cy}, {1, 2}, {0, 3});
    if (open(0) || open(1) || open(2) || open(3)) test({cx, box.y_min}, {cx, box.y_max}, {2, 3}, {0, 1});
  }
  // A child still undecided here had no crossing found on its borders and counts as untouched.
  return {cls[0] == kTouched, cls[1] == kTouched, cls[2] == kTouched, cls[3] == kTouched};
}

// The node must have children; the pointer is used unchecked.
inline std::array<bool, 4> touched_children(const Edge& e, const QTNode& node) {
  const QTNode* c = node.children.get();
  return touched(e, node.bbox, c[0].bbox, c[1].bbox, c[2].bbox, c[3].bbox);
}

// Where a new entry of the given rank goes in a list sorted by rank, highest
// first: a bisection over the ranks.
std::size_t sorted_place(const std::vector<QTHazard>& list, std::uint8_t rank) {
  // The bisection keeps base at an entry whose rank is at least the new one, or at 0 if none was
  // found. With ranks 2, 1, 1 and a new 1, base goes from 0 to 1 to 2, and the entry is inserted
  // at 2, ahead of the last equal one. Order among equal ranks therefore carries no meaning.
  std::size_t size = list.size();
  if (size == 0) return 0;
  std::size_t base = 0;
  while (size > 1) {
    std::size_t half = size / 2;
    std::size_t mid = base + half;
    if (rank <= list[mid].presence.rank()) base = mid;
    size -= half;
  }
  const std::uint8_t at = list[base].presence.rank();
  if (at == rank) return base;
  return rank < at ? base + 1 : base;
}

// The box of the edges' end points.
Rect edges_box(const std::vector<Edge>& edges) {
  // The list must not be empty, since the box starts from its first point.
  Rect r{edges[0].start.x, edges[0].start.y, edges[0].start.x, edges[0].start.y};
  for (const Edge& e : edges)
    for (Point p : {e.start, e.end}) {
      r.x_min = std::min(r.x_min, p.x);
      r.y_min = std::min(r.y_min, p.y);
      r.x_max = std::max(r.x_max, p.x);
      r.y_max = std::max(r.y_max, p.y);
    }
  return r;
}

// Entity and key carry over, so a piece deep in the tree can still be filtered, collected or
// removed as the hazard it came from.
QTHazard with_presence(const QTHazard& entry, HazardPresence presence, Rect edges_bbox) {
  return QTHazard{std::move(presence), edges_bbox, entry.entity, entry.hkey};
}

// A Partial entry hit by the edge: the pre-test on its box, then its edges.
inline bool partial_hit(const QTHazard& h, const Edge& e) {
  // The pre-test relies on edges_bbox enclosing the entry's edges. Only those edges are then
  // tested: a probe that lies within the shape but meets none of them is no hit here.
  if (!edge_touches_box(e, h.edges_bbox)) return false;
  for (const Edge& he : h.presence.edges)
    if (edges_cross(e, he)) return true;
  return false;
}

inline bool partial_hit(const QTHazard& h, const Circle& c) {
  if (!circle_touches_box(c, h.edges_bbox)) return false;
  for (const Edge& he : h.presence.edges)
    if (circle_touches_edge(c, he)) return true;
  return false;
}

// Finds one hit, not necessarily the nearest. The sort order lets the first entry that isn't
// excluded decide how to go on: Entire is a hit without any geometry, None ends the search, and
// Partial leads to the children or, in a leaf, to the edges.
template <class Excluded>
const HazardEntity* first_edge_hit(const QTNode& node, const Edge& e, const Excluded& excluded) {
  const auto& list = node.hazards.hazards;
  // Excluded entries are passed over before the front is read; otherwise an excluded Entire entry
  // would be returned as the hit.
  std::size_t i = 0;
  while (i < list.size() && excluded(list[i].hkey)) ++i;
  if (i == list.size()) return nullptr;
  if (list[i].presence.kind == Kind::Entire) return &list[i].entity;
  if (list[i].presence.kind == Kind::None) return nullptr;
  if (node.has_children()) {
    // The children hold the pieces of this node's entries, so the node's own longer edge lists
    // needn't be tested.
    const std::array<bool, 4> flags = touched_children(e, node);
    for (int k = 0; k < 4; ++k)
      if (flags[k])
        if (const HazardEntity* hit = first_edge_hit(node.children[k], e, excluded)) return hit;
    return nullptr;
  }
  for (; i < list.size(); ++i) {
    const QTHazard& h = list[i];
    if (h.presence.kind == Kind::None || excluded(h.hkey)) continue;
    // An Entire entry behind a Partial one means that the list's order is broken.
    if (h.presence.kind == Kind::Entire) fatal("internal error: entered unreachable code: should have been handled above");
    if (partial_hit(h, e)) return &h.entity;
  }
  return nullptr;
}

// The children of a node in the order a circle visits them: the child
// holding the centre first.
constexpr int kCircleVisits[4][4] = {{0, 1, 3, 2}, {1, 0, 2, 3}, {2, 1, 3, 0}, {3, 0, 2, 1}};

// The same search as for an edge, without exclusions, but children are visited from the centre
// outwards, where a hit is likelier to come early.
const HazardEntity* first_circle_hit(const QTNode& node, const Circle& c) {
  const auto& list = node.hazards.hazards;
  if (list.empty()) return nullptr;
  if (list[0].presence.kind == Kind::Entire) return &list[0].entity;
  if (list[0].presence.kind == Kind::None) return nullptr;
  if (node.has_children()) {
    const QTNode* ch = node.children.get();
    const float cx = ch[0].bbox.x_min, cy = ch[0].bbox.y_min;
    // A centre exactly on a middle line counts as right or upper. This affects only the visiting
    // order, as every child's box is still tested against the circle.
    const bool right = !(c.center.x < cx), up = !(c.center.y < cy);
    // A centre to the lower left gives 2 and the order 2, 1, 3, 0: its own quadrant, the two
    // beside it, then the opposite one.
    const int a = up ? (right ? 0 : 1) : (right ? 3 : 2);
    for (int k : kCircleVisits[a])
      if (circle_touches_box(c, ch[k].bbox))
        if (const HazardEntity* hit = first_circle_hit(ch[k], c)) return hit;
    return nullptr;
  }
  for (const QTHazard& h : list) {
    if (h.presence.kind == Kind::None) continue;
    if (h.presence.kind == Kind::Entire) fatal("internal error: entered unreachable code: should have been handled above");
    if (partial_hit(h, c)) return &h.entity;
  }
  return nullptr;
}

// Resolves the query at this node: every entry the collector lacks that the
// probe (an edge or a circle) hits. True when the callback asked to stop.
template <class Probe, class Report>
bool collect_here(const QTNode& node, const Probe& probe, HazardCollector& collector, Report& report) {
  for (const QTHazard& h : node.hazards.hazards) {
    // A hazard can have pieces in several children, so the collector also serves to skip what
    // another branch has already found.
    if (h.presence.kind == Kind::None || collector.contains(h.hkey)) continue;
    if (h.presence.kind == Kind::Partial && !partial_hit(h, probe)) continue;
    // Inserted before the callback runs, so the hazard that makes the callback stop is in the
    // collector too.
    collector.insert(h.hkey, h.entity);
    if (report(h.entity)) return true;
  }
  return false;
}

// Goes down only while the node has more edges than its threshold. With fewer, scanning the node's
// own list is complete, because a parent keeps the edges it passed to its children. With a
// threshold of 10, a node with 8 edges is resolved here even if it has children.
template <class Report>
bool collect_edge(const QTNode& node, const Edge& e, HazardCollector& collector, Report& report) {
  if (node.has_children() && node.hazards.n_edges > node.edge_threshold) {
    const std::array<bool, 4> flags = touched_children(e, node);
    for (int k = 0; k < 4; ++k)
      if (flags[k] && collect_edge(node.children[k], e, collector, report)) return true;
    return false;
  }
  return collect_here(node, e, collector, report);
}

// Takes the children in index order, since without a stop every touched child has to be visited
// anyway.
template <class Report>
bool collect_circle(const QTNode& node, const Circle& c, HazardCollector& collector, Report& report) {
  if (node.has_children() && node.hazards.n_edges > node.edge_threshold) {
    for (int k = 0; k < 4; ++k)
      if (circle_touches_box(c, node.children[k].bbox) && collect_circle(node.children[k], c, collector, report))
        return true;
    return false;
  }
  return collect_here(node, c, collector, report);
}

}  // namespace

QTNode::QTNode(const QTNode& o)
    : hazards(o.hazards), bbox(o.bbox), level(o.level), edge_threshold(o.edge_threshold) {
  if (o.children) {
    children = std::make_unique<QTNode[]>(4);
    // Assigning a child runs the copy assignment, which copies that child's own subtree in turn.
    for (int k = 0; k < 4; ++k) children[k] = o.children[k];
  }
}

QTNode& QTNode::operator=(const QTNode& o) {
  if (this != &o) {
    // The copy is complete before anything of this node is released. If copying throws, the node
    // is unchanged, and o may even be a node below this one.
    QTNode copy(o);
    *this = std::move(copy);
  }
  return *this;
}

// The quadrants must be the halves of node_box in the order upper right, upper left, lower left,
// lower right, since the centre and the sides to test are derived from that order.
std::array<bool, 4> touched_quadrants(const Edge& edge, const Rect& node_box, const std::array<Rect, 4>& q) {
  return touched(edge, node_box, q[0], q[1], q[2], q[3]);
}

void deregister_hazard(QTNode& node, HazardKey key) {
  auto& list = node.hazards.hazards;
  auto it = std::find_if(list.begin(), list.end(), [&](const QTHazard& h) { return h.hkey == key; });
  // Children receive entries only through their parent, so a key absent here has no pieces further
  // down and the descent can end.
  if (it == list.end()) return;
  // The count has to be lowered before the entry is erased, as its edges are gone afterwards. The
  // collecting queries depend on it.
  if (it->presence.is_partial()) node.hazards.n_edges -= it->presence.edges.size();
  list.erase(it);
  // What remains covers the whole box, so children could add nothing to it. If a Partial entry
  // arrives later, register_hazard builds them anew from this list.
  if (std::none_of(list.begin(), list.end(), [](const QTHazard& h) { return h.presence.is_partial(); })) {
    node.children.reset();
    return;
  }
  if (node.children)
    for (int k = 0; k < 4; ++k) deregister_hazard(node.children[k], key);
}

void collect_edge_collisions(const QTNode& node, const Edge& edge, HazardCollector& collector) {
  // This callback doesn't ask to stop, so the walk runs to its end and the result can be ignored.
  auto go_on = [](const HazardEntity&) { return false; };
  collect_edge(node, edge, collector, go_on);
}

bool collect_edge_collisions_until(const QTNode& node, const Edge& edge, HazardCollector& collector,
                                   HazardCallback callback) {
  return collect_edge(node, edge, collector, callback);
}

namespace inner {

// Cuts an entry into one piece per quadrant. Entire stays Entire in all four; a Partial entry is
// Partial where its edges reach, and elsewhere the quadrant lies wholly inside or outside the
// shape. A piece of kind None tells the caller to store nothing there.
std::array<QTHazard, 4> constrict(const QTHazard& entry, const std::array<Rect, 4>& q, const HazardStore& store) {
  switch (entry.presence.kind) {
    case Kind::Entire: {
      auto entire = [&] { return with_presence(entry, HazardPresence::entire(), entry.edges_bbox); };
      return {entire(), entire(), entire(), entire()};
    }
    case Kind::None:
      fatal("internal error: entered unreachable code: Hazard presence cannot be None in a QTHazard");
    case Kind::Partial:
      break;
  }
  const Hazard& hazard = inner::slot_at(store, entry.hkey);
  const SimplePolygon& shape = *hazard.shape;
  // An exterior hazard occupies what lies outside its shape, which swaps Entire and None for
  // quadrants without edges.
  const bool exterior = entry.entity.is_exterior();

  // Shortcut: the whole shape within one quadrant. The other three lie
  // outside the shape's box: free of a hazard, wholly in the exterior.
  for (int k = 0; k < 4; ++k) {
    // A shape whose box equals the quadrant doesn't take the shortcut and is sorted edge by edge
    // below.
    if (box_contains(q[k], shape.bbox) && !(q[k] == shape.bbox)) {
      std::array<QTHazard, 4> out;
      for (int j = 0; j < 4; ++j)
        out[j] = j == k ? with_presence(entry, HazardPresence::partial(entry.presence.edges), entry.edges_bbox)
                        : with_presence(entry, exterior ? HazardPresence::entire() : HazardPresence::none(),
                                        entry.edges_bbox);
      return out;
    }
  }

  std::array<QTHazard, 4> out;
  bool resolved[4] = {};
  const std::size_t n = entry.presence.edges.size();
  // Which quadrants each edge touches, worked out once, so that every kept
  // list is allocated once at its size rather than grown edge by edge.
  thread_local std::vector<std::uint8_t> touches;
  // The buffer keeps its memory between calls on a thread. Old values may survive the resize, but
  // the loop below overwrites the first n before they are read.
  touches.resize(n);
  std::size_t counts[4] = {};
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t m = 0;
    for (int k = 0; k < 4; ++k)
      if (edge_touches_box(entry.presence.edges[i], q[k])) {
        // Bit k stands for quadrant k. An edge touching quadrants 0 and 1 gives 3 and is copied
        // whole into both; edges aren't clipped.
        m |= static_cast<std::uint8_t>(1u << k);
        ++counts[k];
      }
    touches[i] = m;
  }
  for (int k = 0; k < 4; ++k) {
    if (counts[k] == 0) continue;
    std::vector<Edge> kept;
    kept.reserve(counts[k]);
    for (std::size_t i = 0; i < n; ++i)
      if (touches[i] & (1u << k)) kept.push_back(entry.presence.edges[i]);
    Rect box = entry.edges_bbox;
    if (kept.size() != n) {
      Rect own = edges_box(kept);
      // A tighter box rejects more probes, but only one with a real width and height is taken. A
      // single edge from (1,0) to (1,3) would give a box of no width, so the wider box of the
      // entry stays.
      if (own.x_max > own.x_min && own.y_max > own.y_min) box = own;
    }
    out[k] = with_presence(entry, HazardPresence::partial(std::move(kept)), box);
    resolved[k] = true;
  }

  // The quadrants sharing a side with each one; the opposite quadrant meets it only at the centre
  // and isn't consulted.
  static constexpr int kNeighbours[4][2] = {{1, 3}, {0, 2}, {1, 3}, {0, 2}};
  for (int k = 0; k < 4; ++k) {
    if (resolved[k]) continue;
    // A quadrant without edges must agree with a neighbour that has none either, as no boundary
    // runs between them. A Partial neighbour says nothing. With edges only in quadrant 2, quadrant
    // 0 needs the point test, and 1 and 3 then take their answer from 0.
    auto state = [&](int j) -> int { return resolved[j] ? static_cast<int>(out[j].presence.kind) : -1; };
    const int a = state(kNeighbours[k][0]), b = state(kNeighbours[k][1]);
    const int entire = static_cast<int>(Kind::Entire), none = static_cast<int>(Kind::None);
    Kind kind;
    if ((a == entire && b == none) || (a == none && b == entire)) {
      fatal(
          "internal error: entered unreachable code: No unresolved quadrant should not have both None and Entire "
          "neighbors, this indicates a bug in the quadtree construction logic.");
    } else if (a == entire || b == entire) {
      kind = Kind::Entire;
    } else if (a == none || b == none) {
      kind = Kind::None;
    } else {
      // No edge touches this quadrant, so its centre speaks for all of it. Inside an ordinary
      // shape or outside an exterior one means Entire.
      const bool inside = polygon_contains_point(shape, rect_centroid(q[k]));
      kind = inside != exterior ? Kind::Entire : Kind::None;
    }
    out[k] = with_presence(entry, kind == Kind::Entire ? HazardPresence::entire() : HazardPresence::none(),
                           entry.edges_bbox);
    resolved[k] = true;
  }
  for (bool r : resolved)
    if (!r) fatal("all constricted hazards should be resolved");
  return out;
}

// Stores an entry here and its pieces below. The new entry joins this node's list last: it is
// moved there, so it must have been cut before, and a fresh split must hand down only the older
// entries.
void register_hazard(QTNode& node, QTHazard entry, const HazardStore& store) {
  // Splitting waits for the first Partial entry, since Entire ones are answered without children.
  // At level 0 the node stays a leaf and simply keeps its edges.
  if (!node.children && node.level > 0 && entry.presence.is_partial()) {
    const std::array<Rect, 4> q = inner::rect_quadrants(node.bbox);
    auto children = std::make_unique<QTNode[]>(4);
    for (int k = 0; k < 4; ++k)
      children[k] = QTNode(q[k], static_cast<std::uint8_t>(node.level - 1), node.edge_threshold);
    node.children = std::move(children);
    // Entries that arrived before the split must reach the new children as well, because first-hit
    // queries trust the children once they have gone down.
    for (const QTHazard& h : node.hazards.hazards) {
      std::array<QTHazard, 4> parts = inner::constrict(h, q, store);
      for (int k = 0; k < 4; ++k)
        if (parts[k].presence.kind != Kind::None) inner::register_hazard(node.children[k], std::move(parts[k]), store);
    }
  }
  if (node.children) {
    const std::array<Rect, 4> q = {node.children[0].bbox, node.children[1].bbox, node.children[2].bbox,
                                   node.children[3].bbox};
    std::array<QTHazard, 4> parts = inner::constrict(entry, q, store);
    for (int k = 0; k < 4; ++k)
      if (parts[k].presence.kind != Kind::None) inner::register_hazard(node.children[k], std::move(parts[k]), store);
  }
  auto& list = node.hazards.hazards;
  // Counted before the move below empties the entry.
  if (entry.presence.is_partial()) node.hazards.n_edges += entry.presence.edges.size();
  // Inserting by rank keeps the order that the first-hit queries rely on.
  const std::size_t at = sorted_place(list, entry.presence.rank());
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
}

const HazardEntity* collides_edge(const QTNode& node, const Edge& edge) {
  return first_edge_hit(node, edge, [](HazardKey) { return false; });
}

const HazardEntity* collides_edge_filtered(const QTNode& node, const Edge& edge, const HazardKeySet& filter) {
  return first_edge_hit(node, edge, [&](HazardKey k) { return filter.contains(k); });
}

// Compares a single key, which spares the caller building a set for one exclusion.
const HazardEntity* collides_edge_ignoring(const QTNode& node, const Edge& edge, HazardKey ignored) {
  return first_edge_hit(node, edge, [=](HazardKey k) { return k == ignored; });
}

const HazardEntity* collides_circle(const QTNode& node, const Circle& circle) { return first_circle_hit(node, circle); }

bool collect_circle_collisions_until(const QTNode& node, const Circle& circle, HazardCollector& collector,
                                     HazardCallback callback) {
  return collect_circle(node, circle, collector, callback);
}

}  // namespace inner

// The guard is set up once around the whole call; the recursion stays within the inner functions
// and doesn't pass through it again at each node.
Result<void> register_hazard(QTNode& node, QTHazard entry, const HazardStore& store) {
  return guard_invariants([&] { inner::register_hazard(node, std::move(entry), store); });
}
Result<std::array<QTHazard, 4>> constrict(const QTHazard& entry, const std::array<Rect, 4>& quadrants,
                                          const HazardStore& store) {
  return guard_invariants([&] { return inner::constrict(entry, quadrants, store); });
}
Result<const HazardEntity*> collides_edge(const QTNode& node, const Edge& edge) {
  return guard_invariants([&] { return inner::collides_edge(node, edge); });
}
Result<const HazardEntity*> collides_edge_filtered(const QTNode& node, const Edge& edge, const HazardKeySet& filter) {
  return guard_invariants([&] { return inner::collides_edge_filtered(node, edge, filter); });
}
Result<const HazardEntity*> collides_edge_ignoring(const QTNode& node, const Edge& edge, HazardKey ignored) {
  return guard_invariants([&] { return inner::collides_edge_ignoring(node, edge, ignored); });
}
Result<const HazardEntity*> collides_circle(const QTNode& node, const Circle& circle) {
  return guard_invariants([&] { return inner::collides_circle(node, circle); });
}
Result<bool> collect_circle_collisions_until(const QTNode& node, const Circle& circle, HazardCollector& collector,
                                             HazardCallback callback) {
  return guard_invariants([&] { return inner::collect_circle_collisions_until(node, circle, collector, callback); });
}

}  // namespace torvane::collision
