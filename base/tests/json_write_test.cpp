// The writers: the indented and compact texts byte for byte, the parsed-value
// rendering with its keys in byte order, omissions, escapes, floats, and the
// one write failure.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "base/json/escape.hpp"
#include "base/json/json.hpp"
#include "base/utf8.hpp"
#include "base/tests/json_test_record.hpp"

namespace {
namespace json = torvane::base::json;
using namespace torvane::base::json_sample;

// Some members stay at their initial values on purpose of the expected texts: kerf_mm shows as
// null, depth_mm and s_max are missing, note is an empty string and lines an empty list.
Sample filled() {
  Sample s;
  s.schema = 3;
  // Given in upper case and expected back in lower case. The result is dereferenced unchecked, so
  // the literal has to be a valid id.
  s.id = *torvane::base::read_uuid("0F8FAD5B-D9CB-469F-A165-70867728950E");
  s.name = "Plate \"A\"\n\\ \xC3\xA9/\x01\x1f\t";
  s.units = WorkUnits::in;
  s.comments = CommentStyle::None;
  s.decimals = 3;
  s.amps = 45;
  s.cursor = -5;
  s.thickness_mm = 6.35;
  s.chain_blocks = false;
  s.points = {P{1.5, -0.0}};
  // Inserted b first, yet the map hands out a first, which is the order the expected texts show.
  s.named = {{"b", P{0.1, 1e16}}, {"a", P{30, 2.5e-7}}};
  s.bevels = {BevelX{30, 45, std::nullopt, std::nullopt}, BevelV{30}};
  s.created = *torvane::base::read_timestamp("2024-03-01T12:30:05.25Z");
  s.file = "/tmp/\xC3\xA9.nc";
  return s;
}

// The raw string closes on a line of its own, so the indented form ends with a newline; the
// compact form below has none.
const char* const indented = R"({
  "schema": 3,
  "id": "0f8fad5b-d9cb-469f-a165-70867728950e",
  "name": "Plate \"A\"\n\\ é/\u0001\u001f\t",
  "units": "in",
  "comments": "None",
  "decimals": 3,
  "amps": 45,
  "cursor": -5,
  "thickness_mm": 6.35,
  "kerf_mm": null,
  "chain_blocks": false,
  "points": [
    {
      "x": 1.5,
      "y": -0.0
    }
  ],
  "named": {
    "a": {
      "x": 30.0,
      "y": 2.5e-7
    },
    "b": {
      "x": 0.1,
      "y": 1e+16
    }
  },
  "bevels": [
    {
      "X": {
        "top_deg": 30.0,
        "bottom_deg": 45.0
      }
    },
    {
      "V": {
        "angle_deg": 30.0
      }
    }
  ],
  "created": "2024-03-01T12:30:05.25Z",
  "file": "/tmp/é.nc",
  "note": "",
  "lines": []
}
)";

const char* const compact =
    R"({"schema":3,"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"Plate \"A\"\n\\ é/\u0001\u001f\t",)"
    R"("units":"in","comments":"None","decimals":3,"amps":45,"cursor":-5,"thickness_mm":6.35,"kerf_mm":null,)"
    R"("chain_blocks":false,"points":[{"x":1.5,"y":-0.0}],"named":{"a":{"x":30.0,"y":2.5e-7},"b":{"x":0.1,"y":1e+16}},)"
    R"("bevels":[{"X":{"top_deg":30.0,"bottom_deg":45.0}},{"V":{"angle_deg":30.0}}],)"
    R"("created":"2024-03-01T12:30:05.25Z","file":"/tmp/é.nc","note":"","lines":[]})";

TEST(JsonWrite, IndentedAndCompactTextsByteForByte) {
  EXPECT_EQ(*json::write_text(filled(), json::Style::indented), indented);
  EXPECT_EQ(*json::write_text(filled(), json::Style::compact), compact);
}

TEST(JsonWrite, ParsedValueKeepsTheSameKeysInByteOrder) {
  auto v = json::write_value(filled());
  ASSERT_TRUE(v);
  const std::string sorted = json::value_text(*v, json::Style::compact);
  // rfind with start position 0 can match only at the beginning, so this is a prefix test. The
  // keys are sorted at each level: amps leads instead of schema, and bottom_deg comes before
  // top_deg.
  EXPECT_EQ(sorted.rfind(R"({"amps":45,"bevels":[{"X":{"bottom_deg":45.0,"top_deg":30.0}})", 0), 0u);
  // The same keys and values as the text renderings.
  EXPECT_EQ(*v, *json::parse_text(compact));
  EXPECT_EQ(sorted, json::value_text(*json::parse_text(indented), json::Style::compact));
}

// The omitted depth_mm and s_max have to come back as empty and 1000 for the records to be equal.
// Equality cannot tell -0.0 from 0.0, so the sign of zero is held by the byte comparison above,
// not here.
TEST(JsonWrite, EveryRenderingReadsBackToTheSameRecord) {
  const Sample s = filled();
  for (auto style : {json::Style::indented, json::Style::compact}) {
    auto back = json::read_text<Sample>(*json::write_text(s, style));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, s);
  }
  auto back = json::read_value<Sample>(*json::write_value(s));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, s);
}

TEST(JsonWrite, OmissionsFollowTheDeclaration) {
  Sample s = filled();
  // Both members leave their default values, so their keys must now appear, and the searches below
  // include the neighbouring keys to fix their places too.
  s.depth_mm = 2.0;
  s.s_max = 1200;
  s.bevels = {BevelX{30, 45, 1.0, std::nullopt}};
  const std::string t = *json::write_text(s, json::Style::compact);
  EXPECT_NE(t.find(R"("kerf_mm":null,"depth_mm":2.0,)"), std::string::npos);
  EXPECT_NE(t.find(R"("note":"","s_max":1200,"lines":[])"), std::string::npos);
  EXPECT_NE(t.find(R"({"X":{"top_deg":30.0,"bottom_deg":45.0,"top_depth_mm":1.0}})"), std::string::npos);
  auto v = json::write_value(s);
  EXPECT_EQ((*v)["s_max"], 1200);
  EXPECT_FALSE(json::write_value(filled())->contains("s_max"));
}

TEST(JsonWrite, NotFiniteFloatsAreWrittenAsNullAndThenRefused) {
  Sample s = filled();
  // JSON has no spelling for NaN or infinity, so both become null.
  s.thickness_mm = std::nan("");
  s.kerf_mm = -std::numeric_limits<double>::infinity();
  const std::string t = *json::write_text(s, json::Style::compact);
  EXPECT_NE(t.find(R"("thickness_mm":null,"kerf_mm":null)"), std::string::npos);
  EXPECT_TRUE((*json::write_value(s))["thickness_mm"].is_null());
  // The refusal comes from thickness_mm, a plain double; null in the optional kerf_mm would read
  // as no value. The first 35 characters end at "at", which leaves the position out of the
  // comparison.
  EXPECT_EQ(json::read_text<Sample>(t).error().message.substr(0, 35), "invalid type: null, expected f64 at");
}

TEST(JsonWrite, APathThatIsNotUtf8FailsTheWholeWrite) {
  Sample s = filled();
  // The byte 0xFF occurs nowhere in UTF-8. A bad path stops all three writers with the same error,
  // whereas a bad name, in the next test, is repaired and written.
  s.file = "/tmp/\xff.nc";
  EXPECT_EQ(json::write_text(s, json::Style::indented).error().message,
            "path contains invalid UTF-8 characters");
  EXPECT_EQ(json::write_text(s, json::Style::compact).error().message,
            "path contains invalid UTF-8 characters");
  EXPECT_EQ(json::write_value(s).error().message, "path contains invalid UTF-8 characters");
}

TEST(JsonWrite, BrokenUtf8InTextIsWrittenAsReplacementCharacters) {
  Sample s = filled();
  // 0xFF can never start a character and 0xC3 lacks its second byte, so each becomes its own
  // U+FFFD, the bytes EF BF BD.
  s.name = "a\xff\xc3";
  const std::string t = *json::write_text(s, json::Style::compact);
  EXPECT_NE(t.find("\"name\":\"a\xEF\xBF\xBD\xEF\xBF\xBD\""), std::string::npos);
  EXPECT_TRUE(json::read_text<Sample>(t));

  // The parsed value holds the same replaced text, so its own dump() (which
  // throws on bytes that are not UTF-8) works and agrees with the text.
  const auto v = json::write_value(s);
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)["name"], "a\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_NO_THROW((void)v->dump());
  nlohmann::json out;
  // Driving the sink by hand shows that object keys are repaired like values: the key k followed
  // by 0xFF ends up as k and U+FFFD.
  auto sink = json::value_sink(out);
  sink->begin_object();
  sink->key("k\xff");
  sink->unsigned_int(1);
  sink->end_object();
  EXPECT_EQ(out.dump(), "{\"k\xEF\xBF\xBD\":1}");
}

TEST(JsonWrite, EachMaximalIllFormedSubpartIsOneReplacementCharacter) {
  struct Case {
    std::string_view text, written;
  };
  // A cut-off sequence that began validly counts as one subpart, so E2 82 gives one mark. C0
  // starts no valid sequence, and after ED only 80 to 9F may follow, so there every byte gets its
  // own mark. The last literal is split because \x80b would take the b as another hex digit.
  const Case cases[] = {
      {"\xE2\x82", "\"\uFFFD\""},            // a three-byte sequence cut short
      {"\xE2\x82x", "\"\uFFFDx\""},
      {"\xF0\x9F\x98", "\"\uFFFD\""},       // a four-byte one
      {"\xC0\xAF", "\"\uFFFD\uFFFD\""},      // an overlong form: two subparts
      {"\xED\xA0\x80", "\"\uFFFD\uFFFD\uFFFD\""},  // a surrogate
      {"a\x80\x80" "b", "\"a\uFFFD\uFFFDb\""},
  };
  for (const Case& c : cases) {
    std::string out;
    json::append_quoted(out, c.text);
    EXPECT_EQ(out, c.written);
    // Quoting and lossy_utf8 must agree on the repair. Adding bare quotes is enough here because
    // no case holds a character that needs escaping.
    EXPECT_EQ(out, "\"" + torvane::base::lossy_utf8(c.text) + "\"");
  }
}

TEST(JsonWrite, TheAnswerSinkWritesTextThatIsNotUtf8LossilyAndNamesItsKey) {
  Sample s = filled();
  s.file = "/tmp/\xff.nc";
  std::string out;
  std::vector<std::string> keys;
  // The sink reports the key of each repaired text through this callback. The key arrives as a
  // view, so it is copied into a string before being kept.
  auto sink = json::answer_text_sink(out, json::Style::compact, [&](std::string_view key) { keys.emplace_back(key); });
  json::Codec<Sample>::write(*sink, s);
  ASSERT_FALSE(sink->failed());
  EXPECT_NE(out.find("\"file\":\"/tmp/\uFFFD.nc\""), std::string::npos) << out;
  // Only file is reported: the é in name is valid UTF-8 and needed no repair.
  EXPECT_EQ(keys, std::vector<std::string>{"file"});
  EXPECT_TRUE(json::read_text<Sample>(out));
}

TEST(JsonWrite, PlainValuesAndEmpties) {
  // Empty arrays and objects stay on one line as [] and {}, but an array holding an empty object
  // is still broken over lines.
  EXPECT_EQ(*json::rewrite_text("{\"a\":[],\"b\":{},\"c\":[{}]}", json::Style::indented),
            "{\n  \"a\": [],\n  \"b\": {},\n  \"c\": [\n    {}\n  ]\n}\n");
  EXPECT_EQ(*json::rewrite_text("5", json::Style::indented), "5\n");
  // The parsed integer 2 stays 2, while a double with a whole value gets a decimal point, as 30
  // does in the list below.
  EXPECT_EQ(json::value_text(nlohmann::json::parse(R"({"b":1,"a":[0.1,-0.0,2]})"), json::Style::compact),
            R"({"a":[0.1,-0.0,2],"b":1})");
  EXPECT_EQ(*json::write_text(std::vector<double>{30, 0.1, -0.0, 1e-5, 1e16}, json::Style::compact),
            "[30.0,0.1,-0.0,0.00001,1e+16]");
}

}  // namespace
