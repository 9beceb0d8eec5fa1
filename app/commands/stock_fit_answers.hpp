// The answer of find_stock: the piece that takes every copy with the copies'
// places on it, a verdict for each piece looked at in the order they were
// looked at, the number of copies tried and whether a cancel ended the search.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/forms/layout_forms.hpp"
#include "base/json/record.hpp"
#include "base/uuid.hpp"
#include "geometry/json_placement.hpp"
#include "geometry/part.hpp"

namespace torvane::app {

// What the search concluded about one piece.
enum class FitVerdict : std::uint8_t {
  fits,       // takes every copy: the piece of `found`
  too_small,  // less free area than the copies need, or a copy fits it in no turn; not arranged
  too_big,    // larger than the machine's bed
  no_room,    // a quick arrange left copies off (a longer one might not)
  unchecked,  // not tried
};
constexpr std::array<std::string_view, 5> enum_names(FitVerdict) {
  return {"fits", "too_small", "too_big", "no_room", "unchecked"};
}

struct PieceCheck {
  base::Uuid stock;  // the stock item's id
  FitVerdict verdict = FitVerdict::unchecked;
  friend bool operator==(const PieceCheck&, const PieceCheck&) = default;
};
template <class V>
void fields(V& v, PieceCheck& c) {
  v.record("PieceCheck", base::json::skip_unknown);
  v("stock", c.stock);
  v("verdict", c.verdict);
}

// The piece that takes every copy; a copy without a place is paired with null.
struct FoundPiece {
  base::Uuid stock;
  geometry::Sheet sheet;  // the piece as a sheet, with the outlines already cut from it
  forms::PlacementPairs placements;
  double utilization = 0;  // fraction 0..1
};
template <class V>
void fields(V& v, FoundPiece& f) {
  v.record("FoundPiece", base::json::skip_unknown);
  v("stock", f.stock);
  v("sheet", f.sheet);
  v("placements", f.placements);
  v("utilization", f.utilization);
}

struct StockFit {
  std::optional<FoundPiece> found;  // null without a find
  std::vector<PieceCheck> checked;  // in search order
  std::uint64_t copies = 0;
  bool stopped_early = false;  // a cancel ended the search before a find
};
template <class V>
void fields(V& v, StockFit& f) {
  v.record("StockFit", base::json::skip_unknown);
  v("found", f.found);
  v("checked", f.checked);
  v("copies", f.copies);
  v("stopped_early", f.stopped_early);
}

// The answer's compact JSON text.
std::string serialize_find_stock_result(const StockFit& fit);

}  // namespace torvane::app
