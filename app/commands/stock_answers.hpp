// The answer of stock_piece: one piece as it is stored, the piece as a sheet
// to lay parts on (with the outlines already cut from it), and each live cut
// taken from it with its copies placed on the piece.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json/record.hpp"
#include "base/time.hpp"
#include "base/uuid.hpp"
#include "core/stock/stock_json.hpp"
#include "core/stock/stock_records.hpp"
#include "geometry/json_placement.hpp"
#include "geometry/part.hpp"

namespace torvane::app {

// One copy of a cut: `copy` is its position in the record's layout, the
// number uncut_part takes; `outline` is flat x0, y0, x1, y1, ... on the piece.
struct PieceCutCopy {
  std::uint64_t copy = 0;
  std::string name;
  std::vector<double> outline;
  friend bool operator==(const PieceCutCopy&, const PieceCutCopy&) = default;
};
template <class V>
void fields(V& v, PieceCutCopy& c) {
  v.record("PieceCutCopy", base::json::skip_unknown);
  v("copy", c.copy);
  v("name", c.name);
  v("outline", c.outline);
}

// One live cut record of the piece; `unavailable` marks an area set aside.
struct PieceCut {
  base::Uuid record;
  bool unavailable = false;
  std::string job_name;
  base::Timestamp created;
  std::vector<PieceCutCopy> copies;
  friend bool operator==(const PieceCut&, const PieceCut&) = default;
};
template <class V>
void fields(V& v, PieceCut& c) {
  v.record("PieceCut", base::json::skip_unknown);
  v("record", c.record);
  v("unavailable", c.unavailable);
  v("job_name", c.job_name);
  v("created", c.created);
  v("copies", c.copies);
}

struct StockPiece {
  core::StockItem item;
  geometry::Sheet sheet;  // `cut` left out when nothing was cut
  std::vector<PieceCut> cuts;  // in the order of the history
  friend bool operator==(const StockPiece&, const StockPiece&) = default;
};
template <class V>
void fields(V& v, StockPiece& p) {
  v.record("StockPiece", base::json::skip_unknown);
  v("item", p.item);
  v("sheet", p.sheet);
  v("cuts", p.cuts);
}

// The piece's answer from the inventory; the item must be one of its items.
StockPiece stock_piece_answer(const core::Inventory& inventory, const core::StockItem& item);

}  // namespace torvane::app
