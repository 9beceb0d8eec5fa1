/*
 * Wraps Boost.Geometry r-trees behind two index classes whose Tree types are defined only here, so
 * users of the header need no Boost. Both classes turn each entry into a Boost box paired with its
 * value and leave out boxes with a coordinate that is not finite. Searches write into small output
 * iterators, which pass a found value to a vector or a callback. An early stop travels through a
 * flag that the iterator sets and the query predicate reads.
 */
#include "kernel/box_index.hpp"

#include <cmath>
#include <utility>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

namespace torvane::kernel {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

namespace {

using BPoint = bg::model::point<double, 2, bg::cs::cartesian>;
using BBox = bg::model::box<BPoint>;
using Value = std::pair<BBox, std::uint32_t>;

BBox to_box(const Rect& r) { return BBox(BPoint(r.min.x, r.min.y), BPoint(r.max.x, r.max.y)); }

// NaN or infinite coordinates would upset the comparisons and areas by which the tree arranges its
// nodes, so entries are tested with this before they are stored.
bool finite_box(const Rect& r) {
  return std::isfinite(r.min.x) && std::isfinite(r.min.y) && std::isfinite(r.max.x) &&
         std::isfinite(r.max.y);
}

// Calls a function for each value the query finds, without collecting them.
struct ValueSink {
  std::vector<std::uint32_t>* out;
  ValueSink& operator=(const Value& v) {
    out->push_back(v.second);
    return *this;
  }
  // An output iterator is written to as *it = v and then advanced; returning the sink itself from
  // these steps brings the assignment to operator= above.
  ValueSink& operator*() { return *this; }
  ValueSink& operator++() { return *this; }
  ValueSink& operator++(int) { return *this; }
};

// Calls the visitor for each value found; once it asks to stop, the query
// predicate below refuses every further value.
struct VisitSink {
  bool (*fn)(void*, std::uint32_t);
  void* ctx;
  bool* stopped;
  VisitSink& operator=(const Value& v) {
    if (!*stopped && !fn(ctx, v.second)) *stopped = true;
    return *this;
  }
  VisitSink& operator*() { return *this; }
  VisitSink& operator++() { return *this; }
  VisitSink& operator++(int) { return *this; }
};

}  // namespace

struct BoxIndex::Tree {
  bgi::rtree<Value, bgi::rstar<16>> rtree;
};

BoxIndex::BoxIndex(std::span<const BoxEntry> entries) {
  std::vector<Value> values;
  values.reserve(entries.size());
  for (const BoxEntry& e : entries) {
    // Skipped entries do not count, so size() can be less than the number of entries given.
    if (finite_box(e.box)) values.emplace_back(to_box(e.box), e.value);
  }
  // The range constructor packs the tree in one pass (bulk loading).
  auto tree = std::make_shared<Tree>(Tree{bgi::rtree<Value, bgi::rstar<16>>(values)});
  tree_ = std::move(tree);
}

std::size_t BoxIndex::size() const { return tree_ ? tree_->rtree.size() : 0; }

void BoxIndex::query(const Rect& box, std::vector<std::uint32_t>& out) const {
  if (!tree_ || tree_->rtree.empty()) return;
  tree_->rtree.query(bgi::intersects(to_box(box)), ValueSink{&out});
}

bool BoxIndex::visit_impl(const Rect& box, VisitFn fn, void* ctx) const {
  if (!tree_ || tree_->rtree.empty()) return true;
  bool stopped = false;
  // The predicate and the sink both refer to the one local flag, so they stay in step even if
  // Boost copies either of them.
  tree_->rtree.query(
      bgi::intersects(to_box(box)) && bgi::satisfies([&stopped](const Value&) { return !stopped; }),
      VisitSink{fn, ctx, &stopped});
  return !stopped;
}

bool BoxIndex::any_meets(const Rect& box) const {
  // The visitor refuses the first value it gets, so visit returns false exactly when some box was
  // found.
  return !visit(box, [](std::uint32_t) { return false; });
}

struct MutableBoxIndex::Tree {
  bgi::rtree<Value, bgi::quadratic<16>> rtree;
};

MutableBoxIndex::MutableBoxIndex() : tree_(std::make_unique<Tree>()) {}

MutableBoxIndex::MutableBoxIndex(std::span<const BoxEntry> entries) {
  std::vector<Value> values;
  values.reserve(entries.size());
  for (const BoxEntry& e : entries)
    if (finite_box(e.box)) values.emplace_back(to_box(e.box), e.value);
  tree_ = std::make_unique<Tree>(Tree{bgi::rtree<Value, bgi::quadratic<16>>(values)});
}
// Defaulted here and not in the header because unique_ptr needs the complete Tree to delete it.
MutableBoxIndex::~MutableBoxIndex() = default;
// The source is left with a null tree_, which the methods read unchecked, so assign to a
// moved-from index before using it again.
MutableBoxIndex::MutableBoxIndex(MutableBoxIndex&&) noexcept = default;
MutableBoxIndex& MutableBoxIndex::operator=(MutableBoxIndex&&) noexcept = default;

std::size_t MutableBoxIndex::size() const { return tree_->rtree.size(); }

void MutableBoxIndex::insert(const BoxEntry& entry) {
  if (finite_box(entry.box)) tree_->rtree.insert(Value(to_box(entry.box), entry.value));
}

bool MutableBoxIndex::remove(const BoxEntry& entry) {
  if (!finite_box(entry.box)) return false;
  // The tree looks the entry up by box and value together, so an edited box must be removed with
  // its old coordinates before the new ones are inserted.
  return tree_->rtree.remove(Value(to_box(entry.box), entry.value)) > 0;
}

bool MutableBoxIndex::visit_impl(const Rect& box, VisitFn fn, void* ctx) const {
  if (tree_->rtree.empty()) return true;
  bool stopped = false;
  tree_->rtree.query(
      bgi::intersects(to_box(box)) && bgi::satisfies([&stopped](const Value&) { return !stopped; }),
      VisitSink{fn, ctx, &stopped});
  return !stopped;
}

}  // namespace torvane::kernel
