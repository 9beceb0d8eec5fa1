/*
 * Puts findings about a sheet into sentences a user can act on, in two halves that don't depend on
 * each other. The layout half checks the copies for conflicts and words each one as an issue with
 * a severity, a place, a copy and a part. The feature half moves pockets, drills and engravings
 * from their parts to the sheet, turns down those with an unusable depth, has the rest planned and
 * reports what the planner left out. Nothing is kept between calls; the names built while placing
 * features are what the later messages use.
 */
#include "post/generate_checks.hpp"

#include <fmt/format.h>

#include <cmath>

#include "core/files/names.hpp"
#include "geometry/feature_check.hpp"
#include "geometry/place.hpp"

namespace torvane::post {

// Returns the bare conflicts; describe_layout_finding later words them. The map only points at the
// parts, and the first of two parts with the same id is used.
std::vector<nest::LayoutConflict> check_layout_for_generate(std::span<const geometry::Part> parts,
                                                            std::span<const geometry::Instance> copies,
                                                            const geometry::Sheet& sheet,
                                                            const core::ProcessPreset& preset,
                                                            double recut_clearance_mm) {
  nest::PartMap by_id;
  for (const geometry::Part& p : parts) by_id.emplace(p.id, &p);
  // A mill passes no kerf to the check. Its tool width comes in later, when
  // describe_layout_finding weighs the gap between two copies.
  const double kerf = preset.process == core::Process::Mill ? 0.0 : preset.kerf_mm;
  const nest::LayoutCheckContext ctx = nest::layout_check_context(sheet, preset.edge_margin_mm, preset.part_spacing_mm,
                                                                  recut_clearance_mm, kerf);
  nest::OverlapShapeCache cache;
  return nest::check_overlaps(cache, by_id, copies, ctx);
}

// The kind of conflict picks the sentence, and for some kinds the gap then decides between Error
// and Warning. An Error here blocks the sheet in generate_sheet, so that choice decides whether it
// can be cut.
geometry::Issue describe_layout_finding(const nest::LayoutConflict& f, std::span<const geometry::Part> parts,
                                        std::span<const geometry::Instance> copies,
                                        const core::ProcessPreset& preset, double recut_clearance_mm,
                                        core::WorkUnits units) {
  using geometry::IssueCode;
  using geometry::Severity;
  auto length = [&](double mm) { return core::length_text_in_units(mm, units); };
  // A conflict may come without a second copy; the null pointer then stands for it.
  auto pair_name = [&] {
    return core::part_name_for_message_owned(f.instance_id, f.other_id ? &*f.other_id : nullptr, copies, parts);
  };
  auto name = [&] { return core::part_name_for_message(f.instance_id, copies, parts); };
  geometry::Issue issue;
  switch (f.kind) {
    case nest::ConflictKind::Overlap:
      issue = {Severity::Error, IssueCode::Overlap, fmt::format("{} overlap. Move them apart.", pair_name())};
      break;
    case nest::ConflictKind::TooClose: {
      const double width = core::preset_cut_width_mm(preset);
      // A gap narrower than the cut means the parts get damaged, a wider one only breaks the
      // spacing wish. With a 1.5 mm kerf and 5 mm spacing, 1.2 mm is an Error and 3 mm a Warning;
      // exactly 1.5 mm is a Warning too.
      if (f.gap_mm < width) {
        issue = {Severity::Error, IssueCode::SpacingTooSmall,
                 fmt::format("{} are {} apart, less than the {} {}, so the cut would damage them. Move them apart.",
                             pair_name(), length(f.gap_mm), length(width),
                             preset.process == core::Process::Mill ? "tool" : "kerf")};
      } else {
        issue = {Severity::Warning, IssueCode::SpacingTooSmall,
                 fmt::format("{} are {} apart, closer than the {} part spacing.", pair_name(), length(f.gap_mm),
                             length(preset.part_spacing_mm))};
      }
      break;
    }
    case nest::ConflictKind::OffSheet:
      issue = {Severity::Error, IssueCode::OutsideSheet,
               fmt::format("{} goes past the sheet edge. Move it onto the sheet.", name())};
      break;
    case nest::ConflictKind::InMargin:
      issue = {Severity::Warning, IssueCode::OutsideSheet,
               fmt::format("{} is inside the {} edge margin.", name(), length(preset.edge_margin_mm))};
      break;
    case nest::ConflictKind::EarlierCut:
      // Zero or less means the copy touches or covers the earlier cut, where material is missing.
      // A positive gap is merely closer than the clearance.
      if (f.gap_mm <= 0.0) {
        issue = {Severity::Error, IssueCode::EarlierCut,
                 fmt::format("{} sits where this piece was already cut. Move it onto solid steel.", name())};
      } else {
        issue = {Severity::Warning, IssueCode::EarlierCut,
                 fmt::format("{} is {} from where this piece was already cut, closer than the {} clearance. A sheet "
                             "put back on the table may sit a little off.",
                             name(), length(f.gap_mm), length(recut_clearance_mm))};
      }
      break;
    case nest::ConflictKind::KerfApart:
      issue = {Severity::Warning, IssueCode::SpacingTooSmall,
               fmt::format("{} are a kerf apart but not in a full block, so the edge they share would be cut twice. "
                           "Arrange again with Share Cuts on, or move them apart.",
                           pair_name())};
      break;
  }
  // The cases above set only severity, code and text, so place and ids are filled in here for all
  // of them. This has to follow the switch, as an assignment there replaces the whole issue.
  issue.at = f.at;
  issue.instance_id = f.instance_id;
  // Finds the part through the copy; when no copy has the id, the part is left empty.
  for (const geometry::Instance& c : copies) {
    if (c.id == f.instance_id) {
      issue.part_id = c.part_id;
      break;
    }
  }
  return issue;
}

// Gives one issue per finding in the same order, with lengths written in the display units.
std::vector<geometry::Issue> layout_findings_to_issues(std::span<const nest::LayoutConflict> findings,
                                                       std::span<const geometry::Part> parts,
                                                       std::span<const geometry::Instance> copies,
                                                       const core::ProcessPreset& preset, double recut_clearance_mm,
                                                       core::WorkUnits display_units) {
  std::vector<geometry::Issue> out;
  out.reserve(findings.size());
  for (const nest::LayoutConflict& f : findings) {
    out.push_back(describe_layout_finding(f, parts, copies, preset, recut_clearance_mm, display_units));
  }
  return out;
}

namespace {

std::string_view feature_word(geometry::FeatureKind kind) {
  switch (kind) {
    case geometry::FeatureKind::Pocket: return "Pocket";
    case geometry::FeatureKind::Drill: return "Drill";
    case geometry::FeatureKind::Engrave: return "Engraving";
  }
  // Only a value outside the enumeration gets this far.
  return "Pocket";
}

std::string lower_word(geometry::FeatureKind kind) {
  std::string w(feature_word(kind));
  // Shifts one ASCII capital, P to p for instance, so each word above must start with a letter
  // from A to Z.
  w[0] = static_cast<char>(w[0] - 'A' + 'a');
  return w;
}

}  // namespace

// Places every feature once for each placed copy, so a part with 2 pockets placed 3 times gives 6
// entries.
std::vector<PlacedFeature> placed_features_of_copies(const std::vector<PlacedCopy>& copies) {
  std::vector<PlacedFeature> out;
  for (const PlacedCopy& c : copies) {
    if (!c.part || !c.instance.placed) continue;
    const geometry::Part& part = *c.part;
    const geometry::Placement& at = *c.instance.placed;
    // The middle of the part's bounding box, (50, 20) for a box from (0, 0) to (100, 40). Outline
    // and islands must be placed with the same centre, or they would shift against each other.
    const kernel::P centre{(part.bbox.min.x + part.bbox.max.x) / 2, (part.bbox.min.y + part.bbox.max.y) / 2};
    // One counter per kind, started afresh for each copy. The kind's value is the index, so a
    // fourth kind needs a longer array.
    std::size_t counts[3] = {0, 0, 0};
    for (const geometry::Feature& f : part.features) {
      // Pocket, drill, pocket become Pocket 1, Drill 1, Pocket 2. Features named by their layer
      // are counted as well, so the numbers in messages can have gaps.
      const std::size_t n = ++counts[static_cast<std::size_t>(f.kind)];
      PlacedFeature p;
      p.depth_mm = f.depth_mm;
      p.outline = geometry::place_polyline(at, centre, f.outline);
      for (const geometry::Contour& island : f.islands) p.islands.push_back(geometry::place_polyline(at, centre, island.pline));
      p.copy = c.instance.id;
      p.kind = f.kind;
      p.on_layer = !f.layer.empty();
      p.name = p.on_layer ? fmt::format("The {} on layer {} in {}", lower_word(f.kind), f.layer, part.name)
                          : fmt::format("{} {} in {}", feature_word(f.kind), n, part.name);
      out.push_back(std::move(p));
    }
  }
  return out;
}

void push_feature_issue(std::vector<geometry::Issue>& issues, const PlacedFeature& feature,
                        geometry::Severity severity, std::string message) {
  // Copies of one part give their features the same names and so the same text. Only the first is
  // kept, and its copy and place are the ones shown.
  for (const geometry::Issue& i : issues) {
    if (i.message == message) return;
  }
  geometry::Issue issue{severity, geometry::IssueCode::FeaturesLeftOut, std::move(message), std::nullopt,
                        feature.copy, std::nullopt};
  // Points at the first vertex of the outline; an outline without vertices leaves the issue
  // without a place.
  if (!feature.outline.vertices.empty()) issue.at = kernel::P{feature.outline.vertices.front().x,
                                                              feature.outline.vertices.front().y};
  issues.push_back(std::move(issue));
}

// Sorts features by depth, plans the good ones and returns their steps. A bad depth is an Error
// that later holds the program back, yet the loop goes on, so all bad features are reported in one
// run.
std::vector<cam::ToolpathOp> check_milled_features(const core::ProcessPreset& preset,
                                                   const core::MachineProfile& machine,
                                                   const cam::MillParams& params,
                                                   std::span<const PlacedFeature> features,
                                                   std::vector<geometry::Issue>& issues,
                                                   const FeaturePlanner& plan) {
  if (!preset.mill) return {};
  auto length = [&](double mm) { return core::length_text_in_units(mm, machine.display_units); };
  const double t = params.thickness_mm;
  std::vector<PlacedFeature> kept;
  for (const PlacedFeature& f : features) {
    if (f.depth_mm) {
      const double d = *f.depth_mm;
      // Written as a negated condition so that a depth that isn't a number fails it too.
      if (!(std::isfinite(d) && d > 0.0)) {
        push_feature_issue(issues, f, geometry::Severity::Error,
                           fmt::format("{} has a depth of {}. Double click the part to set one more than 0.", f.name,
                                       std::isfinite(d) ? length(d) : fmt::format("{}", d)));
      } else if (d < t) {
        // Must be less than the stock: in 18 mm stock a 17.9 mm pocket is kept, while one of 18 mm
        // is turned down, as is a drill of that depth. Cutting through is asked for by other means
        // than a depth.
        kept.push_back(f);
      } else if (f.kind == geometry::FeatureKind::Drill) {
        push_feature_issue(issues, f, geometry::Severity::Error,
                           fmt::format("{} is {} deep, but the stock is only {} thick. Double click the part and clear "
                                       "its depth to drill it through.",
                                       f.name, length(d), length(t)));
      } else {
        push_feature_issue(issues, f, geometry::Severity::Error,
                           fmt::format("{} is {} deep, but the stock is only {} thick. Double click the part to make it "
                                       "shallower, or to cut it through.",
                                       f.name, length(d), length(t)));
      }
    } else if (f.kind == geometry::FeatureKind::Drill) {
      kept.push_back(f);  // drilled through
    } else if (f.on_layer) {
      // Drills without a depth were kept above, so only pockets and engravings get here and two
      // layer names are enough.
      push_feature_issue(issues, f, geometry::Severity::Error,
                         fmt::format("{} has no depth. Double click the part to set one, or name its layer with one, "
                                     "such as {}_6mm.",
                                     f.name, f.kind == geometry::FeatureKind::Pocket ? "POCKET" : "ENGRAVE"));
    } else {
      push_feature_issue(issues, f, geometry::Severity::Error,
                         fmt::format("{} has no depth. Double click the part to set one.", f.name));
    }
  }
  if (kept.empty() || !plan) return {};
  // A 6 mm tool without a stepover of its own takes 40 percent, which is 2.4 mm.
  const double stepover = preset.mill->tool_diameter_mm * preset.mill->stepover_pct.value_or(40.0) / 100.0;
  FeaturePlan planned = plan(kept, params, preset.feed_mm_min, stepover,
                             machine.cut_direction == core::CutDirection::Climb);
  const std::string tool = length(preset.mill->tool_diameter_mm);
  // The index counts within the kept features and not within all of them, so the planner must
  // leave their order alone.
  for (const auto& [index, problem] : planned.left_out) {
    // An index beyond the list has no feature to name and is passed over.
    if (index >= kept.size()) continue;
    const PlacedFeature& f = kept[index];
    std::string message;
    switch (problem) {
      case FeatureProblem::TooNarrow:
        message = fmt::format("{} is narrower than the {} tool, so Torvane left it out. Use a preset with a smaller "
                              "tool, or double click the part to delete it.",
                              f.name, tool);
        break;
      case FeatureProblem::BadIslands: message = geometry::pocket_skipped_message(f.name); break;
      case FeatureProblem::TooBig:
        message = fmt::format("{} is too big to clear with a {} tool at this stepover, so Torvane left it out. Turn "
                              "Pocket Stepover up in the preset, or use a larger tool.",
                              f.name, tool);
        break;
      case FeatureProblem::NotRound:
        message = fmt::format("{} isn't round, so Torvane can't drill it and left it out. Make it a pocket, or "
                              "redraw it as a circle in CAD.",
                              f.name);
        break;
    }
    // Only a Warning: the sheet can still be cut, just without this feature.
    push_feature_issue(issues, f, geometry::Severity::Warning, std::move(message));
  }
  // The steps are a member of a local, which isn't moved by itself on return, so the move is
  // spelled out to avoid a copy.
  return std::move(planned.steps);
}

}  // namespace torvane::post
