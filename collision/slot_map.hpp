// Slot maps with versioned keys: the engine's stores of hazards and placed
// items. A key is (version, index); versions are odd while a slot is occupied
// and grow when it is freed, so a stale key never finds a newer value. Freed
// slots are reused most recent first, and a copy keeps every slot, version,
// free-list position and count, so keys survive a save and restore.
// SecondaryMap attaches values to the keys of another slot map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "collision/fatal.hpp"

namespace torvane::collision {

template <class Tag>
struct SlotKey {
  std::uint32_t version = 0;  // odd while live; 0 is never live
  std::uint32_t index = 0;
  friend bool operator==(const SlotKey&, const SlotKey&) = default;
  friend auto operator<=>(const SlotKey&, const SlotKey&) = default;
};

struct HazardKeyTag;
struct PlacedItemKeyTag;
using HazardKey = SlotKey<HazardKeyTag>;
using PlacedItemKey = SlotKey<PlacedItemKeyTag>;

// Whether slot 0 may be handed out; the hazard store never uses it.
enum class SlotZero { Used, Reserved };

inline constexpr std::uint64_t kSlotMapMaxSlots = 0xFFFFFFFEull;  // 2^32 - 2

namespace detail {
// Walks the occupied slots of a slot vector in index order.
template <class K, class Slots, class Ref>
class SlotIterator {
 public:
  struct Entry {
    K key;
    Ref value;
  };
  SlotIterator(Slots* slots, std::size_t i) : slots_(slots), i_(i) { skip(); }
  Entry operator*() const {
    auto& s = (*slots_)[i_];
    return Entry{K{s.version, static_cast<std::uint32_t>(i_)}, *s.value};
  }
  SlotIterator& operator++() {
    ++i_;
    skip();
    return *this;
  }
  bool operator==(const SlotIterator& o) const { return i_ == o.i_; }

 private:
  void skip() {
    while (i_ < slots_->size() && !(*slots_)[i_].value) ++i_;
  }
  Slots* slots_;
  std::size_t i_;
};

template <class V>
struct Slot {
  std::uint32_t version = 0;
  std::optional<V> value;
};
}  // namespace detail

template <class K, class T>
class SlotMap;

namespace inner {
// Fatal "SlotMap is full" beyond the slot limit.
template <class K, class T>
K slot_insert(SlotMap<K, T>& map, T value);
// Fatal "invalid SlotMap key used" for a key that is not live.
template <class K, class T>
T& slot_at(SlotMap<K, T>& map, K key);
template <class K, class T>
const T& slot_at(const SlotMap<K, T>& map, K key);
}  // namespace inner

template <class K, class T>
class SlotMap {
  using Slots = std::vector<detail::Slot<T>>;

 public:
  using iterator = detail::SlotIterator<K, Slots, T&>;
  using const_iterator = detail::SlotIterator<K, const Slots, const T&>;

  explicit SlotMap(SlotZero zero = SlotZero::Used, std::uint64_t max_slots = kSlotMapMaxSlots)
      : max_slots_(max_slots) {
    if (zero == SlotZero::Reserved) slots_.emplace_back();  // vacant forever, never on the free list
  }
  static SlotMap with_capacity(std::size_t n, SlotZero zero = SlotZero::Used) {
    SlotMap m(zero);
    m.slots_.reserve(m.slots_.size() + n);
    return m;
  }

  // Entry points: a full map or a stale key come back as Invariant errors.
  Result<K> insert(T value) {
    return guard_invariants([&] { return inner::slot_insert(*this, std::move(value)); });
  }
  Result<T*> at(K key) {
    return guard_invariants([&] { return &inner::slot_at(*this, key); });
  }
  Result<const T*> at(K key) const {
    return guard_invariants([&] { return &inner::slot_at(*this, key); });
  }

  // nullptr for a key that is not live.
  T* get(K key) {
    return live(key) ? &*slots_[key.index].value : nullptr;
  }
  const T* get(K key) const {
    return live(key) ? &*slots_[key.index].value : nullptr;
  }
  bool contains(K key) const { return live(key); }

  // The value of a live key, which becomes stale; nothing for a stale key.
  std::optional<T> remove(K key) {
    if (!live(key)) return std::nullopt;
    auto& s = slots_[key.index];
    std::optional<T> out = std::move(s.value);
    s.value.reset();
    ++s.version;
    free_.push_back(key.index);
    --count_;
    return out;
  }

  // Removes every value in slot order; the slots stay for reuse.
  void clear() {
    for (std::size_t i = 0; i < slots_.size(); ++i)
      if (slots_[i].value) remove(K{slots_[i].version, static_cast<std::uint32_t>(i)});
  }

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  iterator begin() { return iterator(&slots_, 0); }
  iterator end() { return iterator(&slots_, slots_.size()); }
  const_iterator begin() const { return const_iterator(&slots_, 0); }
  const_iterator end() const { return const_iterator(&slots_, slots_.size()); }

 private:
  bool live(K key) const {
    return key.index < slots_.size() && slots_[key.index].value && slots_[key.index].version == key.version;
  }

  template <class K2, class T2>
  friend K2 inner::slot_insert(SlotMap<K2, T2>& map, T2 value);
  template <class K2, class T2>
  friend T2& inner::slot_at(SlotMap<K2, T2>& map, K2 key);
  template <class K2, class T2>
  friend const T2& inner::slot_at(const SlotMap<K2, T2>& map, K2 key);

  Slots slots_;
  std::vector<std::uint32_t> free_;  // most recently freed last
  std::size_t count_ = 0;
  std::uint64_t max_slots_;
};

namespace inner {

template <class K, class T>
K slot_insert(SlotMap<K, T>& map, T value) {
  std::uint32_t index;
  if (!map.free_.empty()) {
    index = map.free_.back();
    map.free_.pop_back();
  } else {
    if (map.slots_.size() >= map.max_slots_) fatal("SlotMap is full");
    index = static_cast<std::uint32_t>(map.slots_.size());
    map.slots_.emplace_back();
  }
  auto& s = map.slots_[index];
  ++s.version;  // even (vacant) to odd (occupied)
  s.value.emplace(std::move(value));
  ++map.count_;
  return K{s.version, index};
}

template <class K, class T>
T& slot_at(SlotMap<K, T>& map, K key) {
  if (!map.live(key)) fatal("invalid SlotMap key used");
  return *map.slots_[key.index].value;
}

template <class K, class T>
const T& slot_at(const SlotMap<K, T>& map, K key) {
  if (!map.live(key)) fatal("invalid SlotMap key used");
  return *map.slots_[key.index].value;
}

}  // namespace inner

// Values attached to the keys of a slot map: one vacant or occupied entry per
// slot index with the version it was set for; index 0 is always vacant.
template <class K, class V>
class SecondaryMap {
  using Slots = std::vector<detail::Slot<V>>;

 public:
  using iterator = detail::SlotIterator<K, Slots, V&>;
  using const_iterator = detail::SlotIterator<K, const Slots, const V&>;

  SecondaryMap() : slots_(1) {}
  static SecondaryMap with_capacity(std::size_t n) {
    SecondaryMap m;
    m.slots_.reserve(n + 1);
    return m;
  }

  // Sets the value of a live key; the previous value under the same key is
  // returned. A key with index 0, an even version or a version older than
  // the one held is not stored.
  std::optional<V> insert(K key, V value) {
    if (key.index == 0 || key.version % 2 == 0) return std::nullopt;
    if (key.index >= slots_.size()) slots_.resize(std::size_t{key.index} + 1);
    auto& s = slots_[key.index];
    if (s.value && key.version < s.version) return std::nullopt;
    std::optional<V> old;
    if (!s.value) ++count_;
    else if (s.version == key.version) old = std::move(s.value);
    s.version = key.version;
    s.value = std::move(value);
    return old;
  }

  V* get(K key) { return live(key) ? &*slots_[key.index].value : nullptr; }
  const V* get(K key) const { return live(key) ? &*slots_[key.index].value : nullptr; }
  bool contains(K key) const { return live(key); }

  std::optional<V> remove(K key) {
    if (!live(key)) return std::nullopt;
    auto& s = slots_[key.index];
    std::optional<V> out = std::move(s.value);
    s.value.reset();
    --count_;
    return out;
  }

  void clear() {
    for (auto& s : slots_) s.value.reset();
    count_ = 0;
  }

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  iterator begin() { return iterator(&slots_, 0); }
  iterator end() { return iterator(&slots_, slots_.size()); }
  const_iterator begin() const { return const_iterator(&slots_, 0); }
  const_iterator end() const { return const_iterator(&slots_, slots_.size()); }

 private:
  bool live(K key) const {
    return key.index < slots_.size() && slots_[key.index].value && slots_[key.index].version == key.version;
  }

  Slots slots_;
  std::size_t count_ = 0;
};

}  // namespace torvane::collision
