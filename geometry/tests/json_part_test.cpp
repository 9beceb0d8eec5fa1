// The stored part: a part with every piece round-trips through indented text,
// compact text and a parsed value; the four optional lists; the UUID forms of
// `id`; the positional form; duplicates, skipped keys and number kinds.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "geometry/json_part.hpp"
#include "geometry/tests/json_roads.hpp"

namespace {

using namespace torvane::geometry;
using namespace torvane::geometry::testing;
using torvane::base::Uuid;
using torvane::kernel::P;
using torvane::kernel::Pline;

// The record read, or a failure naming the error and an empty record.
template <class T>
T must(const torvane::expected<T, torvane::base::Error>& r) {
  // ADD_FAILURE marks the test failed without leaving it, so the caller goes on with T{} and its
  // later comparisons may fail as well.
  if (r) return *r;
  ADD_FAILURE() << r.error().message;
  return T{};
}

// The result is dereferenced unchecked, so the text passed in must be a valid UUID.
Uuid uuid(std::string_view text) { return *torvane::base::read_uuid(text); }

// Builds a closed polyline from x, y and bulge triples. The closing segment back to the first
// vertex is implied by the flag, so callers do not repeat that vertex.
Pline loop(std::vector<torvane::kernel::PlineVertex> v) {
  Pline pl;
  pl.closed = true;
  pl.vertices = std::move(v);
  return pl;
}

// Fills all twelve fields, so that a field dropped or changed on one road makes the equality
// checks fail. Where a piece has optional values, its entries show them both set and empty.
Part full_part() {
  Part p;
  p.id = uuid("0123abcd-4567-89ef-0123-456789abcdef");
  // Escaped quotes and a letter outside ASCII make the name depend on string escaping and on UTF-8
  // passing through intact.
  p.name = "Bracket \"B\" Ä";
  p.source = {"bracket.dxf", "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08", Units::mm};
  p.outer = {0, loop({{0, 0, 0}, {200, 0, 0}, {200, 100, 0.5}, {0, 100, 0}}), ContourRole::Outer};
  // The second hole is a circle made of two vertices: bulge 1 is a half circle, so the two arcs
  // between x 150 and x 160 close a circle of diameter 10.
  p.holes = {{1, loop({{20, 20, 0}, {20, 40, 0}, {40, 40, 0}, {40, 20, 0}}), ContourRole::Hole},
             {2, loop({{150, 50, 1}, {160, 50, 1}}), ContourRole::Hole}};
  // The box and the area are fixed numbers, not computed from the outline. Both have exact binary
  // values, so comparing with == after a round trip is sound.
  p.bbox = {{0, 0}, {200, 112.5}};
  p.area_mm2 = 19321.25;
  p.issues = {{Severity::Warning, IssueCode::UnitsMissing, "no units", p.id, std::nullopt, std::nullopt},
              {Severity::Error, IssueCode::OpenContour, "open", p.id,
               uuid("11111111-2222-3333-4444-555555555555"), P{5, 6}}};
  // This polyline stays open, since `closed` defaults to false. It is shared by a mark, an open
  // line and the engrave feature.
  Pline line;
  line.vertices = {{10, 10, 0}, {30, 10, -0.25}, {30, 30, 0}};
  p.marks = {{line}, {loop({{50, 50, 0}, {60, 50, 0}, {60, 60, 0}})}};
  p.open_lines = {{line, P{20, 10}}};
  p.features = {{FeatureKind::Pocket, "POCKET_5", 5.0, loop({{100, 10, 0}, {140, 10, 0}, {140, 40, 0}}),
                 {{3, loop({{110, 15, 0}, {115, 15, 0}, {115, 20, 0}}), ContourRole::Hole}}},
                {FeatureKind::Drill, "DRILL", std::nullopt, loop({{70, 70, 1}, {72, 70, 1}}), {}},
                {FeatureKind::Engrave, "", 0.5, line, {}}};
  // One entry for each of six bevel kinds, with the second member both empty and set. X and K fill
  // opposite halves of their optional pair, so swapping the two values would show up.
  p.bevels = {{0, std::nullopt, {Bevel::V{30}}},
              {0, 2, {Bevel::A{22.5}}},
              {1, 0, {Bevel::YTop{30, 2}}},
              {1, 1, {Bevel::YBottom{45, 1.5}}},
              {2, std::nullopt, {Bevel::X{30, 20, 4.0, std::nullopt}}},
              {2, 1, {Bevel::K{30, 20, 2, std::nullopt, 3.0}}}};
  return p;
}

// A part of eight keys, stored with the given `id` value and extra members.
std::string stored(std::string_view id, std::string_view more = "") {
  // Both arguments are pasted in raw. `id` must bring its own quotes if it is a string, and `more`
  // must start with a comma because it follows the last member. Tests below cut exact substrings
  // out of this text, so its spacing and line breaks matter.
  return std::string(R"({"id": )") + std::string(id) + R"(, "name": "p",
    "source": {"file_name": "a.dxf", "sha256": "00", "units_detected": null},
    "outer": {"id": 0, "pline": {"closed": true, "vertices": [[0,0,0],[10,0,0],[10,10,0]]}, "role": "Outer"},
    "holes": [], "bbox": {"min": {"x": 0, "y": 0}, "max": {"x": 10, "y": 10}}, "area_mm2": 50,
    "issues": [])" + std::string(more) + "}";
}
// Keeps its JSON quotes, so it serves both as a value for stored() and as a string to look for in
// written text.
const std::string grouped = R"("0123abcd-4567-89ef-0123-456789abcdef")";

TEST(JsonPart, EveryPieceRoundTripsOnEveryRoad) {
  const Part part = full_part();
  const std::string pretty = serialize_part_pretty(part);
  // back() needs a non-empty string and the indented form ends in a line break, which the compact
  // form checked below must not contain.
  ASSERT_EQ(pretty.back(), '\n');
  EXPECT_EQ(must(deserialize_part_from_json_text(pretty)), part);
  const std::string compact = *json::write_text(part, json::Style::compact);
  EXPECT_EQ(compact.find('\n'), std::string::npos);
  // Searching the whole text works because no string in full_part() contains a line break or a
  // colon followed by a space. Keep that true when adding names or messages there.
  EXPECT_EQ(compact.find(": "), std::string::npos);
  EXPECT_EQ(must(deserialize_part_from_json_text(compact)), part);
  auto value = json::write_value(part);
  ASSERT_TRUE(value);
  EXPECT_EQ(must(deserialize_part_from_value(*value)), part);
  // Rewritten from what was read, the text is the same bytes.
  EXPECT_EQ(serialize_part_pretty(must(deserialize_part_from_value(*value))), pretty);
  EXPECT_NE(pretty.find("\"id\": \"0123abcd-4567-89ef-0123-456789abcdef\""), std::string::npos);
}

// `marks`, `open_lines`, `features` and `bevels` vanish when empty, while `holes` and `issues` are
// still written as empty arrays, because the reader requires those two keys.
TEST(JsonPart, TheFourListsAreLeftOutWhenEmpty) {
  Part part = full_part();
  part.marks.clear();
  part.open_lines.clear();
  part.features.clear();
  part.bevels.clear();
  part.holes.clear();
  part.issues.clear();
  auto value = json::write_value(part);
  ASSERT_TRUE(value);
  const std::string pretty = serialize_part_pretty(part);
  // Twelve fields less the four omitted lists leaves eight keys.
  EXPECT_EQ(value->size(), 8u);
  EXPECT_EQ(value->at("holes"), nlohmann::json::array());
  EXPECT_EQ(value->at("issues"), nlohmann::json::array());
  for (const char* k : {"marks", "open_lines", "features", "bevels"}) EXPECT_FALSE(value->contains(k)) << k;
  // In declaration order in the text.
  std::size_t last = 0;
  for (const char* k : {"\"id\"", "\"name\"", "\"source\"", "\"outer\"", "\"holes\"", "\"bbox\"",
                        "\"area_mm2\"", "\"issues\""}) {
    // The line break and exactly two spaces before the quote match top-level keys only. The `id`
    // inside `outer` is indented deeper and is not found by mistake.
    auto at = pretty.find(std::string("\n  ") + k);
    ASSERT_NE(at, std::string::npos) << k;
    // The text starts with a brace and a line break, so the first key is found at offset 1, which
    // already passes against the initial 0.
    EXPECT_GT(at, last) << k;
    last = at;
  }
  auto back = read_both<Part>(pretty);
  ASSERT_TRUE(back.text && back.value);
  EXPECT_EQ(*back.text, part);
  EXPECT_EQ(*back.value, part);
}

TEST(JsonPart, RequiredKeysAndNull) {
  auto r = read_both<Part>(stored(grouped));
  ASSERT_TRUE(r.text && r.value);
  EXPECT_EQ(*r.text, *r.value);
  EXPECT_TRUE(r.text->marks.empty() && r.text->bevels.empty());
  EXPECT_EQ(r.text->area_mm2, 50.0);

  // Works on its own copy of the text and removes the first match. The member must be present
  // exactly as spelled, since erase throws when find returns npos.
  auto without = [](std::string text, const std::string& member) {
    auto at = text.find(member);
    text.erase(at, member.size());
    return text;
  };
  // Each cut takes one comma with it: the one after `holes`, and the one before `issues` because
  // that key comes last. The rest stays valid JSON, so the error is about the missing key and not
  // about syntax.
  struct Case {
    std::string text, message;
  } cases[] = {
      {without(stored(grouped), R"("holes": [], )"), "missing field `holes`"},
      {without(stored(grouped), R"(,
    "issues": [])"),
       "missing field `issues`"},
      {stored(grouped, R"(, "marks": null)"), "invalid type: null, expected a sequence"},
      {stored(grouped, R"(, "bevels": null)"), "invalid type: null, expected a sequence"},
      {stored("null"), "invalid type: null, expected a formatted UUID string"},
  };
  for (const Case& c : cases) {
    auto both = read_both<Part>(c.text);
    EXPECT_FALSE(both.text) << c.text;
    EXPECT_FALSE(both.value) << c.text;
    EXPECT_EQ(outcome(both.text), c.message) << c.text;
    EXPECT_EQ(outcome(both.value), c.message) << c.text;
  }
  // These are valid JSON of the wrong kind, so parsing succeeds and the part reader refuses them.
  // An array is not among them because it is the positional form.
  for (const char* other : {"null", "true", "5", R"("part")"}) {
    auto v = json::parse_text(other, json::Duplicates::refuse);
    ASSERT_TRUE(v);
    EXPECT_FALSE(deserialize_part_from_value(*v)) << other;
  }
}

TEST(JsonPart, IdInEachUuidForm) {
  const Uuid want = uuid("0123abcd-4567-89ef-0123-456789abcdef");
  // Plain digits, braces and the urn prefix are accepted in either letter case, and all give the
  // same Uuid.
  for (const char* id : {R"("0123ABCD456789EF0123456789ABCDEF")", R"("{0123abcd-4567-89EF-0123-456789abcdef}")",
                         R"("urn:uuid:0123abcd-4567-89ef-0123-456789abcdef")",
                         R"("URN:UuId:0123ABCD-4567-89ef-0123-456789abcdef")"}) {
    auto r = read_both<Part>(stored(id));
    ASSERT_TRUE(r.text && r.value) << id << ": " << outcome(r.text);
    EXPECT_EQ(r.text->id, want) << id;
    EXPECT_EQ(r.value->id, want) << id;
    // The form that was read is not remembered: writing gives lower-case groups with hyphens.
    EXPECT_NE(serialize_part_pretty(*r.text).find(grouped), std::string::npos) << id;
  }
  // In order: one digit short, one digit too many, a hyphen one place early, a letter that is not
  // hexadecimal, and a number instead of a string.
  for (const char* id : {R"("0123abcd-4567-89ef-0123-456789abcde")", R"("0123abcd-4567-89ef-0123-456789abcdef0")",
                         R"("0123abc-d4567-89ef-0123-456789abcdef")", R"("0123abcd-4567-89ef-0123-456789abcdeg")",
                         "1234"}) {
    auto r = read_both<Part>(stored(id));
    EXPECT_FALSE(r.text) << id;
    EXPECT_FALSE(r.value) << id;
  }
  EXPECT_NE(outcome(read_both<Part>(stored(R"("0123abcd-4567-89ef-0123-456789abcde")")).text).find("UUID"),
            std::string::npos);
}

TEST(JsonPart, PositionalForm) {
  // The closing bracket is left off so that each case can append further elements. The nested
  // source, contour, polyline and box are positional too.
  const std::string eight = R"(["0123abcd-4567-89ef-0123-456789abcdef", "p",
    ["a.dxf", "00", null], [0, [true, [[0,0,0],[10,0,0],[10,10,0]]], "Outer"],
    [], [[0, 0], [10, 10]], 2500, [])";
  auto r = read_both<Part>(eight + "]");
  ASSERT_TRUE(r.text && r.value) << outcome(r.text) << " / " << outcome(r.value);
  EXPECT_EQ(*r.text, *r.value);
  Part by_key = must(deserialize_part_from_json_text(stored(grouped)));
  // stored() has an area of 50 and the positional text 2500; the other fields agree, so this one
  // change makes the two parts equal.
  by_key.area_mm2 = 2500;
  EXPECT_EQ(*r.text, by_key);
  EXPECT_TRUE(r.text->marks.empty() && r.text->open_lines.empty() && r.text->features.empty() &&
              r.text->bevels.empty());

  // Elements nine and ten are `marks` and `open_lines`. The trailing lists may stop at any point
  // after the eighth element, and the rest stay empty.
  auto ten = read_both<Part>(eight + R"(, [{"pline": [false, [[0,0,0],[1,1,0]]]}], []])");
  ASSERT_TRUE(ten.text && ten.value);
  EXPECT_EQ(ten.text->marks.size(), 1u);

  // The last comma stands before the empty issues list, so cutting there leaves seven elements,
  // one below the minimum of eight.
  auto seven = read_both<Part>(eight.substr(0, eight.rfind(',')) + "]");
  EXPECT_EQ(outcome(seven.text), "invalid length 7, expected struct Part with 12 elements");
  EXPECT_EQ(outcome(seven.value), "invalid length 7, expected struct Part with 12 elements");
  auto thirteen = read_both<Part>(eight + ", [], [], [], [], []]");
  EXPECT_FALSE(thirteen.text);
  EXPECT_FALSE(thirteen.value);
  // A list given by position must be a sequence, just as under its key; null does not stand for an
  // empty one.
  EXPECT_FALSE(read_both<Part>(eight + ", null]").text);
}

TEST(JsonPart, KeysAndNumbers) {
  // The text road refuses a repeated key, while a parsed value has already kept the last one, so
  // the two roads differ here on purpose.
  auto twice = read_both<Part>(stored(grouped, R"(, "name": "second")"));
  EXPECT_EQ(outcome(twice.text), "duplicate field `name`");
  ASSERT_TRUE(twice.value);
  EXPECT_EQ(twice.value->name, "second");

  // Key matching is case-sensitive, so `Name` is an unknown key. Its nested value is skipped whole
  // and does not reach the written text.
  auto skipped = read_both<Part>(stored(grouped, R"(, "Name": {"deep": [1, {"x": null}]}, "notes": 5)"));
  ASSERT_TRUE(skipped.text && skipped.value);
  EXPECT_EQ(skipped.text->name, "p");
  EXPECT_EQ(*skipped.text, *skipped.value);
  EXPECT_EQ(serialize_part_pretty(*skipped.text).find("Name"), std::string::npos);
  // A skipped value must still be well-formed: the array opened here is never closed, so the text
  // is refused.
  EXPECT_FALSE(read_both<Part>(stored(grouped, R"(, "Name": [1,)")).text);

  std::string base = stored(grouped);
  // Fifteen is the length of the searched member with its comma, which leaves valid JSON without
  // an area.
  base.erase(base.find(R"("area_mm2": 50,)"), 15);
  // Dropping the last character removes the closing brace, so the area can be added again as the
  // final member with another kind of number.
  auto whole = read_both<Part>(base.substr(0, base.size() - 1) + R"(, "area_mm2": 2500})");
  ASSERT_TRUE(whole.text && whole.value);
  EXPECT_EQ(whole.text->area_mm2, 2500.0);
  // A whole number is accepted for a floating-point field and comes back out with a decimal point.
  EXPECT_NE(serialize_part_pretty(*whole.text).find(R"("area_mm2": 2500.0)"), std::string::npos);
  auto quoted = read_both<Part>(base.substr(0, base.size() - 1) + R"(, "area_mm2": "2500"})");
  EXPECT_FALSE(quoted.text);
  EXPECT_FALSE(quoted.value);
}

}  // namespace
