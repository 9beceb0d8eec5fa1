// The orders the block planners put their timed records in: the events of
// the self-check's backward replay and the links between grid cells, both
// latest cut first, records with equal timestamps in the order they came.
#pragma once

#include <compare>
#include <cstdint>
#include <variant>
#include <vector>

namespace torvane::cam {

// When a cut was made: the index of the step, then a position along it
// (compared as unsigned integers, first counter first).
struct CutTimestamp {
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  friend auto operator<=>(const CutTimestamp&, const CutTimestamp&) = default;
};

// Two regions of material joined until a cut separates them at `at`.
struct CellLink {
  CutTimestamp at;
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  friend bool operator==(const CellLink&, const CellLink&) = default;
};

// The last long edge of a part is cut at `at`; its cells must still hang on
// the sheet just before.
struct WholePartEvent {
  CutTimestamp at;
  std::vector<std::uint64_t> cells;
  friend bool operator==(const WholePartEvent&, const WholePartEvent&) = default;
};
// The last edge of a part is cut at `at`; the region beyond it must still
// hang on the sheet just before.
struct FinalEdgeEvent {
  CutTimestamp at;
  std::uint64_t far_region = 0;
  friend bool operator==(const FinalEdgeEvent&, const FinalEdgeEvent&) = default;
};
// A pierce at `at` (second counter 0); one of the regions around it must
// still hang on the sheet.
struct PierceEvent {
  CutTimestamp at;
  std::vector<std::uint64_t> regions;
  friend bool operator==(const PierceEvent&, const PierceEvent&) = default;
};
using BlockEvent = std::variant<WholePartEvent, FinalEdgeEvent, PierceEvent>;

CutTimestamp event_timestamp(const BlockEvent& event);

// Stable sorts, latest timestamp first.
void order_events_latest_first(std::vector<BlockEvent>& events);
void order_links_latest_first(std::vector<CellLink>& links);

}  // namespace torvane::cam
