// The two small sets the engine's queries work with: the hazard collector
// that collecting queries fill (key -> entity, with a 64-bit mask that
// answers most misses with one bit test) and the hazard key set that
// filtered queries skip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "collision/fatal.hpp"
#include "collision/hazards.hpp"

namespace torvane::collision {

class HazardCollector;

namespace inner {
// Fatal "HazardEntity not found in collector" when no slot holds the entity.
void remove_entity(HazardCollector& c, const HazardEntity& entity);
}  // namespace inner

class HazardCollector {
 public:
  struct Slot {
    std::uint32_t version = 0;
    bool occupied = false;
    HazardEntity entity;
  };

  HazardCollector() : entries_(1) {}
  static HazardCollector with_capacity(std::size_t n) {
    HazardCollector c;
    c.entries_.reserve(n + 1);
    return c;
  }

  // A slot holding the same version gets the new entity, an older version is
  // overwritten, a newer one is kept.
  void insert(HazardKey key, const HazardEntity& entity) {
    mask_ |= std::uint64_t{1} << (key.index % 64);
    if (key.index >= entries_.size()) entries_.resize(std::size_t{key.index} + 1);
    Slot& s = entries_[key.index];
    if (s.occupied) {
      if (s.version > key.version) return;
    } else {
      ++len_;
    }
    s.version = key.version;
    s.occupied = true;
    s.entity = entity;
  }

  bool contains(HazardKey key) const {
    if (!(mask_ & (std::uint64_t{1} << (key.index % 64)))) return false;
    return key.index < entries_.size() && entries_[key.index].occupied &&
           entries_[key.index].version == key.version;
  }

  void remove(HazardKey key) {
    if (key.index < entries_.size() && entries_[key.index].occupied &&
        entries_[key.index].version == key.version) {
      entries_[key.index].occupied = false;
      --len_;
    }
  }

  // Entry point: an absent entity comes back as an Invariant error.
  Result<void> remove_entity(const HazardEntity& entity) {
    return guard_invariants([&] { inner::remove_entity(*this, entity); });
  }

  // Keeps the slots' room, so a reused collector does not allocate again.
  void clear() {
    for (Slot& s : entries_) s.occupied = false;
    len_ = 0;
    mask_ = 0;
  }

  std::size_t len() const { return len_; }
  std::uint64_t mask() const { return mask_; }

  // The occupied slots in index order.
  template <class F>
  void for_each(F&& f) const {
    for (std::size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].occupied) f(HazardKey{entries_[i].version, static_cast<std::uint32_t>(i)}, entries_[i].entity);
  }

  class const_iterator {
   public:
    struct Entry {
      HazardKey key;
      const HazardEntity& entity;
    };
    const_iterator(const std::vector<Slot>* slots, std::size_t i) : slots_(slots), i_(i) { skip(); }
    Entry operator*() const {
      return Entry{HazardKey{(*slots_)[i_].version, static_cast<std::uint32_t>(i_)}, (*slots_)[i_].entity};
    }
    const_iterator& operator++() {
      ++i_;
      skip();
      return *this;
    }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }

   private:
    void skip() {
      while (i_ < slots_->size() && !(*slots_)[i_].occupied) ++i_;
    }
    const std::vector<Slot>* slots_;
    std::size_t i_;
  };
  const_iterator begin() const { return const_iterator(&entries_, 0); }
  const_iterator end() const { return const_iterator(&entries_, entries_.size()); }

 private:
  friend void inner::remove_entity(HazardCollector& c, const HazardEntity& entity);

  std::vector<Slot> entries_;  // index 0 always vacant
  std::size_t len_ = 0;
  std::uint64_t mask_ = 0;
};

// Keys whose hazards a filtered query skips: one version per slot index,
// 0 for absent.
class HazardKeySet {
 public:
  HazardKeySet() = default;

  // Stores the key's version; an older one is replaced, a newer one kept.
  void insert(HazardKey key) {
    if (key.version == 0) return;  // never a live key
    if (key.index >= versions_.size()) versions_.resize(std::size_t{key.index} + 1, 0);
    std::uint32_t& v = versions_[key.index];
    if (v == 0) ++len_;
    if (key.version > v) v = key.version;
  }
  bool contains(HazardKey key) const {
    return key.index < versions_.size() && versions_[key.index] != 0 && versions_[key.index] == key.version;
  }
  std::size_t len() const { return len_; }

 private:
  std::vector<std::uint32_t> versions_;
  std::size_t len_ = 0;
};

}  // namespace torvane::collision
