// The mutation corpus: eight base programs that pass, and one-edit mutations
// of them that each must produce their message.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "core/machine/machine_json.hpp"
#include "core/post/post_job_json.hpp"
#include "core/preset/preset_json.hpp"
#include "post/gcode_check.hpp"

namespace torvane::post {
namespace {

const std::string corpus = std::string(TORVANE_TEST_DATA) + "/gcode_corpus/";

// A file that can't be opened gives an empty string and no error here, so it shows up later, for
// example as a failed JSON parse. Binary mode keeps the line endings as they are on disk.
std::string read_file(const std::string& name) {
  std::ifstream in(corpus + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Base {
  core::MachineProfile machine;
  std::string program;
  std::optional<MillLimits> mill;
  std::optional<core::PostJobInfo> job;  // the job's values, when the base gives them
};

Base load_base(const nlohmann::json& spec) {
  // The checks here are EXPECT because ASSERT returns no value and can't be used in a function
  // that returns a Base. A machine that fails to load is recorded and replaced by a default
  // profile, so the remaining bases still run.
  auto machine = core::load_machine_profile_text(read_file(spec.at("machine").get<std::string>()));
  EXPECT_TRUE(machine.has_value()) << spec.at("machine");
  Base b{machine ? std::move(*machine) : core::MachineProfile{}, read_file(spec.at("program").get<std::string>()),
         std::nullopt, std::nullopt};
  if (spec.contains("job")) {
    auto job = base::json::read_text<core::PostJobInfo>(read_file(spec.at("job").get<std::string>()));
    EXPECT_TRUE(job.has_value()) << spec.at("job");
    if (job) b.job = std::move(*job);
  }
  if (spec.contains("mill")) {
    const auto& m = spec.at("mill");
    b.mill = MillLimits{m.at("thickness_mm").get<double>(), m.at("cut_past_mm").get<double>(),
                        m.at("clearance_mm").get<double>()};
  }
  return b;
}

// With a preset when a mutation gives its feed or pierce delay: the test
// plasma preset with those values, as the rs274 check passes it.
std::vector<geometry::Issue> check(const Base& b, const core::PostConfig& post, const std::string& program,
                                   const nlohmann::json& mutation = {}) {
  const kernel::Rect bed{{0.0, 0.0}, {b.machine.bed_mm.x, b.machine.bed_mm.y}};
  // With neither key, the limits carry just the job's values. The unedited bases come this way
  // too, through the default mutation.
  if (!mutation.contains("preset_feed_mm_min") && !mutation.contains("pierce_delay_s")) {
    JobLimits limits;
    limits.info = b.job;
    return check_gcode(program, bed, post, b.mill, limits);
  }
  std::ifstream in(std::string(TORVANE_SOURCE_DIR) + "/core/tests/data/presets/plasma-6mm.json", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  auto preset = core::load_preset_text(text.str());
  EXPECT_TRUE(preset.has_value());
  if (!preset) return {};
  // value() falls back to the preset's own figure, so a mutation that gives one of the two keys
  // leaves the other at the preset's setting.
  preset->feed_mm_min = mutation.value("preset_feed_mm_min", preset->feed_mm_min);
  preset->pierce_delay_s = mutation.value("pierce_delay_s", preset->pierce_delay_s);
  JobLimits limits = job_limits(*preset, b.machine);
  limits.info = b.job;
  return check_gcode(program, bed, post, b.mill, limits);
}

// One edit of a program: delete line n, replace it, or insert a line before it.
std::string mutate(const std::string& program, const nlohmann::json& m) {
  std::vector<std::string> lines;
  std::istringstream in(program);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::size_t at = m.at("line").get<std::size_t>() - 1;
  const std::string op = m.at("op").get<std::string>();
  EXPECT_LT(at, lines.size() + (op == "insert" ? 1 : 0)) << m.at("name");
  if (op == "delete") lines.erase(lines.begin() + at);
  else if (op == "replace") lines[at] = m.at("text").get<std::string>();
  else lines.insert(lines.begin() + at, m.at("text").get<std::string>());
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// The bases go first and must pass unedited, so that an issue found later can be put down to the
// edit.
TEST(GcodeCorpus, BasesPassAndEveryMutationIsCaught) {
  const nlohmann::json doc = nlohmann::json::parse(read_file("mutations.json"));
  std::map<std::string, Base> bases;
  for (const auto& [name, spec] : doc.at("bases").items()) {
    bases.emplace(name, load_base(spec));
    const Base& b = bases.at(name);
    const auto issues = check(b, b.machine.post, b.program);
    EXPECT_TRUE(issues.empty()) << name << ": " << (issues.empty() ? "" : issues.front().message);
  }
  ASSERT_EQ(bases.size(), 8u);

  for (const nlohmann::json& m : doc.at("mutations")) {
    const std::string name = m.at("name").get<std::string>();
    const Base& b = bases.at(m.at("base").get<std::string>());
    // A copy, so a header line added for one mutation doesn't reach the next. The line goes into
    // the post given to the checker, not into the program text.
    core::PostConfig post = b.machine.post;
    if (m.contains("header")) post.header.push_back(m.at("header").get<std::string>());
    const std::string program = mutate(b.program, m);
    EXPECT_NE(program, b.program) << name;
    const auto issues = check(b, post, program, m);
    const std::string expect = m.at("expect").get<std::string>();
    const geometry::Issue* found = nullptr;
    // The whole message must match, but the edit may raise other issues beside it. found points
    // into issues, which lives until the end of this pass.
    for (const geometry::Issue& i : issues)
      if (i.message == expect) found = &i;
    std::string all;
    for (const geometry::Issue& i : issues) all += "\n  " + i.message;
    ASSERT_NE(found, nullptr) << name << " gave:" << all;
    EXPECT_EQ(found->severity, geometry::Severity::Error) << name;
    const bool outside = m.at("code").get<std::string>() == "OutsideBed";
    EXPECT_EQ(found->code, outside ? geometry::IssueCode::OutsideBed : geometry::IssueCode::InvalidGcode) << name;
    if (m.contains("at")) {
      ASSERT_TRUE(found->at.has_value()) << name;
      // The position is compared exactly, so the corpus must give the same double the checker
      // reports.
      EXPECT_EQ(found->at->x, m.at("at")[0].get<double>()) << name;
      EXPECT_EQ(found->at->y, m.at("at")[1].get<double>()) << name;
    }
  }
}

}  // namespace
}  // namespace torvane::post
