// Records read through one declaration on both roads: value kinds and their
// refusals, enumerations, the externally tagged variant, unknown and
// duplicate keys, missing fields, positional arrays and the first error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "base/json/json.hpp"
#include "base/tests/json_test_record.hpp"

namespace {
namespace json = torvane::base::json;
using namespace torvane::base::json_sample;
using ::testing::StartsWith;

// The keys of a valid Sample in declaration order, as raw JSON values.
std::vector<std::pair<std::string, std::string>> base_keys() {
  // Values are raw JSON, so texts carry their own quotes. Keys such as comments, amps, cursor,
  // chain_blocks and s_max are left out because the record can do without them; the tests on
  // defaults depend on their absence. Adding one here would change what those tests check.
  return {{"schema", "3"},
          {"id", "\"0f8fad5b-d9cb-469f-a165-70867728950e\""},
          {"name", "\"n\""},
          {"units", "\"mm\""},
          {"decimals", "3"},
          {"thickness_mm", "6"},
          {"kerf_mm", "null"},
          {"points", "[]"},
          {"named", "{}"},
          {"bevels", "[]"},
          {"created", "\"2024-03-01T12:30:05.25Z\""},
          {"file", "\"/tmp/a.nc\""},
          {"note", "\"\""}};
}

// A Sample document with some keys replaced ("" removes a key) or added.
std::string doc(std::vector<std::pair<std::string, std::string>> changes = {}) {
  auto keys = base_keys();
  for (auto& [k, v] : changes) {
    // A known key is replaced where it stands and a new one goes to the end. The place matters
    // because the text road reports the first fault in document order.
    bool found = false;
    for (auto& [bk, bv] : keys)
      if (bk == k) {
        bv = v;
        found = true;
      }
    if (!found) keys.emplace_back(k, v);
  }
  std::string out = "{";
  for (auto& [k, v] : keys) {
    // An empty raw value cannot be mistaken for an empty JSON text, which is the two bytes "" and
    // is still written.
    if (v.empty()) continue;
    // Testing the output rather than the loop position keeps the commas right when the first keys
    // are removed: only the opening brace is there until a member has been written.
    if (out.size() > 1) out += ",";
    out += "\"" + k + "\":" + v;
  }
  return out + "}";
}

// Reads through both roads; "ok" or the message (the text road's position cut off).
struct Both {
  std::string text;
  std::string value;
};
// The same options go to both roads. The value road first parses with the default handling of
// repeated keys, where the last one wins, so a duplicate shows up as an error in text only.
template <class T>
Both read_both(const std::string& text, json::ReadOptions o = {}) {
  Both b;
  auto t = json::read_text<T>(text, o);
  b.text = t ? "ok" : t.error().message;
  auto parsed = json::parse_text(text);
  if (!parsed) {
    // The prefix keeps a syntax fault from passing as a message of the record reader.
    b.value = "unparsed: " + parsed.error().message;
  } else {
    auto v = json::read_value<T>(*parsed, o);
    b.value = v ? "ok" : v.error().message;
  }
  // Only the text road knows positions. Cutting them off lets one expected message serve both
  // roads; tests that check a position call read_text directly.
  if (auto at = b.text.find(" at line "); at != std::string::npos) b.text.resize(at);
  return b;
}

TEST(JsonRecord, ReadsAValidDocumentOnBothRoads) {
  auto t = json::read_text<Sample>(doc());
  ASSERT_TRUE(t) << t.error().message;
  EXPECT_EQ(t->thickness_mm, 6.0);
  EXPECT_EQ(t->units, WorkUnits::mm);
  EXPECT_FALSE(t->comments);
  // The amps, chain_blocks and s_max values are not in the document: these are the record's
  // defaults, and two of them differ from zero or false.
  EXPECT_EQ(t->amps, 0);
  EXPECT_TRUE(t->chain_blocks);
  EXPECT_EQ(t->s_max, 1000u);
  EXPECT_EQ(torvane::base::uuid_text(t->id), "0f8fad5b-d9cb-469f-a165-70867728950e");
  // The fraction is written back as it was read, .25 without padding zeros.
  EXPECT_EQ(torvane::base::timestamp_text(t->created), "2024-03-01T12:30:05.25Z");
  auto v = json::read_value<Sample>(*json::parse_text(doc()));
  ASSERT_TRUE(v) << v.error().message;
  EXPECT_EQ(*t, *v);
}

TEST(JsonRecord, ValueKindsAndTheirRefusals) {
  struct Case {
    std::string key, value;
    std::string message;  // "ok" or the message on both roads
  };
  // A wrong kind gives "invalid type", an integer outside the range gives "invalid value":
  // 4294967295 still fits u32, 4294967296 does not. Integer fields refuse a number written with a
  // fraction or exponent even when it is whole, so 3e1 is reported as 30.0. Floating point fields
  // take integers. For comments, both the variant name "None" and null are accepted.
  const Case cases[] = {
      {"thickness_mm", "30", "ok"},
      {"thickness_mm", "-3e-2", "ok"},
      {"schema", "30", "ok"},
      {"schema", "4294967295", "ok"},
      {"schema", "30.0", "invalid type: floating point `30.0`, expected u32"},
      {"schema", "3e1", "invalid type: floating point `30.0`, expected u32"},
      {"schema", "-1", "invalid value: integer `-1`, expected u32"},
      {"schema", "4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"schema", "\"3\"", "invalid type: string \"3\", expected u32"},
      {"schema", "null", "invalid type: null, expected u32"},
      {"decimals", "256", "invalid value: integer `256`, expected u8"},
      {"amps", "70000", "invalid value: integer `70000`, expected u16"},
      {"amps", "70.5", "invalid type: floating point `70.5`, expected u16"},
      {"cursor", "-5", "ok"},
      {"cursor", "9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
      {"thickness_mm", "true", "invalid type: boolean `true`, expected f64"},
      {"thickness_mm", "null", "invalid type: null, expected f64"},
      {"name", "[1]", "invalid type: sequence, expected a string"},
      {"name", "{}", "invalid type: map, expected a string"},
      {"chain_blocks", "0", "invalid type: integer `0`, expected a boolean"},
      {"points", "{}", "invalid type: map, expected a sequence"},
      {"points", "[{\"x\":1,\"y\":2,\"z\":3}]", "ok"},  // P skips unknown keys
      {"points", "[[1,2]]", "ok"},
      {"points", "[[1]]", "invalid length 1, expected struct P with 2 elements"},
      {"points", "[5]", "invalid type: integer `5`, expected struct P"},
      {"named", "[]", "invalid type: sequence, expected a map"},
      {"named", "{\"b\":[1,2],\"a\":{\"x\":0,\"y\":0}}", "ok"},
      {"id", "5", "invalid type: integer `5`, expected a formatted UUID string"},
      {"created", "5", "invalid type: integer `5`, expected an RFC 3339 formatted date and time string"},
      {"file", "null", "invalid type: null, expected path string"},
      {"kerf_mm", "1", "ok"},
      {"comments", "\"None\"", "ok"},
      {"comments", "null", "ok"},
  };
  for (const auto& c : cases) {
    // One key is changed at a time in an otherwise valid document, so the message can come only
    // from that value.
    auto b = read_both<Sample>(doc({{c.key, c.value}}));
    EXPECT_EQ(b.text, c.message) << c.key << ": " << c.value;
    EXPECT_EQ(b.value, c.message) << c.key << ": " << c.value;
  }
  // An integer in the text must arrive as its floating point value, not merely be accepted.
  EXPECT_EQ(json::read_text<Sample>(doc({{"thickness_mm", "30"}}))->thickness_mm, 30.0);
}

TEST(JsonRecord, BadUuidAndTimestampTextCarryTheirFacilitysReason) {
  auto id = json::read_text<Sample>(doc({{"id", "\"0f8fad5b\""}}));
  ASSERT_FALSE(id);
  // The column is the opening quote of the value: {"schema":3, takes 12 bytes and "id": five more,
  // so the quote is byte 18. The reason is taken from read_uuid itself, so the test follows its
  // wording.
  EXPECT_EQ(id.error().message,
            torvane::base::read_uuid("0f8fad5b").error().message + " at line 1 column 18");
  auto t = json::read_text<Sample>(doc({{"created", "\"yesterday\""}}));
  ASSERT_FALSE(t);
  // Only the start is compared, since the position after it depends on the length of the keys
  // written before created.
  EXPECT_THAT(t.error().message, StartsWith(torvane::base::read_timestamp("yesterday").error().message));
}

TEST(JsonRecord, Enumerations) {
  struct Case {
    std::string value;
    std::string text, parsed;  // messages per road
  };
  // A variant may be a bare name or an object with that name as its single key and null as
  // content. The roads part only where the value is neither text nor object: the text road says
  // "expected value", the value road names the kind it found. Two names are listed with "or",
  // three or more as "one of".
  const Case cases[] = {
      {"\"mm\"", "ok", "ok"},
      {"{\"mm\":null}", "ok", "ok"},
      {"\"MM\"", "unknown variant `MM`, expected `in` or `mm`", "unknown variant `MM`, expected `in` or `mm`"},
      {"1", "expected value", "invalid type: integer `1`, expected string or map"},
      {"null", "expected value", "invalid type: null, expected string or map"},
      {"[\"mm\"]", "expected value", "invalid type: sequence, expected string or map"},
      {"{\"mm\":null,\"x\":1}", "invalid value: map, expected map with a single key",
       "invalid value: map, expected map with a single key"},
      {"{}", "invalid value: map, expected map with a single key",
       "invalid value: map, expected map with a single key"},
      {"{\"mm\":1}", "invalid type: integer `1`, expected unit", "invalid type: integer `1`, expected unit"},
      {"{\"mm\":{}}", "invalid type: map, expected unit", "invalid type: map, expected unit"},
      {"{\"cm\":null}", "unknown variant `cm`, expected `in` or `mm`",
       "unknown variant `cm`, expected `in` or `mm`"},
  };
  for (const auto& c : cases) {
    auto b = read_both<Sample>(doc({{"units", c.value}}));
    EXPECT_EQ(b.text, c.text) << c.value;
    EXPECT_EQ(b.value, c.parsed) << c.value;
  }
  // Names are compared with case, so "none" does not match `None`.
  EXPECT_EQ(read_both<Sample>(doc({{"comments", "\"none\""}})).text,
            "unknown variant `none`, expected one of `Paren`, `Semicolon`, `None`");
  // The one reader that needs it may take {"Name": {}} too.
  json::ReadOptions lenient{.allow_empty_object_enum = true};
  auto b = read_both<Sample>(doc({{"units", "{\"in\":{}}"}}), lenient);
  EXPECT_EQ(b.text, "ok");
  EXPECT_EQ(b.value, "ok");
  EXPECT_EQ(json::read_text<Sample>(doc({{"units", "{\"in\":{}}"}}), lenient)->units, WorkUnits::in);
  // The option covers the empty object alone; one with a member is refused with the same message
  // as without the option.
  EXPECT_EQ(read_both<Sample>(doc({{"units", "{\"in\":{\"a\":1}}"}}), lenient).text,
            "invalid type: map, expected unit");
}

TEST(JsonRecord, ExternallyTaggedVariant) {
  struct Case {
    std::string value;
    std::string text, parsed;
  };
  // The text road also takes a struct variant's fields as an array, the value road takes only an
  // object. Fields fill in order and trailing optional ones may be left off: [1,2] is enough for
  // X, while [1] lacks a required second angle. An element too many is reported as trailing
  // characters. Unknown keys inside a variant are skipped, but a second key beside the variant
  // name is refused.
  const Case cases[] = {
      {"{\"V\":{\"angle_deg\":30}}", "ok", "ok"},
      {"{\"V\":[30]}", "ok", "invalid type: sequence, expected struct variant Bevel::V"},
      {"\"V\"", "invalid type: unit variant, expected struct variant",
       "invalid type: unit variant, expected struct variant"},
      {"\"Q\"", "unknown variant `Q`, expected one of `V`, `YTop`, `X`",
       "unknown variant `Q`, expected one of `V`, `YTop`, `X`"},
      {"{\"Q\":{}}", "unknown variant `Q`, expected one of `V`, `YTop`, `X`",
       "unknown variant `Q`, expected one of `V`, `YTop`, `X`"},
      {"{\"V\":30}", "invalid type: integer `30`, expected struct variant Bevel::V",
       "invalid type: integer `30`, expected struct variant Bevel::V"},
      {"{\"V\":null}", "invalid type: null, expected struct variant Bevel::V",
       "invalid type: null, expected struct variant Bevel::V"},
      {"{\"V\":{}}", "missing field `angle_deg`", "missing field `angle_deg`"},
      {"{\"V\":{\"angle_deg\":1,\"other\":2}}", "ok", "ok"},
      {"{\"V\":{\"angle_deg\":1},\"YTop\":{}}", "invalid value: map, expected map with a single key",
       "invalid value: map, expected map with a single key"},
      {"{\"X\":{\"top_deg\":1,\"bottom_deg\":2}}", "ok", "ok"},
      {"{\"X\":{\"top_deg\":1,\"bottom_deg\":2,\"top_depth_mm\":null}}", "ok", "ok"},
      {"{\"X\":[1,2]}", "ok", "invalid type: sequence, expected struct variant Bevel::X"},
      {"{\"X\":[1,2,3,4]}", "ok", "invalid type: sequence, expected struct variant Bevel::X"},
      {"{\"X\":[1]}", "invalid length 1, expected struct variant Bevel::X with 4 elements",
       "invalid type: sequence, expected struct variant Bevel::X"},
      {"{\"YTop\":[1,2,3]}", "trailing characters", "invalid type: sequence, expected struct variant Bevel::YTop"},
      {"5", "expected value", "invalid type: integer `5`, expected string or map"},
  };
  for (const auto& c : cases) {
    // The field is a sequence, so each case is wrapped in a list of one.
    auto b = read_both<Sample>(doc({{"bevels", "[" + c.value + "]"}}));
    EXPECT_EQ(b.text, c.text) << c.value;
    EXPECT_EQ(b.value, c.parsed) << c.value;
  }
  auto s = json::read_text<Sample>(doc({{"bevels", "[{\"V\":[30]},{\"X\":[1,2]}]"}}));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->bevels[0], Bevel(BevelV{30.0}));
  // The two angles are filled by position and the two optional depths stay empty.
  EXPECT_EQ(s->bevels[1], Bevel(BevelX{1.0, 2.0, std::nullopt, std::nullopt}));
}

TEST(JsonRecord, PlainStructVariantTextOption) {
  // The option changes the wording only: the previous test refuses these same three values with
  // "Bevel::V" at the end of the message. It is checked on the value road, where the array form is
  // refused too.
  json::ReadOptions plain;
  plain.plain_struct_variant_text = true;
  const std::pair<std::string, std::string> cases[] = {
      {"{\"V\":[30]}", "invalid type: sequence, expected struct variant"},
      {"{\"V\":30}", "invalid type: integer `30`, expected struct variant"},
      {"{\"V\":null}", "invalid type: null, expected struct variant"},
  };
  for (const auto& [value, message] : cases) {
    auto parsed = json::parse_text(doc({{"bevels", "[" + value + "]"}}));
    ASSERT_TRUE(parsed) << value;
    EXPECT_EQ(json::read_value<Sample>(*parsed, plain).error().message, message) << value;
  }
}

// Variants written with a tag member beside their fields, never read.
struct Cancelled {
  std::string file_name;
};
// The call to variant gives the enumeration, the variant's name and its shape; the calls after it
// give the fields in the order they are written. With tag_member the name becomes the value of a
// "kind" member beside the fields instead of a key around them.
template <class V>
void fields(V& v, Cancelled& c) {
  v.variant("Outcome", "cancelled", json::tag_member("kind"));
  v("file_name", c.file_name);
}
struct Failed {
  std::string file_name;
  std::optional<std::string> message;
};
template <class V>
void fields(V& v, Failed& f) {
  v.variant("Outcome", "failed", json::tag_member("kind"));
  v("file_name", f.file_name);
  // Without omit_default an empty message would need a member of its own; with it the key is left
  // out, as the indented case below shows.
  v("message", f.message, json::omit_default);
}
using Outcome = std::variant<Cancelled, Failed>;

TEST(JsonRecord, TagMemberVariantsAreWrittenWithTheirTagFirst) {
  // A bare variant and one inside a list take the same form: the tag is the first member and no
  // outer key is added.
  EXPECT_EQ(*json::write_text(Outcome{Cancelled{"a.dxf"}}, json::Style::compact),
            R"({"kind":"cancelled","file_name":"a.dxf"})");
  EXPECT_EQ(*json::write_text(Outcome{Failed{"b.dxf", "empty"}}, json::Style::compact),
            R"({"kind":"failed","file_name":"b.dxf","message":"empty"})");
  // The indented style uses two spaces per level and ends with a newline, while the compact style
  // adds none.
  EXPECT_EQ(*json::write_text(std::vector<Outcome>{Failed{"c", std::nullopt}}, json::Style::indented),
            "[\n  {\n    \"kind\": \"failed\",\n    \"file_name\": \"c\"\n  }\n]\n");
  // This names a real variant and its field in the externally tagged form, and must still be
  // refused.
  EXPECT_FALSE(json::read_text<Outcome>(R"({"failed":{"file_name":"c"}})"));
}

// A step list whose enumeration mixes the three variant shapes: a newtype
// variant holding a text, a unit variant and a struct variant.
struct StepNote {
  std::string text;
  friend bool operator==(const StepNote&, const StepNote&) = default;
};
// A newtype variant holds its one value directly: the field name "text" does not appear in the
// output, which is {"Note":"..."}.
template <class V>
void fields(V& v, StepNote& n) {
  v.variant("Step", "Note", json::newtype_variant);
  v("text", n.text);
}
// The comparison is needed even without members, because std::variant can be compared only if each
// of its alternatives can.
struct StepStop {
  friend bool operator==(const StepStop&, const StepStop&) = default;
};
// There are no fields to visit, so the parameter has no name; the variant is written as the bare
// text "Stop".
template <class V>
void fields(V& v, StepStop&) {
  v.variant("Step", "Stop", json::unit_variant);
}
struct StepMove {
  double x = 0;
  friend bool operator==(const StepMove&, const StepMove&) = default;
};
// With no shape given, the variant is a struct variant: its fields go into an object under the
// variant's name, as in {"Move":{"x":2.5}}.
template <class V>
void fields(V& v, StepMove& m) {
  v.variant("Step", "Move");
  v("x", m.x);
}
using Step = std::variant<StepNote, StepStop, StepMove>;

TEST(JsonRecord, UnitAndNewtypeVariants) {
  const std::vector<Step> steps{StepNote{"cut \"A\""}, StepStop{}, StepMove{2.5}};
  auto text = json::write_text(steps, json::Style::compact);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"([{"Note":"cut \"A\""},"Stop",{"Move":{"x":2.5}}])");
  auto value = json::write_value(steps);
  ASSERT_TRUE(value);
  // A parsed value sorts its keys, so its dump matches the text here only because each object in
  // the list has a single key. A step with two fields could break this line without any fault in
  // the writer.
  EXPECT_EQ(value->dump(), *text);
  // Reading back what was written, on each road, ties the reading and writing sides of the one
  // declaration together.
  EXPECT_EQ(json::read_text<std::vector<Step>>(*text).value(), steps);
  EXPECT_EQ(json::read_value<std::vector<Step>>(*value).value(), steps);

  struct Case {
    std::string value;
    std::string text, parsed;
  };
  // The shape decides what may follow the name. A unit variant takes the bare name or null, and
  // without the lenient option not even an empty object. Newtype and struct variants need content,
  // so their bare names are refused. A wrong payload of Note is reported by the text reader inside
  // it, which is why that message speaks of "a string" and not of the variant.
  const Case cases[] = {
      {"\"Stop\"", "ok", "ok"},
      {"{\"Stop\":null}", "ok", "ok"},
      {"{\"Stop\":{}}", "invalid type: map, expected unit", "invalid type: map, expected unit"},
      {"{\"Stop\":1}", "invalid type: integer `1`, expected unit",
       "invalid type: integer `1`, expected unit"},
      {"{\"Note\":\"x\"}", "ok", "ok"},
      {"\"Note\"", "invalid type: unit variant, expected newtype variant",
       "invalid type: unit variant, expected newtype variant"},
      {"{\"Note\":5}", "invalid type: integer `5`, expected a string",
       "invalid type: integer `5`, expected a string"},
      {"{\"Note\":\"x\",\"Stop\":null}", "invalid value: map, expected map with a single key",
       "invalid value: map, expected map with a single key"},
      {"\"Move\"", "invalid type: unit variant, expected struct variant",
       "invalid type: unit variant, expected struct variant"},
      {"\"Jump\"", "unknown variant `Jump`, expected one of `Note`, `Stop`, `Move`",
       "unknown variant `Jump`, expected one of `Note`, `Stop`, `Move`"},
  };
  for (const auto& c : cases) {
    auto b = read_both<std::vector<Step>>("[" + c.value + "]");
    EXPECT_EQ(b.text, c.text) << c.value;
    EXPECT_EQ(b.value, c.parsed) << c.value;
  }
}

TEST(JsonRecord, UnknownKeysPerRecordPolicy) {
  auto b = read_both<Sample>(doc({{"colour", "1"}}));
  // The list follows declaration order and holds keys the document lacks. The alias vmd_note
  // stands right after note, which makes 21 names for 20 fields.
  const std::string keys =
      "unknown field `colour`, expected one of `schema`, `id`, `name`, `units`, `comments`, "
      "`decimals`, `amps`, `cursor`, `thickness_mm`, `kerf_mm`, `depth_mm`, `chain_blocks`, "
      "`points`, `named`, `bevels`, `created`, `file`, `note`, `vmd_note`, `s_max`, `lines`";
  EXPECT_EQ(b.text, keys);
  EXPECT_EQ(b.value, keys);
  // Keys compare byte for byte.
  EXPECT_THAT(read_both<Sample>(doc({{"Schema", "1"}})).text, StartsWith("unknown field `Schema`"));
  // A record that skips unknown keys skips their whole value, however deep.
  EXPECT_EQ(read_both<Sample>(doc({{"points", "[{\"x\":1,\"q\":[{\"r\":[1,{}]}],\"y\":2}]"}})).text, "ok");
}

TEST(JsonRecord, DuplicateKeysRefusedFromTextLastWinsFromValue) {
  std::string text = doc({{"name", "\"first\""}});
  text.pop_back();
  text += ",\n\"name\":\"second\"}";
  auto t = json::read_text<Sample>(text);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().message, "duplicate field `name` at line 2 column 1");
  // Parsing has already reduced the two names to the last one, so the record reader has no
  // duplicate left to see.
  auto v = json::read_value<Sample>(*json::parse_text(text));
  ASSERT_TRUE(v) << v.error().message;
  EXPECT_EQ(v->name, "second");
  // A key and its alias are the same field.
  EXPECT_EQ(read_both<Sample>(doc({{"vmd_note", "\"x\""}})).text, "duplicate field `note`");
  // Removing note leaves only the alias, which then fills the same field.
  auto alias = json::read_text<Sample>(doc({{"note", ""}, {"vmd_note", "\"old\""}}));
  ASSERT_TRUE(alias);
  EXPECT_EQ(alias->note, "old");
  // A map refuses a repeated key from text as well.
  EXPECT_EQ(read_both<Sample>(doc({{"named", "{\"a\":[1,2],\"a\":[3,4]}"}})).text, "duplicate key `a`");
}

TEST(JsonRecord, MissingFieldsAndTheFirstErrorInDocumentOrder) {
  // The keys are removed in the order name, schema, yet schema is reported. The document is a
  // single line whose last byte is the closing brace, so the expected column equals its size.
  auto t = json::read_text<Sample>(doc({{"name", ""}, {"schema", ""}}));
  ASSERT_FALSE(t);
  // Checked at the closing brace; the first missing key in declaration order.
  EXPECT_EQ(t.error().message,
            "missing field `schema` at line 1 column " + std::to_string(doc({{"name", ""}, {"schema", ""}}).size()));
  EXPECT_EQ(read_both<Sample>(doc({{"name", ""}, {"schema", ""}})).value, "missing field `schema`");
  // Defaulted and optional keys may be absent.
  EXPECT_EQ(read_both<Sample>(doc({{"kerf_mm", ""}, {"comments", ""}})).text, "ok");
  // The first fault in the text wins, even before a missing key is noticed.
  EXPECT_EQ(read_both<Sample>(doc({{"schema", ""}, {"decimals", "1.5"}, {"colour", "1"}})).text,
            "invalid type: floating point `1.5`, expected u8");
  // The value road visits keys in byte order: "colour" comes before "decimals".
  EXPECT_THAT(read_both<Sample>(doc({{"schema", ""}, {"decimals", "1.5"}, {"colour", "1"}})).value,
              StartsWith("unknown field `colour`"));
}

// Elements stand in the record's declaration order, with null for the optional fields; an alias
// has no place of its own. The first 20 fill the record and the last, 7, is one too many, so the
// argument may run from 0 to 21.
std::string positional(int elements) {
  const char* all[] = {"3",  "\"0f8fad5b-d9cb-469f-a165-70867728950e\"", "\"n\"", "\"mm\"", "null",
                       "3",  "0",  "0",  "6",  "null", "null", "true", "[]", "{}", "[]",
                       "\"2024-03-01T12:30:05Z\"", "\"/a\"", "\"\"", "1000", "[]", "7"};
  std::string out = "[";
  for (int i = 0; i < elements; ++i) out += (i ? "," : "") + std::string(all[i]);
  return out + "]";
}

TEST(JsonRecord, PositionalArrays) {
  EXPECT_EQ(read_both<Sample>(positional(20)).text, "ok");
  EXPECT_EQ(read_both<Sample>(positional(20)).value, "ok");
  // Trailing defaulted fields (s_max, lines) may be left off.
  EXPECT_EQ(read_both<Sample>(positional(18)).text, "ok");
  // Everything before them must be there, optional fields as null: the
  // first missing position without a default is named.
  EXPECT_EQ(read_both<Sample>(positional(17)).text, "invalid length 17, expected struct Sample with 20 elements");
  // The length named is the first position that must be filled, not the number of elements given.
  // Six elements end at decimals; amps and cursor have defaults, so position 8, thickness_mm, is
  // the first one missing.
  EXPECT_EQ(read_both<Sample>(positional(6)).text, "invalid length 8, expected struct Sample with 20 elements");
  EXPECT_EQ(read_both<Sample>(positional(0)).value, "invalid length 0, expected struct Sample with 20 elements");
  // Eleven elements end at depth_mm. Position 11, chain_blocks, has a default, so points at
  // position 12 is named.
  EXPECT_EQ(read_both<Sample>(positional(11)).text, "invalid length 12, expected struct Sample with 20 elements");
  auto t = json::read_text<Sample>(positional(21));
  ASSERT_FALSE(t);
  // The surplus 7 is a single byte just before the closing bracket, hence the size minus one.
  EXPECT_EQ(t.error().message, "trailing characters at line 1 column " + std::to_string(positional(21).size() - 1));
  // The value road knows the whole array beforehand and gives its real length, unlike the shorter
  // arrays above.
  EXPECT_EQ(read_both<Sample>(positional(21)).value, "invalid length 21, expected fewer elements in array");
  EXPECT_EQ(read_both<Sample>("1").text, "invalid type: integer `1`, expected struct Sample");
  EXPECT_EQ(read_both<Sample>("\"x\"").value, "invalid type: string \"x\", expected struct Sample");
  // The record read positionally equals the one read from its object.
  EXPECT_EQ(json::read_text<Sample>(positional(18))->schema, 3u);
}

TEST(JsonRecord, TrailingTextAfterTheRecord) {
  // The space takes the column after the document and is skipped, so the x is found two past its
  // size.
  EXPECT_EQ(json::read_text<Sample>(doc() + " x").error().message,
            "trailing characters at line 1 column " + std::to_string(doc().size() + 2));
  // White space on either side of the record is allowed, line breaks and tabs included.
  EXPECT_TRUE(json::read_text<Sample>("\n " + doc() + "\r\n\t"));
  // A NUL byte is no end of the text: refused where it stands.
  EXPECT_EQ(json::read_text<Sample>(doc() + std::string("\0x", 2)).error().message,
            "trailing characters at line 1 column " + std::to_string(doc().size() + 1));
  // The length is given because a string built from the bare literal would be empty, and that
  // would test a missing value instead of a NUL byte.
  EXPECT_EQ(json::read_text<Sample>(std::string("\0", 1)).error().message, "expected value at line 1 column 1");
}

}  // namespace
