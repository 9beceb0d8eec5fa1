// The second half of every import: heals and classifies a reader's cut
// contours into parts named after the file, attaches each mark line and milled
// feature to the part it lies in, checks pockets and drills, and reports what
// it leaves out in counted sentences. Pure apart from the part ids it draws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/uuid.hpp"
#include "geometry/classify.hpp"
#include "geometry/feature_check.hpp"
#include "geometry/heal.hpp"
#include "geometry/issue.hpp"
#include "geometry/part.hpp"
#include "io/import_records.hpp"
#include "kernel/box_index.hpp"
#include "kernel/pline.hpp"

namespace torvane::io {

// --- the file name ----------------------------------------------------------

// The stem and the extension of a file name's last component. The extension
// is the text after the last point; the stem the text before it. A component
// without a point, whose only point is its first character, or that is ".."
// is all stem and has no extension. Empty components and "." are passed over
// as path rules do, so a name without any other component has neither. Both
// texts have invalid UTF-8 replaced; neither is lower-cased.
struct FileNameParts {
  std::optional<std::string> stem;
  std::optional<std::string> extension;

  friend bool operator==(const FileNameParts&, const FileNameParts&) = default;
};

FileNameParts file_stem_and_extension(std::string_view name);

// The stem parts are named after: "part" when the name gives none or an
// empty one.
std::string part_stem(std::string_view name);

// --- part ids ---------------------------------------------------------------

// Where the ids of new parts come from. Tests pass a fixed sequence.
using PartIdSource = std::function<base::Uuid()>;

// A fresh random version-4 UUID. Should the kernel refuse random bytes, the
// id is made from the clock and a per-process counter instead: part ids must
// be unique, not secret, and the import cannot fail.
base::Uuid random_part_id();

// --- the step ---------------------------------------------------------------

// Turns a reader's drawing into parts and file-level issues. Never fails.
// `name` is the file's name as the caller passed it to the import.
ImportResult finish_import(ImportedDrawing drawing, std::string_view name,
                           const PartIdSource& next_id = random_part_id);

// The index of the part that holds the shape: every point of the shape
// (arcs as chords within 0.01 mm) inside the part's box, bounds included,
// and inside its outline by winding number; holes are not looked at. Of the
// parts that hold it, the first with the smallest area wins. None when no
// part holds it or the shape has no points.
std::optional<std::size_t> find_part_for_shape(std::span<const geometry::Part> parts,
                                               const kernel::Pline& shape);

// The same search over an index of the parts' boxes, for the many shapes of
// one drawing: only the parts whose box holds the shape's first point are
// tested. The parts' boxes must not change while it is used.
class PartFinder {
 public:
  explicit PartFinder(std::span<const geometry::Part> parts);
  std::optional<std::size_t> find(const kernel::Pline& shape) const;

 private:
  std::span<const geometry::Part> parts_;
  kernel::BoxIndex boxes_;
};

// One part per group, in their order: named stem, or stem-1, stem-2, ...
// when there is more than one; an OpenContour error for each open point of
// the group; the group's open lines kept.
std::vector<geometry::Part> parts_from_groups(std::vector<geometry::PartLoops> groups,
                                              std::string_view stem,
                                              const geometry::PartSource& source,
                                              const PartIdSource& next_id);

// Hole contours numbered first_id, first_id + 1, ...
std::vector<geometry::Contour> contours_from_polylines(std::vector<kernel::Pline> plines,
                                                       std::uint32_t first_id);

// One OpenContour error per point, in order, at that point (for a part).
std::vector<geometry::Issue> open_contour_issues(std::span<const kernel::P> points);

// One OpenContour error per point, in order, at that point (for the result).
std::vector<geometry::Issue> loose_open_line_issues(std::span<const kernel::P> points);

// What one feature layer gives: its features in order and the warnings made
// while reading it.
struct LayerFeatures {
  std::vector<geometry::Feature> features;
  std::vector<geometry::Issue> issues;
};

// Pocket layer: each sound group of the loops becomes a pocket with its
// islands; a group that fails the shape check is reported and dropped.
LayerFeatures pocket_features(const FeatureLayer& layer, std::vector<kernel::Pline> loops);

// Drill layer: each round loop becomes a counter-clockwise drill; the others
// are counted in one warning. A name with unread text drops every loop.
LayerFeatures drill_features(const FeatureLayer& layer, std::vector<kernel::Pline> loops);

// Engrave layer: every loop, then every open chain, becomes an engraving.
std::vector<geometry::Feature> engrave_features(const FeatureLayer& layer,
                                                std::vector<kernel::Pline> loops,
                                                std::vector<geometry::OpenChain> open_chains);

// --- the report, one issue maker per kind of finding --------------------------

// An open point of a part (Error, OpenContour, at the point).
geometry::Issue part_open_contour_issue(kernel::P at);
// Closed outlines drawn twice, the later copies left out (Warning,
// UnsupportedEntity).
geometry::Issue duplicate_outlines_issue(std::size_t count);
// Mark lines in no part (Warning, MarksLeftOut).
geometry::Issue marks_left_out_issue(std::size_t count);
// A pocket failing its shape check (Warning, FeaturesLeftOut).
geometry::Issue pocket_left_out_issue(std::string_view layer, geometry::PocketShapeFault fault);
// A drill layer whose name has unread text (Warning, FeaturesLeftOut).
geometry::Issue drill_name_issue(std::string_view layer);
// Shapes on a drill layer that are not round (Warning, FeaturesLeftOut).
geometry::Issue not_round_issue(std::size_t count, std::string_view layer);
// Open lines on a pocket or drill layer (Warning, FeaturesLeftOut).
geometry::Issue open_feature_lines_issue(std::size_t count, std::string_view layer);
// Features in no part (Warning, FeaturesLeftOut).
geometry::Issue features_outside_issue(std::size_t count);
// An open line kept with no part (Error, OpenContour, at the point).
geometry::Issue loose_open_line_issue(kernel::P at);

}  // namespace torvane::io
