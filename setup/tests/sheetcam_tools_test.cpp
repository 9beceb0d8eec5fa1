/*
 * Checks the reading of a SheetCam tool file, from raw text to tools with metric values. Most
 * cases come from JSON files in which each entry pairs an input with the expected tools or the
 * expected error text. expect_tool compares a parsed tool with such an entry, and expect_number
 * does so for optional numbers. The section reader, the cell measures and the CSV splitter are
 * also called directly, so a failure there can be told apart from one in the whole parser.
 */
#include "setup/sheetcam_tools.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "setup/tests/test_data.hpp"

namespace torvane::setup {
namespace {

// The switch has no default, so a compiler can warn when a new kind is added. Other leaves the
// switch and shares the final return.
const char* kind_name(SheetCamToolKind k) {
  switch (k) {
    case SheetCamToolKind::Plasma:
      return "Plasma";
    case SheetCamToolKind::Marker:
      return "Marker";
    case SheetCamToolKind::Other:
      break;
  }
  return "Other";
}

// A null in the case means that the value must be absent, which is different from 0. The small
// tolerance allows for rounding when text is converted.
void expect_number(const nlohmann::json& want, const std::optional<double>& got, const std::string& what) {
  if (want.is_null()) {
    EXPECT_FALSE(got.has_value()) << what;
  } else {
    // ASSERT leaves only this helper, which is enough to keep the next line from reading an empty
    // optional. The calling test goes on with its other fields.
    ASSERT_TRUE(got.has_value()) << what;
    EXPECT_NEAR(*got, want.get<double>(), 1e-9) << what;
  }
}

// Only the fields a case names are compared.
void expect_tool(const nlohmann::json& want, const SheetCamTool& got, const std::string& where) {
  for (const auto& [key, value] : want.items()) {
    const std::string what = where + " " + key;
    if (key == "name") {
      EXPECT_EQ(got.name, value.get<std::string>()) << what;
    } else if (key == "kind") {
      EXPECT_EQ(kind_name(got.kind), value.get<std::string>()) << what;
    } else if (key == "tool_number") {
      if (value.is_null()) {
        EXPECT_FALSE(got.tool_number.has_value()) << what;
      } else {
        EXPECT_EQ(got.tool_number, value.get<std::uint32_t>()) << what;
      }
    } else if (key == "kerf_mm") {
      expect_number(value, got.kerf_mm, what);
    } else if (key == "feed_mm_min") {
      expect_number(value, got.feed_mm_min, what);
    } else if (key == "pierce_delay_s") {
      expect_number(value, got.pierce_delay_s, what);
    } else if (key == "pierce_height_mm") {
      expect_number(value, got.pierce_height_mm, what);
    } else if (key == "cut_height_mm") {
      expect_number(value, got.cut_height_mm, what);
    } else if (key == "plunge_mm_min") {
      expect_number(value, got.plunge_mm_min, what);
    } else if (key == "lead_in") {
      if (value.is_null()) {
        EXPECT_FALSE(got.lead_in.has_value()) << what;
      } else {
        ASSERT_TRUE(got.lead_in.has_value()) << what;
        // A case gives the lead-in as a pair of length and radius. The kind is not in the data, as
        // an arc is expected each time.
        EXPECT_EQ(got.lead_in->kind, core::LeadKind::Arc) << what;
        EXPECT_EQ(got.lead_in->length_mm, value[0].get<double>()) << what;
        EXPECT_EQ(got.lead_in->radius_mm, value[1].get<double>()) << what;
      }
    } else if (key == "problems") {
      EXPECT_EQ(got.problems, value.get<std::vector<std::string>>()) << what;
    } else {
      // A misspelt key in the case data fails here instead of passing without being compared.
      ADD_FAILURE() << where << ": unknown field " << key;
    }
  }
}

TEST(SheetCamTools, FileCases) {
  for (const auto& c : testing::load_json_cases("sheetcam_tool_files.json")) {
    const std::string where = c["case"].get<std::string>();
    const auto result = parse_sheetcam_tools_file(c["text"].get<std::string>());
    // A case with an error must fail with exactly that message and has no tools to compare, so the
    // loop moves on.
    if (c.contains("error")) {
      ASSERT_FALSE(result.has_value()) << where;
      EXPECT_EQ(fmt_sheetcam_file_error(result.error()), c["error"].get<std::string>()) << where;
      continue;
    }
    ASSERT_TRUE(result.has_value()) << where << ": " << fmt_sheetcam_file_error(result.error());
    // The counts must agree before the loop uses one index for both lists.
    ASSERT_EQ(result->size(), c["tools"].size()) << where;
    for (std::size_t i = 0; i < result->size(); ++i)
      expect_tool(c["tools"][i], (*result)[i], where + " tool " + std::to_string(i));
  }
}

TEST(SheetCamTools, MissingColumnCarriesTheName) {
  // The header alone is enough to fail: it has no kerf column, and no tool rows follow.
  const auto result = parse_sheetcam_tools_file("Name,Feed rate,ToolType\n");
  ASSERT_FALSE(result.has_value());
  ASSERT_TRUE(result.error().is<SheetCamFileError::MissingColumn>());
  EXPECT_EQ(result.error().get<SheetCamFileError::MissingColumn>()->name, "Kerf width");
}

TEST(SheetCamTools, PairsBeforeTheFirstSectionAreDropped) {
  // The first two pairs stand before [A] and vanish. [B] has no pairs but still gives a section,
  // an empty one.
  const auto sections = read_tool_sections("Type=PlasmaTool\nName=x\n[A]\nName=a\n[B]\n");
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0], (ToolSection{{"Name", "a"}}));
  EXPECT_TRUE(sections[1].empty());
}

TEST(SheetCamTools, CellMeasures) {
  for (const auto& c : testing::load_json_cases("sheetcam_measures.json")) {
    const std::string cell = c[0].get<std::string>();
    const std::string kind = c[1].get<std::string>();
    // Kinds other than Length and Speed in the case data are read as Time.
    const MeasureKind k = kind == "Length" ? MeasureKind::Length
                          : kind == "Speed" ? MeasureKind::Speed
                                            : MeasureKind::Time;
    std::vector<std::string> problems;
    const auto got = read_cell_measure(cell, "Kerf width", k, problems);
    expect_number(c[2], got, cell);
    // The fourth item is the expected problem. If it is missing or null, the cell must be read
    // without any complaint.
    if (c.size() > 3 && !c[3].is_null()) {
      EXPECT_EQ(problems, std::vector<std::string>{c[3].get<std::string>()}) << cell;
    } else {
      EXPECT_TRUE(problems.empty()) << cell;
    }
  }
}

TEST(SheetCamTools, RecordsOfTheLenientSplitter) {
  using Records = std::vector<std::vector<std::string>>;
  // A doubled quote stands for one quote, a line break inside quotes stays in the field, and the
  // comma before the last newline leaves an empty field. That newline ends the record and starts
  // no further one.
  EXPECT_EQ(split_csv_records("a,\"b\"\"c\",d\r\n\"e\nf\",\n"), (Records{{"a", "b\"c", "d"}, {"e\nf", ""}}));
  // A closing quote as the last character ends the text; an open field is a record.
  EXPECT_EQ(split_csv_records("a,\"b\""), (Records{{"a", "b"}}));
  EXPECT_EQ(split_csv_records("x"), (Records{{"x"}}));
  // A lone newline ends a record with one empty field, while the empty text below gives no record
  // at all.
  EXPECT_EQ(split_csv_records("\n"), (Records{{""}}));
  EXPECT_EQ(split_csv_records(""), Records{});
  // An unclosed quote takes the rest of the text.
  EXPECT_EQ(split_csv_records("a,\"b,c\nd"), (Records{{"a", "b,c\nd"}}));
}

}  // namespace
}  // namespace torvane::setup
