// Issue: one problem found and reported to the user (in an imported drawing,
// a layout, a toolpath or a G-code program), with its code, severity, sentence
// and where it lies. Parts carry their issues; every checker reports in this record.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "base/uuid.hpp"
#include "kernel/pline.hpp"

namespace torvane::geometry {

// How grave an issue is.
enum class Severity {
  Error,    // the thing cannot be used as it is
  Warning,  // worth knowing, does not stop the work
};

// What an issue is about. A closed list: readers refuse any other code, so a
// value is added only together with every reader of the stored form.
enum class IssueCode {
  OpenContour,        // a contour or line that is not closed; the part is not placeable
  UnsupportedEntity,  // a drawing entity the import does not read
  UnitsMissing,       // the drawing declares no units
  Overlap,            // copies on the sheet overlap
  OutsideSheet,       // a copy lies beyond the sheet
  SpacingTooSmall,    // copies lie closer than the spacing asks
  Unplaced,           // a copy found no place
  LeadInConflict,     // a lead-in or the cuts beside a block come too close to other cuts
  HoleTooSmall,       // a hole vanishes, or falls apart, under the kerf offset
  OffsetFailed,       // a contour could not be offset by the kerf
  OutsideBed,         // a cut would leave the machine's bed
  InvalidGcode,       // a written program fails its check
  MarksLeftOut,       // mark lines that were not written
  EarlierCut,         // a cut comes too close to outlines already cut from the sheet
  TabsLeftOut,        // tabs that did not fit
  FeaturesLeftOut,    // a pocket, drill or engraving that was left out
  Bevel,              // a beveled side that cannot be cut as asked
  EarlyDrop,          // a piece is cut loose before all its cuts are done
};

struct Issue {
  Severity severity = Severity::Error;
  IssueCode code = IssueCode::OpenContour;
  std::string message;                        // the whole sentence shown to the user
  std::optional<base::Uuid> part_id;          // the part concerned
  std::optional<base::Uuid> instance_id;      // the copy concerned
  std::optional<kernel::P> at;                // where the problem lies, mm

  friend bool operator==(const Issue&, const Issue&) = default;
};

// A warning about the file as a whole: no part, copy or place.
inline Issue file_warning(IssueCode code, std::string message) {
  return Issue{Severity::Warning, code, std::move(message), std::nullopt, std::nullopt, std::nullopt};
}

}  // namespace torvane::geometry
