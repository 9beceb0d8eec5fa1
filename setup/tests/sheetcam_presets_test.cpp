/*
 * Checks how a tool table becomes plasma presets. read_sheetcam_tool_table takes the tools, the
 * kept presets, fill values, a machine id and a source of draws for new ids, and returns one row
 * per tool. A row ends as a finished preset, a list of needs or a problem. Each setting is taken
 * from the tool first, then from the kept preset being replaced, then from the fill. A tool
 * without kerf or feed ends before the duplicate test, while one that ends with needs or fails
 * validation still counts as the first of its cut.
 */
#include "setup/sheetcam_presets.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/json/record.hpp"
#include "setup/tests/test_data.hpp"

namespace torvane::setup {
namespace {

// With the defaults a tool has a kerf and a feed but no other settings, so the rest must come from
// a kept preset or the fill. Both are optionals so that a case can pass nullopt for a missing
// value, which is not the same as 0.
SheetCamTool plasma_tool(std::string name, std::optional<double> kerf = 1.6, std::optional<double> feed = 2400) {
  SheetCamTool t;
  t.name = std::move(name);
  t.kerf_mm = kerf;
  t.feed_mm_min = feed;
  return t;
}

SheetCamTool tool_from_json(const nlohmann::json& j) {
  SheetCamTool t;
  t.name = j.value("name", "");
  // A case without a kind is a Plasma tool, and so is one with a kind not named below.
  const std::string kind = j.value("kind", "Plasma");
  t.kind = kind == "Marker" ? SheetCamToolKind::Marker
           : kind == "Other" ? SheetCamToolKind::Other
                             : SheetCamToolKind::Plasma;
  // The contains test comes first because operator[] on a const json must not be used with a key
  // that is absent. A key left out keeps its optional empty.
  if (j.contains("kerf")) t.kerf_mm = j["kerf"].get<double>();
  if (j.contains("feed")) t.feed_mm_min = j["feed"].get<double>();
  if (j.contains("delay")) t.pierce_delay_s = j["delay"].get<double>();
  // One number serves as both length and radius, so a lead of 4 gives an arc of 4 by 4.
  if (j.contains("lead")) t.lead_in = core::Lead{core::LeadKind::Arc, j["lead"].get<double>(), j["lead"].get<double>()};
  if (j.contains("problems")) t.problems = j["problems"].get<std::vector<std::string>>();
  return t;
}

// A kept, valid plasma preset of machine "m1" with every setting a replacing
// preset must carry over.
core::ProcessPreset kept_preset() {
  core::ProcessPreset p;
  p.id = "old-cut";
  p.machine_id = "m1";
  p.name = "Old quarter inch";
  p.process = core::Process::Plasma;
  // The blanks and the odd case are deliberate: this must still match "Mild steel" as read from a
  // tool name.
  p.material = " mild STEEL ";
  // This is 0.02 mm off the 6.35 mm of a 1/4 in tool, close enough to count as the same cut.
  p.thickness_mm = 6.33;
  p.amps = 65;
  p.kerf_mm = 1.4;
  p.feed_mm_min = 2000;
  p.pierce_delay_s = 0.7;
  p.pierce_height_mm = 3.8;
  p.cut_height_mm = 1.5;
  p.plunge_mm_min = 500;
  p.thc_volts = 128;
  p.lead_in = {core::LeadKind::Arc, 4, 4};
  p.lead_out = core::Lead{core::LeadKind::Line, 2, 0};
  p.small_holes = core::SmallHoles{20, 60, {core::LeadKind::Line, 1.5, 0}, std::nullopt};
  p.overcut_mm = 0.5;
  p.chain_blocks = false;
  p.part_spacing_mm = 3;
  p.edge_margin_mm = 8;
  p.note = "chart from the maker";
  p.bevel = {{30, 31, 1.7, 1500, 0.1}};
  return p;
}

// Holds all four values a new preset can need: part spacing 2.0, pierce delay 0.5, edge margin
// 10.0 and a lead-in. They differ from those of kept_preset, so a test can tell which source was
// used.
const ImportFill full_fill{2.0, 0.5, 10.0, core::Lead{core::LeadKind::Arc, 3, 2}};

// Draws counting up from a seed, so ids are known and differ between calls.
core::IdRandomSource counting_draws(unsigned seed) {
  // The lambda owns its counter and has to be mutable to advance it. The first draw is the seed
  // itself, the next seed + 1.
  return [n = static_cast<unsigned __int128>(seed)]() mutable -> torvane::expected<unsigned __int128, base::Error> {
    return n++;
  };
}

std::vector<ToolLibraryRow> rows_of(const std::vector<SheetCamTool>& tools, const std::vector<core::ProcessPreset>& kept,
                                    const ImportFill& fill, std::string_view machine = "m1", unsigned seed = 7) {
  // Each call starts a new counter, so two calls with the same seed see the same draws.
  auto rows = read_sheetcam_tool_table(tools, kept, fill, machine, counting_draws(seed));
  EXPECT_TRUE(rows.has_value());
  return rows ? *rows : std::vector<ToolLibraryRow>{};
}

// Counts how many of the three outcomes a row holds. The flags add up as 0 or 1, and a proper row
// gives exactly 1.
int parts_set(const ToolLibraryRow& r) { return r.preset.has_value() + !r.needs.empty() + r.problem.has_value(); }

TEST(SheetCamPresets, StepOrderDecidesTheMessage) {
  const auto cases = testing::load_json_cases("sheetcam_preset_rows.json");
  std::vector<SheetCamTool> tools;
  for (const auto& c : cases) tools.push_back(tool_from_json(c["tool"]));
  // Each tool alone, so that no row is a duplicate of an earlier one.
  for (std::size_t i = 0; i < tools.size(); ++i) {
    // Without kept presets or fill values no tool can be completed, so a readable tool ends with
    // needs and the others with the message of the step that stopped them.
    const auto rows = rows_of({tools[i]}, {}, {});
    ASSERT_EQ(rows.size(), 1u);
    const auto& want = cases[i]["row"];
    const std::string where = tools[i].name + " #" + std::to_string(i);
    EXPECT_EQ(parts_set(rows[0]), 1) << where;
    EXPECT_EQ(rows[0].problem.value_or(""), want.value("problem", "")) << where;
    std::vector<std::string> needs;
    // enum_names gives the list of names for the enum, and the value of n is the index into it.
    for (FillNeed n : rows[0].needs) needs.emplace_back(enum_names(n)[static_cast<std::size_t>(n)]);
    EXPECT_EQ(needs, want.value("needs", std::vector<std::string>{})) << where;
    EXPECT_FALSE(rows[0].replaces.has_value()) << where;
    EXPECT_FALSE(rows[0].kept_lead_in) << where;
  }
}

TEST(SheetCamPresets, RowsComeOnePerToolInToolOrder) {
  SheetCamTool marker = plasma_tool("1/4 Steel 65a");
  marker.kind = SheetCamToolKind::Marker;
  marker.tool_number = 4;
  SheetCamTool cut = plasma_tool("3/8 Steel 85a");
  cut.tool_number = 9;
  // "Fine cut" names no material, thickness or amps and ends as a problem. It still takes up its
  // row, so the row index stays equal to the tool index.
  const auto rows = rows_of({marker, plasma_tool("Fine cut"), cut, plasma_tool("10ga al 45a")}, {}, full_fill);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].tool_number, 4u);
  EXPECT_EQ(rows[0].tool_name, "1/4 Steel 65a");
  EXPECT_TRUE(rows[1].problem.has_value());
  EXPECT_EQ(rows[2].tool_number, 9u);
  ASSERT_TRUE(rows[2].preset.has_value());
  EXPECT_EQ(rows[2].preset->name, "3/8 mild steel, 85 A");
  ASSERT_TRUE(rows[3].preset.has_value());
  EXPECT_EQ(rows[3].preset->name, "10 ga aluminum, 45 A");
  EXPECT_EQ(rows[3].preset->material, "Aluminum");
  for (const auto& r : rows) EXPECT_EQ(parts_set(r), 1) << r.tool_name;
}

TEST(SheetCamPresets, LaterToolsOfOneCutAreDuplicates) {
  // Both names read as mild steel, 6.35 mm (0.25 x 25.4) and 65 A, though they are spelled
  // differently. The message quotes the first tool's name as it stands in the table.
  const std::string dup = "Same material, thickness and amps as 1/4 Steel 65a, so only that one comes in.";
  // The first counts even when it ends with needs (empty fill).
  auto rows = rows_of({plasma_tool("1/4 Steel 65a"), plasma_tool("0.25in MS 65A")}, {}, {});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_FALSE(rows[0].needs.empty());
  EXPECT_EQ(rows[1].problem, dup);
  // ... and when it ends with a validation problem (a kerf of 0).
  rows = rows_of({plasma_tool("1/4 Steel 65a", 0.0), plasma_tool("0.25in MS 65A")}, {}, full_fill);
  EXPECT_TRUE(rows[0].problem.has_value());
  EXPECT_EQ(rows[1].problem, dup);
  // A first tool that ended before the duplicate test does not count.
  rows = rows_of({plasma_tool("1/4 Steel 65a", 1.6, std::nullopt), plasma_tool("0.25in MS 65A")}, {}, full_fill);
  // The first tool has a kerf but no feed, and one missing value is enough for this message.
  EXPECT_EQ(rows[0].problem, "It has no kerf width or feed rate.");
  EXPECT_TRUE(rows[1].preset.has_value());
}

TEST(SheetCamPresets, ReplacesTheKeptPresetThatCutsTheSame) {
  const core::ProcessPreset old = kept_preset();
  // The fill is empty, so whatever the tool lacks can only have come from the kept preset.
  const auto rows = rows_of({plasma_tool("1/4 Steel 65a")}, {old}, {});
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_TRUE(rows[0].preset.has_value()) << rows[0].problem.value_or("needs");
  EXPECT_EQ(rows[0].replaces, old.name);
  EXPECT_TRUE(rows[0].kept_lead_in);
  const core::ProcessPreset& p = *rows[0].preset;
  // The id stays that of the kept preset, while name, material and thickness are made anew from
  // the tool: 6.35 replaces the kept 6.33.
  EXPECT_EQ(p.id, old.id);
  EXPECT_EQ(p.name, "1/4 mild steel, 65 A");
  EXPECT_EQ(p.material, "Mild steel");
  EXPECT_DOUBLE_EQ(p.thickness_mm, 6.35);
  EXPECT_EQ(p.kerf_mm, 1.6);
  EXPECT_EQ(p.feed_mm_min, 2400);
  EXPECT_EQ(p.note, old.note);
  EXPECT_EQ(p.lead_out, old.lead_out);
  EXPECT_EQ(p.small_holes, old.small_holes);
  EXPECT_EQ(p.overcut_mm, old.overcut_mm);
  EXPECT_EQ(p.chain_blocks, old.chain_blocks);
  EXPECT_EQ(p.thc_volts, old.thc_volts);
  EXPECT_EQ(p.bevel, old.bevel);
  EXPECT_EQ(p.part_spacing_mm, old.part_spacing_mm);
  EXPECT_EQ(p.edge_margin_mm, old.edge_margin_mm);
  EXPECT_EQ(p.lead_in, old.lead_in);
  EXPECT_EQ(p.pierce_delay_s, old.pierce_delay_s);
  EXPECT_EQ(p.pierce_height_mm, old.pierce_height_mm);
  EXPECT_EQ(p.machine_id, "m1");

  // The tool's own values win over the kept preset's.
  SheetCamTool own = plasma_tool("1/4 Steel 65a");
  own.pierce_delay_s = 0.2;
  own.lead_in = core::Lead{core::LeadKind::Arc, 5, 5};
  own.cut_height_mm = 1.1;
  // The full fill is passed as well, so this also ranks the sources: the tool's delay of 0.2 beats
  // 0.7 and 0.5, and the kept spacing of 3 beats the fill's 2.0.
  const auto own_rows = rows_of({own}, {old}, full_fill);
  ASSERT_TRUE(own_rows[0].preset.has_value());
  EXPECT_FALSE(own_rows[0].kept_lead_in);
  EXPECT_EQ(own_rows[0].preset->pierce_delay_s, 0.2);
  EXPECT_EQ(own_rows[0].preset->lead_in, *own.lead_in);
  EXPECT_EQ(own_rows[0].preset->cut_height_mm, 1.1);
  EXPECT_EQ(own_rows[0].preset->part_spacing_mm, old.part_spacing_mm);
}

TEST(SheetCamPresets, DoesNotReplaceAnotherCut) {
  core::ProcessPreset thicker = kept_preset();
  // At 6.41 the gap to 6.35 is 0.06 mm, which is too much, while the 0.02 mm of kept_preset still
  // matches. Each of the four variants changes one field only.
  thicker.thickness_mm = 6.41;
  core::ProcessPreset other_machine = kept_preset();
  other_machine.machine_id = "m2";
  core::ProcessPreset other_amps = kept_preset();
  other_amps.amps = 60;
  core::ProcessPreset laser = kept_preset();
  laser.process = core::Process::Laser;
  for (const auto& kept : {thicker, other_machine, other_amps, laser}) {
    const auto rows = rows_of({plasma_tool("1/4 Steel 65a")}, {kept}, {});
    EXPECT_FALSE(rows[0].replaces.has_value()) << kept.thickness_mm << " " << kept.machine_id << " " << kept.amps;
    // With no preset to take over and an empty fill, the row must fall back to asking for values.
    EXPECT_FALSE(rows[0].needs.empty());
  }
}

TEST(SheetCamPresets, ReplacesByIdBaseFirst) {
  core::ProcessPreset by_cut = kept_preset();
  core::ProcessPreset by_id = kept_preset();
  by_id.id = "ms-0250-65a";
  by_id.name = "Named by id";
  by_id.thickness_mm = 9;  // not the same cut, but the same id base
  // by_cut stands first in the list and matches the cut, yet by_id wins. So the id is compared
  // before the cut, and the list order does not decide.
  const auto rows = rows_of({plasma_tool("1/4 Steel 65a")}, {by_cut, by_id}, {});
  EXPECT_EQ(rows[0].replaces, "Named by id");
  // The id base of another machine's preset is passed over.
  by_id.machine_id = "m2";
  EXPECT_EQ(rows_of({plasma_tool("1/4 Steel 65a")}, {by_cut, by_id}, {})[0].replaces, by_cut.name);
}

TEST(SheetCamPresets, FillGivesWhatTheFileLacks) {
  const auto tool = plasma_tool("1/4 Steel 65a");
  using enum FillNeed;
  // The needs come in a fixed order, and the comparison includes it.
  EXPECT_EQ(rows_of({tool}, {}, {})[0].needs, (std::vector{LeadIn, PierceDelay, PartSpacing, EdgeMargin}));
  const auto full = rows_of({tool}, {}, full_fill);
  ASSERT_TRUE(full[0].preset.has_value()) << full[0].problem.value_or("needs");
  // kept_lead_in is also true when the lead-in came from the fill and nothing was replaced. It is
  // false when the tool brought its own.
  EXPECT_TRUE(full[0].kept_lead_in);
  EXPECT_FALSE(full[0].replaces.has_value());
  EXPECT_EQ(full[0].preset->lead_in, *full_fill.lead_in);
  EXPECT_EQ(full[0].preset->pierce_delay_s, 0.5);
  EXPECT_EQ(full[0].preset->edge_margin_mm, 10.0);
  ImportFill no_margin = full_fill;
  no_margin.edge_margin_mm.reset();
  EXPECT_EQ(rows_of({tool}, {}, no_margin)[0].needs, std::vector{EdgeMargin});

  // A kept preset without a lead-in of its own (length 0) gives only LeadIn.
  core::ProcessPreset old = kept_preset();
  old.lead_in = {core::LeadKind::Line, 0, 0};
  const auto replacing = rows_of({tool}, {old}, {});
  // The kept preset still supplies delay, spacing and margin, so the lead-in is all that is left
  // to ask for. The row names the preset it would replace even though it has no result yet.
  EXPECT_EQ(replacing[0].needs, std::vector{LeadIn});
  EXPECT_EQ(replacing[0].replaces, old.name);
}

TEST(SheetCamPresets, NewPresetValues) {
  ImportFill tight = full_fill;
  tight.part_spacing_mm = 1.0;
  const auto rows = rows_of({plasma_tool("1/4 Steel 65a", 1.6)}, {}, tight);
  ASSERT_TRUE(rows[0].preset.has_value());
  const core::ProcessPreset& p = *rows[0].preset;
  // The fill asks for 1.0 mm, less than the kerf of 1.6 mm, so the spacing is raised to the kerf.
  EXPECT_EQ(p.part_spacing_mm, 1.6);
  EXPECT_EQ(p.schema, 3u);
  EXPECT_EQ(p.process, core::Process::Plasma);
  EXPECT_EQ(p.amps, 65);
  EXPECT_EQ(p.overcut_mm, 0);
  EXPECT_TRUE(p.chain_blocks);
  EXPECT_FALSE(p.thc_volts.has_value());
  EXPECT_FALSE(p.lead_out.has_value());
  EXPECT_TRUE(p.note.empty());
  EXPECT_TRUE(p.bevel.empty());

  // A kerf of 0 is present, so the tool is not turned away for a missing value. It fails later,
  // when the finished preset is validated.
  const auto zero_kerf = rows_of({plasma_tool("1/4 Steel 65a", 0.0)}, {}, full_fill);
  ASSERT_TRUE(zero_kerf[0].problem.has_value());
  // Leaving out the first letter lets the test match both "Kerf" and "kerf".
  EXPECT_NE(zero_kerf[0].problem->find("erf"), std::string::npos) << *zero_kerf[0].problem;
}

TEST(SheetCamPresets, NewIdsAreFreshOnEveryCall) {
  core::ProcessPreset taken = kept_preset();
  const std::vector<core::ProcessPreset> kept{taken};
  const auto tool = plasma_tool("1/4 Steel 65a");
  // The first draw of seed 0 gives "ms-0250-65a-0000": a kept preset takes it.
  core::ProcessPreset clash = kept_preset();
  clash.id = "ms-0250-65a-0000";
  // A thickness of 12 makes this another cut, so the preset blocks the id without being replaced
  // itself.
  clash.thickness_mm = 12;
  // Seed 0 draws the taken suffix first and has to draw again. The second call starts at 1000 and
  // must arrive at a different id.
  const auto first = rows_of({tool}, {clash}, full_fill, "m1", 0);
  const auto second = rows_of({tool}, {clash}, full_fill, "m1", 1000);
  ASSERT_TRUE(first[0].preset && second[0].preset);
  for (const auto* p : {&*first[0].preset, &*second[0].preset}) {
    EXPECT_TRUE(p->id.starts_with("ms-0250-65a-")) << p->id;
    // The suffix after the base is four characters long.
    EXPECT_EQ(p->id.size(), std::string("ms-0250-65a-").size() + 4) << p->id;
    EXPECT_NE(p->id, clash.id);
  }
  EXPECT_NE(first[0].preset->id, second[0].preset->id);

  const core::IdRandomSource broken = []() -> torvane::expected<unsigned __int128, base::Error> {
    return torvane::unexpected(base::Error{"no random bytes"});
  };
  // The kept preset belongs to "m1", so for "m2" nothing is replaced and a new id must be drawn. A
  // failed draw fails the whole table with its own message instead of marking one row.
  const auto failed = read_sheetcam_tool_table(std::vector{tool}, kept, full_fill, "m2", broken);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message, "no random bytes");
}

TEST(SheetCamPresets, OneKeptPresetIsTakenOverByOneToolOnly) {
  core::ProcessPreset old = kept_preset();
  old.material = "Mild steel";
  // Both tools match the kept preset. The second is stopped as a duplicate before it can claim it,
  // so two rows never carry the same kept id here.
  const auto rows = rows_of({plasma_tool("1/4 Steel 65a"), plasma_tool("6.35mm steel 65a")}, {old}, {});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].replaces, old.name);
  ASSERT_TRUE(rows[0].preset.has_value());
  EXPECT_EQ(rows[0].preset->id, old.id);
  EXPECT_EQ(rows[1].problem, "Same material, thickness and amps as 1/4 Steel 65a, so only that one comes in.");
  EXPECT_FALSE(rows[1].replaces.has_value());
}

TEST(SheetCamPresets, RowJsonKeepsEveryKey) {
  ToolLibraryRow marker;
  marker.tool_name = "Pen";
  marker.problem = "Marker tools aren't supported yet.";
  const auto text = base::json::write_text(marker, base::json::Style::compact);
  ASSERT_TRUE(text.has_value());
  // The exact text pins the key order and shows that empty optionals are written as null and an
  // empty list as [], so a reader can count on every key.
  EXPECT_EQ(*text,
            "{\"tool_name\":\"Pen\",\"tool_number\":null,\"preset\":null,\"replaces\":null,\"kept_lead_in\":false,"
            "\"needs\":[],\"problem\":\"Marker tools aren't supported yet.\"}");
  ToolLibraryRow needs;
  // Needs are written by name, not by number, and keep their order.
  needs.needs = {FillNeed::LeadIn, FillNeed::EdgeMargin};
  const auto needs_text = base::json::write_text(needs, base::json::Style::compact);
  ASSERT_TRUE(needs_text.has_value());
  EXPECT_NE(needs_text->find("\"needs\":[\"LeadIn\",\"EdgeMargin\"]"), std::string::npos) << *needs_text;
}

}  // namespace
}  // namespace torvane::setup
