/*
 * Exercises the template lines of a post from parsing to finished text. parse_template splits a
 * line into literal and placeholder pieces or returns the text that made it fail;
 * placeholder_value turns one placeholder into text from the job, the post and the two number
 * formats, or reports it as missing. render_template_line joins both steps, and its result is
 * either a full line or the placeholder that had no usable value. The shared helpers supply a
 * millimetre post and a plasma job, so most expected texts equal the inputs without conversion.
 */
#include "core/post/post_template.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace torvane::core {
namespace {

using Kind = TemplatePiece::Kind;

// pierce_height merely fills the placeholder member, which has no meaning when the kind is
// Literal.
TemplatePiece lit(std::string_view text) { return TemplatePiece{Kind::Literal, text, Placeholder::pierce_height}; }
TemplatePiece ph(Placeholder p) { return TemplatePiece{Kind::Placeholder, {}, p}; }

TEST(PostTemplate, ParsesLinesIntoPieces) {
  struct Case {
    const char* line;
    std::vector<TemplatePiece> pieces;
  };
  // Pieces alternate and both ends are literals, even empty ones, so n placeholders give 2n + 1
  // pieces: "{feed}{feed}" yields five. Later tests rely on this when they take piece 1 as the
  // first placeholder.
  const Case cases[] = {
      {"G00 Z{ safe_height }", {lit("G00 Z"), ph(Placeholder::safe_height), lit("")}},
      {"M05", {lit("M05")}},
      {"", {lit("")}},
      {"{feed}{feed}", {lit(""), ph(Placeholder::feed), lit(""), ph(Placeholder::feed), lit("")}},
      {"G04 P{pierce_delay} (wait)", {lit("G04 P"), ph(Placeholder::pierce_delay), lit(" (wait)")}},
      {"S{power_s}\tM3", {lit("S"), ph(Placeholder::power_s), lit("\tM3")}},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_template(c.line);
    ASSERT_TRUE(parsed) << c.line;
    EXPECT_EQ(*parsed, c.pieces) << c.line;
  }
}

TEST(PostTemplate, ParseFailures) {
  struct Case {
    const char* line;
    const char* failure;
  };
  // The reported text depends on the failure: a closed but unknown name comes back trimmed, an
  // unclosed brace gives the untouched rest of the line, and a stray closing brace gives "}". In
  // "{{safe_height}}" the name runs from the first "{" to the first "}", which leaves
  // "{safe_height".
  const Case cases[] = {
      {"{Safe_Height}", "Safe_Height"},           // names are case-sensitive
      {"G00 Z{safe_height", "safe_height"},       // the rest after an unclosed brace
      {"G00 Z{ safe_height ", " safe_height "},   // untrimmed: it is the rest of the line
      {"G00 {", ""},
      {"M05}", "}"},
      {"{{safe_height}}", "{safe_height"},        // no brace escape
      {"{feed} }", "}"},
      {"{ }", ""},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_template(c.line);
    ASSERT_FALSE(parsed) << c.line;
    EXPECT_EQ(parsed.error(), c.failure) << c.line;
  }
}

TEST(PostTemplate, NamesAreTrimmedOfUnicodeWhiteSpace) {
  // No-break space and ideographic space around the name.
  const auto parsed = parse_template("G00 Z{\u00a0cut_height\u3000}");
  ASSERT_TRUE(parsed);
  // Piece 0 is the literal "G00 Z", so the placeholder sits at index 1.
  EXPECT_EQ((*parsed)[1], ph(Placeholder::cut_height));
}

TEST(PostTemplate, LabelsAndNames) {
  EXPECT_EQ(placeholder_label(Placeholder::pierce_height), "pierce height");
  EXPECT_EQ(placeholder_label(Placeholder::kerf), "kerf width");
  // Seconds and milliseconds are two spellings of one setting, so both carry the same label.
  EXPECT_EQ(placeholder_label(Placeholder::pierce_delay_ms), placeholder_label(Placeholder::pierce_delay));
  EXPECT_EQ(placeholder_label(Placeholder::power_s), "laser power");
  EXPECT_EQ(placeholder_label(Placeholder::quality), "waterjet quality");
  // Every name parses back to its own placeholder.
  for (std::size_t i = 0; i < placeholder_count; ++i) {
    // The cast needs the enumerators to run from 0 to placeholder_count - 1 without gaps; a new
    // placeholder is covered here once the count includes it.
    const auto p = static_cast<Placeholder>(i);
    const std::string line = "{" + std::string(placeholder_name(p)) + "}";
    const auto parsed = parse_template(line);
    ASSERT_TRUE(parsed) << line;
    EXPECT_EQ((*parsed)[1], ph(p));
  }
}

// Millimetres make the unit factor 1, and three decimals keep short inputs such as 3.8 intact.
PostConfig mm_post() {
  PostConfig p = default_post_config();
  p.units = WorkUnits::mm;
  p.decimals = 3;
  return p;
}

// Power, THC voltage, spindle speed, plunge feed, tool diameter and quality are left unset on
// purpose: MissingValues counts on their absence, and PlaceholderValues fills them in itself.
PostJobInfo plasma_job() {
  PostJobInfo job;
  job.process = Process::Plasma;
  job.thickness_mm = 6.0;
  job.cut_width_mm = 1.5;
  job.feed_mm_min = 1270.0;
  job.pierce_delay_s = 0.5;
  job.pierce_height_mm = 3.8;
  job.cut_height_mm = 4.0;
  job.amps = 45;
  return job;
}

// Folds an error into "<missing>" so a table can compare plain strings; a missing value then shows
// as a text mismatch instead of a dereferenced error.
std::string value_of(Placeholder p, const PostJobInfo& job, const PostConfig& post) {
  const auto v = placeholder_value(p, job, post, length_format(post), feed_format(post));
  return v ? *v : "<missing>";
}

TEST(PostTemplate, PlaceholderValues) {
  PostConfig post = mm_post();
  post.safe_height_mm = 15.0;
  post.probe = Probe{250.0, 2.5, 1.5};
  PostJobInfo job = plasma_job();
  job.power_percent = 80.0;
  job.thc_volts = 121.25;
  job.spindle_rpm = 18000.4;
  job.plunge_mm_min = 300.0;
  job.tool_diameter_mm = 6.35;
  job.quality = 3;
  struct Case {
    Placeholder p;
    const char* text;
  };
  // Rows where the text is not just the input: 121.25 V at one decimal is a tie and goes to the
  // even "121.2", 18000.4 rpm rounds to "18000", 0.5 s is 500 ms, and 80 percent of the built-in
  // s_max of 1000 is 800. kerf comes from the job's cut_width_mm.
  const Case cases[] = {
      {Placeholder::pierce_height, "3.8"},  {Placeholder::cut_height, "4.0"},
      {Placeholder::safe_height, "15.0"},   {Placeholder::probe_depth, "2.5"},
      {Placeholder::switch_offset, "1.5"},  {Placeholder::thickness, "6.0"},
      {Placeholder::kerf, "1.5"},           {Placeholder::feed, "1270.0"},
      {Placeholder::plunge_feed, "300.0"},  {Placeholder::probe_feed, "250.0"},
      {Placeholder::pierce_delay, "0.5"},   {Placeholder::pierce_delay_ms, "500"},
      {Placeholder::thc_volts, "121.2"},    {Placeholder::amps, "45"},
      {Placeholder::rpm, "18000"},          {Placeholder::tool_diameter, "6.35"},
      {Placeholder::power, "80"},           {Placeholder::power_s, "800"},
      {Placeholder::quality, "3"},
  };
  for (const Case& c : cases) EXPECT_EQ(value_of(c.p, job, post), c.text) << placeholder_name(c.p);
}

// With Z zero on the table, a mill must clear the stock as well: 5 mm safe height + 18 mm
// thickness = 23.0. The two checks after it change one condition at a time to show that both are
// needed.
TEST(PostTemplate, MillSafeHeightOnATableZero) {
  PostConfig post = mm_post();
  post.safe_height_mm = 5.0;
  post.z_zero = ZZero::Table;
  PostJobInfo job = plasma_job();
  job.thickness_mm = 18.0;
  job.process = Process::Mill;
  EXPECT_EQ(value_of(Placeholder::safe_height, job, post), "23.0");
  job.process = Process::Plasma;  // only a mill adds the stock
  EXPECT_EQ(value_of(Placeholder::safe_height, job, post), "5.0");
  job.process = Process::Mill;
  post.z_zero = ZZero::StockTop;
  EXPECT_EQ(value_of(Placeholder::safe_height, job, post), "5.0");
}

TEST(PostTemplate, MissingValues) {
  // A zero probe feed counts as missing, while a zero probe depth is still a value, as
  // RendersLines shows with "Z0.0".
  const PostConfig post = mm_post();  // probe all zero
  const PostJobInfo base = plasma_job();
  struct Case {
    const char* what;
    Placeholder p;
    void (*change)(PostJobInfo&);
  };
  // A row whose change does nothing relies on plasma_job leaving that field unset. The delay of
  // 1e307 s is finite but overflows to infinity once multiplied by 1000, so the check must look at
  // the product too; 1e13 mm is too large to quantize.
  const Case cases[] = {
      {"no pierce height", Placeholder::pierce_height, [](PostJobInfo& j) { j.pierce_height_mm.reset(); }},
      {"cut height too large", Placeholder::cut_height, [](PostJobInfo& j) { j.cut_height_mm = 1e13; }},
      {"thickness NaN", Placeholder::thickness, [](PostJobInfo& j) { j.thickness_mm = std::nan(""); }},
      {"feed zero", Placeholder::feed, [](PostJobInfo& j) { j.feed_mm_min = 0.0; }},
      {"feed infinite", Placeholder::feed, [](PostJobInfo& j) { j.feed_mm_min = HUGE_VAL; }},
      {"no plunge feed", Placeholder::plunge_feed, [](PostJobInfo&) {}},
      {"plunge feed negative", Placeholder::plunge_feed, [](PostJobInfo& j) { j.plunge_mm_min = -1.0; }},
      {"probe feed zero", Placeholder::probe_feed, [](PostJobInfo&) {}},
      {"pierce delay negative", Placeholder::pierce_delay, [](PostJobInfo& j) { j.pierce_delay_s = -0.1; }},
      {"pierce delay NaN", Placeholder::pierce_delay_ms, [](PostJobInfo& j) { j.pierce_delay_s = std::nan(""); }},
      {"pierce delay too large for ms", Placeholder::pierce_delay_ms,
       [](PostJobInfo& j) { j.pierce_delay_s = 1e307; }},
      {"no THC voltage", Placeholder::thc_volts, [](PostJobInfo&) {}},
      {"THC voltage zero", Placeholder::thc_volts, [](PostJobInfo& j) { j.thc_volts = 0.0; }},
      {"no spindle speed", Placeholder::rpm, [](PostJobInfo&) {}},
      {"no tool diameter", Placeholder::tool_diameter, [](PostJobInfo&) {}},
      {"no power", Placeholder::power, [](PostJobInfo&) {}},
      {"power NaN", Placeholder::power_s, [](PostJobInfo& j) { j.power_percent = std::nan(""); }},
      {"no quality", Placeholder::quality, [](PostJobInfo&) {}},
  };
  for (const Case& c : cases) {
    // Each row starts again from the complete job, so the one changed field is the sole cause of
    // the failure.
    PostJobInfo job = base;
    c.change(job);
    // Calls placeholder_value directly because value_of would hide the error, and the error has to
    // name the placeholder asked for.
    const auto v = placeholder_value(c.p, job, post, length_format(post), feed_format(post));
    ASSERT_FALSE(v) << c.what;
    EXPECT_EQ(v.error(), MissingValue{c.p}) << c.what;
  }
  // Never missing: amps (0 is a value), and a pierce delay of -0.
  PostJobInfo job = base;
  job.amps = 0;
  // -0.0 is not less than zero, so a check for negative delays lets it through, and the text must
  // not show its sign.
  job.pierce_delay_s = -0.0;
  EXPECT_EQ(value_of(Placeholder::amps, job, post), "0");
  EXPECT_EQ(value_of(Placeholder::pierce_delay, job, post), "0");
  EXPECT_EQ(value_of(Placeholder::pierce_delay_ms, job, post), "0");
}

TEST(PostTemplate, RendersLines) {
  PostConfig post = mm_post();
  PostJobInfo job = plasma_job();
  // Captures by reference, so the edits to post and job further down take effect in the next
  // render call.
  const auto render = [&](std::string_view line) {
    const auto r = render_template_line(line, job, post, length_format(post), feed_format(post));
    return r ? *r : "<missing " + std::string(placeholder_name(r.error().placeholder)) + ">";
  };
  EXPECT_EQ(render("G00 Z-{probe_depth}"), "G00 Z0.0");  // a zero drops the "-" before it
  post.probe.depth_mm = 2.5;
  EXPECT_EQ(render("G00 Z-{probe_depth}"), "G00 Z-2.5");
  // -0.0001 × 1000 = -0.1, which rounds to 0. The "-" is dropped on the strength of the written
  // text being zero, not of the stored value.
  post.probe.switch_offset_mm = -0.0001;  // quantizes to zero
  EXPECT_EQ(render("G92 Z-{switch_offset}"), "G92 Z0.0");
  // The minus sign before a placeholder stays when the value is not zero, here for a whole number
  // too.
  EXPECT_EQ(render("G00 X-{amps}"), "G00 X-45");
  EXPECT_EQ(render("M05"), "M05");
  EXPECT_EQ(render("G00 Z{safe_height"), "G00 Z{safe_height");  // unparsed lines stay as they are
  // Nothing separates neighbouring placeholders, so "1270.0" twice runs together.
  EXPECT_EQ(render("{feed}{feed}"), "1270.01270.0");
  // One missing value fails the whole line; no partly filled text is returned.
  EXPECT_EQ(render("G01 F{plunge_feed} ; never"), "<missing plunge_feed>");

  PostConfig in = default_post_config();
  job.cut_height_mm = 25.4;
  job.feed_mm_min = 2540.0;
  // Both formats convert to inches: 25.4 mm gives 1.0, and 2540 mm/min / 25.4 gives 100.0.
  const auto r = render_template_line("G01 Z{cut_height} F{feed}", job, in, length_format(in), feed_format(in));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "G01 Z1.0 F100.0");
}

}  // namespace
}  // namespace torvane::core
