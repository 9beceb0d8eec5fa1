/*
 * Checks how cutting changes an inventory: recording a cut adds a history record and an item for
 * each offcut, and can use a piece up, while undoing it marks records as deleted and can free the
 * piece again. The tests build a small inventory, run one or more operations on it in time order
 * and then read the items and history directly. Times and ids are passed in, so results are
 * repeatable. Where an operation must refuse, several tests compare the whole inventory with a
 * copy taken before, which shows that nothing was half changed.
 */
#include "core/stock/stock_cuts.hpp"

#include <gtest/gtest.h>

#include "core/stock/stock_room.hpp"
#include "core/tests/stock_fixture.hpp"

namespace torvane::core {
namespace {

using testing::at_second;
using testing::numbered_id;

// Recording a cut and later undoing it use this same value, so the two work from the same margin.
constexpr double clearance = 12.7;

// Takes half sizes and centres the outline on the origin as flat x, y pairs, so a copy's position
// is the middle of its rectangle. With 10 and 10 the part is 20 by 20, and a copy at x = 100
// covers 90 to 110.
CutShape rect_shape(const char* name, double hx, double hy) {
  return CutShape{name, {-hx, -hy, hx, -hy, hx, hy, -hx, hy}};
}

// A small part layout: copies at the given x positions, all on y = 100.
SheetLayout small_parts(std::initializer_list<double> xs, const char* name = "Bracket") {
  // The single shape has index 0, which each copy refers to; the last field is the rotation.
  SheetLayout layout{{rect_shape(name, 10, 10)}, {}};
  for (double x : xs) layout.copies.push_back(CutCopy{0, x, 100, 0});
  return layout;
}

// An inventory and the sources the operations take, with pinned ids and times.
struct Stock {
  Inventory inv = empty_inventory();
  StockIdSource ids = testing::counting_ids(1000);

  // The default size equals the sheet size in job(), so such a piece can be picked for a send. The
  // second sets the creation time, which decides the order of picking.
  base::Uuid add(const char* material = "Mild steel", double w = 1219.2, double l = 2438.4, int second = 0) {
    NewStock s{material, 6, w, l, "Rack", ""};
    return add_stock_sheets(inv, s, 1, at_second(second), ids)->front().id;
  }
  // Dereferences the lookup directly, so the id must belong to an item that isn't deleted.
  StockItem& item(const base::Uuid& id) { return *find_live_item(inv, id); }
  // Without a stock id the cut is a loose one that belongs to no piece.
  SheetCut sheet(std::optional<base::Uuid> stock, SheetLayout layout = small_parts({100})) {
    SheetCut s;
    s.job_name = "Job";
    s.preset_name = "Plasma 6";
    s.material = "Mild steel";
    s.layout = std::move(layout);
    s.job_id = numbered_id(1);
    s.thickness_mm = 6;
    s.sheet_count = 1;
    s.stock = stock;
    return s;
  }
  // Uses the same default job id as sheet(), and two calls give the same job, which is what lets a
  // later send replace an earlier one. The material is in lower case on purpose of matching:
  // pieces are added as "Mild steel" and must still be found.
  SentJob job(std::size_t sheets, std::optional<base::Uuid> stock, const base::Uuid& job_id = numbered_id(1)) {
    SentJob j;
    j.job_id = job_id;
    j.job_name = "Job";
    j.preset_name = "Plasma 6";
    j.material = "mild steel";
    j.thickness_mm = 6;
    j.sheet_w_mm = 1219.2;
    j.sheet_l_mm = 2438.4;
    j.stock = stock;
    // Shifts the part by 50 mm per sheet, so the sheets of one send have different layouts.
    for (std::size_t i = 0; i < sheets; ++i) j.sheets.push_back(small_parts({100.0 + 50.0 * i}));
    return j;
  }
};

TEST(RecordCuts, OneSheetWithAnOffcut) {
  Stock s;
  const base::Uuid piece = s.add();
  // The counter supplies the number in the next remnant's label, padded to four digits.
  s.inv.next_remnant = 7;
  SheetCut sheet = s.sheet(piece);
  sheet.offcuts.push_back(Offcut{"Brackets", {{10, 20}, {310.0004, 620.0006}}});
  auto record = record_sheet_cut(s.inv, sheet, numbered_id(50), clearance, at_second(10), s.ids);
  ASSERT_TRUE(record.has_value());

  const StockItem& remnant = s.inv.items.back();
  EXPECT_EQ(remnant.label, "R-0007");
  EXPECT_EQ(remnant.kind, StockKind::remnant);
  // Item sizes are rounded to a thousandth of a millimetre: 310.0004 - 10 = 300.0004 becomes
  // 300.0, and 620.0006 - 20 = 600.0006 becomes 600.001.
  EXPECT_EQ(remnant.w_mm, 300.0);
  EXPECT_EQ(remnant.l_mm, 600.001);
  EXPECT_EQ(remnant.notes, "Cut for Brackets.");
  EXPECT_EQ(remnant.parent, piece);
  EXPECT_EQ(remnant.location, "Rack");

  // The offcut is added to the record's layout as one more shape and copy after the parts, so its
  // area counts as taken on the parent piece. Its outline keeps the unrounded size, unlike the
  // item.
  ASSERT_EQ(record->layout.shapes.size(), 2u);
  const CutShape& shape = record->layout.shapes[1];
  EXPECT_EQ(shape.name, "R-0007 for Brackets");
  const double hx = (310.0004 - 10) / 2, hy = (620.0006 - 20) / 2;
  EXPECT_EQ(shape.outline, (std::vector<double>{-hx, -hy, hx, -hy, hx, hy, -hx, hy}));
  EXPECT_NEAR(hx, 150.0002, 1e-9);
  EXPECT_NEAR(hy, 300.0003, 1e-9);
  const CutCopy& copy = record->layout.copies.back();
  EXPECT_EQ(copy.shape, 1u);
  // The copy sits at the middle of the offcut: 10 + 300.0004 / 2 = 160.0002, and likewise 20 +
  // 600.0006 / 2 = 320.0003.
  EXPECT_NEAR(copy.x_mm, 160.0002, 1e-9);
  EXPECT_NEAR(copy.y_mm, 320.0003, 1e-9);
  EXPECT_EQ(copy.rotation_deg, 0.0);

  // The remnant's copy is in the layout but isn't counted as a part.
  EXPECT_EQ(record->parts, (std::vector<CutCount>{{"Bracket", 1}}));
  EXPECT_EQ(record->remnants, std::vector<base::Uuid>{remnant.id});
  EXPECT_EQ(record->stock_label, "S-0001");
  EXPECT_EQ(record->batch, numbered_id(50));
  EXPECT_EQ(s.inv.history.back(), *record);
}

TEST(RecordCuts, CountsPartsAndRefusesUsedPieces) {
  // The last copy refers to shape 9, which doesn't exist, so it is left out of the counts instead
  // of failing.
  SheetLayout layout{{rect_shape("Bracket", 5, 5), rect_shape("Plate", 5, 5)},
                     {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}, {9, 0, 0, 0}}};
  EXPECT_EQ(count_cut_parts(layout), (std::vector<CutCount>{{"Bracket", 2}, {"Plate", 1}}));

  Stock s;
  SheetCut loose = s.sheet(std::nullopt);
  loose.offcuts.push_back(Offcut{"Spare", {{0, 0}, {200, 300}}});
  // A loose cut is still recorded and still makes its remnant, but there is no piece to pass on a
  // parent or a location.
  auto record = record_sheet_cut(s.inv, loose, numbered_id(50), clearance, at_second(1), s.ids);
  ASSERT_TRUE(record.has_value());
  EXPECT_FALSE(record->stock.has_value());
  EXPECT_EQ(record->stock_label, "");
  EXPECT_FALSE(s.inv.items.back().parent.has_value());
  EXPECT_EQ(s.inv.items.back().location, "");

  const base::Uuid piece = s.add();
  s.item(piece).status = StockStatus::used;
  const Inventory before = s.inv;
  auto refused = record_sheet_cut(s.inv, s.sheet(piece), numbered_id(51), clearance, at_second(2), s.ids);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(fmt_stock_error(refused.error()),
            "S-0001 was already used up or scrapped. Pick a piece that is still in stock.");
  EXPECT_EQ(s.inv, before);
  // An unknown piece gets its own error, distinct from the one for a piece already used.
  EXPECT_TRUE(record_sheet_cut(s.inv, s.sheet(numbered_id(77)), numbered_id(51), clearance, at_second(2), s.ids)
                  .error()
                  .is<StockError::PieceMissing>());
}

TEST(RecordSends, PicksAPiecePerSheet) {
  Stock s;
  // The chosen piece is the newest of the three matches, so its place in the first record comes
  // from the choice and not from age. The others then follow oldest first.
  const base::Uuid chosen = s.add("Mild steel", 1219.2, 2438.4, 5);
  const base::Uuid newer = s.add("Mild steel", 1219.6, 2438.0, 3);  // within 0.5 mm
  const base::Uuid oldest = s.add("MILD STEEL ", 1219.2, 2438.4, 1);
  // This piece, the stainless one and the remnant are all created at second 0, before the real
  // matches, so wrongly accepting one would show up in the second record.
  s.add("Mild steel", 2438.4, 1219.2, 0);        // turned: no swapping
  s.add("Stainless", 1219.2, 2438.4, 0);         // other material
  // Material, thickness and size all fit the job; only its kind keeps this item from being picked.
  const base::Uuid remnant = new_stock_item(s.inv, StockKind::remnant, "Mild steel", 6, 1219.2, 2438.4, "",
                                            std::nullopt, "", at_second(0), s.ids).id;
  s.item(newer).reserved = Reservation{numbered_id(99), "Other job", "", at_second(4)};

  auto sent = record_sent_sheets(s.inv, s.job(4, chosen), false, clearance, at_second(10), s.ids);
  ASSERT_TRUE(sent.has_value());
  ASSERT_EQ(sent->records.size(), 4u);
  EXPECT_FALSE(sent->replaced);
  EXPECT_EQ(sent->records[0].stock, chosen);
  EXPECT_EQ(sent->records[1].stock, oldest);
  EXPECT_EQ(sent->records[2].stock, newer);  // reserved, but reservations are not looked at
  // Each piece serves one sheet per send. With three matches and four sheets, the last sheet is
  // recorded without a piece.
  EXPECT_FALSE(sent->records[3].stock.has_value());
  EXPECT_EQ(sent->records[1].material, "MILD STEEL");  // the piece's material
  EXPECT_EQ(sent->records[3].material, "mild steel");  // the job's
  for (const CutRecord& r : sent->records) {
    EXPECT_EQ(r.sheet_count, 4u);
    EXPECT_EQ(r.batch, sent->records[0].batch);
  }
  EXPECT_EQ(sent->records[2].sheet_index, 2u);
  EXPECT_EQ(s.item(remnant).status, StockStatus::in_stock);
}

// Variant 0 marks the chosen piece as used. Variant 1 leaves it in stock with one recorded cut
// while the job claims a sheet with none, so the new layout could overlap that cut. Both must fall
// through to the spare.
TEST(RecordSends, ChosenPieceIsSkippedWhenUsedOrItsCutsDiffer) {
  for (int variant = 0; variant < 2; ++variant) {
    Stock s;
    const base::Uuid chosen = s.add("Mild steel", 1219.2, 2438.4, 0);
    const base::Uuid spare = s.add("Mild steel", 1219.2, 2438.4, 1);
    SentJob job = s.job(1, chosen);
    if (variant == 0) {
      s.item(chosen).status = StockStatus::used;
    } else {
      record_sheet_cut(s.inv, s.sheet(chosen), numbered_id(50), clearance, at_second(2), s.ids);
      job.sheet_cut_count = 0;  // the job's sheet doesn't show that cut
    }
    auto sent = record_sent_sheets(s.inv, job, false, clearance, at_second(10), s.ids);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->records[0].stock, spare) << variant;
  }
  // Sheets made at one instant are picked in label order.
  Stock s;
  for (int i = 0; i < 10; ++i) s.add("Mild steel", 1219.2, 2438.4, 0);
  // Swaps the labels of the third and tenth sheets, so label order is the reverse of list order.
  // Only these two keep the earliest time, which makes them the first two candidates.
  s.inv.items[2].label = "S-0010";
  s.inv.items[9].label = "S-0003";
  for (int i = 0; i < 10; ++i)
    if (i != 2 && i != 9) s.inv.items[i].created = at_second(1);
  // The chosen id belongs to no piece, and the send still succeeds by picking for both sheets.
  auto sent = record_sent_sheets(s.inv, s.job(2, numbered_id(777)), false, clearance, at_second(10), s.ids);
  EXPECT_EQ(sent->records[0].stock_label, "S-0003");
  EXPECT_EQ(sent->records[1].stock_label, "S-0010");
}

// Sending a job again may take back its earlier send, but only while nothing has been built on it.
// Otherwise the new send is still recorded, next to the old one.
TEST(RecordSends, Replacing) {
  struct Case {
    const char* what;
    int setup;  // 0 plain, 1 piece cut again, 2 remnant used, 3 sheet shows the earlier cut
    bool replaced;
  } cases[] = {
      {"earlier send taken back", 0, true},
      {"piece cut again by another job", 1, false},
      {"a remnant of the earlier send used", 2, false},
      {"the job's sheet shows the earlier cut", 3, false},
  };
  for (const Case& c : cases) {
    Stock s;
    const base::Uuid piece = s.add();
    SentJob first = s.job(1, piece);
    // The outer list has one entry per sheet, the inner one the offcuts of that sheet.
    first.offcuts = {{Offcut{"Spare", {{1000, 2000}, {1200, 2400}}}}};
    auto earlier = record_sent_sheets(s.inv, first, false, clearance, at_second(10), s.ids);
    ASSERT_TRUE(earlier.has_value());
    const base::Uuid earlier_id = earlier->records[0].id;
    const base::Uuid remnant = earlier->records[0].remnants[0];

    SentJob again = s.job(1, piece);
    if (c.setup == 1) {
      SheetCut other = s.sheet(piece, small_parts({600}));
      // A different job id makes this a cut by another job on the same piece, later than the first
      // send.
      other.job_id = numbered_id(2);
      ASSERT_TRUE(record_sheet_cut(s.inv, other, numbered_id(60), clearance, at_second(20), s.ids).has_value());
    }
    if (c.setup == 2) s.item(remnant).status = StockStatus::used;
    // A count that includes the earlier cut says the new sheet was laid out around it, so both
    // cuts are real and the earlier one must stay.
    if (c.setup == 3) again.sheet_cut_count = collect_cut_outlines_of_piece(s.inv.history, piece).size();

    const std::size_t records_before = s.inv.history.size();
    auto sent = record_sent_sheets(s.inv, again, true, clearance, at_second(30), s.ids);
    ASSERT_TRUE(sent.has_value()) << c.what;
    EXPECT_EQ(sent->replaced, c.replaced) << c.what;
    // Replacing doesn't erase anything: the old record stays in the history marked as deleted, so
    // the history grows by one in all four cases.
    EXPECT_EQ(s.inv.history.size(), records_before + 1) << c.what;
    const CutRecord& old = *std::find_if(s.inv.history.begin(), s.inv.history.end(),
                                         [&](const CutRecord& r) { return r.id == earlier_id; });
    EXPECT_EQ(old.deleted, c.replaced) << c.what;
    // Searches the items directly because s.item() finds live items only, and in the first case
    // the remnant has been deleted.
    const StockItem& rem = *std::find_if(s.inv.items.begin(), s.inv.items.end(),
                                         [&](const StockItem& i) { return i.id == remnant; });
    EXPECT_EQ(rem.deleted, c.replaced) << c.what;
  }
}

TEST(TakeBack, RulesAndBatches) {
  Stock s;
  const base::Uuid piece = s.add();
  const CutRecord a = *record_sheet_cut(s.inv, s.sheet(piece), numbered_id(50), clearance, at_second(1), s.ids);
  const CutRecord b = *record_sheet_cut(s.inv, s.sheet(piece, small_parts({600})), numbered_id(51), clearance,
                                        at_second(2), s.ids);
  const Inventory before = s.inv;

  // Cut b came later on the same piece, so a can't be taken back alone.
  const base::Uuid only_a[] = {a.id};
  auto refused = take_back_cut_records(s.inv, only_a, clearance, at_second(3));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(fmt_stock_error(refused.error()), "S-0001 was cut again since, so that cut can't be changed or taken back.");
  EXPECT_EQ(s.inv, before);
  // An empty list succeeds and changes nothing.
  EXPECT_TRUE(take_back_cut_records(s.inv, {}, clearance, at_second(3)).has_value());
  EXPECT_EQ(s.inv, before);
  const base::Uuid missing[] = {numbered_id(4242)};
  EXPECT_TRUE(check_take_back(s.inv, missing).error().is<StockError::CutMissing>());

  // With the later cut in the same request, nothing newer remains to block the earlier one.
  const base::Uuid both[] = {a.id, b.id};
  ASSERT_TRUE(take_back_cut_records(s.inv, both, clearance, at_second(3)).has_value());
  EXPECT_TRUE(s.inv.history[0].deleted && s.inv.history[1].deleted);
  // A new record starts at revision 1 and taking it back adds one.
  EXPECT_EQ(s.inv.history[0].rev, 2u);

  // A used remnant blocks taking its cut back.
  SheetCut with_offcut = s.sheet(piece);
  with_offcut.offcuts.push_back(Offcut{"Spare", {{0, 0}, {200, 200}}});
  const CutRecord c = *record_sheet_cut(s.inv, with_offcut, numbered_id(52), clearance, at_second(4), s.ids);
  // The last item is the remnant that cut c has just made.
  s.inv.items.back().status = StockStatus::scrapped;
  const base::Uuid only_c[] = {c.id};
  EXPECT_EQ(fmt_stock_error(check_take_back(s.inv, only_c).error()),
            "R-0001 from that cut is already used or scrapped, so the cut can't be changed or taken back.");

  // mark_cut replacing a record joins its batch, so taking the send back takes the new record too.
  Stock t;
  const base::Uuid p2 = t.add();
  // There is only one piece for two sheets, so the second record has no stock, and the sheet
  // marked below is a loose one too.
  auto sent = record_sent_sheets(t.inv, t.job(2, p2), false, clearance, at_second(1), t.ids);
  const base::Uuid replaced_id = sent->records[1].id;
  auto marked = mark_sheet_cut(t.inv, t.sheet(sent->records[1].stock), replaced_id, clearance, at_second(2), t.ids);
  ASSERT_TRUE(marked.has_value());
  EXPECT_TRUE(marked->replaced);
  EXPECT_EQ(marked->records[0].batch, sent->records[0].batch);
  const auto batch = collect_batch_ids(t.inv.history, *sent->records[0].batch);
  // The batch lists live records only: the replaced one has dropped out and its successor has
  // taken its place.
  EXPECT_EQ(batch, (std::vector<base::Uuid>{sent->records[0].id, marked->records[0].id}));
  ASSERT_TRUE(take_back_cut_records(t.inv, batch, clearance, at_second(3)).has_value());
  for (const CutRecord& r : t.inv.history) EXPECT_TRUE(r.deleted);
}

TEST(UncutCopies, RemovesCopiesAndKeepsRemnantsBlocked) {
  Stock s;
  const base::Uuid piece = s.add("Mild steel", 304.8, 304.8);
  // One copy over most of the piece leaves no room.
  SheetLayout big{{rect_shape("Plate", 100, 100)}, {{0, 100, 100, 0}}};
  // The plate covers 0 to 200 on both axes of a 304.8 mm square. The strips left are 104.8 mm
  // wide, too narrow to keep the piece in stock.
  const CutRecord one = *record_sheet_cut(s.inv, s.sheet(piece, big), numbered_id(50), clearance, at_second(1), s.ids);
  EXPECT_EQ(s.item(piece).status, StockStatus::used);
  // The record has one copy, at index 0, so index 1 is past the end.
  EXPECT_TRUE(uncut_copy_from_record(s.inv, one.id, 1, clearance, at_second(2)).error().is<StockError::CutMissing>());
  ASSERT_TRUE(uncut_copy_from_record(s.inv, one.id, 0, clearance, at_second(2)).has_value());
  EXPECT_TRUE(s.inv.history[0].deleted);
  EXPECT_EQ(s.item(piece).status, StockStatus::in_stock);

  // Two Brackets and a remnant: uncutting the Brackets leaves the record
  // live with its remnant copy, which still blocks the remnant's area.
  Stock t;
  const base::Uuid p = t.add("Mild steel", 304.8, 304.8);
  SheetCut sheet = t.sheet(p, small_parts({30, 60}));
  sheet.offcuts.push_back(Offcut{"Brackets", {{0, 150}, {304.8, 304.8}}});
  const CutRecord r = *record_sheet_cut(t.inv, sheet, numbered_id(50), clearance, at_second(1), t.ids);
  ASSERT_TRUE(uncut_copy_from_record(t.inv, r.id, 0, clearance, at_second(2)).has_value());
  EXPECT_EQ(t.inv.history[0].parts, (std::vector<CutCount>{{"Bracket", 1}}));
  // Index 0 again, because removing the first Bracket moved the second one down to its place.
  ASSERT_TRUE(uncut_copy_from_record(t.inv, r.id, 0, clearance, at_second(3)).has_value());
  const CutRecord& left = t.inv.history[0];
  EXPECT_TRUE(left.parts.empty());
  EXPECT_FALSE(left.deleted);
  // Recording gives revision 1, and each of the two removals adds one.
  EXPECT_EQ(left.rev, 3u);
  ASSERT_EQ(collect_cut_outlines_of_piece(t.inv.history, p).size(), 1u);

  const Inventory before = t.inv;
  // Both parts are gone, so index 0 is now the remnant's copy, which can't be removed by itself.
  auto refused = uncut_copy_from_record(t.inv, r.id, 0, clearance, at_second(4));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(fmt_stock_error(refused.error()),
            "That copy is the remnant R-0001 for Brackets. Take back the whole cut to remove it.");
  EXPECT_EQ(t.inv, before);

  // A peer's record whose remnant copy is gone becomes a tombstone with its
  // last part copy; the remnant stays in stock.
  Stock u;
  const base::Uuid q = u.add();
  SheetCut peer = u.sheet(q);
  peer.offcuts.push_back(Offcut{"Spare", {{500, 500}, {700, 700}}});
  const CutRecord pr = *record_sheet_cut(u.inv, peer, numbered_id(50), clearance, at_second(1), u.ids);
  // The remnant's copy comes after the part copies, so dropping the last one leaves just the
  // Bracket.
  u.inv.history[0].layout.copies.pop_back();
  ASSERT_TRUE(uncut_copy_from_record(u.inv, pr.id, 0, clearance, at_second(2)).has_value());
  EXPECT_TRUE(u.inv.history[0].deleted);
  EXPECT_FALSE(u.inv.items.back().deleted);
}

TEST(UnusableAreas, MarkAndMove) {
  Stock s;
  const base::Uuid piece = s.add("Mild steel", 1000, 2000);
  // The area is clipped to the piece: x from -50 to 100 becomes 0 to 100 and y from -50 to 80
  // becomes 0 to 80, giving a 100 by 80 shape centred on 50, 40.
  auto layout = check_area_on_piece(s.item(piece), {{-50, -50}, {100, 80}});
  ASSERT_TRUE(layout.has_value());
  EXPECT_EQ(layout->shapes[0].outline, (std::vector<double>{-50, -40, 50, -40, 50, 40, -50, 40}));
  EXPECT_EQ(layout->copies[0].x_mm, 50);
  EXPECT_EQ(layout->copies[0].y_mm, 40);
  // The first area overlaps the piece by 10 mm in x but is only 0.4 mm high, too thin to count.
  // The second begins at x = 1100, beyond the piece's width of 1000.
  for (kernel::Rect off : {kernel::Rect{{990, 10}, {1200, 10.4}}, kernel::Rect{{1100, 0}, {1200, 100}}})
    EXPECT_EQ(fmt_stock_error(check_area_on_piece(s.item(piece), off).error()),
              "The area isn't on S-0001. Give it a size and put some of it on the piece.");

  // An area that leaves no free 6 x 6 square uses the piece up; moving it frees it.
  auto marked = set_piece_area_unavailable(s.inv, piece, {{0, 0}, {1000, 1900}}, clearance, at_second(1), s.ids);
  ASSERT_TRUE(marked.has_value());
  EXPECT_EQ(marked->job_name, "Unavailable");
  // The record belongs to no job, so it carries a default id.
  EXPECT_EQ(marked->job_id, base::Uuid{});
  EXPECT_EQ(marked->parts, (std::vector<CutCount>{{"Unavailable", 1}}));
  EXPECT_EQ(s.item(piece).status, StockStatus::used);
  EXPECT_TRUE(set_piece_area_unavailable(s.inv, piece, {{0, 0}, {10, 10}}, clearance, at_second(2), s.ids)
                  .error()
                  .is<StockError::PieceUsedUp>());
  // Moving rewrites the area in the same record, hence the higher revision and no id source. The
  // piece's status is worked out again from the smaller area.
  auto moved = set_cut_area_unavailable(s.inv, marked->id, {{0, 0}, {100, 100}}, clearance, at_second(3));
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(moved->rev, 2u);
  EXPECT_EQ(s.item(piece).status, StockStatus::in_stock);

  auto sent = record_sent_sheets(s.inv, s.job(1, piece), false, clearance, at_second(4), s.ids);
  // The record exists, but it is a job's cut and not an unavailable area, so it is treated as not
  // found.
  EXPECT_TRUE(set_cut_area_unavailable(s.inv, sent->records[0].id, {{0, 0}, {10, 10}}, clearance, at_second(5))
                  .error()
                  .is<StockError::CutMissing>());
}

}  // namespace
}  // namespace torvane::core
