/*
 * Runs one sheet of a job through a fixed chain of steps that build up a single result. Preset,
 * machine and copies are checked first, then come the layout findings, the sheet plan, the offcut
 * and rest cuts, milling or repeated laser passes, and last the program text with its check. The
 * plan's operations are handed from step to step and may be replaced on the way, while messages
 * gather in one issue list. An Error in that list keeps the program from being written, so a step
 * that finds trouble only has to add its message. The planners come in as functions, so the order
 * of steps and the wording stay here whatever does the planning.
 */
#include "post/generate.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "cam/mill/features.hpp"
#include "cam/mill/laser_passes.hpp"
#include "cam/mill/milling.hpp"
#include "cam/plan/nesting_holes.hpp"
#include "cam/plan/placed.hpp"
#include "cam/plan/plan.hpp"
#include "cam/plan/stats.hpp"
#include "core/machine/machine_validate.hpp"
#include "core/post/post_config.hpp"
#include "core/post/post_validate.hpp"
#include "core/preset/preset_validate.hpp"
#include "post/gcode_check.hpp"
#include "post/gcode_emit.hpp"
#include "post/generate_inputs.hpp"
#include "post/sheet_offcuts.hpp"

namespace torvane::post {

namespace {

using geometry::Issue;
using geometry::IssueCode;
using geometry::Severity;

// A message of the driver itself: no place, part or copy.
Issue driver_issue(Severity severity, IssueCode code, std::string message) {
  return Issue{severity, code, std::move(message), std::nullopt, std::nullopt, std::nullopt};
}

// Zero takes the plural wording; the callers here have ruled it out before they ask.
const char* one_or_many(std::size_t n, const char* one, const char* many) { return n == 1 ? one : many; }

// A post line around the pierce that holds the preset's pierce delay.
bool writes_pierce_delay(const core::PostConfig& post) {
  // The search text leaves the brace open, so a placeholder with more text between its name and
  // the closing brace is found too.
  auto holds = [](const std::string& line) { return line.find("{pierce_delay") != std::string::npos; };
  return holds(post.torch_on) || std::any_of(post.before_pierce.begin(), post.before_pierce.end(), holds) ||
         std::any_of(post.after_pierce.begin(), post.after_pierce.end(), holds);
}

// Warnings don't count: a list holding nothing else lets the sheet go on to its program.
bool has_error(const std::vector<Issue>& issues) {
  return std::any_of(issues.begin(), issues.end(), [](const Issue& i) { return i.severity == Severity::Error; });
}

// Leaves the issues alone, because they carry the reason for the block. It sets every other field
// to its empty state, so it works both for the early stop after the layout check and for the late
// one, when the result is already filled.
void blocked_sheet(GeneratedSheet& out) {
  out.toolpath = cam::Toolpath{};
  out.op_seconds.clear();
  out.offcuts.clear();
  out.gcode.reset();
  out.rest.reset();
  out.rest_looked = false;
  out.blocked = true;
}

// An open contour rules the part out whatever severity its issue has; issues with another code
// don't matter here.
bool passes_part_check(const geometry::Part& part) {
  return std::none_of(part.issues.begin(), part.issues.end(),
                      [](const Issue& i) { return i.code == IssueCode::OpenContour; });
}

// The copies of this sheet (unplaced ones belong to every sheet), the usable
// ones among them and the count of those left out that this sheet reports.
struct SheetCopies {
  // Holds unplaced copies and copies that can't be cut as well; the layout check and the naming in
  // its messages work on this list.
  std::vector<geometry::Instance> on_sheet;
  // Placed on this sheet, with a part that is in the job and has no open contour. Planning sees
  // only these.
  std::vector<PlacedCopy> usable;
  std::size_t left_out = 0;
};

// Sorts the job's copies in one pass and keeps their order in both lists. The result points into
// job.parts, so it must not outlive the job.
SheetCopies sheet_copies(const GenerateJob& job) {
  std::map<base::Uuid, const geometry::Part*> parts;
  // When two parts share an id, the first one is kept, since emplace doesn't overwrite.
  for (const geometry::Part& p : job.parts) parts.emplace(p.id, &p);
  SheetCopies out;
  for (const geometry::Instance& inst : job.instances) {
    // An unplaced copy has no sheet to compare, so it gets past this test on every sheet.
    if (inst.placed && inst.placed->sheet != job.sheet_index) continue;
    out.on_sheet.push_back(inst);
    const auto found = parts.find(inst.part_id);
    if (inst.placed && found != parts.end() && passes_part_check(*found->second)) {
      // The job outlives the call, so the copy only points at its part.
      out.usable.push_back(PlacedCopy{inst, std::shared_ptr<const geometry::Part>(
                                                std::shared_ptr<const geometry::Part>{}, found->second)});
    } else if (job.sheet_index == 0 || inst.placed) {
      // With three unplaced copies and two sheets, sheet 0 adds 3 here and sheet 1 adds none,
      // though both carry the three in on_sheet. That keeps one unplaced copy from being reported
      // once for each sheet.
      ++out.left_out;
    }
  }
  return out;
}

// Marks are counted per usable copy, not per part: a part with 2 marks placed 3 times gives 6. A
// mill is judged by its engraving depth and any other process by the post's marker codes, so at
// most one of the two messages is added.
void add_marks_message(const GenerateJob& job, const std::vector<PlacedCopy>& usable, std::vector<Issue>& issues) {
  std::size_t m = 0;
  for (const PlacedCopy& c : usable) m += c.part->marks.size();
  if (m == 0) return;
  const char* lines = one_or_many(m, "line", "lines");
  if (job.preset.process == core::Process::Mill) {
    // A depth in the preset means the marks have one to be engraved at, so there is nothing to
    // report.
    if (job.preset.mill && job.preset.mill->engrave_depth_mm) return;
    issues.push_back(driver_issue(
        Severity::Warning, IssueCode::MarksLeftOut,
        fmt::format("{} mark {} won't be engraved: this preset has no engraving depth. Double click the part and "
                    "make them Engrave to give them a depth, or turn on Engrave Mark Layers in Settings > Presets.",
                    m, lines)));
  } else if (!core::has_marker(job.machine.post)) {
    issues.push_back(driver_issue(
        Severity::Warning, IssueCode::MarksLeftOut,
        fmt::format("{} mark {} won't be drawn: this machine has no marker codes. Add them in Settings > Machine > "
                    "Post, or put those lines on a cut layer.",
                    m, lines)));
  }
}

// Whether the sheet tilts; adds the bevel messages.
bool bevel_step(const GenerateJob& job, const std::vector<PlacedCopy>& usable, std::vector<Issue>& issues) {
  // Counts beveled copies, not beveled edges: a copy with four bevels adds 1.
  std::size_t b = 0;
  for (const PlacedCopy& c : usable) b += c.part->bevels.empty() ? 0 : 1;
  const core::Process process = job.preset.process;
  // The process is tested along with the bevel head, so a laser or mill never tilts even if its
  // post has bevel settings. The message appears only when a bevel is really lost.
  if (process == core::Process::Laser || process == core::Process::Mill || !job.machine.post.bevel) {
    if (b > 0) {
      issues.push_back(driver_issue(
          Severity::Warning, IssueCode::Bevel,
          fmt::format("{} {} cut square: only a plasma table or waterjet with a bevel head tilts, set up in "
                      "Settings > Machine > Bevel Head.",
                      b, one_or_many(b, "copy has bevels; its edges are", "copies have bevels; their edges are"))));
    }
    return false;
  }
  if (b == 0) return false;
  // This Error doesn't end the planning. The sheet is still planned as a tilting one, so its other
  // messages come out too; gcode_step then stops at the Error and generate_sheet blocks the
  // result.
  if (!job.machine.post.bevel->positive_tilt) {
    issues.push_back(driver_issue(Severity::Error, IssueCode::Bevel,
                                  "Set which way a positive A leans in Settings > Machine > Bevel Head, after "
                                  "cutting the bevel coupon. Torvane won't write a file that tilts until then."));
  }
  return true;
}

// The bed reaches from (0, 0) to its size in mm. The offcut steps and the program check both take
// it from here, so they judge by the same edges.
kernel::Rect bed_rect(const core::MachineProfile& machine) {
  return kernel::Rect{{0.0, 0.0}, {machine.bed_mm.x, machine.bed_mm.y}};
}

// Offcuts, the rest piece and their cuts (steps 15 to 18).
void offcut_steps(const GenerateJob& job, bool offcuts, bool rest, bool tilts, const cam::CutSettings& settings,
                  std::span<const cam::PlacedPart> copies, cam::SheetPlan& plan, GeneratedSheet& out) {
  // The search for offcuts runs whether or not they are to be cut. Found pieces are put in the
  // result either way, and the caller's flags only decide which of them become cuts and which
  // refusals are reported.
  const kernel::Rect sheet = sheet_rect(job.sheet);
  const kernel::Rect bed = bed_rect(job.machine);
  std::size_t off_bed = 0;
  if (!tilts) {
    for (cam::OffcutPiece& piece :
         find_sheet_offcuts(plan.toolpath.ops, job.sheet, job.sheet_index, job.preset, job.machine)) {
      // A piece is dropped when its cut would leave the bed; otherwise the program check at the
      // end could turn down the whole sheet for the sake of an offcut.
      if (paths_inside_box(sheet, job.preset, bed, piece)) {
        out.offcuts.push_back(std::move(piece));
      } else {
        ++off_bed;
      }
    }
  }
  // Gathers the pieces that really get a cut: first the offcuts, then the rest piece.
  std::vector<cam::OffcutPiece> to_cut;
  if (offcuts) {
    // Without the wish for offcuts the count stays silent, since no piece the user asked for is
    // missing.
    if (off_bed > 0) {
      out.issues.push_back(driver_issue(Severity::Warning, IssueCode::OutsideBed,
                                        fmt::format("{} {} cut off: the cut would leave the bed.", off_bed,
                                                    one_or_many(off_bed, "offcut isn't", "offcuts aren't"))));
    }
    // Said only when the machine has offcut sizes set up, as without them no offcut was to be
    // expected.
    if (tilts && !job.machine.offcut_sizes.empty()) {
      out.issues.push_back(driver_issue(Severity::Warning, IssueCode::Bevel,
                                        "No offcuts are cut off this sheet: it has beveled parts."));
    }
    // Copied, not moved, because the same pieces stay in the result.
    to_cut = out.offcuts;
  }
  if (rest && job.preset.process != core::Process::Mill) {
    std::optional<std::string> refused;
    if (tilts) {
      refused = "this sheet has beveled parts";
    } else {
      // The search is given the offcuts about to be cut, so this must come after to_cut is filled.
      // With offcuts turned off the list is empty and the rest is looked for without them.
      std::optional<cam::OffcutPiece> piece =
          find_sheet_rest(plan.toolpath.ops, job.sheet, job.sheet_index, job.preset, job.machine, to_cut);
      if (!piece) {
        // Looked and found nothing is a valid answer and gives no message. A refusal leaves the
        // flag false, so a caller can tell the two apart.
        out.rest_looked = true;
      } else if (paths_inside_box(sheet, job.preset, bed, *piece)) {
        // The result gets its copy first, because the next line moves the piece away.
        out.rest = *piece;
        to_cut.push_back(std::move(*piece));
        out.rest_looked = true;
      } else {
        refused = "its cut would leave the bed";
      }
    }
    if (refused) {
      out.issues.push_back(driver_issue(Severity::Warning, IssueCode::OutsideBed,
                                        fmt::format("The rest of the sheet isn't cut off: {}.", *refused)));
    }
  }
  // With nothing to cut the plan stays exactly as the planner returned it.
  if (to_cut.empty()) return;
  // The copies are all cut free by the time the trim cuts run.
  std::vector<kernel::Pline> cut_parts;
  // Takes the outline of each copy and leaves its holes out. Only the first contour is looked at,
  // so a copy that doesn't start with an outer contour adds nothing.
  for (std::vector<cam::PlacedContour>& copy : cam::placed_contours_of_sheet(copies))
    if (!copy.empty() && copy.front().role == geometry::ContourRole::Outer)
      cut_parts.push_back(std::move(copy.front().pline));
  cam::append_offcut_cuts(plan, to_cut, sheet, settings, cut_parts);
}

// Router milling or repeated laser passes with fresh statistics (step 20).
void milling_step(const GenerateJob& job, const SheetPlanners& planners, const cam::SheetPlanInput& input,
                  const std::vector<PlacedCopy>& usable, cam::SheetPlan& plan, std::vector<Issue>& issues) {
  // Rewrites the plan's operations for a mill or for a laser with two or more passes, and leaves
  // the plan untouched in all other cases.
  const core::ProcessPreset& preset = job.preset;
  const bool milled = preset.process == core::Process::Mill && preset.mill;
  // A laser preset without laser settings counts as a single pass.
  const std::uint32_t passes =
      preset.process == core::Process::Laser && preset.laser ? preset.laser->passes : 1;
  if (milled) {
    const cam::MillParams params = *mill_params_from_preset(preset, job.machine);
    const std::vector<PlacedFeature> features = placed_features_of_copies(usable);
    // The features are planned before the contours because their finished steps are handed to
    // plan_milling. Problems with them go straight into the issue list.
    std::vector<cam::ToolpathOp> feature_ops =
        check_milled_features(preset, job.machine, params, features, issues, planners.plan_features);
    // Both tests look contours up by copy and contour id, so they must be built from the same
    // copies the plan was made from.
    const TabTest gets_tabs = tab_test_for(input.copies, params.tabs);
    const ReliefTest wants_relief = relief_test_for(input.copies, params.dogbones);
    MilledSheet milled_sheet =
        planners.plan_milling(plan.toolpath.ops, params, std::move(feature_ops), gets_tabs, wants_relief);
    plan.toolpath.ops = std::move(milled_sheet.ops);
    const std::size_t t = milled_sheet.tabs_left_out;
    // A skin that no final pass cuts away still holds the part, so a missing tab doesn't matter
    // then. Without a skin, or with a final pass, the tab was needed and the warning is given.
    if (t > 0 && (!params.onion_skin || params.onion_skin->final_pass)) {
      issues.push_back(driver_issue(
          Severity::Warning, IssueCode::TabsLeftOut,
          fmt::format("{} {} too short for a holding tab, so {} won't be held. Make the tabs narrower, or hold the "
                      "part another way.",
                      t, one_or_many(t, "cut is", "cuts are"), one_or_many(t, "it", "they"))));
    }
  } else if (passes >= 2) {
    plan.toolpath.ops = planners.repeat_laser_passes(plan.toolpath.ops, passes);
  } else {
    // Nothing was rewritten, so the statistics and step times that came with the plan still fit
    // it.
    return;
  }
  // The operations have been replaced, so the statistics and the step times are worked out again.
  // Both take the same pierce time, rapid speed and start at (0, 0), which keeps the total and the
  // single steps in line.
  const double pierce_s = cam::pierce_seconds(input.settings);
  const double rapid = input.settings.rapid_mm_min;
  plan.toolpath.stats = cam::toolpath_stats(plan.toolpath.ops, kernel::P{0.0, 0.0}, pierce_s, rapid);
  plan.op_seconds = cam::step_seconds(plan.toolpath.ops, pierce_s, rapid, kernel::P{0.0, 0.0});
}

// A sheet that doesn't fit on the bed sends its cuts off it line after
// line: one sentence about the sheet says it in place of every such line
// (and of the count of those not listed).
void one_sentence_for_a_sheet_off_the_bed(const GenerateJob& job, std::vector<Issue>& findings) {
  const double bed_x = job.machine.bed_mm.x;
  const double bed_y = job.machine.bed_mm.y;
  // Width is compared with x and length with y; turning the sheet isn't tried. The small allowance
  // absorbs rounding: on a 1250 mm bed a sheet of 1250.0000005 mm isn't larger, one of 1250.1 mm
  // is.
  const bool larger = job.sheet.w_mm > bed_x + 1e-6 || job.sheet.l_mm > bed_y + 1e-6;
  const auto off_bed = [](const Issue& i) { return i.code == IssueCode::OutsideBed; };
  // Both must hold. A large sheet whose cuts stay on the bed keeps its findings as they are, and
  // so does a fitting sheet with cuts that go off it.
  if (!larger || std::none_of(findings.begin(), findings.end(), off_bed)) return;
  std::erase_if(findings, [&](const Issue& i) {
    // The count of unlisted problems is known only by having no place and by the end of its text,
    // so a change to that wording where it is written must be made here too.
    return off_bed(i) || (!i.at && i.message.ends_with(" more G-code problems aren't listed."));
  });
  // The list can't end up empty after the erasing, since this Error is always added; the program
  // therefore stays held back.
  findings.push_back(driver_issue(
      Severity::Error, IssueCode::OutsideBed,
      fmt::format("The {:.0f} x {:.0f} mm sheet is larger than the {:.0f} x {:.0f} mm bed, and its cuts go off the "
                  "bed. Use a sheet that fits the bed, or check the bed size in Settings.",
                  job.sheet.w_mm, job.sheet.l_mm, bed_x, bed_y)));
}

// The program and its safety check (step 21).
void gcode_step(const GenerateJob& job, const SheetPlanners& planners, GeneratedSheet& out) {
  // Any Error from the earlier steps ends it here, so neither the writer nor the check runs on a
  // sheet that will be blocked anyway.
  if (has_error(out.issues)) return;
  const SheetJob sheet_job{job.name, job.version, job.sheet, job.sheet_index, job.sheet_count};
  const core::PostJobInfo info = post_job_info_from_preset(job.preset, sheet_job);
  const core::PostConfig post = job.machine.post;
  // These are only warnings about the post, so the program is still written.
  for (std::string& warning : core::post_warnings(post))
    out.issues.push_back(driver_issue(Severity::Warning, IssueCode::InvalidGcode, std::move(warning)));
  expected<std::string, std::string> program = planners.emit_gcode(post, out.toolpath, info);
  if (!program) {
    out.issues.push_back(driver_issue(Severity::Error, IssueCode::InvalidGcode, std::move(program.error())));
    return;
  }
  // The limits are taken from the final toolpath, after milling or repeated passes, because that
  // is what the program was written from.
  const JobLimits limits = sheet_job_limits(job.preset, job.machine, out.toolpath, info);
  std::vector<Issue> findings =
      check_gcode(*program, bed_rect(job.machine), post, mill_depth_setup(job.preset, job.machine), limits);
  // The test is for an empty list and not for an Error, so a finding of any severity keeps the
  // text out of the result.
  if (!findings.empty()) {
    one_sentence_for_a_sheet_off_the_bed(job, findings);
    out.issues.insert(out.issues.end(), std::make_move_iterator(findings.begin()),
                      std::make_move_iterator(findings.end()));
    return;
  }
  out.gcode = std::move(*program);
}

FeatureProblem feature_problem(cam::FeatureProblem reason) {
  switch (reason) {
    case cam::FeatureProblem::NarrowerThanTool: return FeatureProblem::TooNarrow;
    case cam::FeatureProblem::BadShape: return FeatureProblem::BadIslands;
    case cam::FeatureProblem::TooBig: return FeatureProblem::TooBig;
    case cam::FeatureProblem::NotRound: return FeatureProblem::NotRound;
  }
  // Reached only by a value outside the enumeration; the cases above cover the named ones without
  // a default.
  return FeatureProblem::TooBig;
}

// Feature planning from the head's start at (0, 0).
FeaturePlan plan_sheet_features(std::span<const PlacedFeature> kept, const cam::MillParams& params, double feed,
                                double stepover, bool climb) {
  // The features are passed on in the order given. The left-out entries refer to a feature by its
  // position, and check_milled_features uses that position to find the name for its message.
  std::vector<cam::PlannedFeature> planned;
  planned.reserve(kept.size());
  for (const PlacedFeature& f : kept) planned.push_back({f.depth_mm, f.outline, f.islands, f.kind});
  cam::FeatureOps ops = cam::build_feature_offsets(planned, params, feed, stepover, climb, kernel::P{0.0, 0.0});
  FeaturePlan out;
  out.steps = std::move(ops.ops);
  for (const cam::LeftOutFeature& l : ops.left_out) out.left_out.emplace_back(l.feature, feature_problem(l.reason));
  return out;
}

}  // namespace

SheetPlanners default_sheet_planners() {
  SheetPlanners p;
  p.plan_sheet = [](const cam::SheetPlanInput& input) { return cam::plan_sheet(input); };
  p.plan_features = plan_sheet_features;
  p.plan_milling = [](std::span<const cam::ToolpathOp> ops, const cam::MillParams& params,
                      std::vector<cam::ToolpathOp> features, const TabTest& tabs, const ReliefTest& relief) {
    // The order of arguments differs: the tab test goes before the feature steps here, while the
    // driver passes it after them.
    return cam::plan_milling(ops, params, tabs, features, relief);
  };
  p.repeat_laser_passes = [](std::span<const cam::ToolpathOp> ops, std::uint32_t passes) {
    return cam::repeat_laser_passes(ops, passes);
  };
  p.emit_gcode = [](const core::PostConfig& post, const cam::Toolpath& toolpath,
                    const core::PostJobInfo& info) -> expected<std::string, std::string> {
    auto text = emit_sheet_gcode(post, toolpath, info);
    // The driver's planner type carries errors as plain text, so the writer's error is put into
    // words here.
    if (!text) return unexpected(fmt_emit_error(text.error()));
    return std::move(*text);
  };
  return p;
}

// Collects what it needs from the copies up front and moves it into the returned function, so the
// test doesn't depend on the span any more.
TabTest tab_test_for(std::span<const cam::PlacedPart> copies, const std::optional<core::Tabs>& tabs) {
  std::map<base::Uuid, std::uint32_t> outer;
  for (const cam::PlacedPart& c : copies) outer.emplace(c.instance_id, c.part->outer.id);
  const bool on_holes = tabs && tabs->on_holes;
  return [outer = std::move(outer), on_holes, holding = cam::nested_hole_keys(copies)](const cam::PierceSource& s) {
    const auto found = outer.find(s.instance_id);
    // Contour ids are compared within one copy, because copies of the same part share them.
    if (found != outer.end() && found->second == s.contour_id) return true;
    if (on_holes) return true;
    return holding.contains(cam::ContourKey{s.instance_id, s.contour_id});
  };
}

ReliefTest relief_test_for(std::span<const cam::PlacedPart> copies,
                           const std::optional<core::DogboneStyle>& dogbones) {
  std::map<cam::ContourKey, std::vector<kernel::P>> corners;
  // An empty map is enough to switch relief off: no contour is found in it and the test answers
  // no.
  if (dogbones) corners = cam::contour_points_by_key(copies);
  // The tool radius is part of the signature but isn't used; only the distance to a corner counts.
  return [corners = std::move(corners)](const cam::PierceSource& s, kernel::P at, double) {
    const auto found = corners.find(cam::ContourKey{s.instance_id, s.contour_id});
    if (found == corners.end()) return false;
    return std::any_of(found->second.begin(), found->second.end(), [&](const kernel::P& p) {
      const double dx = p.x - at.x;
      const double dy = p.y - at.y;
      // Compares squares to save the root: 0.0025 is 0.05 squared. A point off by 0.03 in x and y
      // gives 0.0018 and matches, one off by 0.04 in both gives 0.0032 and doesn't.
      return dx * dx + dy * dy <= 0.0025;
    });
  };
}

expected<GeneratedSheet, core::GenerateError> generate_sheet(const GenerateJob& job, bool offcuts, bool rest) {
  return generate_sheet(job, offcuts, rest, default_sheet_planners());
}

// An error is returned only for input that can't be planned at all. Trouble found later comes back
// in the issues of an ordinary result, which may be blocked.
expected<GeneratedSheet, core::GenerateError> generate_sheet(const GenerateJob& job, bool offcuts, bool rest,
                                                             const SheetPlanners& planners) {
  using core::GenerateError;
  const core::ProcessPreset& preset = job.preset;
  const core::MachineProfile& machine = job.machine;
  // Checked before anything is computed from the preset or the machine, and all problems of the
  // one at fault are returned together.
  if (auto problems = core::validate_process_preset(preset); !problems.problems.empty()) {
    return unexpected(GenerateError{GenerateError::PresetInvalid{std::move(problems)}});
  }
  if (auto problems = core::machine_profile_problems(machine); !problems.problems.empty()) {
    return unexpected(GenerateError{GenerateError::MachineInvalid{std::move(problems)}});
  }
  if (preset.process != machine.process) {
    return unexpected(GenerateError{GenerateError::ProcessMismatch{preset.process, machine.process}});
  }
  const SheetCopies copies = sheet_copies(job);
  // A sheet that has copies but none that can be cut also ends here, without a count of those left
  // out.
  if (copies.usable.empty()) return unexpected(GenerateError{GenerateError::NoParts{}});

  GeneratedSheet out;
  // Works on on_sheet and not on usable, so a copy that won't be cut still takes part in the
  // layout check.
  out.issues = layout_findings_to_issues(
      check_layout_for_generate(job.parts, copies.on_sheet, job.sheet, preset, machine.recut_clearance_mm),
      job.parts, copies.on_sheet, preset, machine.recut_clearance_mm, machine.display_units);
  // Layout errors are returned on their own, since planning a layout that must change first would
  // be wasted work.
  if (has_error(out.issues)) {
    blocked_sheet(out);
    return out;
  }
  if (copies.left_out > 0) {
    out.issues.push_back(driver_issue(Severity::Warning, IssueCode::Unplaced,
                                      fmt::format("{} {} on the sheet and won't be cut.", copies.left_out,
                                                  one_or_many(copies.left_out, "part isn't", "parts aren't"))));
  }
  add_marks_message(job, copies.usable, out.issues);
  // A mill doesn't pierce and a delay of zero needs no line. The warning is also dropped when the
  // controller runs the heights and times the pierce itself, because the post then has nothing to
  // write.
  if (preset.process != core::Process::Mill && preset.pierce_delay_s > 0.0 && !writes_pierce_delay(machine.post) &&
      !(machine.post.heights == core::Heights::Controller && machine.controller_pierce_delay)) {
    out.issues.push_back(driver_issue(
        Severity::Warning, IssueCode::InvalidGcode,
        preset.process == core::Process::Laser
            ? "This post never writes the pierce delay; the head will move off before the beam is through. Add a "
              "dwell line such as G04 P{pierce_delay} after the beam comes on."
            : "This post never writes the pierce delay; the torch will move off at once. Add a dwell line such as "
              "G04 P{pierce_delay} after the torch comes on."));
  }
  // Outside a mill the features are only counted and reported; no step is ever planned for them.
  if (preset.process != core::Process::Mill) {
    const std::size_t f = placed_features_of_copies(copies.usable).size();
    if (f > 0) {
      out.issues.push_back(driver_issue(
          Severity::Warning, IssueCode::FeaturesLeftOut,
          fmt::format("{} {} cut: only a mill cuts them, and this machine is set up for {}.", f,
                      one_or_many(f, "pocket, drill or engraving isn't", "pockets, drills and engravings aren't"),
                      core::process_words(preset.process))));
    }
  }
  // Decided before the input is built, because the planner and the offcut steps both need to know
  // whether the sheet tilts.
  const bool tilts = bevel_step(job, copies.usable, out.issues);

  const cam::CutSettings settings = cam::cut_settings_from_machine_and_preset(preset, machine);
  const cam::SheetPlanInput input =
      sheet_plan_input_for(settings, copies.usable, job.starts, tilts, preset, machine, job.sheet);
  cam::SheetPlan plan = planners.plan_sheet(input);
  // The offcut cuts join the plan before milling_step, so they are milled or repeated like the
  // other cuts.
  offcut_steps(job, offcuts, rest, tilts, settings, input.copies, plan, out);
  // Taken over after the offcut steps, which were given the plan as well, so the list is complete
  // by now.
  out.issues.insert(out.issues.end(), std::make_move_iterator(plan.issues.begin()),
                    std::make_move_iterator(plan.issues.end()));
  plan.issues.clear();
  milling_step(job, planners, input, copies.usable, plan, out.issues);
  // Moved only after milling_step is done with the plan; gcode_step reads the toolpath from the
  // result.
  out.toolpath = std::move(plan.toolpath);
  out.op_seconds = std::move(plan.op_seconds);
  gcode_step(job, planners, out);
  // A sheet whose program an Error holds back is blocked like one the layout
  // stopped: no steps that could pass for a cut, no pieces to book.
  if (has_error(out.issues)) blocked_sheet(out);
  return out;
}

}  // namespace torvane::post
