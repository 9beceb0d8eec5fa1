/*
 * Builds the answer for one piece: stock_piece_answer picks the history's live records that name
 * the piece, and piece_cut turns each into its placed copies.
 */
#include "app/commands/stock_answers.hpp"

#include "core/stock/stock_room.hpp"

namespace torvane::app {

namespace {

bool is_unavailable_area(const core::CutRecord& record) { return record.job_id == base::Uuid{}; }

PieceCut piece_cut(const core::CutRecord& record) {
  PieceCut cut{record.id, is_unavailable_area(record), record.job_name, record.created, {}};
  const core::SheetLayout& layout = record.layout;
  for (std::size_t i = 0; i < layout.copies.size(); ++i) {
    const core::CutCopy& copy = layout.copies[i];
    if (copy.shape >= layout.shapes.size()) continue;  // counted, not shown
    const core::CutShape& shape = layout.shapes[copy.shape];
    // The number is the place in the layout, not in this list: when copy 1 of three is skipped,
    // the list holds 0 and 2, and uncut_part still gets the right one.
    cut.copies.push_back({i, shape.name, core::placed_outline_of_copy(shape, copy)});
  }
  return cut;
}

}  // namespace

StockPiece stock_piece_answer(const core::Inventory& inventory, const core::StockItem& item) {
  StockPiece piece{item, geometry::Sheet{item.w_mm, item.l_mm, item.label, {}}, {}};
  piece.sheet.cut = core::collect_cut_outlines_of_piece(inventory.history, item.id);
  for (const core::CutRecord& record : inventory.history)
    if (!record.deleted && record.stock == item.id) piece.cuts.push_back(piece_cut(record));
  return piece;
}

}  // namespace torvane::app
