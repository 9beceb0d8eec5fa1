// Points, boxes and polylines in JSON: object and positional forms on both
// read roads, the writers, and the polyline checks with their order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "geometry/json_pline.hpp"
#include "geometry/tests/json_roads.hpp"

namespace {

using namespace torvane::geometry;
using namespace torvane::geometry::testing;
using torvane::kernel::P;
using torvane::kernel::Pline;
using torvane::kernel::Rect;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// Plain C strings let nullptr mark a row where both roads give the same outcome.
struct Case {
  const char* text;
  const char* text_road;   // "ok" or the message
  const char* value_road;  // nullptr: the same as the text road
};

// Compares complete messages, so the expected strings must match to the letter. They hold no line
// or column, although json::read_text adds one to its own messages.
template <class T>
void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    auto r = read_both<T>(c.text);
    EXPECT_EQ(outcome(r.text), c.text_road) << c.text;
    EXPECT_EQ(outcome(r.value), c.value_road ? c.value_road : c.text_road) << c.text;
  }
}

// Key order, the positional form, unknown keys with nested values, and numbers such as 2e0 must
// all lead to the same point.
TEST(JsonPoint, ReadsObjectAndPositionalForms) {
  for (const char* text : {R"({"y": 2, "x": 1})", "[1, 2]", R"({"x": 1, "y": 2, "z": 3})",
                           R"({"x": 1.0, "z": {"deep": [null, "s"]}, "y": 2e0})"}) {
    auto r = read_both<P>(text);
    ASSERT_TRUE(r.text) << text << ": " << r.text.error().message;
    ASSERT_TRUE(r.value) << text << ": " << r.value.error().message;
    EXPECT_EQ(*r.text, (P{1, 2})) << text;
    EXPECT_EQ(*r.value, (P{1, 2})) << text;
  }
}

TEST(JsonPoint, Refusals) {
  // With both keys missing, `x` is reported first. With an extra element the text road sees
  // leftover characters, while the value road knows the length and names it.
  expect_cases<P>({
      {R"({"x": 1})", "missing field `y`", nullptr},
      {"{}", "missing field `x`", nullptr},
      {"[1]", "invalid length 1, expected struct P with 2 elements", nullptr},
      {"[1, 2, 3]", "trailing characters", "invalid length 3, expected fewer elements in array"},
      {R"({"x": "1", "y": 2})", R"(invalid type: string "1", expected f64)", nullptr},
      {R"("x")", R"(invalid type: string "x", expected struct P)", nullptr},
      {"null", "invalid type: null, expected struct P", nullptr},
      {R"({"x": null, "y": 2})", "invalid type: null, expected f64", nullptr},
      // A repeated key: refused in text, the last one kept in a parsed value.
      {R"({"x": 5, "x": 1, "y": 2})", "duplicate field `x`", "ok"},
  });
  auto last = read_both<P>(R"({"x": 5, "x": 1, "y": 2})");
  ASSERT_TRUE(last.value);
  // The later `x` of 1 replaces the earlier 5.
  EXPECT_EQ(*last.value, (P{1, 2}));
}

TEST(JsonPoint, Writers) {
  P p{12.5, 40};
  EXPECT_EQ(*json::write_text(p, json::Style::compact), R"({"x":12.5,"y":40.0})");
  // The indented style ends with a line break and the compact one does not.
  EXPECT_EQ(*json::write_text(p, json::Style::indented), "{\n  \"x\": 12.5,\n  \"y\": 40.0\n}\n");
  auto v = json::write_value(p);
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, nlohmann::json::parse(R"({"x": 12.5, "y": 40.0})"));
  // Not finite: written as null, which no reader takes back.
  P bad{std::numeric_limits<double>::infinity(), 1};
  auto text = json::write_text(bad, json::Style::compact);
  EXPECT_EQ(*text, R"({"x":null,"y":1.0})");
  // Null is not a number to the reader, so a point with an infinite coordinate can be written but
  // does not survive the round trip.
  EXPECT_FALSE(json::read_text<P>(*text));
}

TEST(JsonRect, ReadsAndWrites) {
  Rect want{{0, 0}, {100, 50}};
  // The box and its corners choose their form independently: a keyed box may hold positional
  // points, and a positional box may mix both kinds.
  for (const char* text : {R"({"min": {"x": 0, "y": 0}, "max": {"x": 100.0, "y": 50}})",
                           R"({"max": [100, 50], "min": [0, 0]})", "[[0, 0], {\"x\": 100, \"y\": 50}]"}) {
    auto r = read_both<Rect>(text);
    ASSERT_TRUE(r.text && r.value) << text;
    EXPECT_EQ(*r.text, want);
    EXPECT_EQ(*r.value, want);
  }
  expect_cases<Rect>({
      {"[[0, 0]]", "invalid length 1, expected struct Rect with 2 elements", nullptr},
      {R"({"max": [1, 1]})", "missing field `min`", nullptr},
      {"[[0, 0], [1, 1], [2, 2]]", "trailing characters",
       "invalid length 3, expected fewer elements in array"},
  });
  EXPECT_EQ(*json::write_text(want, json::Style::compact),
            R"({"min":{"x":0.0,"y":0.0},"max":{"x":100.0,"y":50.0}})");
}

TEST(JsonPline, ReadsObjectAndPositionalForms) {
  auto closed3 = read_both<Pline>("[true, [[0, 0, 0], [10, 0, 1], [10, 10, 0]]]");
  // The C++ initialiser puts the vertices first and the flag second, the reverse of the positional
  // JSON above, where `closed` leads.
  Pline want{{{0, 0, 0}, {10, 0, 1}, {10, 10, 0}}, true};
  ASSERT_TRUE(closed3.text && closed3.value);
  EXPECT_EQ(*closed3.text, want);
  EXPECT_EQ(*closed3.value, want);

  // There is no minimum number of vertices: an empty open polyline reads and equals a default one.
  auto empty = read_both<Pline>(R"({"closed": false, "vertices": []})");
  ASSERT_TRUE(empty.text && empty.value);
  EXPECT_EQ(*empty.text, Pline{});

  auto extra = read_both<Pline>(
      R"({"note": {"a": [1, {"b": null}]}, "vertices": [[0, 0, -1], [3, 4, 0.5]], "closed": true})");
  ASSERT_TRUE(extra.text && extra.value);
  EXPECT_EQ(*extra.text, (Pline{{{0, 0, -1}, {3, 4, 0.5}}, true}));
  EXPECT_EQ(*extra.value, *extra.text);
}

TEST(JsonPline, FormRefusals) {
  // Messages name struct Repr because a polyline is read through that intermediate record. A
  // vertex has only the positional form of exactly three numbers; the keyed form that points
  // accept is refused. An extra fourth number is worded differently on the two roads.
  expect_cases<Pline>({
      {"{}", "missing field `closed`", nullptr},
      {R"({"vertices": [[0, 0, 0]]})", "missing field `closed`", nullptr},
      {R"({"closed": true})", "missing field `vertices`", nullptr},
      {"[true]", "invalid length 1, expected struct Repr with 2 elements", nullptr},
      {"[true, [], 3]", "trailing characters", "invalid length 3, expected fewer elements in array"},
      {R"({"closed": 1, "vertices": []})", "invalid type: integer `1`, expected a boolean", nullptr},
      {R"({"closed": null, "vertices": []})", "invalid type: null, expected a boolean", nullptr},
      {R"({"closed": true, "vertices": [[0, 0]]})", "invalid length 2, expected an array of length 3",
       nullptr},
      {R"({"closed": true, "vertices": [[0, 0, 0, 0]]})", "trailing characters",
       "invalid length 4, expected fewer elements in array"},
      {R"({"closed": true, "vertices": [{"x": 0, "y": 0, "bulge": 0}]})",
       "invalid type: map, expected an array of length 3", nullptr},
      {R"({"closed": true, "vertices": [[0, "0", 0]]})", R"(invalid type: string "0", expected f64)",
       nullptr},
      {R"({"closed": true, "vertices": [[0, 0, 0]], "closed": false})", "duplicate field `closed`",
       "ok"},
      {"5", "invalid type: integer `5`, expected struct Repr", nullptr},
  });
}

TEST(JsonPline, ChecksBulgesAfterTheWholeForm) {
  // The limits are inclusive: 1 and -1 pass, -1.0000001 does not. The last vertex of an open
  // polyline is checked too, although no segment follows it.
  expect_cases<Pline>({
      {R"({"closed": true, "vertices": [[0, 0, 1], [1, 0, -1]]})", "ok", nullptr},
      {R"({"closed": true, "vertices": [[0, 0, -1.0000001]]})", "polyline bulge is outside -1..=1",
       nullptr},
      {R"([false, [[0, 0, 0], [1, 0, 0], [2, 0, 2]]])", "polyline bulge is outside -1..=1", nullptr},
      // A form error later in the polyline is reported before any vertex is checked.
      {R"({"closed": true, "vertices": [[0, 0, 2], [1, 1]]})",
       "invalid length 2, expected an array of length 3", nullptr},
      {R"({"vertices": [[0, 0, 2]]})", "missing field `closed`", nullptr},
  });
}

// Vertices are checked in order, and within one vertex being finite is tested before the bulge
// range. In the first row the bulge of 2 at the third vertex hides the infinity at the fifth; in
// the second row one vertex breaks both rules and is reported as not finite. An infinite bulge
// also counts as not finite, not as out of range.
TEST(JsonPline, TheFirstFailingVertexWins) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Check {
    std::vector<ReprVertex> vertices;
    std::string message;
  };
  // The expected texts come from the library's own constants, so rewording a message does not
  // break these cases.
  const std::string bulge(pline_bulge_outside), finite(pline_vertex_not_finite);
  std::vector<Check> checks = {
      {{{0, 0, 0}, {1, 0, 0}, {1, 1, 2}, {0, 1, 0}, {inf, 0, 0}}, bulge},
      {{{0, 0, 0}, {nan, 0, 2}, {1, 1, 2}}, finite},
      {{{0, 0, 0}, {0, -inf, 0}}, finite},
      {{{0, 0, nan}, {0, 0, 2}}, finite},
      {{{0, 0, inf}}, finite},
      {{{0, 0, -inf}}, finite},
  };
  for (const Check& c : checks) {
    Repr repr{true, c.vertices};
    // Calls the check directly first, so a fault in the rule can be told apart from one in the
    // JSON reading below.
    auto direct = pline_from_repr(repr);
    ASSERT_FALSE(direct);
    EXPECT_EQ(direct.error().message, c.message);
    // A parsed value can hold numbers that JSON text cannot.
    nlohmann::json value = {{"closed", true}, {"vertices", nlohmann::json::array()}};
    // The three braced numbers become one JSON array, the vertex form the reader expects.
    for (const ReprVertex& v : c.vertices) value["vertices"].push_back({v.x, v.y, v.bulge});
    auto read = json::read_value<Pline>(value);
    ASSERT_FALSE(read);
    // The message is compared whole, so on the value road it must carry no position.
    EXPECT_EQ(read.error().message, c.message);
  }
}

TEST(JsonPline, TextErrorsCarryTheirPosition) {
  auto bulge = json::read_text<Pline>("{\n  \"closed\": true,\n  \"vertices\": [[0, 0, 5]]\n}");
  ASSERT_FALSE(bulge);
  EXPECT_THAT(bulge.error().message, MatchesRegex("polyline bulge is outside -1\\.\\.=1 at line 4 column [0-9]+"));
  auto vertex = json::read_text<Pline>("{\"closed\": true,\n\"vertices\": [[0, 0]]}");
  ASSERT_FALSE(vertex);
  EXPECT_THAT(vertex.error().message, HasSubstr(" at line 2 column "));
  // Text that holds a number too large for a float fails at the number.
  auto huge = json::read_text<Pline>(R"({"closed": true, "vertices": [[1e400, 0, 0]]})");
  // 1e400 is beyond the largest double, about 1.8e308.
  EXPECT_FALSE(huge);
}

TEST(JsonPline, WritesItsReprAndReadsItBack) {
  // Contains a bulge at the upper limit and a negative one. The values are exact in binary, so the
  // texts and the records can be compared for equality.
  Pline pl{{{0, 0, 0}, {100, 0, 0}, {100, 50, 1}, {0, 50, -0.25}}, true};
  EXPECT_EQ(*json::write_text(pl, json::Style::compact),
            R"({"closed":true,"vertices":[[0.0,0.0,0.0],[100.0,0.0,0.0],[100.0,50.0,1.0],[0.0,50.0,-0.25]]})");
  for (auto style : {json::Style::indented, json::Style::compact}) {
    auto text = json::write_text(pl, style);
    ASSERT_TRUE(text);
    auto back = json::read_text<Pline>(*text);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, pl);
  }
  auto value = json::write_value(pl);
  ASSERT_TRUE(value);
  EXPECT_EQ(*json::read_value<Pline>(*value), pl);
  // The count stays at four: closing the polyline adds no repeated first vertex.
  EXPECT_EQ(repr_from_pline(pl).vertices.size(), 4u);
  // Converting to the record and back changes nothing for a polyline that passes the checks.
  EXPECT_EQ(*pline_from_repr(repr_from_pline(pl)), pl);
}

}  // namespace
