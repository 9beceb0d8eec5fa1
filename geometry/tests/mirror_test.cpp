/*
 * Checks mirror_part and its helpers on a plate with shapes, an issue and bevels of several kinds.
 * The tests that need the plate build it afresh and compare the twin with vertices, segments and
 * ids worked out by hand, so a change to bevelled_plate has to be carried into those values. Three
 * tests look at geometry, bevels and ids separately; the last one ties them together by mirroring
 * twice.
 */
#include "geometry/mirror.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace torvane::geometry {
namespace {

using kernel::P;
using kernel::Pline;
using kernel::PlineVertex;

base::Uuid id_from_text(const char* text) { return base::read_uuid(text).value(); }

// A 100 x 50 plate with one square hole, a mark, an open line, a pocket with
// an island, an issue and bevels on both contours and on a missing one.
Part bevelled_plate() {
  // The bulge of 0.2 on the top side rises 0.2 * 100 / 2 = 10 above y = 50, so the box is 100 x
  // 60. Its centre lies at x = 50: a reflected point has x' = 100 - x and keeps its y.
  Contour outer{0, Pline{{{0, 0, 0}, {100, 0, 0}, {100, 50, 0.2}, {0, 50, 0}}, true}, ContourRole::Outer};
  Contour hole{7, Pline{{{10, 5, 0}, {10, 15, 0}, {20, 15, 0}, {20, 5, 0}}, true}, ContourRole::Hole};
  Issue issue{Severity::Warning, IssueCode::UnitsMissing, "The drawing gives no units.", {}, {}, P{3, 4}};
  Part part = new_part_with_issues(id_from_text("00000000-0000-4000-8000-000000000000"), "plate",
                                   PartSource{"plate.dxf", "00", Units::mm}, outer, {hole}, {issue});
  part.marks.push_back(Mark{Pline{{{30, 10, 0}, {40, 10, 0}}, false}});
  part.open_lines.push_back(OpenLine{Pline{{{60, 10, 0}, {70, 20, 0}}, false}, P{60, 10}});
  part.features.push_back(Feature{FeatureKind::Pocket, "POCKET", 3.0,
                                  Pline{{{50, 20, 0}, {90, 20, 0}, {90, 45, 0}, {50, 45, 0}}, true},
                                  {Contour{9, Pline{{{60, 25, 0}, {60, 30, 0}, {65, 30, 0}}, true},
                                           ContourRole::Hole}}});
  part.bevels = {
      EdgeBevel{0, 0u, Bevel{Bevel::V{30}}},
      EdgeBevel{0, 1u, Bevel{Bevel::YTop{20, 1.5}}},
      EdgeBevel{0, 3u, Bevel{Bevel::X{30, 45, 4.0, std::nullopt}}},
      EdgeBevel{0, std::nullopt, Bevel{Bevel::A{15}}},
      EdgeBevel{7, 0u, Bevel{Bevel::K{30, 45, 2, 4.0, std::nullopt}}},
      EdgeBevel{99, 2u, Bevel{Bevel::YBottom{10, 1}}},
  };
  return part;
}

TEST(MirrorPart, ReflectsGeometryAboutTheBoxCentreKeepingWindings) {
  const Part part = bevelled_plate();
  const Part twin = mirror_part(part);

  EXPECT_EQ(twin.bbox, part.bbox);
  EXPECT_EQ(twin.area_mm2, part.area_mm2);
  EXPECT_EQ(twin.name, part.name);
  EXPECT_EQ(twin.source, part.source);
  // The hole's vertex (10, 5) is at (90, 5); the hole still runs clockwise.
  ASSERT_EQ(twin.holes.size(), 1u);
  EXPECT_EQ(twin.holes[0].id, 7u);
  EXPECT_EQ(twin.holes[0].role, ContourRole::Hole);
  EXPECT_EQ(twin.holes[0].pline.vertices,
            (std::vector<PlineVertex>{{80, 5, 0}, {80, 15, 0}, {90, 15, 0}, {90, 5, 0}}));
  EXPECT_LT(kernel::pline_signed_area(twin.holes[0].pline), 0.0);
  // The outline stays counter-clockwise, vertices reversed; its arc side
  // (100,50)-(0,50), segment 2, is segment 0 now, with the same bulge.
  EXPECT_EQ(twin.outer.pline.vertices,
            (std::vector<PlineVertex>{{100, 50, 0.2}, {0, 50, 0}, {0, 0, 0}, {100, 0, 0}}));
  // Reflection alone would make the outline clockwise and negate its bulge; reversing the vertex
  // order undoes both.
  EXPECT_GT(kernel::pline_signed_area(twin.outer.pline), 0.0);
  // Marks (open) keep their start; features and islands are reflected.
  EXPECT_EQ(twin.marks[0].pline.vertices, (std::vector<PlineVertex>{{70, 10, 0}, {60, 10, 0}}));
  EXPECT_EQ(twin.features[0].outline.vertices,
            (std::vector<PlineVertex>{{50, 45, 0}, {10, 45, 0}, {10, 20, 0}, {50, 20, 0}}));
  EXPECT_EQ(twin.features[0].islands[0].id, 9u);
  EXPECT_EQ(twin.features[0].islands[0].pline.vertices,
            (std::vector<PlineVertex>{{35, 30, 0}, {40, 30, 0}, {40, 25, 0}}));
  EXPECT_EQ(twin.features[0].depth_mm, 3.0);
  // Open lines and issues stay as they were, in the part's coordinates.
  EXPECT_EQ(twin.open_lines, part.open_lines);
  EXPECT_EQ(twin.issues, part.issues);
  // The issue still names the original part, although the twin has an id of its own.
  EXPECT_EQ(twin.issues[0].part_id, part.id);
}

TEST(MirrorPart, TurnsBevelsOverAndRenumbersTheirSegments) {
  const Part twin = mirror_part(bevelled_plate());
  // V and A change places, as do YTop and YBottom; X and K swap their two angles and their two
  // optional values. The order of the list stays.
  const std::vector<EdgeBevel> expected = {
      EdgeBevel{0, 2u, Bevel{Bevel::A{30}}},
      EdgeBevel{0, 1u, Bevel{Bevel::YBottom{20, 1.5}}},
      EdgeBevel{0, 3u, Bevel{Bevel::X{45, 30, std::nullopt, 4.0}}},
      EdgeBevel{0, std::nullopt, Bevel{Bevel::V{15}}},
      EdgeBevel{7, 2u, Bevel{Bevel::K{45, 30, 2, std::nullopt, 4.0}}},
      EdgeBevel{99, 2u, Bevel{Bevel::YTop{10, 1}}},  // no such contour: segment kept
  };
  EXPECT_EQ(twin.bevels, expected);
}

TEST(MirrorPart, SegmentOfAReversedContour) {
  struct Case {
    std::uint32_t segment;
    std::size_t vertices;
    std::uint32_t mirrored;
  };
  // The result is (n - 2 - s) mod n: segment 0 of 4 gives 2, and segment 3 wraps from -1 to 3. A
  // number past the end counts modulo n, so 5 of 4 acts as 1, and 4'000'000'000 of 3 acts as 1 and
  // gives 0.
  const Case cases[] = {{0, 4, 2}, {1, 4, 1}, {2, 4, 0}, {3, 4, 3}, {5, 4, 1},
                        {0, 1, 0}, {0, 2, 0}, {1, 2, 1}, {4'000'000'000u, 3, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(mirrored_segment(c.segment, c.vertices), c.mirrored) << c.segment << " of " << c.vertices;
  }
}

TEST(MirrorPart, TwinIdXorsTheFirstSixBytesWithMirror) {
  // The plate's first six bytes are zero, so the twin's show the ASCII codes of "mirror"
  // themselves.
  EXPECT_EQ(base::uuid_text(mirror_part(bevelled_plate()).id), "6d697272-6f72-4000-8000-000000000000");
  const base::Uuid id = id_from_text("0123abcd-ef01-4567-89ab-cdef01234567");
  // 01 ^ 6d = 6c and 23 ^ 69 = 4a; the bytes from the seventh on, which hold a UUID's version and
  // variant, are untouched.
  EXPECT_EQ(base::uuid_text(mirrored_part_id(id)), "6c4ad9bf-8073-4567-89ab-cdef01234567");
  EXPECT_EQ(mirrored_part_id(mirrored_part_id(id)), id);
}

TEST(MirrorPart, MirroringTwiceGivesThePartBack) {
  const Part part = bevelled_plate();
  const Part original = part;
  EXPECT_EQ(mirror_part(mirror_part(part)), part);
  EXPECT_EQ(part, original);  // the part given is not changed
}

}  // namespace
}  // namespace torvane::geometry
