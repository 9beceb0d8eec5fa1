/*
 * Feeds short HPGL plot texts through the plot reader and checks the contours, warnings and
 * refusals that come back. Plot units are 40 to the millimetre, so 4000 in a text is 100 in an
 * expected vertex. The read helper turns a refusal into a test failure and hands on an empty
 * drawing, while the refusal cases call read_hpgl themselves to look at the error. Arcs are
 * checked by vertex count and bulge, the tangent of a quarter of the angle that a piece sweeps.
 */
#include "io/hpgl_read.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace torvane::io {
namespace {

using kernel::PlineVertex;

// A refused text is reported here with the text itself, and the empty drawing lets the caller go
// on to its own checks without dereferencing a missing value.
ImportedDrawing read(std::string_view text) {
  auto drawing = read_hpgl(text);
  EXPECT_TRUE(drawing.has_value()) << text;
  return drawing ? *drawing : ImportedDrawing{};
}

std::vector<PlineVertex> vertices(const kernel::Pline& pl) {
  return pl.vertices;
}

// With bulge left at its default the check also demands a straight segment after the vertex, not
// merely the right position.
void expect_near(const PlineVertex& v, double x, double y, double bulge = 0.0) {
  EXPECT_NEAR(v.x, x, 1e-9);
  EXPECT_NEAR(v.y, y, 1e-9);
  EXPECT_NEAR(v.bulge, bulge, 1e-12);
}

TEST(HpglRead, PenMovesAndNumbers) {
  auto d = read("IN;PU0,0;PD4000,0,4000,4000;");
  ASSERT_EQ(d.contours.size(), 1u);
  EXPECT_FALSE(d.contours[0].closed);
  auto v = vertices(d.contours[0]);
  ASSERT_EQ(v.size(), 3u);
  expect_near(v[0], 0, 0);
  expect_near(v[1], 100, 0);
  expect_near(v[2], 100, 100);
  EXPECT_EQ(d.units_used, geometry::Units::mm);
  EXPECT_EQ(d.units_detected, geometry::Units::mm);
  // The fingerprint is taken over the plot text exactly as given, so the expected value hashes the
  // same string.
  EXPECT_EQ(d.sha256, file_fingerprint("IN;PU0,0;PD4000,0,4000,4000;"));

  struct Case {
    const char* text;
    // One inner list per contour, in drawing order. PA40-80 gives (1, -2) because the minus sign
    // starts a new number without a comma. PR100,0 after a move to 400 ends at 500 units, 12.5 mm.
    // A bare PU splits the run even though the pen goes down again at the same point, while two PD
    // commands in a row continue one contour.
    std::vector<std::vector<std::pair<double, double>>> lines;  // in mm
  } cases[] = {
      {"in;pu;pd40,40;", {{{0, 0}, {1, 1}}}},
      {"IN;PD;PA40-80;", {{{0, 0}, {1, -2}}}},
      {"IN;PD;PA1.2.3,5;", {}},
      {"IN;PU400,0;PD;PR100,0;", {{{10, 0}, {12.5, 0}}}},
      {"IN;PD40,0;PU;PD80,0;", {{{0, 0}, {1, 0}}, {{1, 0}, {2, 0}}}},
      {"IN;PD40,0;PU80,0;PD120,0;", {{{0, 0}, {1, 0}}, {{2, 0}, {3, 0}}}},
      {"IN;PD40,0;PD80,0;", {{{0, 0}, {1, 0}, {2, 0}}}},
      {"IN;PD40,0,80;", {{{0, 0}, {1, 0}}}},  // an odd last number is ignored
      {"IN;PD40,0;SC;PD80,0;", {{{0, 0}, {1, 0}, {2, 0}}}},
      {"IN;PD1e5,0;", {}},  // the letter e ends the numbers: PD holds only 1, no pair
  };
  for (const Case& c : cases) {
    auto got = read(c.text);
    ASSERT_EQ(got.contours.size(), c.lines.size()) << c.text;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      auto v = vertices(got.contours[i]);
      ASSERT_EQ(v.size(), c.lines[i].size()) << c.text;
      for (std::size_t j = 0; j < v.size(); ++j) expect_near(v[j], c.lines[i][j].first, c.lines[i][j].second);
    }
  }
}

TEST(HpglRead, ArcsCirclesAndRectangles) {
  auto quarter = read("IN;PU400,0;PD;AA0,0,90;");
  auto v = vertices(quarter.contours.at(0));
  ASSERT_EQ(v.size(), 2u);
  // A quarter turn is a single piece: 90 degrees over four is 22.5, or pi/8. The bulge sits on the
  // vertex where the piece starts.
  expect_near(v[0], 10, 0, std::tan(std::numbers::pi / 8));
  expect_near(v[1], 0, 10);

  // A piece spans at most half a turn, so 270 degrees becomes two pieces of 135 with equal bulges
  // and three vertices.
  v = vertices(read("IN;PU400,0;PD;AA0,0,270;").contours.at(0));
  ASSERT_EQ(v.size(), 3u);
  EXPECT_NEAR(v[0].bulge, std::tan(135.0 * std::numbers::pi / 180 / 4), 1e-12);
  EXPECT_NEAR(v[1].bulge, v[0].bulge, 1e-12);

  // The three points of this arc lie on one line, so no circle passes through them; the result is
  // a straight segment to the last point.
  v = vertices(read("IN;PU0,0;PD;AT400,0,800,0;").contours.at(0));
  ASSERT_EQ(v.size(), 2u);
  expect_near(v[1], 20, 0);

  // CI with the pen up: a whole circle of two half arcs, pen up at the centre afterwards.
  auto c = read("IN;PU0,0;CI400;PR400,0;PD400,0;");
  ASSERT_EQ(c.contours.size(), 2u);
  v = vertices(c.contours[0]);
  ASSERT_EQ(v.size(), 3u);
  // A bulge of 1 is a half circle, since the tangent of 180/4 degrees is 1.
  expect_near(v[0], 10, 0, 1);
  expect_near(v[1], -10, 0, 1);
  EXPECT_NEAR(v[2].x, 10, 1e-9);
  EXPECT_NEAR(v[2].y, 0, 1e-9);
  v = vertices(c.contours[1]);
  expect_near(v[0], 10, 0);  // the pen moved up from the centre, then drew
  // PR is still in force, so PD400,0 adds 400 units to the 400 already reached and ends at 20 mm,
  // not 10.
  expect_near(v[1], 20, 0);

  // CI0 draws nothing but ends the run.
  EXPECT_EQ(read("IN;PD40,0;CI0;PD80,0;").contours.size(), 2u);

  // The rectangle has five vertices because the first corner is repeated at the end; the third is
  // the corner opposite the start.
  auto r = read("IN;PU0,0;EA400,400;PU40,0;");
  ASSERT_EQ(r.contours.size(), 1u);
  v = vertices(r.contours[0]);
  ASSERT_EQ(v.size(), 5u);
  expect_near(v[2], 10, 10);
  expect_near(v[4], 0, 0);
  // The pen came back up at (0, 0), so PD40,0 afterwards only moved it.
  EXPECT_EQ(read("IN;PU0,0;EA400,400;PD;PD40,0;").contours.size(), 2u);
}

TEST(HpglRead, HugeSweepsAreLimitedToOneTurnAndTheRemainder) {
  // 7290 degrees is twenty turns and 90 degrees. Whole turns beyond the first are dropped, leaving
  // 450 degrees in three pieces of 150, and the end point stays where the full sweep would have
  // put it.
  auto twenty = read("IN;PU400,0;PD;AA0,0,7290;");
  auto v = vertices(twenty.contours.at(0));
  ASSERT_EQ(v.size(), 4u);  // one turn and a quarter in three pieces
  expect_near(v[3], 0, 10);
  EXPECT_NEAR(v[0].bulge, std::tan(2.5 * std::numbers::pi / 3 / 4), 1e-12);
  // 810 degrees is kept whole: at no more than 180 degrees a piece it needs five, hence six
  // vertices.
  EXPECT_EQ(vertices(read("IN;PU400,0;PD;AA0,0,810;").contours.at(0)).size(), 6u);  // five pieces
  v = vertices(read("IN;PU400,0;PD;AA0,0,450;").contours.at(0));
  ASSERT_EQ(v.size(), 4u);
  expect_near(v[3], 0, 10);
  // "1e300" would read as 1 and the letter e; 1 followed by 300 zeros is the huge sweep.
  const std::size_t huge = vertices(read("IN;PU400,0;PD;AA0,0,1" + std::string(300, '0') + ";").contours.at(0)).size();
  // One turn plus a remainder below 360 degrees stays under 720, so four pieces are enough. The
  // exact remainder of so large a number is left open.
  EXPECT_GE(huge, 4u);
  EXPECT_LE(huge, 5u);
}

TEST(HpglRead, LabelsCommentsWarningsAndRefusals) {
  // Pen commands inside labels and comments must not draw. The first label ends at the \003
  // character, DT* then makes the asterisk the terminator, and CO covers both quoted and bare
  // text. Only 40, 80 and 120 are drawn, which with the start gives four vertices in one unbroken
  // contour.
  auto d = read("IN;PD40,0;LBPD400,400\003PD80,0;DT*;LBtext PD1,1*;CO\"PD9,9\";CO PD5,5;PD120,0;");
  ASSERT_EQ(d.contours.size(), 1u);
  EXPECT_EQ(vertices(d.contours[0]).size(), 4u);
  ASSERT_EQ(d.issues.size(), 1u);
  EXPECT_EQ(d.issues[0].message, "Skipped 2 text labels. Turn text into outlines before exporting.");
  EXPECT_EQ(d.issues[0].severity, geometry::Severity::Warning);
  EXPECT_EQ(d.issues[0].code, geometry::IssueCode::UnsupportedEntity);

  d = read("IN;RA100,100;FP;RA;FP;LBx\003;");
  // A skipped command is named once however often it occurs, in order of first appearance, and the
  // label count follows as an issue of its own.
  ASSERT_EQ(d.issues.size(), 2u);
  EXPECT_EQ(d.issues[0].message, "Skipped what Torvane can't cut from this plot file: RA, FP. Export outlines only.");
  EXPECT_EQ(d.issues[1].message, "Skipped 1 text label. Turn text into outlines before exporting.");

  struct Refusal {
    const char* text;
    const char* detail;
  } refusals[] = {
      {"", "it has no pen moves (IN, SP, PU, PD, PA, PR)"},
      {"CO\"only a comment\";LBlabel\003", "it has no pen moves (IN, SP, PU, PD, PA, PR)"},
      {"IN;PD40,0;SC0,100,0,100;",
       "it scales to user units (SC), which Torvane can't place on the sheet. Export it in plotter units"},
  };
  for (const Refusal& r : refusals) {
    // Called directly because the read helper would count the expected refusal as a failure.
    auto got = read_hpgl(r.text);
    ASSERT_FALSE(got.has_value()) << r.text;
    EXPECT_EQ(got.error(), (ImportError{ImportError::Hpgl{r.detail}})) << r.text;
  }
}

}  // namespace
}  // namespace torvane::io
