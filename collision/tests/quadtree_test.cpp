#include "collision/quadtree.hpp"

#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace torvane::collision {
namespace {

using Kind = HazardPresence::Kind;

const Rect kBox{0, 0, 4, 4};

std::shared_ptr<const SimplePolygon> poly(std::vector<Point> pts) {
  return std::make_shared<const SimplePolygon>(new_simple_polygon(std::move(pts)).value());
}

std::vector<Edge> outline_edges(const SimplePolygon& p) {
  std::vector<Edge> out;
  for (std::size_t k = 0; k < p.points.size(); ++k) out.push_back(polygon_edge(p, k).value());
  return out;
}

// A store holding the hazards, and their root entries as the engine builds them.
struct Fixture {
  HazardStore store{SlotZero::Reserved};
  HazardKey add(std::shared_ptr<const SimplePolygon> shape, HazardEntity entity) {
    return store.insert(Hazard{entity, std::move(shape), false}).value();
  }
  QTHazard root_entry(HazardKey key) const {
    const Hazard& h = *store.get(key);
    return QTHazard{HazardPresence::partial(outline_edges(*h.shape)), h.shape->bbox, h.entity, key};
  }
};

// A regular polygon far larger than the box, centred on it.
std::shared_ptr<const SimplePolygon> huge_ngon(int n) {
  std::vector<Point> pts;
  for (int k = 0; k < n; ++k) {
    double a = 2.0 * 3.141592653589793 * k / n;
    pts.push_back({static_cast<float>(2.0 + 100.0 * std::cos(a)), static_cast<float>(2.0 + 100.0 * std::sin(a))});
  }
  return poly(std::move(pts));
}

HazardEntity zone(std::uint64_t k) { return HazardEntity::ZeroQualityShape{k}; }

TEST(TouchedQuadrants, SixSegmentCases) {
  const auto q = inner::rect_quadrants(kBox);
  struct Case {
    Edge edge;
    std::array<bool, 4> touched;
  };
  const Case cases[] = {
      // Crosses the horizontal midline at its middle: all four.
      {{{1, 3}, {3, 1}}, {true, true, true, true}},
      // Crosses the left side at its middle: children 1 and 2 only.
      {{{-1, 1}, {1, 3}}, {false, true, true, false}},
      // Inside child 0 alone.
      {{{2.5f, 2.5f}, {3.5f, 3.5f}}, {true, false, false, false}},
      // Passes through the upper half, entering from the left side.
      {{{-1, 3}, {5, 3.5f}}, {true, true, false, false}},
      // Wholly outside the node.
      {{{5, 5}, {6, 7}}, {false, false, false, false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(touched_quadrants(c.edge, kBox, q), c.touched)
        << c.edge.start.x << "," << c.edge.start.y << " -> " << c.edge.end.x << "," << c.edge.end.y;
  }
}

TEST(Constrict, ShortcutOnlyForABoxStrictlyInsideAQuadrant) {
  const auto q = inner::rect_quadrants(kBox);
  Fixture f;
  // The box equals quadrant 0: the edges are distributed, and the
  // neighbours the square touches along their sides keep edges too.
  HazardKey equal = f.add(poly({{2, 2}, {4, 2}, {4, 4}, {2, 4}}), zone(0));
  auto parts = constrict(f.root_entry(equal), q, f.store).value();
  for (int k = 0; k < 4; ++k) EXPECT_EQ(parts[k].presence.kind, Kind::Partial) << k;
  EXPECT_EQ(parts[2].presence.edges.size(), 2u);  // the two edges meeting at (2, 2)

  // Strictly inside quadrant 0: that quadrant gets every edge, the rest nothing.
  HazardKey inside = f.add(poly({{2.5f, 2.5f}, {3.5f, 2.5f}, {3.5f, 3.5f}, {2.5f, 3.5f}}), zone(1));
  QTHazard entry = f.root_entry(inside);
  parts = constrict(entry, q, f.store).value();
  EXPECT_EQ(parts[0].presence.kind, Kind::Partial);
  EXPECT_EQ(parts[0].presence.edges, entry.presence.edges);
  EXPECT_EQ(parts[0].edges_bbox, entry.edges_bbox);
  for (int k = 1; k < 4; ++k) EXPECT_EQ(parts[k].presence.kind, Kind::None) << k;
}

TEST(Constrict, KeptEdgesGetTheirOwnBoxUnlessItIsFlat) {
  const auto q = inner::rect_quadrants(kBox);
  Fixture f;
  // A 16-gon about the centre: each quadrant keeps the edges of its arc and
  // the box of their end points, not the whole outline's box.
  std::vector<Point> pts;
  for (int k = 0; k < 16; ++k) {
    double a = 2.0 * 3.141592653589793 * (k + 0.5) / 16;
    pts.push_back({static_cast<float>(2.0 + 1.5 * std::cos(a)), static_cast<float>(2.0 + 1.5 * std::sin(a))});
  }
  HazardKey ring = f.add(poly(pts), zone(0));
  QTHazard entry = f.root_entry(ring);
  auto parts = constrict(entry, q, f.store).value();
  ASSERT_EQ(parts[0].presence.kind, Kind::Partial);
  EXPECT_EQ(parts[0].presence.edges.size(), 5u);  // three inside its arc and the two crossing into its neighbours
  EXPECT_EQ(parts[0].edges_bbox.x_max, entry.edges_bbox.x_max);
  EXPECT_GT(parts[0].edges_bbox.x_min, 1.5f);
  EXPECT_GT(parts[0].edges_bbox.y_min, 1.5f);

  // A triangle over the whole node: quadrant 2 keeps only the bottom edge,
  // whose box is flat, so the entry's own box is kept.
  HazardKey tri = f.add(poly({{-1, 1}, {5, 1}, {-1, 5}}), zone(1));
  entry = f.root_entry(tri);
  parts = constrict(entry, q, f.store).value();
  ASSERT_EQ(parts[2].presence.kind, Kind::Partial);
  ASSERT_EQ(parts[2].presence.edges.size(), 1u);
  EXPECT_EQ(parts[2].edges_bbox, entry.edges_bbox);
  EXPECT_EQ(parts[3].presence.edges.size(), 2u);  // the bottom edge and the long side
}

TEST(Constrict, UnresolvedQuadrantsTakeNeighboursOrTheCentreTest) {
  const auto q = inner::rect_quadrants(kBox);
  Fixture f;
  // The triangle (0,0) (3,0) (0,3) keeps no edge in quadrant 0, whose
  // neighbours are both Partial: the centre (3, 3) lies outside it.
  auto tri = poly({{0, 0}, {3, 0}, {0, 3}});
  HazardKey zone_key = f.add(tri, zone(0));
  auto parts = constrict(f.root_entry(zone_key), q, f.store).value();
  EXPECT_EQ(parts[0].presence.kind, Kind::None);
  // As the container's outline the answer is reversed: outside is Entire.
  HazardKey ext = f.add(tri, HazardEntity::Exterior{});
  parts = constrict(f.root_entry(ext), q, f.store).value();
  EXPECT_EQ(parts[0].presence.kind, Kind::Entire);
  for (int k = 1; k < 4; ++k) EXPECT_EQ(parts[k].presence.kind, Kind::Partial) << k;
  // A huge hazard keeps no edge anywhere: all four inside.
  HazardKey big = f.add(huge_ngon(16), zone(1));
  parts = constrict(f.root_entry(big), q, f.store).value();
  for (int k = 0; k < 4; ++k) EXPECT_EQ(parts[k].presence.kind, Kind::Entire) << k;
}

TEST(Constrict, ExteriorOfAContainerWithinOneQuadrantCoversTheOthers) {
  const auto q = inner::rect_quadrants(kBox);
  Fixture f;
  HazardKey ext = f.add(poly({{0.5f, 0.5f}, {1.5f, 0.5f}, {1.5f, 1.5f}, {0.5f, 1.5f}}), HazardEntity::Exterior{});
  auto parts = constrict(f.root_entry(ext), q, f.store).value();
  EXPECT_EQ(parts[2].presence.kind, Kind::Partial);
  for (int k : {0, 1, 3}) EXPECT_EQ(parts[k].presence.kind, Kind::Entire) << k;
}

TEST(Constrict, BrokenInvariantsComeBackAsErrors) {
  const auto q = inner::rect_quadrants(kBox);
  Fixture f;
  HazardKey key = f.add(poly({{0, 0}, {3, 0}, {0, 3}}), zone(0));
  QTHazard none = f.root_entry(key);
  none.presence = HazardPresence::none();
  auto r = constrict(none, q, f.store);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (CollisionError{CollisionErrorKind::Invariant,
                                       "internal error: entered unreachable code: Hazard presence cannot be None in a "
                                       "QTHazard"}));
  QTHazard stale = f.root_entry(key);
  f.store.remove(key);
  r = constrict(stale, q, f.store);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (CollisionError{CollisionErrorKind::Invariant, "invalid SlotMap key used"}));
}

TEST(RegisterHazard, SplittingFollowsThePartialEntries) {
  Fixture f;
  QTNode node(kBox, 2, 64);
  HazardKey big = f.add(huge_ngon(16), zone(0));
  QTHazard entire = f.root_entry(big);
  entire.presence = HazardPresence::entire();
  ASSERT_TRUE(register_hazard(node, entire, f.store));
  EXPECT_FALSE(node.has_children()) << "an Entire entry does not split";

  HazardKey tri = f.add(poly({{0, 0}, {3, 0}, {0, 3}}), zone(1));
  ASSERT_TRUE(register_hazard(node, f.root_entry(tri), f.store));
  ASSERT_TRUE(node.has_children());
  ASSERT_EQ(node.hazards.hazards.size(), 2u);
  EXPECT_EQ(node.hazards.hazards[0].presence.kind, Kind::Entire);
  EXPECT_EQ(node.hazards.hazards[1].presence.kind, Kind::Partial);
  EXPECT_EQ(node.hazards.n_edges, 3u);
  for (int k = 0; k < 4; ++k) {
    const auto& list = node.children[k].hazards.hazards;
    ASSERT_FALSE(list.empty()) << k;
    EXPECT_EQ(list[0].hkey, big) << k;
    EXPECT_EQ(list[0].presence.kind, Kind::Entire) << k;
    EXPECT_EQ(node.children[k].level, 1);
  }
  // The triangle is absent from quadrant 0 and splits the others further.
  EXPECT_EQ(node.children[0].hazards.hazards.size(), 1u);
  EXPECT_FALSE(node.children[0].has_children());
  EXPECT_TRUE(node.children[2].has_children());

  // Deregistering the last Partial entry prunes the subtree; the Entire stays.
  deregister_hazard(node, tri);
  EXPECT_FALSE(node.has_children());
  ASSERT_EQ(node.hazards.hazards.size(), 1u);
  EXPECT_EQ(node.hazards.hazards[0].hkey, big);
  EXPECT_EQ(node.hazards.n_edges, 0u);
  // Removing a key the node does not hold is no error.
  deregister_hazard(node, tri);
  EXPECT_EQ(node.hazards.hazards.size(), 1u);
}

TEST(RegisterHazard, LevelZeroNeverSplits) {
  Fixture f;
  QTNode node(kBox, 0, 0);
  for (int k = 0; k < 5; ++k) {
    float o = 0.5f * static_cast<float>(k);
    HazardKey key = f.add(poly({{o, 0}, {o + 3, 0}, {o, 3}}), zone(static_cast<std::uint64_t>(k)));
    ASSERT_TRUE(register_hazard(node, f.root_entry(key), f.store));
  }
  EXPECT_FALSE(node.has_children());
  EXPECT_EQ(node.hazards.n_edges, 15u);
}

TEST(RegisterHazard, ListStaysSortedByPresence) {
  Fixture f;
  QTNode node(kBox, 0, 0);
  HazardKey p1 = f.add(poly({{0, 0}, {3, 0}, {0, 3}}), zone(0));
  HazardKey e1 = f.add(huge_ngon(8), zone(1));
  HazardKey p2 = f.add(poly({{1, 0}, {3, 0}, {1, 3}}), zone(2));
  HazardKey e2 = f.add(huge_ngon(9), zone(3));
  for (HazardKey k : {p1, e1, p2, e2}) {
    QTHazard h = f.root_entry(k);
    if (k == e1 || k == e2) h.presence = HazardPresence::entire();
    ASSERT_TRUE(register_hazard(node, h, f.store));
  }
  std::vector<Kind> kinds;
  for (const QTHazard& h : node.hazards.hazards) kinds.push_back(h.presence.kind);
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::Entire, Kind::Entire, Kind::Partial, Kind::Partial}));
}

TEST(CollectEdgeCollisions, ResolvesAtTheThresholdAndDescendsAboveIt) {
  // A hazard far larger than the node: Partial with all its edges at the
  // root, Entire in all four children. An edge inside it crosses no hazard
  // edge, so it is found only when the query descends.
  struct Case {
    int edges;
    std::size_t found;
  };
  for (const Case& c : {Case{64, 0}, Case{65, 1}}) {
    Fixture f;
    QTNode root(kBox, 1, 64);
    HazardKey key = f.add(huge_ngon(c.edges), zone(0));
    ASSERT_TRUE(register_hazard(root, f.root_entry(key), f.store));
    ASSERT_TRUE(root.has_children());
    EXPECT_EQ(root.children[2].hazards.hazards[0].presence.kind, Kind::Entire);
    HazardCollector collector;
    collect_edge_collisions(root, Edge{{1, 1}, {1.5f, 1.5f}}, collector);
    EXPECT_EQ(collector.len(), c.found) << c.edges << " edges";
    // The first-hit query looks at the first entry of each node it reaches.
    EXPECT_NE(collides_edge(root, Edge{{1, 1}, {1.5f, 1.5f}}).value(), nullptr);
  }
}

TEST(CircleQueries, ExactlyAtTheRadiusTouches) {
  Fixture f;
  QTNode leaf(kBox, 0, 0);
  HazardKey key = f.add(poly({{0, 0}, {1, 0}, {1, 1}, {0, 1}}), zone(7));
  ASSERT_TRUE(register_hazard(leaf, f.root_entry(key), f.store));
  struct Case {
    Circle circle;
    bool touches;
  };
  const Case cases[] = {
      {{{2, 0.5f}, 1}, true},       // distance 1 to the right edge and the box
      {{{2, 2}, 1.5f}, true},       // distance sqrt(2) to the corner
      {{{2, 0.5f}, 0.99f}, false},  // just short
      {{{0.5f, 0.5f}, 0.1f}, false},  // inside, away from every edge
  };
  for (const Case& c : cases) {
    const HazardEntity* hit = collides_circle(leaf, c.circle).value();
    EXPECT_EQ(hit != nullptr, c.touches) << c.circle.center.x << "," << c.circle.center.y << " r " << c.circle.radius;
    HazardCollector collector;
    EXPECT_FALSE(collect_circle_collisions_until(leaf, c.circle, collector, [](const HazardEntity&) { return false; })
                     .value());
    EXPECT_EQ(collector.len(), c.touches ? 1u : 0u);
  }
}

TEST(CircleQueries, CallbackStopsTheCollection) {
  Fixture f;
  QTNode root(kBox, 2, 0);
  for (std::uint64_t k = 0; k < 3; ++k) {
    HazardKey key = f.add(poly({{0, 0}, {3, 0}, {3, 3}, {0, 3}}), zone(k));
    ASSERT_TRUE(register_hazard(root, f.root_entry(key), f.store));
  }
  HazardCollector collector;
  int calls = 0;
  auto stop_at_second = [&](const HazardEntity&) { return ++calls == 2; };
  EXPECT_TRUE(collect_circle_collisions_until(root, Circle{{3, 1}, 0.5f}, collector, stop_at_second).value());
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(collector.len(), 2u);
}

TEST(EdgeQueries, FiltersSkipTheirHazards) {
  Fixture f;
  QTNode root(kBox, 2, 64);
  HazardKey a = f.add(poly({{0, 0}, {3, 0}, {3, 3}, {0, 3}}), zone(0));
  HazardKey b = f.add(poly({{1, 1}, {4, 1}, {4, 4}, {1, 4}}), zone(1));
  for (HazardKey k : {a, b}) ASSERT_TRUE(register_hazard(root, f.root_entry(k), f.store));
  const Edge through_both{{0.5f, 2}, {3.5f, 2}};  // crosses a's right side and b's left side
  const HazardEntity* hit = collides_edge(root, through_both).value();
  ASSERT_NE(hit, nullptr);
  HazardKeySet only_a;
  only_a.insert(a);
  EXPECT_EQ(*collides_edge_filtered(root, through_both, only_a).value(), zone(1));
  EXPECT_EQ(*collides_edge_ignoring(root, through_both, b).value(), zone(0));
  HazardKeySet both = only_a;
  both.insert(b);
  EXPECT_EQ(collides_edge_filtered(root, through_both, both).value(), nullptr);
}

TEST(QTNodeCopy, IsDeepAndIndependent) {
  Fixture f;
  QTNode root(kBox, 3, 64);
  HazardKey a = f.add(poly({{0, 0}, {3, 0}, {0, 3}}), zone(0));
  ASSERT_TRUE(register_hazard(root, f.root_entry(a), f.store));
  QTNode copy = root;
  deregister_hazard(copy, a);
  EXPECT_FALSE(copy.has_children());
  ASSERT_TRUE(root.has_children());
  EXPECT_NE(collides_edge(root, Edge{{2, -1}, {2, 1}}).value(), nullptr);
  EXPECT_EQ(collides_edge(copy, Edge{{2, -1}, {2, 1}}).value(), nullptr);
}

}  // namespace
}  // namespace torvane::collision
