// Spatial indexes of axis-aligned boxes, each carrying a u32 value: find
// every entry whose closed box meets a query box (touching counts). BoxIndex
// is bulk-loaded and immutable (copies share it; safe to query from many
// threads at once); MutableBoxIndex takes insertions and removals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#include "kernel/pline.hpp"

namespace torvane::kernel {

struct BoxEntry {
  Rect box;
  std::uint32_t value = 0;
};

class BoxIndex {
 public:
  BoxIndex() = default;
  // Entries whose box has a coordinate that is not finite are skipped.
  explicit BoxIndex(std::span<const BoxEntry> entries);

  std::size_t size() const;
  bool empty() const { return size() == 0; }

  // Appends the value of every entry whose box meets `box` to `out` (in the
  // index's own order; callers that need an order sort).
  void query(const Rect& box, std::vector<std::uint32_t>& out) const;

  // Calls visit(value) for every entry whose box meets `box` until it returns
  // false. Returns false when stopped early.
  template <class F>
  bool visit(const Rect& box, F&& visit) const {
    return visit_impl(box, &call_visitor<F>, &visit);
  }

  // True when any entry's box meets `box`.
  bool any_meets(const Rect& box) const;

 private:
  struct Tree;
  using VisitFn = bool (*)(void* ctx, std::uint32_t value);

  template <class F>
  static bool call_visitor(void* ctx, std::uint32_t value) {
    return static_cast<bool>((*static_cast<std::remove_reference_t<F>*>(ctx))(value));
  }
  bool visit_impl(const Rect& box, VisitFn fn, void* ctx) const;

  std::shared_ptr<const Tree> tree_;
};

// An index that changes as its owner edits the boxes: one thread at a time.
class MutableBoxIndex {
 public:
  MutableBoxIndex();
  // Starts from these entries, packed in one pass.
  explicit MutableBoxIndex(std::span<const BoxEntry> entries);
  ~MutableBoxIndex();
  MutableBoxIndex(MutableBoxIndex&&) noexcept;
  MutableBoxIndex& operator=(MutableBoxIndex&&) noexcept;

  std::size_t size() const;
  // An entry whose box has a coordinate that is not finite is not stored.
  void insert(const BoxEntry& entry);
  // Removes one entry equal to `entry` (same box, same value); false when none is stored.
  bool remove(const BoxEntry& entry);

  // Calls visit(value) for every entry whose box meets `box` until it returns
  // false. Returns false when stopped early.
  template <class F>
  bool visit(const Rect& box, F&& visit) const {
    return visit_impl(box, &call_visitor<F>, &visit);
  }

 private:
  struct Tree;
  using VisitFn = bool (*)(void* ctx, std::uint32_t value);

  template <class F>
  static bool call_visitor(void* ctx, std::uint32_t value) {
    return static_cast<bool>((*static_cast<std::remove_reference_t<F>*>(ctx))(value));
  }
  bool visit_impl(const Rect& box, VisitFn fn, void* ctx) const;

  std::unique_ptr<Tree> tree_;
};

}  // namespace torvane::kernel
