/*
 * Covers the way from a reply to checked setup JSON: finding the file in the text, reading its
 * lists of text, naming JSON types in plain words and comparing a value with a template. The reply
 * cases come from a text table. The template cases mostly start from the template's own value and
 * change a place or two, so each reported problem can be traced to that change. Problems come back
 * through a vector passed in, which is cleared or made new wherever a list is compared.
 */
#include "setup/setup_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "setup/setup_templates.hpp"
#include "setup/tests/setup_fixture.hpp"

namespace torvane::setup {
namespace {

// A case with a problem text expects the search to fail with exactly that text, and found is then
// not looked at.
struct ReplyCase {
  std::string name;
  std::string reply;
  std::string found;    // the first check text of the file found
  std::string problem;  // or the one problem
};

// The search goes on behind the inserted text, so a replacement that contains the searched text
// isn't replaced again. The searched text must not be empty, as it would match everywhere and the
// loop would never end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// A line starting with === opens a case, and a --- line chooses the field that the following lines
// go to. A case line has to come before the first --- line, because back() needs an element. A
// file that can't be opened gives no cases, which the test then reports.
std::vector<ReplyCase> read_reply_cases(const char* path) {
  std::ifstream in(path);
  std::vector<ReplyCase> cases;
  std::string line;
  std::string* into = nullptr;
  while (std::getline(in, line)) {
    if (line.starts_with("=== ")) {
      cases.push_back({line.substr(4), "", "", ""});
      // Adding a case can move the vector's elements, which would leave this pointer dangling, and
      // text before the next --- line belongs to no field.
      into = nullptr;
    } else if (line == "--- reply") {
      into = &cases.back().reply;
    } else if (line == "--- found") {
      into = &cases.back().found;
    } else if (line == "--- problem") {
      into = &cases.back().problem;
    } else if (into) {
      *into += replace_all(line, "<CR>", "\r") + "\n";
    }
  }
  // Each line was stored with a line break. The found and problem texts are compared whole, so
  // they lose the last one, while the reply keeps its own.
  for (auto& c : cases) {
    for (std::string* s : {&c.found, &c.problem})
      if (!s->empty()) s->pop_back();
  }
  return cases;
}

TEST(FindSetupFile, ReplyTable) {
  const auto cases = read_reply_cases(TORVANE_TEST_DATA "/setup_file_replies.txt");
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = find_setup_file(c.reply);
    if (!c.problem.empty()) {
      ASSERT_FALSE(file);
      EXPECT_EQ(file.error(), c.problem);
      continue;
    }
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->at("check").at(0), c.found);
  }
}

TEST(FindSetupFile, DeepNestingIsInvalidJsonNotACrash) {
  std::string reply = R"({"torvane_setup": 1, "check": )";
  // A million open brackets would exhaust the stack if the nesting were followed by recursion. The
  // reply has to end in the ordinary message about invalid JSON.
  reply.append(1000000, '[');
  const auto file = find_setup_file(reply);
  ASSERT_FALSE(file);
  EXPECT_TRUE(file.error().starts_with("The file isn't valid JSON (")) << file.error();
}

nlohmann::json parsed(std::string_view text) { return nlohmann::json::parse(text); }

TEST(ReadTextList, ItemsListsAndNull) {
  std::vector<std::string> problems;
  // Blank text is dropped without a problem and other text is trimmed. The number is reported
  // under its place in the original list, 2, although only one text was kept before it.
  auto texts = read_text_list(parsed(R"({"check": ["  ", " Confirm the pierce height. ", 5]})"), "check", problems);
  EXPECT_EQ(texts, std::vector<std::string>{"Confirm the pierce height."});
  EXPECT_EQ(problems, std::vector<std::string>{"check[2] should be text in quotes."});

  problems.clear();
  texts = read_text_list(parsed(R"({"check": "x"})"), "check", problems);
  EXPECT_TRUE(texts.empty());
  EXPECT_EQ(problems, std::vector<std::string>{"check should be a list [...] of text."});

  problems.clear();
  // Null and a missing key both mean an empty list, and neither is a problem.
  EXPECT_TRUE(read_text_list(parsed(R"({"sources": null})"), "sources", problems).empty());
  EXPECT_TRUE(read_text_list(parsed(R"({})"), "sources", problems).empty());
  EXPECT_TRUE(problems.empty());
}

TEST(JsonTypeWord, WordsOfEveryKind) {
  // The parser keeps 3 and 3.0 apart as integer and floating-point values, which the two wordings
  // rely on.
  const auto value = parsed(R"([true, 3, 3.0, -2, "x", [], {}])");
  const std::vector<std::string_view> words{"true or false", "a whole number", "a number",     "a whole number",
                                            "text in quotes", "a list [...]",  "an object {...}"};
  for (std::size_t i = 0; i < words.size(); ++i) EXPECT_EQ(json_type_word(value[i]), words[i]) << i;
}

struct TemplateCase {
  const char* name;
  const char* pointer;  // the place in the preset that is set
  const char* value;    // its JSON text
  std::vector<std::string> problems;
};

// The Plasma preset template's own value with one place replaced.
std::vector<std::string> preset_problems(const char* pointer, const char* value_text,
                                         core::Process process = core::Process::Plasma) {
  const nlohmann::json templ = setup_file_template(process);
  nlohmann::json preset = templ;
  // Writing through a pointer creates keys that aren't there yet, so the same helper can also
  // plant unknown settings.
  preset[nlohmann::json::json_pointer(pointer)] = parsed(value_text);
  std::vector<std::string> problems;
  check_against_template("presets[0]", "", preset, templ, preset_may_be_null_paths(process), problems);
  return problems;
}

TEST(CheckAgainstTemplate, PresetTable) {
  // Amps must be whole and not negative, so even 3.0 is refused, while a length takes 2 as well as
  // 2.5. A number of the wrong sort is quoted in the message; any other type is named in words.
  // Null passes only at the listed places, such as both lead-outs but neither lead-in.
  const TemplateCase cases[] = {
      {"fraction for a whole number", "/amps", "65.5",
       {"presets[0].amps should be a whole number of 0 or more, not 65.5."}},
      {"a fraction part that is zero", "/amps", "3.0",
       {"presets[0].amps should be a whole number of 0 or more, not 3.0."}},
      {"a negative whole number", "/amps", "-3", {"presets[0].amps should be a whole number of 0 or more, not -3."}},
      {"text for a whole number", "/amps", "\"65\"", {"presets[0].amps should be a whole number, not text in quotes."}},
      {"a whole number for a length", "/kerf_mm", "2", {}},
      {"text for a length", "/kerf_mm", "\"2\"", {"presets[0].kerf_mm should be a number, not text in quotes."}},
      {"null lead-out", "/lead_out", "null", {}},
      {"null lead-in", "/lead_in", "null", {"presets[0].lead_in can't be null: give an object {...}."}},
      {"null small-hole lead-out", "/small_holes/lead_out", "null", {}},
      {"null small-hole lead-in", "/small_holes/lead_in", "null",
       {"presets[0].small_holes.lead_in can't be null: give an object {...}."}},
      {"bevel rows", "/bevel", "[]", {"presets[0].bevel isn't a Torvane setting. Remove it."}},
      {"two unknown keys in byte order", "/zzz", "1",
       {"presets[0].aaa isn't a Torvane setting. Remove it.", "presets[0].zzz isn't a Torvane setting. Remove it."}},
      {"a list for a lead", "/lead_in", "[]", {"presets[0].lead_in should be an object {...}, not a list [...]."}},
      {"a nested enumeration word is text", "/lead_in/kind", "true",
       {"presets[0].lead_in.kind should be text in quotes, not true or false."}},
      {"mill settings on a plasma preset", "/mill", "{}", {"presets[0].mill isn't a Torvane setting. Remove it."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One replacement can't plant two keys, so this case builds its own preset. The keys go in as
    // zzz, then aaa, and the problems must still come out sorted.
    if (std::string_view(c.pointer) == "/zzz") {
      const nlohmann::json templ = setup_file_template(core::Process::Plasma);
      nlohmann::json preset = templ;
      preset["zzz"] = 1;
      preset["aaa"] = 1;
      std::vector<std::string> problems;
      check_against_template("presets[0]", "", preset, templ, preset_may_be_null_paths(core::Process::Plasma),
                             problems);
      EXPECT_EQ(problems, c.problems);
      continue;
    }
    EXPECT_EQ(preset_problems(c.pointer, c.value), c.problems);
  }
}

TEST(CheckAgainstTemplate, MillPresetMayLeaveItsOptionalSettingsNull) {
  EXPECT_TRUE(preset_problems("/mill/tabs", "null", core::Process::Mill).empty());
  EXPECT_TRUE(preset_problems("/mill/stepover_pct", "null", core::Process::Mill).empty());
  // A key the template lacks is reported as unknown, even when its value is null.
  EXPECT_EQ(preset_problems("/mill/onion_skin", "null", core::Process::Mill),
            std::vector<std::string>{"presets[0].mill.onion_skin isn't a Torvane setting. Remove it."});
  // Writing to /mill/tabs creates mill as well. The problem names mill once and doesn't go on to
  // the keys inside it.
  EXPECT_EQ(preset_problems("/mill/tabs", "null", core::Process::Plasma),
            std::vector<std::string>{"presets[0].mill isn't a Torvane setting. Remove it."});
}

TEST(CheckAgainstTemplate, MachineListsAndNulls) {
  const core::MachineProfile mill = testing::generic_machine(core::Process::Mill);
  const nlohmann::json templ = setup_file_template(mill);
  const auto problems_of = [&](const nlohmann::json& machine) {
    std::vector<std::string> problems;
    check_against_template("machine", "", machine, templ, machine_may_be_null_paths(), problems);
    return problems;
  };
  nlohmann::json machine = templ;
  machine["milled_layers"] = parsed(R"([{"layer": "POCKET", "kind": "Pocket", "depth_mm": 3.0},
                                        {"layer": "DRILL", "kind": "Drill", "depth_mm": null}])");
  EXPECT_TRUE(problems_of(machine).empty());
  // The depth of a drilled layer may be null, but the name of a layer may not, and the message
  // gives the entry's index.
  machine["milled_layers"][1]["layer"] = nullptr;
  EXPECT_EQ(problems_of(machine),
            std::vector<std::string>{"machine.milled_layers[1].layer can't be null: give text in quotes."});

  machine = templ;
  // Whole and fractional sizes are both fine, so only the text in the third entry is a fault. The
  // null for corner_slowdown is allowed. The layer problem comes before the stock size, in the
  // order of the keys.
  machine["stock_sizes"] = parsed(R"([{"name": "a", "w_mm": 1.0, "l_mm": 2.0},
                                      {"name": "b", "w_mm": 1, "l_mm": 2},
                                      {"name": "c", "w_mm": "x", "l_mm": 2}])");
  machine["corner_slowdown"] = nullptr;
  machine["mark_layers"] = parsed(R"(["MARK", 3])");
  EXPECT_EQ(problems_of(machine), (std::vector<std::string>{
                                      "machine.mark_layers[1] should be text in quotes, not a whole number.",
                                      "machine.stock_sizes[2].w_mm should be a number, not text in quotes.",
                                  }));
}

TEST(CheckAgainstTemplate, NullTemplateTakesAnything) {
  std::vector<std::string> problems;
  // A null in the template says nothing about the expected type, so whatever stands there is
  // accepted, nested values included.
  check_against_template("machine", "", parsed(R"({"a": [1, {"b": 2}]})"), nullptr, {}, problems);
  EXPECT_TRUE(problems.empty());
}

}  // namespace
}  // namespace torvane::setup
