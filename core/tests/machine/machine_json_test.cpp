// Machine profiles as JSON: both read roads from one table of cases, the
// writers' omissions, the fixture files written back byte for byte, and the
// machine file loader's schema handling.
#include "core/machine/machine_json.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "core/post/post_config_json.hpp"

namespace torvane::core {
namespace {

using nlohmann::json;

// Records a failure and hands back a default value instead of reading an empty result, so the test
// can go on. T must therefore be default-constructible.
template <class T, class E>
T ok(const expected<T, E>& r) {
  EXPECT_TRUE(r);
  return r ? *r : T{};
}

// Binary mode keeps line endings as they are, which the byte-for-byte comparison needs. A file
// that can't be opened gives an empty string rather than an error, so a caller that depends on the
// content has to check for that.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(TORVANE_TEST_DATA) + "/machines/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The 23 keys stand in the order of their positions: the same order numbers the fields in the
// identify test and lays out the array form. A new key has to be added in all of these places.
const char* const ALL_KEYS =
    "expected one of `schema`, `id`, `name`, `process`, `controller`, `about`, `bed_mm`, "
    "`display_units`, `cut_direction`, `rapid_mm_min`, `ihs_overhead_s`, `hot_folder`, `stock_sizes`, "
    "`ignore_layers`, `mark_layers`, `post`, `setup_notes`, `recut_clearance_mm`, `offcut_sizes`, "
    "`offcut_smallest`, `corner_slowdown`, `milled_layers`, `controller_pierce_delay`";

// The ten required keys and nothing else.
json minimal() {
  // A fresh document is built on each call, so a case can edit its own without touching another.
  // The rapid speed is a whole number on purpose of the check further down that it reads as 600.0.
  return json{{"schema", 3},
              {"id", "m-1"},
              {"name", "M"},
              {"bed_mm", {{"x", 2440.0}, {"y", 1220.0}}},
              {"display_units", "mm"},
              {"cut_direction", "Climb"},
              {"rapid_mm_min", 600},
              {"ihs_overhead_s", 0.5},
              {"stock_sizes", json::array()},
              {"post", *serialize_post_config_value(default_post_config())}};
}

// The first 16 positions of the array form.
json positional(std::size_t n) {
  // Inside this list a pair such as 2440 and 1220 becomes a nested array, which is also how the
  // bed is read in its array form.
  json a = json::array({3, "m-1", "M", "Plasma", "", "", {2440, 1220}, "mm", "Climb", 600, 0.5, nullptr,
                        json::array(), {"DIM"}, {"MARK"}, *serialize_post_config_value(default_post_config())});
  // These fill positions 16 to 22, and the final 7 is one element too many. With n = 23 the loop
  // adds the first seven; n = 24 adds the surplus as well. There are eight extras, so n may not go
  // above 24.
  json extra = json::array({json::array({"n"}), 1.0, json::array(), 0.9, nullptr, json::array(), true, 7});
  for (std::size_t i = 16; i < n; ++i) a.push_back(extra[i - 16]);
  // For n below 16 this cuts the tail off. Taking the smaller of n and the size keeps the first
  // iterator within the array, and when nothing is to be cut the range is empty.
  a.erase(a.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(n, a.size())), a.end());
  return a;
}

// Takes raw JSON rather than a side, so a case can also pass null, an object or a wrong spelling.
json with_tilt(json tilt) {
  json d = minimal();
  d["post"]["bevel"] = {{"max_tilt_deg", 45.0}, {"tilt_speed_deg_s", 9.0}, {"positive_tilt", tilt}};
  return d;
}

// One row is run through both read roads. The check is for rows that should read; a row with an
// error text leaves it out.
struct ReadCase {
  std::string what;
  json doc;
  std::string error;  // a part of the message; empty: the document reads
  std::function<void(const MachineProfile&)> check = nullptr;
  // The text road's own message where it differs: a reader streaming the
  // text cannot know an over-long array's length, so it names the extra
  // element as trailing characters.
  std::string text_error = "";
};

// Runs the edit on a new minimal document before it returns, so a lambda may capture a loop
// variable by reference.
json changed(std::function<void(json&)> f) {
  json d = minimal();
  f(d);
  return d;
}

// The rows go from missing and unknown keys through wrong types and null to the array form, and
// end with the bevel head. A row's first text is printed when it fails, so it should tell the row
// apart from the others.
std::vector<ReadCase> read_cases() {
  std::vector<ReadCase> c;
  c.push_back({"empty object", json::object(), "missing field `schema`"});
  // With two required keys gone the message names the one that comes first in the field order:
  // name is at 2 and post at 15.
  c.push_back({"no name and no post", changed([](json& d) { d.erase("name"), d.erase("post"); }),
               "missing field `name`"});
  c.push_back({"no id and no bed", changed([](json& d) { d.erase("id"), d.erase("bed_mm"); }),
               "missing field `id`"});
  // Pins the values that stand in for absent keys. A change of default shows up here, and it also
  // changes what a short file on disk means.
  c.push_back({"only required keys", minimal(), "", [](const MachineProfile& m) {
                 EXPECT_EQ(m.process, Process::Plasma);
                 EXPECT_EQ(m.controller, "");
                 EXPECT_EQ(m.about, "");
                 EXPECT_FALSE(m.hot_folder);
                 EXPECT_EQ(m.ignore_layers, (std::vector<std::string>{"DIM", "TEXT", "NOTES"}));
                 EXPECT_EQ(m.mark_layers, (std::vector<std::string>{"MARK", "ETCH"}));
                 EXPECT_TRUE(m.setup_notes.empty());
                 EXPECT_EQ(m.recut_clearance_mm, 12.7);
                 EXPECT_TRUE(m.offcut_sizes.empty());
                 EXPECT_EQ(m.offcut_smallest, 0.9);
                 EXPECT_FALSE(m.corner_slowdown);
                 EXPECT_TRUE(m.milled_layers.empty());
                 EXPECT_EQ(m.rapid_mm_min, 600.0);
                 EXPECT_EQ(m.bed_mm, (Bed{2440.0, 1220.0}));
                 EXPECT_EQ(m.post, default_post_config());
               }});
  for (const char* key : {"verified", "hotfolder"})
    c.push_back({std::string("top-level ") + key, changed([&](json& d) { d[key] = true; }),
                 std::string("unknown field `") + key + "`, " + ALL_KEYS});
  c.push_back({"unknown key in bed", changed([](json& d) { d["bed_mm"]["z"] = 1; }),
               "unknown field `z`, expected `x` or `y`"});
  c.push_back({"bed without y", changed([](json& d) { d["bed_mm"].erase("y"); }), "missing field `y`"});
  c.push_back({"unknown key in stock size",
               changed([](json& d) { d["stock_sizes"] = {{{"name", "a"}, {"w_mm", 1}, {"l_mm", 2}, {"t", 0}}}; }),
               "unknown field `t`, expected one of `name`, `w_mm`, `l_mm`"});
  c.push_back({"stock size without l_mm",
               changed([](json& d) { d["stock_sizes"] = {{{"name", "a"}, {"w_mm", 1}}}; }), "missing field `l_mm`"});
  c.push_back({"unknown key in milled layer",
               changed([](json& d) { d["milled_layers"] = {{{"layer", "P"}, {"kind", "Pocket"}, {"depth", 1}}}; }),
               "unknown field `depth`, expected one of `layer`, `kind`, `depth_mm`"});
  c.push_back({"unknown key in corner slowdown",
               changed([](json& d) {
                 d["corner_slowdown"] = {{"angle_deg", 1}, {"feed_share", 1}, {"distance_mm", 1}, {"angle", 1}};
               }),
               "unknown field `angle`, expected one of `angle_deg`, `feed_share`, `distance_mm`"});
  // An empty list is a choice and stays empty; the default layers come in when the key is absent.
  // Null is neither of these and is refused, as the row for it shows.
  c.push_back({"ignore_layers empty", changed([](json& d) { d["ignore_layers"] = json::array(); }), "",
               [](const MachineProfile& m) { EXPECT_TRUE(m.ignore_layers.empty()); }});
  c.push_back({"mark_layers empty", changed([](json& d) { d["mark_layers"] = json::array(); }), "",
               [](const MachineProfile& m) { EXPECT_TRUE(m.mark_layers.empty()); }});
  c.push_back({"ignore_layers null", changed([](json& d) { d["ignore_layers"] = nullptr; }),
               "invalid type: null, expected a sequence"});
  // For these two keys null means the same as leaving the key out.
  c.push_back({"hot_folder and corner_slowdown null",
               changed([](json& d) { d["hot_folder"] = nullptr, d["corner_slowdown"] = nullptr; }), "",
               [](const MachineProfile& m) { EXPECT_FALSE(m.hot_folder || m.corner_slowdown); }});
  c.push_back({"hot_folder text", changed([](json& d) { d["hot_folder"] = "/srv/jobs"; }), "",
               [](const MachineProfile& m) { EXPECT_EQ(m.hot_folder, std::filesystem::path("/srv/jobs")); }});
  c.push_back({"process lower case", changed([](json& d) { d["process"] = "plasma"; }),
               "unknown variant `plasma`, expected one of `Plasma`, `Laser`, `Mill`, `Waterjet`"});
  // A variant may be written as plain text or as an object with the variant as its one key and
  // null as the value; both give the same result.
  c.push_back({"process as object", changed([](json& d) { d["process"] = {{"Mill", nullptr}}; }), "",
               [](const MachineProfile& m) { EXPECT_EQ(m.process, Process::Mill); }});
  c.push_back({"display_units MM", changed([](json& d) { d["display_units"] = "MM"; }), "unknown variant `MM`"});
  c.push_back({"cut_direction as object", changed([](json& d) { d["cut_direction"] = {{"Conventional", nullptr}}; }),
               "", [](const MachineProfile& m) { EXPECT_EQ(m.cut_direction, CutDirection::Conventional); }});
  // The schema must be written as an integer, so 3.0 fails although its value is whole. The other
  // way round is fine: a whole number is accepted where a floating-point value is wanted.
  c.push_back({"schema 3.0", changed([](json& d) { d["schema"] = 3.0; }), "invalid type: floating point `3.0`"});
  c.push_back({"schema -1", changed([](json& d) { d["schema"] = -1; }), "invalid value: integer `-1`, expected u32"});
  // 4294967296 is 2 to the power 32, one more than the largest u32.
  c.push_back({"schema above u32", changed([](json& d) { d["schema"] = 4294967296ULL; }), "expected u32"});
  c.push_back({"rapid as text", changed([](json& d) { d["rapid_mm_min"] = "600"; }), "invalid type: string"});
  // A record can also be given as an array of its fields in order, here x and then y.
  c.push_back({"bed as array", changed([](json& d) { d["bed_mm"] = {2440, 1220}; }), "",
               [](const MachineProfile& m) { EXPECT_EQ(m.bed_mm, (Bed{2440.0, 1220.0})); }});
  c.push_back({"bed of one number", changed([](json& d) { d["bed_mm"] = {2440}; }),
               "invalid length 1, expected struct Bed with 2 elements"});
  c.push_back({"bed of three numbers", changed([](json& d) { d["bed_mm"] = {1, 2, 3}; }), "invalid length 3", nullptr,
               "trailing characters"});
  c.push_back({"bed as a number", changed([](json& d) { d["bed_mm"] = 5; }), "expected struct Bed"});
  // nlohmann turns a brace list into an object when all its elements are pairs that start with a
  // string. The object in front prevents that here, so the list stays an array holding one layer
  // in each form.
  c.push_back({"milled layers in both forms",
               changed([](json& d) { d["milled_layers"] = {{{"layer", "P"}, {"kind", "Pocket"}}, {"P", "Pocket"}}; }),
               "", [](const MachineProfile& m) {
                 ASSERT_EQ(m.milled_layers.size(), 2u);
                 EXPECT_EQ(m.milled_layers[0], m.milled_layers[1]);
                 EXPECT_FALSE(m.milled_layers[0].depth_mm);
               }});
  // Positions 16 to 22 may be missing from the end, and they take the same defaults as absent
  // keys.
  c.push_back({"array of 16", positional(16), "", [](const MachineProfile& m) {
                 EXPECT_EQ(m.post, default_post_config());
                 EXPECT_EQ(m.recut_clearance_mm, 12.7);
                 EXPECT_EQ(m.offcut_smallest, 0.9);
                 EXPECT_TRUE(m.setup_notes.empty() && m.offcut_sizes.empty() && m.milled_layers.empty());
                 EXPECT_EQ(m.ignore_layers, std::vector<std::string>{"DIM"});
               }});
  c.push_back({"array of 23", positional(23), "", [](const MachineProfile& m) {
                 EXPECT_EQ(m.setup_notes, std::vector<std::string>{"n"});
                 EXPECT_EQ(m.recut_clearance_mm, 1.0);
                 EXPECT_TRUE(m.controller_pierce_delay);
               }});
  // Position 15 is post, which has no default, so an array has to reach at least 16 elements.
  c.push_back({"array of 15", positional(15), "invalid length 15, expected struct MachineProfile with 23 elements"});
  // The length in the message is the position that could not be filled. Position 11 is hot_folder:
  // as a key it may be left out, but in the array form its place must be there, if only as null.
  c.push_back({"array of 11", positional(11), "invalid length 11, expected struct MachineProfile with 23 elements"});
  // Four elements end after process. Positions 4 and 5, controller and about, fall back to their
  // defaults, so the reader gets as far as bed_mm and reports 6, not 4.
  c.push_back({"array of 4", positional(4), "invalid length 6, expected struct MachineProfile with 23 elements"});
  c.push_back({"array of 24", positional(24), "invalid length 24", nullptr, "trailing characters"});
  c.push_back({"bevel as text", changed([](json& d) { d["post"]["bevel"] = "tilt"; }), "expected struct BevelHead"});
  c.push_back({"bevel null", changed([](json& d) { d["post"]["bevel"] = nullptr; }), "",
               [](const MachineProfile& m) { EXPECT_FALSE(m.post.bevel); }});
  c.push_back({"tilt Left", with_tilt("Left"), "",
               [](const MachineProfile& m) { EXPECT_EQ(m.post.bevel->positive_tilt, TiltSide::Left); }});
  c.push_back({"tilt {Right: null}", with_tilt({{"Right", nullptr}}), "",
               [](const MachineProfile& m) { EXPECT_EQ(m.post.bevel->positive_tilt, TiltSide::Right); }});
  // Null leaves the side unset while the bevel head itself is still there.
  c.push_back({"tilt null", with_tilt(nullptr), "",
               [](const MachineProfile& m) { EXPECT_FALSE(m.post.bevel->positive_tilt); }});
  c.push_back({"tilt left", with_tilt("left"), "unknown variant `left`"});
  c.push_back({"tilt {Left: true}", with_tilt({{"Left", true}}), "invalid type"});
  c.push_back({"tilt {}", with_tilt(json::object()), "invalid"});
  c.push_back({"profile as text", json("machine"), "expected struct MachineProfile"});
  return c;
}

TEST(MachineJson, BothReadRoadsFollowOneTable) {
  for (const ReadCase& c : read_cases()) {
    // The text is made from the same document that the value road gets, so any difference between
    // the results comes from the readers.
    const std::string text = c.doc.dump();
    auto by_text = deserialize_machine_profile_from_json_text(text);
    auto by_value = deserialize_machine_profile_from_value(c.doc);
    if (c.error.empty()) {
      ASSERT_TRUE(by_text) << c.what << ": " << by_text.error().message;
      ASSERT_TRUE(by_value) << c.what << ": " << by_value.error().message;
      EXPECT_EQ(*by_text, *by_value) << c.what;
      // The two profiles were just found equal, so checking one of them is enough.
      if (c.check) c.check(*by_text);
    } else {
      ASSERT_FALSE(by_text) << c.what;
      ASSERT_FALSE(by_value) << c.what;
      const std::string& text_error = c.text_error.empty() ? c.error : c.text_error;
      EXPECT_NE(by_text.error().message.find(text_error), std::string::npos)
          << c.what << ": " << by_text.error().message;
      EXPECT_NE(by_value.error().message.find(c.error), std::string::npos)
          << c.what << ": " << by_value.error().message;
      // The text road adds the place in the text to its message. The value road has no text to
      // point into, so its message must not claim a place.
      EXPECT_NE(by_text.error().message.find(" at line "), std::string::npos) << c.what;
      EXPECT_EQ(by_value.error().message.find(" at line "), std::string::npos) << c.what;
    }
  }
}

TEST(MachineJson, TextRoadRefusesRepeatedKeysWhileValuesKeepTheLast) {
  std::string text = minimal().dump();
  // Position 1 is just behind the opening brace, so this name comes before the one that minimal
  // wrote.
  text.insert(1, "\"name\":\"first\",");
  auto read = deserialize_machine_profile_from_json_text(text);
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().message.find("duplicate field `name`"), std::string::npos) << read.error().message;
  // nlohmann keeps the last of two equal keys while parsing, so the first name is already gone
  // when the value reader starts, and there is no repeat left for it to refuse.
  auto parsed = deserialize_machine_profile_from_value(json::parse(text));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->name, "M");
}

// The number is the field's place in the key list, counted from 0. Letter case matters, and an
// unknown name gets the full list in its message.
TEST(MachineJson, IdentifiesFieldsExactly) {
  EXPECT_EQ(ok(identify_machine_profile_field("schema")), 0u);
  EXPECT_EQ(ok(identify_machine_profile_field("hot_folder")), 11u);
  EXPECT_EQ(ok(identify_machine_profile_field("milled_layers")), 21u);
  EXPECT_EQ(ok(identify_machine_profile_field("controller_pierce_delay")), 22u);
  auto wrong = identify_machine_profile_field("Schema");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message, std::string("unknown field `Schema`, ") + ALL_KEYS);
}

TEST(MachineJson, SubRecordAndOptionalReaders) {
  EXPECT_EQ(ok(deserialize_stock_size_from_json_text("[\"a\",1,2]")), (StockSize{"a", 1.0, 2.0}));
  EXPECT_FALSE(deserialize_stock_size_from_json_text("{\"name\":\"a\",\"w_mm\":1}"));
  EXPECT_EQ(ok(deserialize_corner_slowdown_from_json_text("[90,0.5,3]")), (CornerSlowdown{90.0, 0.5, 3.0}));
  EXPECT_FALSE(deserialize_corner_slowdown_from_json_text("[90,0.5]"));
  // An empty optional is also what the helper returns after a failure, so it is the check inside
  // the helper that tells a null read correctly from a failed read.
  EXPECT_EQ(ok(deserialize_optional_corner_slowdown_from_json_text("null")), std::optional<CornerSlowdown>{});
  EXPECT_EQ(ok(deserialize_optional_folder_path_from_json_text("null")), std::optional<std::filesystem::path>{});
  EXPECT_EQ(ok(deserialize_optional_folder_path_from_json_text("\"/srv/jobs\"")),
            std::optional<std::filesystem::path>("/srv/jobs"));
  // The depth may be null, but the kind has to be there: the array with the layer name alone is
  // refused below.
  auto layer = deserialize_milled_layer_from_json_text("[\"P\",\"Drill\",null]");
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->kind, geometry::FeatureKind::Drill);
  EXPECT_FALSE(deserialize_milled_layer_from_json_text("[\"P\"]"));
  EXPECT_EQ(ok(deserialize_cut_direction_from_json_text("{\"Climb\":null}")), CutDirection::Climb);
}

MachineProfile sample() {
  auto m = deserialize_machine_profile_from_value(minimal());
  EXPECT_TRUE(m);
  return *m;
}

// Parsing the text again lets the tests ask for keys and values without depending on the layout.
json written(const MachineProfile& m) { return json::parse(*serialize_machine_profile_pretty(m)); }

TEST(MachineJson, WritersLeaveOutOnlyWhatReadsBackTheSame) {
  MachineProfile m = sample();
  json w = written(m);
  EXPECT_FALSE(w.contains("process"));
  EXPECT_FALSE(w.contains("offcut_sizes"));
  EXPECT_FALSE(w.contains("offcut_smallest"));
  EXPECT_FALSE(w.contains("corner_slowdown"));
  EXPECT_FALSE(w.contains("milled_layers"));
  // An unset hot folder is written as null instead of being left out, and empty stock sizes and
  // setup notes are written as empty lists, unlike the empty offcut sizes and milled layers.
  ASSERT_TRUE(w.contains("hot_folder"));
  EXPECT_TRUE(w["hot_folder"].is_null());
  EXPECT_EQ(w["stock_sizes"], json::array());
  EXPECT_EQ(w["setup_notes"], json::array());
  // 17 of the 23 keys are written: the five checked above and one more are left out.
  EXPECT_EQ(w.size(), 17u);
  const std::string text = *serialize_machine_profile_pretty(m);
  // The line break in the search text pins the layout as well: an empty list stays on one line.
  EXPECT_NE(text.find("\"stock_sizes\": [],\n"), std::string::npos);
  EXPECT_NE(text.find("\"hot_folder\": null,\n"), std::string::npos);

  // A share very close to the default is left out too. These lie up to 9e-10 from 0.9 and read
  // back as exactly 0.9, so the tiny difference is lost on the way.
  for (double share : {0.9, 0.9000000005, 0.8999999991}) {
    m.offcut_smallest = share;
    EXPECT_FALSE(written(m).contains("offcut_smallest")) << share;
    auto back = deserialize_machine_profile_from_json_text(*serialize_machine_profile_pretty(m));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->offcut_smallest, 0.9);
  }
  m.offcut_smallest = 0.91;
  EXPECT_EQ(written(m)["offcut_smallest"], 0.91);
  // 2e-9 from the default is far enough to be written.
  m.offcut_smallest = 0.900000002;
  EXPECT_TRUE(written(m).contains("offcut_smallest"));

  m.process = Process::Waterjet;
  m.milled_layers = {{"DRILL", geometry::FeatureKind::Drill, std::nullopt}};
  m.corner_slowdown = CornerSlowdown{60, 0.5, 4};
  w = written(m);
  EXPECT_EQ(w["process"], "Waterjet");
  EXPECT_EQ(w["milled_layers"][0], (json{{"layer", "DRILL"}, {"kind", "Drill"}}));
  EXPECT_EQ(w["corner_slowdown"]["feed_share"], 0.5);
  // Comparing the text pins the order of the keys, which the JSON comparison above does not look
  // at, and shows that an unset depth leaves no key behind.
  EXPECT_EQ(serialize_milled_layer_compact(m.milled_layers[0]), "{\"layer\":\"DRILL\",\"kind\":\"Drill\"}");

  // The compact and value writers agree with the indented one.
  EXPECT_EQ(json::parse(*serialize_machine_profile_compact(m)), w);
  EXPECT_EQ(*serialize_machine_profile_to_value(m), w);
  // The share still holds 0.900000002 here, which is far enough from the default to be written, so
  // the whole profile comes back equal.
  auto back = deserialize_machine_profile_from_json_text(*serialize_machine_profile_compact(m));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, m);
}

TEST(MachineJson, TableFolderThatIsNotUtf8FailsTheWrite) {
  MachineProfile m = sample();
  // The byte 0xff occurs nowhere in valid UTF-8, so this path can't be put into a JSON string.
  m.hot_folder = std::filesystem::path("/mnt/jobs\xff");
  for (auto r : {serialize_machine_profile_pretty(m), serialize_machine_profile_compact(m)}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "path contains invalid UTF-8 characters");
  }
  EXPECT_FALSE(serialize_machine_profile_to_value(m));
  // The file writer passes the same message on, wrapped as an encode error, so a caller sees a
  // failure instead of a file with a changed path.
  auto file = write_machine_profile_json(m);
  ASSERT_FALSE(file);
  ASSERT_TRUE(file.error().is<CoreError::Encode>());
  EXPECT_EQ(file.error().get<CoreError::Encode>()->error.message, "path contains invalid UTF-8 characters");
}

// The fixtures have to be kept in the writer's own layout: a different key order, indentation or
// spelling of a number would fail here even if the profile read the same.
TEST(MachineJson, FixtureFilesWriteBackByteForByte) {
  for (const char* name : {"plasma.json", "mill.json"}) {
    const std::string text = fixture(name);
    ASSERT_FALSE(text.empty()) << name;
    auto m = load_machine_profile_text(text);
    ASSERT_TRUE(m) << name << ": " << fmt_settings_load_error(m.error());
    auto again = write_machine_profile_json(*m);
    ASSERT_TRUE(again) << name;
    EXPECT_EQ(*again, text) << name;
    EXPECT_EQ(again->back(), '\n');
    // Together with the check above this asks for exactly one line break at the end.
    EXPECT_NE(again->substr(again->size() - 2), "\n\n");
  }
}

TEST(MachineJson, LoaderMigratesSchemaOneOnly) {
  const std::string old = fixture("schema1.json");
  auto loaded = load_machine_profile_text(old);
  ASSERT_TRUE(loaded) << fmt_settings_load_error(loaded.error());
  auto current = load_machine_profile_text(fixture("plasma.json"));
  ASSERT_TRUE(current);
  EXPECT_EQ(*loaded, *current);  // schema set to 3 and the old keys gone
  EXPECT_EQ(loaded->schema, 3u);

  // The same old text marked as schema 2 or 3 is refused for its unknown keys, so the old keys are
  // dropped for schema 1 and not for the others.
  for (const char* schema : {"2", "3"}) {
    std::string text = old;
    const auto at = text.find("\"schema\": 1");
    ASSERT_NE(at, std::string::npos);
    // 11 is the length of the text searched for: eight characters for the quoted key, then the
    // colon, the space and the digit.
    text.replace(at, 11, std::string("\"schema\": ") + schema);
    auto refused = load_machine_profile_text(text);
    ASSERT_FALSE(refused) << schema;
    ASSERT_TRUE(refused.error().is<SettingsLoadError::InvalidJson>()) << schema;
    EXPECT_NE(refused.error().get<SettingsLoadError::InvalidJson>()->error.message.find("unknown field `"),
              std::string::npos)
        << schema;
  }
  // Both texts lack nearly all required keys, yet the errors are about the schema, so the schema
  // is looked at before the fields are read.
  EXPECT_TRUE(load_machine_profile_text("{}").error().is<SettingsLoadError::NoSchema>());
  EXPECT_TRUE(load_machine_profile_text("{\"schema\":4}").error().is<SettingsLoadError::Newer>());
}

TEST(MachineJson, LoaderRunsNoCheck) {
  // A bed of 0 x 0 is the validation's concern, not the loader's.
  json d = minimal();
  d["bed_mm"] = {0, 0};
  EXPECT_TRUE(load_machine_profile_text(d.dump()));
}

}  // namespace
}  // namespace torvane::core
