#include "post/generate_checks.hpp"

#include <fmt/format.h>

#include "core/names.hpp"

namespace torvane::post {

std::vector<nest::LayoutConflict> check_layout_for_generate(std::span<const geometry::Part> parts,
                                                            std::span<const geometry::Instance> copies,
                                                            const geometry::Sheet& sheet,
                                                            const core::ProcessPreset& preset,
                                                            double recut_clearance_mm) {
  nest::PartMap by_id;
  for (const geometry::Part& p : parts) by_id.emplace(p.id, &p);
  const double kerf = preset.process == core::Process::Mill ? 0.0 : preset.kerf_mm;
  const nest::LayoutCheckContext ctx = nest::layout_check_context(sheet, preset.edge_margin_mm, preset.part_spacing_mm,
                                                                  recut_clearance_mm, kerf);
  nest::OverlapShapeCache cache;
  return nest::check_overlaps(cache, by_id, copies, ctx);
}

geometry::Issue describe_layout_finding(const nest::LayoutConflict& f, std::span<const geometry::Part> parts,
                                        std::span<const geometry::Instance> copies,
                                        const core::ProcessPreset& preset, double recut_clearance_mm,
                                        core::WorkUnits units) {
  using geometry::IssueCode;
  using geometry::Severity;
  auto length = [&](double mm) { return core::length_text_in_units(mm, units); };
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
  issue.at = f.at;
  issue.instance_id = f.instance_id;
  for (const geometry::Instance& c : copies) {
    if (c.id == f.instance_id) {
      issue.part_id = c.part_id;
      break;
    }
  }
  return issue;
}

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

}  // namespace torvane::post
