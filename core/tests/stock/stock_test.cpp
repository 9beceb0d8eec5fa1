/*
 * Runs the stock operations on an in-memory inventory and checks the pieces, the counters and the
 * error texts they leave behind. Each test builds its own inventory and calls the operations in
 * sequence, so the rev and time expected at one step depend on the steps before it. Ids from a
 * counting source and times from at_second make the results exact, which lets whole pieces and
 * inventories be compared. Saving and loading go through a temporary folder, and the same
 * comparison then proves the round trip.
 */
#include "core/stock/stock.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "base/files.hpp"
#include "base/tests/temp_folder.hpp"
#include "core/stock/stock_file.hpp"
#include "core/tests/stock_fixture.hpp"

namespace torvane::core {
namespace {

using testing::at_second;
using testing::counting_ids;

using base::testing::TempFolder;

// The texts carry spaces, a tab and a no-break space at their ends on purpose: the tests expect
// them back trimmed, as "Mild steel", "Rack 2" and "from Acme".
NewStock steel() {
  NewStock s;
  s.material = "  Mild steel ";
  s.thickness_mm = 6;
  s.w_mm = 1219.2;
  s.l_mm = 2438.4;
  s.location = " Rack 2\t";
  s.notes = "\u00a0from Acme ";
  return s;
}

std::string message_of(const StockError& e) { return fmt_stock_error(e); }

TEST(StockOperations, MissingFileIsEmptyThenLabelsCountUp) {
  TempFolder dir;
  auto inv = load_inventory(dir.path());
  ASSERT_TRUE(inv.has_value());
  EXPECT_EQ(*inv, empty_inventory());
  EXPECT_EQ(inv->schema, 3u);

  auto ids = counting_ids();
  // Two sheets from one call take numbers 1 and 2, which leaves next_sheet at 3 for the check
  // further down.
  auto made = add_stock_sheets(*inv, steel(), 2, at_second(1), ids);
  ASSERT_TRUE(made.has_value());
  ASSERT_EQ(made->size(), 2u);
  EXPECT_EQ((*made)[0].label, "S-0001");
  EXPECT_EQ((*made)[1].label, "S-0002");
  EXPECT_EQ((*made)[0].material, "Mild steel");
  EXPECT_EQ((*made)[0].location, "Rack 2");
  EXPECT_EQ((*made)[0].notes, "from Acme");
  EXPECT_EQ((*made)[0].rev, 1u);
  EXPECT_EQ((*made)[0].created, at_second(1));
  EXPECT_EQ(inv->items, *made);

  // Remnants count on their own counter: this one is R-0001 although two sheets exist, and
  // next_sheet stays at 3.
  const StockItem remnant = new_stock_item(*inv, StockKind::remnant, "Steel", 6, 100, 200, "", (*made)[0].id,
                                           "", at_second(2), ids);
  EXPECT_EQ(remnant.label, "R-0001");
  EXPECT_EQ(inv->next_sheet, 3u);
  EXPECT_EQ(inv->next_remnant, 2u);

  // Four digits are a minimum width, not a limit, so number 10000 is written in full.
  inv->next_sheet = 10000;
  EXPECT_EQ(add_stock_sheets(*inv, steel(), 1, at_second(3), ids)->front().label, "S-10000");
}

TEST(StockOperations, CounterSaturatesInsteadOfWrapping) {
  Inventory inv = empty_inventory();
  // The first sheet takes 4294967295 and the counter stays there, so the second gets the same
  // label. Wrapping to 0 would restart the numbering; here the clash is reported by the duplicate
  // search instead.
  inv.next_sheet = std::numeric_limits<std::uint32_t>::max();
  auto made = add_stock_sheets(inv, steel(), 2, at_second(1), counting_ids());
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ((*made)[0].label, "S-4294967295");
  EXPECT_EQ((*made)[1].label, "S-4294967295");
  EXPECT_EQ(inv.next_sheet, std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(find_duplicate_stock_labels(inv), std::vector<std::string>{"S-4294967295"});
}

TEST(StockOperations, AddingRefusals) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string material;
    double thickness, w;
    std::uint32_t count;
    const char* message;
  } cases[] = {
      {"Steel", 6, 1000, 0, "Add 1 to 500 sheets at a time."},
      {"Steel", 6, 1000, 501, "Add 1 to 500 sheets at a time."},
      {" \u3000", 0, -1, 0, "Give the material."},
      {"Steel", nan, 1000, 1, "Thickness, width and length must be above zero."},
      {"Steel", 6, 0, 1, "Thickness, width and length must be above zero."},
  };
  // The row with a blank material also has a zero thickness, a negative width and a count of 0,
  // yet expects the material message, so the material is checked before the others. NaN is refused
  // like zero.
  for (const Case& c : cases) {
    Inventory inv = empty_inventory();
    NewStock s = steel();
    s.material = c.material;
    s.thickness_mm = c.thickness;
    s.w_mm = c.w;
    auto made = add_stock_sheets(inv, s, c.count, at_second(1), counting_ids());
    ASSERT_FALSE(made.has_value()) << c.message;
    EXPECT_EQ(message_of(made.error()), c.message);
    EXPECT_EQ(app_error_kind(made.error()), AppErrorKind::invalid);
    // A refused call leaves the inventory as it was, counters included, so no label number is
    // lost.
    EXPECT_EQ(inv, empty_inventory());
  }
  Inventory inv = empty_inventory();
  // The upper bound is inclusive: 500 sheets pass where 501 were refused above.
  EXPECT_EQ(add_stock_sheets(inv, steel(), 500, at_second(1), counting_ids())->size(), 500u);
  EXPECT_EQ(inv.items.back().label, "S-0500");
}

TEST(StockOperations, EditAndRemove) {
  Inventory inv = empty_inventory();
  const StockItem item = add_stock_sheets(inv, steel(), 1, at_second(1), counting_ids())->front();

  StockItem edited = item;
  // Both the width and the id are wrong here, and the size message wins: sizes are checked before
  // the piece is looked up.
  edited.w_mm = 0;
  edited.id = testing::numbered_id(999);
  auto refused = edit_stock_item(inv, edited, at_second(2));
  EXPECT_EQ(message_of(refused.error()), "Width and length must be above zero.");

  edited = item;
  edited.id = testing::numbered_id(999);
  refused = edit_stock_item(inv, edited, at_second(2));
  ASSERT_TRUE(refused.error().is<StockError::PieceMissing>());
  EXPECT_EQ(message_of(refused.error()), "That piece isn't in the stock list. Refresh the list and pick it again.");
  EXPECT_EQ(app_error_kind(refused.error()), AppErrorKind::not_found);

  // An edit takes over only some fields. Label, material and the rev of 77 are ignored: the stored
  // rev goes from 1 to 2. Location (trimmed), width and status are taken.
  edited = item;
  edited.label = "S-9999";
  edited.material = "Aluminium";
  edited.location = " Yard ";
  edited.w_mm = 600;
  edited.status = StockStatus::scrapped;
  edited.rev = 77;
  auto stored = edit_stock_item(inv, edited, at_second(3));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->label, "S-0001");
  EXPECT_EQ(stored->material, "Mild steel");
  EXPECT_EQ(stored->location, "Yard");
  EXPECT_EQ(stored->w_mm, 600);
  EXPECT_EQ(stored->status, StockStatus::scrapped);
  EXPECT_EQ(stored->rev, 2u);
  EXPECT_EQ(stored->updated, at_second(3));
  EXPECT_EQ(stored->created, at_second(1));
  EXPECT_EQ(inv.items[0], *stored);

  // Deleting marks the piece and raises its rev from 2 to 3. A marked piece then counts as
  // missing, so deleting it a second time is refused.
  ASSERT_TRUE(delete_stock_item(inv, item.id, at_second(4)).has_value());
  EXPECT_TRUE(inv.items[0].deleted);
  EXPECT_EQ(inv.items[0].rev, 3u);
  EXPECT_TRUE(delete_stock_item(inv, item.id, at_second(5)).error().is<StockError::PieceMissing>());
  EXPECT_EQ(inv.items.size(), 1u);  // tombstones stay
}

TEST(StockOperations, Reservations) {
  Inventory inv = empty_inventory();
  auto made = *add_stock_sheets(inv, steel(), 2, at_second(1), counting_ids());
  const base::Uuid job = testing::numbered_id(500);
  ASSERT_TRUE(reserve_stock_item(inv, made[0].id, job, " Job A ", " Ann ", at_second(2)).has_value());
  EXPECT_EQ(inv.items[0].reserved->job_name, "Job A");
  EXPECT_EQ(inv.items[0].reserved->by, "Ann");
  EXPECT_EQ(inv.items[0].rev, 2u);

  // A job holds one piece at a time: reserving the second for the same job id frees the first,
  // which counts as a change to it and takes its rev from 2 to 3.
  auto b = reserve_stock_item(inv, made[1].id, job, "Job A", "", at_second(3));
  ASSERT_TRUE(b.has_value());
  EXPECT_FALSE(inv.items[0].reserved.has_value());
  EXPECT_EQ(inv.items[0].rev, 3u);
  EXPECT_EQ(inv.items[1].reserved->at, at_second(3));

  // Releasing a piece that holds nothing succeeds and changes nothing.
  ASSERT_TRUE(release_stock_item(inv, made[0].id, at_second(4)).has_value());
  EXPECT_EQ(inv.items[0].rev, 3u);
  EXPECT_EQ(inv.items[0].updated, at_second(3));
  ASSERT_TRUE(release_stock_item(inv, made[1].id, at_second(5)).has_value());
  EXPECT_FALSE(inv.items[1].reserved.has_value());
  // The revs of the second piece: 1 when added, 2 when reserved, 3 when released.
  EXPECT_EQ(inv.items[1].rev, 3u);

  // Status does not stand in the way of a reservation: a used piece can still be reserved.
  inv.items[0].status = StockStatus::used;
  EXPECT_TRUE(reserve_stock_item(inv, made[0].id, job, "Job A", "", at_second(6)).has_value());
  EXPECT_TRUE(release_stock_item(inv, testing::numbered_id(77), at_second(6)).error().is<StockError::PieceMissing>());
}

TEST(StockOperations, SaveAndLoad) {
  TempFolder dir;
  Inventory inv = empty_inventory();
  add_stock_sheets(inv, steel(), 4, at_second(1), counting_ids());
  // Deleted pieces are validated too: the blank label on this one stops the whole save, and no
  // file is written.
  inv.items[3].deleted = true;
  inv.items[3].label = " ";
  auto refused = save_inventory(dir.path(), inv);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(fmt_core_error(refused.error()), "Fix these settings first: Label can't be empty.");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "stock.json"));

  inv.items[3].label = "S-0004";
  ASSERT_TRUE(save_inventory(dir.path(), inv).has_value());
  // Keeps the text of the first save, since the second save must move exactly these bytes to
  // stock.json.bak.
  const std::string first = *base::read_file(dir.path() / "stock.json");
  edit_stock_item(inv, inv.items[0], at_second(2));
  ASSERT_TRUE(save_inventory(dir.path(), inv).has_value());
  EXPECT_EQ(*base::read_file(dir.path() / "stock.json.bak"), first);
  auto loaded = load_inventory(dir.path());
  ASSERT_TRUE(loaded.has_value());
  // The deleted piece comes back as well, because the comparison covers the full list.
  EXPECT_EQ(*loaded, inv);

  TempFolder odd;
  // A folder under the file's name is an error, unlike a missing file, which loads as an empty
  // inventory.
  std::filesystem::create_directory(odd.path() / "stock.json");
  auto failed = load_inventory(odd.path());
  ASSERT_FALSE(failed.has_value());
  const CoreError::Load* load = failed.error().get<CoreError::Load>();
  ASSERT_NE(load, nullptr);
  EXPECT_TRUE(load->error.error.is<SettingsLoadError::NotAFile>());
  EXPECT_EQ(fmt_core_error(failed.error()), "stock.json isn't a file.");
}

TEST(StockOperations, DuplicatesAndMatching) {
  Inventory inv = empty_inventory();
  add_stock_sheets(inv, steel(), 4, at_second(1), counting_ids());
  // Labels are compared without regard to case and deleted pieces are left out. Three live pieces
  // share a label, yet it is listed once, in the spelling of the second one. With that piece
  // deleted, the first and third still clash and the spelling becomes "S-0001".
  inv.items[1].label = "s-0001";
  inv.items[2].label = "S-0001";
  inv.items[3].label = "s-0001";
  inv.items[3].deleted = true;
  EXPECT_EQ(find_duplicate_stock_labels(inv), std::vector<std::string>{"s-0001"});
  inv.items[1].deleted = true;
  EXPECT_EQ(find_duplicate_stock_labels(inv), std::vector<std::string>{"S-0001"});

  // Material is matched without case or outer spaces, but an accented letter stays different.
  // Thickness has a small tolerance: 3.04 against 3.0 matches, 3.06 does not.
  StockItem item;
  item.material = "Steel ";
  item.thickness_mm = 3.0;
  EXPECT_TRUE(stock_item_matches(item, "steel", 3.04));
  EXPECT_FALSE(stock_item_matches(item, "steel", 3.06));
  EXPECT_FALSE(stock_item_matches(item, "stéel", 3.0));
}

}  // namespace
}  // namespace torvane::core
