/*
 * Checks the conversion of a SheetCAM post into a PostConfig. import_scpost takes the post's text
 * and a base config, replaces the settings the post's handlers reveal, keeps the base's for the
 * rest and explains itself in notes. The notes have a fixed order, and many tests rely on it by
 * index: torch on, torch off, header, footer, then the others and a closing sentence. The last
 * test runs complete posts against stored results.
 */
#include "setup/scpost_import.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/post/post_config_json.hpp"
#include "core/post/post_validate.hpp"
#include "setup/tests/test_data.hpp"

namespace torvane::setup {
namespace {

// The closing note of an import. It is compared in full where a test checks the end of the list.
const std::string last_note =
    "Torvane writes its own moves, arcs and number format; only the settings above come from the post.";

// Units and safe height are set here so that expected results don't hang on the defaults for them;
// the other settings are the default config's.
core::PostConfig mm_base() {
  core::PostConfig base = core::default_post_config();
  base.units = core::WorkUnits::mm;
  base.safe_height_mm = 10;
  return base;
}

core::PostConfig inch_base() {
  core::PostConfig base = mm_base();
  base.units = core::WorkUnits::in;
  return base;
}

// Fails the test if the text is refused, and then returns an empty import so that the caller never
// dereferences a missing result.
post::ScpostImport read(std::string_view text, const core::PostConfig& base = mm_base()) {
  auto r = import_scpost(text, base);
  EXPECT_TRUE(r.has_value()) << text;
  return r ? *r : post::ScpostImport{};
}

TEST(ScpostImport, IsThePostFileReadersConverter) {
  // The assignment is the real check: it stops compiling if import_scpost no longer fits the type
  // the post file reader expects.
  const post::ScpostImporter importer = import_scpost;
  EXPECT_TRUE(importer("function OnMove() end", mm_base()).has_value());
}

TEST(ScpostImport, RefusesTextsWithoutTheCutHandlers) {
  // An about text and a tool change alone don't make a usable post, even though the tool change
  // writes a code.
  EXPECT_FALSE(import_scpost("function OnAbout() end function OnToolChange() post.Text(\"M06\") end", mm_base()));
  EXPECT_FALSE(import_scpost("", mm_base()));
}

TEST(ScpostImport, OnlyOnMove) {
  const core::PostConfig base = mm_base();
  const auto r = read("function OnMove() post.Text(\" G01\") end", base);
  // The whole list is compared, which fixes the order other tests use: 0 is torch on, 1 torch off,
  // 2 the header and 3 the footer.
  EXPECT_EQ(r.notes, (std::vector<std::string>{
                         "The post has no OnPenDown, so torch on stays.",
                         "The post has no OnPenUp, so torch off stays.",
                         "OnInit writes nothing Torvane can use, so the header stays.",
                         "The post has no OnFinish, so the footer stays.",
                         last_note,
                     }));
  // Without OnComment, comments are off. The settings below are compared with the base instead, as
  // the post says nothing about them.
  EXPECT_EQ(r.config.comment_style, core::CommentStyle::None);
  EXPECT_EQ(r.config.header, base.header);
  EXPECT_EQ(r.config.footer, base.footer);
  EXPECT_EQ(r.config.torch_on, base.torch_on);
  EXPECT_EQ(r.config.decimals, base.decimals);
  EXPECT_FALSE(r.name.has_value());
}

TEST(ScpostImport, TorchLines) {
  const auto r = read(
      "function OnPenDown() post.ModalNumber(\" G00 Z\", pierceHeight * scale, \"0.0\") post.Eol()"
      " post.Text(\" M03\\n G04 P\") post.Number(pierceDelay, \"0.0\") post.Eol() end");
  // The three lines are split around the one that switches the torch on. Known values become
  // placeholders: pierceHeight * scale turns into {pierce_height} and pierceDelay into
  // {pierce_delay}.
  EXPECT_EQ(r.config.before_pierce, std::vector<std::string>{"G00 Z{pierce_height}"});
  EXPECT_EQ(r.config.torch_on, "M03");
  EXPECT_EQ(r.config.after_pierce, std::vector<std::string>{"G04 P{pierce_delay}"});

  const std::vector<std::string> qualify{"m03 s1000", "M62 P1"};
  for (const auto& line : qualify) {
    // The first line contains M03 but also a dwell, so it isn't taken as the torch line and stays
    // in the part before it.
    const std::vector<std::string> lines{"G04 P1 M03", line, "G00 Z5"};
    const auto split = split_torch_line(lines);
    ASSERT_TRUE(split.has_value()) << line;
    EXPECT_EQ(split->before, std::vector<std::string>{"G04 P1 M03"});
    EXPECT_EQ(split->line, line);
    EXPECT_EQ(split->after, std::vector<std::string>{"G00 Z5"});
  }
  // None of these only switches the torch: they carry another G code, a placeholder, an axis move,
  // a feed, a speed without an M code, or an unclosed brace.
  for (const char* no : {"G04 P1 M03", "M03 {thc_volts}", "M03 X1", "M03 F100", "S1000", "M03 Q{x"}) {
    const std::vector<std::string> lines{no};
    EXPECT_FALSE(split_torch_line(lines).has_value()) << no;
  }

  const auto dwell = read("function OnPenDown() post.Text(\" G04 P\", delay, \"\\n\") end");
  ASSERT_GE(dwell.notes.size(), 2u);
  // "delay" isn't a value Torvane knows, so its line is dropped with # in its place. That leaves
  // no torch line, which the next note reports.
  EXPECT_EQ(dwell.notes[0], "Left out a line OnPenDown builds from values: G04 P#");
  EXPECT_EQ(dwell.notes[1], "OnPenDown has no line that only switches the torch on, so torch on stays.");
  EXPECT_EQ(dwell.config.torch_on, mm_base().torch_on);
}

TEST(ScpostImport, HeaderFollowsTheBaseUnits) {
  const std::string post =
      "function OnInit() if scale == metric then post.Text(\" G21\\n\") else post.Text(\" G20\\n\") end end";
  const auto mm = read(post, mm_base());
  EXPECT_EQ(mm.config.header, std::vector<std::string>{"G21"});
  // Index 2 is the header's place, after the two notes about the absent pen handlers.
  EXPECT_EQ(mm.notes[2], "The header is the post's metric one.");
  const auto in = read(post, inch_base());
  EXPECT_EQ(in.config.header, std::vector<std::string>{"G20"});
  EXPECT_EQ(in.notes[2], "The header is the post's inch one.");
  // Without "metric" anywhere in the text, no note.
  const auto plain = read("function OnInit() post.Text(\" G21\\n\") end");
  // With no header note, the footer's note moves up to index 2.
  EXPECT_EQ(plain.notes[2], "The post has no OnFinish, so the footer stays.");
}

// A header that sets the same units whatever the job makes them the output
// units, so that the imported post can be saved; one that follows the job's
// units leaves them.
TEST(ScpostImport, AHeaderOfFixedUnitsSetsTheOutputUnits) {
  // A note of nullopt means that the import must keep the base's units and stay silent about them.
  struct Case {
    const char* name;
    core::PostConfig base;
    const char* post;
    core::WorkUnits units;
    std::optional<std::string> note;
  };
  // Three decimals are fine in millimeters, but the importer raises them to 4 for inches (see
  // DecimalsFeedAndArcs), so this row changes units with a precision that doesn't carry over.
  core::PostConfig three_decimals = mm_base();
  three_decimals.decimals = 3;
  const Case cases[] = {
      {"G21 on an inch machine", inch_base(), "function OnInit() post.Text(\" G21\\n G90\\n\") end",
       core::WorkUnits::mm, "The header always sets millimeters, so Output Units are millimeters too."},
      {"G70 on a millimeter machine", three_decimals, "function OnInit() post.Text(\" G70 G90\\n\") end",
       core::WorkUnits::in, "The header always sets inches, so Output Units are inches too."},
      {"units of the job", inch_base(),
       "function OnInit() if scale == metric then post.Text(\" G21\\n\") else post.Text(\" G20\\n\") end end",
       core::WorkUnits::in, std::nullopt},
      {"both units", inch_base(), "function OnInit() post.Text(\" G20\\n G21\\n\") end", core::WorkUnits::in,
       std::nullopt},
  };
  for (const Case& c : cases) {
    const auto r = read(c.post, c.base);
    EXPECT_EQ(r.config.units, c.units) << c.name;
    // Without an expected note this looks for an empty string, which matches no real note, so
    // "noted" is false as wanted.
    const bool noted = std::find(r.notes.begin(), r.notes.end(), c.note.value_or("")) != r.notes.end();
    EXPECT_EQ(noted, c.note.has_value()) << c.name;
    // Only a header with fixed units has to give a config that passes the check; the rows without
    // a note end here.
    if (!c.note) continue;
    const auto problems = core::check_post_config(r.config).problems;
    // The message after << is evaluated only when the check fails, so front() isn't called on an
    // empty list.
    EXPECT_TRUE(problems.empty()) << c.name << ": " << problems.front().message;
  }
}

TEST(ScpostImport, Footer) {
  core::PostConfig base = mm_base();
  base.torch_off = "M05";
  const auto only_off = read("function OnFinish() post.Text(\" m05\\n\") end", base);
  // The post's "m05" equals the base's "M05" without regard to case, so it is dropped from the
  // footer and nothing else remains.
  EXPECT_TRUE(only_off.config.footer.empty());
  EXPECT_EQ(only_off.notes[3], "Left out the footer's M05: Torvane turns the torch off after every cut already.");

  const auto park = read("function OnFinish() post.Text(\" G0 X0 Y0\\n M30\\n\") end", base);
  EXPECT_EQ(park.config.footer, (std::vector<std::string>{"G0 X0 Y0", "M30"}));
  EXPECT_EQ(park.notes[3], "The footer moves the torch after the last cut; the preview doesn't draw that move.");
  // None of these lines brings the note about a move after the last cut. Four notes are the two
  // pen notes, the header's and the closing one; a fifth would be that note.
  for (const char* line : {"G28 X0", "G01 X5", "G0", "G00 Y5"}) {
    const auto r = read(std::string("function OnFinish() post.Text(\" ") + line + "\\n\") end", base);
    EXPECT_EQ(r.notes.size(), 4u) << line;
  }
  const auto g00 = read("function OnFinish() post.Text(\"g00 x1\\n\") end", base);
  EXPECT_EQ(g00.notes[3], "The footer moves the torch after the last cut; the preview doesn't draw that move.");
}

TEST(ScpostImport, CommentStyle) {
  const auto style = [](const char* body) {
    // The empty OnMove gives the import a cut handler, so the result depends on the comment body
    // alone.
    return read(std::string("function OnMove() end function OnComment() ") + body + " end");
  };
  EXPECT_EQ(style("post.Text(\" (\", commentText, \")\")").config.comment_style, core::CommentStyle::Paren);
  EXPECT_EQ(style("post.Text(\"; \", commentText)").config.comment_style, core::CommentStyle::Semicolon);
  // A comment without any opening sign has no matching style, so comments are turned off and a
  // note says why. A body that writes only blanks also ends with None.
  const auto value = style("post.Text(commentText)");
  EXPECT_EQ(value.config.comment_style, core::CommentStyle::None);
  EXPECT_NE(std::find(value.notes.begin(), value.notes.end(),
                      "OnComment writes comments Torvane can't match, so comments are off."),
            value.notes.end());
  EXPECT_EQ(style("post.Text(\"  \")").config.comment_style, core::CommentStyle::None);
}

TEST(ScpostImport, DecimalsFeedAndArcs) {
  const auto decimals = [](const char* mask, const core::PostConfig& base) {
    return read(std::string("function OnMove() post.ModalNumber(\" X\", endX * scale, \"") + mask + "\") end", base);
  };
  for (const auto& base : {mm_base(), inch_base()}) {
    const auto four = decimals("0.0000", base);
    EXPECT_EQ(four.config.decimals, 4);
    // Five notes are the four for the absent handlers and the closing one, so an accepted
    // precision adds no note.
    EXPECT_EQ(four.notes.size(), 5u);
    const auto eight = decimals("0.00000000", base);
    // The mask asks for 8 decimals and the limit is 6 in both units. The lower limit depends on
    // the units: 3 for millimeters, 4 for inches, as the checks below show.
    EXPECT_EQ(eight.config.decimals, 6);
    EXPECT_EQ(eight.notes[4], "The post writes 8 decimals; Torvane uses 6, the closest it allows.");
  }
  const auto two = decimals("0.00", mm_base());
  EXPECT_EQ(two.config.decimals, 3);
  EXPECT_EQ(two.notes[4], "The post writes 2 decimals; Torvane uses 3, the closest it allows.");
  EXPECT_EQ(decimals("0.000", inch_base()).config.decimals, 4);
  // A coordinate without a mask says nothing about precision, so the base's decimals stay.
  EXPECT_EQ(read("function OnMove() post.ModalNumber(\" X\", endX * scale) end").config.decimals,
            mm_base().decimals);

  // A modal F is written only when it changes, so the feed isn't repeated on each cut line.
  EXPECT_FALSE(read("function OnMove() post.ModalNumber(\" F\", feedRate * scale, \"0\") end")
                   .config.feed_on_every_cut_line);
  core::PostConfig modal_base = mm_base();
  // Turned off in the base, so the true below can only come from the post's NonModalNumber.
  modal_base.feed_on_every_cut_line = false;
  EXPECT_TRUE(read("function OnMove() post.NonModalNumber(\" F\", feedRate * scale, \"0\") end", modal_base)
                  .config.feed_on_every_cut_line);

  core::PostConfig absolute_base = mm_base();
  absolute_base.arc_center = core::ArcCenter::Absolute;
  // Subtracting currentX makes the center relative to the arc's start, which overrides the
  // absolute base. A bare arcCentreX means absolute, and an arc that never uses the center leaves
  // the base's setting.
  EXPECT_EQ(read("function OnMove() end function OnArc() post.Number((arcCentreX - currentX) * scale) end", absolute_base)
                .config.arc_center,
            core::ArcCenter::Incremental);
  EXPECT_EQ(read("function OnMove() end function OnArc() post.Number(arcCentreX * scale) end").config.arc_center,
            core::ArcCenter::Absolute);
  EXPECT_EQ(read("function OnMove() end function OnArc() post.Number(endX) end", absolute_base).config.arc_center,
            core::ArcCenter::Absolute);
}

TEST(ScpostImport, Heights) {
  const auto zmoves = read(
      "function OnRapid() post.ModalNumber(\" Z\", endZ * scale) end function OnPenUp() post.Text(\" M05\\n\") end");
  // One Z move in OnRapid is enough to make Torvane write the heights. OnPenUp has no lift of its
  // own, so a move to the safe height is added after each cut and at the end of the header.
  EXPECT_EQ(zmoves.config.heights, core::Heights::Program);
  EXPECT_EQ(zmoves.config.after_cut, std::vector<std::string>{"G00 Z{safe_height}"});
  EXPECT_EQ(zmoves.config.header.back(), "G00 Z{safe_height}");
  const std::vector<std::string> tail(zmoves.notes.end() - 4, zmoves.notes.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "The post moves Z, so Torvane writes the heights too (Heights: Program). Check the safe height "
                      "and the touch off in the review.",
                      "Added G00 Z{safe_height} after each cut, where SheetCAM lifts the torch.",
                      "Added G00 Z{safe_height} to the header, so the first rapid is high.",
                      last_note,
                  }));

  // Here the post lifts the torch itself. Its line gives the same after_cut text as the added one
  // would, so it must appear once and without the "Added" note; the header still gets its move.
  const auto lifts = read(
      "function OnPenUp() post.Text(\" M05\\n\") post.ModalNumber(\" G00 Z\", safeZ * scale) post.Eol() end");
  EXPECT_EQ(lifts.config.heights, core::Heights::Program);
  EXPECT_EQ(lifts.config.after_cut, std::vector<std::string>{"G00 Z{safe_height}"});
  EXPECT_EQ(lifts.config.header.back(), "G00 Z{safe_height}");
  EXPECT_EQ(std::count(lifts.notes.begin(), lifts.notes.end(),
                       "Added G00 Z{safe_height} after each cut, where SheetCAM lifts the torch."),
            0);

  core::PostConfig program = mm_base();
  program.heights = core::Heights::Program;
  const auto flat = read("function OnMove() post.Text(\" G01\") end", program);
  // It also works the other way: a post that never moves Z turns a Program base back to
  // Controller, and leaves the header and the lines after a cut alone.
  EXPECT_EQ(flat.config.heights, core::Heights::Controller);
  EXPECT_EQ(flat.config.header, program.header);
  EXPECT_EQ(flat.config.after_cut, program.after_cut);

  // Case doesn't matter, but Z needs a number after it and must start its own word, so the Z in
  // "XZ5" doesn't count.
  EXPECT_TRUE(line_moves_z("g00 z5"));
  EXPECT_FALSE(line_moves_z("G00 Z"));
  EXPECT_FALSE(line_moves_z("G00 XZ5"));
}

TEST(ScpostImport, NameProblemsAndLeftOutHandlers) {
  const auto r = read(
      "function OnAbout() ctrl:AppendText(\"\") ctrl:AppendText(\" My post \\r\\nsecond\") end"
      " function OnInit() for i = 1, 2 do post.Text(\" G90\\n\") end end"
      " function OnToolChange() post.Text(\" M06\") end function OnNewPart() post.Text(\"  \") end");
  // The empty text is passed over, and of the next one only the first line is used, trimmed of its
  // blanks and carriage return.
  EXPECT_EQ(r.name, "My post");
  // Problems met while evaluating a handler come before the notes about settings.
  EXPECT_EQ(r.notes.front(), "OnInit has a loop Torvane can't follow.");
  EXPECT_NE(std::find(r.notes.begin(), r.notes.end(), "Left out tool changes (OnToolChange)."), r.notes.end());
  // OnNewPart writes only blanks, so nothing is lost by leaving it out and no note is due.
  EXPECT_EQ(std::find(r.notes.begin(), r.notes.end(), "Left out part start codes (OnNewPart)."), r.notes.end());
  // An OnAbout whose only string is a line break gives no name rather than an empty one.
  EXPECT_FALSE(read("function OnAbout() x(\"\\n\") end function OnMove() end").name.has_value());
}

TEST(ScpostImport, Goldens) {
  for (const char* post : {"metric_plasma", "inch_controller", "ifs_loops_values"}) {
    const auto want = testing::load_json_cases(std::string("scpost/") + post + ".expected.json");
    // The stored files hold only differences. Patching the default config gives the base, and
    // patching that base gives the expected result, so a new default setting needs no change in
    // them unless it affects the import.
    auto base_json = nlohmann::json::parse(*core::serialize_post_config_pretty(core::default_post_config()));
    base_json.merge_patch(want["base"]);
    const auto base = core::deserialize_post_config_from_json_text(base_json.dump());
    ASSERT_TRUE(base.has_value()) << post << ": " << base.error().message;
    auto expected_json = base_json;
    expected_json.merge_patch(want["config"]);
    // Reading the patched JSON back into a config makes sure the expected result is itself
    // readable before anything is compared with it.
    const auto expected = core::deserialize_post_config_from_json_text(expected_json.dump());
    ASSERT_TRUE(expected.has_value()) << post << ": " << expected.error().message;

    const auto got = import_scpost(testing::read_test_file(std::string("scpost/") + post + ".scpost"), *base);
    ASSERT_TRUE(got.has_value()) << post;
    // Comparing the serialized text covers all the settings it contains and shows a difference as
    // readable lines.
    EXPECT_EQ(*core::serialize_post_config_pretty(got->config), *core::serialize_post_config_pretty(*expected))
        << post;
    EXPECT_EQ(got->notes, want["notes"].get<std::vector<std::string>>()) << post;
    if (want["name"].is_null()) {
      EXPECT_FALSE(got->name.has_value()) << post;
    } else {
      EXPECT_EQ(got->name, want["name"].get<std::string>()) << post;
    }
    // Only posts marked valid must give a config without problems; the others are still compared
    // in full above.
    if (want["valid"].get<bool>()) {
      const auto problems = core::check_post_config(got->config);
      EXPECT_TRUE(problems.problems.empty()) << post << ": " << problems.problems.front().message;
    }
  }
}

}  // namespace
}  // namespace torvane::setup
