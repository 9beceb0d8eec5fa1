// The part members in JSON: drawing source and units, contours and their whole
// numbers, marks, open lines, edge bevels with the six bevel shapes, and
// issues; object and positional forms on both read roads and the writers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "geometry/json_part_members.hpp"
#include "geometry/tests/json_roads.hpp"

namespace {

using namespace torvane::geometry;
using namespace torvane::geometry::testing;
using torvane::kernel::P;
using torvane::kernel::Pline;

// One input with its expected outcome on each road: read straight from text, or from an already
// parsed JSON value. The roads are listed apart because they differ on repeated keys, surplus
// array elements and some type messages.
struct Case {
  std::string text;
  std::string text_road;  // "ok" or the message
  std::string value_road; // empty: the same as the text road
};

// Compares whole messages, so a change of wording in a reader fails here as well as a change in
// what is accepted.
template <class T>
void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    auto r = read_both<T>(c.text);
    EXPECT_EQ(outcome(r.text), c.text_road) << c.text;
    EXPECT_EQ(outcome(r.value), c.value_road.empty() ? c.text_road : c.value_road) << c.text;
  }
}

// Reads on both roads, expecting success and the same record on each.
template <class T>
T read_ok(const std::string& text) {
  auto r = read_both<T>(text);
  EXPECT_TRUE(r.text) << text << ": " << (r.text ? "" : r.text.error().message);
  EXPECT_TRUE(r.value) << text << ": " << (r.value ? "" : r.value.error().message);
  // T must be default constructible: the blank record lets the test carry on after a failed read,
  // where dereferencing would not be possible.
  if (!r.text || !r.value) return T{};
  EXPECT_EQ(*r.text, *r.value) << text;
  return *r.text;
}

// Gives the form without spaces or a final newline, which the expected strings match byte for
// byte.
template <class T>
std::string compact(const T& v) {
  return *json::write_text(v, json::Style::compact);
}

// Three corners and closed, so the shape is really a triangle; the mark test counts on these 3
// vertices.
const std::string square = R"({"closed": true, "vertices": [[0, 0, 0], [10, 0, 0], [10, 10, 0]]})";
const std::string v30 = R"({"V": {"angle_deg": 30}})";

TEST(JsonPartSource, UnitsAndTheirSpellings) {
  // A null unit means none was detected. Key order does not matter, and the positional form gives
  // the same record.
  auto none = read_ok<PartSource>(R"({"file_name": "a.dxf", "sha256": "ab", "units_detected": null})");
  EXPECT_EQ(none, (PartSource{"a.dxf", "ab", std::nullopt}));
  EXPECT_EQ(read_ok<PartSource>(R"({"sha256": "ab", "file_name": "a.dxf"})"), none);
  EXPECT_EQ(read_ok<PartSource>(R"(["a.dxf", "ab", null])"), none);
  // The unit key is written even when unset, unlike the depth of an X or K bevel, which is left
  // out.
  EXPECT_EQ(compact(none), R"({"file_name":"a.dxf","sha256":"ab","units_detected":null})");
  // A unit may also be given as a one-key object holding null, the same as the plain string "mm".
  EXPECT_EQ(read_ok<PartSource>(R"({"file_name": "", "sha256": "", "units_detected": {"mm": null}})")
                .units_detected,
            Units::mm);

  const std::string units_list = "one of `in`, `ft`, `yd`, `mil`, `uin`, `mm`, `cm`, `dm`, `m`, `um`";
  // Takes raw JSON, so a row can supply a number or an object in place of a name.
  auto with_units = [](const std::string& u) {
    return R"({"file_name": "a", "sha256": "b", "units_detected": )" + u + "}";
  };
  // Unit names must match exactly, with no aliases and no change of case. The repeated key passes
  // on the value road because parsing has already merged the two entries. In the positional form
  // the unit may not be left off, so two elements fail at index 2.
  expect_cases<PartSource>({
      {with_units(R"("inch")"), "unknown variant `inch`, expected " + units_list, ""},
      {with_units(R"("MM")"), "unknown variant `MM`, expected " + units_list, ""},
      {with_units(R"({"mm": null, "cm": null})"), "invalid value: map, expected map with a single key", ""},
      {with_units(R"({"mm": 1})"), "invalid type: integer `1`, expected unit", ""},
      {with_units("5"), "expected value", "invalid type: integer `5`, expected string or map"},
      {R"({"file_name": "a", "sha256": "b", "units_detected": null, "units_detected": "mm"})",
       "duplicate field `units_detected`", "ok"},
      {R"({"file_name": "a", "units_detected": "mm"})", "missing field `sha256`", ""},
      {R"(["a", "b"])", "invalid length 2, expected struct PartSource with 3 elements", ""},
      {R"({"file_name": 1, "sha256": "b"})", "invalid type: integer `1`, expected a string", ""},
  });

  // Every unit is written under its own name and read back.
  const char* names[] = {"in", "ft", "yd", "mil", "uin", "mm", "cm", "dm", "m", "um"};
  // The index is cast to Units, so the names above must stand in enumerator order, and a new unit
  // needs both a name there and a higher bound here.
  for (int i = 0; i < 10; ++i) {
    PartSource s{"f", "d", static_cast<Units>(i)};
    std::string text = compact(s);
    EXPECT_EQ(text, std::string(R"({"file_name":"f","sha256":"d","units_detected":")") + names[i] + "\"}");
    EXPECT_EQ(read_ok<PartSource>(text), s);
  }
}

TEST(JsonContour, WholeNumbersRolesAndPolylines) {
  // All three parts are raw JSON, so a row can spoil one and leave the others valid.
  auto contour = [](const std::string& id, const std::string& role = R"("Outer")",
                    const std::string& pline = square) {
    return R"({"id": )" + id + R"(, "pline": )" + pline + R"(, "role": )" + role + "}";
  };
  // This is 2^32 - 1, the largest id that fits in 32 bits; one more is refused in the first row
  // below.
  EXPECT_EQ(read_ok<Contour>(contour("4294967295")).id, 4294967295u);
  // A hole stored as a part's outline is read as it is.
  EXPECT_EQ(read_ok<Contour>(contour("0", R"("Hole")")).role, ContourRole::Hole);
  EXPECT_EQ(read_ok<Contour>("[3, " + square + R"(, {"Hole": null}])").id, 3u);
  // A number with a point or an exponent counts as floating point even if its value is whole, so
  // 7.0 and 7e0 are both refused, and both are reported as 7.0. An integer out of range is an
  // "invalid value", while any other kind of number or a string is an "invalid type". A bulge
  // beyond 1 is refused by the polyline inside the contour.
  expect_cases<Contour>({
      {contour("4294967296"), "invalid value: integer `4294967296`, expected u32", ""},
      {contour("-1"), "invalid value: integer `-1`, expected u32", ""},
      {contour("7.0"), "invalid type: floating point `7.0`, expected u32", ""},
      {contour("7e0"), "invalid type: floating point `7.0`, expected u32", ""},
      {contour(R"("7")"), R"(invalid type: string "7", expected u32)", ""},
      {contour("1", R"("hole")"), "unknown variant `hole`, expected `Outer` or `Hole`", ""},
      {contour("1", "null"), "expected value", "invalid type: null, expected string or map"},
      {contour("1", R"("Outer")", R"({"closed": true, "vertices": [[0, 0, 1.5]]})"),
       "polyline bulge is outside -1..=1", ""},
      {R"({"id": 1, "pline": )" + square + "}", "missing field `role`", ""},
      {"[1, " + square + "]", "invalid length 2, expected struct Contour with 3 elements", ""},
  });
  // A single open vertex is enough for the writer, which does not ask for a usable contour.
  Contour c{4294967295u, Pline{{{1, 2, 0}}, false}, ContourRole::Hole};
  EXPECT_EQ(compact(c),
            R"({"id":4294967295,"pline":{"closed":false,"vertices":[[1.0,2.0,0.0]]},"role":"Hole"})");
}

TEST(JsonMarkAndOpenLine, RequiredPointAndSkippedKeys) {
  // The layer is an unknown key for a mark: it is skipped on reading, so it must not turn up again
  // on writing.
  Mark mark = read_ok<Mark>(R"({"layer": "ETCH", "pline": )" + square + "}");
  EXPECT_EQ(mark.pline.vertices.size(), 3u);
  EXPECT_EQ(compact(mark).find("layer"), std::string::npos);
  // With one field, the positional form is an array of one element, which must not be confused
  // with the polyline itself.
  EXPECT_EQ(read_ok<Mark>("[" + square + "]"), mark);

  // The point is given here as a two-element array; the issue test below reads one as an object.
  OpenLine line = read_ok<OpenLine>(R"({"pline": )" + square + R"(, "at": [5, 0]})");
  EXPECT_EQ(line.at, (P{5, 0}));
  // The point has no default: leaving it out and giving null are both errors, each with its own
  // message.
  expect_cases<OpenLine>({
      {R"({"pline": )" + square + "}", "missing field `at`", ""},
      {R"({"pline": )" + square + R"(, "at": null})", "invalid type: null, expected struct P", ""},
      {"[" + square + "]", "invalid length 1, expected struct OpenLine with 2 elements", ""},
  });
  // A surplus element is found by the text road as characters left over where the array should
  // close, and by the value road by counting.
  expect_cases<Mark>({
      {"[]", "invalid length 0, expected struct Mark with 1 element", ""},
      {"[" + square + ", 1]", "trailing characters", "invalid length 2, expected fewer elements in array"},
  });
}

TEST(JsonBevel, TheOneKeyObjectAndItsRefusals) {
  Bevel b = read_ok<Bevel>(v30);
  EXPECT_EQ(b, Bevel{Bevel::V{30}});
  // Unknown keys inside the shape are skipped, nested values included, even when they come before
  // the angle.
  EXPECT_EQ(read_ok<Bevel>(R"({"V": {"note": [1, {"x": null}], "angle_deg": 30}})"), b);

  const std::string six = "one of `V`, `A`, `YTop`, `YBottom`, `X`, `K`";
  // Both no key and more than one key give this message, since the key itself selects the shape.
  const std::string single = "invalid value: map, expected map with a single key";
  // The main difference between the roads is the array form of a shape: the text road reads it by
  // position, while the value road insists on an object. That is why the short K array fails for
  // its length on one and for its type on the other. A bare "V" is refused, because each shape
  // needs at least one angle.
  expect_cases<Bevel>({
      {R"("V")", "invalid type: unit variant, expected struct variant", ""},
      {R"({"Y": {"angle_deg": 30}})", "unknown variant `Y`, expected " + six, ""},
      {R"({"v": {"angle_deg": 30}})", "unknown variant `v`, expected " + six, ""},
      {R"({"V": {"angle_deg": 30}, "A": {"angle_deg": 30}})", single, ""},
      {"{}", single, ""},
      {R"({"V": [30]})", "ok", "invalid type: sequence, expected struct variant Bevel::V"},
      {R"({"V": null})", "invalid type: null, expected struct variant Bevel::V", ""},
      {R"({"V": {}})", "missing field `angle_deg`", ""},
      {R"({"V": {"angle_deg": null}})", "invalid type: null, expected f64", ""},
      {R"({"V": {"angle_deg": "30"}})", R"(invalid type: string "30", expected f64)", ""},
      {R"({"V": {"angle_deg": 1, "angle_deg": 30}})", "duplicate field `angle_deg`", "ok"},
      {"null", "expected value", "invalid type: null, expected string or map"},
      {"[30]", "expected value", "invalid type: sequence, expected string or map"},
      {R"({"YTop": {"angle_deg": 30}})", "missing field `land_mm`", ""},
      {R"({"K": {"bottom_deg": 30}})", "missing field `top_deg`", ""},
      {R"({"X": [30, 45, 1, 2, 3]})", "trailing characters",
       "invalid type: sequence, expected struct variant Bevel::X"},
      {R"({"K": [30, 45]})", "invalid length 2, expected struct variant Bevel::K with 5 elements",
       "invalid type: sequence, expected struct variant Bevel::K"},
  });

  // Read by text alone, because read_ok needs both roads to succeed and the value road refuses
  // this array.
  auto positional = json::read_text<Bevel>(R"({"V": [30]})");
  ASSERT_TRUE(positional);
  EXPECT_EQ(*positional, b);
  // Both depths of an X may be missing from the end of the array and become unset. A K cut to two
  // elements fails instead, because its land at index 2 is required.
  auto x_short = json::read_text<Bevel>(R"({"X": [30, 45]})");
  ASSERT_TRUE(x_short);
  EXPECT_EQ(*x_short, (Bevel{Bevel::X{30, 45, std::nullopt, std::nullopt}}));

  // The named reader of parsed values is the same reader.
  auto from_value = deserialize_bevel_from_value(nlohmann::json::parse(v30));
  ASSERT_TRUE(from_value);
  EXPECT_EQ(*from_value, b);
  // The same array that the text road has just accepted is refused here.
  EXPECT_FALSE(deserialize_bevel_from_value(nlohmann::json::parse(R"({"V": [30]})")));
}

TEST(JsonBevel, EveryShapeWritesItsKeysInOrderAndLeavesOutUnsetDepths) {
  struct Written {
    Bevel bevel;
    const char* text;
  };
  // The order matters: the check after the loop uses shapes[4], the X bevel with both depths
  // unset, so a row added before it would shift that index. The rows with only one depth set show
  // that each depth is left out on its own: the first K keeps bottom_depth_mm without any
  // top_depth_mm.
  const std::vector<Written> shapes = {
      {{Bevel::V{30}}, R"({"V":{"angle_deg":30.0}})"},
      {{Bevel::A{15.5}}, R"({"A":{"angle_deg":15.5}})"},
      {{Bevel::YTop{30, 1.5}}, R"({"YTop":{"angle_deg":30.0,"land_mm":1.5}})"},
      {{Bevel::YBottom{22.5, 2}}, R"({"YBottom":{"angle_deg":22.5,"land_mm":2.0}})"},
      {{Bevel::X{30, 45, std::nullopt, std::nullopt}}, R"({"X":{"top_deg":30.0,"bottom_deg":45.0}})"},
      {{Bevel::X{30, 45, 3.0, std::nullopt}}, R"({"X":{"top_deg":30.0,"bottom_deg":45.0,"top_depth_mm":3.0}})"},
      {{Bevel::K{30, 45, 2, std::nullopt, 4.0}},
       R"({"K":{"top_deg":30.0,"bottom_deg":45.0,"land_mm":2.0,"bottom_depth_mm":4.0}})"},
      {{Bevel::K{30, 45, 2, 1.0, 4.0}},
       R"({"K":{"top_deg":30.0,"bottom_deg":45.0,"land_mm":2.0,"top_depth_mm":1.0,"bottom_depth_mm":4.0}})"},
  };
  for (const Written& w : shapes) {
    EXPECT_EQ(compact(w.bevel), w.text);
    // Reading the written text back covers the other direction, so a key misspelt in the same way
    // for both would still be caught by the text comparison above.
    EXPECT_EQ(read_ok<Bevel>(w.text), w.bevel) << w.text;
  }
  // A depth given as null reads as none.
  EXPECT_EQ(read_ok<Bevel>(R"({"X": {"top_deg": 30, "bottom_deg": 45, "top_depth_mm": null}})"),
            shapes[4].bevel);
}

TEST(JsonEdgeBevel, SegmentLeftOutWhileUnset) {
  EdgeBevel whole = read_ok<EdgeBevel>(R"({"contour": 0, "bevel": )" + v30 + "}");
  // No segment means that the bevel is for the contour as a whole, and it stays unset rather than
  // becoming side 0.
  EXPECT_EQ(whole, (EdgeBevel{0, std::nullopt, Bevel{Bevel::V{30}}}));
  EXPECT_EQ(compact(whole), R"({"contour":0,"bevel":{"V":{"angle_deg":30.0}}})");
  EXPECT_EQ(read_ok<EdgeBevel>(R"({"contour": 0, "segment": null, "bevel": )" + v30 + "}"), whole);
  // The null is needed here: without it the bevel would be read as the segment, which is the
  // "expected u32" row below.
  EXPECT_EQ(read_ok<EdgeBevel>("[0, null, " + v30 + "]"), whole);

  // Contours and sides are not checked against any part here.
  EdgeBevel side = read_ok<EdgeBevel>(R"({"bevel": )" + v30 + R"(, "segment": 4294967295, "contour": 99})");
  EXPECT_EQ(compact(side), R"({"contour":99,"segment":4294967295,"bevel":{"V":{"angle_deg":30.0}}})");
  // The indented form uses two spaces per level and ends with a newline, which the compact form
  // does not have.
  auto pretty = json::write_text(side, json::Style::indented);
  EXPECT_EQ(*pretty,
            "{\n  \"contour\": 99,\n  \"segment\": 4294967295,\n  \"bevel\": {\n    \"V\": {\n"
            "      \"angle_deg\": 30.0\n    }\n  }\n}\n");

  // A lone contour is reported as length 2, not 1: the missing segment is passed over as unset,
  // and reading stops at the bevel, which is index 2 and required.
  expect_cases<EdgeBevel>({
      {"[0]", "invalid length 2, expected struct EdgeBevel with 3 elements", ""},
      {"[0, " + v30 + "]", "invalid type: map, expected u32", ""},
      {"[0, null, " + v30 + ", 1]", "trailing characters", "invalid length 4, expected fewer elements in array"},
      {R"({"contour": 0})", "missing field `bevel`", ""},
      {R"({"contour": 0, "segment": -2, "bevel": )" + v30 + "}", "invalid value: integer `-2`, expected u32", ""},
      {R"({"contour": 0, "bevel": "V"})", "invalid type: unit variant, expected struct variant", ""},
  });
}

TEST(JsonIssue, AllSixKeysWrittenAndTheOptionalOnesRead) {
  // The three optional fields are unset, yet all are written as null, so a reader of the output
  // can count on six keys.
  Issue bare{Severity::Warning, IssueCode::Overlap, "Two copies overlap.", std::nullopt, std::nullopt,
             std::nullopt};
  const std::string written =
      R"({"severity":"Warning","code":"Overlap","message":"Two copies overlap.","part_id":null,"instance_id":null,"at":null})";
  EXPECT_EQ(compact(bare), written);
  EXPECT_EQ(read_ok<Issue>(written), bare);
  // The optional keys may be absent on reading, although the writer always puts them in.
  EXPECT_EQ(read_ok<Issue>(R"({"message": "Two copies overlap.", "code": "Overlap", "severity": "Warning"})"),
            bare);
  // The code also takes the one-key object form, and the unknown key is skipped.
  EXPECT_EQ(read_ok<Issue>(R"({"severity": "Warning", "code": {"Overlap": null}, "message": "Two copies overlap.", "extra": [1]})"),
            bare);
  // By position the three nulls cannot be dropped: five elements are refused in the next test.
  EXPECT_EQ(read_ok<Issue>(R"(["Warning", "Overlap", "Two copies overlap.", null, null, null])"), bare);

  const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  Issue full = read_ok<Issue>(R"({"severity": "Error", "code": "EarlyDrop", "message": "m", "part_id": ")" + id +
                              R"(", "instance_id": ")" + id + R"(", "at": {"x": 1.5, "y": -2}})");
  // ASSERT, because the point is dereferenced on the next line.
  ASSERT_TRUE(full.part_id && full.instance_id && full.at);
  EXPECT_EQ(*full.at, (P{1.5, -2}));
  // The ids come back in the same lower-case, hyphenated text, and the point is written as an
  // object with x and y.
  EXPECT_EQ(compact(full), R"({"severity":"Error","code":"EarlyDrop","message":"m","part_id":")" + id +
                               R"(","instance_id":")" + id + R"(","at":{"x":1.5,"y":-2.0}})");

  // Every code under its own name.
  for (int i = 0; i < 18; ++i) {
    // Each code must survive a round trip, so two codes sharing one name would fail here. The
    // bound of 18 equals the number of names listed in the next test and has to grow with them.
    Issue issue{Severity::Error, static_cast<IssueCode>(i), "m", std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(read_ok<Issue>(compact(issue)), issue);
  }
}

TEST(JsonIssue, Refusals) {
  auto with_code = [](const std::string& code) {
    return R"({"severity": "Error", "code": )" + code + R"(, "message": "m"})";
  };
  // The message lists every accepted name in order, so adding or renaming a code changes this
  // string.
  const std::string codes =
      "one of `OpenContour`, `UnsupportedEntity`, `UnitsMissing`, `Overlap`, `OutsideSheet`, "
      "`SpacingTooSmall`, `Unplaced`, `LeadInConflict`, `HoleTooSmall`, `OffsetFailed`, `OutsideBed`, "
      "`InvalidGcode`, `MarksLeftOut`, `EarlierCut`, `TabsLeftOut`, `FeaturesLeftOut`, `Bevel`, `EarlyDrop`";
  // Severity, code and message are required, and the first one missing in that order is named: an
  // object with only a message is reported for its severity. An id of the wrong type fails before
  // its text is looked at, and a point with one coordinate fails with the error of the point
  // itself.
  expect_cases<Issue>({
      {with_code(R"("overlap")"), "unknown variant `overlap`, expected " + codes, ""},
      {with_code(R"("OVERLAP")"), "unknown variant `OVERLAP`, expected " + codes, ""},
      {with_code("3"), "expected value", "invalid type: integer `3`, expected string or map"},
      {with_code(R"({"Overlap": null, "Unplaced": null})"), "invalid value: map, expected map with a single key", ""},
      {with_code(R"({"Overlap": {}})"), "invalid type: map, expected unit", ""},
      {R"({"severity": "error", "code": "Overlap", "message": "m"})",
       "unknown variant `error`, expected `Error` or `Warning`", ""},
      {R"({"message": "m"})", "missing field `severity`", ""},
      {R"({"severity": "Error", "message": "m"})", "missing field `code`", ""},
      {R"({"severity": "Error", "code": "Bevel"})", "missing field `message`", ""},
      {R"(["Error", "Overlap", "m", null, null])", "invalid length 5, expected struct Issue with 6 elements", ""},
      {R"(["Error", "Overlap", "m", null, null, null, null])", "trailing characters",
       "invalid length 7, expected fewer elements in array"},
      {R"({"severity": "Error", "code": "Bevel", "message": "m", "part_id": 5})",
       "invalid type: integer `5`, expected a formatted UUID string", ""},
      {R"({"severity": "Error", "code": "Bevel", "message": "m", "at": [1]})",
       "invalid length 1, expected struct P with 2 elements", ""},
      {R"({"severity": "Error", "code": "Bevel", "message": "m", "message": "n"})", "duplicate field `message`", "ok"},
  });
  // Checks only that a malformed id is refused on the text road, without fixing the wording.
  EXPECT_FALSE(read_both<Issue>(R"({"severity": "Error", "code": "Bevel", "message": "m", "part_id": "not-a-uuid"})").text);
}

}  // namespace
