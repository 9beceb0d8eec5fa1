/*
 * Turns a read drawing into parts with their marks and features, plus a list of issues.
 * finish_import heals and classifies the contours into parts first, as everything after that is
 * assigned to a part by position. A PartFinder over the finished parts then takes each mark and
 * feature to the smallest part that holds it. What fits no part is counted and reported once at
 * the end of its step, not shape by shape. The issue builders at the top hold the wording, and the
 * feature functions in the middle turn the healed lines of one layer into features of its kind.
 */
#include "io/finish_import.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "base/random.hpp"
#include "base/utf8.hpp"
#include "io/pline_make.hpp"

namespace torvane::io {

using geometry::Contour;
using geometry::ContourRole;
using geometry::Feature;
using geometry::FeatureKind;
using geometry::Issue;
using geometry::IssueCode;
using geometry::Part;
using geometry::Severity;
using kernel::P;
using kernel::Pline;

// --- the file name ----------------------------------------------------------

FileNameParts file_stem_and_extension(std::string_view name) {
  // The last component that names something: empty components (repeated or
  // trailing separators) and "." stand for no file.
  std::string_view last;
  bool found = false;
  std::size_t begin = 0;
  // Keeps overwriting `last`, so the final real component wins: "jobs//plate.dxf/." gives
  // "plate.dxf". With begin equal to the size the component is empty, and the next step ends the
  // loop.
  while (begin <= name.size()) {
    std::size_t end = name.find('/', begin);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view component = name.substr(begin, end - begin);
    if (!component.empty() && component != ".") {
      last = component;
      found = true;
    }
    begin = end + 1;
  }
  FileNameParts out;
  if (!found) return out;
  const std::size_t dot = last.rfind('.');
  // A dot in first place doesn't start an extension: ".dxf" is all stem. Otherwise the last dot
  // splits, so "a.b.dxf" gives "a.b" and "dxf", and "plate." gives an extension that is present
  // but empty.
  if (last == ".." || dot == std::string_view::npos || dot == 0) {
    out.stem = base::lossy_utf8(last);
    return out;
  }
  out.stem = base::lossy_utf8(last.substr(0, dot));
  out.extension = base::lossy_utf8(last.substr(dot + 1));
  return out;
}

// Parts need a name to show, so a path that names no file falls back to "part".
std::string part_stem(std::string_view name) {
  FileNameParts parts = file_stem_and_extension(name);
  if (!parts.stem || parts.stem->empty()) return "part";
  return std::move(*parts.stem);
}

// --- part ids ---------------------------------------------------------------

base::Uuid random_part_id() {
  // The rest of the function is only for when no random id can be had; it mixes the clock with a
  // counter instead.
  if (auto id = base::new_uuid_v4()) return *id;
  // Shared by all threads, so that two calls within one clock tick still start from different
  // numbers. Relaxed order is enough, as only the distinct values matter.
  static std::atomic<std::uint64_t> counter{0};
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  std::uint64_t state = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
  state ^= base::splitmix64_next(state) + counter.fetch_add(1, std::memory_order_relaxed);
  base::Uuid id;
  for (std::size_t half = 0; half < 2; ++half) {
    const std::uint64_t word = base::splitmix64_next(state);
    // Takes the lowest byte first by shifting, so the layout doesn't depend on the machine's byte
    // order.
    for (std::size_t i = 0; i < 8; ++i) id.bytes[half * 8 + i] = static_cast<std::uint8_t>(word >> (8 * i));
  }
  // Sets the UUID's version and variant bits over the mixed bytes, so the id has the form of
  // version 4: a sixth byte of 0xAB becomes 0x4B, and an eighth of 0xFF becomes 0xBF.
  id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0f) | 0x40);
  id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3f) | 0x80);
  return id;
}

// --- the report ---------------------------------------------------------------

namespace {

// Open contours are errors and carry the point to look at, unlike the other issues built here,
// which are warnings about the file.
Issue open_contour_error(P at, std::string message) {
  Issue issue;
  issue.severity = Severity::Error;
  issue.code = IssueCode::OpenContour;
  issue.message = std::move(message);
  issue.at = at;
  return issue;
}

// The singular form when the count is exactly 1, else the plural.
std::string_view one_or_many(std::size_t count, std::string_view one, std::string_view many) {
  return count == 1 ? one : many;
}

}  // namespace

Issue part_open_contour_issue(P at) {
  return open_contour_error(at, "This contour is open. Fix it in CAD and re-import.");
}

Issue duplicate_outlines_issue(std::size_t count) {
  return geometry::file_warning(IssueCode::UnsupportedEntity,
                                fmt::format("Removed {} duplicate {}.", count, count == 1 ? "outline" : "outlines"));
}

Issue marks_left_out_issue(std::size_t count) {
  return geometry::file_warning(IssueCode::MarksLeftOut,
                 fmt::format("{} mark {} outside every part, so Torvane left them out.", count,
                             one_or_many(count, "line is", "lines are")));
}

Issue pocket_left_out_issue(std::string_view layer, geometry::PocketShapeFault fault) {
  return geometry::file_warning(IssueCode::FeaturesLeftOut, geometry::pocket_left_out_message(layer, fault));
}

// Raised once for the layer, however many drills it holds, because the name is at fault and not a
// shape.
Issue drill_name_issue(std::string_view layer) {
  return geometry::file_warning(IssueCode::FeaturesLeftOut,
                 fmt::format("Layer {} has more in its name than a depth Torvane can read, so its drills "
                             "are left out. Name it DRILL to go through, or DRILL_8mm for 8 mm deep.",
                             layer));
}

// Four pieces of the sentence follow the count, so 1 reads "1 shape on layer X isn't round, so
// Torvane left it out" and 2 reads "2 shapes ... aren't round ... left them out".
Issue not_round_issue(std::size_t count, std::string_view layer) {
  return geometry::file_warning(IssueCode::FeaturesLeftOut,
                 fmt::format("{} {} on layer {} {} round, so Torvane left {} out. Put pockets on a layer "
                             "named POCKET and a depth, such as POCKET_6mm.",
                             count, one_or_many(count, "shape", "shapes"), layer,
                             one_or_many(count, "isn't", "aren't"), one_or_many(count, "it", "them")));
}

Issue open_feature_lines_issue(std::size_t count, std::string_view layer) {
  const std::string_view it = one_or_many(count, "it", "them");
  return geometry::file_warning(IssueCode::FeaturesLeftOut,
                 fmt::format("{} {} on layer {} {} a shape, so Torvane left {} out. Close {} in CAD and "
                             "re-import.",
                             count, one_or_many(count, "open line", "open lines"), layer,
                             one_or_many(count, "doesn't close", "don't close"), it, it));
}

Issue features_outside_issue(std::size_t count) {
  return geometry::file_warning(IssueCode::FeaturesLeftOut,
                 fmt::format("{} pocket, drill or engraving {} outside every part, so Torvane left them out.",
                             count, one_or_many(count, "feature is", "features are")));
}

Issue loose_open_line_issue(P at) {
  return open_contour_error(at, "An open line or curve isn't part of any closed shape. Fix it in CAD and re-import.");
}

// One issue for each point, in the order given, so every gap can be shown at its own place.
std::vector<Issue> open_contour_issues(std::span<const P> points) {
  std::vector<Issue> out;
  out.reserve(points.size());
  for (const P& at : points) out.push_back(part_open_contour_issue(at));
  return out;
}

std::vector<Issue> loose_open_line_issues(std::span<const P> points) {
  std::vector<Issue> out;
  out.reserve(points.size());
  for (const P& at : points) out.push_back(loose_open_line_issue(at));
  return out;
}

// --- parts --------------------------------------------------------------------

std::vector<Contour> contours_from_polylines(std::vector<Pline> plines, std::uint32_t first_id) {
  std::vector<Contour> out;
  out.reserve(plines.size());
  // Ids run on from `first_id` in list order. Both callers pass 1: a part's outer contour has id
  // 0, so its holes follow as 1, 2 and so on. Pocket islands get the Hole role too.
  std::uint32_t id = first_id;
  for (Pline& pl : plines) out.push_back(Contour{id++, std::move(pl), ContourRole::Hole});
  return out;
}

std::vector<Part> parts_from_groups(std::vector<geometry::PartLoops> groups, std::string_view stem,
                                    const geometry::PartSource& source, const PartIdSource& next_id) {
  std::vector<Part> parts;
  parts.reserve(groups.size());
  // A single group keeps the bare stem, "plate"; three become "plate-1" to "plate-3". With no
  // groups the loop doesn't run.
  const bool numbered = groups.size() != 1;
  for (std::size_t k = 0; k < groups.size(); ++k) {
    geometry::PartLoops& group = groups[k];
    std::string name = numbered ? fmt::format("{}-{}", stem, k + 1) : std::string(stem);
    // The group's outline and holes are moved out here, so the group can't be read for them
    // afterwards. Its gaps become the part's own open contour issues.
    Part part = geometry::new_part_with_issues(
        next_id(), std::move(name), source, Contour{0, std::move(group.outer), ContourRole::Outer},
        contours_from_polylines(std::move(group.holes), 1), open_contour_issues(group.gaps));
    part.open_lines = std::move(group.open_lines);
    parts.push_back(std::move(part));
  }
  return parts;
}

namespace {

// Each box is stored with the part's position in the list, so what a query returns can be used
// directly as an index.
kernel::BoxIndex part_box_index(std::span<const Part> parts) {
  std::vector<kernel::BoxEntry> entries;
  entries.reserve(parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i)
    entries.push_back(kernel::BoxEntry{parts[i].bbox, static_cast<std::uint32_t>(i)});
  return kernel::BoxIndex(entries);
}

}  // namespace

// The index keeps positions and boxes as they are now, so parts must not be added, removed,
// reordered or reshaped while the finder is in use. Adding marks or features to them is fine.
PartFinder::PartFinder(std::span<const Part> parts) : parts_(parts), boxes_(part_box_index(parts)) {}

std::optional<std::size_t> PartFinder::find(const Pline& shape) const {
  // Containment is judged at these sample points, so a curve is tested along its length and not
  // just at its vertices. A shape without points belongs to no part.
  const std::vector<P> samples = kernel::pline_points_within(shape, 0.01);
  if (samples.empty()) return std::nullopt;
  const auto holds = [&samples](const Part& part) {
    for (const P& p : samples) {
      // The box test, edges included, is the cheap one and spares most far points the walk round
      // the outline. Holes aren't looked at, so a shape lying in a part's hole still counts as
      // inside that part.
      const bool in_box = p.x >= part.bbox.min.x && p.x <= part.bbox.max.x && p.y >= part.bbox.min.y &&
                          p.y <= part.bbox.max.y;
      if (!in_box || !kernel::pline_contains_point(part.outer.pline, p)) return false;
    }
    return true;
  };
  // A part that holds the shape holds its first point in its box. Every such
  // part is tested, in part order, as the later ones may be smaller parts
  // lying in an earlier part's hole.
  std::vector<std::uint32_t> candidates;
  boxes_.query(kernel::Rect{samples.front(), samples.front()}, candidates);
  // Ascending order makes the result independent of how the index returns its hits, and on equal
  // areas the earlier part stays, as the comparison below is strict.
  std::sort(candidates.begin(), candidates.end());
  std::optional<std::size_t> found;
  for (const std::uint32_t i : candidates) {
    if (!holds(parts_[i])) continue;
    // The smallest holder wins. If a part of 400 mm² lies in the hole of one of 10000 mm², a mark
    // on the small one is inside both outlines and goes to the small one.
    if (!found || parts_[i].area_mm2 < parts_[*found].area_mm2) found = i;
  }
  return found;
}

// Builds the whole index for a single question; for many shapes, make one PartFinder and keep it.
std::optional<std::size_t> find_part_for_shape(std::span<const Part> parts, const Pline& shape) {
  return PartFinder(parts).find(shape);
}

// --- features -------------------------------------------------------------------

namespace {

// Copies the layer's name and depth into the feature, so it no longer depends on the layer once it
// sits in a part.
Feature feature_of(const FeatureLayer& layer, FeatureKind kind, Pline outline,
                   std::vector<Contour> islands = {}) {
  Feature feature;
  feature.kind = kind;
  feature.layer = layer.layer;
  feature.depth_mm = layer.depth_mm;
  feature.outline = std::move(outline);
  feature.islands = std::move(islands);
  return feature;
}

}  // namespace

LayerFeatures pocket_features(const FeatureLayer& layer, std::vector<Pline> loops) {
  LayerFeatures out;
  // Sorts the loops the same way as for parts: each group's outer loop becomes a pocket and the
  // loops inside it its islands.
  geometry::Classification groups = geometry::classify_loops(geometry::HealedGeometry{std::move(loops), {}});
  for (geometry::PartLoops& group : groups.parts) {
    std::vector<Contour> islands = contours_from_polylines(std::move(group.holes), 1);
    // Checked before the outline and islands are moved into a feature. A faulty pocket is left out
    // together with its islands and gets its own warning; the others on the layer go on.
    if (const auto fault = geometry::check_pocket_shape(group.outer, std::span<const Contour>(islands))) {
      out.issues.push_back(pocket_left_out_issue(layer.layer, *fault));
      continue;
    }
    out.features.push_back(feature_of(layer, FeatureKind::Pocket, std::move(group.outer), std::move(islands)));
  }
  return out;
}

LayerFeatures drill_features(const FeatureLayer& layer, std::vector<Pline> loops) {
  LayerFeatures out;
  // A name that can't be read in full leaves the depth in doubt, so the whole layer is refused
  // before any loop is looked at.
  if (layer.has_unread_text) {
    out.issues.push_back(drill_name_issue(layer.layer));
    return out;
  }
  std::size_t not_round = 0;
  for (Pline& loop : loops) {
    if (!geometry::pline_as_circle(loop)) {
      ++not_round;
      continue;
    }
    // Gives every drill outline the same direction, however it was drawn.
    orient_closed_pline(loop, Turning::CounterClockwise);
    out.features.push_back(feature_of(layer, FeatureKind::Drill, std::move(loop)));
  }
  // One warning with the total, after the loop, so a layer of fifty odd shapes gives one line and
  // not fifty.
  if (not_round > 0) out.issues.push_back(not_round_issue(not_round, layer.layer));
  return out;
}

// Takes everything as it comes, closed loops first and then open lines, and raises no issues: an
// engraving may be open, unlike a pocket or a drill.
std::vector<Feature> engrave_features(const FeatureLayer& layer, std::vector<Pline> loops,
                                      std::vector<geometry::OpenChain> open_chains) {
  std::vector<Feature> out;
  out.reserve(loops.size() + open_chains.size());
  for (Pline& loop : loops) out.push_back(feature_of(layer, FeatureKind::Engrave, std::move(loop)));
  for (geometry::OpenChain& chain : open_chains) {
    out.push_back(feature_of(layer, FeatureKind::Engrave, std::move(chain.pline)));
  }
  return out;
}

// --- the whole step -------------------------------------------------------------

ImportResult finish_import(ImportedDrawing drawing, std::string_view name, const PartIdSource& next_id) {
  ImportResult result;
  result.units_used = drawing.units_used;
  result.units_detected = drawing.units_detected;
  result.entities = drawing.entities;
  // The drawing's own issues come first. Later steps append, so the report runs on with
  // duplicates, marks, the feature layers, features outside and last the stray open lines.
  result.issues = std::move(drawing.issues);

  // Parts.
  geometry::HealedGeometry healed_contours = geometry::heal_geometry(std::move(drawing.contours));
  if (healed_contours.duplicate_loops > 0) {
    result.issues.push_back(duplicate_outlines_issue(healed_contours.duplicate_loops));
  }
  geometry::Classification classified = geometry::classify_loops(std::move(healed_contours));
  const geometry::PartSource source{std::string(name), std::move(drawing.sha256), drawing.units_detected};
  result.parts = parts_from_groups(std::move(classified.parts), part_stem(name), source, next_id);
  std::vector<Part>& parts = result.parts;
  // Built only now that the list of parts is complete. The steps below change marks and features
  // in `parts` but never the list itself, which the finder's positions rely on.
  const PartFinder finder(parts);

  // Marks: closed loops first, then the open lines.
  {
    geometry::HealedGeometry marks = geometry::heal_geometry(std::move(drawing.marks));
    std::size_t outside = 0;
    // Takes the polyline by value and moves it into the mark only after find has read it.
    const auto place = [&](Pline pl) {
      if (const auto k = finder.find(pl)) {
        parts[*k].marks.push_back(geometry::Mark{std::move(pl)});
      } else {
        ++outside;
      }
    };
    for (Pline& loop : marks.loops) place(std::move(loop));
    for (geometry::OpenChain& chain : marks.open_chains) place(std::move(chain.pline));
    if (outside > 0) result.issues.push_back(marks_left_out_issue(outside));
  }

  // Features, layer by layer.
  std::size_t features_outside = 0;
  for (FeatureLayer& layer : drawing.features) {
    geometry::HealedGeometry healed = geometry::heal_geometry(std::move(layer.contours));
    LayerFeatures made;
    switch (layer.kind) {
      case FeatureKind::Pocket:
        made = pocket_features(layer, std::move(healed.loops));
        break;
      case FeatureKind::Drill:
        made = drill_features(layer, std::move(healed.loops));
        break;
      case FeatureKind::Engrave:
        made.features = engrave_features(layer, std::move(healed.loops), std::move(healed.open_chains));
        // The chains have just been handed over, so the list is put back into a known empty state.
        healed.open_chains.clear();
        break;
    }
    for (Issue& issue : made.issues) result.issues.push_back(std::move(issue));
    // Pockets and drills need closed shapes, so their leftover open lines are reported per layer.
    // This also happens for a drill layer refused for its name.
    if (layer.kind != FeatureKind::Engrave && !healed.open_chains.empty()) {
      result.issues.push_back(open_feature_lines_issue(healed.open_chains.size(), layer.layer));
    }
    for (Feature& feature : made.features) {
      // Only the outline decides the part; islands lie inside it and go along. The count of misses
      // runs over all layers and gives one warning after the loop.
      if (const auto k = finder.find(feature.outline)) {
        parts[*k].features.push_back(std::move(feature));
      } else {
        ++features_outside;
      }
    }
  }
  if (features_outside > 0) result.issues.push_back(features_outside_issue(features_outside));

  // Open lines that belong to no part.
  for (Issue& issue : loose_open_line_issues(classified.stray_gaps)) result.issues.push_back(std::move(issue));
  return result;
}

}  // namespace torvane::io
