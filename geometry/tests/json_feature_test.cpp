// Milled features in JSON: the kind names, the keys left out when written,
// null and empty islands, the positional form and the outline's checks.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "geometry/json_feature.hpp"
#include "geometry/tests/json_roads.hpp"

namespace {

using namespace torvane::geometry;
using namespace torvane::geometry::testing;
using torvane::kernel::Pline;

const std::string outline = R"({"closed": true, "vertices": [[0, 0, 0], [4, 0, 1], [4, 4, 0]]})";
// The same outline as the writer gives it: no spaces, and whole numbers with a decimal point.
const std::string outline_written =
    R"({"closed":true,"vertices":[[0.0,0.0,0.0],[4.0,0.0,1.0],[4.0,4.0,0.0]]})";
const std::string island =
    R"({"id": 1, "pline": {"closed": true, "vertices": [[1, 1, 0], [2, 1, 0], [2, 2, 0]]}, "role": "Hole"})";

// A feature object with `rest` after kind and layer.
std::string feature(const std::string& kind, const std::string& rest = "") {
  // Both arguments are raw JSON. The kind brings its own quotes, so a test can pass an object or
  // null instead, and the rest must begin with a comma.
  return R"({"kind": )" + kind + R"(, "layer": "MILL", "outline": )" + outline + rest + "}";
}

// Reads the text directly and by way of a parsed value, and expects equal records. EXPECT is used
// because the ASSERT macros need a function returning void; the default Feature keeps a failed
// read from being dereferenced.
Feature read_ok(const std::string& text) {
  auto r = read_both<Feature>(text);
  EXPECT_TRUE(r.text) << text << ": " << (r.text ? "" : r.text.error().message);
  EXPECT_TRUE(r.value) << text << ": " << (r.value ? "" : r.value.error().message);
  if (!r.text || !r.value) return Feature{};
  EXPECT_EQ(*r.text, *r.value) << text;
  return *r.text;
}

std::string compact(const Feature& f) { return *json::write_text(f, json::Style::compact); }

TEST(JsonFeature, KeysLeftOutWhenWritten) {
  Feature drill = read_ok(feature(R"("Drill")"));
  EXPECT_EQ(drill.kind, FeatureKind::Drill);
  EXPECT_FALSE(drill.depth_mm);
  EXPECT_TRUE(drill.islands.empty());
  const std::string three_keys = R"({"kind":"Drill","layer":"MILL","outline":)" + outline_written + "}";
  EXPECT_EQ(compact(drill), three_keys);

  // null depth, empty islands and the one-key kind all come back as the plain form.
  EXPECT_EQ(compact(read_ok(feature(R"({"Drill": null})", R"(, "depth_mm": null, "islands": [])"))), three_keys);

  Feature pocket = read_ok(feature(R"("Pocket")", R"(, "depth_mm": 3, "islands": [)" + island + "]"));
  EXPECT_EQ(pocket.depth_mm, 3.0);
  ASSERT_EQ(pocket.islands.size(), 1u);
  EXPECT_EQ(pocket.islands[0].role, ContourRole::Hole);
  // Keys come out in a fixed order whatever the input had: the depth was read after the outline
  // but is written before it.
  EXPECT_EQ(compact(pocket),
            R"({"kind":"Pocket","layer":"MILL","depth_mm":3.0,"outline":)" + outline_written +
                R"(,"islands":[{"id":1,"pline":{"closed":true,"vertices":[[1.0,1.0,0.0],[2.0,1.0,0.0],[2.0,2.0,0.0]]},"role":"Hole"}]})");
  EXPECT_EQ(read_ok(compact(pocket)), pocket);

  // A depth that is not finite is written as null and reads back as none.
  Feature nan_depth = drill;
  // The optional holds a value here, so the key is written; only an unset depth is left out.
  nan_depth.depth_mm = std::numeric_limits<double>::quiet_NaN();
  const std::string nan_text = compact(nan_depth);
  EXPECT_NE(nan_text.find(R"("depth_mm":null)"), std::string::npos) << nan_text;
  // Compared with drill and not with nan_depth, because NaN never equals itself and the null has
  // become an unset depth.
  EXPECT_EQ(read_ok(nan_text), drill);

  // What this form does not judge is kept as stored.
  Feature odd = read_ok(R"({"kind": "Engrave", "layer": "", "depth_mm": -1, "outline": {"closed": false, "vertices": []}, "color": 7, "Layer": {"a": [true]}})");
  // An empty layer, a negative depth and an open outline without points all pass. Unknown keys are
  // dropped, and names are case-sensitive, so "Layer" does not replace "layer".
  EXPECT_EQ(odd, (Feature{FeatureKind::Engrave, "", -1.0, Pline{}, {}}));
  EXPECT_EQ(compact(odd), R"({"kind":"Engrave","layer":"","depth_mm":-1.0,"outline":{"closed":false,"vertices":[]}})");
}

TEST(JsonFeature, KindNames) {
  // The index is cast to FeatureKind, so this order must match the enumerators.
  const char* names[] = {"Pocket", "Drill", "Engrave"};
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(read_ok(feature(std::string("\"") + names[i] + "\"")).kind, static_cast<FeatureKind>(i));
  const std::string three = "one of `Pocket`, `Drill`, `Engrave`";
  // An empty value_road means that both roads give the same message.
  struct Refused {
    std::string kind, text_road, value_road;
  };
  // A kind is a string or a one-key object holding null. For any other JSON type the text road
  // says only "expected value", while the value road, which already knows the type, names it.
  const std::vector<Refused> refused = {
      {R"("drill")", "unknown variant `drill`, expected " + three, ""},
      {R"("DRILL")", "unknown variant `DRILL`, expected " + three, ""},
      {R"("Engraving")", "unknown variant `Engraving`, expected " + three, ""},
      {R"({"Drill": null, "Pocket": null})", "invalid value: map, expected map with a single key", ""},
      {R"({"Drill": 0})", "invalid type: integer `0`, expected unit", ""},
      {R"({"Drill": {}})", "invalid type: map, expected unit", ""},
      {R"({"Mill": null})", "unknown variant `Mill`, expected " + three, ""},
      {"null", "expected value", "invalid type: null, expected string or map"},
      {"1", "expected value", "invalid type: integer `1`, expected string or map"},
      {"true", "expected value", "invalid type: boolean `true`, expected string or map"},
      {"[]", "expected value", "invalid type: sequence, expected string or map"},
  };
  for (const Refused& r : refused) {
    auto read = read_both<Feature>(feature(r.kind));
    EXPECT_EQ(outcome(read.text), r.text_road) << r.kind;
    EXPECT_EQ(outcome(read.value), r.value_road.empty() ? r.text_road : r.value_road) << r.kind;
  }
}

TEST(JsonFeature, Refusals) {
  struct Refused {
    std::string text, text_road, value_road;
  };
  // A repeated key is refused on the text road only: a parsed value keeps one entry per name, so
  // the value road reports "ok". When several keys are missing, the first in the order kind,
  // layer, outline is named, as "{}" shows. The length in the positional errors is the index of
  // the element that was needed, not the size of the array: with two elements or three, it is the
  // outline at index 3 that is missing.
  const std::vector<Refused> refused = {
      {feature(R"("Drill")", R"(, "islands": null)"), "invalid type: null, expected a sequence", ""},
      {feature(R"("Drill")", R"(, "depth_mm": "3")"), R"(invalid type: string "3", expected f64)", ""},
      {feature(R"("Drill")", R"(, "layer": "MILL")"), "duplicate field `layer`", "ok"},
      {feature(R"("Pocket")", R"(, "islands": [{"id": 1, "pline": )" + outline + R"(, "role": "hole"}])"),
       "unknown variant `hole`, expected `Outer` or `Hole`", ""},
      {R"({"kind": "Drill", "layer": "L", "outline": {"closed": true, "vertices": [[0, 0, 1.5]]}})",
       "polyline bulge is outside -1..=1", ""},
      {R"({"kind": "Drill", "layer": null, "outline": )" + outline + "}", "invalid type: null, expected a string", ""},
      {R"({"kind": "Drill", "layer": "L", "outline": null})", "invalid type: null, expected struct Repr", ""},
      {"{}", "missing field `kind`", ""},
      {R"({"outline": )" + outline + R"(, "kind": "Drill"})", "missing field `layer`", ""},
      {R"({"layer": "L", "kind": "Drill", "depth_mm": 2})", "missing field `outline`", ""},
      {R"("Drill")", R"(invalid type: string "Drill", expected struct Feature)", ""},
      // The positional form reaches `outline` at least and holds five at most.
      {R"(["Drill", "L", 2])", "invalid length 3, expected struct Feature with 5 elements", ""},
      {R"(["Drill", "L"])", "invalid length 3, expected struct Feature with 5 elements", ""},
      {R"(["Drill", "L", null, )" + outline + ", [], 1]", "trailing characters",
       "invalid length 6, expected fewer elements in array"},
  };
  for (const Refused& r : refused) {
    auto read = read_both<Feature>(r.text);
    EXPECT_EQ(outcome(read.text), r.text_road) << r.text;
    EXPECT_EQ(outcome(read.value), r.value_road.empty() ? r.text_road : r.value_road) << r.text;
  }
}

TEST(JsonFeature, PositionalForm) {
  // The depth needs a null to hold its place before the outline, but the islands come last and may
  // simply be left off.
  Feature four = read_ok(R"(["Drill", "L", null, )" + outline + "]");
  EXPECT_EQ(four.kind, FeatureKind::Drill);
  EXPECT_FALSE(four.depth_mm);
  EXPECT_TRUE(four.islands.empty());
  // The one-key form of the kind works inside the positional form too.
  Feature five = read_ok(R"([{"Pocket": null}, "L", 1.5, )" + outline + ", [" + island + "]]");
  EXPECT_EQ(five.depth_mm, 1.5);
  EXPECT_EQ(five.islands.size(), 1u);
}

}  // namespace
