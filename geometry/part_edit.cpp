/*
 * Checks a set of shape changes against a part and builds the changed part from it. Both entry
 * points only read the old part, and positions in the edit refer to its lists, so the builder
 * fills fresh lists instead of erasing in place. Holes and open lines are sorted first, because
 * what leaves decides which issues go and what joins the marks and features. Cut marks and
 * features then add to the holes, and bevels are filtered last, against the finished hole list.
 */
#include "geometry/part_edit.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>
#include <utility>

#include "geometry/bevel.hpp"
#include "geometry/feature_check.hpp"

namespace torvane::geometry {

namespace {

constexpr std::string_view depth_message = "A depth must be more than 0.";
constexpr std::string_view missing_message =
    "Something you picked isn't on the part any more. Close the part editor and open it again.";
constexpr std::string_view islands_kind_message =
    "A pocket with islands stays a pocket. Delete it to change it.";
constexpr std::string_view cut_open_message = "Only a closed shape can be cut through.";
constexpr std::string_view cut_islands_message =
    "A pocket with islands can't be cut through. Delete it instead.";
constexpr std::string_view pocket_open_message = "Only a closed shape can be a pocket.";
constexpr std::string_view drill_round_message = "Only a round shape can be drilled.";

// Issues of an open line or hole that leaves the part lie within this of it.
constexpr double leaving_issue_reach = 0.025;

// Both sides are widened to 64 bits, so 32-bit hole ids and list positions compare without
// truncation.
template <class T, class U>
bool listed(const std::vector<T>& list, U value) {
  return std::ranges::any_of(list, [&](const T& x) {
    return static_cast<std::uint64_t>(x) == static_cast<std::uint64_t>(value);
  });
}

// The pointer refers into the edit's own list, so it holds only while that list is unchanged.
const MillShape* first_mill(const std::vector<MillShape>& list, std::uint64_t at) {
  const auto it = std::ranges::find(list, at, &MillShape::at);
  return it == list.end() ? nullptr : &*it;
}

// Messages gathered once each, in the order first found.
struct Messages {
  std::vector<std::string> list;
  void add(std::string_view text) {
    if (std::ranges::find(list, text) == list.end()) list.emplace_back(text);
  }
};

void check_kind(Messages& out, const kernel::Pline& pl, FeatureKind kind) {
  switch (kind) {
    case FeatureKind::Pocket:
      if (!pl.closed) out.add(pocket_open_message);
      break;
    case FeatureKind::Drill:
      if (!pline_as_circle(pl)) out.add(drill_round_message);
      break;
    case FeatureKind::Engrave:
      break;
  }
}

bool depth_is_valid(const MillShape& m) {
  // A missing depth passes; NaN and infinity fail the finite test, which a bare comparison with 0
  // would not do for infinity.
  return !m.depth_mm || (std::isfinite(*m.depth_mm) && *m.depth_mm > 0.0);
}

const Contour* find_hole(const Part& part, std::uint64_t id) {
  for (const Contour& hole : part.holes) {
    if (hole.id == id) return &hole;
  }
  return nullptr;
}

// Turned clockwise (inverted unless its signed area is negative).
kernel::Pline clockwise(kernel::Pline pl) {
  // The negated test also inverts an outline whose area is 0 or NaN.
  if (!(kernel::pline_signed_area(pl) < 0.0)) kernel::pline_invert(pl);
  return pl;
}

// A closed pocket or drill outline runs counter-clockwise; an engraving keeps
// the direction it was drawn in.
void orient_feature(Feature& f) {
  if (f.kind == FeatureKind::Engrave || !f.outline.closed) return;
  if (kernel::pline_signed_area(f.outline) < 0.0) kernel::pline_invert(f.outline);
}

Feature new_feature(const MillShape& m, const kernel::Pline& pl) {
  Feature f;
  f.kind = m.kind;
  f.depth_mm = m.depth_mm;
  f.outline = pl;
  orient_feature(f);
  return f;
}

// Tells whether an issue goes away with the shapes that leave. The flags are indexed by the old
// open line positions, so they must be as long as that list. An issue of another code, or one
// without a position, stays.
bool issue_leaves(const Issue& issue, const Part& part, const std::vector<const Contour*>& holes,
                  const std::vector<bool>& open_line_leaves) {
  if (issue.code != IssueCode::OpenContour || !issue.at) return false;
  const kernel::P at = *issue.at;
  for (std::size_t i = 0; i < part.open_lines.size(); ++i) {
    if (!open_line_leaves[i]) continue;
    const kernel::P d = at - part.open_lines[i].at;
    // Squared lengths are compared, which saves the root.
    if (d.x * d.x + d.y * d.y <= leaving_issue_reach * leaving_issue_reach) return true;
  }
  for (const Contour* hole : holes) {
    // A hole is measured to the nearest point of its outline, whereas an open line is measured to
    // its single stored position.
    const auto cp = kernel::pline_closest_point(hole->pline, at);
    if (cp && cp->distance <= leaving_issue_reach) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> check_part_edit(const Part& part, const PartEdit& edit) {
  Messages out;
  // The loop goes over pointers so that the lists aren't copied. One bad depth is enough, since
  // the sentence is the same for each.
  for (const auto* list : {&edit.mill_holes, &edit.mill_marks, &edit.mill_open_lines,
                           &edit.mill_features}) {
    if (!std::ranges::all_of(*list, depth_is_valid)) {
      out.add(depth_message);
      break;
    }
  }
  for (const MillShape& m : edit.mill_holes) {
    const Contour* hole = find_hole(part, m.at);
    if (!hole) {
      out.add(missing_message);
    } else {
      check_kind(out, hole->pline, m.kind);
    }
  }
  for (const MillShape& m : edit.mill_marks) {
    // The range test comes before the indexing, so a position past the end gives a message and is
    // never read.
    if (m.at >= part.marks.size()) {
      out.add(missing_message);
    } else {
      check_kind(out, part.marks[m.at].pline, m.kind);
    }
  }
  for (const MillShape& m : edit.mill_open_lines) {
    if (m.at >= part.open_lines.size()) {
      out.add(missing_message);
    } else {
      check_kind(out, part.open_lines[m.at].pline, m.kind);
    }
  }
  for (const MillShape& m : edit.mill_features) {
    if (m.at >= part.features.size()) {
      out.add(missing_message);
      continue;
    }
    const Feature& f = part.features[m.at];
    // A pocket with islands may still get a new depth as long as its kind stays Pocket. Otherwise
    // this sentence replaces the general kind check.
    if (!f.islands.empty() && m.kind != FeatureKind::Pocket) {
      out.add(islands_kind_message);
      continue;
    }
    check_kind(out, f.outline, m.kind);
  }
  for (std::uint64_t at : edit.cut_features) {
    if (at >= part.features.size()) {
      out.add(missing_message);
    } else if (!part.features[at].outline.closed) {
      out.add(cut_open_message);
    } else if (!part.features[at].islands.empty()) {
      out.add(cut_islands_message);
    }
  }
  if (edit.bevels) {
    for (const EdgeBevel& entry : *edit.bevels) {
      // Contours are looked up in the old part, so a bevel on a hole that this same edit removes
      // passes here and is dropped when the part is built.
      const Contour* contour = entry.contour == part.outer.id ? &part.outer
                                                              : find_hole(part, entry.contour);
      // A closed outline has one segment per vertex, so with 4 vertices the segments 0 to 3 are
      // accepted and 4 is refused. An entry without a segment needs only its contour.
      if (!contour || (entry.segment && *entry.segment >= contour->pline.vertices.size())) {
        out.add(missing_message);
      }
      for (const std::string& m : check_bevel(entry.bevel)) out.add(m);
    }
  }
  // A member of a local isn't moved implicitly on return, so without the move the list would be
  // copied.
  return std::move(out.list);
}

Part apply_part_edit(const Part& part, const PartEdit& edit, const base::Uuid& new_id) {
  // What becomes of each hole and open line.
  std::vector<const Contour*> leaving_holes;
  std::vector<Contour> holes;
  std::vector<Mark> marks_from_holes;
  std::vector<Feature> features_from_holes;
  std::uint32_t next_id = part.outer.id;
  // When a hole is named in several lists, the first branch that matches wins: delete, then mill,
  // then mark. Each hole therefore ends up in one place at most.
  for (const Contour& hole : part.holes) {
    // Leaving holes count too. With outer id 1 and holes 2 and 5, new holes start at 6 even if
    // hole 5 is deleted.
    next_id = std::max(next_id, hole.id);
    if (listed(edit.holes, hole.id)) {
      // These pointers stay valid because the old part isn't changed while they are in use.
      leaving_holes.push_back(&hole);
    } else if (const MillShape* m = first_mill(edit.mill_holes, hole.id)) {
      leaving_holes.push_back(&hole);
      features_from_holes.push_back(new_feature(*m, hole.pline));
    } else if (listed(edit.mark_holes, hole.id)) {
      leaving_holes.push_back(&hole);
      marks_from_holes.push_back(Mark{hole.pline});
    } else {
      holes.push_back(hole);
    }
  }
  ++next_id;  // no id of the old part is reused

  // Flags keep the old positions, which the shortened list of kept lines no longer has.
  std::vector<bool> open_line_leaves(part.open_lines.size(), false);
  std::vector<OpenLine> open_lines;
  std::vector<Mark> marks_from_open_lines;
  std::vector<Feature> features_from_open_lines;
  for (std::size_t i = 0; i < part.open_lines.size(); ++i) {
    const OpenLine& line = part.open_lines[i];
    if (listed(edit.open_lines, i)) {
      open_line_leaves[i] = true;
    } else if (const MillShape* m = first_mill(edit.mill_open_lines, i)) {
      open_line_leaves[i] = true;
      features_from_open_lines.push_back(new_feature(*m, line.pline));
    } else if (listed(edit.mark_open_lines, i)) {
      open_line_leaves[i] = true;
      marks_from_open_lines.push_back(Mark{line.pline});
    } else {
      open_lines.push_back(line);
    }
  }

  std::vector<Issue> issues;
  // This needs the holes and open lines fully sorted, as it reads both records of what leaves.
  for (const Issue& issue : part.issues) {
    if (!issue_leaves(issue, part, leaving_holes, open_line_leaves)) issues.push_back(issue);
  }

  std::vector<Mark> marks;
  std::vector<Feature> features_from_marks;
  for (std::size_t i = 0; i < part.marks.size(); ++i) {
    const Mark& mark = part.marks[i];
    if (listed(edit.marks, i)) continue;
    // An open mark listed for cutting is not cut; it falls through to milling, or stays a mark.
    if (listed(edit.cut_marks, i) && mark.pline.closed) {
      // New ids are handed out in list order, cut marks before cut features. The outline is turned
      // clockwise, the direction holes run in.
      holes.push_back(Contour{next_id++, clockwise(mark.pline), ContourRole::Hole});
    } else if (const MillShape* m = first_mill(edit.mill_marks, i)) {
      features_from_marks.push_back(new_feature(*m, mark.pline));
    } else {
      marks.push_back(mark);
    }
  }
  // Kept marks come first in their old order, followed by those made from holes and then those
  // from open lines.
  std::ranges::move(marks_from_holes, std::back_inserter(marks));
  std::ranges::move(marks_from_open_lines, std::back_inserter(marks));

  std::vector<Feature> features;
  for (std::size_t i = 0; i < part.features.size(); ++i) {
    const Feature& f = part.features[i];
    if (listed(edit.features, i)) continue;
    // As with marks, cutting wins over milling. An open outline or one with islands is not cut, so
    // the islands are not lost.
    if (listed(edit.cut_features, i) && f.outline.closed && f.islands.empty()) {
      holes.push_back(Contour{next_id++, clockwise(f.outline), ContourRole::Hole});
    } else if (const MillShape* m = first_mill(edit.mill_features, i)) {
      // Starting from a copy keeps the islands, which a feature built afresh from its outline
      // would lose.
      Feature changed = f;
      changed.kind = m->kind;
      changed.depth_mm = m->depth_mm;
      // An engraving may have been drawn clockwise, so its direction is settled again once it
      // becomes a pocket or drill.
      orient_feature(changed);
      features.push_back(std::move(changed));
    } else {
      features.push_back(f);
    }
  }
  std::ranges::move(features_from_holes, std::back_inserter(features));
  std::ranges::move(features_from_marks, std::back_inserter(features));
  std::ranges::move(features_from_open_lines, std::back_inserter(features));

  std::vector<EdgeBevel> bevels;
  // A list given by the edit replaces the old one whole, so an empty list clears the bevels, while
  // no list keeps the old ones.
  for (const EdgeBevel& entry : edit.bevels ? *edit.bevels : part.bevels) {
    // Must run before the holes are moved into the new part. Since new ids lie above the old ones,
    // an old bevel can't land on a hole cut by this edit.
    const bool kept = entry.contour == part.outer.id ||
                      std::ranges::any_of(holes, [&](const Contour& h) { return h.id == entry.contour; });
    if (kept) bevels.push_back(entry);
  }

  Part out = new_part_with_issues(new_id, part.name, part.source, part.outer, std::move(holes),
                                  std::move(issues));
  out.marks = std::move(marks);
  out.open_lines = std::move(open_lines);
  out.features = std::move(features);
  out.bevels = std::move(bevels);
  return out;
}

}  // namespace torvane::geometry
