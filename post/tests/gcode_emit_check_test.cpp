// The writer and the checker agree: every program written for the toolpath
// corpus passes the safety checker with no issue.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "cam/plan/toolpath_json.hpp"
#include "core/machine/machine_json.hpp"
#include "core/post/post_job_json.hpp"
#include "post/gcode_check.hpp"
#include "post/gcode_emit.hpp"
#include "post/tests/test_posts.hpp"

namespace torvane::post {
namespace {

std::string data_file(const std::string& name) {
  std::ifstream in(std::string(TORVANE_TEST_DATA) + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct EmitCase {
  std::string name;
  core::PostConfig post;
  kernel::Rect bed;
  cam::Toolpath toolpath;
  core::PostJobInfo job;
  std::optional<MillLimits> mill;
};

// A corpus case: its machine (a corpus machine file with the case's post
// keys put in, or the built-in post on a 1000 x 500 mm bed), toolpath and job.
EmitCase load_case(const nlohmann::json& c) {
  EmitCase out;
  out.name = c.at("name").get<std::string>();
  const std::string machine = c.at("machine").get<std::string>();
  if (machine == "default") {
    out.post = core::default_post_config();
    out.bed = kernel::Rect{{0, 0}, {1000, 500}};
  } else {
    nlohmann::json m = nlohmann::json::parse(data_file("gcode_corpus/" + machine));
    if (c.contains("post")) m["post"].update(c.at("post"));
    auto profile = core::load_machine_profile_text(m.dump());
    EXPECT_TRUE(profile) << out.name << ": " << (profile ? "" : core::fmt_settings_load_error(profile.error()));
    if (profile) {
      out.post = profile->post;
      out.bed = kernel::Rect{{0, 0}, {profile->bed_mm.x, profile->bed_mm.y}};
    }
  }
  auto toolpath = base::json::read_value<cam::Toolpath>(c.at("toolpath"));
  EXPECT_TRUE(toolpath) << out.name << ": " << (toolpath ? "" : toolpath.error().message);
  if (toolpath) out.toolpath = std::move(*toolpath);
  auto job = base::json::read_value<core::PostJobInfo>(c.at("job"));
  EXPECT_TRUE(job) << out.name << ": " << (job ? "" : job.error().message);
  if (job) out.job = std::move(*job);
  if (c.contains("mill")) {
    const auto& l = c.at("mill");
    out.mill = MillLimits{l.at("thickness_mm").get<double>(), l.at("cut_past_mm").get<double>(),
                          l.at("clearance_mm").get<double>()};
  }
  return out;
}

std::vector<EmitCase> corpus() {
  std::vector<EmitCase> out;
  const nlohmann::json doc = nlohmann::json::parse(data_file("emit_corpus/cases.json"));
  for (const auto& c : doc.at("cases")) {
    out.push_back(load_case(c));
  }
  return out;
}

TEST(GcodeEmitCheck, EveryCorpusProgramPassesTheChecker) {
  const std::vector<EmitCase> cases = corpus();
  ASSERT_GE(cases.size(), 8u);
  for (const EmitCase& c : cases) {
    auto program = emit_sheet_gcode(c.post, c.toolpath, c.job);
    ASSERT_TRUE(program) << c.name << ": " << fmt_emit_error(program.error());
    EXPECT_EQ(testing::messages(check_gcode(*program, c.bed, c.post, c.mill)), testing::Messages{})
        << c.name << "\n" << *program;
  }
}

// A plunge to the cut height with no feed yet: the controller refuses it, so
// the checker must too; with the plunge feed it passes.
TEST(GcodeEmitCheck, PlungeBeforeAnyFeedIsReported) {
  EmitCase c = corpus().at(2);
  ASSERT_EQ(c.post.heights, core::Heights::Program) << c.name;
  struct Row {
    const char* line;
    testing::Messages expected;
  };
  for (const Row& r : {Row{"G01 Z{cut_height}", {"Line 18: a cut move comes before any feed rate (F)."}},
                       Row{"G01 Z{cut_height} F{plunge_feed}", {}}}) {
    c.post.after_pierce = {"G04 P{pierce_delay}", r.line};
    auto program = emit_sheet_gcode(c.post, c.toolpath, c.job);
    ASSERT_TRUE(program) << fmt_emit_error(program.error());
    EXPECT_EQ(testing::messages(check_gcode(*program, c.bed, c.post, c.mill)), r.expected) << r.line << "\n"
                                                                                           << *program;
  }
}

}  // namespace
}  // namespace torvane::post
