/*
 * Reads DXF bytes with read_dxf and checks the drawing that comes back: its units, contours, marks
 * and features, the issues it reports and the errors it ends with. Small helpers write single
 * records as group-code lines, dxf() wraps them in HEADER, BLOCKS and ENTITIES sections, and
 * read_ok() reads the result. Issues are then picked by code and compared as whole sentences in
 * order, so a change of wording or sorting shows up here. Input that must fail goes to read_dxf
 * directly, or to read_dxf_with_loader with a loader that throws. Only the comparison of text and
 * binary DXF uses files from disk.
 */
#include "io/dxf_read.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

#include "io/pline_make.hpp"

namespace torvane::io {
namespace {

using geometry::IssueCode;
using geometry::Units;

// Binary mode keeps the bytes as they are on disk, which both the fingerprint and the binary DXF
// depend on. A missing file gives an empty string and a failed expectation with its name, but the
// test goes on.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(TORVANE_TEST_DATA) + "/dxf_read/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_FALSE(s.str().empty()) << name;
  return s.str();
}

// A text DXF with the given header pairs, BLOCKS records and ENTITIES records.
std::string dxf(const std::string& header, const std::string& entities,
                const std::string& blocks = "") {
  // The pieces are glued together as they are, so each must consist of whole pairs and end with a
  // newline. Otherwise the following "0" would join its last line and shift codes against values.
  std::string out = "0\nSECTION\n2\nHEADER\n" + header + "0\nENDSEC\n";
  if (!blocks.empty()) out += "0\nSECTION\n2\nBLOCKS\n" + blocks + "0\nENDSEC\n";
  return out + "0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n";
}

// With this header the unit factor is 1 and no UnitsMissing issue appears, so coordinates and
// issue lists can be compared directly.
const std::string mm = "9\n$INSUNITS\n70\n4\n";

std::string line(const std::string& layer, double x1, double y1, double x2, double y2) {
  // std::to_string writes six fixed decimals and no exponent: 5e8 becomes 500000000.000000, and
  // anything finer than a millionth is lost.
  return "0\nLINE\n8\n" + layer + "\n10\n" + std::to_string(x1) + "\n20\n" + std::to_string(y1) +
         "\n11\n" + std::to_string(x2) + "\n21\n" + std::to_string(y2) + "\n";
}

// The extra pairs go before the text value and must be whole, such as "67\n1\n" for paper space.
std::string text(const std::string& layer, const std::string& extra = "") {
  return "0\nTEXT\n8\n" + layer + "\n" + extra + "1\nhello\n";
}

// The base point is 0,0, so an INSERT at the origin leaves the contents where they were drawn.
std::string block(const std::string& name, const std::string& entities) {
  return "0\nBLOCK\n8\n0\n2\n" + name + "\n70\n0\n10\n0\n20\n0\n" + entities + "0\nENDBLK\n8\n0\n";
}

// The INSERT is on CUT, the layer that block entities on layer "0" end up on. The extra pairs
// carry array counts and spacings or scale factors.
std::string insert(const std::string& name, const std::string& extra = "") {
  return "0\nINSERT\n8\nCUT\n2\n" + name + "\n10\n0\n20\n0\n" + extra;
}

// Keeps the order of the issues, so expected lists must follow the order in which the reader
// reports them.
std::vector<std::string> messages(const ImportedDrawing& d, IssueCode code) {
  std::vector<std::string> out;
  for (const auto& i : d.issues) {
    if (i.code == code) out.push_back(i.message);
  }
  return out;
}

// A failed read is recorded and an empty drawing returned, so the caller can go on without
// touching a missing value. Tests that index into contours should therefore assert the size first.
ImportedDrawing read_ok(const std::string& bytes, const ImportOptions& options = default_import_layers()) {
  auto r = read_dxf(bytes, options);
  EXPECT_TRUE(r.has_value()) << (r ? "" : import_error_text(r.error()));
  return r ? *r : ImportedDrawing{};
}

TEST(DxfRead, UnitTable) {
  struct Case {
    const char* header;
    std::optional<Units> detected;
    double x;  // the line's end at 2 drawing units, in mm
  };
  // x is 2 times the unit's size in mm: 2 x 25.4 = 50.8 for inches, 2 x 1000 for metres. The last
  // four rows detect no unit, whether the variable is absent or has a code the reader does not
  // take, and fall back to the inches of the default options.
  const Case cases[] = {
      {"9\n$INSUNITS\n70\n4\n", Units::mm, 2},
      {"9\n$INSUNITS\n70\n1\n", Units::in, 50.8},
      {"9\n$INSUNITS\n70\n6\n", Units::m, 2000},
      {"9\n$INSUNITS\n70\n14\n", Units::dm, 200},
      {"", std::nullopt, 50.8},
      {"9\n$INSUNITS\n70\n0\n", std::nullopt, 50.8},
      {"9\n$INSUNITS\n70\n3\n", std::nullopt, 50.8},
      {"9\n$INSUNITS\n70\n7\n", std::nullopt, 50.8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    const ImportedDrawing d = read_ok(dxf(c.header, line("CUT", 0, 0, 2, 0)));
    EXPECT_EQ(d.units_detected, c.detected);
    EXPECT_EQ(d.units_used, c.detected.value_or(Units::in));
    ASSERT_EQ(d.contours.size(), 1u);
    EXPECT_DOUBLE_EQ(d.contours[0].vertices[1].x, c.x);
    const auto w = messages(d, IssueCode::UnitsMissing);
    if (c.detected) {
      // A known unit must leave the issue list entirely empty, not just free of the units warning.
      EXPECT_TRUE(d.issues.empty());
    } else {
      EXPECT_EQ(w, std::vector<std::string>{
                       "This file doesn't say what units it uses, so it was read as inches."});
    }
  }
  // The fallback comes from the options and is named in the warning: 2 units read as centimeters
  // end at 20 mm.
  ImportOptions cm = default_import_layers();
  cm.fallback_units = Units::cm;
  const ImportedDrawing d = read_ok(dxf("", line("CUT", 0, 0, 2, 0)), cm);
  EXPECT_EQ(d.units_used, Units::cm);
  EXPECT_DOUBLE_EQ(d.contours[0].vertices[1].x, 20);
  EXPECT_EQ(messages(d, IssueCode::UnitsMissing),
            std::vector<std::string>{
                "This file doesn't say what units it uses, so it was read as centimeters."});
}

TEST(DxfRead, SkippedKindsInTextAndBinary) {
  const std::string text_bytes = fixture("texts_and_face.dxf");
  const ImportedDrawing t = read_ok(text_bytes);
  EXPECT_EQ(messages(t, IssueCode::UnsupportedEntity),
            (std::vector<std::string>{"Skipped 1 3DFACE entity.", "Skipped 3 TEXT entities."}));
  EXPECT_EQ(t.contours.size(), 1u);
  // The fingerprint is that of the whole input, byte for byte.
  EXPECT_EQ(t.sha256, file_fingerprint(text_bytes));
  EXPECT_EQ(t.units_detected, Units::mm);

  // The binary twin counts the 3DFACE only as "other". The raw scan, which keeps exact type names,
  // does not accept binary input. The geometry must still come out the same.
  const ImportedDrawing b = read_ok(fixture("texts_and_face_binary.dxf"));
  EXPECT_EQ(messages(b, IssueCode::UnsupportedEntity),
            (std::vector<std::string>{"Skipped 3 TEXT entities.", "Skipped 1 other entity."}));
  EXPECT_EQ(b.contours, t.contours);
}

TEST(DxfRead, WhatIsReportedAndWhatIsDropped) {
  struct Case {
    const char* what;
    std::string entities;
    std::vector<std::string> want;
  };
  // Each case gets block B, but its line only enters the drawing where an INSERT names it.
  const std::string blocks = block("B", line("0", 0, 0, 1, 0));
  // An empty list means the entity is dropped without a word, as on an ignored layer or in paper
  // space. The two circles have normals along X and along Y, yet share one count because the
  // reason is the same. Of the records after the INSERT only the ATTRIB is reported, not the
  // SEQEND that closes the list.
  const Case cases[] = {
      {"ignored layer", text("TEXT"), {}},
      {"paper space", text("CUT", "67\n1\n"), {}},
      {"invisible, still seen by the raw pass", text("CUT", "60\n1\n"), {"Skipped 1 TEXT entity."}},
      {"attributes after an INSERT",
       insert("B", "66\n1\n") + "0\nATTRIB\n8\nCUT\n2\nTAG\n1\nv\n0\nSEQEND\n8\nCUT\n",
       {"Skipped 1 ATTRIB entity."}},
      {"raw types are exact", "0\nHatch\n8\nCUT\n", {"Skipped 1 Hatch entity."}},
      {"not flat, counted by reason",
       "0\nCIRCLE\n8\nCUT\n10\n0\n20\n0\n40\n1\n210\n1\n220\n0\n230\n0\n" +
           std::string("0\nCIRCLE\n8\nCUT\n10\n0\n20\n0\n40\n1\n210\n0\n220\n1\n230\n0\n"),
       {"Skipped 2 CIRCLE entities (not flat in the XY plane)."}},
      {"missing block", insert("NOPE"), {"Skipped 1 INSERT entity (its block is missing)."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ImportedDrawing d = read_ok(dxf(mm, c.entities, blocks));
    EXPECT_EQ(messages(d, IssueCode::UnsupportedEntity), c.want);
  }
}

TEST(DxfRead, BlocksThroughTheReader) {
  // A TEXT in a 2 x 3 array counts six times; layer "0" takes the INSERT's layer.
  const std::string grid = insert("T", "70\n3\n71\n2\n44\n10\n45\n10\n");
  // 3 rows x 2 columns make 6 copies. The block's second TEXT is on the ignored NOTES layer and
  // adds nothing, so the count is 6 and not 12. The line inside gives one contour per copy.
  ImportedDrawing d = read_ok(
      dxf(mm, grid, block("T", text("0") + line("0", 0, 0, 1, 0) + text("NOTES"))));
  EXPECT_EQ(messages(d, IssueCode::UnsupportedEntity),
            std::vector<std::string>{"Skipped 6 TEXT entities."});
  EXPECT_EQ(d.contours.size(), 6u);

  // The 1000 x 1000 array spends the copy budget: one report, nothing kept
  // from it, and the entities outside blocks are still read; the INSERT after
  // it needs a copy too.
  const std::string huge = insert("L", "70\n1000\n71\n1000\n44\n1\n45\n1\n");
  d = read_ok(dxf(mm, line("CUT", 0, 0, 5, 0) + huge + line("MARK", 0, 0, 1, 1) + insert("L"),
                  block("L", line("0", 0, 0, 1, 0))));
  // The count is of INSERT records, not copies: the array of a million counts as one and the
  // single INSERT after it as the other.
  EXPECT_EQ(messages(d, IssueCode::UnsupportedEntity),
            std::vector<std::string>{"Skipped 2 INSERT entities (too many copies)."});
  ASSERT_EQ(d.contours.size(), 1u);
  EXPECT_EQ(d.contours[0].vertices[1].x, 5);
  // The MARK line comes after the array in the file, so reading went on past the spent budget.
  EXPECT_EQ(d.marks.size(), 1u);
}

TEST(DxfRead, FeatureLayersAndNameWarnings) {
  ImportOptions by_name = default_import_layers();
  by_name.classify_by_name = true;
  // The two spellings of the drill layer differ only in case, and the POCKETX lines are split up
  // by other entities. The line in block P sits on layer "0" and so lands on CUT through the
  // INSERT.
  const std::string bytes =
      dxf("9\n$INSUNITS\n70\n1\n", line("POCKETX", 0, 0, 1, 0) + line("POCKETX", 0, 0, 2, 0) +
                                       line("Drill_0.5", 0, 0, 1, 1) + line("DRILL_0.5", 1, 1, 2, 2) +
                                       insert("P") + line("POCKETX", 0, 0, 3, 0),
          block("P", line("0", 0, 0, 4, 0)));
  ImportedDrawing d = read_ok(bytes, by_name);
  // One warning for the layer, although three lines lie on it.
  EXPECT_EQ(messages(d, IssueCode::FeaturesLeftOut),
            std::vector<std::string>{milled_layer_warning("POCKETX").message});
  // Three POCKETX lines and the one from block P. A layer that is warned about still keeps its
  // lines as contours, while the drill lines move to the feature.
  EXPECT_EQ(d.contours.size(), 4u);
  ASSERT_EQ(d.features.size(), 1u);
  // Both spellings form one group, which keeps the name seen first.
  EXPECT_EQ(d.features[0].layer, "Drill_0.5");
  EXPECT_EQ(d.features[0].kind, geometry::FeatureKind::Drill);
  ASSERT_TRUE(d.features[0].depth_mm.has_value());
  // The number in the layer name is in drawing units: 0.5 in x 25.4 = 12.7 mm.
  EXPECT_DOUBLE_EQ(*d.features[0].depth_mm, 0.5 * 25.4);
  EXPECT_EQ(d.features[0].contours.size(), 2u);

  // Without classify_by_name the same bytes give neither features nor warnings about layer names.
  d = read_ok(bytes);
  EXPECT_TRUE(messages(d, IssueCode::FeaturesLeftOut).empty());
  EXPECT_TRUE(d.features.empty());
}

TEST(DxfRead, FeatureDepthsInMillimetres) {
  // One group for each way a depth can be given. A takes the drawing's factor: 2 x 25.4 = 50.8 mm.
  // B brings its own: 10 x 0.3 = 3 mm, whatever the drawing uses. C goes through, which has no
  // number, so its depth stays empty.
  const std::vector<FeatureLayerGroup> groups = {
      {{LayerDepth{LayerDepth::InDrawingUnits{2}}, false, geometry::FeatureKind::Pocket}, "A", {}},
      {{LayerDepth{LayerDepth::WithUnit{10, 0.3}}, true, geometry::FeatureKind::Engrave}, "B", {}},
      {{LayerDepth{LayerDepth::Through{}}, false, geometry::FeatureKind::Drill}, "C",
       {line_pline({0, 0}, {1, 0})}},
  };
  // The results keep the order of the groups, and layer, kind, contours and the unread-text flag
  // are carried over.
  const std::vector<FeatureLayer> f = resolve_feature_depths(groups, 25.4);
  ASSERT_EQ(f.size(), 3u);
  EXPECT_DOUBLE_EQ(*f[0].depth_mm, 50.8);
  EXPECT_DOUBLE_EQ(*f[1].depth_mm, 3.0);
  EXPECT_TRUE(f[1].has_unread_text);
  EXPECT_EQ(f[1].kind, geometry::FeatureKind::Engrave);
  EXPECT_FALSE(f[2].depth_mm.has_value());
  EXPECT_EQ(f[2].contours.size(), 1u);
  EXPECT_EQ(f[2].layer, "C");
}

// Two loaders that throw instead of returning an error: one a runtime_error, the other bad_alloc,
// which is not derived from it.
expected<DxfDrawing, std::string> throwing_loader(std::string_view) {
  throw std::runtime_error("inside the loader");
}
expected<DxfDrawing, std::string> starving_loader(std::string_view) { throw std::bad_alloc(); }

TEST(DxfRead, Failures) {
  const ImportOptions o = default_import_layers();
  // The BLOCKS text has no ENDBLK, so the ENDSEC that dxf() adds arrives while the block is still
  // open.
  auto r = read_dxf(dxf(mm, line("CUT", 0, 0, 1, 0), "0\nBLOCK\n2\nB\n" + line("0", 0, 0, 1, 0)), o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ImportError{ImportError::DxfDamaged{"a block definition never ends"}});
  // The block check reads the whole text in the loader's one pass, past
  // where the loader stopped: a block that never ends is told before what
  // stopped it.
  const std::string open_block = "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nB\n" + line("0", 0, 0, 1, 0);
  // The first two inputs also hold something that stops the loader, yet the error must name the
  // open block. The third holds a complete drawing, and the open block after its EOF still makes
  // the read fail.
  for (const std::string& bytes : {
           "0\nSECTION\n2\nENTITIES\nabc\nLINE\n0\nENDSEC\n" + open_block,  // a code that is no number
           "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\nx\n0\nENDSEC\n" + open_block,  // a value that is none
           dxf(mm, line("CUT", 0, 0, 1, 0)) + open_block,  // after the EOF
       }) {
    r = read_dxf(bytes, o);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ImportError{ImportError::DxfDamaged{"a block definition never ends"}});
  }

  r = read_dxf("\x01\x02 this is no drawing\n\xff", o);
  ASSERT_FALSE(r);
  // Bytes that are no DXF give the Dxf error with some text in it. Only its presence is checked,
  // so the loader's wording may change.
  EXPECT_TRUE(std::holds_alternative<ImportError::Dxf>(r.error().value));
  EXPECT_FALSE(std::get<ImportError::Dxf>(r.error().value).error.empty());

  // The input itself is fine, so the failure can only come from the loader. Neither exception may
  // leave read_dxf_with_loader; both become DxfReaderFailed.
  for (DxfLoader loader : {&throwing_loader, &starving_loader}) {
    r = read_dxf_with_loader(dxf(mm, ""), o, {}, loader);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ImportError{ImportError::DxfReaderFailed{}});
  }
}

// Geometry beyond 1,000 km (after the unit factor and block transforms) is
// dropped with an issue, so no number that overflows reaches a part.
TEST(DxfRead, FarGeometryIsSkipped) {
  // Takes the numbers as strings so that exponents reach the reader as written, which line()
  // cannot do.
  const auto raw_line = [](const char* x1, const char* y1, const char* x2, const char* y2) {
    return std::string("0\nLINE\n8\nCUT\n10\n") + x1 + "\n20\n" + y1 + "\n11\n" + x2 + "\n21\n" + y2 + "\n";
  };
  const std::string square = raw_line("-1e300", "-1e300", "1e300", "-1e300") + raw_line("1e300", "-1e300", "1e300", "1e300") +
                             raw_line("1e300", "1e300", "-1e300", "1e300") + raw_line("-1e300", "1e300", "-1e300", "-1e300");
  const std::string circle = "0\nCIRCLE\n8\nCUT\n10\n0\n20\n0\n40\n1e300\n";
  // Each end fits in a double, but the distance between them, 2e308, is over the largest double of
  // about 1.8e308 and would become infinite.
  const std::string there_and_back = raw_line("1e308", "0", "-1e308", "0");
  // The block's line is only one unit long in each direction and gets too far by the scale of
  // 1e300. It is reported as an INSERT, not as a LINE.
  const std::string scaled = insert("B", "41\n1e300\n42\n1e300\n");
  const std::string near = line("CUT", 0, 0, 5e8, 0);  // 500 km: kept
  // Curves whose flattening would run on: skipped before they are flattened.
  const std::string ellipse =
      "0\nELLIPSE\n8\nCUT\n10\n0\n20\n0\n11\n1e300\n21\n0\n40\n0.5\n41\n0\n42\n6.283185307179586\n";
  // Degree 3 with four control points needs 4 + 3 + 1 = 8 knots, so the spline is well formed and
  // is left out for its distance alone.
  std::string spline = "0\nSPLINE\n8\nCUT\n71\n3\n";
  for (double k : {0, 0, 0, 0, 1, 1, 1, 1}) spline += "40\n" + std::to_string(k) + "\n";
  for (const char* x : {"0", "1e30", "-1e30", "0"}) spline += std::string("10\n") + x + "\n20\n1e30\n30\n0\n";
  ImportedDrawing d = read_ok(dxf(mm, square + circle + there_and_back + scaled + near + ellipse + spline,
                                  block("B", line("0", 0, 0, 1, 1))));
  // Issues are sorted by type name, not by place in the file, where the lines come first. The 5
  // lines are the square's four sides and the one that runs there and back.
  EXPECT_EQ(messages(d, IssueCode::UnsupportedEntity),
            (std::vector<std::string>{"1 CIRCLE entity lies more than 1,000 km from the origin; it was skipped.",
                                      "1 ELLIPSE entity lies more than 1,000 km from the origin; it was skipped.",
                                      "1 INSERT entity lies more than 1,000 km from the origin; it was skipped.",
                                      "5 LINE entities lie more than 1,000 km from the origin; they were skipped.",
                                      "1 SPLINE entity lies more than 1,000 km from the origin; it was skipped."}));
  ASSERT_EQ(d.contours.size(), 1u);
  EXPECT_EQ(d.contours[0].vertices[1].x, 5e8);
  // The unit factor counts: 5e7 inches are 1,270 km.
  d = read_ok(dxf("9\n$INSUNITS\n70\n1\n", line("CUT", 0, 0, 5e7, 0)));
  EXPECT_TRUE(d.contours.empty());
  EXPECT_EQ(messages(d, IssueCode::UnsupportedEntity),
            std::vector<std::string>{"1 LINE entity lies more than 1,000 km from the origin; it was skipped."});
}

// A spline given by fit points alone is the curve through them, closed when
// its flags say so; with neither fit nor control points it is skipped.
TEST(DxfRead, FitPointSplines) {
  // Of the flags only bit 1, closed, changes between the calls; 8 marks the curve as planar. Code
  // 74 announces the four fit points written by the loop, where each string starts with the x
  // value for the code 11 put before it.
  const auto spline = [](int flags, const std::string& tangents) {
    std::string s = "0\nSPLINE\n8\nCUT\n70\n" + std::to_string(flags) + "\n71\n3\n74\n4\n" + tangents;
    for (const char* xy : {"0\n21\n0", "40\n21\n20", "80\n21\n-5", "120\n21\n10"}) {
      s += std::string("11\n") + xy + "\n31\n0\n";
    }
    return s;
  };
  // Start tangent (0, 1) in codes 12 to 32 and end tangent (1, 0) in codes 13 to 33. The curve
  // must meet its fit points with or without them.
  const std::string tangents = "12\n0\n22\n1\n32\n0\n13\n1\n23\n0\n33\n0\n";
  for (const std::string& t : {std::string(), tangents}) {
    SCOPED_TRACE(t.empty() ? "no tangents" : "tangents");
    const ImportedDrawing open = read_ok(dxf(mm, spline(8, t)));
    EXPECT_TRUE(open.issues.empty());
    ASSERT_EQ(open.contours.size(), 1u);
    const kernel::Pline& c = open.contours[0];
    EXPECT_FALSE(c.closed);
    // The ends must match the first and last fit points exactly. The inner ones fall between
    // vertices of the flattened curve, so they are allowed 0.01 mm.
    EXPECT_EQ(kernel::vertex_point(c.vertices.front()), (kernel::P{0, 0}));
    EXPECT_EQ(kernel::vertex_point(c.vertices.back()), (kernel::P{120, 10}));
    for (const kernel::P fit : {kernel::P{40, 20}, kernel::P{80, -5}}) {
      EXPECT_LE(kernel::pline_closest_point(c, fit)->distance, 0.01);
    }
    const ImportedDrawing closed = read_ok(dxf(mm, spline(1 | 8, t)));
    ASSERT_EQ(closed.contours.size(), 1u);
    EXPECT_TRUE(closed.contours[0].closed);
    // Closing the curve must not drop the last fit point: it still has to lie on the outline.
    EXPECT_LE(kernel::pline_closest_point(closed.contours[0], {120, 10})->distance, 0.01);
  }
  // A single fit point defines no curve, so this is treated as having none.
  const ImportedDrawing neither = read_ok(dxf(mm, "0\nSPLINE\n8\nCUT\n71\n3\n11\n5\n21\n5\n"));
  EXPECT_EQ(messages(neither, IssueCode::UnsupportedEntity),
            std::vector<std::string>{"Skipped 1 SPLINE entity (no control points)."});
}

TEST(DxfRead, VertexBudgetIsASafetyLimit) {
  const ImportOptions o = default_import_layers();
  // Three 2-vertex lines, two of them in a block: 6 vertices.
  const std::string bytes =
      dxf(mm, line("CUT", 0, 0, 1, 0) + insert("B", "70\n2\n44\n5\n"), block("B", line("0", 0, 0, 1, 0)));
  // The limit itself is allowed: 2 vertices from the plain line and 2 x 2 from the two copies make
  // exactly 6. With a limit of 5 the whole read fails, and no partial drawing comes back.
  EXPECT_TRUE(read_dxf(bytes, o, DxfReadLimits{6}));
  auto r = read_dxf(bytes, o, DxfReadLimits{5});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ImportError{ImportError::DxfDamaged{
                           "it holds more geometry than Torvane can read (over 5 vertices)"}});
  // An ellipse of 100 km that takes more vertices than the budget stops at
  // it instead of flattening on (one beyond 1,000 km is skipped before).
  const std::string ellipse =
      "0\nELLIPSE\n8\nCUT\n10\n0\n20\n0\n11\n1e8\n21\n0\n40\n0.5\n41\n0\n42\n6.283185307179586\n";
  // The ellipse's half axis of 1e8 mm is within the distance limit, so only the vertex budget can
  // stop it. The message writes the budget with a thousands separator.
  r = read_dxf(dxf(mm, ellipse), o, DxfReadLimits{1000});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ImportError{ImportError::DxfDamaged{
                           "it holds more geometry than Torvane can read (over 1,000 vertices)"}});
}

}  // namespace
}  // namespace torvane::io
