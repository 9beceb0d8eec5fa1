// Layer-name rules: the name table from the fixture, the precedence of the
// lists, the milled entries and the warning.
#include "io/layers.hpp"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/import_records.hpp"

namespace torvane::io {
namespace {

using geometry::FeatureKind;

// Splits one line into fields and keeps empty ones, including the last. An empty line gives no
// fields at all.
std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, sep)) fields.push_back(field);
  // getline reports nothing after a final separator, so that empty field is added by hand: "a|b|"
  // gives three fields, not two.
  if (!line.empty() && line.back() == sep) fields.emplace_back();
  return fields;
}

// Reads a depth such as WithUnit:25.4:0.5, with the numbers passed on in the order written. A
// missing or malformed number throws out of the test, while an unknown word is reported as a
// failure and then treated as Through.
LayerDepth parse_depth(const std::string& text) {
  const auto f = split(text, ':');
  if (f[0] == "InDrawingUnits") return LayerDepth{LayerDepth::InDrawingUnits{std::stod(f.at(1))}};
  if (f[0] == "WithUnit") return LayerDepth{LayerDepth::WithUnit{std::stod(f.at(1)), std::stod(f.at(2))}};
  EXPECT_EQ(f[0], "Through");
  return LayerDepth{LayerDepth::Through{}};
}

// Both None and an unknown word return nullopt, but the unknown word also fails the test, so a
// typing error in the fixture can't pass as an unclassified layer.
std::optional<FeatureKind> parse_kind(const std::string& text) {
  if (text == "Pocket") return FeatureKind::Pocket;
  if (text == "Drill") return FeatureKind::Drill;
  if (text == "Engrave") return FeatureKind::Engrave;
  EXPECT_EQ(text, "None");
  return std::nullopt;
}

// Each row holds five fields split by a vertical bar: layer name, kind, depth, whether some text
// was left unread, and whether the name starts like a milled layer. A name in the table therefore
// can't contain a bar.
TEST(LayerNames, FixtureTable) {
  std::ifstream in(TORVANE_TEST_DATA "/layer_names.txt");
  ASSERT_TRUE(in) << "layer_names.txt missing";
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    // Only comment lines are skipped. A blank line splits into no fields and stops the test at the
    // count check below.
    if (line.starts_with('#')) continue;
    const auto f = split(line, '|');
    ASSERT_EQ(f.size(), 5u) << line;
    const std::string& name = f[0];
    // The brackets make leading and trailing spaces in a name visible in a failure message.
    SCOPED_TRACE("layer name [" + name + "]");
    const auto kind = parse_kind(f[1]);
    const auto got = classify_layer_name(name);
    if (!kind) {
      EXPECT_FALSE(got.has_value());
    } else {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(got->kind, *kind);
      // The depth column is parsed only for rows with a kind, so a None row may leave it empty.
      EXPECT_EQ(got->depth, parse_depth(f[2]));
      EXPECT_EQ(got->has_unread_text, f[3] == "true");
    }
    // Checked for classified and unclassified names alike.
    EXPECT_EQ(starts_like_milled_layer(name), f[4] == "true");
    ++cases;
  }
  // Without this floor, a fixture that had lost its rows would pass with nothing checked.
  EXPECT_GT(cases, 30);
}

// Spaces, underscores and hyphens go from both ends in any mix. Dots stay, separators inside the
// text stay, and a text made only of separators becomes empty.
TEST(LayerNames, TrimUnitSeparators) {
  EXPECT_EQ(trim_unit_separators("_- mm -_"), "mm");
  EXPECT_EQ(trim_unit_separators(".mm."), ".mm.");
  EXPECT_EQ(trim_unit_separators("__--"), "");
  EXPECT_EQ(trim_unit_separators("m_m"), "m_m");
}

// The lists overlap so that each precedence rule has a conflict to settle: BOTH is ignored and
// marked, POCKET_9 is ignored and milled, and the entry for pocket_6 gives a depth of 3 where the
// name says 6.
ImportOptions mill_options() {
  ImportOptions o;
  o.ignore_layers = {"dim", "BOTH", "POCKET_9"};
  o.mark_layers = {"MARK", "both"};
  o.milled_layers = {
      {"pocket_6", FeatureKind::Pocket, LayerDepth{LayerDepth::WithUnit{1.0, 3.0}}},
      {"BORE", FeatureKind::Drill, LayerDepth{LayerDepth::Through{}}},
      {"POCKET_9", FeatureKind::Engrave, LayerDepth{LayerDepth::WithUnit{1.0, 0.2}}},
  };
  o.classify_by_name = true;
  return o;
}

// Feature is filled as depth, unread flag, kind, which is not the order of this helper's
// parameters.
LayerRule feature(FeatureKind kind, LayerDepth depth, bool unread = false) {
  return LayerRule{LayerRule::Feature{depth, unread, kind}};
}

TEST(LayerRuleFor, Precedence) {
  const ImportOptions mill = mill_options();
  ImportOptions by_list_only = mill;
  // Differs from the mill options in this one switch, so a changed result comes from reading names
  // and not from the lists.
  by_list_only.classify_by_name = false;
  const LayerRule cut{LayerRule::Cut{}};
  const LayerRule ignore{LayerRule::Ignore{}};
  const LayerRule mark{LayerRule::Mark{}};
  const LayerDepth through{LayerDepth::Through{}};
  struct Case {
    const ImportOptions* options;
    std::string name;
    LayerRule expected;
  };
  // The leading space in " pocket_6" makes it miss its milled entry, so the name is read instead
  // and gives 6 drawing units, not the entry's 3. DRILL_X is still a drill, but with no readable
  // depth it goes through and is flagged as having unread text. POCKETX has no separator after the
  // word and is simply cut.
  const std::vector<Case> cases = {
      // A milled entry wins over the name's own words.
      {&mill, "Pocket_6", feature(FeatureKind::Pocket, LayerDepth{LayerDepth::WithUnit{1.0, 3.0}})},
      {&mill, "bore", feature(FeatureKind::Drill, through)},
      // A milled name also on the ignore list is a feature.
      {&mill, "pocket_9", feature(FeatureKind::Engrave, LayerDepth{LayerDepth::WithUnit{1.0, 0.2}})},
      // On both the ignore and the mark list: ignored.
      {&mill, "Both", ignore},
      {&mill, "DIM", ignore},
      {&mill, "mark", mark},
      // Lists compare whole, untrimmed names.
      {&mill, " DIM", cut},
      {&mill, "MARK ", cut},
      {&mill, " pocket_6", feature(FeatureKind::Pocket, LayerDepth{LayerDepth::InDrawingUnits{6.0}})},
      {&mill, "DRILL_X", feature(FeatureKind::Drill, through, true)},
      {&mill, "POCKETX", cut},
      {&mill, "OUTLINE", cut},
      // Without reading by name the lists still apply, the words do not.
      {&by_list_only, "POCKET_7", cut},
      {&by_list_only, "DRILL_8mm", cut},
      {&by_list_only, "BORE", feature(FeatureKind::Drill, through)},
      {&by_list_only, "dim", ignore},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("[" + c.name + "] classify_by_name=" + std::to_string(c.options->classify_by_name));
    EXPECT_EQ(layer_rule_for(*c.options, c.name), c.expected);
    // The lookup object, built anew from the options for each case, has to agree with the plain
    // function.
    EXPECT_EQ(LayerRuleLookup(*c.options)(c.name), c.expected);
  }
}

TEST(LayerRuleFor, MilledLayerRulesFromMachine) {
  const std::vector<core::MilledLayer> layers = {
      {"P3", FeatureKind::Pocket, 3.0},
      {"THRU", FeatureKind::Drill, std::nullopt},
      {"E", FeatureKind::Engrave, 0.25},
  };
  // A stated depth becomes WithUnit with a factor of 1.0, meaning millimetres, and a missing one
  // becomes Through. Depth comes from the machine entry and not from the name: E gets 0.25 though
  // its name holds no number. Order is kept.
  const std::vector<MilledLayerRule> expected = {
      {"P3", FeatureKind::Pocket, LayerDepth{LayerDepth::WithUnit{1.0, 3.0}}},
      {"THRU", FeatureKind::Drill, LayerDepth{LayerDepth::Through{}}},
      {"E", FeatureKind::Engrave, LayerDepth{LayerDepth::WithUnit{1.0, 0.25}}},
  };
  EXPECT_EQ(milled_layer_rules(layers), expected);
  EXPECT_TRUE(milled_layer_rules({}).empty());
}

TEST(LayerRuleFor, WarningText) {
  const geometry::Issue issue = milled_layer_warning("Pocket X");
  EXPECT_EQ(issue.severity, geometry::Severity::Warning);
  EXPECT_EQ(issue.code, geometry::IssueCode::FeaturesLeftOut);
  EXPECT_EQ(issue.message,
            "Layer Pocket X starts like a milled layer but isn't read as one, so its lines are cut "
            "through. Name it like POCKET_6, DRILL_8 or ENGRAVE_0.5, or add it to Milled Layers in "
            "Settings > Machine.");
  // The warning concerns a whole layer, so it points to no position, part or instance.
  EXPECT_FALSE(issue.at);
  EXPECT_FALSE(issue.part_id);
  EXPECT_FALSE(issue.instance_id);
}

}  // namespace
}  // namespace torvane::io
