// The post settings' JSON form: read defaults, written keys and omissions in
// every rendering, the inline rendering, the reader's messages on both roads,
// the positional array form and the fixture posts written back byte for byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/json/json.hpp"
#include "core/post/post_config_json.hpp"

namespace {
using namespace torvane::core;
namespace json = torvane::base::json;
using Changes = std::vector<std::pair<std::string, std::string>>;

// The ten required keys of a post, as raw JSON values, in declaration order.
Changes required_keys() {
  // The expected columns in TextErrorsGolden rest on these exact values and their order. The whole
  // object is 198 bytes long, and changing a value here moves those columns.
  return {{"units", "\"in\""},
          {"decimals", "4"},
          {"arc_center", "\"Incremental\""},
          {"torch_on", "\"M64\""},
          {"torch_off", "\"M65\""},
          {"header", "[\"G70\"]"},
          {"footer", "[\"M02\"]"},
          {"comment_style", "\"None\""},
          {"file_extension", "\"gm\""},
          {"feed_on_every_cut_line", "true"}};
}

// A one-line post object with keys replaced ("" removes one) or appended.
std::string doc(const Changes& changes = {}) {
  Changes keys = required_keys();
  // A known key is replaced in place and a new one goes to the end, so the keys in front of it
  // keep their columns.
  for (const auto& [k, v] : changes) {
    bool found = false;
    for (auto& [bk, bv] : keys)
      if (bk == k && !found) {
        bv = v;
        found = true;
      }
    if (!found) keys.emplace_back(k, v);
  }
  std::string out = "{";
  for (const auto& [k, v] : keys) {
    // An empty text is no JSON value, so it is free to mark a removed key.
    if (v.empty()) continue;
    // The opening brace alone has size 1, so the first key written gets no comma, even when units
    // itself was removed.
    if (out.size() > 1) out += ",";
    out += "\"" + k + "\":" + v;
  }
  return out + "}";
}

std::vector<std::string> keys_in_order(const std::string& text) {
  std::vector<std::string> keys;
  // The ordered type keeps the keys as the text has them; plain nlohmann::json would sort them and
  // hide a wrong order. The local name hides the function doc.
  const auto doc = nlohmann::ordered_json::parse(text);
  for (const auto& [k, v] : doc.items()) keys.push_back(k);
  return keys;
}

PostConfig full_post() {
  // The three keys a writer may leave out, z_zero, s_max and bevel, get values other than their
  // defaults here, so a written form of this post has all 27 keys.
  PostConfig p = default_post_config();
  p.units = WorkUnits::mm;
  p.decimals = 3;
  p.arc_center = ArcCenter::Absolute;
  p.before_pierce = {"G38.2 Z-{probe_depth} F{probe_feed}"};
  p.after_pierce = {"G4 P{pierce_delay}"};
  p.before_torch_off = {"M63"};
  p.after_cut = {"G0 Z{safe_height}"};
  p.heights = Heights::Program;
  p.safe_height_mm = 12.5;
  p.probe = {254.0, 50.0, 1.6};
  p.comment_style = CommentStyle::Semicolon;
  p.line_numbers = 10;
  p.line_ending = LineEnding::Lf;
  p.marker_on = "M07";
  p.marker_off = "M09";
  p.before_mark = {"M06 T2"};
  p.after_mark = {"M06 T1"};
  p.mark_feed_mm_min = 5000.0;
  p.z_zero = ZZero::Table;
  p.s_max = 30000;
  // The values go by field order: maximum tilt, tilt side, pivot height, tilt speed, corner loop,
  // extra loop length, then the start, before_cut and end lines. A field added in between would
  // shift them.
  p.bevel = BevelHead{45.0, TiltSide::Right, -2.5, 90.0, CornerLoop::Line, 4.0, {"M150"}, {"G0 A0"}, {"M151"}};
  return p;
}

TEST(PostConfigJson, TenRequiredKeysReadWithTheDefaultsOfEveryOtherField) {
  auto p = deserialize_post_config_from_json_text(doc());
  ASSERT_TRUE(p) << p.error().message;
  // The values in required_keys equal the defaults except for the header, so that is the one field
  // to set before the whole structures are compared.
  PostConfig want = default_post_config();
  want.header = {"G70"};
  EXPECT_EQ(*p, want);  // every optional field at its read default
  EXPECT_EQ(p->heights, Heights::Controller);
  EXPECT_EQ(p->probe, (Probe{0.0, 0.0, 0.0}));
  EXPECT_EQ(p->mark_feed_mm_min, 1270.0);
  EXPECT_EQ(p->s_max, 1000u);
  EXPECT_FALSE(p->bevel);

  auto written = *serialize_post_config_compact(*p);
  auto keys = keys_in_order(written);
  // 27 keys less z_zero, s_max and bevel, all at their defaults, give 24, and mark_feed_mm_min
  // becomes the last.
  EXPECT_EQ(keys.size(), 24u);
  EXPECT_EQ(keys.back(), "mark_feed_mm_min");
  // The writer and the reader must agree on the default of an omitted key, or its value would
  // change on the way through.
  EXPECT_EQ(*deserialize_post_config_from_json_text(written), *p);

  // An s_max of 1000 and a missing one read the same; a null bevel is none.
  EXPECT_EQ(*deserialize_post_config_from_json_text(doc({{"s_max", "1000"}, {"bevel", "null"}})), *p);
}

TEST(PostConfigJson, WritersKeepDeclarationOrderAndLeaveOutOnlyTheThreeDefaults) {
  const PostConfig full = full_post();
  const std::vector<std::string> all = {
      "units", "decimals", "arc_center", "torch_on", "torch_off", "header", "footer",
      "before_pierce", "after_pierce", "before_torch_off", "after_cut", "heights",
      "safe_height_mm", "probe", "comment_style", "line_numbers", "line_ending",
      "file_extension", "feed_on_every_cut_line", "marker_on", "marker_off", "before_mark",
      "after_mark", "mark_feed_mm_min", "z_zero", "s_max", "bevel"};
  // Both renderings must pass the same checks, since layout is the only thing that may differ
  // between them.
  for (const std::string& text : {*serialize_post_config_pretty(full), *serialize_post_config_compact(full)}) {
    EXPECT_EQ(keys_in_order(text), all);
    auto back = deserialize_post_config_from_json_text(text);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, full);
  }
  auto back = deserialize_post_config_from_value(*serialize_post_config_value(full));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, full);

  // s_max 999 (and 0) follow mark_feed_mm_min; z_zero Table precedes s_max.
  for (std::uint32_t s : {999u, 0u}) {
    PostConfig p = default_post_config();
    // Zero is a value of its own and doesn't stand for a missing key; it is written just as 999
    // is.
    p.s_max = s;
    auto keys = keys_in_order(*serialize_post_config_compact(p));
    // The 24 usual keys and s_max make 25. The assertion also keeps the two indexes below from
    // running past the end.
    ASSERT_EQ(keys.size(), 25u);
    EXPECT_EQ(keys[23], "mark_feed_mm_min");
    EXPECT_EQ(keys[24], "s_max");
  }
  PostConfig t = default_post_config();
  t.z_zero = ZZero::Table;
  t.s_max = 255;
  auto tk = keys_in_order(*serialize_post_config_compact(t));
  EXPECT_EQ(std::vector<std::string>(tk.end() - 2, tk.end()), (std::vector<std::string>{"z_zero", "s_max"}));

  // A bevel head without tilt side has 8 keys, pivot right after max tilt;
  // an empty line list is still written.
  PostConfig b = default_post_config();
  b.bevel = BevelHead{};
  b.bevel->max_tilt_deg = 45.0;
  // The header is required on reading, so leaving out an empty list would give text that can't be
  // read back.
  b.header.clear();
  auto text = *serialize_post_config_compact(b);
  auto bevel = nlohmann::ordered_json::parse(text)["bevel"];
  std::vector<std::string> bk;
  for (const auto& [k, v] : bevel.items()) bk.push_back(k);
  EXPECT_EQ(bk, (std::vector<std::string>{"max_tilt_deg", "pivot_height_mm", "tilt_speed_deg_s",
                                          "corner_loop", "loop_extra_mm", "start", "before_cut", "end"}));
  EXPECT_NE(text.find("\"header\":[]"), std::string::npos);
  auto bb = deserialize_post_config_from_json_text(text);
  ASSERT_TRUE(bb) << bb.error().message;
  EXPECT_EQ(*bb, b);
  EXPECT_FALSE(bb->bevel->positive_tilt);
}

TEST(PostConfigJson, PrettyTextIsIndentedWithOneFinalLineFeed) {
  PostConfig p = default_post_config();
  p.bevel = BevelHead{};
  p.bevel->positive_tilt = TiltSide::Left;
  // The text road refuses null for a number such as mark_feed_mm_min, so this post is compared as
  // text and not read back.
  p.safe_height_mm = std::numeric_limits<double>::infinity();  // not finite: null, key kept
  const std::string text = *serialize_post_config_pretty(p);
  EXPECT_THAT(text, ::testing::StartsWith("{\n  \"units\": \"in\",\n  \"decimals\": 4,\n"));
  EXPECT_NE(text.find("\n  \"header\": [\n    \"G70\",\n    \"G90\",\n    \"M06 T1\"\n  ],\n"), std::string::npos);
  EXPECT_NE(text.find("\n  \"before_pierce\": [],\n"), std::string::npos);
  EXPECT_NE(text.find("\n  \"safe_height_mm\": null,\n"), std::string::npos);
  // A float keeps its ".0" even when whole, whereas decimals is an integer and is written as a
  // bare 4.
  EXPECT_NE(text.find("\n  \"probe\": {\n    \"feed_mm_min\": 0.0,\n    \"depth_mm\": 0.0,\n"
                      "    \"switch_offset_mm\": 0.0\n  },\n"),
            std::string::npos);
  EXPECT_NE(text.find("\n    \"positive_tilt\": \"Left\",\n    \"pivot_height_mm\": 0.0,\n"), std::string::npos);
  // A bevel head is the last key, so the text ends with its brace, the post's brace and the single
  // line feed.
  EXPECT_THAT(text, ::testing::EndsWith("    \"end\": []\n  }\n}\n"));
}

TEST(PostConfigJson, ValueRenderingListsKeysInByteOrder) {
  // The equals sign matters: with braces, nlohmann::json may wrap the value in an array of one
  // element.
  nlohmann::json v = *serialize_post_config_value(full_post());
  std::vector<std::string> keys;
  for (const auto& [k, e] : v.items()) keys.push_back(k);
  // Bytes decide the order: the underscore is 0x5F and a small a is 0x61, so s_max comes before
  // safe_height_mm.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "after_cut", "after_mark", "after_pierce", "arc_center", "before_mark",
                      "before_pierce", "before_torch_off", "bevel", "comment_style", "decimals",
                      "feed_on_every_cut_line", "file_extension", "footer", "header", "heights",
                      "line_ending", "line_numbers", "mark_feed_mm_min", "marker_off", "marker_on",
                      "probe", "s_max", "safe_height_mm", "torch_off", "torch_on", "units", "z_zero"}));
  // The number kind counts on this road, because the reader refuses a float even when it is whole,
  // as with 4.0 for decimals.
  EXPECT_TRUE(v["s_max"].is_number_unsigned());
  EXPECT_TRUE(v["safe_height_mm"].is_number_float());
  EXPECT_EQ(v["bevel"]["positive_tilt"], "Right");
  // The default post as a value: the three omitted keys are absent, not null.
  nlohmann::json d = *serialize_post_config_value(default_post_config());
  EXPECT_EQ(d.size(), 24u);
  EXPECT_FALSE(d.contains("z_zero") || d.contains("s_max") || d.contains("bevel"));
}

TEST(PostConfigJson, InlineRenderingPutsThePostsKeysFirstInTheCallersObject) {
  PostConfig p = default_post_config();
  // A value other than 1000 makes the writer include s_max, so the post has 25 keys here.
  p.s_max = 999;
  for (json::Style style : {json::Style::indented, json::Style::compact}) {
    std::string out;
    auto sink = json::text_sink(out, style);
    sink->begin_object();
    // This call writes keys and values alone. The caller opens and closes the object, so its own
    // key can follow inside the same braces.
    serialize_post_config_inline(*sink, p);
    sink->key("name");
    sink->string("Shop table");
    sink->end_object();
    ASSERT_FALSE(sink->failed());
    // The same text as the post alone with the caller's key added at the end.
    std::string alone = style == json::Style::compact ? *serialize_post_config_compact(p)
                                                      : *serialize_post_config_pretty(p);
    if (style == json::Style::compact) {
      // Cutting one byte drops the closing brace, and the caller's key goes in its place.
      EXPECT_EQ(out, alone.substr(0, alone.size() - 1) + ",\"name\":\"Shop table\"}");
    } else {
      // The sink adds no final line feed, so one is added here. The 3 bytes cut from the lone text
      // are a line feed, the brace and the final line feed.
      EXPECT_EQ(out + "\n", alone.substr(0, alone.size() - 3) + ",\n  \"name\": \"Shop table\"\n}\n");
    }
  }
  nlohmann::json obj = {{"name", "Shop table"}, {"units", "stale"}};
  // Keys already present are overwritten, as the stale units is, and foreign ones stay: 25 keys of
  // the post and name make 26.
  ASSERT_TRUE(serialize_post_config_inline(obj, p));
  EXPECT_EQ(obj["name"], "Shop table");
  EXPECT_EQ(obj["units"], "in");
  EXPECT_EQ(obj.size(), 26u);
  // The reader refuses keys it doesn't know, so name has to go before the object is read as a
  // post.
  obj.erase("name");
  EXPECT_EQ(*deserialize_post_config_from_value(obj), p);
  nlohmann::json fresh;  // null becomes an object
  ASSERT_TRUE(serialize_post_config_inline(fresh, p));
  EXPECT_EQ(fresh, *serialize_post_config_value(p));
  nlohmann::json list = nlohmann::json::array();
  // An array can't hold keys, so the call must fail and leave the list as it was.
  EXPECT_FALSE(serialize_post_config_inline(list, p));
  EXPECT_TRUE(list.empty());
}

// The reader's messages from text, each with its position.
TEST(PostConfigJson, TextErrorsGolden) {
  const std::string all27 =
      "one of `units`, `decimals`, `arc_center`, `torch_on`, `torch_off`, `header`, `footer`, "
      "`before_pierce`, `after_pierce`, `before_torch_off`, `after_cut`, `heights`, `safe_height_mm`, "
      "`probe`, `comment_style`, `line_numbers`, `line_ending`, `file_extension`, "
      "`feed_on_every_cut_line`, `marker_on`, `marker_off`, `before_mark`, `after_mark`, "
      "`mark_feed_mm_min`, `z_zero`, `s_max`, `bevel`";
  struct Case {
    std::string text;
    std::string message;
  };
  // Columns start at 1. A missing field is reported at the closing brace of its object and is the
  // first one in declaration order: 198 bytes less 24 for units and decimals and 2 for their
  // commas leave 172. Unknown and repeated keys are reported at their opening quote, a bad value
  // at its first byte.
  const std::vector<Case> cases = {
      {doc({{"units", ""}, {"decimals", ""}}), "missing field `units` at line 1 column 172"},
      {doc({{"footer", ""}, {"comment_style", ""}}), "missing field `footer` at line 1 column 158"},
      {"{\"decimals\":4,\"decimals\":4}", "duplicate field `decimals` at line 1 column 15"},
      {"{\"Units\":\"in\"}", "unknown field `Units`, expected " + all27 + " at line 1 column 2"},
      {doc({{"comment_style", "\"paren\""}}),
       "unknown variant `paren`, expected one of `Paren`, `Semicolon`, `None` at line 1 column 140"},
      {"{\"units\":\"MM\"}", "unknown variant `MM`, expected `in` or `mm` at line 1 column 10"},
      {"{\"units\":\"in\",\"decimals\":4.0}", "invalid type: floating point `4.0`, expected u8 at line 1 column 26"},
      {"{\"units\":\"in\",\"decimals\":256}", "invalid value: integer `256`, expected u8 at line 1 column 26"},
      {"{\"line_numbers\":-1}", "invalid value: integer `-1`, expected u32 at line 1 column 17"},
      {"{\"s_max\":4294967296}", "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
      {"{\"probe\":null}", "invalid type: null, expected struct Probe at line 1 column 10"},
      {"{\"marker_on\":null}", "invalid type: null, expected a string at line 1 column 14"},
      {"{\"mark_feed_mm_min\":null}", "invalid type: null, expected f64 at line 1 column 21"},
      {"{\"header\":\"G70\"}", "invalid type: string \"G70\", expected a sequence at line 1 column 11"},
      {"{\"feed_on_every_cut_line\":1}", "invalid type: integer `1`, expected a boolean at line 1 column 27"},
      {"{\"comment_style\":1}", "expected value at line 1 column 18"},
      {"{\"probe\":{\"feed_mm_min\":1,\"x\":2}}",
       "unknown field `x`, expected one of `feed_mm_min`, `depth_mm`, `switch_offset_mm` at line 1 column 27"},
      {"{\"bevel\":{\"x\":2}}",
       "unknown field `x`, expected one of `max_tilt_deg`, `positive_tilt`, `pivot_height_mm`, "
       "`tilt_speed_deg_s`, `corner_loop`, `loop_extra_mm`, `start`, `before_cut`, `end` at line 1 column 11"},
      {doc({{"probe", "{\"feed_mm_min\":1,\"depth_mm\":2}"}}), "missing field `switch_offset_mm` at line 1 column 236"},
      {doc({{"bevel", "{\"corner_loop\":\"Line\"}"}}), "missing field `max_tilt_deg` at line 1 column 228"},
      {doc({{"bevel", "{\"max_tilt_deg\":45}"}}), "missing field `tilt_speed_deg_s` at line 1 column 225"},
      {doc({{"bevel", "{\"max_tilt_deg\":45,\"tilt_speed_deg_s\":9,\"positive_tilt\":\"left\"}"}}),
       "unknown variant `left`, expected `Left` or `Right` at line 1 column 263"},
      {"\"post\"", "invalid type: string \"post\", expected struct PostConfig at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 1"},
      // Columns count bytes: the two-byte é moves the key one column further.
      {"{\"torch_on\":\"\u00e9\",\"x\":1}", "unknown field `x`, expected " + all27 + " at line 1 column 18"},
      {"{\n  \"units\": \"in\",\n  \"decimals\": 4.5\n}", "invalid type: floating point `4.5`, expected u8 at line 3 column 15"},
  };
  for (const Case& c : cases) {
    // Reading stops at the first error. The units value MM is therefore reported, although nine
    // required fields are missing as well.
    auto r = deserialize_post_config_from_json_text(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
  }
}

TEST(PostConfigJson, ValuesOfEachKind) {
  // Whole numbers into floats, the object form of an enumeration, escapes.
  auto p = deserialize_post_config_from_json_text(
      doc({{"safe_height_mm", "5"}, {"mark_feed_mm_min", "2.5e3"}, {"comment_style", "{\"Paren\": null}"},
           {"torch_on", "\"M\\u0036\\u0034\""}, {"line_numbers", "4294967295"}, {"decimals", "255"},
           {"probe", "[1, -2, 3e-1]"}, {"bevel", "[30, null, -1, 5]"}}));
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_EQ(p->safe_height_mm, 5.0);
  EXPECT_EQ(p->mark_feed_mm_min, 2500.0);
  // An enumeration can also be an object whose single key is the name and whose value is null.
  EXPECT_EQ(p->comment_style, CommentStyle::Paren);
  EXPECT_EQ(p->torch_on, "M64");
  // This and 255 are the largest values that 32 and 8 bits hold; the golden cases show that one
  // more is refused.
  EXPECT_EQ(p->line_numbers, 4294967295u);
  EXPECT_EQ(p->decimals, 255);
  EXPECT_EQ(p->probe, (Probe{1.0, -2.0, 0.3}));
  ASSERT_TRUE(p->bevel);
  // The four positional values fill the first four fields, with null for no tilt side. The others
  // take their read defaults: Arc, 3.0 and empty lists.
  EXPECT_EQ(*p->bevel, (BevelHead{30.0, std::nullopt, -1.0, 5.0, CornerLoop::Arc, 3.0, {}, {}, {}}));

  // A bevel holding only the two required keys.
  auto b = deserialize_bevel_head_from_json_text("{\"tilt_speed_deg_s\": 9, \"max_tilt_deg\": 45}");
  ASSERT_TRUE(b) << b.error().message;
  // Keys may come in another order than declared, and a missing tilt side reads the same as null.
  EXPECT_EQ(*b, (BevelHead{45.0, std::nullopt, 0.0, 9.0, CornerLoop::Arc, 3.0, {}, {}, {}}));

  // The single readers.
  EXPECT_EQ(*deserialize_comment_style_from_json_text("\"Paren\""), CommentStyle::Paren);
  EXPECT_EQ(*deserialize_work_units_from_json_text("{\"mm\":null}"), WorkUnits::mm);
  EXPECT_EQ(*deserialize_z_zero_from_value("Table"), ZZero::Table);
  // The optional readers take null as none, while the plain tilt side reader below refuses it.
  EXPECT_EQ(*deserialize_optional_tilt_side_from_json_text("null"), std::nullopt);
  EXPECT_EQ(*deserialize_optional_tilt_side_from_value("Right"), TiltSide::Right);
  EXPECT_EQ(*deserialize_optional_bevel_head_from_json_text(" null "), std::nullopt);
  EXPECT_EQ(deserialize_tilt_side_from_json_text("null").error().message,
            "expected value at line 1 column 1");
  // The error stands at the second key, column 17, where the object turns out to have more than
  // one.
  EXPECT_EQ(deserialize_heights_from_json_text("{\"Program\":null,\"Controller\":null}").error().message,
            "invalid value: map, expected map with a single key at line 1 column 17");
  EXPECT_EQ(deserialize_line_ending_from_json_text("{\"Lf\":{}}").error().message,
            "invalid type: map, expected unit at line 1 column 7");
  // Blanks may follow a complete value but nothing else may: the object ends at column 51, the
  // blank is at 52 and the x at 53.
  EXPECT_EQ(deserialize_probe_from_json_text("{\"feed_mm_min\":1,\"depth_mm\":2,\"switch_offset_mm\":3} x")
                .error()
                .message,
            "trailing characters at line 1 column 53");
}

TEST(PostConfigJson, ArrayForms) {
  // The 19 leading values, in declaration order.
  const std::string first19 =
      "\"mm\",3,\"Absolute\",\"M3\",\"M5\",[\"G21\"],[\"M30\"],[],[],[],[],\"Program\",5,[1,2,3],"
      "\"Paren\",10,\"Lf\",\"nc\",false";
  // The nineteenth value, feed_on_every_cut_line, is the last required field, so no shorter array
  // can be read. The fields after it take their defaults.
  auto p = deserialize_post_config_from_json_text("[" + first19 + "]");
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_EQ(p->units, WorkUnits::mm);
  EXPECT_EQ(p->probe, (Probe{1.0, 2.0, 3.0}));
  EXPECT_EQ(p->file_extension, "nc");
  EXPECT_EQ(p->marker_on, "");
  EXPECT_EQ(p->mark_feed_mm_min, 1270.0);
  EXPECT_EQ(p->z_zero, ZZero::StockTop);
  EXPECT_EQ(p->s_max, 1000u);
  EXPECT_FALSE(p->bevel);
  // Eight more values make 19 + 8 = 27. The bevel head is an object inside the array, so the two
  // forms can be mixed.
  const std::string all27 = first19 + ",\"M7\",\"M9\",[],[],2000,\"Table\",3000,{\"max_tilt_deg\":45,\"tilt_speed_deg_s\":9}";
  auto full = deserialize_post_config_from_json_text("[" + all27 + "]");
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_EQ(full->s_max, 3000u);
  EXPECT_TRUE(full->bevel);
  EXPECT_EQ(*deserialize_post_config_from_value(nlohmann::json::parse("[" + all27 + "]")), *full);

  // Cut the 19 values short: 18 and 14 fail naming their length.
  auto cut = [&](std::size_t n) {
    auto arr = nlohmann::json::parse("[" + first19 + "]");
    // Positions count from 0, so erasing from n onward leaves n values.
    arr.erase(arr.begin() + static_cast<std::ptrdiff_t>(n), arr.end());
    return arr;
  };
  // The count in the message is the position of the missing required value, not always the array's
  // size: the bevel head [45] below gives 3. At these three lengths the two agree, because the
  // next field is required: feed_on_every_cut_line at 18, comment_style at 14 and units at 0.
  for (std::size_t n : {18u, 14u, 0u}) {
    const std::string want = "invalid length " + std::to_string(n) + ", expected struct PostConfig with 27 elements";
    auto t = deserialize_post_config_from_json_text(cut(n).dump());
    ASSERT_FALSE(t);
    // The column depends on how the shortened array is printed, so only the start is compared. A
    // parsed value has no position, and its message is compared whole.
    EXPECT_THAT(t.error().message, ::testing::StartsWith(want + " at line 1 column "));
    auto v = deserialize_post_config_from_value(cut(n));
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().message, want);
  }
  // One value too many.
  const std::string over = "[" + all27 + ",null]";
  // The text ends with the four bytes of null and the bracket, so size - 4 is the column where
  // null begins. The value road reports the array's full size instead.
  EXPECT_EQ(deserialize_post_config_from_json_text(over).error().message,
            "trailing characters at line 1 column " + std::to_string(over.size() - 4));
  EXPECT_EQ(deserialize_post_config_from_value(nlohmann::json::parse(over)).error().message,
            "invalid length 28, expected fewer elements in array");

  // Probe needs all 3 values, a bevel head its first 4 (the tilt side may be null).
  EXPECT_THAT(deserialize_probe_from_json_text("[1,2]").error().message,
              ::testing::StartsWith("invalid length 2, expected struct Probe with 3 elements"));
  EXPECT_EQ(deserialize_probe_from_value(nlohmann::json::parse("[1,2,3,4]")).error().message,
            "invalid length 4, expected fewer elements in array");
  EXPECT_THAT(deserialize_bevel_head_from_json_text("[45,null,0]").error().message,
              ::testing::StartsWith("invalid length 3, expected struct BevelHead with 9 elements"));
  // The tilt side may be missing too: the count names the tilt speed.
  EXPECT_THAT(deserialize_bevel_head_from_json_text("[45]").error().message,
              ::testing::StartsWith("invalid length 3, expected struct BevelHead with 9 elements"));
  // Four values are enough, because the tilt speed at position 3 is the last required one.
  EXPECT_TRUE(deserialize_bevel_head_from_json_text("[45,\"Left\",0,9]"));
  EXPECT_TRUE(deserialize_bevel_head_from_json_text("[45,null,0,9,\"Line\",1,[],[],[\"M0\"]]"));
  EXPECT_THAT(deserialize_bevel_head_from_json_text("[45,null,0,9,\"Line\",1,[],[],[],1]").error().message,
              ::testing::StartsWith("trailing characters"));
}

TEST(PostConfigJson, ValueRoadDifferences) {
  // The parsed value keeps one entry for a repeated key, the last, so the reader gets 6 and can't
  // see the repetition. The text road refuses a repeated key.
  auto twice = json::parse_text("{\"units\":\"in\",\"decimals\":2,\"decimals\":6,\"arc_center\":\"Incremental\","
                                "\"torch_on\":\"\",\"torch_off\":\"\",\"header\":[],\"footer\":[],"
                                "\"comment_style\":\"None\",\"file_extension\":\"nc\",\"feed_on_every_cut_line\":false}");
  ASSERT_TRUE(twice);
  auto p = deserialize_post_config_from_value(*twice);
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_EQ(p->decimals, 6);

  struct Case {
    nlohmann::json value;
    std::string message;
  };
  auto with = [](const char* key, nlohmann::json v) {
    // Starting from a post that reads well makes the changed key the sole cause of the error.
    auto d = nlohmann::json::parse(doc());
    d[key] = std::move(v);
    return d;
  };
  // Messages on this road carry no line or column. Their words can differ too: a number for
  // comment_style gives "expected value" from text but an invalid type here.
  const std::vector<Case> cases = {
      {with("comment_style", 5), "invalid type: integer `5`, expected string or map"},
      {with("comment_style", true), "invalid type: boolean `true`, expected string or map"},
      {with("comment_style", nullptr), "invalid type: null, expected string or map"},
      {with("comment_style", nlohmann::json::array()), "invalid type: sequence, expected string or map"},
      {with("comment_style", {{"Paren", nullptr}, {"x", nullptr}}), "invalid value: map, expected map with a single key"},
      {with("comment_style", nlohmann::json::object()), "invalid value: map, expected map with a single key"},
      {with("comment_style", "paren"), "unknown variant `paren`, expected one of `Paren`, `Semicolon`, `None`"},
      {with("decimals", 4.0), "invalid type: floating point `4.0`, expected u8"},
      {with("decimals", 256), "invalid value: integer `256`, expected u8"},
      {with("probe", nullptr), "invalid type: null, expected struct Probe"},
      {with("probe", 2.5), "invalid type: floating point `2.5`, expected struct Probe"},
      {with("extra", 1), "unknown field `extra`, expected one of `units`, `decimals`, `arc_center`, `torch_on`, "
                         "`torch_off`, `header`, `footer`, `before_pierce`, `after_pierce`, `before_torch_off`, "
                         "`after_cut`, `heights`, `safe_height_mm`, `probe`, `comment_style`, `line_numbers`, "
                         "`line_ending`, `file_extension`, `feed_on_every_cut_line`, `marker_on`, `marker_off`, "
                         "`before_mark`, `after_mark`, `mark_feed_mm_min`, `z_zero`, `s_max`, `bevel`"},
      // Keys are visited in byte order: `arc_center` before `units`.
      {nlohmann::json::object({{"units", "MM"}, {"arc_center", "x"}}),
       "unknown variant `x`, expected `Incremental` or `Absolute`"},
      {nlohmann::json::object({{"units", "MM"}}), "unknown variant `MM`, expected `in` or `mm`"},
      {nlohmann::json(), "invalid type: null, expected struct PostConfig"},
      {nlohmann::json("x"), "invalid type: string \"x\", expected struct PostConfig"},
  };
  for (const Case& c : cases) {
    auto r = deserialize_post_config_from_value(c.value);
    ASSERT_FALSE(r) << c.value.dump();
    EXPECT_EQ(r.error().message, c.message) << c.value.dump();
  }
}

TEST(PostConfigJson, KeyMatchersAreExactAndCaseSensitive) {
  // The result is the key's position in declaration order, counted from 0, so the last of the 27
  // keys is 26.
  EXPECT_EQ(match_post_config_key("units"), 0u);
  EXPECT_EQ(match_post_config_key("probe"), 13u);
  EXPECT_EQ(match_post_config_key("bevel"), 26u);
  EXPECT_EQ(match_post_config_key("Units"), std::nullopt);
  EXPECT_EQ(match_post_config_key("units "), std::nullopt);
  EXPECT_EQ(match_post_config_key("kind"), std::nullopt);
  EXPECT_EQ(match_bevel_head_key("max_tilt_deg"), 0u);
  EXPECT_EQ(match_bevel_head_key("end"), 8u);
  // Each object has its own key list: bevel is a key of the post and unknown inside the head.
  EXPECT_EQ(match_bevel_head_key("bevel"), std::nullopt);
}

std::string read_file(const std::filesystem::path& p) {
  // Binary mode keeps line endings as stored. Text mode on Windows would turn CR LF into LF and
  // could hide a difference.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  // A file that can't be opened gives empty text, which then fails to read as a post.
  s << in.rdbuf();
  return s.str();
}

// Every fixture post is kept in the written form: reading it and writing it
// again gives its bytes back, on both roads.
TEST(PostConfigJson, FixturePostsAreWrittenBackByteForByte) {
  std::size_t count = 0;
  // TORVANE_TEST_DATA must be a string literal, since the compiler joins it to "/posts". Each
  // entry in that folder is read as a post, so other files there would fail the test.
  for (const auto& e : std::filesystem::directory_iterator(TORVANE_TEST_DATA "/posts")) {
    const std::string text = read_file(e.path());
    auto p = deserialize_post_config_from_json_text(text);
    ASSERT_TRUE(p) << e.path() << ": " << p.error().message;
    // Comparing the text, and not just the structures, also catches a change in key order, spacing
    // or the form of numbers.
    EXPECT_EQ(*serialize_post_config_pretty(*p), text) << e.path();
    auto v = deserialize_post_config_from_value(*serialize_post_config_value(*p));
    ASSERT_TRUE(v) << v.error().message;
    EXPECT_EQ(*v, *p) << e.path();
    ++count;
  }
  // The loop checks nothing in an empty folder, and without this count the test would then pass.
  EXPECT_GE(count, 4u);
}

}  // namespace
