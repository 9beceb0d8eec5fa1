// The generate and output answers: the toolpath's steps as the page reads
// them, every key of a sheet in order with a blocked sheet's empty toolpath,
// the job's file names, the quote's unknown weight and price as null, and the
// files answer with its removable drive, lossy paths included.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/forms/answer.hpp"
#include "app/forms/generate_forms.hpp"
#include "app/forms/toolpath_form.hpp"
#include "app/tests/forms_generate_fixture.hpp"
#include "app/tests/log_capture.hpp"
#include "core/stock/cost_quote.hpp"
#include "core/files/names.hpp"

namespace torvane::app::forms {
namespace {

// Cuts the list of steps out of a whole toolpath answer, so that the cases need not repeat the
// rest. The stats are left at their defaults, which makes the tail a fixed text: a single TorchOff
// gives ["TorchOff"]. The head and tail are checked with EXPECT because ASSERT cannot be used in a
// function that returns a value.
std::string ops_text(std::vector<cam::ToolpathOp> ops) {
  const std::string text = toolpath_answer(cam::Toolpath{std::move(ops), {}});
  const std::string head = R"({"ops":)";
  const std::string tail = R"(,"stats":{"pierces":0,"cut_len_mm":0.0,"rapid_len_mm":0.0,"est_time_s":0.0}})";
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  return text.substr(head.size(), text.size() - head.size() - tail.size());
}

// Takes ordered_json because the plain json type sorts its keys, which would hide a wrong order.
std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

TEST(FormsToolpath, EachStepIsWrittenInItsKindsForm) {
  struct Case {
    cam::ToolpathOp op;
    std::string text;
  };
  const base::Uuid copy = fixture::copy_id();
  // Used as the feed of a Cut: JSON has no text for it, so null is expected. The ZMove case does
  // the same with infinity.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A step with fields becomes an object with its kind as the single key, while one without
  // fields, such as MarkOff, is just its name as a string. Segments nest in the same way under
  // Line or Arc.
  const Case cases[] = {
      {cam::Comment{"say \"hi\" \\ ok"}, R"({"Comment":"say \"hi\" \\ ok"})"},
      {cam::Pierce{{1.5, -2}, {copy, cam::pocket_contour_id}},
       R"({"Pierce":{"at":{"x":1.5,"y":-2.0},"source":{"instance_id":"c56a4180-65aa-42ec-a945-5fd21dec0538",)"
       R"("contour_id":4294967293}}})"},
      {cam::Cut{cam::Arc{{4, 0}, {2, 0}, true}, 2500, cam::CutKind::LeadOut},
       R"({"Cut":{"seg":{"Arc":{"to":{"x":4.0,"y":0.0},"center":{"x":2.0,"y":0.0},"ccw":true}},)"
       R"("feed_mm_min":2500.0,"kind":"LeadOut"}})"},
      {cam::Cut{cam::Line{{100, 0}}, nan, cam::CutKind::Profile},
       R"({"Cut":{"seg":{"Line":{"to":{"x":100.0,"y":0.0}}},"feed_mm_min":null,"kind":"Profile"}})"},
      {cam::MarkOn{{3, 4}}, R"({"MarkOn":{"at":{"x":3.0,"y":4.0}}})"},
      {cam::MarkOff{}, R"("MarkOff")"},
      {cam::ZMove{-6.5, std::numeric_limits<double>::infinity()}, R"({"ZMove":{"to_z":-6.5,"feed_mm_min":null}})"},
      {cam::Ramp{cam::Line{{1, 1}}, -2, 800, cam::CutKind::Pocket},
       R"({"Ramp":{"seg":{"Line":{"to":{"x":1.0,"y":1.0}}},"to_z":-2.0,"feed_mm_min":800.0,"kind":"Pocket"}})"},
      {cam::TiltCut{cam::Line{{0, 9}}, 22.5, 1500, cam::CutKind::Loop},
       R"({"TiltCut":{"seg":{"Line":{"to":{"x":0.0,"y":9.0}}},"to_deg":22.5,"feed_mm_min":1500.0,"kind":"Loop"}})"},
      {cam::Tilt{-30, 0.75}, R"({"Tilt":{"to_deg":-30.0,"secs":0.75}})"},
  };
  // Each step is written alone in its list, so a failure points at one kind; the expected text is
  // printed with it.
  for (const Case& c : cases) EXPECT_EQ(ops_text({c.op}), "[" + c.text + "]") << c.text;
  // Covers the three kinds that are not in the table, and shows that several steps keep their
  // order.
  EXPECT_EQ(ops_text({cam::Rapid{{10, 5}}, cam::TorchOff{}, cam::RapidZ{5}}),
            R"([{"Rapid":{"to":{"x":10.0,"y":5.0}}},"TorchOff",{"RapidZ":{"to_z":5.0}}])");
  // The stats are filled by position, so four different values reveal any two that are swapped.
  // This goes around ops_text, which expects them to be zero.
  EXPECT_EQ(toolpath_answer(cam::Toolpath{{}, {3, 120.5, 40, 61.25}}),
            R"({"ops":[],"stats":{"pierces":3,"cut_len_mm":120.5,"rapid_len_mm":40.0,"est_time_s":61.25}})");
}

TEST(FormsGenerateAnswer, ASheetWritesItsFourteenKeysInOrderAndABlockedOneIsEmpty) {
  const GenerateResult blocked = fixture::blocked_sheet_result();
  const std::string text = generate_answer(blocked);
  // Parsed with key order kept, so that keys_of sees the order in which the answer was written.
  const auto parsed = nlohmann::ordered_json::parse(text);
  EXPECT_EQ(keys_of(parsed), (std::vector<std::string>{"sheets", "file_name", "hot_folder", "cost"}));
  // Stops the test if the count is wrong, since the checks below rely on three sheets.
  ASSERT_EQ(parsed["sheets"].size(), 3u);
  for (const auto& sheet : parsed["sheets"])
    EXPECT_EQ(keys_of(sheet), (std::vector<std::string>{"blocked", "issues", "toolpath", "op_seconds", "gcode_ready",
                                                        "file_name", "line_count", "utilization", "placed", "offcuts",
                                                        "offcuts_cut", "rest", "rest_looked", "bevel_traces"}));
  // The blocked sheet still writes every key, with empty lists, zeros and nulls, and its file name
  // is numbered like the others. The text is searched for as one piece, so both the order and the
  // values must match.
  EXPECT_NE(text.find(R"({"blocked":true,"issues":[{"severity":"Error","code":"Unplaced","message":"Sheet 2 has no )"
                      R"(parts. Move some onto it, or off the sheets after it.","part_id":null,"instance_id":null,)"
                      R"("at":null}],"toolpath":{"ops":[],"stats":{"pierces":0,"cut_len_mm":0.0,"rapid_len_mm":0.0,)"
                      R"("est_time_s":0.0}},"op_seconds":[],"gcode_ready":false,)"
                      R"("file_name":"Bracket__mild-steel-6mm__sheet-2-of-3.nc","line_count":0,"utilization":0.0,)"
                      R"("placed":0,"offcuts":[],"offcuts_cut":false,"rest":null,"rest_looked":false,)"
                      R"("bevel_traces":[]})"),
            std::string::npos)
      << text;
  // Starts with the end of the last sheet and its list, which ties the file name after it to the
  // job and not to a sheet: it has no sheet number.
  const std::string job_end = R"(}],"file_name":"Bracket__mild-steel-6mm.nc","hot_folder":null,"cost":null})";
  EXPECT_EQ(text.substr(text.size() - job_end.size()), job_end);
  // The first sheet: its offcuts with the one cut off as the rest.
  EXPECT_NE(text.find(R"("offcuts":[{"name":"Offcut 1","rect":{"min":{"x":2500.0,"y":0.0},"max":{"x":3000.0,)"
                      R"("y":1500.0}}}],"offcuts_cut":true,"rest":{"name":"Rest of Sheet","rect":{"min":{"x":1200.5,)"
                      R"("y":0.0},"max":{"x":2500.0,"y":1500.0}}},"rest_looked":true,"bevel_traces":[]})"),
            std::string::npos)
      << text;
}

TEST(FormsGenerateAnswer, FileNamesTakeThePresetsIdAndTheSheetNumber) {
  GenerateRequest req;
  req.name = "Bracket";
  // The id and the name differ on purpose: the file name must contain mild-steel-6mm and not "Mild
  // steel 6 mm".
  req.preset.id = "mild-steel-6mm";
  req.preset.name = "Mild steel 6 mm";
  const std::string job = program_file_name(req, "nc");
  EXPECT_EQ(job, "Bracket__mild-steel-6mm.nc");
  // The sheet index counts from zero, so index 1 of 3 gives sheet-2-of-3. A job with a single
  // sheet keeps its name unchanged, as the next check shows.
  EXPECT_EQ(core::sheet_numbered_file_name(job, 1, 3), "Bracket__mild-steel-6mm__sheet-2-of-3.nc");
  EXPECT_EQ(core::sheet_numbered_file_name(job, 0, 1), job);
}

TEST(FormsGenerateAnswer, AQuoteWithoutDensityOrPriceWritesThemAsNull) {
  core::CostRates rates;
  rates.currency = "USD";
  rates.machine_per_hour = 90;
  // Only mild steel has a price and a density, so the polycarbonate job below finds neither, and
  // its weight and material cost stay unknown.
  rates.materials = {core::MaterialPrice{"Mild steel", 1.2, 7.85}};
  const core::SheetUse sheets[] = {{120, 500'000}};
  // The sheet takes 120 seconds at 90 per hour: 120 / 3600 * 90 = 3.0 for the machine. With no
  // setup cost and no markup, the cost and the price are 3.0 too. The unknown material does not
  // make the estimate fail.
  const auto quote = core::estimate_job_cost(rates, "Polycarbonate", 6, sheets);
  ASSERT_TRUE(quote);
  EXPECT_EQ(write_answer(*quote),
            R"({"currency":"USD","area_mm2":500000.0,"weight_kg":null,"material":null,"time_s":120.0,)"
            R"("machine":3.0,"setup":0.0,"cost":3.0,"markup_percent":0.0,"price":3.0})");
  GenerateResult result = fixture::three_sheet_result();
  result.cost = quote;
  // Searches across the border between hot_folder and cost, which shows that the quote is written
  // as an object in the place where the other answers have null.
  EXPECT_NE(generate_answer(result).find(R"(,"hot_folder":"/media/u/TABLE","cost":{"currency":"USD",)"),
            std::string::npos);
}

TEST(FormsSentFiles, TheFirstFileTheCountAndTheDriveOrNull) {
  SentFiles sent{"/media/u/TABLE/Bracket__mild-steel-6mm__sheet-1-of-3.nc", 3, DriveInfo{"/media/u/TABLE", "TABLE"}};
  EXPECT_EQ(sent_files_answer(sent),
            R"({"path":"/media/u/TABLE/Bracket__mild-steel-6mm__sheet-1-of-3.nc","files":3,)"
            R"("drive":{"root":"/media/u/TABLE","label":"TABLE"}})");
  // Without a drive the key is still written, as null, so the page finds the same three keys
  // either way.
  EXPECT_EQ(sent_files_answer(SentFiles{"/home/u/Bracket.nc", 1, std::nullopt}),
            R"({"path":"/home/u/Bracket.nc","files":1,"drive":null})");
}

TEST(FormsSentFiles, APathThatIsNotUtf8IsWrittenWithReplacementCharactersAndLogged) {
  testing::LogCapture log;
  // Checked first because the comparison of warnings at the end means nothing if the log is not
  // being captured.
  ASSERT_TRUE(log.running());
  // The bad byte is in both the file's path and the drive's root, while the label is plain text.
  // So this one answer gives two warnings.
  SentFiles sent{"/media/u/T\xFF/a.nc", 1, DriveInfo{"/media/u/T\xFF", "T"}};
  EXPECT_EQ(sent_files_answer(sent), "{\"path\":\"/media/u/T\uFFFD/a.nc\",\"files\":1,\"drive\":{\"root\":"
                                     "\"/media/u/T\uFFFD\",\"label\":\"T\"}}");
  GenerateResult result;
  // A bad path in the other kind of answer, whose remaining fields are left at their defaults.
  result.hot_folder = "/srv/t\xFF";
  EXPECT_EQ(generate_answer(result), "{\"sheets\":[],\"file_name\":\"\",\"hot_folder\":\"/srv/t\uFFFD\",\"cost\":null}");
  const auto lines = log.lines();
  const std::string warning = "WARN torvane_app::forms: wrote a path that isn't valid UTF-8 field=";
  // One warning per bad path, in the order written: path and root from the sent files, then
  // hot_folder from the generate answer. The valid label adds none.
  EXPECT_EQ(lines, (std::vector<std::string>{warning + "path", warning + "root", warning + "hot_folder"}))
      << ::testing::PrintToString(lines);
}

}  // namespace
}  // namespace torvane::app::forms
