// Copies, sheets and placements in JSON: read defaults and required keys,
// the null-taking `placed` and `label`, the 32-bit `sheet`, the `cut` lists,
// the positional forms, and the exact text of the compact writers.
#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "geometry/json_placement.hpp"
#include "geometry/tests/json_roads.hpp"

namespace {

using namespace torvane::geometry;
using namespace torvane::geometry::testing;
using torvane::base::Uuid;

// Two expected results per text, because the roads word some errors differently and treat repeated
// keys differently.
struct Case {
  std::string text;
  std::string text_road;   // "ok" or the message
  std::string value_road;  // empty: the same as the text road
};

// Reads each text on both roads and compares the outcome strings. The text is attached to a
// failure, which shows which row of the table broke.
template <class T>
void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    auto r = read_both<T>(c.text);
    EXPECT_EQ(outcome(r.text), c.text_road) << c.text;
    EXPECT_EQ(outcome(r.value), c.value_road.empty() ? c.text_road : c.value_road) << c.text;
  }
}

// For input that must succeed on both roads with equal records. The checks do not stop the test,
// so the early return keeps a failed result from being dereferenced.
template <class T>
T read_ok(const std::string& text) {
  auto r = read_both<T>(text);
  EXPECT_TRUE(r.text) << text << ": " << outcome(r.text);
  EXPECT_TRUE(r.value) << text << ": " << outcome(r.value);
  if (!r.text || !r.value) return T{};
  EXPECT_EQ(*r.text, *r.value) << text;
  return *r.text;
}

Uuid uuid(std::string_view text) { return *torvane::base::read_uuid(text); }

const std::string id_a = "0123abcd-4567-89ef-0123-456789abcdef";
const std::string id_b = "fedcba98-7654-3210-fedc-ba9876543210";
// Built from the two strings above, so it must stay below them: globals in one file are
// initialised in order. It has no braces, so that tests can add members around it.
const std::string ids = R"("id": ")" + id_a + R"(", "part_id": ")" + id_b + R"(")";

TEST(JsonInstance, DefaultsAndTheFiveWrittenKeys) {
  const Instance bare = read_ok<Instance>("{" + ids + "}");
  EXPECT_EQ(bare, (Instance{uuid(id_a), uuid(id_b), std::nullopt, false, false}));
  // An explicit null and a missing `placed` key give the same record.
  EXPECT_EQ(read_ok<Instance>("{" + ids + R"(, "placed": null})"), bare);
  // The writer leaves nothing out: null and false are written even though the reader would supply
  // them by default.
  EXPECT_EQ(serialize_instance_compact(bare),
            R"({"id":")" + id_a + R"(","part_id":")" + id_b +
                R"(","placed":null,"locked":false,"mirrored":false})");
  EXPECT_EQ(serialize_instance_value(bare).size(), 5u);

  // Both mirror flags are kept as stored.
  const Instance placed = read_ok<Instance>(
      "{" + ids + R"(, "Locked": true, "notes": [1, {"a": null}], "locked": true,
       "placed": {"x_mm": 1, "y_mm": 2, "rotation_deg": 90, "mirrored": true, "sheet": 3}})");
  // The text has `mirrored` true inside `placed` and no such key on the instance, so the two flags
  // must end up different.
  EXPECT_EQ(placed.placed, (Placement{1, 2, 90, true, 3}));
  // Had `Locked` been taken for `locked`, the text road would have reported a duplicate field.
  EXPECT_TRUE(placed.locked);
  EXPECT_FALSE(placed.mirrored);
  const std::string pretty = serialize_instance_pretty(placed);
  EXPECT_EQ(pretty.find("Locked"), std::string::npos);
  EXPECT_EQ(pretty.find("notes"), std::string::npos);
  EXPECT_EQ(read_ok<Instance>(pretty), placed);
}

TEST(JsonInstance, UuidsAndRefusals) {
  // One id is upper case without hyphens and the other has the urn prefix; the check on the
  // compact text shows the first rewritten in grouped lower case.
  const std::string upper = R"({"id": "0123ABCD456789EF0123456789ABCDEF", "part_id": "urn:uuid:)" + id_b + R"("})";
  const Instance i = read_ok<Instance>(upper);
  EXPECT_EQ(i.id, uuid(id_a));
  EXPECT_NE(serialize_instance_compact(i).find(R"("id":")" + id_a + R"(")"), std::string::npos);

  // An empty third string means that both roads give the same message. The repeated `placed` is
  // the exception: refused in text, accepted from a value. Numbers do not pass as booleans, and an
  // error inside `placed` is reported without naming the outer key.
  expect_cases<Instance>({
      {"{" + ids + R"(, "placed": null, "placed": {"x_mm": 1, "y_mm": 2, "rotation_deg": 0, "mirrored": false}})",
       "duplicate field `placed`", "ok"},
      {R"({"id": ")" + id_a + R"("})", "missing field `part_id`", ""},
      {R"({"part_id": ")" + id_b + R"("})", "missing field `id`", ""},
      {"{" + ids + R"(, "locked": null})", "invalid type: null, expected a boolean", ""},
      {"{" + ids + R"(, "mirrored": 1})", "invalid type: integer `1`, expected a boolean", ""},
      {R"({"id": 5, "part_id": ")" + id_b + R"("})", "invalid type: integer `5`, expected a formatted UUID string",
       ""},
      {"{" + ids + R"(, "placed": {"x_mm": 1, "y_mm": 2, "rotation_deg": 0}})", "missing field `mirrored`", ""},
  });
}

TEST(JsonInstance, PositionalForm) {
  // By position the minimum is three elements: `placed` must be given, if only as null, although
  // the keyed form may omit it. The two flags after it default to false.
  const Instance three = read_ok<Instance>(R"([")" + id_a + R"(", ")" + id_b + R"(", null])");
  EXPECT_EQ(three, (Instance{uuid(id_a), uuid(id_b), std::nullopt, false, false}));
  // The nested placement has four elements, so its sheet falls back to 0.
  const Instance five =
      read_ok<Instance>(R"([")" + id_a + R"(", ")" + id_b + R"(", [1, 2, 180, false], true, true])");
  EXPECT_EQ(five, (Instance{uuid(id_a), uuid(id_b), Placement{1, 2, 180, false, 0}, true, true}));
  auto two = read_both<Instance>(R"([")" + id_a + R"(", ")" + id_b + R"("])");
  EXPECT_FALSE(two.text);
  EXPECT_FALSE(two.value);
  // The message names the full count of five, although three elements are enough.
  EXPECT_EQ(outcome(two.text), "invalid length 2, expected struct Instance with 5 elements");
  auto six = read_both<Instance>(R"([")" + id_a + R"(", ")" + id_b + R"(", null, false, false, false])");
  EXPECT_FALSE(six.text);
  EXPECT_FALSE(six.value);
}

TEST(JsonPlacement, SheetNumberAndRequiredKeys) {
  // Left without its closing brace so that each case can append a `sheet` member or just close it.
  const std::string head = R"({"x_mm": 1.5, "y_mm": 0, "rotation_deg": 90, "mirrored": false)";
  const Placement p = read_ok<Placement>(head + "}");
  EXPECT_EQ(p, (Placement{1.5, 0, 90, false, 0}));
  // Whole doubles are written with a decimal point, as in 90.0, but the sheet number is an integer
  // and has none.
  EXPECT_EQ(serialize_placement_compact(p),
            R"({"x_mm":1.5,"y_mm":0.0,"rotation_deg":90.0,"mirrored":false,"sheet":0})");
  // The largest 32-bit unsigned value, 4294967295, is accepted; the table below refuses the next
  // one, 4294967296.
  EXPECT_EQ(read_ok<Placement>(head + R"(, "sheet": 4294967295})").sheet, 4294967295u);
  EXPECT_EQ(read_ok<Placement>("[1.5, 0, 90, false]"), p);
  EXPECT_EQ(read_ok<Placement>("[1.5, 0, 90, false, 7]").sheet, 7u);

  // A sheet written as 1.0 or 1e0 is the wrong type even though it is whole, while -1 and
  // 4294967296 are integers out of range and count as a wrong value. A null sheet is refused;
  // leaving the key out is the way to get 0. With six elements the text road stops at the sixth,
  // while the value road can report the length.
  expect_cases<Placement>({
      {head + R"(, "sheet": 1.0})", "invalid type: floating point `1.0`, expected u32", ""},
      {head + R"(, "sheet": 1e0})", "invalid type: floating point `1.0`, expected u32", ""},
      {head + R"(, "sheet": -1})", "invalid value: integer `-1`, expected u32", ""},
      {head + R"(, "sheet": 4294967296})", "invalid value: integer `4294967296`, expected u32", ""},
      {head + R"(, "sheet": null})", "invalid type: null, expected u32", ""},
      {R"({"x_mm": 1.5, "y_mm": 0, "rotation_deg": 90})", "missing field `mirrored`", ""},
      {R"({"y_mm": 0, "rotation_deg": 90, "mirrored": false})", "missing field `x_mm`", ""},
      {R"({"x_mm": "1.5", "y_mm": 0, "rotation_deg": 90, "mirrored": false})",
       "invalid type: string \"1.5\", expected f64", ""},
      {"[1.5, 0, 90]", "invalid length 3, expected struct Placement with 5 elements", ""},
      {"[1.5, 0, 90, false, 0, 0]", "trailing characters", "invalid length 6, expected fewer elements in array"},
  });
}

// Writing such a placement succeeds, but the result cannot be read back: `x_mm` becomes null and
// the reader requires a number. The value road refuses it too.
TEST(JsonPlacement, NumbersThatAreNotFiniteAreWrittenNullAndRefused) {
  const Placement p{std::numeric_limits<double>::infinity(), 2, 0, false, 0};
  const std::string text = serialize_placement_compact(p);
  EXPECT_EQ(text, R"({"x_mm":null,"y_mm":2.0,"rotation_deg":0.0,"mirrored":false,"sheet":0})");
  EXPECT_FALSE(deserialize_placement_from_json_text(text));
  EXPECT_FALSE(deserialize_placement_from_value(serialize_placement_value(p)));
}

TEST(JsonSheet, LabelAndCut) {
  const Sheet bare = read_ok<Sheet>(R"({"w_mm": 1000, "l_mm": 2000})");
  EXPECT_EQ(bare, (Sheet{1000, 2000, std::nullopt, {}}));
  // An empty label is still written as null, whereas an empty `cut` is left out.
  EXPECT_EQ(serialize_sheet_compact(bare), R"({"w_mm":1000.0,"l_mm":2000.0,"label":null})");
  // An empty list and a missing key read as the same sheet, so nothing is lost by leaving `cut`
  // out when writing.
  EXPECT_EQ(read_ok<Sheet>(R"({"w_mm": 1000, "l_mm": 2000, "cut": [], "label": null})"), bare);
  EXPECT_EQ(serialize_sheet_pretty(bare), "{\n  \"w_mm\": 1000.0,\n  \"l_mm\": 2000.0,\n  \"label\": null\n}\n");
  EXPECT_FALSE(serialize_sheet_value(bare).contains("cut"));

  // Kept as stored, however many numbers an outline holds.
  const Sheet cut = read_ok<Sheet>(R"({"w_mm": 0, "l_mm": 2000, "label": "1000x2000", "notes": 1,
                                       "cut": [[0, 0, 10, 0, 10], [], [1, 2, 3, 4, 5, 6]]})");
  // The reader sets no rule on outline length: five numbers, none and six are all kept, and a
  // width of 0 is accepted as well.
  EXPECT_EQ(cut, (Sheet{0, 2000, "1000x2000", {{0, 0, 10, 0, 10}, {}, {1, 2, 3, 4, 5, 6}}}));
  EXPECT_EQ(serialize_sheet_compact(cut),
            R"({"w_mm":0.0,"l_mm":2000.0,"label":"1000x2000","cut":[[0.0,0.0,10.0,0.0,10.0],[],[1.0,2.0,3.0,4.0,5.0,6.0]]})");
  EXPECT_EQ(read_ok<Sheet>(serialize_sheet_pretty(cut)), cut);

  // Null is accepted for `label` but not for `cut`, for an outline inside it or for a number in an
  // outline.
  expect_cases<Sheet>({
      {R"({"w_mm": 1, "l_mm": 2, "cut": null})", "invalid type: null, expected a sequence", ""},
      {R"({"w_mm": 1, "l_mm": 2, "cut": [[1, null]]})", "invalid type: null, expected f64", ""},
      {R"({"w_mm": 1, "l_mm": 2, "cut": [[1, "2"]]})", "invalid type: string \"2\", expected f64", ""},
      {R"({"w_mm": 1, "l_mm": 2, "cut": [null]})", "invalid type: null, expected a sequence", ""},
      {R"({"w_mm": 1, "l_mm": 2, "label": 5})", "invalid type: integer `5`, expected a string", ""},
      {R"({"w_mm": 1, "label": null})", "missing field `l_mm`", ""},
      {R"({"w_mm": 1, "l_mm": 2, "label": null, "label": "a"})", "duplicate field `label`", "ok"},
      {"[1, 2]", "invalid length 2, expected struct Sheet with 4 elements", ""},
      {R"([1, 2, null, [], 5])", "trailing characters", "invalid length 5, expected fewer elements in array"},
  });
  // Three elements are the minimum, so by position the label must be given, while `cut` may still
  // be left out.
  EXPECT_EQ(read_ok<Sheet>("[1, 2, null]"), (Sheet{1, 2, std::nullopt, {}}));
  EXPECT_EQ(read_ok<Sheet>(R"([1, 2, "s", [[1, 2, 3]]])"), (Sheet{1, 2, "s", {{1, 2, 3}}}));
}

// The record read, or a failure naming the error and an empty record.
template <class T>
T must(const torvane::expected<T, torvane::base::Error>& r) {
  // For readers tested on one road at a time, where read_both does not apply.
  if (r) return *r;
  ADD_FAILURE() << r.error().message;
  return T{};
}

TEST(JsonLayout, OptionalValuesAndOtherKinds) {
  // Blanks around the value are accepted. When T is an optional, a failed read also returns an
  // empty one, so it is the failure recorded in must() that tells an error from a stored null.
  EXPECT_EQ(must(deserialize_optional_placement_from_json_text(" null ")), std::nullopt);
  EXPECT_EQ(must(deserialize_optional_placement_from_json_text(" [1, 2, 3, true]")),
            (Placement{1, 2, 3, true, 0}));
  EXPECT_EQ(must(deserialize_optional_placement_from_value(nlohmann::json(nullptr))), std::nullopt);
  // Optional means null or a full placement; another kind of value is an error and not an empty
  // result.
  EXPECT_FALSE(deserialize_optional_placement_from_value(nlohmann::json(5)));
  EXPECT_EQ(must(deserialize_optional_text_from_json_text("null")), std::nullopt);
  EXPECT_EQ(must(deserialize_optional_text_from_json_text(R"("A1")")), "A1");
  EXPECT_EQ(must(deserialize_optional_text_from_value(nlohmann::json("B"))), "B");
  EXPECT_FALSE(deserialize_optional_text_from_value(nlohmann::json(1)));

  // Unlike the optional readers above, the plain record readers refuse null. Arrays and objects
  // are absent from the list because those are the two accepted forms.
  for (const nlohmann::json& v : {nlohmann::json(nullptr), nlohmann::json(true), nlohmann::json(1.5),
                                  nlohmann::json("x")}) {
    EXPECT_FALSE(deserialize_instance_from_value(v)) << v.dump();
    EXPECT_FALSE(deserialize_sheet_from_value(v)) << v.dump();
    EXPECT_FALSE(deserialize_placement_from_value(v)) << v.dump();
  }
}

}  // namespace
