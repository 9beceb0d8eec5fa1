// The checker against the programs the writer makes for the built-in
// machines: every sample passes, and one-line edits that ruin a pierce, a
// touch-off, a feed, a tool pick or an arc are each refused with their own
// message.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/machine/machine_library.hpp"
#include "post/gcode_check.hpp"
#include "post/generate_sample.hpp"
#include "post/tests/generate_fixture.hpp"

namespace torvane::post {
namespace {

using testing::valid_laser_preset;
using testing::valid_mill_preset;
using testing::valid_plasma_preset;

// A built-in machine made ready to write: a bed, and on posts that set the
// heights a safe height and touch-off values; torch tables slow their
// corners.
core::MachineProfile ready_machine(core::MachineProfile m) {
  m.bed_mm = {1500.0, 3000.0};
  if (m.post.heights == core::Heights::Program) {
    m.post.safe_height_mm = 15.0;
    m.post.probe = core::Probe{250.0, 10.0, 1.5};
  }
  if (m.process != core::Process::Mill) m.corner_slowdown = core::CornerSlowdown{30.0, 0.4, 3.0};
  return m;
}

// A preset of the machine's process whose small holes run at 40 % of the
// feed, below half of it.
core::ProcessPreset preset_for(core::Process process) {
  core::ProcessPreset p;
  switch (process) {
    case core::Process::Mill: return valid_mill_preset();
    case core::Process::Laser:
      p = valid_laser_preset(1);
      p.pierce_delay_s = 0.2;
      break;
    case core::Process::Waterjet:
      p = valid_plasma_preset();
      p.process = core::Process::Waterjet;
      p.amps = 0;
      p.waterjet = core::WaterjetSettings{3};
      p.pierce_delay_s = 4.0;
      break;
    case core::Process::Plasma: p = valid_plasma_preset(); break;
  }
  p.small_holes = core::SmallHoles{25.0, 40.0, core::Lead{core::LeadKind::Line, 2.0, 0.0}, std::nullopt};
  return p;
}

core::MachineProfile builtin(std::string_view id) {
  for (auto& load : core::load_builtin_machine_profiles())
    if (load.result && load.result->id == id) return ready_machine(*load.result);
  ADD_FAILURE() << id;
  return {};
}

std::string messages_of(const std::vector<geometry::Issue>& issues) {
  std::string all;
  for (const geometry::Issue& i : issues) all += "\n  " + i.message;
  return all;
}

TEST(GcodeJobCheck, EveryBuiltInMachinesSamplePasses) {
  std::size_t machines = 0;
  for (auto& load : core::load_builtin_machine_profiles()) {
    ASSERT_TRUE(load.result) << load.file_name;
    const core::MachineProfile machine = ready_machine(*load.result);
    const core::ProcessPreset preset = preset_for(machine.process);
    auto r = generate_sample_gcode(machine, preset);
    ASSERT_TRUE(r) << machine.id << ": " << core::fmt_generate_error(r.error());
    EXPECT_TRUE(r->gcode) << machine.id << messages_of(r->issues);
    ++machines;
  }
  EXPECT_EQ(machines, 26u);
}

// The program with the n-th line (from 1) that reads `line` replaced by
// `by`, or removed without it. Line ends are kept as they are.
std::string edit_line(const std::string& program, std::string_view line, int n, std::optional<std::string> by) {
  std::string out;
  int seen = 0;
  for (std::size_t at = 0; at < program.size();) {
    const std::size_t end = std::min(program.find('\n', at), program.size());
    std::string_view text(program.data() + at, end - at);
    const bool cr = text.ends_with('\r');
    if (cr) text.remove_suffix(1);
    if (text == line && ++seen == n) {
      if (by) out += *by + (cr ? "\r\n" : "\n");
    } else {
      out.append(program, at, end + 1 - at);
    }
    at = end + 1;
  }
  return out;
}

// The n-th place (from 1) that holds `part`, with `part` replaced by `by`.
std::string edit_word(const std::string& program, std::string_view part, std::string_view by, int n = 1) {
  std::string out = program;
  std::size_t at = out.find(part);
  for (int k = 1; k < n && at != std::string::npos; ++k) at = out.find(part, at + 1);
  if (at != std::string::npos) out.replace(at, part.size(), by);
  return out;
}

struct Sheet {
  GenerateJob job;
  std::string program;
  cam::Toolpath toolpath;
};

// The sample on the machine, with a marked line on the part when asked.
Sheet written_sample(const core::MachineProfile& machine, bool with_mark) {
  Sheet s{sample_job(machine, preset_for(machine.process)), {}, {}};
  if (with_mark) {
    const std::array<kernel::PlineVertex, 2> line{{{10.0, 8.0, 0.0}, {40.0, 8.0, 0.0}}};
    s.job.parts.front().marks.push_back(geometry::Mark{kernel::pline_from_vertices(line, false)});
  }
  auto r = generate_sheet(s.job, false, false);
  EXPECT_TRUE(r && r->gcode) << machine.id << (r ? messages_of(r->issues) : core::fmt_generate_error(r.error()));
  if (r && r->gcode) {
    s.program = *r->gcode;
    s.toolpath = r->toolpath;
  }
  return s;
}

TEST(GcodeJobCheck, EditsOfWrittenProgramsAreRefusedForTheirReason) {
  using Edit = std::function<std::string(const std::string&)>;
  struct Case {
    const char* name;
    const char* machine;
    Edit edit;
    const char* expected;  // without its "Line n: "
    bool marks = false;
  };
  const auto remove = [](const char* line, int n) {
    return [=](const std::string& p) { return edit_line(p, line, n, std::nullopt); };
  };
  const auto replace = [](const char* line, int n, const char* by) {
    return [=](const std::string& p) { return edit_line(p, line, n, by); };
  };
  const auto word = [](const char* part, const char* by, int n = 1) {
    return [=](const std::string& p) { return edit_word(p, part, by, n); };
  };
  const char* no_dwell = "the torch moves off without the post's pierce dwell, so it won't pierce through.";
  const Case cases[] = {
      {"dwell removed, controller heights", "generic-plasma", remove("G04 P0.5", 1), no_dwell},
      {"dwell removed, waterjet", "generic-waterjet", remove("G04 P4", 2), no_dwell},
      {"dwell removed, laser", "generic-laser", remove("G04 P200", 1), no_dwell},
      {"waterjet dwell a tenth", "generic-waterjet", replace("G04 P4", 1, "G04 P0.4"),
       "the pierce dwell of 0.4 s is shorter than the preset's pierce delay of 4 s, so it won't pierce through."},
      {"laser dwell in seconds", "generic-laser", replace("G04 P200", 1, "G04 P0.2"),
       "the pierce dwell of 0.2 ms is shorter than the preset's pierce delay of 200 ms, so it won't pierce "
       "through."},
      {"program heights dwell a tenth", "mach3-plasma", replace("G04 P0.5", 2, "G04 P0.05"),
       "the pierce dwell of 0.05 s is shorter than the preset's pierce delay of 0.5 s, so it won't pierce through."},
      {"dwell without its time", "mach3-plasma", replace("G04 P0.5", 1, "G04"),
       "a dwell (G4) needs a P word of zero or more."},
      {"probe removed before the second pierce", "mach3-plasma", remove("G31 Z-0.3937 F9.84", 2),
       "the torch lights without the post's touch-off before it, so its heights come from an old zero."},
      {"G92 removed before the first pierce", "grbl-plasma", remove("G92 Z-1.5", 1),
       "the torch lights without the post's touch-off before it, so its heights come from an old zero."},
      {"G92 value changed", "mach4-plasma", replace("G92 Z-0.0591", 1, "G92 Z2.0"),
       "G92 sets Z to 2 but the post's touch-off sets it to -0.0591."},
      {"cut feed a tenth", "linuxcnc-qtplasmac", word(" F2000", " F200"),
       "the cut feed of 200 mm/min is below 1000 mm/min, half the preset's 2000 mm/min, so the cut's edge would "
       "be ruined."},
      {"torch pick removed after the marks", "torchmate-x", remove("M06 T1", 2),
       "a cut at 800.1 mm/min while the marker is picked (marks run at 1270 mm/min), so the torch would cut at "
       "the marker's offset. Pick the torch first.",
       true},
      // The hole's second arc is its half circle: turned, it is as good an arc.
      {"hole arc turned the other way", "linuxcnc-qtplasmac", word("G03 ", "G02 ", 2),
       "the arc turns clockwise (G2) but the toolpath turns counterclockwise (G3) here, so it would cut the other "
       "side of its circle."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const core::MachineProfile machine = builtin(c.machine);
    const Sheet sheet = written_sample(machine, c.marks);
    const std::string mutated = c.edit(sheet.program);
    ASSERT_NE(mutated, sheet.program) << sheet.program;
    JobLimits limits = job_limits(sheet.job.preset, machine);
    limits.arcs = planned_arcs(sheet.toolpath);
    const kernel::Rect bed{{0.0, 0.0}, {machine.bed_mm.x, machine.bed_mm.y}};
    EXPECT_EQ(check_gcode(sheet.program, bed, machine.post, std::nullopt, limits).size(), 0u);
    const auto issues = check_gcode(mutated, bed, machine.post, std::nullopt, limits);
    const auto found = std::find_if(issues.begin(), issues.end(), [&](const geometry::Issue& i) {
      const auto colon = i.message.find(": ");
      return i.message.starts_with("Line ") && colon != std::string::npos && i.message.substr(colon + 2) == c.expected;
    });
    EXPECT_NE(found, issues.end()) << messages_of(issues) << "\n" << mutated;
    if (found != issues.end()) EXPECT_EQ(found->severity, geometry::Severity::Error);
  }
}

// Without the toolpath an arc turned the other way is a good arc; with it,
// the turn is held against the plan.
TEST(GcodeJobCheck, ArcDirectionNeedsTheToolpath) {
  const core::MachineProfile machine = builtin("linuxcnc-qtplasmac");
  const Sheet sheet = written_sample(machine, false);
  const std::string turned = edit_word(sheet.program, "G03 ", "G02 ", 2);
  const kernel::Rect bed{{0.0, 0.0}, {machine.bed_mm.x, machine.bed_mm.y}};
  EXPECT_EQ(check_gcode(turned, bed, machine.post, std::nullopt, job_limits(sheet.job.preset, machine)).size(), 0u);
}

// The lowest torch feed: half the cut feed, or half the slowest a tilted head
// may run at, slowed once more at corners; the feeds slowed on purpose are
// the small-hole feed and the corner share of each full feed.
TEST(GcodeJobCheck, LimitsOfAPresetOnAMachine) {
  core::MachineProfile machine = builtin("generic-plasma");
  core::ProcessPreset preset = preset_for(core::Process::Plasma);
  JobLimits flat = job_limits(preset, machine);
  EXPECT_EQ(flat.feed_mm_min, 2000.0);
  EXPECT_EQ(flat.pierce_delay_s, 0.5);
  EXPECT_DOUBLE_EQ(flat.slowest_feed_mm_min, 1000.0);
  EXPECT_EQ(flat.slowed_feeds_mm_min, (std::vector<double>{2000.0, 800.0, 800.0, 320.0}));
  EXPECT_FALSE(flat.arcs);

  machine.post.bevel = core::BevelHead{};
  machine.post.bevel->max_tilt_deg = 60.0;
  preset.bevel = {core::BevelRow{30.0, 31.0, 1.6, 1500.0, 0.0}};
  EXPECT_NEAR(job_limits(preset, machine).slowest_feed_mm_min, 1000.0 * 0.5 * 0.4, 1e-9);
  preset.bevel.front().feed_mm_min = 600.0;
  const JobLimits tilted = job_limits(preset, machine);
  EXPECT_NEAR(tilted.slowest_feed_mm_min, 300.0 * 0.4, 1e-9);

  // The refusal names the bound it was held to.
  core::PostConfig post = machine.post;
  post.units = core::WorkUnits::mm;
  post.header = {"G21", "G90"};
  const kernel::Rect bed{{0.0, 0.0}, {1000.0, 1000.0}};
  const char* program = "G21\nG90\nG00 X10 Y10\nM03\nG04 P0.5\nG01 X20 Y10 F100\nM05\nM30\n";
  const auto slow = check_gcode(program, bed, post, std::nullopt, tilted);
  ASSERT_EQ(slow.size(), 1u) << messages_of(slow);
  EXPECT_EQ(slow.front().message,
            "Line 6: the cut feed of 100 mm/min is below 120 mm/min, the slowest the bevel feeds allow with the "
            "preset's 2000 mm/min, so the cut's edge would be ruined.");
  EXPECT_TRUE(check_gcode(program, bed, post, std::nullopt, flat).size() == 1u);
}

}  // namespace
}  // namespace torvane::post
