/*
 * Finds the op at which copies come loose, then goes over the ops again and compares the part
 * pierces with those points. Pierces name a copy by instance id while the working lists go by copy
 * index, so a map links the two. The nest links lead from a pierced copy to the copy around it.
 */
#include "cam/order/early_drop.hpp"

#include <map>
#include <optional>

namespace torvane::cam {

namespace {

geometry::Issue drop_warning(const PlacedPart& copy, P at, const char* message) {
  geometry::Issue i;
  i.severity = geometry::Severity::Warning;
  i.code = geometry::IssueCode::EarlyDrop;
  i.message = message;
  if (copy.part) i.part_id = copy.part->id;
  i.instance_id = copy.instance_id;
  i.at = at;
  return i;
}

}  // namespace

void check_early_drops(std::span<const ToolpathOp> ops, std::span<const PlacedPart> copies,
                       const std::vector<std::vector<PlacedContour>>& placed, std::span<const NestLink> links,
                       std::span<const geometry::GridBlock> blocks, std::vector<geometry::Issue>& issues) {
  const std::size_t n = copies.size();
  std::vector<std::optional<std::uint32_t>> outline_id(n);
  // A copy with no outer contour keeps an empty id, so no pierce counts as its outline and only a
  // block pierce can set it loose.
  for (std::size_t c = 0; c < n && c < placed.size(); ++c)
    for (const PlacedContour& k : placed[c])
      if (k.role == geometry::ContourRole::Outer) {
        outline_id[c] = k.contour_id;
        break;
      }
  const std::map<base::Uuid, std::size_t> index = copy_index_by_id(copies);
  // Keyed by the first cell's instance id, the id a block pierce is looked up by. A block without
  // cells has no front and is left out.
  std::map<base::Uuid, const std::vector<std::size_t>*> block_members;
  for (const geometry::GridBlock& b : blocks)
    if (!b.cells.empty()) block_members.emplace(copies[b.cells.front()].instance_id, &b.cells);

  const auto copy_of = [&](const Pierce& p) -> std::optional<std::size_t> {
    const auto it = index.find(p.source.instance_id);
    if (it == index.end()) return std::nullopt;
    return it->second;
  };
  const auto starts_outline = [&](std::size_t c, const Pierce& p) {
    return outline_id[c] && *outline_id[c] == p.source.contour_id;
  };

  // Where each copy comes loose.
  std::vector<std::optional<std::size_t>> drop(n);
  std::size_t outline_run = n;  // the copy whose outline the current run cuts; n: none
  for (std::size_t i = 0; i < ops.size(); ++i) {
    if (const auto* p = std::get_if<Pierce>(&ops[i])) {
      outline_run = n;
      if (p->source.contour_id == block_contour_id) {
        if (const auto it = block_members.find(p->source.instance_id); it != block_members.end())
          for (std::size_t m : *it->second)
            if (m < n && !drop[m]) drop[m] = i;
        continue;
      }
      const auto c = copy_of(*p);
      if (c && starts_outline(*c, *p)) outline_run = *c;
    } else if (std::holds_alternative<TorchOff>(ops[i])) {
      // The drop is the torch-off, not the pierce: an outline pierced at op 10 and ended at op 14
      // gives 14, so an inner pierce at op 20 is late and one at op 6 is not. A second run on the
      // same outline leaves the first drop in place.
      if (outline_run < n && !drop[outline_run]) drop[outline_run] = i;
      outline_run = n;
    }
  }

  std::vector<bool> warned(n, false);
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const auto* p = std::get_if<Pierce>(&ops[i]);
    if (!p || p->source.contour_id == block_contour_id) continue;
    const auto c = copy_of(*p);
    if (!c) continue;
    // Outline pierces are passed over, so cutting an outline in several runs raises no warning
    // here.
    if (!starts_outline(*c, *p) && drop[*c] && i >= *drop[*c] && !warned[*c]) {
      warned[*c] = true;
      issues.push_back(drop_warning(copies[*c], p->at,
                                    "A cut inside this part runs after the part is already cut loose from the "
                                    "sheet. Check the part's contours and placement before cutting."));
    }
    // This pierce may start the nested copy's outline as well as an inner cut. The parent uses the
    // same warned flag as above, so whichever check fires first gives its only warning.
    if (*c < links.size() && links[*c].nested) {
      const std::size_t parent = links[*c].parent;
      if (parent < n && drop[parent] && i >= *drop[parent] && !warned[parent]) {
        warned[parent] = true;
        issues.push_back(drop_warning(copies[parent], p->at,
                                      "A part nested inside a hole is cut after the surrounding part is already cut "
                                      "loose from the sheet. Check the layout before cutting."));
      }
    }
  }
}

}  // namespace torvane::cam
