/*
 * Frees a collector slot by searching for its entity, since slots are indexed by key; the first
 * match ends the search.
 */
#include "collision/hazard_collector.hpp"

namespace torvane::collision::inner {

void remove_entity(HazardCollector& c, const HazardEntity& entity) {
  for (std::size_t i = 0; i < c.entries_.size(); ++i) {
    HazardCollector::Slot& s = c.entries_[i];
    if (s.occupied && s.entity == entity) {
      // The mask bit stays set, as other slots may share it.
      s.occupied = false;
      --c.len_;
      return;
    }
  }
  fatal("HazardEntity not found in collector");
}

}  // namespace torvane::collision::inner
