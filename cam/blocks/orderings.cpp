/*
 * Both sorts compare with a strict greater-than, so records with equal timestamps count as
 * equivalent and the stable sort keeps their order; one generic visitor reads `at` from every
 * event kind.
 */
#include "cam/blocks/orderings.hpp"

#include <algorithm>

namespace torvane::cam {

CutTimestamp event_timestamp(const BlockEvent& event) {
  return std::visit([](const auto& e) { return e.at; }, event);
}

void order_events_latest_first(std::vector<BlockEvent>& events) {
  std::stable_sort(events.begin(), events.end(),
                   [](const BlockEvent& a, const BlockEvent& b) { return event_timestamp(a) > event_timestamp(b); });
}

void order_links_latest_first(std::vector<CellLink>& links) {
  std::stable_sort(links.begin(), links.end(), [](const CellLink& a, const CellLink& b) { return a.at > b.at; });
}

}  // namespace torvane::cam
