/*
 * Finds the first NaN or infinite number in a stock record, so the writers can refuse the record
 * by that number's path. The walk follows the same fields() declarations as the readers and
 * writers, so a double declared there is checked with no change here. One shared path grows on the
 * way down and is cut back on the way up.
 */
#include "core/stock/stock_json.hpp"

#include <cmath>
#include <fmt/format.h>
#include <optional>
#include <vector>

namespace torvane::core {

namespace {

// Walks a record's declared fields and keeps the path of the first float that
// is not finite.
class FiniteWalk {
 public:
  void record(std::string_view, json::Unknown = json::refuse_unknown) {}

  template <class T, class... Options>
  void operator()(std::string_view name, T& field, Options...) {
    // fields() still calls for every later field after a hit; returning here keeps the first path.
    if (!bad.empty()) return;
    const std::size_t size = path_.size();
    if (!path_.empty()) path_ += '.';
    path_ += name;
    visit(field);
    path_.resize(size);
  }

  template <class T>
  void visit(T& value) {
    if constexpr (std::is_same_v<T, double>) {
      if (!std::isfinite(value)) bad = path_;
    } else if constexpr (json::detail::IsOptional<T>::value) {
      // An optional adds nothing to the path, and an empty one holds nothing to check.
      if (value) visit(*value);
    } else if constexpr (json::Record<T>) {
      fields(*this, value);
    }
  }

  // Overload resolution prefers this one for vectors, and elements may be records or plain
  // doubles, as in shapes[0].outline[3].
  template <class T>
  void visit(std::vector<T>& list) {
    const std::size_t size = path_.size();
    for (std::size_t i = 0; i < list.size() && bad.empty(); ++i) {
      path_ += fmt::format("[{}]", i);
      visit(list[i]);
      path_.resize(size);
    }
  }

  std::string bad;

 private:
  std::string path_;
};

template <class T>
std::string walk(const T& r) {
  FiniteWalk w;
  // The walk only reads; fields() takes a mutable record for the readers' sake.
  fields(w, const_cast<T&>(r));
  return w.bad;
}

}  // namespace

namespace detail {

std::string first_non_finite_path(const Inventory& r) { return walk(r); }
std::string first_non_finite_path(const StockItem& r) { return walk(r); }
std::string first_non_finite_path(const CutRecord& r) { return walk(r); }
std::string first_non_finite_path(const NewStock& r) { return walk(r); }
std::string first_non_finite_path(const Reservation& r) { return walk(r); }
std::string first_non_finite_path(const CutCount& r) { return walk(r); }
std::string first_non_finite_path(const CutShape& r) { return walk(r); }
std::string first_non_finite_path(const CutCopy& r) { return walk(r); }
std::string first_non_finite_path(const SheetLayout& r) { return walk(r); }

base::Error non_finite_error(const std::string& path) {
  return base::Error{fmt::format("{} isn't a finite number", path)};
}

}  // namespace detail

}  // namespace torvane::core
