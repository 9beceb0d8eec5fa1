/*
 * Collects the faults of a preset as entries in one list that the checks pass along and append to.
 * check_process_preset runs the groups in turn: texts, stray settings records, the block of the
 * preset's own process, feeds and leads, small holes, bevel rows, and last the spacing. No group
 * looks at what an earlier one found, so each has to cope with zero, negative, infinite or NaN
 * input by itself. Range tests are therefore phrased so that NaN fails them, and optional values
 * are tested for presence before they are read.
 */
#include "core/preset/preset_validate.hpp"

#include <cmath>
#include <cstddef>
#include <string>

#include "fmt/format.h"

namespace torvane::core {

using geometry::field_problem_list;

namespace {

// More than `low` and at most `high`; NaN is never inside.
bool above_and_at_most(double value, double low, double high) {
  return value > low && value <= high;
}

// The note gets no blank check, so it may be empty, while name and material may not. The id check
// matters beyond the report, as the id becomes a file name when the preset is saved.
void check_texts(field_problem_list& list, const ProcessPreset& p) {
  geometry::check_id_field(list, "id", p.id);
  geometry::check_not_blank_field(list, "name", "Name", p.name);
  geometry::check_text_characters_field(list, "name", "Name", p.name);
  geometry::check_not_blank_field(list, "material", "Material", p.material);
  geometry::check_text_characters_field(list, "material", "Material", p.material);
  geometry::check_text_characters_field(list, "note", "Note", p.note);
  geometry::check_positive_field(list, "thickness_mm", "Thickness", p.thickness_mm);
}

// Settings records that belong to another process. Their contents are judged
// only by the block of the process they belong to.
void check_settings_fit_process(field_problem_list& list, const ProcessPreset& p) {
  // Tests presence only, so a mill record inside a laser preset gives one problem here however bad
  // its numbers are.
  if (p.process != Process::Laser && p.laser)
    geometry::push_field_problem_text(list, "laser", "Only a laser preset has laser settings.");
  if (p.process != Process::Mill && p.mill)
    geometry::push_field_problem_text(list, "mill", "Only a mill preset has mill settings.");
  if (p.process != Process::Waterjet && p.waterjet)
    geometry::push_field_problem_text(list, "waterjet",
                                      "Only a waterjet preset has a waterjet quality.");
}

// Amps are judged for plasma alone; a preset of another process may hold 0.
void check_plasma(field_problem_list& list, const ProcessPreset& p) {
  if (p.amps == 0) geometry::push_field_problem_text(list, "amps", "Amps must be greater than 0.");
  geometry::check_positive_field(list, "kerf_mm", "Kerf", p.kerf_mm);
}

void check_laser(field_problem_list& list, const ProcessPreset& p) {
  geometry::check_positive_field(list, "kerf_mm", "Kerf", p.kerf_mm);
  // The kerf is checked before this return so that a missing record does not hide a bad kerf. The
  // return itself is needed because the lines below read through p.laser.
  if (!p.laser) {
    geometry::push_field_problem_text(list, "laser", "A laser preset needs its power and passes.");
    return;
  }
  if (!above_and_at_most(p.laser->power_percent, 0.0, 100.0))
    geometry::push_field_problem_text(list, "laser.power_percent",
                                      "Power must be more than 0% and at most 100%.");
  if (p.laser->passes < 1 || p.laser->passes > 50)
    geometry::push_field_problem_text(list, "laser.passes", "Passes must be from 1 to 50.");
}

// M7: the number of equal passes of step_down_mm that reach breakthrough_mm
// below the stock's bottom; exactly 500 is allowed.
bool too_many_passes(double thickness_mm, const MillSettings& m) {
  // The quotient is not rounded: 125 mm of depth at 0.25 mm per pass gives exactly 500 and is
  // accepted, while 125.1 mm gives 500.4, which needs a 501st pass, and is refused.
  const double depth = thickness_mm + m.breakthrough_mm;
  // Without a usable step or depth there is no pass count to judge. The step has its own positive
  // check in check_mill and the thickness has one in check_texts, so false here only avoids a
  // second, misleading sentence.
  if (!(m.step_down_mm > 0.0) || !std::isfinite(depth)) return false;
  return depth / m.step_down_mm > 500.0;
}

void check_mill(field_problem_list& list, const ProcessPreset& p) {
  // A router does not use the kerf, but a stored preset must read back: a
  // number that is not finite would be written as null, which no reader
  // takes for kerf_mm.
  if (!std::isfinite(p.kerf_mm))
    geometry::push_field_problem_text(list, "kerf_mm", "Kerf must be a number.");
  // Everything below reads the mill record, so its absence ends this block; the groups after it
  // still run.
  if (!p.mill) {
    geometry::push_field_problem_text(list, "mill",
                                      "A mill preset needs its tool and depth settings.");
    return;
  }
  const MillSettings& m = *p.mill;
  geometry::check_positive_field(list, "mill.tool_diameter_mm", "Tool diameter",
                                 m.tool_diameter_mm);
  geometry::check_positive_field(list, "mill.spindle_rpm", "Spindle speed", m.spindle_rpm);
  geometry::check_positive_field(list, "mill.plunge_mm_min", "Plunge rate", m.plunge_mm_min);
  geometry::check_positive_field(list, "mill.step_down_mm", "Depth per pass", m.step_down_mm);
  geometry::check_non_negative_field(list, "mill.breakthrough_mm", "Cut past the stock",
                                     m.breakthrough_mm);
  // Filed under the step, the value the user is told to change, although thickness and
  // breakthrough also enter the count.
  if (too_many_passes(p.thickness_mm, m))
    geometry::push_field_problem_text(
        list, "mill.step_down_mm",
        "Depth per pass is so small that the cut would take more than 500 passes. Make it "
        "larger.");
  if (m.ramp_angle_deg && !above_and_at_most(*m.ramp_angle_deg, 0.0, 45.0))
    geometry::push_field_problem_text(list, "mill.ramp_angle_deg",
                                      "Ramp angle must be more than 0 and at most 45 degrees.");
  // Both ends are allowed here, unlike the ramp angle, whose lower end 0 is refused. Negating the
  // whole range makes NaN fail.
  if (m.stepover_pct && !(*m.stepover_pct >= 5.0 && *m.stepover_pct <= 50.0))
    geometry::push_field_problem_text(list, "mill.stepover_pct",
                                      "Stepover must be between 5 and 50 percent of the tool.");
  if (m.tabs) {
    geometry::check_positive_field(list, "mill.tabs.width_mm", "Tab width", m.tabs->width_mm);
    geometry::check_positive_field(list, "mill.tabs.spacing_mm", "Tab spacing",
                                   m.tabs->spacing_mm);
    geometry::check_positive_field(list, "mill.tabs.height_mm", "Tab height", m.tabs->height_mm);
    // Equality is refused as well: on 6 mm stock a 6 mm tab fails and a 5.9 mm tab passes. The
    // finite test keeps an infinite height from drawing this sentence; NaN would fail the
    // comparison anyway.
    if (std::isfinite(m.tabs->height_mm) && m.tabs->height_mm >= p.thickness_mm)
      geometry::push_field_problem_text(
          list, "mill.tabs.height_mm",
          "Tab height must be less than the thickness, or nothing is cut.");
  }
  if (m.engrave_depth_mm) {
    const double depth = *m.engrave_depth_mm;
    geometry::check_positive_field(list, "mill.engrave_depth_mm", "Engraving depth", depth);
    // Strict in the same way as the tab height: a depth equal to the thickness is already a cut
    // through.
    if (std::isfinite(depth) && depth >= p.thickness_mm)
      geometry::push_field_problem_text(
          list, "mill.engrave_depth_mm",
          "Engraving depth must be less than the thickness, or the lines cut through.");
  }
  // At most one of the two sentences below is given, since a skin as thick as the stock makes the
  // question of the last lap pointless.
  if (m.onion_skin) {
    const double skin = m.onion_skin->thickness_mm;
    geometry::check_positive_field(list, "mill.onion_skin.thickness_mm", "Skin thickness", skin);
    const bool as_thick_as_stock = std::isfinite(skin) && skin >= p.thickness_mm;
    if (as_thick_as_stock) {
      // Applies with or without a final pass, unlike the sum tested below.
      geometry::push_field_problem_text(
          list, "mill.onion_skin.thickness_mm",
          "Skin thickness must be less than the thickness, or nothing is roughed out.");
    } else if (m.onion_skin->final_pass && m.breakthrough_mm + skin > m.step_down_mm) {
      // The last lap cuts the skin and the breakthrough at once.
      geometry::push_field_problem_text(
          list, "mill.onion_skin.thickness_mm",
          "Skin thickness and the cut past the stock together must be at most the depth per "
          "pass, so the last lap cuts no deeper than the others.");
    }
  }
}

void check_waterjet(field_problem_list& list, const ProcessPreset& p) {
  geometry::check_positive_field(list, "kerf_mm", "Kerf", p.kerf_mm);
  // As in check_laser, the kerf is judged first and the return protects the read of the quality
  // below.
  if (!p.waterjet) {
    geometry::push_field_problem_text(list, "waterjet",
                                      "A waterjet preset needs its quality, 1 to 5.");
    return;
  }
  if (p.waterjet->quality < 1 || p.waterjet->quality > 5)
    geometry::push_field_problem_text(list, "waterjet.quality",
                                      "Quality must be from 1 (rough) to 5 (fine).");
}

// Runs exactly one block for a valid process. There is no default branch, so a new enumerator
// needs its own case here, or its presets would pass without a process check.
void check_process_block(field_problem_list& list, const ProcessPreset& p) {
  switch (p.process) {
    case Process::Plasma:
      check_plasma(list, p);
      return;
    case Process::Laser:
      check_laser(list, p);
      return;
    case Process::Mill:
      check_mill(list, p);
      return;
    case Process::Waterjet:
      check_waterjet(list, p);
      return;
  }
}

// Applies to every process, so a mill preset also needs a positive feed and a valid lead-in. The
// optional plunge_mm_min here is separate from mill.plunge_mm_min, which check_mill requires.
void check_feeds_heights_and_leads(field_problem_list& list, const ProcessPreset& p) {
  geometry::check_positive_field(list, "feed_mm_min", "Feed rate", p.feed_mm_min);
  geometry::check_non_negative_field(list, "pierce_delay_s", "Pierce delay", p.pierce_delay_s);
  if (p.pierce_height_mm)
    geometry::check_positive_field(list, "pierce_height_mm", "Pierce height", *p.pierce_height_mm);
  if (p.cut_height_mm)
    geometry::check_positive_field(list, "cut_height_mm", "Cut height", *p.cut_height_mm);
  if (p.plunge_mm_min)
    geometry::check_positive_field(list, "plunge_mm_min", "Plunge rate", *p.plunge_mm_min);
  if (p.thc_volts) geometry::check_positive_field(list, "thc_volts", "THC voltage", *p.thc_volts);
  check_lead_fields(list, "lead_in", "Lead-in", p.lead_in);
  if (p.lead_out) check_lead_fields(list, "lead_out", "Lead-out", *p.lead_out);
}

// The feed is a percentage, so 100 is accepted and 0 is refused. The nested leads reuse
// check_lead_fields with a longer key, giving paths such as "small_holes.lead_in.length_mm".
void check_small_holes(field_problem_list& list, const SmallHoles& s) {
  geometry::check_positive_field(list, "small_holes.max_size_mm", "Small hole size",
                                 s.max_size_mm);
  if (!above_and_at_most(s.feed_percent, 0.0, 100.0))
    geometry::push_field_problem_text(list, "small_holes.feed_percent",
                                      "Small hole feed must be more than 0% and at most 100%.");
  check_lead_fields(list, "small_holes.lead_in", "Small hole lead-in", s.lead_in);
  if (s.lead_out)
    check_lead_fields(list, "small_holes.lead_out", "Small hole lead-out", *s.lead_out);
}

// Each row against every earlier row: quadratic, and bevel tables hold a
// handful of rows. Earlier rows count whether or not they passed their own
// checks, so only the first row of a run of equal angles goes unreported.
bool repeats_earlier_angle(const std::vector<BevelRow>& rows, std::size_t i) {
  for (std::size_t j = 0; j < i; ++j) {
    // Angles up to 0.01 degrees apart count as equal. With rows at 30.000, 30.008 and 30.016 the
    // third is reported because of the second, though it is 0.016 from the first. A NaN angle
    // matches nothing and is left to the range check.
    if (std::fabs(rows[i].angle_deg - rows[j].angle_deg) <= 0.01) return true;
  }
  return false;
}

// An empty table adds no problems. One row can put two entries on its angle_deg, for example a
// second row at 70° after a first at 70°: one for the range and one for the repeat.
void check_bevel_rows(field_problem_list& list, const std::vector<BevelRow>& rows) {
  constexpr std::string_view angle_range =
      "A bevel row's angle and tilt must be more than 0° and at most 60°.";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const BevelRow& row = rows[i];
    // Row numbers in the paths count from 0, so the second row's tilt is "bevel[1].tilt_deg".
    auto key = [i](std::string_view field) { return fmt::format("bevel[{}].{}", i, field); };
    if (!above_and_at_most(row.angle_deg, 0.0, 60.0))
      geometry::push_field_problem_text(list, key("angle_deg"), angle_range);
    if (!above_and_at_most(row.tilt_deg, 0.0, 60.0))
      geometry::push_field_problem_text(list, key("tilt_deg"), angle_range);
    geometry::check_positive_field(list, key("kerf_mm"), "Bevel kerf", row.kerf_mm);
    geometry::check_positive_field(list, key("feed_mm_min"), "Bevel feed", row.feed_mm_min);
    // Only finiteness is asked of the offset, so zero and negative offsets are accepted.
    if (!std::isfinite(row.offset_mm))
      geometry::push_field_problem_text(list, key("offset_mm"),
                                        "A bevel row's offset must be a number.");
    if (repeats_earlier_angle(rows, i))
      geometry::push_field_problem_text(list, key("angle_deg"),
                                        "Each bevel row needs its own angle.");
  }
}

void check_margins_and_spacing(field_problem_list& list, const ProcessPreset& p) {
  geometry::check_non_negative_field(list, "overcut_mm", "Overcut", p.overcut_mm);
  geometry::check_non_negative_field(list, "edge_margin_mm", "Edge margin", p.edge_margin_mm);
  // A NaN cut width fails too: no comparison with NaN holds.
  const double spacing = p.part_spacing_mm;
  // Spacing equal to the cut width is enough. The finite test is needed for infinity, which would
  // satisfy the comparison.
  if (!std::isfinite(spacing) || !(spacing >= preset_cut_width_mm(p))) {
    // The sentence follows the process alone, also for a Mill preset that
    // lacks its mill settings and so is measured against its kerf.
    geometry::push_field_problem_text(list, "part_spacing_mm",
                                      p.process == Process::Mill
                                          ? "Part spacing must be at least the tool diameter."
                                          : "Part spacing must be at least the kerf width.");
  }
}

}  // namespace

// Builds both paths and labels from the caller's stems: "lead_in" and "Lead-in" give
// "lead_in.length_mm" and "Lead-in length". A kind other than Arc takes the branch that allows a
// radius of 0, so a new kind that needs a radius must be added to the test.
void check_lead_fields(field_problem_list& list, std::string_view key, std::string_view label,
                       const Lead& lead) {
  geometry::check_positive_field(list, fmt::format("{}.length_mm", key),
                                 fmt::format("{} length", label), lead.length_mm);
  const std::string radius_key = fmt::format("{}.radius_mm", key);
  const std::string radius_label = fmt::format("{} radius", label);
  if (lead.kind == LeadKind::Arc)
    geometry::check_positive_field(list, radius_key, radius_label, lead.radius_mm);
  else
    geometry::check_non_negative_field(list, radius_key, radius_label, lead.radius_mm);
}

// The order of these calls is the order in which problems are reported, so moving one changes what
// a user reads first.
void check_process_preset(field_problem_list& list, const ProcessPreset& preset) {
  check_texts(list, preset);
  check_settings_fit_process(list, preset);
  check_process_block(list, preset);
  check_feeds_heights_and_leads(list, preset);
  if (preset.small_holes) check_small_holes(list, *preset.small_holes);
  check_bevel_rows(list, preset.bevel);
  check_margins_and_spacing(list, preset);
}

// save_preset_file refuses a preset when this list has a single entry, so a stricter rule also
// stops give_presets_their_machine at the first stored preset that breaks it.
field_problem_list validate_process_preset(const ProcessPreset& preset) {
  field_problem_list list = geometry::new_field_problem_list("");
  check_process_preset(list, preset);
  return list;
}

}  // namespace torvane::core
