// Process presets as JSON: the read rules on both roads (defaults, nulls,
// whole-number widths, enum spellings, the positional form, trailing text),
// where the roads differ, the preset file loader, and the writers' keys,
// omissions, number texts and byte-stable compact form.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/preset/preset_json.hpp"

namespace {
using namespace torvane::core;
namespace json = torvane::base::json;
using ::testing::HasSubstr;
using ::testing::Not;
using Changes = std::vector<std::pair<std::string, std::string>>;

// The twelve required keys of a preset, as raw JSON values, in declaration order.
Changes required_keys() {
  // Strings carry their own JSON quotes, since doc() pastes the values in as they are. amps and
  // kerf_mm are absent because the reader has defaults for them; a preset built from this list
  // reads with amps 0.
  return {{"schema", "3"},
          {"id", "\"plasma-6mm\""},
          {"name", "\"Mild steel 6 mm\""},
          {"process", "\"Plasma\""},
          {"material", "\"Mild steel\""},
          {"thickness_mm", "6"},
          {"feed_mm_min", "2540"},
          {"pierce_delay_s", "0.5"},
          {"lead_in", R"({"kind":"Line","length_mm":4,"radius_mm":0})"},
          {"part_spacing_mm", "5"},
          {"edge_margin_mm", "10"},
          {"note", "\"\""}};
}

// A one-line preset object with keys replaced ("" removes one) or appended.
std::string doc(const Changes& changes = {}) {
  // Changes are applied to a copy in turn, and a key already in the list is replaced where it
  // stands. The helper therefore cannot produce a repeated key; a test that needs one inserts it
  // into the finished text.
  Changes keys = required_keys();
  for (const auto& [k, v] : changes) {
    bool found = false;
    for (auto& [bk, bv] : keys)
      if (bk == k && !found) {
        bv = v;
        found = true;
      }
    // New keys go to the end in the order given, which matters to tests about which of several bad
    // keys is named first.
    if (!found) keys.emplace_back(k, v);
  }
  std::string out = "{";
  for (const auto& [k, v] : keys) {
    // An empty value means removal, so a JSON empty string has to be passed as two quote
    // characters.
    if (v.empty()) continue;
    // A size above 1 means something already follows the opening brace, so a removed first key
    // leaves no stray comma.
    if (out.size() > 1) out += ",";
    out += "\"" + k + "\":" + v;
  }
  return out + "}";
}

// The text road parses the preset straight from characters and can report a line and column; the
// value road starts from an already parsed nlohmann value, which has lost positions and repeated
// keys.
enum class Road { text, value };
const char* road_name(Road r) { return r == Road::text ? "text" : "value"; }

torvane::expected<ProcessPreset, torvane::base::Error> read(Road road, const std::string& text,
                                                            const json::ReadOptions& options = {}) {
  // Malformed JSON belongs on this road: on the other one nlohmann's own parse would throw before
  // the reader under test is reached.
  if (road == Road::text) return deserialize_process_preset_from_json_text(text, options);
  // nlohmann keeps the last of a repeated key, as the parsed-value road expects.
  return deserialize_process_preset_from_json_value(nlohmann::json::parse(text), options);
}

std::vector<std::string> keys_in_order(const std::string& text) {
  std::vector<std::string> keys;
  // ordered_json keeps the keys as written; plain nlohmann::json would sort them and hide a wrong
  // order.
  const auto doc = nlohmann::ordered_json::parse(text);
  for (const auto& [k, v] : doc.items()) keys.push_back(k);
  return keys;
}

std::string fixture_text(const std::string& name) {
  // Binary mode keeps line endings untouched, which the byte-for-byte comparison in
  // FixturesRoundTripOnBothRoads needs. A file that cannot be opened gives an empty string, which
  // then fails to read as a preset.
  std::ifstream in(std::filesystem::path(TORVANE_TEST_DATA) / "presets" / name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::vector<std::string> fixtures = {"plasma-6mm.json", "laser-2mm.json", "mill-18mm.json",
                                           "waterjet-20mm.json"};

ProcessPreset fixture(const std::string& name) {
  auto p = deserialize_process_preset_from_json_text(fixture_text(name));
  EXPECT_TRUE(p.has_value()) << name << ": " << (p ? "" : p.error().message);
  // Returns a default preset after a failed read, so the caller gets a reported failure instead of
  // dereferencing an error.
  return p ? *p : ProcessPreset{};
}

// Mill settings with only their four required numbers given.
MillSettings mill_of(double tool, double rpm, double plunge, double step) {
  // Everything else keeps its default: breakthrough stays 0.3 and the optional settings stay
  // unset, which the expected writer text in KeysAndOmissions spells out.
  MillSettings m;
  m.tool_diameter_mm = tool;
  m.spindle_rpm = rpm;
  m.plunge_mm_min = plunge;
  m.step_down_mm = step;
  return m;
}

// A valid Plasma preset with no optional parts, built in code.
ProcessPreset plain_plasma() {
  // schema, process and chain_blocks are left at their defaults of 3, Plasma and true;
  // CompactTextIsStable compares this preset with a text that states those three, so a changed
  // default fails there.
  ProcessPreset p;
  p.id = "plasma-6mm";
  p.name = "Mild steel 6 mm";
  p.material = "Mild steel";
  p.thickness_mm = 6;
  p.amps = 45;
  p.kerf_mm = 1.5;
  p.feed_mm_min = 2540;
  p.pierce_delay_s = 0.5;
  p.lead_in = {LeadKind::Line, 4, 0};
  p.part_spacing_mm = 5;
  p.edge_margin_mm = 10;
  return p;
}

struct ReadCase {
  const char* what;
  std::string text;
  // Matched as a part of the message, so a row can give just the piece that matters and leave the
  // position out.
  std::string error;  // empty: reads
  // Runs after a successful read, once on each road; a row without it just asserts that the text
  // reads.
  std::function<void(const ProcessPreset&)> check = nullptr;
};

TEST(PresetJsonRead, RulesHoldOnBothRoads) {
  // Left without its closing brace on purpose: a case appends further keys or nothing and then
  // closes the object itself.
  const std::string mill_base = R"({"tool_diameter_mm":6,"spindle_rpm":18000,"plunge_mm_min":900,"step_down_mm":6)";
  // Several rows separate a missing key from a null one. An optional field takes null as absent,
  // but a field with a default, such as passes, breakthrough_mm or bevel, may be left out and
  // still refuses null. Integer fields accept integer spelling alone, so amps 45.0 fails, while a
  // float field takes the integer 6. Width limits are tried at the edge: 65535 fits u16, 65536
  // does not.
  const std::vector<ReadCase> cases = {
      {"empty object", "{}", "missing field `schema`"},
      {"first missing key in declaration order", doc({{"name", ""}, {"id", ""}}), "missing field `id`"},
      {"note is required", doc({{"note", ""}}), "missing field `note`"},
      {"key in other case", doc({{"Note", "\"x\""}}), "unknown field `Note`"},
      {"verified is unknown", doc({{"verified", "true"}}), "unknown field `verified`"},
      {"only the required keys", doc(), "",
       [](const ProcessPreset& p) {
         // These fields fall back to their defaults when the key is absent; chain_blocks is the
         // one here whose default is true.
         EXPECT_EQ(p.machine_id, "");
         EXPECT_EQ(p.amps, 0);
         EXPECT_EQ(p.kerf_mm, 0.0);
         EXPECT_EQ(p.overcut_mm, 0.0);
         EXPECT_TRUE(p.chain_blocks);
         EXPECT_FALSE(p.pierce_height_mm || p.cut_height_mm || p.plunge_mm_min || p.thc_volts);
         EXPECT_FALSE(p.lead_out || p.small_holes || p.laser || p.mill || p.waterjet);
         EXPECT_TRUE(p.bevel.empty());
         EXPECT_EQ(p.thickness_mm, 6.0);
       }},
      {"vmd_note is the note", doc({{"note", ""}, {"vmd_note", "\"chart 12\""}}), "",
       [](const ProcessPreset& p) { EXPECT_EQ(p.note, "chart 12"); }},
      {"note and vmd_note", doc({{"vmd_note", "\"chart 12\""}}), "duplicate field `note`"},
      {"amps 45", doc({{"amps", "45"}}), "", [](const ProcessPreset& p) { EXPECT_EQ(p.amps, 45); }},
      {"amps 45.0", doc({{"amps", "45.0"}}), "invalid type: floating point `45.0`, expected u16"},
      {"amps -1", doc({{"amps", "-1"}}), "invalid value: integer `-1`, expected u16"},
      {"amps 65536", doc({{"amps", "65536"}}), "invalid value: integer `65536`, expected u16"},
      {"amps 65535", doc({{"amps", "65535"}}), "", [](const ProcessPreset& p) { EXPECT_EQ(p.amps, 65535); }},
      {"amps as text", doc({{"amps", "\"45\""}}), "invalid type: string \"45\", expected u16"},
      {"quality 0", doc({{"waterjet", R"({"quality":0})"}}), "",
       [](const ProcessPreset& p) { EXPECT_EQ(p.waterjet->quality, 0); }},
      {"quality 9", doc({{"waterjet", R"({"quality":9})"}}), "",
       [](const ProcessPreset& p) { EXPECT_EQ(p.waterjet->quality, 9); }},
      {"quality 3.5", doc({{"waterjet", R"({"quality":3.5})"}}), "expected u8"},
      {"quality 256", doc({{"waterjet", R"({"quality":256})"}}), "invalid value: integer `256`, expected u8"},
      {"schema above 32 bits", doc({{"schema", "4294967296"}}), "expected u32"},
      {"laser without passes", doc({{"laser", R"({"power_percent":80})"}}), "",
       [](const ProcessPreset& p) { EXPECT_EQ(p.laser->passes, 1u); }},
      {"passes null", doc({{"laser", R"({"power_percent":80,"passes":null})"}}), "invalid type: null, expected u32"},
      {"passes at 32 bits", doc({{"laser", R"({"power_percent":80,"passes":4294967295})"}}), "",
       [](const ProcessPreset& p) { EXPECT_EQ(p.laser->passes, 4294967295u); }},
      {"mill without breakthrough", doc({{"mill", mill_base + "}"}}), "",
       [](const ProcessPreset& p) {
         EXPECT_EQ(p.mill->breakthrough_mm, 0.3);
         EXPECT_FALSE(p.mill->ramp_angle_deg || p.mill->tabs || p.mill->engrave_depth_mm ||
                      p.mill->stepover_pct || p.mill->onion_skin || p.mill->dogbones);
       }},
      {"breakthrough null", doc({{"mill", mill_base + R"(,"breakthrough_mm":null})"}}), "invalid type: null, expected f64"},
      {"skin and tab defaults",
       doc({{"mill", mill_base + R"(,"onion_skin":{"thickness_mm":0.4},"tabs":{"width_mm":8,"height_mm":2,"spacing_mm":300}})"}}),
       "",
       [](const ProcessPreset& p) {
         // The two nested flags default to opposite values, so swapping or sharing their defaults
         // would show up here.
         EXPECT_TRUE(p.mill->onion_skin->final_pass);
         EXPECT_FALSE(p.mill->tabs->on_holes);
       }},
      {"unknown key in a nested record", doc({{"mill", mill_base + R"(,"rpm":1})"}}), "unknown field `rpm`"},
      {"bevel null", doc({{"bevel", "null"}}), "invalid type: null, expected a sequence"},
      {"bevel empty", doc({{"bevel", "[]"}}), "", [](const ProcessPreset& p) { EXPECT_TRUE(p.bevel.empty()); }},
      {"bevel row as an array", doc({{"bevel", "[[30,31.5,1.8,1900,-0.25]]"}}), "",
       [](const ProcessPreset& p) { EXPECT_EQ(p.bevel.at(0), (BevelRow{30, 31.5, 1.8, 1900, -0.25})); }},
      {"bevel row short", doc({{"bevel", "[[30,31.5,1.8,1900]]"}}),
       "invalid length 4, expected struct BevelRow with 5 elements"},
      {"optionals null",
       doc({{"laser", "null"},
            {"mill", "null"},
            {"waterjet", "null"},
            {"small_holes", "null"},
            {"lead_out", "null"},
            {"pierce_height_mm", "null"},
            {"cut_height_mm", "null"},
            {"plunge_mm_min", "null"},
            {"thc_volts", "null"}}),
       "",
       [](const ProcessPreset& p) {
         EXPECT_FALSE(p.laser || p.mill || p.waterjet || p.small_holes || p.lead_out);
         EXPECT_FALSE(p.pierce_height_mm || p.cut_height_mm || p.plunge_mm_min || p.thc_volts);
       }},
      {"required number null", doc({{"overcut_mm", "null"}}), "invalid type: null, expected f64"},
      {"chain_blocks as text", doc({{"chain_blocks", "\"true\""}}), "expected a boolean"},
      {"lead_in as an array", doc({{"lead_in", R"(["Arc",5,2])"}}), "",
       [](const ProcessPreset& p) { EXPECT_EQ(p.lead_in, (Lead{LeadKind::Arc, 5, 2})); }},
      {"lead_in null", doc({{"lead_in", "null"}}), "invalid type: null, expected struct Lead"},
      {"process in lower case", doc({{"process", "\"plasma\""}}),
       "unknown variant `plasma`, expected one of `Plasma`, `Laser`, `Mill`, `Waterjet`"},
      {"process as a one-key object", doc({{"process", R"({"Plasma":null})"}}), "",
       [](const ProcessPreset& p) { EXPECT_EQ(p.process, Process::Plasma); }},
      {"process object with a second key", doc({{"process", R"({"Plasma":null,"Laser":null})"}}),
       "expected map with a single key"},
      {"process object holding 1", doc({{"process", R"({"Mill":1})"}}), "expected unit"},
      {"process object holding {}", doc({{"process", R"({"Mill":{}})"}}), "expected unit"},
      {"dogbones t_bone", doc({{"mill", mill_base + R"(,"dogbones":"t_bone"})"}}), "",
       [](const ProcessPreset& p) { EXPECT_EQ(p.mill->dogbones, DogboneStyle::t_bone); }},
      {"dogbones T_bone", doc({{"mill", mill_base + R"(,"dogbones":"T_bone"})"}}),
       "unknown variant `T_bone`, expected `dogbone` or `t_bone`"},
      {"preset as a string", "\"plasma\"", "expected struct ProcessPreset"},
  };
  // Runs the whole table once per road, so a rule changed in one reader but not in the other fails
  // under the trace name of that road.
  for (Road road : {Road::text, Road::value})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(road_name(road)) + ": " + c.what);
      auto p = read(road, c.text);
      if (c.error.empty()) {
        // ASSERT stops the test at the first bad case, since the check below would dereference a
        // preset that was not read.
        ASSERT_TRUE(p.has_value()) << p.error().message;
        if (c.check) c.check(*p);
      } else {
        ASSERT_FALSE(p.has_value());
        EXPECT_THAT(p.error().message, HasSubstr(c.error));
        if (road == Road::text)
          EXPECT_THAT(p.error().message, HasSubstr(" at line 1 column "));
        else
          EXPECT_THAT(p.error().message, Not(HasSubstr(" at line")));
      }
    }
}

TEST(PresetJsonRead, UnknownKeyListsTheTwentyEightAcceptedKeys) {
  // The list holds the 27 fields in declaration order plus the alias vmd_note right after note,
  // which makes 28. Adding a field changes this message and the array length that preset_array and
  // its tests use.
  auto p = deserialize_process_preset_from_json_text(doc({{"verified", "true"}}));
  ASSERT_FALSE(p.has_value());
  EXPECT_THAT(p.error().message,
              HasSubstr("unknown field `verified`, expected one of `schema`, `id`, `machine_id`, `name`, "
                        "`process`, `material`, `thickness_mm`, `amps`, `kerf_mm`, `feed_mm_min`, "
                        "`pierce_delay_s`, `pierce_height_mm`, `cut_height_mm`, `plunge_mm_min`, `thc_volts`, "
                        "`lead_in`, `lead_out`, `small_holes`, `overcut_mm`, `chain_blocks`, "
                        "`part_spacing_mm`, `edge_margin_mm`, `note`, `vmd_note`, `laser`, `mill`, "
                        "`waterjet`, `bevel` at line"));
}

// The positional form: the 27 values in declaration order.
std::string preset_array(std::size_t n) {
  // Values are matched to fields by position alone, so a field inserted into the record must get
  // its value at the same place here.
  const std::vector<std::string> all = {
      "3", "\"p\"", "\"m\"", "\"Plate\"", "\"Laser\"", "\"Steel\"", "2", "0", "0.15", "3200",
      "0.2", "null", "null", "null", "null", R"(["Line",2,0])", "null", "null", "0", "false",
      "2", "5", "\"n\"", "[80,2]", "null", "null", R"([[30,31,0.2,900,0]])"};
  std::string out = "[";
  // Past the last field the filler "1" is added, which gives an array of 28 with one surplus
  // element.
  for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + (i < all.size() ? all[i] : "1");
  return out + "]";
}

TEST(PresetJsonRead, ArrayFormNamesTheFieldPosition) {
  for (Road road : {Road::text, Road::value}) {
    SCOPED_TRACE(road_name(road));
    // The 23rd value is note. Laser, mill, waterjet and bevel follow it and may be absent, so an
    // array cut here still reads.
    auto through_note = read(road, preset_array(23));
    ASSERT_TRUE(through_note.has_value()) << through_note.error().message;
    EXPECT_EQ(through_note->process, Process::Laser);
    EXPECT_EQ(through_note->note, "n");
    EXPECT_FALSE(through_note->laser.has_value());
    EXPECT_TRUE(through_note->bevel.empty());

    auto whole = read(road, preset_array(27));
    ASSERT_TRUE(whole.has_value()) << whole.error().message;
    EXPECT_EQ(whole->laser, (LaserSettings{80, 2}));
    EXPECT_EQ(whole->bevel.size(), 1u);

    // The number in the message is a position, not the count given. After 16 values lead_in is
    // filled, lead_out and small_holes may be absent, and overcut_mm and chain_blocks have
    // defaults; the next field, part_spacing_mm at index 20, is required, so the error says 20.
    auto short16 = read(road, preset_array(16));
    ASSERT_FALSE(short16.has_value());
    EXPECT_THAT(short16.error().message,
                HasSubstr("invalid length 20, expected struct ProcessPreset with 27 elements"));

    auto long28 = read(road, preset_array(28));
    ASSERT_FALSE(long28.has_value());
    // Text stops at the surplus element; a parsed array is judged by its length.
    EXPECT_THAT(long28.error().message,
                HasSubstr(road == Road::text ? "trailing characters" : "invalid length 28"));
  }
}

TEST(PresetJsonRead, OnlyWhitespaceMayFollowTheText) {
  EXPECT_TRUE(deserialize_process_preset_from_json_text(doc() + "  \n\t\r\n").has_value());
  // The form feed "\x0c" is white space to C's isspace but not to JSON, so it must be refused like
  // the other tails.
  for (const char* tail : {" x", ",", "}", " {}", " 0", "\x0c"}) {
    auto p = deserialize_process_preset_from_json_text(doc() + tail);
    ASSERT_FALSE(p.has_value()) << tail;
    EXPECT_THAT(p.error().message, HasSubstr("trailing characters")) << tail;
  }
}

TEST(PresetJsonRead, RoadsDiffer) {
  // A repeated key: refused from text, the last one wins in a parsed value.
  const std::string twice = doc({{"amps", "40"}}).insert(1, "\"amps\":45,");
  // The text begins with amps 45, inserted right after the brace, and ends with the amps 40 that
  // doc() appended; the parsed value below therefore yields 40.
  auto text = read(Road::text, twice);
  ASSERT_FALSE(text.has_value());
  EXPECT_THAT(text.error().message, HasSubstr("duplicate field `amps`"));
  auto value = read(Road::value, twice);
  ASSERT_TRUE(value.has_value()) << value.error().message;
  EXPECT_EQ(value->amps, 40);

  // Several bad keys: text names the first in the document, a value the first in byte order.
  const std::string two_bad = doc({{"zeta", "1"}, {"alpha", "2"}});
  // doc() appended zeta before alpha, so a reader walking the text meets zeta first;
  // nlohmann::json keeps its keys sorted, so the other road meets alpha.
  EXPECT_THAT(read(Road::text, two_bad).error().message, HasSubstr("unknown field `zeta`"));
  EXPECT_THAT(read(Road::value, two_bad).error().message, HasSubstr("unknown field `alpha`"));
  // thickness_mm is replaced in place and amps comes at the end, so the text fails on the f64
  // field. In sorted order amps comes before thickness_mm, and the value road fails on u16.
  const std::string two_bad_values = doc({{"thickness_mm", "\"6\""}, {"amps", "-1"}});
  EXPECT_THAT(read(Road::text, two_bad_values).error().message, HasSubstr("expected f64"));
  EXPECT_THAT(read(Road::value, two_bad_values).error().message, HasSubstr("expected u16"));
  // Missing keys are still named in declaration order after all keys were read.
  EXPECT_THAT(read(Road::value, doc({{"name", ""}, {"id", ""}})).error().message,
              HasSubstr("missing field `id`"));
}

TEST(PresetJsonRead, EmptyObjectEnumOnlyWithTheOption) {
  // Lets {} stand where null is expected as the content of a one-key enum object. It must be
  // passed explicitly: the default options refuse the same text in the next check.
  const json::ReadOptions send_mark{.allow_empty_object_enum = true};
  for (Road road : {Road::text, Road::value}) {
    SCOPED_TRACE(road_name(road));
    const std::string mill = doc({{"process", R"({"Mill":{}})"}});
    EXPECT_FALSE(read(road, mill).has_value());
    // Same text as the refused one, so the option alone makes the difference.
    auto p = read(road, mill, send_mark);
    ASSERT_TRUE(p.has_value()) << p.error().message;
    EXPECT_EQ(p->process, Process::Mill);
    // Nested enums take it too; null still reads, a non-empty object still fails.
    auto lead = read(road, doc({{"lead_in", R"({"kind":{"Arc":{}},"length_mm":5,"radius_mm":2})"}}), send_mark);
    ASSERT_TRUE(lead.has_value()) << lead.error().message;
    EXPECT_EQ(lead->lead_in.kind, LeadKind::Arc);
    EXPECT_TRUE(read(road, doc({{"process", R"({"Mill":null})"}}), send_mark).has_value());
    EXPECT_FALSE(read(road, doc({{"process", R"({"Mill":{"a":null}})"}}), send_mark).has_value());
  }
}

// The nested readers can be called without a surrounding preset and keep the same rules: array
// form, defaults for missing trailing values and case-sensitive names.
TEST(PresetJsonRead, RecordAndEnumReadersStandAlone) {
  auto lead = deserialize_lead_from_json_text(R"(["Arc", 5, 2])");
  ASSERT_TRUE(lead.has_value());
  EXPECT_EQ(*lead, (Lead{LeadKind::Arc, 5, 2}));
  // One element is enough, as passes is last and defaults to 1; a third element is refused further
  // down because the record has two fields.
  auto laser = deserialize_laser_settings_from_json_value(nlohmann::json::parse("[80]"));
  ASSERT_TRUE(laser.has_value());
  EXPECT_EQ(laser->passes, 1u);
  EXPECT_THAT(deserialize_laser_settings_from_json_value(nlohmann::json::parse("[80,2,3]")).error().message,
              HasSubstr("invalid length 3"));
  // Three values fill tool, spindle speed and plunge feed; the fourth, step_down_mm, is required,
  // so the message names length 3.
  EXPECT_THAT(deserialize_mill_settings_from_json_text("[6,18000,900]").error().message,
              HasSubstr("invalid length 3, expected struct MillSettings with 11 elements"));
  // The lead inside the row is in array form too, and the missing fourth value leaves lead_out
  // unset.
  EXPECT_EQ(*deserialize_small_holes_from_json_text(R"([25,60,["Line",2,0]])"),
            (SmallHoles{25, 60, {LeadKind::Line, 2, 0}, std::nullopt}));
  EXPECT_EQ(*deserialize_dogbone_style_from_json_text(R"("dogbone")"), DogboneStyle::dogbone);
  EXPECT_EQ(*deserialize_process_from_json_value(nlohmann::json::parse(R"({"Waterjet":null})")), Process::Waterjet);
  EXPECT_FALSE(deserialize_lead_kind_from_json_text(R"("arc")").has_value());
  EXPECT_EQ(deserialize_onion_skin_from_json_text("[0.4]")->final_pass, true);
  EXPECT_EQ(deserialize_tabs_from_json_text("[8,2,300]")->on_holes, false);
  EXPECT_EQ(deserialize_waterjet_settings_from_json_text(R"({"quality":3})")->quality, 3);
  // Unlike the defaults above, the other bevel row fields are required, so a row with just an
  // angle fails.
  EXPECT_FALSE(deserialize_bevel_row_from_json_text(R"({"angle_deg":30})").has_value());
}

// --- loading preset files ---

std::string with_schema(std::string text, int schema, bool verified) {
  // An ordered value keeps the fixture's key order: schema is overwritten where it stands, and
  // verified is added at the end.
  auto value = nlohmann::ordered_json::parse(text);
  value["schema"] = schema;
  if (verified) value["verified"] = true;
  return value.dump(2) + "\n";
}

TEST(PresetJsonLoad, SchemaOneDropsVerifiedAndChecksTheRecord) {
  const std::string file = fixture_text("plasma-6mm.json");
  for (const auto& name : fixtures) EXPECT_TRUE(load_preset_text(fixture_text(name)).has_value()) << name;

  // With schema 1 the extra verified key is dropped and the preset comes out as schema 3, equal to
  // the untouched fixture. Nothing of the old form may reach the caller.
  auto old = load_preset_text(with_schema(file, 1, true));
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ(old->schema, 3u);
  EXPECT_EQ(*old, fixture("plasma-6mm.json"));

  // From schema 2 on the key is not dropped, so the strict reader sees it and the load fails as
  // invalid JSON, not as a settings problem.
  for (int schema : {2, 3}) {
    auto kept = load_preset_text(with_schema(file, schema, true));
    ASSERT_FALSE(kept.has_value()) << schema;
    ASSERT_TRUE(kept.error().is<SettingsLoadError::InvalidJson>()) << schema;
    EXPECT_THAT(kept.error().get<SettingsLoadError::InvalidJson>()->error.message,
                HasSubstr("unknown field `verified`"));
  }

  // A preset that reads but fails its check.
  auto no_amps = load_preset_text(doc({{"kerf_mm", "1.5"}}));
  // amps is absent and reads as 0, which the reader accepts. The loader's check on the finished
  // record is what refuses it, and kerf_mm is supplied so that amps is the one problem reported.
  ASSERT_FALSE(no_amps.has_value());
  ASSERT_TRUE(no_amps.error().is<SettingsLoadError::Problems>());
  EXPECT_EQ(fmt_settings_load_error(no_amps.error()), "has settings problems: Amps must be greater than 0.");
}

// The record reader takes a positional array, but loading first looks up the schema number by key,
// which an array does not have.
TEST(PresetJsonLoad, ArrayFormFailsAtTheProbe) {
  const std::string array = preset_array(27);
  ASSERT_TRUE(deserialize_process_preset_from_json_text(array).has_value());
  auto loaded = load_preset_text(array);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_TRUE(loaded.error().is<SettingsLoadError::InvalidJson>());
  // Shows that the schema lookup itself fails on this text, before the record is read.
  EXPECT_FALSE(read_schema_version(array).has_value());
  // The same preset written as an object loads, so the earlier failure came from the array form
  // and not from the values.
  EXPECT_TRUE(load_preset_text(preset_compact_text(*deserialize_process_preset_from_json_text(array))));
}

// --- writing ---

TEST(PresetJsonWrite, KeysAndOmissions) {
  ProcessPreset plasma = plain_plasma();
  const std::string pretty = preset_pretty_text(plasma);
  // rfind with position 0 can match at the start alone, so this tests the prefix: schema comes
  // first, with a two-space indent.
  EXPECT_EQ(pretty.rfind("{\n  \"schema\": 3,\n  \"id\"", 0), 0u) << pretty;
  // The writer adds no final newline; whoever writes a file has to append it, as the fixture
  // comparison does.
  EXPECT_EQ(pretty.back(), '}');
  EXPECT_EQ(pretty.find('\r'), std::string::npos);
  const std::vector<std::string> keys = keys_in_order(preset_compact_text(plasma));
  // 27 fields less the four that are left out when unset or empty: laser, mill, waterjet and
  // bevel.
  ASSERT_EQ(keys.size(), 23u);
  EXPECT_EQ(keys.back(), "note");
  EXPECT_EQ(keys_in_order(pretty), keys);
  const std::string compact = preset_compact_text(plasma);
  // These optional fields are written as null when unset, unlike the four omitted ones. Dropping
  // them would change the bytes of existing presets.
  for (const char* null_key : {"pierce_height_mm", "cut_height_mm", "plunge_mm_min", "thc_volts", "lead_out",
                               "small_holes"})
    EXPECT_THAT(compact, HasSubstr(std::string("\"") + null_key + "\":null,"));
  EXPECT_THAT(compact, HasSubstr(R"("machine_id":"",)"));
  EXPECT_THAT(compact, HasSubstr(R"("note":""})"));
  // vmd_note is accepted when reading but not written, so a preset read with it comes out with
  // note.
  EXPECT_EQ(compact.find("vmd_note"), std::string::npos);

  ProcessPreset laser = plasma;
  laser.process = Process::Laser;
  laser.laser = LaserSettings{85, 2};
  laser.bevel = {{30, 31, 1.8, 1900, -0.25}};
  // The expected keys are the plain ones plus the two additions, in that order, which shows that
  // the omitted keys belong at the end and move no others.
  std::vector<std::string> laser_keys = keys;
  laser_keys.push_back("laser");
  laser_keys.push_back("bevel");
  EXPECT_EQ(keys_in_order(preset_compact_text(laser)), laser_keys);
  for (auto [part, key] : {std::pair{0, "mill"}, std::pair{1, "waterjet"}}) {
    ProcessPreset p = plasma;
    if (part == 0)
      p.mill = mill_of(6, 18000, 900, 6);
    else
      p.waterjet = WaterjetSettings{3};
    auto k = keys_in_order(preset_compact_text(p));
    ASSERT_EQ(k.size(), 24u);
    // Index 23 is the place right after note, the last of the 23 keys of a plain preset.
    EXPECT_EQ(k[23], key);
  }

  std::string mill;
  // Three of the eleven mill settings (stepover_pct, onion_skin and dogbones) are left out when
  // unset, while ramp_angle_deg, tabs and engrave_depth_mm appear as null. Treating the two groups
  // alike would change the text.
  serialize_mill_settings_compact(mill, mill_of(6, 18000.5, 900, 6));
  EXPECT_EQ(mill,
            R"({"tool_diameter_mm":6.0,"spindle_rpm":18000.5,"plunge_mm_min":900.0,"step_down_mm":6.0,)"
            R"("breakthrough_mm":0.3,"ramp_angle_deg":null,"tabs":null,"engrave_depth_mm":null})");
  std::string small;
  // Whole values such as 25 gain ".0" because the fields are floating point, also inside the
  // nested lead.
  serialize_small_holes_compact(small, SmallHoles{25, 60, {LeadKind::Arc, 2, 1}, std::nullopt});
  EXPECT_EQ(small, R"({"max_size_mm":25.0,"feed_percent":60.0,"lead_in":{"kind":"Arc","length_mm":2.0,"radius_mm":1.0},"lead_out":null})");
}

TEST(PresetJsonWrite, NumberTexts) {
  ProcessPreset p = plain_plasma();
  p.amps = 65535;
  p.thickness_mm = 6;
  // JSON has no NaN or infinity, so both are written as null. overcut_mm does not accept null when
  // read, which is why this preset can be written but not read back.
  p.overcut_mm = std::numeric_limits<double>::quiet_NaN();
  p.edge_margin_mm = std::numeric_limits<double>::infinity();
  p.laser = LaserSettings{85, 4294967295u};
  p.waterjet = WaterjetSettings{255};
  // The float texts every writer shares; the sync compares them byte for byte.
  p.feed_mm_min = 45.0;
  p.kerf_mm = 0.3;
  p.pierce_delay_s = 0.00001;
  p.part_spacing_mm = 1e16;
  p.pierce_height_mm = 2.5e-7;
  p.cut_height_mm = -0.0;
  // The sum is not exactly 0.3, and the text must carry the 17 digits that read back to the same
  // double. Rounding it to "0.3" would change the stored value.
  p.thc_volts = 0.1 + 0.2;
  const std::string compact = preset_compact_text(p);
  for (const char* piece :
       {R"("amps":65535,)", R"("passes":4294967295})", R"("quality":255})", R"("thickness_mm":6.0,)",
        R"("overcut_mm":null,)", R"("edge_margin_mm":null,)", R"("feed_mm_min":45.0,)", R"("kerf_mm":0.3,)",
        R"("pierce_delay_s":0.00001,)", R"("part_spacing_mm":1e+16,)", R"("pierce_height_mm":2.5e-7,)",
        R"("cut_height_mm":-0.0,)", R"("thc_volts":0.30000000000000004,)"})
    EXPECT_THAT(compact, HasSubstr(piece));
  // A non-finite number where one is required does not read back.
  EXPECT_THAT(deserialize_process_preset_from_json_text(compact).error().message,
              HasSubstr("invalid type: null, expected f64"));
  // Where the number is optional it reads back as none.
  ProcessPreset q = plain_plasma();
  q.thc_volts = std::numeric_limits<double>::quiet_NaN();
  q.mill = mill_of(6, 18000, 900, 6);
  // The setting is present, so the key is written, but as null; reading turns that into an unset
  // value. The preset read back therefore does not equal q, although the read succeeds.
  q.mill->stepover_pct = std::numeric_limits<double>::infinity();
  auto back = deserialize_process_preset_from_json_text(preset_compact_text(q));
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_FALSE(back->thc_volts.has_value());
  EXPECT_FALSE(back->mill->stepover_pct.has_value());
}

TEST(PresetJsonWrite, CompactTextIsStable) {
  ProcessPreset a = plain_plasma();
  a.bevel = {{30, 31, 1.8, 1900, -0.25}};
  a.small_holes = SmallHoles{25, 60, {LeadKind::Arc, 2, 1}, std::nullopt};
  // The same preset read from a shuffled, differently spelled text.
  auto c = deserialize_process_preset_from_json_text(
      R"({"bevel":[[30,31,1.8,1900,-0.25]],"vmd_note":"","edge_margin_mm":10.0,"part_spacing_mm":5,)"
      R"("small_holes":{"lead_in":[{"Arc":null},2,1],"feed_percent":6e1,"max_size_mm":25},)"
      R"("lead_in":["Line",4,0],"pierce_delay_s":0.5,"feed_mm_min":2540,"kerf_mm":1.50,"amps":45,)"
      R"("thickness_mm":6,"material":"Mild steel","process":{"Plasma":null},"name":"Mild steel 6 mm",)"
      R"("id":"plasma-6mm","schema":3,"chain_blocks":true,"laser":null,"lead_out":null})");
  ASSERT_TRUE(c.has_value()) << c.error().message;
  // The text differs from the code in key order, number spelling (1.50, 6e1, 10.0), the alias
  // vmd_note, array and object forms, and omitted keys with defaults. None of that may survive in
  // the record.
  EXPECT_EQ(*c, a);
  // Equal presets must give equal bytes, since the output depends on the record alone and not on
  // how it was spelled on input.
  EXPECT_EQ(preset_compact_text(*c), preset_compact_text(a));
  ProcessPreset changed = a;
  // The counterpart: a change of 0.01 in one nested number has to show in the text, or a
  // comparison by text would miss the edit.
  changed.bevel[0].offset_mm = -0.26;
  EXPECT_NE(preset_compact_text(changed), preset_compact_text(a));
}

TEST(PresetJsonWrite, FixturesRoundTripOnBothRoads) {
  for (const auto& name : fixtures) {
    SCOPED_TRACE(name);
    const std::string file = fixture_text(name);
    const ProcessPreset p = fixture(name);
    // The store's file: the pretty text and one LF, byte for byte.
    EXPECT_EQ(preset_pretty_text(p) + "\n", file);
    // Compact and pretty text must carry the same content, so the detour through the compact form
    // has to end at the same record.
    auto from_compact = deserialize_process_preset_from_json_text(preset_compact_text(p));
    ASSERT_TRUE(from_compact.has_value());
    EXPECT_EQ(*from_compact, p);
    const nlohmann::json value = serialize_preset_to_value(p);
    auto from_value = deserialize_process_preset_from_json_value(value);
    ASSERT_TRUE(from_value.has_value()) << from_value.error().message;
    EXPECT_EQ(*from_value, p);
    // The value holds the keys the text holds, whole numbers apart from fractional ones.
    const auto text_keys = keys_in_order(file);
    std::vector<std::string> value_keys;
    for (const auto& [k, v] : value.items()) value_keys.push_back(k);
    const std::set<std::string> sorted(text_keys.begin(), text_keys.end());
    EXPECT_EQ(value_keys, std::vector<std::string>(sorted.begin(), sorted.end()));
    // The number kinds matter beyond their values: thickness_mm must stay a float even when it is
    // whole, and amps an unsigned integer, or dumping the value would print a different text.
    EXPECT_TRUE(value["schema"].is_number_unsigned());
    EXPECT_TRUE(value["amps"].is_number_unsigned());
    EXPECT_TRUE(value["thickness_mm"].is_number_float());
    EXPECT_TRUE(value["lead_out"].is_null() || value["lead_out"].is_object());
  }
  const ProcessPreset mill = fixture("mill-18mm.json");
  // The fraction has to come through the fixture read, so the spindle speed cannot be handled as a
  // whole number.
  EXPECT_EQ(mill.mill->spindle_rpm, 18000.5);
  EXPECT_EQ(serialize_mill_settings_to_value(*mill.mill)["dogbones"], "t_bone");
  EXPECT_TRUE(serialize_laser_settings_to_value(*fixture("laser-2mm.json").laser)["passes"].is_number_unsigned());
}

TEST(PresetJsonWrite, PrettyAtDepthIndentsEveryLine) {
  const ProcessPreset p = fixture("waterjet-20mm.json");
  std::string nested = "{\n  \"preset\": ";
  // Depth 1 indents the lines after the first by one more level. The first line gets no indent of
  // its own because it continues behind "preset": on the same line.
  serialize_preset_pretty(nested, p, 1);
  nested += "\n}";
  auto outer = nlohmann::json::parse(nested);
  // Proves the nested text is valid JSON holding the same preset before its layout is compared.
  EXPECT_EQ(*deserialize_process_preset_from_json_value(outer["preset"]), p);
  std::string expected = preset_pretty_text(p);
  // Builds the expected text by putting two spaces after each line break. The search resumes at at
  // + 3, just past the newline and the two inserted spaces.
  for (std::size_t at = expected.find('\n'); at != std::string::npos; at = expected.find('\n', at + 3))
    expected.insert(at + 1, "  ");
  EXPECT_EQ(nested, "{\n  \"preset\": " + expected + "\n}");
  EXPECT_THAT(nested, HasSubstr("\n    \"waterjet\": {\n      \"quality\": 3\n    }\n  }\n}"));
  // Starts with a character in the buffer to show that the writer appends and does not clear what
  // is there.
  std::string lead = "x";
  serialize_lead_pretty(lead, p.lead_in, 0);
  EXPECT_EQ(lead, "x{\n  \"kind\": \"Line\",\n  \"length_mm\": 4.0,\n  \"radius_mm\": 0.0\n}");
}

}  // namespace
