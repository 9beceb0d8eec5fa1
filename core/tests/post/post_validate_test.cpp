/*
 * Checks which problems a post is reported to have, in which order and with which wording. Most
 * rules come from a JSON table: each case overlays some keys on the built-in post, reads the
 * result back as a PostConfig and validates it for a named process. Values JSON cannot carry, such
 * as NaN and infinity, are set in code instead. The last test covers section_placeholders, which
 * gathers the placeholders used in the template sections of a post.
 */
#include "core/post/post_validate.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "core/post/post_config_json.hpp"

namespace torvane::core {
namespace {

using geometry::FieldProblem;

nlohmann::json read_json_file(const std::string& path) {
  // Opening can fail without a word here; the text is then empty and the parse throws, which fails
  // the test that called it.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str());
}

Process process_named(const std::string& name) {
  // Finds the name by position and casts the index, so enum_names must list the processes in
  // enumerator order, starting at 0.
  for (std::size_t i = 0; i < enum_names(Process{}).size(); ++i)
    if (enum_names(Process{})[i] == name) return static_cast<Process>(i);
  ADD_FAILURE() << "unknown process " << name;
  return Process::Plasma;
}

// The case table: each post is the built-in post with some keys replaced.
TEST(PostValidate, CaseTable) {
  const nlohmann::json file = read_json_file(TORVANE_TEST_DATA "/post_validation_cases.json");
  const nlohmann::json& messages = file.at("messages");
  // A message "text@key" keeps the part before '@' and appends the shared message stored under the
  // key; without '@' it is taken literally. An unknown key throws in at(), so a typing slip in the
  // table cannot pass.
  const auto message_text = [&](const std::string& m) {
    const std::size_t at = m.find('@');
    if (at == std::string::npos) return m;
    return m.substr(0, at) + messages.at(m.substr(at + 1)).get<std::string>();
  };
  for (const nlohmann::json& c : file.at("cases")) {
    const std::string name = c.at("name").get<std::string>();
    SCOPED_TRACE(name);
    nlohmann::json value = *serialize_post_config_value(default_post_config());
    // Overlays top-level keys whole: a case that gives "bevel" replaces the complete value and is
    // not merged with the old one.
    for (const auto& [key, v] : c.at("post").items()) value[key] = v;
    const auto post = deserialize_post_config_from_value(value);
    ASSERT_TRUE(post) << post.error().message;
    std::vector<FieldProblem> expected;
    for (const nlohmann::json& p : c.at("problems"))
      expected.push_back(FieldProblem{p.at(0).get<std::string>(), message_text(p.at(1).get<std::string>())});
    const std::string prefix = c.value("prefix", "");
    const auto list = validate_post_config(*post, prefix, process_named(c.at("process").get<std::string>()));
    EXPECT_EQ(list.prefix, prefix);
    // Compares lists, so the order of the problems is part of the contract as well as their texts.
    EXPECT_EQ(list.problems, expected);
  }
}

TEST(PostValidate, CheckPostConfigIsPlasmaWithoutPrefix) {
  PostConfig post = default_post_config();
  EXPECT_TRUE(check_post_config(post).problems.empty());
  // torch_on is "M64" in the built-in post, so the two codes now collide.
  post.torch_off = "M64";
  post.s_max = 0;  // a laser-only rule
  // s_max is 0 as well, yet one problem comes back: the short form checks as Plasma, where that
  // rule does not apply.
  const auto list = check_post_config(post);
  EXPECT_EQ(list.prefix, "");
  EXPECT_EQ(list.problems,
            (std::vector<FieldProblem>{{"torch_off", "Torch on and torch off need different codes."}}));
}

TEST(PostValidate, NumbersThatAreNoNumbers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  PostConfig post = default_post_config();
  // With Controller heights the built-in safe height of 0 raises no problem, so the test switches
  // to Program heights to have the value judged.
  post.heights = Heights::Program;
  post.safe_height_mm = inf;
  post.before_pierce = {"G00 Z{safe_height}"};
  post.bevel = BevelHead{};
  post.bevel->max_tilt_deg = nan;
  // A valid tilt speed keeps this field out of the expected list, which names just the fields set
  // to NaN or infinity.
  post.bevel->tilt_speed_deg_s = 30.0;
  post.bevel->pivot_height_mm = nan;
  post.bevel->loop_extra_mm = -inf;
  EXPECT_EQ(validate_post_config(post, "", Process::Plasma).problems,
            (std::vector<FieldProblem>{
                {"safe_height_mm", "Safe height must be greater than 0."},
                {"bevel.max_tilt_deg", "The largest tilt must be more than 0° and at most 60°."},
                {"bevel.pivot_height_mm", "The pivot height must be a number."},
                {"bevel.loop_extra_mm", "Loop room can't be negative."},
            }));
  // Minus infinity is refused like NaN, and the other fields are made valid so that this is the
  // single problem left.
  post.bevel->pivot_height_mm = -inf;
  post.bevel->max_tilt_deg = 30.0;
  post.bevel->loop_extra_mm = 0.0;
  post.safe_height_mm = 5.0;
  EXPECT_EQ(validate_post_config(post, "", Process::Plasma).problems,
            (std::vector<FieldProblem>{{"bevel.pivot_height_mm", "The pivot height must be a number."}}));
}

TEST(PostValidate, SectionPlaceholders) {
  // Checks what is left out as well: a placeholder used twice is listed once, a line that does not
  // parse contributes nothing (so neither feed nor cut_height appears), and amps from the bevel
  // start lines is absent. The order follows first use, from header through before_pierce to
  // footer.
  PostConfig post = default_post_config();
  post.torch_on = "M03 {power}";  // codes are not looked at
  post.header = {"G70", "G00 Z{safe_height}", "G00 Z{safe_height}"};
  post.before_pierce = {"G00 Z{pierce_height} F{feed", "G00 Z{pierce_height}", "G00 Z{safe_height}"};
  post.after_cut = {"{cut_height} {nope}"};  // an unknown name: none of its placeholders count
  post.footer = {"M05 {thc_volts}"};
  post.bevel = BevelHead{};
  post.bevel->start = {"M90 {amps}"};
  EXPECT_EQ(section_placeholders(post),
            (std::vector<Placeholder>{Placeholder::safe_height, Placeholder::pierce_height, Placeholder::thc_volts}));
}

}  // namespace
}  // namespace torvane::core
