// The checker against the programs the writer makes for the built-in
// machines: every sample passes, and one-line edits that ruin a pierce, a
// touch-off, a feed, a tool pick or an arc are each refused with their own
// message.
#include <gtest/gtest.h>

#include <functional>
#include <fmt/format.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/machine/machine_library.hpp"
#include "core/post/post_validate.hpp"
#include "post/gcode_check.hpp"
#include "post/generate_inputs.hpp"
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

// What the generate driver's check knows of the written sample.
JobLimits limits_of(const Sheet& sheet, const core::MachineProfile& machine) {
  const GenerateJob& job = sheet.job;
  const SheetJob sheet_job{job.name, job.version, job.sheet, job.sheet_index, job.sheet_count};
  return sheet_job_limits(job.preset, machine, sheet.toolpath, post_job_info_from_preset(job.preset, sheet_job));
}

std::vector<geometry::Issue> check_sheet(const Sheet& sheet, const core::MachineProfile& machine,
                                         const std::string& program) {
  const kernel::Rect bed{{0.0, 0.0}, {machine.bed_mm.x, machine.bed_mm.y}};
  return check_gcode(program, bed, machine.post, mill_depth_setup(sheet.job.preset, machine),
                     limits_of(sheet, machine));
}

// The issue whose message is "Line n: `text`", if any.
const geometry::Issue* found_issue(const std::vector<geometry::Issue>& issues, std::string_view text) {
  const auto found = std::find_if(issues.begin(), issues.end(), [&](const geometry::Issue& i) {
    const auto colon = i.message.find(": ");
    return i.message.starts_with("Line ") && colon != std::string::npos && i.message.substr(colon + 2) == text;
  });
  return found == issues.end() ? nullptr : &*found;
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
      // The post's own lines hold the job's values.
      {"pierce height 3.8 to 0.5 mm", "mach3-plasma", replace("G00 Z0.1496", 1, "G00 Z0.0197"),
       "the pierce height is Z0.0197 but the post writes Z0.1496 for this job (G00 Z0.1496)."},
      {"cut height 1.5 to 0.1 mm", "grbl-plasma", replace("G1 Z1.5 F500.0", 2, "G1 Z0.1 F500.0"),
       "the cut height is Z0.1 but the post writes Z1.5 for this job (G1 Z1.5 F500.0)."},
      {"safe height after a cut", "mach4-plasma", replace("G00 Z0.5906", 2, "G00 Z0.2"),
       "the safe height is Z0.2 but the post writes Z0.5906 for this job (G00 Z0.5906)."},
      {"probe feed ten times", "fluidnc-plasma", replace("G38.2 Z-10.0 F250.0", 1, "G38.2 Z-10.0 F2500.0"),
       "the probe feed is F2500 but the post writes F250 for this job (G38.2 Z-10.0 F250.0)."},
      {"written probe feed ten times", "langmuir-firecontrol",
       replace("G38.2 Z-5.000 F100.0", 2, "G38.2 Z-5.000 F1000.0"),
       "F1000 isn't the post's F100 (G38.2 Z-5.000 F100.0)."},
      {"spindle speed a tenth", "grbl-mill", replace("M3 S18000", 1, "M3 S1800"),
       "the spindle speed is S1800 but the post writes S18000 for this job (M3 S18000)."},
      {"laser power a tenth", "masso-laser", replace("S800", 2, "S80"),
       "the laser power is S80 but the post writes S800 for this job (S800)."},
      {"header's tool change removed", "masso-laser", remove("T111 M06", 1),
       "the file doesn't start with the post's header: T111 M06 should come here."},
      {"header's arc centre mode removed", "mach3-plasma", remove("G91.1", 1),
       "the file doesn't start with the post's header: G91.1 should come here."},
      {"THC on before the torch lights", "langmuir-firecontrol",
       [](const std::string& p) { return edit_line(edit_line(p, "H1", 1, std::nullopt), "M3", 1, "H1\r\nM3"); },
       "the torch moves on without the post's after-pierce line H1 here; the post writes its after-pierce lines in "
       "order once the torch is on."},
      {"THC off before torch-off removed", "langmuir-firecontrol", remove("H0", 3),
       "the torch stops without the post's line H0 right before it, as the post writes it before every torch-off."},
      {"marker pick removed", "torchmate-x", remove("M06 T2", 1),
       "the marks start without the post's marker pick (M06 T2) before them, so the torch would burn them through "
       "the part.",
       true},
      {"G92 cancel removed", "grbl-plasma", remove("G92.1", 1),
       "the file sets Z with G92 (line 22) and doesn't cancel it with G92.1 before it ends, so the next program "
       "would run off that offset."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const core::MachineProfile machine = builtin(c.machine);
    const Sheet sheet = written_sample(machine, c.marks);
    const std::string mutated = c.edit(sheet.program);
    ASSERT_NE(mutated, sheet.program) << sheet.program;
    EXPECT_EQ(check_sheet(sheet, machine, sheet.program).size(), 0u);
    const auto issues = check_sheet(sheet, machine, mutated);
    const geometry::Issue* found = found_issue(issues, c.expected);
    EXPECT_NE(found, nullptr) << messages_of(issues) << "\n" << mutated;
    if (found) {
      EXPECT_EQ(found->severity, geometry::Severity::Error);
    }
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

namespace torvane::post {
namespace {

// The sample with its outline beveled 30° on a machine whose bevel head
// tilts at 30°/s: its start tilts on a run-up fed for the tilt's time.
Sheet beveled_sample(core::MachineProfile machine) {
  machine.post.bevel->positive_tilt = core::TiltSide::Left;
  Sheet s{sample_job(machine, preset_for(machine.process)), {}, {}};
  s.job.preset.bevel = {core::BevelRow{30.0, 31.5, 1.6, 1500.0, 0.0}};
  s.job.parts.front().bevels.push_back({0, std::nullopt, geometry::Bevel{geometry::Bevel::V{30.0}}});
  auto r = generate_sheet(s.job, false, false);
  EXPECT_TRUE(r && r->gcode) << machine.id << (r ? messages_of(r->issues) : core::fmt_generate_error(r.error()));
  if (r && r->gcode) {
    s.program = *r->gcode;
    s.toolpath = r->toolpath;
  }
  s.job.machine = machine;
  return s;
}

// Both built-in bevel machines write the sheet through the driver; its
// tilts and bevel feeds are then held against the plan.
TEST(GcodeJobCheck, BevelSheetsAreWrittenAndTheirTiltsHeld) {
  struct Case {
    const char* name;
    const char* part;  // replaced by `by` at its first place
    const char* by;
    const char* expected;  // a message, or its start
  };
  const Case cases[] = {
      {"tilt flipped to the part's side", " A-31.5 ", " A31.5 ",
       "the head tilts to 31.5° here but the toolpath tilts it to -31.5°, so the bevel would come out at the wrong "
       "angle or on the wrong side."},
      {"tilt 31.5 to 40", " A-31.5 ", " A-40.0 ",
       "the head tilts to -40° here but the toolpath tilts it to -31.5°, so the bevel would come out at the wrong "
       "angle or on the wrong side."},
      {"tilted cut at the level feed", " F59.06", " F78.74",
       "the tilted cut runs at 2000 mm/min but the toolpath's bevel feed here is 1500 mm/min, so the bevel's edge "
       "would be ruined."},
      {"run-up slower than its tilt", " F11.25", " F5.0", "the cut feed of 127 mm/min is below "},
  };
  for (const char* id : {"hypertherm-phoenix-bevel", "hypertherm-waterjet-bevel"}) {
    SCOPED_TRACE(id);
    const core::MachineProfile machine = builtin(id);
    const Sheet sheet = beveled_sample(machine);
    ASSERT_FALSE(sheet.program.empty());
    // The start tilts on its run-up at the tilt's own pace.
    EXPECT_NE(sheet.program.find(" A-31.5 F11.25"), std::string::npos) << sheet.program;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string mutated = edit_word(sheet.program, c.part, c.by);
      ASSERT_NE(mutated, sheet.program);
      const auto issues = check_sheet(sheet, sheet.job.machine, mutated);
      const bool found = std::any_of(issues.begin(), issues.end(), [&](const geometry::Issue& i) {
        const auto colon = i.message.find(": ");
        return colon != std::string::npos && i.message.substr(colon + 2).starts_with(c.expected);
      });
      EXPECT_TRUE(found) << messages_of(issues);
    }
  }
}

// Forms a controller reads as the writer's own are no fault; the post's own
// words with another value are refused for that value.
TEST(GcodeJobCheck, LegalFormsPassAndOwnWordsHoldTheirValues) {
  core::MachineProfile router = builtin("linuxcnc-mill");
  router.post.header.insert(router.post.header.begin() + 1, "G43 H1");
  struct Case {
    const char* name;
    const char* machine;  // "" for the router whose header writes G43 H1
    const char* part;
    const char* by;
    const char* expected;  // "" when the edit is a legal form
  };
  const Case cases[] = {
      {"blank after the letter", "mach3-plasma", "G01 X3.0 Y2.6545", "G 01 X 3.0 Y2.6545", ""},
      {"torch code without its leading zero", "mach3-plasma", "M03", "M3", ""},
      {"post line with leading zeros", "mach3-plasma", "G04 P0.5", "G4 P0.50", ""},
      {"header line without its leading zero", "generic-mill", "G00 Z0.25", "G0 Z.25", ""},
      {"tool offset as written", "", "G43 H1", "G43 H01", ""},
      {"tool offset of another tool", "", "G43 H1", "G43 H2", "H2 isn't the post's H1 (G43 H1)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const core::MachineProfile machine = *c.machine ? builtin(c.machine) : core::clone_machine_profile(router);
    const Sheet sheet = written_sample(machine, false);
    const std::string edited = edit_word(sheet.program, c.part, c.by);
    ASSERT_NE(edited, sheet.program);
    const auto issues = check_sheet(sheet, machine, edited);
    if (!*c.expected) {
      EXPECT_TRUE(issues.empty()) << messages_of(issues);
    } else {
      ASSERT_EQ(issues.size(), 1u) << messages_of(issues);
      EXPECT_TRUE(found_issue(issues, c.expected)) << messages_of(issues);
    }
  }
}

// On every built-in machine, each value the post fills into its own lines
// (heights, feeds, probe, spindle, power, quality...) edited alone is refused.
// The sample's unedited program passes (EveryBuiltInMachinesSamplePasses).
TEST(GcodeJobCheck, EveryValueOfThePostsOwnLinesIsHeld) {
  std::size_t edits = 0;
  for (auto& load : core::load_builtin_machine_profiles()) {
    ASSERT_TRUE(load.result);
    const core::MachineProfile machine = ready_machine(*load.result);
    SCOPED_TRACE(machine.id);
    const Sheet sheet = written_sample(machine, core::has_marker(machine.post));
    GcodeChecker lines = new_gcode_checker({}, machine.post, std::nullopt);
    set_job_lines(lines, post_job_info_from_preset(sheet.job.preset, {sheet.job.name, sheet.job.version,
                                                                      sheet.job.sheet, 0, 1}));
    const std::vector<std::string_view> program = core::split_program_lines(sheet.program);
    for (std::size_t n = 0; n < program.size(); ++n) {
      const auto prepared = core::prepare_program_line(program[n]);
      if (!prepared) continue;
      const std::string canonical = canonical_line(prepared->words);
      const auto filled = std::find_if(lines.job_lines->all.begin(), lines.job_lines->all.end(),
                                       [&](const FilledLine& f) { return f.canonical == canonical; });
      if (filled == lines.job_lines->all.end()) continue;
      for (std::size_t k = 0; k < filled->words.size(); ++k) {
        if (filled->labels[k].empty()) continue;
        std::string edited_line;
        for (std::size_t w = 0; w < filled->words.size(); ++w) {
          const double v = filled->words[w].value;
          // A height goes down, the side where it does harm; other values up.
          const char letter = filled->words[w].letter;
          const double edited_value = v == 0.0 ? 1.0 : letter == 'Z' ? v / 10.0 : v * 10.0;
          edited_line += fmt::format("{}{} ", letter, w == k ? edited_value : v);
        }
        std::string edited;
        for (std::size_t m = 0; m < program.size(); ++m) edited += std::string(m == n ? edited_line : program[m]) + "\n";
        ++edits;
        EXPECT_FALSE(check_sheet(sheet, machine, edited).empty()) << "line " << n + 1 << ": " << edited_line;
      }
    }
  }
  EXPECT_GT(edits, 0u);  // the sweep found the posts' filled lines
}

// A post that sets Z with G92 and never cancels it: a warning on the post
// and the program held back, whatever the post.
TEST(GcodeJobCheck, AG92LeftInForceIsWarnedOfAndRefused) {
  for (const char* id : {"grbl-plasma", "langmuir-firecontrol"}) {
    SCOPED_TRACE(id);
    core::MachineProfile machine = builtin(id);
    EXPECT_TRUE(core::post_warnings(machine.post).empty());
    std::erase(machine.post.footer, std::string("G92.1"));
    auto r = generate_sample_gcode(machine, preset_for(machine.process));
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->gcode);
    const auto warned = std::find_if(r->issues.begin(), r->issues.end(), [](const geometry::Issue& i) {
      return i.severity == geometry::Severity::Warning && i.message.starts_with("This post sets Z with G92 but");
    });
    EXPECT_NE(warned, r->issues.end()) << messages_of(r->issues);
    EXPECT_TRUE(std::any_of(r->issues.begin(), r->issues.end(), [](const geometry::Issue& i) {
      return i.severity == geometry::Severity::Error && i.message.find("doesn't cancel it with G92.1") != std::string::npos;
    })) << messages_of(r->issues);
  }
}

// A router that ramps into the stock: each ramp is held to the plan's feed.
TEST(GcodeJobCheck, RampsHoldTheirFeed) {
  const core::MachineProfile machine = builtin("grbl-mill");
  Sheet sheet{sample_job(machine, preset_for(machine.process)), {}, {}};
  sheet.job.preset.mill->ramp_angle_deg = 5.0;
  auto r = generate_sheet(sheet.job, false, false);
  ASSERT_TRUE(r && r->gcode) << (r ? messages_of(r->issues) : core::fmt_generate_error(r.error()));
  sheet.program = *r->gcode;
  sheet.toolpath = r->toolpath;
  EXPECT_TRUE(check_sheet(sheet, machine, sheet.program).empty());
  // Faster than planned, yet within the preset's 20 % over the cut feed.
  const std::string faster =
      edit_word(sheet.program, "G03 X82.55 Y76.2 Z-0.763 I0.0 J6.35", "G03 X82.55 Y76.2 Z-0.763 I0.0 J6.35 F3500.0");
  ASSERT_NE(faster, sheet.program);
  const auto issues = check_sheet(sheet, machine, faster);
  EXPECT_TRUE(found_issue(issues, "the ramp runs at 3500 mm/min but the toolpath ramps at 3000 mm/min here, so the "
                                  "tool would go into the stock at the wrong feed."))
      << messages_of(issues);
}

}  // namespace
}  // namespace torvane::post
